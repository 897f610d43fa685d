#include "mapfile/lookup_reader.h"

#include <algorithm>
#include <utility>

#include "mapfile/line_scan.h"

namespace zentril {
namespace {

// True when the next `width` bytes are plain characters of one line, so that
// they are its first `width` characters as they stand.
bool IsPlainPrefix(std::span<const unsigned char> bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](unsigned char byte) {
    return byte == 0x0D || byte == 0x0A || byte == 0x1A;
  });
}

}  // namespace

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
  const ScanResult scan = ScanLine(bytes, at, line);
  if (scan.end == ScanEnd::kNoLine || file_.Faulted()) return Fail();
  return ReadResult::kLine;
}

ReadResult LookupReader::Fail() const {
  failed_ = true;
  return ReadResult::kError;
}

bool LookupReader::ReadPrefixAt(LinePosition position, std::size_t width,
                                LineBuffer& scratch,
                                std::string_view& prefix) const {
  const std::span<const unsigned char> bytes = file_.Bytes();
  const auto at = static_cast<std::uint64_t>(position);
  if (position >= 0 && at < bytes.size() && bytes.size() - at >= width) {
    const std::span<const unsigned char> head = bytes.subspan(at, width);
    if (IsPlainPrefix(head)) {
      ++reads_made_;
      prefix = {reinterpret_cast<const char*>(head.data()), width};
      if (!file_.Faulted()) return true;
      prefix = {};
      return Fail() == ReadResult::kLine;
    }
  }
  if (ReadAt(position, scratch) != ReadResult::kLine) {
    prefix = {};
    return false;
  }
  prefix = scratch.Text().substr(0, width);
  return true;
}

}  // namespace zentril
