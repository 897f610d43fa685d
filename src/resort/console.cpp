#include "resort/console.h"

#include "mapfile/line_buffer.h"
#include "mapfile/platform.h"

namespace zentril {

Console::Console(std::FILE* out) : out_(out), flush_each_(IsTerminal(out)) {}

void Console::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  if (flush_each_) std::fflush(out_);
}

// POSIX: names are bytes, written as they are. Windows: names are UTF-8, a
// console window is given them as text and any other output the UTF-8
// bytes: no code page holds every name, and an ASCII name gives the same bytes.
void Console::WriteName(std::string_view name) {
  if (!WriteToConsoleWindow(out_, name)) Write(name);
}

namespace {

constexpr std::string_view kUsage =
    "USAGE: zentril filename[.map]\n"
    "  Where filename.map is the map file to be resorted.\n"
    "  .map is the default extension.";

}  // namespace

void Console::Usage() { Write(kUsage); }

void Console::Help() {
  Write(kUsage);
  Write(
      "\nThe result is ____wrk.map in the current folder: the map with its\n"
      "Publics by Value section sorted by address. The map is not changed.\n"
      "Exit status 1 means success; 0 means a failure, or this text.\n"
      "zentril --version shows the version; man zentril tells the rest.\n");
}

// ZENTRIL_VERSION is the version of project() in CMakeLists.txt.
void Console::Version() { Write("zentril " ZENTRIL_VERSION); }

void Console::NotFound(std::string_view name) {
  Write("ZENTRIL:File ");
  WriteName(name);
  Write(" was not found.");
}

void Console::CannotCreate() { Write("ZENTRIL:Cannot create temporary file"); }

void Console::Sorting(std::string_view name) {
  Write("Sorting Publics by Value for ");
  WriteName(name);
}

void Console::ProgressMark() { Write("."); }

void Console::LineTooLong() {
  static_assert(kLineBuffer == 200, "the message names the buffer size");
  Write(
      "\nZENTRIL:ERROR Line length exceeds buffer"
      "\n              Buffer is 200 bytes");
}

void Console::CannotRead(std::string_view name) {
  Write("\nZENTRIL:ERROR Cannot read ");
  WriteName(name);
}

void Console::CannotWrite() {
  Write("\nZENTRIL:ERROR Cannot write temporary file");
}

void Console::OutOfMemory() { Write("\nZENTRIL:ERROR Out of memory"); }

void Console::LineBreak() {
  Write("\n");
  std::fflush(out_);
}

}  // namespace zentril
