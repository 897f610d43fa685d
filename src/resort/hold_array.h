// One line of the section, held as where it starts in the map file and the
// reader that can fetch it again; no text of it is kept.
#pragma once

#include <string_view>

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

  // Re-reads the line's key. A failed re-read gives an empty key and is
  // kept by the source (LookupReader::Failed).
  LineKey Key() const {
    LineBuffer scratch;
    std::string_view prefix;
    source_->ReadKeyAt(position_, kKeyWidth, scratch, prefix);
    return LineKey::From(prefix);
  }

  // Bring the line's bytes in ahead of a read of its key, or of all of it
  // (see LookupReader::Prefetch).
  void PrefetchKey() const { source_->Prefetch(position_, false); }
  void PrefetchLine() const { source_->Prefetch(position_, true); }

  // True when this line's key sorts before the other's; both lines are read
  // again.
  bool operator<(const HoldArray& other) const { return Key() < other.Key(); }

 private:
  LinePosition position_ = 0;
  LookupReader* source_ = nullptr;
};

}  // namespace zentril
