// The one read of a line that both readers make (ReadLineAt), by the rules
// of line_rules.h.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/line_end_finder.h"
#include "mapfile/line_rules.h"
#include "mapfile/platform.h"

namespace zentril {

// What UsualLineLength gives for a line that is not the usual one.
inline constexpr unsigned kNotUsual = 64;

// The length of the usual line at `position` (at most the file's size):
// fewer than 63 characters, then CR LF, no CR inside; else kNotUsual. Every
// line is read, most twice, so ReadLineAt tries this first, inlined.
inline unsigned UsualLineLength(std::span<const unsigned char> file,
                                std::uint64_t position, LineEndFinder& finder) {
  assert(position <= file.size());
  // The first mark is the line's CR, and its LF is marked right behind it
  // (so it is inside the file).
  const std::uint64_t ahead = finder.Ahead(position);
  const auto length = static_cast<unsigned>(std::countr_zero(ahead));
  const unsigned char* const begin = file.data() + position;
  if (length < 63 && (ahead >> length & 3) == 3 && IsDropped(begin[length]) &&
      EndsLine(begin[length + 1])) {
    return length;
  }
  return kNotUsual;
}

// Reads any line at `position` into `line`, the rules applied one byte at a
// time into line.copy; gives the offset behind what it took.
std::uint64_t ScanLine(std::span<const unsigned char> file,
                       std::uint64_t position, LineBuffer& line);

// Reads the line at `position` (at most the map's size; `finder` on the same
// map) into `line`, moving `position` behind what it took; where the text
// has ended, nothing and line.Ended(). kCannotRead on a fault on the map.
inline Failure ReadLineAt(const MappedFile& map, LineEndFinder& finder,
                          std::uint64_t& position, LineBuffer& line) {
  const std::span<const unsigned char> bytes = map.Bytes();
  const unsigned length = UsualLineLength(bytes, position, finder);
  // Below kNotUsual rather than unequal to it: the compiler then knows the
  // read took characters, and leaves out the callers' check for the end.
  if (length < kNotUsual) {
    line.in_map = reinterpret_cast<const char*>(bytes.data() + position);
    line.length = length;
    line.consumed = static_cast<std::int16_t>(length + 1);
    line.zero_copy_from = &map;
    position += length + 2;
    return MapFault(map);
  }
  position = ScanLine(bytes, position, line);
  return MapFault(map);
}

}  // namespace zentril
