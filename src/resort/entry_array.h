// The section's entries, each added to the one rising sequence or put aside
// in blocks (entries of the sequence are put aside later when an entry after
// them sorts below them), and their final order by key, equal keys in the
// order they were added: see docs/ARCHITECTURE.md, The sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include "mapfile/failure.h"
#include "mapfile/lookup_reader.h"
#include "resort/entry_store.h"
#include "resort/hold_array.h"
#include "resort/key_block.h"
#include "resort/line_key.h"
#include "resort/sequence_merge.h"

namespace zentril {

// The rising sequence's last entries that an entry below the last one is
// compared with, the last one included: one fewer than this can stand out
// above the sequence together and be put aside.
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
  void Start() { rising_.Reserve(kFirstCapacity); }

  // Adds the line at `position`, whose key is the only line read: kCannotRead
  // when it is not found again. An entry not below the last of the rising
  // sequence joins it: every entry of a section in order, with one comparison.
  Failure Add(LinePosition position) {
    const HoldArray entry(position, source_);
    LineKey key;
    const Failure read = entry.ReadKey(key);
    if (read != Failure::kNone) return read;
    if (tail_size_ == 0 || !(key < TailKey(0))) {
      Join(entry, key);
    } else {
      AddBelowTheSequence(entry, key);
    }
    return Failure::kNone;
  }

  // Sorts the last block of the entries put aside and gives the entries in
  // their final order; called once, when the section ends.
  SequenceMerge InOrder();

 private:
  // The tests look at the rising sequence's capacity and the entries put aside.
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
    GrowIfFull(rising_);
    rising_.PushBack(entry);
    tail_[tail_end_++ % kLookBack] = key;
    if (tail_size_ < kLookBack) ++tail_size_;
  }
  inline void AddBelowTheSequence(const HoldArray& entry, const LineKey& key);
  void PutAside(const HoldArray& entry, const LineKey& key);
  void SortBlock();

  LookupReader& source_;
  // The rising sequence.
  EntryStore rising_;
  // The entries put aside, in blocks of KeyBlock::kEntries; all sorted but
  // the last, whose keys are in block_.
  EntryStore aside_;
  std::unique_ptr<KeyBlock> block_;
  // The keys of the rising sequence's last entries, up to kLookBack of them, in
  // a ring: the last one at tail_end_ - 1. Fewer are known when entries were
  // taken off the sequence's end, until as many have joined it.
  LineKey tail_[kLookBack];
  std::size_t tail_end_ = 0;
  std::size_t tail_size_ = 0;
};

// Add's way for an entry whose key sorts before the rising sequence's last:
// it is compared with the sequence's last keys. Below all, it is put aside;
// else the last entries it sorts below are put aside and it joins the sequence
// in their place. Among equal keys, the entries put aside are in input order:
// an entry is put aside before one that came earlier only while that one is
// among the sequence's last entries, and their keys then differ.
inline void EntryArray::AddBelowTheSequence(const HoldArray& entry,
                                            const LineKey& key) {
  std::size_t above = 1;  // the sequence's last key, TailKey(0), is above it
  while (above < tail_size_ && key < TailKey(above)) ++above;
  if (above == tail_size_) return PutAside(entry, key);
  // The last `above` entries of the sequence stood out above it.
  const std::size_t kept = rising_.Size() - above;
  for (std::size_t i = 0; i < above; ++i) {
    PutAside(rising_.Data()[kept + i], TailKey(above - 1 - i));
  }
  rising_.Truncate(kept);
  tail_end_ -= above;
  tail_size_ -= above;
  Join(entry, key);
}

}  // namespace zentril
