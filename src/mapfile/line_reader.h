// Reads a map file sequentially, from its first line to its last.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "mapfile/compiler.h"
#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/line_end_finder.h"
#include "mapfile/line_scan.h"
#include "mapfile/platform.h"

namespace zentril {

class LineReader {
 public:
  // Fails with the reason (see MappedFile::Open).
  static std::optional<LineReader> Open(const char* name, Failure& failure);
  // For callers that need no reason (the tests, the micro-benchmark).
  static std::optional<LineReader> Open(const char* name) {
    Failure ignored;
    return Open(name, ignored);
  }

  // Reads the next line into `line`. After the last line the text has ended:
  // this and every further read give kNone with line.Ended(). kCannotRead
  // when the map has faulted, and for every read after that.
  ZENTRIL_ALWAYS_INLINE Failure ReadLine(LineBuffer& line) {
    return ReadLineAt(file_, finder_, next_, line);
  }

  // Offset just behind the last byte taken; 0 before the first read.
  LinePosition Tell() const { return static_cast<LinePosition>(next_); }

  FileIdentity Identity() const { return file_.Identity(); }
  // False when what was read may not be the file's (see MappedFile).
  bool Intact() const { return file_.Intact(); }

 private:
  explicit LineReader(MappedFile file)
      : file_(std::move(file)), finder_(file_.Bytes()) {}

  MappedFile file_;
  LineEndFinder finder_;
  // Where the next line starts; never past the end of the file.
  std::uint64_t next_ = 0;
};

}  // namespace zentril
