// The second reader of the map file: jumps to a stored position and reads
// the one line found there, without disturbing the line reader.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "mapfile/compiler.h"
#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/line_end_finder.h"
#include "mapfile/line_scan.h"
#include "mapfile/map_reader.h"
#include "mapfile/platform.h"

namespace zentril {

class LookupReader : public MapReader<LookupReader> {
 public:
  // Reads the line at `position` into `line`: kCannotRead on a fault or where
  // no line is found any more (the file changed), whatever earlier reads met.
  Failure ReadAt(LinePosition position, LineBuffer& line) {
    // Unsigned: a negative position is past the end of any map too.
    auto at = static_cast<std::uint64_t>(position);
    if (at >= file_.Bytes().size()) return ReReadFailed();
    if (ReadLineAt(file_, finder_, at, line) != Failure::kNone ||
        line.Ended()) {
      return ReReadFailed();
    }
    return Failure::kNone;
  }

  // The first `width` (at most 16) characters of the line at `position`, all
  // of a shorter one, as a view of the map or of a line read whole, valid
  // until the next read; fails as ReadAt does, with `key` empty. Where the
  // `width` bytes are all in the file and none is a CR, LF or 0x1A, they are
  // the line's start as the map holds it, and no line is read.
  Failure ReadKeyAt(LinePosition position, std::size_t width,
                    std::string_view& key) {
    assert(width <= 16);
    const std::span<const unsigned char> bytes = file_.Bytes();
    const auto at = static_cast<std::uint64_t>(position);
    if (at < bytes.size() && bytes.size() - at >= width &&
        !finder_.AnyIn(at, width) && MapFault(file_) == Failure::kNone) {
      key = {reinterpret_cast<const char*>(bytes.data() + at), width};
      return Failure::kNone;
    }
    return ReadKeyThroughLine(position, width, key);
  }

  // Prefetches the line at `position`, so that scattered reads overlap their
  // waits: its first 64-byte block and the next, which a read looks at.
  void Prefetch(LinePosition position) const {
    const std::span<const unsigned char> bytes = file_.Bytes();
    const auto at = static_cast<std::uint64_t>(position);
    if (at >= bytes.size()) return;
    zentril::Prefetch(bytes.data() + at);
    const std::uint64_t next_block = (at | 63) + 1;
    if (next_block < bytes.size()) zentril::Prefetch(bytes.data() + next_block);
  }

 private:
  friend class MapReader<LookupReader>;
  // The tests look at failed_.
  friend struct LookupReaderTestPeer;
  explicit LookupReader(MappedFile file) : MapReader(std::move(file)) {}

  Failure ReReadFailed();
  // ReadKeyAt's way for a key that is not in place, kept out of its callers.
  Failure ReadKeyThroughLine(LinePosition position, std::size_t width,
                             std::string_view& key);

  // The line ReadKeyThroughLine reads.
  std::unique_ptr<LineBuffer> key_line_ = std::make_unique<LineBuffer>();

  // Whether any re-read so far has failed: set by every ReadAt and ReadKeyAt
  // that fails, never cleared.
  bool failed_ = false;
};

}  // namespace zentril
