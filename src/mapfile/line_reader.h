// Reads a map file sequentially, from its first line to its last.
#pragma once

#include <cstdint>
#include <utility>

#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/line_scan.h"
#include "mapfile/map_reader.h"
#include "mapfile/platform.h"

namespace zentril {

class LineReader : public MapReader<LineReader> {
 public:
  // Reads the next line into `line`; after the last, every read gives kNone
  // with line.Ended(). kCannotRead once the map has faulted, and ever after.
  Failure ReadLine(LineBuffer& line) {
    return ReadLineAt(file_, finder_, next_, line);
  }

  // Offset just behind the last byte taken; 0 before the first read.
  LinePosition Tell() const { return static_cast<LinePosition>(next_); }

 private:
  friend class MapReader<LineReader>;
  explicit LineReader(MappedFile file) : MapReader(std::move(file)) {}

  // Where the next line starts; never past the end of the file.
  std::uint64_t next_ = 0;
};

}  // namespace zentril
