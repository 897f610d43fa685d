#include "resort/entry_array.h"

#include <algorithm>

namespace zentril {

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
