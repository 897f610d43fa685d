#include "resort/entry_array.h"

#include <algorithm>

namespace zentril {

// Among equal keys, the entries put aside are in input order: an entry is
// put aside before one that came earlier only while that one is among the
// run's last entries, and their keys then differ.
void EntryArray::AddBelowTheRun(const HoldArray& entry, const LineKey& key) {
  std::size_t above = 1;
  while (above < tail_size_ && key < TailKey(above)) ++above;
  if (above == tail_size_) return PutAside(entry, key);
  // The last `above` entries of the run stood out above it.
  const std::size_t kept = run_.Size() - above;
  for (std::size_t i = 0; i < above; ++i) {
    PutAside(run_.Data()[kept + i], TailKey(above - 1 - i));
  }
  run_.Truncate(kept);
  tail_end_ -= above;
  tail_size_ -= above;
  Join(entry, key);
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

void EntryArray::PutAside(const HoldArray& entry, const LineKey& key) {
  if (!block_) block_ = std::make_unique<KeyBlock>();
  if (block_->Size() == KeyBlock::kEntries) SortBlock();
  GrowIfFull(aside_);
  aside_.PushBack(entry);
  block_->Add(key);
}

void EntryArray::SortBlock() {
  const std::size_t size = block_->Size();
  block_->SortEntries({aside_.Data() + aside_.Size() - size, size});
}

}  // namespace zentril
