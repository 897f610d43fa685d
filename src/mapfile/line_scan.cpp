#include "mapfile/line_scan.h"

#include <cassert>

namespace zentril {
namespace {

// The rules applied to one byte at a time, into line.copy: what ScanLine
// falls back to for any line that is not plain text in the map.
std::uint64_t ScanByteByByte(std::span<const unsigned char> file,
                             std::uint64_t position, LineBuffer& line) {
  std::size_t stored = 0;
  int taken = 0;
  std::uint64_t at = position;
  while (taken < kMaxRead && at < file.size() && !EndsText(file[at])) {
    const unsigned char byte = file[at++];
    if (IsDropped(byte)) continue;
    ++taken;
    if (EndsLine(byte)) break;
    line.copy[stored++] = static_cast<char>(byte);
  }
  line.copy[stored] = '\0';
  line.in_map = nullptr;
  line.length = stored;
  line.consumed = static_cast<std::int16_t>(taken);
  line.zero_copy_from = nullptr;
  return at;
}

}  // namespace

std::uint64_t ScanLine(const MappedFile& map, std::uint64_t position,
                       LineEndFinder& finder, LineBuffer& line) {
  const std::span<const unsigned char> file = map.Bytes();
  assert(position <= file.size());
  if (position >= file.size()) return ScanByteByByte(file, position, line);
  const unsigned char* begin = file.data() + position;
  const std::uint64_t available = file.size() - position;
  const std::uint64_t window =
      available < kMaxRead ? available : std::uint64_t{kMaxRead};
  const std::uint64_t length =
      finder.Next(position, position + window) - position;
  // A line within reach whose first marked byte ends it (LF, or CR LF) is
  // its text just as it is in the map.
  if (length != window) {
    const std::uint64_t end = length + 1;
    const bool cr_lf =
        IsDropped(begin[length]) && end < available && EndsLine(begin[end]);
    if (cr_lf || EndsLine(begin[length])) {
      line.in_map = reinterpret_cast<const char*>(begin);
      line.length = length;
      line.consumed = static_cast<std::int16_t>(length + 1);
      line.zero_copy_from = cr_lf ? &map : nullptr;
      return position + end + (cr_lf ? 1 : 0);
    }
  }
  return ScanByteByByte(file, position, line);
}

}  // namespace zentril
