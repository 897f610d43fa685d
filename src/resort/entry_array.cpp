#include "resort/entry_array.h"

#include <algorithm>

namespace zentril {

SequenceMerge EntryArray::InOrder() {
  if (block_ && block_->Size() > 0) SortBlock();
  SequenceMerge merge;
  merge.AddSequence(rising_.Entries());
  const std::span<const HoldArray> aside = aside_.Entries();
  for (std::size_t at = 0; at < aside.size(); at += KeyBlock::kEntries) {
    merge.AddSequence(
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
