/*
 * Reads one line a byte at a time into the line's own buffer, for the lines that ReadLineAt's
 * quick path turns down.
 */
#include "mapfile/line_scan.h"

#include <cassert>

namespace zentril {

std::uint64_t ScanLine(std::span<const unsigned char> file,
                       std::uint64_t position, LineBuffer& line) {
  assert(position <= file.size());
  std::size_t stored = 0;
  int taken = 0;
  std::uint64_t at = position;
  // The 0x1A is not taken, so a read that starts at it takes nothing, however often it is
  // repeated.
  while (taken < kMaxRead && at < file.size() && !EndsText(file[at])) {
    const unsigned char byte = file[at++];
    if (IsDropped(byte)) continue;
    ++taken;
    if (EndsLine(byte)) break;
    line.copy[stored++] = static_cast<char>(byte);
  }
  // At most 199 characters are stored, so the NUL lands at copy[199] at the latest.
  line.copy[stored] = '\0';
  line.in_map = nullptr;
  line.length = stored;
  line.consumed = static_cast<std::int16_t>(taken);
  line.zero_copy_from = nullptr;
  return at;
}

}  // namespace zentril
