#pragma once

namespace zentril {

// Why a run stopped before the end of the map.
enum class Failure {
  kNone,
  kLineTooLong,
  kCannotRead,
  kCannotWrite,
  kOutOfMemory,
};

}  // namespace zentril
