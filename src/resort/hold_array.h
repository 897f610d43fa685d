// `HoldArray` is one entry: where its line starts in the map and the reader
// that fetches it again, no text. Its key is read from the map (ReadKey) as
// it is added, and again as the merge needs it: see docs/ARCHITECTURE.md,
// The sort.
#pragma once

#include <string_view>

#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/lookup_reader.h"
#include "resort/line_key.h"

namespace zentril {

class HoldArray {
 public:
  HoldArray(LinePosition position, LookupReader& source)
      : position_(position), source_(&source) {}

  LinePosition Position() const { return position_; }
  LookupReader& Source() const { return *source_; }

  // Re-reads the line's key into `key`. kCannotRead when the line is not
  // found again; `key` is then the empty key, which sorts first, so that the
  // merge, which cannot stop, goes on to the entry's line read, which fails.
  Failure ReadKey(LineKey& key) const {
    std::string_view prefix;
    const Failure read = source_->ReadKeyAt(position_, kKeyWidth, prefix);
    key = LineKey::From(prefix);
    return read;
  }

  // Prefetches the line ahead of a read (LookupReader::Prefetch).
  void PrefetchLine() const { source_->Prefetch(position_); }

 private:
  LinePosition position_ = 0;
  LookupReader* source_ = nullptr;
};

}  // namespace zentril
