// One block of the entries put aside: their packed keys, each tagged with its
// place in the block, sorted in a table small enough to stay in the cache.
// See docs/ARCHITECTURE.md, The sort.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "resort/hold_array.h"
#include "resort/line_key.h"

namespace zentril {

class KeyBlock {
 public:
  // Entries a block holds: the table and its spare take 16 bytes an entry
  // each, 1 MiB in all when full.
  static constexpr std::size_t kEntries = std::size_t{1} << 15;

  KeyBlock() { keys_.reserve(kEntries); }

  std::size_t Size() const { return keys_.size(); }

  // The key of the block's next entry; the block is not full.
  void Add(const LineKey& key) { keys_.push_back(key.Tagged(keys_.size())); }

  // Puts `entries`, one for each key in the order the keys were added, in
  // key order, equal keys in that order: by radix, unless the keys came in
  // order or in falling order. The block is empty afterwards.
  void SortEntries(std::span<HoldArray> entries);

 private:
  void SortKeys();
  void ReverseTies(std::span<HoldArray> entries) const;

  std::vector<LineKey> keys_;
  std::vector<LineKey> spare_;
};

}  // namespace zentril
