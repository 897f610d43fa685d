#include "mapfile/line_scan.h"

#include <algorithm>
#include <cstring>

namespace zentril {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfText = 0x1A;

bool Contains(const unsigned char* begin, const unsigned char* end,
              unsigned char byte) {
  return begin != end && std::memchr(begin, byte, end - begin) != nullptr;
}

// The common line: text, perhaps one CR, then LF, nothing to drop inside and
// no end of text before the LF. Taken in one copy; false sends the line to
// the byte-by-byte rules below.
bool ScanPlainLine(std::span<const unsigned char> file, std::uint64_t position,
                   LineBuffer& line, ScanResult& result) {
  const unsigned char* begin = file.data() + position;
  const std::size_t window =
      std::min<std::uint64_t>(file.size() - position, kMaxRead + 1);
  const auto* feed =
      static_cast<const unsigned char*>(std::memchr(begin, kLineFeed, window));
  if (feed == nullptr) return false;
  const unsigned char* text_end =
      (feed != begin && feed[-1] == kCarriageReturn) ? feed - 1 : feed;
  const std::size_t length = text_end - begin;
  if (length > kMaxRead - 1) return false;
  if (Contains(begin, text_end, kCarriageReturn) ||
      Contains(begin, feed, kEndOfText)) {
    return false;
  }
  std::memcpy(line.bytes, begin, length);
  line.bytes[length] = '\0';
  line.length = length;
  line.consumed = static_cast<std::int16_t>(length + 1);
  result = {ScanEnd::kLine, static_cast<std::uint64_t>(feed - file.data()) + 1};
  return true;
}

}  // namespace

ScanResult ScanLine(std::span<const unsigned char> file, std::uint64_t position,
                    LineBuffer& line) {
  ScanResult result;
  if (position < file.size() && ScanPlainLine(file, position, line, result)) {
    return result;
  }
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

}  // namespace zentril
