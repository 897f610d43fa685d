#include "mapfile/line_reader.h"

#include <utility>


namespace zentril {

std::optional<LineReader> LineReader::Open(const char* name,
                                           Failure& failure) {
  std::optional<MappedFile> file = MappedFile::Open(name, failure);
  if (!file) return std::nullopt;
  return LineReader(std::move(*file));
}

ReadResult LineReader::ReadAnyLine(LineBuffer& line) {
  if (usual_limit_ == 0) return End(line);
  const ScanResult scan = ScanLine(file_.Bytes(), next_, finder_, line);
  next_ = scan.next;
  line.as_written_in = scan.cr_lf ? &file_ : nullptr;
  if (file_.Faulted()) return Fault();
  if (scan.end != ScanEnd::kLine) usual_limit_ = 0;
  return scan.end == ScanEnd::kNoLine ? ReadResult::kEnd : ReadResult::kLine;
}

ReadResult LineReader::Fault() {
  usual_limit_ = 0;
  return ReadResult::kError;
}

ReadResult LineReader::End(LineBuffer& line) {
  line.length = 0;
  line.in_file = nullptr;
  line.as_written_in = nullptr;
  line.bytes[0] = '\0';
  line.consumed = 0;
  return ReadResult::kEnd;
}

}  // namespace zentril
