// The one read of a line that both readers make (ReadLineAt), and the key
// read's quick path (KeyIsInPlace), which follows the same rules: the line
// rules of line_rules.h.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mapfile/compiler.h"
#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/line_end_finder.h"
#include "mapfile/line_rules.h"
#include "mapfile/platform.h"

namespace zentril {

// What UsualLineLength gives for a line that is not the usual one.
inline constexpr unsigned kNotUsual = 64;

// The usual line: fewer than 63 characters, then CR LF, with nothing to
// drop inside it. Every line of the map is read, most of them twice, so
// ReadLineAt tries this first, inlined, and leaves the text in the map,
// ready for a zero-copy write. The length of the usual line at `position`
// (at most the file's size), or kNotUsual.
ZENTRIL_ALWAYS_INLINE unsigned UsualLineLength(
    std::span<const unsigned char> file, std::uint64_t position,
    LineEndFinder& finder) {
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

// The general scan: reads any line from any `position` (at most the map's
// size) into `line` and returns the offset just behind the last byte the
// read took. A line that is plain text in the map, then LF or CR LF, is
// left in the map; any other is copied into line.copy, the rules applied
// one byte at a time.
std::uint64_t ScanLine(const MappedFile& map, std::uint64_t position,
                       LineEndFinder& finder, LineBuffer& line);

// The one read of a line: reads the line at `position` (at most the map's
// size; `finder` is on the same map) into `line` and moves `position` just
// behind the bytes it took. Where the text has ended it takes nothing and
// gives line.Ended(). kCannotRead on a fault on the map.
ZENTRIL_ALWAYS_INLINE Failure ReadLineAt(const MappedFile& map,
                                         LineEndFinder& finder,
                                         std::uint64_t& position,
                                         LineBuffer& line) {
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
  position = ScanLine(map, position, finder, line);
  return MapFault(map);
}

// Whether the `width` bytes at `position` (inside the file; `width` at most
// 16) are the first `width` characters of the line that starts there, as
// they are in the map: all inside the file, none of them a CR, LF or 0x1A.
// The key read's quick path, which reads the key in place; otherwise the
// key is the start of the line ReadLineAt reads.
ZENTRIL_ALWAYS_INLINE bool KeyIsInPlace(std::span<const unsigned char> file,
                                        std::uint64_t position,
                                        std::size_t width,
                                        const LineEndFinder& finder) {
  assert(position < file.size() && width <= 16);
  return file.size() - position >= width && !finder.AnyIn(position, width);
}

}  // namespace zentril
