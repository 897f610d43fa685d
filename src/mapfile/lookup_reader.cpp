#include "mapfile/lookup_reader.h"

#include <algorithm>
#include <utility>

#include "mapfile/line_scan.h"

namespace zentril {
std::optional<LookupReader> LookupReader::Open(const char* name) {
  std::optional<MappedFile> file = MappedFile::Open(name);
  if (!file) return std::nullopt;
  return LookupReader(std::move(*file));
}

ReadResult LookupReader::ReadAt(LinePosition position, LineBuffer& line) const {
  ++reads_made_;
  const std::span<const unsigned char> bytes = file_.Bytes();
  const auto at = static_cast<std::uint64_t>(position);
  if (position < 0 || at >= bytes.size()) return Fail();
  const ScanResult scan = ScanLine(bytes, at, finder_, line);
  if (scan.end == ScanEnd::kNoLine || file_.Faulted()) return Fail();
  return ReadResult::kLine;
}

ReadResult LookupReader::Fail() const {
  failed_ = true;
  return ReadResult::kError;
}

bool LookupReader::ReadPrefixThroughLine(LinePosition position,
                                         std::size_t width,
                                         LineBuffer& scratch,
                                         std::string_view& prefix) const {
  if (ReadAt(position, scratch) != ReadResult::kLine) {
    prefix = {};
    return false;
  }
  prefix = scratch.Text().substr(0, width);
  return true;
}

}  // namespace zentril
