// `HoldArray` is one entry: one line of the section, held as where it starts
// in the map file and the reader that can fetch it again; no text of it is
// kept. Entries are ordered by their keys (Key(), compared as LineKeys),
// each read once, rather than by comparing two entries, which would read
// both lines again for every comparison.
#pragma once

#include <string_view>

#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/lookup_reader.h"
#include "resort/line_key.h"

namespace zentril {

class HoldArray {
 public:
  HoldArray() = default;
  HoldArray(LinePosition position, LookupReader& source)
      : position_(position), source_(&source) {}

  LinePosition Position() const { return position_; }
  LookupReader& Source() const { return *source_; }

  // Re-reads the line's key into `key`. kCannotRead when the line is not
  // found again; `key` is then the empty key, and the source keeps the
  // failure too (LookupReader::Failed).
  Failure ReadKey(LineKey& key) const {
    LineBuffer scratch;
    std::string_view prefix;
    const Failure read =
        source_->ReadKeyAt(position_, kKeyWidth, scratch, prefix);
    key = LineKey::From(prefix);
    return read;
  }

  // The key, for the loops that compare many keys and cannot stop on a
  // failure (placing, merging, the final order): a failed re-read gives the
  // empty key, and the source keeps the failure for the entry array to look
  // at afterwards (EntryArray::LaterReadFailure).
  LineKey Key() const {
    LineKey key;
    (void)ReadKey(key);
    return key;
  }

  // Prefetch the line's bytes ahead of a read of its key, or of all of it
  // (see LookupReader::Prefetch).
  void PrefetchKey() const { source_->Prefetch(position_, false); }
  void PrefetchLine() const { source_->Prefetch(position_, true); }

 private:
  LinePosition position_ = 0;
  LookupReader* source_ = nullptr;
};

}  // namespace zentril
