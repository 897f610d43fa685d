#include "resort/entry_array.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "resort/run_merge.h"

namespace zentril {

void EntryArray::Start() { runs_.MakeRoom(); }

void EntryArray::Place(const HoldArray& entry, const LineKey& key) {
  if (candidates_ > 0) {
    PlaceAfterCandidates(entry, key);
  } else if (runs_.Place(entry, key) == Runs::Placed::kBelowLongRun) {
    BreakLongRun(entry, key);
  }
}

Failure EntryArray::Add(LinePosition position) {
  const HoldArray entry(position, source_);
  LineKey key;
  const Failure read = entry.ReadKey(key);
  if (read != Failure::kNone) return read;
  Place(entry, key);
  return LaterReadFailure();
}

Failure EntryArray::Sort() {
  const std::size_t candidates = std::exchange(candidates_, 0);
  for (std::size_t i = 0; i < candidates; ++i) {
    TakeAside(candidate_entries_[i], candidate_keys_[i]);
  }
  runs_.Sort(paths_.merge_as_written ? kWays - 1 : 1);
  outliers_.Sort(1);
  return LaterReadFailure();
}

EntryArray::Order EntryArray::InOrder() const {
  if (runs_.RunStarts().size() > 1) {
    return Order(runs_.Entries(), runs_.RunStarts(), outliers_.Entries());
  }
  return Order(runs_.Entries(), outliers_.Entries());
}

// The runs and the outliers (one run, sorted) merged as they go out.
EntryArray::Order::Order(std::span<const HoldArray> runs,
                         std::span<const std::size_t> run_starts,
                         std::span<const HoldArray> outliers)
    : merging_(true) {
  assert(run_starts.size() < kWays);
  for (std::size_t run = 0; run < run_starts.size(); ++run) {
    const std::size_t end =
        run + 1 < run_starts.size() ? run_starts[run + 1] : runs.size();
    last_merge_.AddRun(runs.subspan(run_starts[run], end - run_starts[run]));
  }
  last_merge_.AddRun(outliers);
  last_merge_.Start();
}

EntryArray::Order::Order(std::span<const HoldArray> sorted,
                         std::span<const HoldArray> outliers)
    : sorted_(sorted), outliers_(outliers) {
  ReadOutlierKey();
}

// Reached when the entries of the runs known to go before the next outlier
// are out: find where it goes, or take it when that is here.
const HoldArray* EntryArray::Order::NextAtOutlier() {
  if (!OutliersLeft()) return nullptr;  // all the runs' entries are out too
  if (!placed_) {
    PlaceOutlier();
    if (next_ < clear_until_) return TakeFromRuns();
  }
  return TakeOutlier();
}

// Looks at the last of the next kProbe entries of the runs first: in most
// cases the outlier goes after it, and all of them go out unread. Otherwise
// its place is searched for among those before it.
void EntryArray::Order::PlaceOutlier() {
  const std::size_t end = std::min(next_ + kProbe, sorted_.size());
  if (end > next_ && !OutlierGoesBefore(end - 1)) {
    clear_until_ = end;
    return;
  }
  std::size_t low = next_;
  std::size_t high = end > next_ ? end - 1 : next_;  // goes before `high`
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (OutlierGoesBefore(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  clear_until_ = low;
  placed_ = true;
}

// By key, and equal keys by their place in the map, which is their place in
// the input.
bool EntryArray::Order::OutlierGoesBefore(std::size_t index) const {
  const LineKey key = sorted_[index].Key();
  return outlier_key_ < key ||
         (outlier_key_ == key &&
          outliers_[next_outlier_].Position() < sorted_[index].Position());
}

// The next outlier's key is read now; the line of the one after it, needed
// only some lines later, is prefetched. With none left, the rest of the
// runs' entries go out unread.
void EntryArray::Order::ReadOutlierKey() {
  if (!OutliersLeft()) {
    clear_until_ = sorted_.size();
    return;
  }
  outlier_key_ = outliers_[next_outlier_].Key();
  if (next_outlier_ + 1 < outliers_.size()) {
    outliers_[next_outlier_ + 1].PrefetchLine();
  }
}

// The keys read again while entries are placed and merged (HoldArray::Key)
// come from loops that cannot stop on a failure; the lookup reader keeps it
// (LookupReader::Failed), and this is the one place that looks at it.
Failure EntryArray::LaterReadFailure() const {
  return source_.Failed() ? Failure::kCannotRead : Failure::kNone;
}

// The entry sorts before the last one of a long rising run. When it sorts
// after one of the few entries before the last, those behind that one are
// high outliers. Otherwise the entry may be a low outlier, which the entries
// after it tell: it waits as a candidate. Without the outlier handling the
// run simply ends.
void EntryArray::BreakLongRun(const HoldArray& entry, const LineKey& key) {
  if (!paths_.outliers_aside) {
    runs_.StartRun(entry, key);
    return;
  }
  const std::span<const HoldArray> entries = runs_.Entries();
  std::size_t above = 1;  // the last entry
  while (above < kLookBack && key < entries[entries.size() - 1 - above].Key()) {
    ++above;
  }
  const std::span<const HoldArray> high = entries.last(above);
  if (above < kLookBack && CameAfterEveryOutlier(high)) {
    for (const HoldArray& outlier : high) TakeAside(outlier, outlier.Key());
    runs_.ReplaceLast(above, entry, key);
    return;
  }
  candidate_entries_[0] = entry;
  candidate_keys_[0] = key;
  candidates_ = 1;
}

// Outliers go aside in input order, so that they can be sorted like the
// input, equal keys in input order: an entry added before the last outlier
// stays in its run.
bool EntryArray::CameAfterEveryOutlier(
    std::span<const HoldArray> entries) const {
  return std::all_of(entries.begin(), entries.end(), [&](const HoldArray& e) {
    return e.Position() >= last_outlier_;
  });
}

// An entry that does not sort before the run's last one shows that the
// candidates stood out alone: they go aside. Below it, the entry is one more
// candidate, up to kMaxCandidates; after that the run has ended where the
// first candidate came, and the candidates begin the next run.
void EntryArray::PlaceAfterCandidates(const HoldArray& entry,
                                      const LineKey& key) {
  if (key < runs_.LastKey() && candidates_ < kMaxCandidates) {
    candidate_entries_[candidates_] = entry;
    candidate_keys_[candidates_] = key;
    ++candidates_;
    return;
  }
  const std::size_t candidates = std::exchange(candidates_, 0);
  if (!(key < runs_.LastKey())) {
    for (std::size_t i = 0; i < candidates; ++i) {
      TakeAside(candidate_entries_[i], candidate_keys_[i]);
    }
    Place(entry, key);
    return;
  }
  runs_.StartRun(candidate_entries_[0], candidate_keys_[0]);
  for (std::size_t i = 1; i < candidates; ++i) {
    Place(candidate_entries_[i], candidate_keys_[i]);
  }
  Place(entry, key);
}

void EntryArray::TakeAside(const HoldArray& entry, const LineKey& key) {
  last_outlier_ = entry.Position();
  outliers_.Add(entry, key);
}

// Grown by half its room (at least kLeastGrowth) so that a large section is
// not copied over and over. Runs out of memory by throwing std::bad_alloc,
// caught by SortInto (run.cpp).
void EntryArray::Runs::MakeRoom() {
  const std::size_t room = entries_.Room();
  if (entries_.Size() < room) return;
  entries_.Reserve(room == 0 ? kFirstRoom
                             : room + std::max(kLeastGrowth, room / 2));
}

EntryArray::Runs::Placed EntryArray::Runs::Place(const HoldArray& entry,
                                                 const LineKey& key) {
  MakeRoom();
  if (entries_.Size() == 0) {
    entries_.PushBack(entry);
    last_key_ = key;
    return Placed::kPlaced;
  }
  // The one comparison every entry costs: with the last entry added.
  const auto order = key <=> last_key_;
  switch (shape_) {
    case Shape::kSingle:
      shape_ = order < 0 ? Shape::kFalling : Shape::kRising;
      ties_start_ = entries_.Size();
      entries_.PushBack(entry);
      break;
    case Shape::kRising:
      if (order >= 0) {
        entries_.PushBack(entry);
      } else if (entries_.Size() - run_start_ >= kMinRun) {
        return Placed::kBelowLongRun;
      } else if (key_blocks_ && run_start_ > 0) {
        StartBlock();
        AddToBlock(entry, key);
      } else {
        InsertIntoShortRun(entry, key);
        return Placed::kPlaced;
      }
      break;
    case Shape::kFalling:
      if (order < 0) {
        ties_start_ = entries_.Size();
        entries_.PushBack(entry);
      } else if (order == 0 && entries_.Size() - ties_start_ < kMaxTies) {
        // In front of the equal ones: they come out in input order once the
        // run is reversed.
        entries_.Insert(ties_start_, entry);
      } else if (key_blocks_ && run_start_ > 0 &&
                 entries_.Size() - run_start_ < kMinRun) {
        StartBlock();
        AddToBlock(entry, key);
      } else {
        CloseRun();
        entries_.PushBack(entry);
      }
      break;
    case Shape::kBlock:
      AddToBlock(entry, key);
      break;
  }
  last_key_ = key;
  return Placed::kPlaced;
}

void EntryArray::Runs::Add(const HoldArray& entry, const LineKey& key) {
  if (Place(entry, key) == Placed::kBelowLongRun) StartRun(entry, key);
}

void EntryArray::Runs::StartRun(const HoldArray& entry, const LineKey& key) {
  CloseRun();
  MakeRoom();
  entries_.PushBack(entry);
  last_key_ = key;
}

void EntryArray::Runs::ReplaceLast(std::size_t count, const HoldArray& entry,
                                   const LineKey& key) {
  assert(shape_ == Shape::kRising && count <= entries_.Size() - run_start_);
  entries_.Truncate(entries_.Size() - count);
  entries_.PushBack(entry);
  last_key_ = key;
}

// The entry sorts before the run's last one: it goes behind the last entry of
// the run that it does not sort before, so that equal keys keep their order.
// The run's last entry stays last, and so does last_key_.
void EntryArray::Runs::InsertIntoShortRun(const HoldArray& entry,
                                          const LineKey& key) {
  // Searched by halving without a jump on the outcome: among random keys it
  // cannot be guessed. `base` ends on the last entry the key does not sort
  // before, or on the first when it sorts before all of them.
  assert(shape_ == Shape::kRising && entries_.Size() - run_start_ >= 2);
  const HoldArray* base = entries_.Data() + run_start_;
  std::size_t length = entries_.Size() - 1 - run_start_;
  while (length > 1) {
    const std::size_t half = length / 2;
    base += key < base[half].Key() ? 0 : half;
    length -= half;
  }
  const HoldArray* const place = base + (key < base->Key() ? 0 : 1);
  entries_.Insert(static_cast<std::size_t>(place - entries_.Data()), entry);
}

// The short run that has just ended, rising or falling, becomes the first
// entries of a key block: in key order, equal keys in input order, as the
// entries after them will be once the block is sorted. Their keys are read
// again, from lines that were read a moment ago.
void EntryArray::Runs::StartBlock() {
  // Runs out of memory by throwing std::bad_alloc, caught by SortInto
  // (run.cpp).
  if (!block_) block_ = std::make_unique<KeyBlock>();
  HoldArray* const run = entries_.Data() + run_start_;
  const std::size_t count = entries_.Size() - run_start_;
  assert(count < kMinRun && block_->Size() == 0);
  if (shape_ == Shape::kFalling) std::reverse(run, run + count);
  for (std::size_t i = 0; i < count; ++i) block_->Add(run[i].Key());
  shape_ = Shape::kBlock;
}

// There is room for the entry (MakeRoom). A full block is sorted first, and
// the entry begins the next run.
void EntryArray::Runs::AddToBlock(const HoldArray& entry, const LineKey& key) {
  if (block_->Full()) {
    CloseRun();
  } else {
    block_->Add(key);
  }
  entries_.PushBack(entry);
}

void EntryArray::Runs::CloseRun() {
  HoldArray* const end = entries_.Data() + entries_.Size();
  if (shape_ == Shape::kFalling) {
    std::reverse(entries_.Data() + run_start_, end);
  }
  if (shape_ == Shape::kBlock) {
    block_->SortEntries(
        {entries_.Data() + run_start_, entries_.Size() - run_start_});
  }
  // Runs out of memory by throwing std::bad_alloc, caught by SortInto
  // (run.cpp).
  run_starts_.push_back(run_start_);
  run_start_ = entries_.Size();
  shape_ = Shape::kSingle;
}

void EntryArray::Runs::Sort(std::size_t leave) {
  if (run_start_ < entries_.Size()) CloseRun();
  MergeRuns({entries_.Data(), entries_.Size()}, run_starts_, leave);
}

}  // namespace zentril
