// The one place that knows how map text is cut into lines: every CR byte is
// dropped wherever it stands, the first 0x1A byte ends the text, and a read
// takes at most 199 characters, the LF that ends a line included.
#pragma once

#include <cstdint>
#include <span>

#include "mapfile/line_buffer.h"
#include "mapfile/control_byte_finder.h"

namespace zentril {

enum class ScanEnd {
  kLine,      // a line was stored; more text may follow
  kLastLine,  // a line was stored and the text ended behind it
  kNoLine,    // the text had ended: nothing was stored
};

struct ScanResult {
  ScanEnd end = ScanEnd::kNoLine;
  // Offset just behind the last byte the read took.
  std::uint64_t next = 0;
  // The line stands in the file as its text, then CR LF.
  bool cr_lf = false;
};

// The rules applied to one byte at a time: any line from any position.
ScanResult ScanByteByByte(std::span<const unsigned char> file,
                          std::uint64_t position, LineBuffer& line);

// Reads the line that starts at `position` of `file` into `line`. `finder`
// is the reader's own finder on the same `file`.
//
// The common line (text, then LF or CR LF, nothing to drop inside it, no end
// of text before it) is taken here, its text left where it stands in the
// file; every other line goes to ScanByteByByte. It runs for every line of
// the map, so it is kept small enough to be inlined.
[[gnu::always_inline]] inline ScanResult ScanLine(
    std::span<const unsigned char> file,
                           std::uint64_t position, ControlByteFinder& finder,
                           LineBuffer& line) {
  if (position < file.size()) {
    const unsigned char* begin = file.data() + position;
    const std::uint64_t available = file.size() - position;
    const std::uint64_t window =
        available < kMaxRead ? available : std::uint64_t{kMaxRead};
    const std::uint64_t length =
        finder.Next(position, position + window) - position;
    if (length != window) {  // a CR, LF or 0x1A within reach
      std::uint64_t end = length + 1;
      const bool cr_lf =
          begin[length] == 0x0D && end < available && begin[end] == 0x0A;
      if (cr_lf || begin[length] == 0x0A) {
        line.in_file = reinterpret_cast<const char*>(begin);
        line.length = length;
        line.consumed = static_cast<std::int16_t>(length + 1);
        return {ScanEnd::kLine, position + end + (cr_lf ? 1 : 0), cr_lf};
      }
    }
  }
  return ScanByteByByte(file, position, line);
}

}  // namespace zentril
