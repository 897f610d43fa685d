// Every text the program shows, as the user sees it, on standard output.
#pragma once

#include <cstdio>
#include <string_view>

namespace zentril {

class Console {
 public:
  // Each text is flushed at once when `out` is a terminal, so that the
  // progress marks show while the run goes on.
  explicit Console(std::FILE* out);

  // The usage text, with no line break after it.
  void Usage();
  // --help's text: the usage text, then what the run makes, where the
  // result goes and what the status says, ending in a line break.
  void Help();
  // "zentril VERSION", the version the build was given.
  void Version();
  void NotFound(std::string_view name);
  void CannotCreate();
  void Sorting(std::string_view name);
  void ProgressMark();
  void LineTooLong();
  void CannotRead(std::string_view name);
  void CannotWrite();
  void OutOfMemory();
  void LineBreak();

 private:
  void Write(std::string_view text);
  // A file name, in UTF-8 on Windows (see WriteName in console.cpp).
  void WriteName(std::string_view name);

  std::FILE* out_;
  bool flush_each_;
};

}  // namespace zentril
