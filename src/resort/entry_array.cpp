#include "resort/entry_array.h"

#include <algorithm>

#include "mapfile/compiler.h"

namespace zentril {

// Among equal keys, the entries put aside are in input order: an entry is
// put aside before one that came earlier only while that one is among the
// run's last entries, and their keys then differ.
Failure EntryArray::Add(LinePosition position) {
  const HoldArray entry(position, source_);
  LineKey key;
  const Failure read = entry.ReadKey(key);
  if (read != Failure::kNone) return read;
  std::size_t above = 0;
  while (above < tail_size_ && key < TailKey(above)) ++above;
  if (above > 0 && above == tail_size_) {
    PutAside(entry, key);
    return Failure::kNone;
  }
  // The last `above` entries of the run, if any, stood out above it.
  const std::size_t kept = run_.Size() - above;
  for (std::size_t i = 0; i < above; ++i) {
    PutAside(run_.Data()[kept + i], TailKey(above - 1 - i));
  }
  run_.Truncate(kept);
  tail_end_ -= above;
  tail_size_ -= above;
  Join(entry, key);
  return Failure::kNone;
}

// Inlined, as the next one: every entry of a section in order takes them.
ZENTRIL_ALWAYS_INLINE void EntryArray::Join(const HoldArray& entry,
                                            const LineKey& key) {
  MakeRoom(run_);
  run_.PushBack(entry);
  tail_[tail_end_++ % kLookBack] = key;
  if (tail_size_ < kLookBack) ++tail_size_;
}

RunMerge EntryArray::InOrder() {
  if (block_ && block_->Size() > 0) SortBlock();
  RunMerge merge;
  merge.AddRun(run_.Entries());
  const std::span<const HoldArray> aside = aside_.Entries();
  for (std::size_t at = 0; at < aside.size(); at += KeyBlock::kEntries) {
    merge.AddRun(
        aside.subspan(at, std::min(KeyBlock::kEntries, aside.size() - at)));
  }
  merge.Start();
  return merge;
}

ZENTRIL_ALWAYS_INLINE void EntryArray::MakeRoom(EntryStore& store) {
  const std::size_t room = store.Room();
  if (store.Size() < room) return;
  store.Reserve(room == 0 ? kFirstRoom
                          : room + std::max(kLeastGrowth, room / 2));
}

void EntryArray::PutAside(const HoldArray& entry, const LineKey& key) {
  if (!block_) block_ = std::make_unique<KeyBlock>();
  if (block_->Size() == KeyBlock::kEntries) SortBlock();
  MakeRoom(aside_);
  aside_.PushBack(entry);
  block_->Add(key);
}

void EntryArray::SortBlock() {
  const std::size_t size = block_->Size();
  block_->SortEntries({aside_.Data() + aside_.Size() - size, size});
}

}  // namespace zentril
