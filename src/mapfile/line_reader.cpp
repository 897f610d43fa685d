#include "mapfile/line_reader.h"

#include <utility>

#include "mapfile/line_scan.h"

namespace zentril {

std::optional<LineReader> LineReader::Open(const char* name) {
  std::optional<MappedFile> file = MappedFile::Open(name);
  if (!file) return std::nullopt;
  return LineReader(std::move(*file));
}

ReadResult LineReader::ReadLine(LineBuffer& line) {
  if (ended_) {
    line.length = 0;
    line.in_file = nullptr;
    line.bytes[0] = '\0';
    line.consumed = 0;
    return ReadResult::kEnd;
  }
  const ScanResult scan = ScanLine(file_.Bytes(), next_, finder_, line);
  next_ = scan.next;
  if (file_.Faulted()) {
    ended_ = true;
    return ReadResult::kError;
  }
  ended_ = scan.end != ScanEnd::kLine;
  return scan.end == ScanEnd::kNoLine ? ReadResult::kEnd : ReadResult::kLine;
}

}  // namespace zentril
