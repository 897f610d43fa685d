// Walks a map file from its first line to its last.
#pragma once

#include <optional>

#include "mapfile/line_buffer.h"
#include "mapfile/line_scan.h"
#include "mapfile/platform.h"
#include "mapfile/read_result.h"
#include "mapfile/control_byte_finder.h"

namespace zentril {

class LineReader {
 public:
  static std::optional<LineReader> Open(const char* name);

  // Reads the next line. After the last line, and after an error, every
  // further read ends.
  [[gnu::always_inline]] ReadResult ReadLine(LineBuffer& line) {
    if (ended_) return End(line);
    const ScanResult scan = ScanLine(file_.Bytes(), next_, finder_, line);
    next_ = scan.next;
    line.as_written_in = scan.cr_lf ? &file_ : nullptr;
    if (file_.Faulted()) {
      ended_ = true;
      return ReadResult::kError;
    }
    ended_ = scan.end != ScanEnd::kLine;
    return scan.end == ScanEnd::kNoLine ? ReadResult::kEnd : ReadResult::kLine;
  }

  // Offset just behind the last byte taken; 0 before the first read.
  LinePosition Tell() const { return static_cast<LinePosition>(next_); }

  FileIdentity Identity() const { return file_.Identity(); }
  // False when what was read may not be the file's (see MappedFile).
  bool Intact() const { return file_.Intact(); }

 private:
  static ReadResult End(LineBuffer& line);

  explicit LineReader(MappedFile file)
      : file_(std::move(file)), finder_(file_.Bytes()) {}

  MappedFile file_;
  ControlByteFinder finder_;
  std::uint64_t next_ = 0;
  bool ended_ = false;
};

}  // namespace zentril
