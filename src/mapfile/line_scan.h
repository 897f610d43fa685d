// The one place that knows how map text is cut into lines: every CR byte is
// dropped wherever it stands, the first 0x1A byte ends the text, and a read
// takes at most 199 characters, the LF that ends a line included.
#pragma once

#include <bit>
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

// ScanLine for any line: one that stands in the file as text, then LF or
// CR LF (nothing to drop inside it, no end of text before it) is left where
// it stands; every other line goes to ScanByteByByte.
ScanResult ScanLongerLine(std::span<const unsigned char> file,
                          std::uint64_t position, ControlByteFinder& finder,
                          LineBuffer& line);

// Reads the line that starts at `position` of `file` into `line`. `finder`
// is the reader's own finder on the same `file`.
//
// It runs for every line of the map, so the usual line is taken here, kept
// small enough to be inlined, and its text left where it stands in the file.
[[gnu::always_inline]] inline ScanResult ScanLine(
    std::span<const unsigned char> file, std::uint64_t position,
    ControlByteFinder& finder, LineBuffer& line) {
  if (position >= file.size()) return ScanByteByByte(file, position, line);
  const unsigned char* const begin = file.data() + position;
  // The usual line, shorter than 63 characters and ended by CR LF: the
  // first mark is its CR, and the LF is marked right behind it (so it is
  // inside the file).
  const std::uint64_t ahead = finder.Ahead(position);
  const auto length = static_cast<unsigned>(std::countr_zero(ahead));
  if (length < 63 && (ahead >> length & 3) == 3 &&
      begin[length] == 0x0D && begin[length + 1] == 0x0A) {
    line.in_file = reinterpret_cast<const char*>(begin);
    line.length = length;
    line.consumed = static_cast<std::int16_t>(length + 1);
    return {ScanEnd::kLine, position + length + 2, true};
  }
  return ScanLongerLine(file, position, finder, line);
}

}  // namespace zentril
