#include "resort/console.h"

#include "mapfile/line_buffer.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>

#include <string>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace zentril {

#ifdef _WIN32
namespace {

// A real console shows bytes through its code page, which holds few of the
// characters a name may have, so a name is written to it in UTF-16. False
// when `out` is no console (a file or pipe) or the name cannot be written so.
bool WriteToConsoleWindow(std::FILE* out, std::string_view utf8) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode) ||
      utf8.empty()) {
    return false;
  }
  const int length = MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), length);
  std::fflush(out);  // what was written before comes first
  DWORD written = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(length),
                       &written, nullptr) != 0;
}

}  // namespace
#endif

Console::Console(std::FILE* out)
    : out_(out), flush_each_(isatty(fileno(out)) != 0) {}

void Console::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  if (flush_each_) std::fflush(out_);
}

// Linux: names are bytes, written as they are. Windows: names are UTF-8;
// a console window is given them as text, any other output (a file, a pipe,
// as under the tests) the UTF-8 bytes. No code page holds every name, UTF-8
// is what a reader of the bytes expects today, and an ASCII name gives the
// very bytes it always has.
void Console::WriteName(std::string_view name) {
#ifdef _WIN32
  if (WriteToConsoleWindow(out_, name)) return;
#endif
  Write(name);
}

void Console::Usage() {
  Write("USAGE: zentril filename[.map]\n");
  Write("  Where filename.map is the map file to be resorted.\n");
  Write("  .map is the default extension.");
}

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
  Write("\nZENTRIL:ERROR Line length exceeds buffer");
  Write("\n              Buffer is ");
  Write("200");
  Write(" bytes");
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
