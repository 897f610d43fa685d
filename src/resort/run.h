// One run of the program: the command line, the pass over the map file and
// the ending with its message and exit status.
#pragma once

#include <memory>
#include <string_view>

#include "resort/console.h"

namespace zentril {

inline constexpr const char* kResultName = "____wrk.map";
inline constexpr std::string_view kDefaultExtension = ".map";

// The map's name as the run uses it, the default extension added; null when
// none is held. Set by Run, released by Cleanup.
extern std::unique_ptr<char[]> pszHold;

// Gives the exit status (see exit_status.h).
int Run(int argc, const char* const argv[], Console& console);

// Releases the held name and ends the console line.
void Cleanup(Console& console);

}  // namespace zentril
