#pragma once

namespace zentril {

// The exit statuses that scripts rely on: 1 means the run reached the end of
// the map, 0 means the usage text (--help and --version too) or an error.
// Not the usual way round.
enum ExitStatus : int {
  kExitFailed = 0,
  kExitCompleted = 1,
};

}  // namespace zentril
