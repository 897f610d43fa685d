#include "mapfile/line_scan.h"

#include <algorithm>
#include <cstring>

namespace zentril {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfText = 0x1A;

// The common line: text, then LF or CR LF, nothing to drop inside it and no
// end of text before it. Its text is left where it stands; false sends the
// line to the byte-by-byte rules below.
bool ScanPlainLine(std::span<const unsigned char> file, std::uint64_t position,
                   SpecialFinder& finder, LineBuffer& line, ScanResult& result) {
  const unsigned char* begin = file.data() + position;
  const std::uint64_t available = file.size() - position;
  const std::uint64_t window = std::min<std::uint64_t>(available, kMaxRead);
  const std::uint64_t length =
      finder.Next(position, position + window) - position;
  if (length == window) return false;  // no line end within reach
  std::uint64_t end = length + 1;
  if (begin[length] == kCarriageReturn) {
    if (end >= available || begin[end] != kLineFeed) return false;
    ++end;
  } else if (begin[length] != kLineFeed) {
    return false;
  }
  line.in_file = reinterpret_cast<const char*>(begin);
  line.length = length;
  line.consumed = static_cast<std::int16_t>(length + 1);
  result = {ScanEnd::kLine, position + end};
  return true;
}

// Every other line: the rules applied to one byte at a time. Kept out of
// line so that the common case stays small.
[[gnu::noinline]] ScanResult ScanByteByByte(std::span<const unsigned char> file,
                                            std::uint64_t position,
                                            LineBuffer& line) {
  ScanResult result;
  std::size_t stored = 0;
  int taken = 0;
  bool text_ended = false;
  std::uint64_t at = position;
  while (taken < kMaxRead) {
    if (at >= file.size() || file[at] == kEndOfText) {
      text_ended = true;
      break;
    }
    const unsigned char byte = file[at++];
    if (byte == kCarriageReturn) continue;
    ++taken;
    if (byte == kLineFeed) break;
    line.bytes[stored++] = static_cast<char>(byte);
  }
  line.bytes[stored] = '\0';
  line.in_file = nullptr;
  line.length = stored;
  line.consumed = static_cast<std::int16_t>(taken);
  result.next = at;
  if (!text_ended) {
    result.end = ScanEnd::kLine;
  } else {
    result.end = stored == 0 ? ScanEnd::kNoLine : ScanEnd::kLastLine;
  }
  return result;
}

}  // namespace

ScanResult ScanLine(std::span<const unsigned char> file, std::uint64_t position,
                    SpecialFinder& finder, LineBuffer& line) {
  ScanResult result;
  if (position < file.size() &&
      ScanPlainLine(file, position, finder, line, result)) {
    return result;
  }
  return ScanByteByByte(file, position, line);
}

}  // namespace zentril
