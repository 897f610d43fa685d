// zentril: copies a linker map file to "____wrk.map" with its Publics by
// Value section sorted by address, every other line in its place.
#include <cstdio>
#include <string>
#include <vector>

#include "mapfile/platform.h"
#include "resort/console.h"
#include "resort/run.h"

namespace {

int Main(int argc, const char* const argv[]) {
  zentril::KeepRunningOnWriteSignals();
  zentril::Console console(stdout);
  return zentril::Run(argc, argv, console);
}

}  // namespace

#ifdef _WIN32
// Windows keeps the command line in UTF-16; the program takes it in UTF-8.
int wmain(int argc, wchar_t* wide_argv[]) {
  const std::vector<std::string> arguments =
      zentril::Utf8Arguments(argc, wide_argv);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return Main(argc, argv.data());
}
#else
// Names are bytes: passed on as the system gave them.
int main(int argc, char* argv[]) { return Main(argc, argv); }
#endif
