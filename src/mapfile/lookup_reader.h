// The second reader of the map file: jumps to a stored position and reads
// the one line found there, without disturbing the line reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Opened by MapReader::Open (map_reader.h).
class LookupReader : public MapReader<LookupReader> {
 public:
  // Reads the line at `position` into `line`: kNone, or kCannotRead where no
  // line is found any more (the file changed under the reader) and on a
  // fault on the map. Every re-read starts afresh, whatever an earlier one
  // met.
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

  // The first `width` characters of the line at `position` (all of it when
  // it is shorter; `width` at most 16), by the rules ReadAt reads by: kNone,
  // or kCannotRead as ReadAt gives it, with `key` empty. The key is a view
  // of the map or of `scratch`.
  Failure ReadKeyAt(LinePosition position, std::size_t width,
                    LineBuffer& scratch, std::string_view& key) {
    const std::span<const unsigned char> bytes = file_.Bytes();
    const auto at = static_cast<std::uint64_t>(position);
    if (at < bytes.size() && KeyIsInPlace(bytes, at, width, finder_) &&
        MapFault(file_) == Failure::kNone) {
      key = {reinterpret_cast<const char*>(bytes.data() + at), width};
      return Failure::kNone;
    }
    return ReadKeyThroughLine(position, width, scratch, key);
  }

  // Prefetches the bytes of the line at `position` ahead of a read, so that
  // reads at scattered positions overlap their waits. A line read (ReadAt)
  // looks at the 64-byte block after the line's first one too; a key read
  // (ReadKeyAt) needs the first one only.
  void Prefetch(LinePosition position, bool whole_line) const {
    const std::span<const unsigned char> bytes = file_.Bytes();
    const auto at = static_cast<std::uint64_t>(position);
    if (at >= bytes.size()) return;
    zentril::Prefetch(bytes.data() + at);
    const std::uint64_t next_block = (at | 63) + 1;
    if (whole_line && next_block < bytes.size()) {
      zentril::Prefetch(bytes.data() + next_block);
    }
  }

  // Whether any re-read so far has failed; it stays true from then on.
  bool Failed() const { return failed_; }

 private:
  friend class MapReader<LookupReader>;
  explicit LookupReader(MappedFile file) : MapReader(std::move(file)) {}

  Failure ReReadFailed();
  Failure ReadKeyThroughLine(LinePosition position, std::size_t width,
                             LineBuffer& scratch, std::string_view& key);

  // Set by ReReadFailed, for every ReadAt and ReadKeyAt that fails, and never
  // cleared. Read through Failed() by the sorting of the entries, which
  // reads keys in its inner loops without looking at each one's Failure and
  // asks once afterwards.
  bool failed_ = false;
};

}  // namespace zentril
