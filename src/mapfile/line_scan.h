// The one place that knows how map text is cut into lines: every CR byte is
// dropped wherever it stands, the first 0x1A byte ends the text, and a read
// takes at most 199 characters, the LF that ends a line included.
#pragma once

#include <cstdint>
#include <span>

#include "mapfile/line_buffer.h"
#include "mapfile/special_finder.h"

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
};

// Reads the line that starts at `position` of `file` into `line`. `finder`
// is the reader's own finder on the same `file`.
ScanResult ScanLine(std::span<const unsigned char> file, std::uint64_t position,
                    SpecialFinder& finder, LineBuffer& line);

}  // namespace zentril
