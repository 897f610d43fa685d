// The entries taken aside from the input's runs, in key order, put back in
// among the array's entries while those are written.
#pragma once

#include <cstddef>
#include <span>

#include "mapfile/line_buffer.h"
#include "resort/hold_array.h"
#include "resort/line_key.h"

namespace zentril {

class AsideQueue {
 public:
  // `aside` is in key order, equal keys in input order.
  explicit AsideQueue(std::span<const HoldArray> aside) : aside_(aside) {
    ReadNextKey();
  }

  bool Empty() const { return next_ == aside_.size(); }

  // Whether the next entry aside goes before the array's entry at
  // `position`, whose line has `key`: by key, and equal keys by their place
  // in the map, which is their place in the input.
  bool GoesBefore(const LineKey& key, LinePosition position) const {
    return !Empty() &&
           (next_key_ < key ||
            (next_key_ == key && aside_[next_].Position() < position));
  }

  // The next entry aside; the queue moves on past it.
  const HoldArray& Take() {
    const HoldArray& entry = aside_[next_++];
    ReadNextKey();
    return entry;
  }

 private:
  // The key of the next entry is read now; the line of the one after it,
  // needed only some lines later, is asked for early.
  void ReadNextKey() {
    if (Empty()) return;
    next_key_ = aside_[next_].Key();
    if (next_ + 1 < aside_.size()) aside_[next_ + 1].PrefetchLine();
  }

  std::span<const HoldArray> aside_;
  std::size_t next_ = 0;
  LineKey next_key_;
};

}  // namespace zentril
