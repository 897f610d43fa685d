// zentril: copies a linker map file to "____wrk.map" with its Publics by
// Value section sorted by address, every other line in its place.
#include <cstdio>
#include <new>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <utility>
#include <vector>
#endif

#include "resort/console.h"
#include "resort/exit_status.h"
#include "resort/run.h"

namespace {

int Main(int argc, const char* const argv[]) {
  zentril::Console console(stdout);
  try {
    return zentril::Run(argc, argv, console);
  } catch (const std::bad_alloc&) {
    // Entries report running out of memory themselves; this is for the
    // few small buffers of the start.
    console.OutOfMemory();
    zentril::Cleanup(console);
    return zentril::kExitFailed;
  }
}

}  // namespace

#ifdef _WIN32
// Windows keeps the command line in UTF-16; the narrow argv of main holds
// only what the code page can, so a name with other characters could not be
// opened. The program works in UTF-8 from here on: the file calls widen the
// names again, the console shows them as text.
int wmain(int argc, wchar_t* wide_argv[]) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1,
                                         nullptr, 0, nullptr, nullptr);
    std::string argument(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, argument.data(), size,
                          nullptr, nullptr);
    }
    argument.pop_back();  // the terminator counted in size
    arguments.push_back(std::move(argument));
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return Main(argc, argv.data());
}
#else
// Names are bytes: passed on as the system gave them.
int main(int argc, char* argv[]) { return Main(argc, argv); }
#endif
