// The section's entries, each added once to its one rising run or put aside
// in blocks, and their final order by key, equal keys in the order they were
// added: see docs/ARCHITECTURE.md, The sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include "mapfile/compiler.h"
#include "mapfile/failure.h"
#include "mapfile/lookup_reader.h"
#include "resort/entry_store.h"
#include "resort/hold_array.h"
#include "resort/key_block.h"
#include "resort/line_key.h"
#include "resort/run_merge.h"

namespace zentril {

// The run's last entries that an entry below the last one is compared with,
// the last one included: one fewer than this can stand out above the run
// together and be put aside.
inline constexpr std::size_t kLookBack = 4;

class EntryArray {
 public:
  // The capacity Start allocates, and the least a full array grows by; it
  // grows by half its capacity when that is more, so that a large section is
  // not copied over and over.
  static constexpr std::size_t kFirstCapacity = 1001;
  static constexpr std::size_t kLeastGrowth = 500;

  // The entries refer to `source` to read their lines.
  explicit EntryArray(LookupReader& source) : source_(source) {}

  // Allocates the capacity for the first entries.
  void Start() { run_.Reserve(kFirstCapacity); }

  // Adds the line at `position`, whose key is the only line read: kCannotRead
  // when it is not found again. In the header, as is the usual way of an
  // entry, joining the run: every entry of the section takes it.
  ZENTRIL_ALWAYS_INLINE Failure Add(LinePosition position) {
    const HoldArray entry(position, source_);
    LineKey key;
    const Failure read = entry.ReadKey(key);
    if (read != Failure::kNone) return read;
    if (tail_size_ == 0 || !(key < TailKey(0))) {
      Join(entry, key);
    } else {
      AddBelowTheRun(entry, key);
    }
    return Failure::kNone;
  }

  // Sorts the last block of the entries put aside and gives the entries in
  // their final order; called once, when the section ends.
  RunMerge InOrder();

 private:
  // The tests look at the run's capacity and the entries put aside.
  friend struct EntryArrayTestPeer;

  static void GrowIfFull(EntryStore& store) {
    const std::size_t capacity = store.Capacity();
    if (store.Size() < capacity) return;
    store.Reserve(capacity == 0
                      ? kFirstCapacity
                      : capacity + std::max(kLeastGrowth, capacity / 2));
  }
  const LineKey& TailKey(std::size_t back) const {
    return tail_[(tail_end_ - 1 - back) % kLookBack];
  }
  void Join(const HoldArray& entry, const LineKey& key) {
    GrowIfFull(run_);
    run_.PushBack(entry);
    tail_[tail_end_++ % kLookBack] = key;
    if (tail_size_ < kLookBack) ++tail_size_;
  }
  // Add's way for an entry whose key sorts before the run's last.
  void AddBelowTheRun(const HoldArray& entry, const LineKey& key);
  void PutAside(const HoldArray& entry, const LineKey& key);
  void SortBlock();

  LookupReader& source_;
  EntryStore run_;
  // The entries put aside, in blocks of KeyBlock::kEntries; all sorted but
  // the last, whose keys are in block_.
  EntryStore aside_;
  std::unique_ptr<KeyBlock> block_;
  // The keys of the run's last entries, up to kLookBack of them, in a ring:
  // the last one at tail_end_ - 1. Fewer are known when entries were taken
  // off the run's end, until as many have joined it.
  LineKey tail_[kLookBack];
  std::size_t tail_end_ = 0;
  std::size_t tail_size_ = 0;
};

}  // namespace zentril
