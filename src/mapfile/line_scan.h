// The one place that knows how map text is cut into lines: every CR byte is
// dropped wherever it stands, the first 0x1A byte ends the text, and a read
// takes at most 199 characters, the LF that ends a line included.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "mapfile/line_buffer.h"
#include "mapfile/control_byte_finder.h"
#include "mapfile/platform.h"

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

// Reads the line that starts at `position` of `file` into `line`, any line
// from any position. `finder` is the reader's own finder on the same `file`.
// A line that stands in the file as text, then LF or CR LF (nothing to drop
// inside it, no end of text before it) is left where it stands.
ScanResult ScanLine(std::span<const unsigned char> file, std::uint64_t position,
                    ControlByteFinder& finder, LineBuffer& line);

// The usual line: fewer than 63 characters, then CR LF, with nothing to
// drop inside it. Every line of the map is read, most of them twice, so the
// readers try this first, inlined, and take it as it stands in the file.
inline constexpr unsigned kNotUsual = 64;

// The length of the line at `position` (inside the file) if it is a usual
// line, else kNotUsual.
[[gnu::always_inline]] inline unsigned UsualLineLength(
    std::span<const unsigned char> file, std::uint64_t position,
    ControlByteFinder& finder) {
  // The first mark is the line's CR, and its LF is marked right behind it
  // (so it is inside the file).
  const std::uint64_t ahead = finder.Ahead(position);
  const auto length = static_cast<unsigned>(std::countr_zero(ahead));
  const unsigned char* const begin = file.data() + position;
  if (length < 63 && (ahead >> length & 3) == 3 && begin[length] == 0x0D &&
      begin[length + 1] == 0x0A) {
    return length;
  }
  return kNotUsual;
}

// Stores the usual line of `length` characters at `begin` of `file`.
[[gnu::always_inline]] inline void TakeUsualLine(const unsigned char* begin,
                                                 unsigned length,
                                                 const MappedFile& file,
                                                 LineBuffer& line) {
  line.in_file = reinterpret_cast<const char*>(begin);
  line.length = length;
  line.consumed = static_cast<std::int16_t>(length + 1);
  line.as_written_in = &file;
}

}  // namespace zentril
