// How the bytes of a map make lines, for every reader of the map:
//   - every CR byte is dropped, wherever it is;
//   - an LF ends a line;
//   - the first 0x1A byte ends the text, inside a line too;
//   - a read takes at most kMaxRead (199) characters, the LF included; one
//     that takes them all means a line too long for the buffer.
// Any other byte, NUL and 0x80 and up included, is text. ReadLineAt
// (line_scan.h) applies the rules.
#pragma once

#include "mapfile/line_buffer.h"

namespace zentril {

inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kEndOfText = 0x1A;
// All below 0x20, as LineEndFinder::AnyIn's quick test needs.
static_assert(kCarriageReturn < 0x20 && kLineFeed < 0x20 && kEndOfText < 0x20);

constexpr bool IsDropped(unsigned char byte) { return byte == kCarriageReturn; }
constexpr bool EndsLine(unsigned char byte) { return byte == kLineFeed; }
constexpr bool EndsText(unsigned char byte) { return byte == kEndOfText; }
// The bytes the rules act on, which LineEndFinder marks.
constexpr bool IsLineEndByte(unsigned char byte) {
  return IsDropped(byte) || EndsLine(byte) || EndsText(byte);
}
// A read that took all kMaxRead characters: a line too long, which stops a run.
inline bool FillsTheBuffer(const LineBuffer& line) {
  return line.consumed >= kMaxRead;
}

}  // namespace zentril
