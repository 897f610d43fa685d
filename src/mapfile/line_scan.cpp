#include "mapfile/line_scan.h"

namespace zentril {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfText = 0x1A;

}  // namespace

ScanResult ScanLine(std::span<const unsigned char> file, std::uint64_t position,
                    ControlByteFinder& finder, LineBuffer& line) {
  if (position >= file.size()) return ScanByteByByte(file, position, line);
  const unsigned char* begin = file.data() + position;
  const std::uint64_t available = file.size() - position;
  const std::uint64_t window =
      available < kMaxRead ? available : std::uint64_t{kMaxRead};
  const std::uint64_t length =
      finder.Next(position, position + window) - position;
  if (length != window) {  // a CR, LF or 0x1A within reach
    const std::uint64_t end = length + 1;
    const bool cr_lf =
        begin[length] == kCarriageReturn && end < available &&
        begin[end] == kLineFeed;
    if (cr_lf || begin[length] == kLineFeed) {
      line.in_file = reinterpret_cast<const char*>(begin);
      line.length = length;
      line.consumed = static_cast<std::int16_t>(length + 1);
      return {ScanEnd::kLine, position + end + (cr_lf ? 1 : 0), cr_lf};
    }
  }
  return ScanByteByByte(file, position, line);
}

ScanResult ScanByteByByte(std::span<const unsigned char> file,
                          std::uint64_t position, LineBuffer& line) {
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

}  // namespace zentril
