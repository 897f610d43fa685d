// A key block (entry_array.h), used by nothing else: the packed keys of up to
// kEntries consecutive entries, each with its place in the block, in a table
// of a fixed size that stays in the cache. Sorting it puts the block's
// entries in key order, equal keys in the order they were added.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <span>

#include "resort/hold_array.h"
#include "resort/line_key.h"

namespace zentril {

class KeyBlock {
 public:
  // Entries a block holds. The table and its spare are 16 bytes an entry
  // each: 1 MiB in all. Larger leaves fewer runs to merge (random input of
  // 10,000,000 entries leaves 306, one merge round), but the tables outgrow
  // the caches they are sorted in.
  static constexpr std::size_t kEntries = std::size_t{1} << 15;

  // Makes the tables. Runs out of memory by throwing std::bad_alloc, caught
  // by SortInto (run.cpp).
  KeyBlock() : keys_(new LineKey[kEntries]), spare_(new LineKey[kEntries]) {}

  std::size_t Size() const { return size_; }
  bool Full() const { return size_ == kEntries; }

  // The key of the block's next entry; the block is not full.
  void Add(const LineKey& key) {
    assert(!Full());
    keys_[size_] = key.Tagged(size_);
    ++size_;
  }

  // Puts `entries`, the block's, one for each key in the order the keys were
  // added, in key order, equal keys in that order. The block is then empty.
  void SortEntries(std::span<HoldArray> entries);

 private:
  void SortKeys();

  std::unique_ptr<LineKey[]> keys_;
  std::unique_ptr<LineKey[]> spare_;
  std::size_t size_ = 0;
};

}  // namespace zentril
