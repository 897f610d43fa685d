#include "mapfile/line_reader.h"

#include <utility>


namespace zentril {

std::optional<LineReader> LineReader::Open(const char* name) {
  std::optional<MappedFile> file = MappedFile::Open(name);
  if (!file) return std::nullopt;
  return LineReader(std::move(*file));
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
