// One run of the program: the command line, the pass over the map file and
// the ending with its message and exit status.
#pragma once

#include "resort/console.h"

namespace zentril {

inline constexpr const char* kResultName = "____wrk.map";

// Gives the exit status (see exit_status.h).
int Run(int argc, const char* const argv[], Console& console);

}  // namespace zentril
