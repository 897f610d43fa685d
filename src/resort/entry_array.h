// The entry array: the section's entries, each added once, and their final
// order by key (line_key.h), equal keys in the order they were added.
//
// Each entry joins the section's one rising run, unless its key sorts
// before the run's last: then the few last entries of the run that it sorts
// before are put aside and it takes their place, or, when more than a few
// are, it is put aside itself. The entries put aside are gathered in blocks
// of KeyBlock::kEntries, each sorted in a table of their packed keys
// (key_block.h); as the section is written, the run and the blocks are
// merged (run_merge.h), by key and then by position in the map, which is
// input order.
//
// A section in order is one run, one in order but for a few lines a long
// run and a block of those lines, and any other mostly blocks: at most
// n log n comparisons in all, and no memory beyond an entry a line and one
// table.
#pragma once

#include <cstddef>
#include <memory>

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
  // Room made by Start, and the least that full room grows by; it grows by
  // half its room when that is more, so that a large section is not copied
  // over and over.
  static constexpr std::size_t kFirstRoom = 1001;
  static constexpr std::size_t kLeastGrowth = 500;

  // The entries refer to `source` to read their lines.
  explicit EntryArray(LookupReader& source) : source_(source) {}

  // Makes the room for the first entries.
  void Start() { MakeRoom(run_); }

  // Adds the line at `position`, whose key is the only line read: kCannotRead
  // when it is not found again.
  Failure Add(LinePosition position);

  // Sorts the last block of the entries put aside and gives the entries in
  // their final order; called once, when the section ends.
  RunMerge InOrder();

 private:
  // The tests look at the run's room and the entries put aside.
  friend struct EntryArrayTestPeer;

  static void MakeRoom(EntryStore& store);
  const LineKey& TailKey(std::size_t back) const {
    return tail_[(tail_end_ - 1 - back) % kLookBack];
  }
  void Join(const HoldArray& entry, const LineKey& key);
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
