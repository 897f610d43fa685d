// Walks a map file from its first line to its last.
#pragma once

#include <optional>

#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/line_scan.h"
#include "mapfile/platform.h"
#include "mapfile/read_result.h"
#include "mapfile/control_byte_finder.h"

namespace zentril {

class LineReader {
 public:
  // Fails with the reason (see MappedFile::Open).
  static std::optional<LineReader> Open(const char* name, Failure& failure);
  static std::optional<LineReader> Open(const char* name) {
    Failure ignored;
    return Open(name, ignored);
  }

  // Reads the next line. After the last line, and after an error, every
  // further read ends.
  [[gnu::always_inline]] ReadResult ReadLine(LineBuffer& line) {
    if (next_ < usual_limit_) {
      const std::span<const unsigned char> bytes = file_.Bytes();
      const unsigned length = UsualLineLength(bytes, next_, finder_);
      if (length != kNotUsual) {
        TakeUsualLine(bytes.data() + next_, length, file_, line);
        next_ += length + 2;
        return file_.Faulted() ? Fault() : ReadResult::kLine;
      }
    }
    return ReadAnyLine(line);
  }

  // Offset just behind the last byte taken; 0 before the first read.
  LinePosition Tell() const { return static_cast<LinePosition>(next_); }

  FileIdentity Identity() const { return file_.Identity(); }
  // False when what was read may not be the file's (see MappedFile).
  bool Intact() const { return file_.Intact(); }

 private:
  static ReadResult End(LineBuffer& line);
  ReadResult ReadAnyLine(LineBuffer& line);
  ReadResult Fault();

  explicit LineReader(MappedFile file)
      : file_(std::move(file)),
        finder_(file_.Bytes()),
        usual_limit_(file_.Bytes().size()) {}

  MappedFile file_;
  ControlByteFinder finder_;
  std::uint64_t next_ = 0;
  // Where a line may start: the file's size, or 0 once reads end (so an
  // empty file has ended from the start).
  std::uint64_t usual_limit_;
};

}  // namespace zentril
