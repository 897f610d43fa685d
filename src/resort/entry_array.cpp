#include "resort/entry_array.h"

#include <algorithm>
#include <new>
#include <utility>

#include "resort/run_merge.h"

namespace zentril {
namespace {

// An ascending run shorter than this takes a smaller entry in at its place
// instead of ending: random input then leaves fewer, longer runs to merge.
constexpr std::size_t kMinRun = 32;
// A falling run takes in at most this many equal keys in a row; each one is
// placed before the others, which costs a move per equal entry.
constexpr std::size_t kMaxTies = 8;
// Entries of a rising run that an entry breaking it is checked against,
// the last one included, for the ones that stood out above the others.
constexpr std::size_t kLookBack = 4;
static_assert(kLookBack < kMinRun, "the entries looked back at are the run's");

}  // namespace

Failure EntryArray::Start() {
  return entries_.Reserve(kFirstRoom) ? Failure::kNone : Failure::kOutOfMemory;
}

EntryArray::~EntryArray() = default;

Failure EntryArray::Add(LinePosition position) {
  try {
    const HoldArray entry(position, source_);
    const LineKey key = entry.Key();
    if (source_.Failed()) return Failure::kCannotRead;
    const Failure placed = suspects_ > 0 ? PlaceAfterSuspects(entry, key)
                                         : Place(entry, key);
    return source_.Failed() ? Failure::kCannotRead : placed;
  } catch (const std::bad_alloc&) {
    return Failure::kOutOfMemory;
  }
}

// Grown by half its room (at least kLeastGrowth) so that a large section is
// not copied over and over.
bool EntryArray::MakeRoom() {
  const std::size_t room = entries_.Room();
  return entries_.Size() < room ||
         entries_.Reserve(room + std::max(kLeastGrowth, room / 2));
}

Failure EntryArray::Place(const HoldArray& entry, const LineKey& key) {
  if (!MakeRoom()) return Failure::kOutOfMemory;
  if (entries_.Size() == 0) {
    entries_.PushBack(entry);
    last_key_ = key;
    return Failure::kNone;
  }
  // The one comparison every entry costs: with the last entry added.
  const auto order = key <=> last_key_;
  switch (shape_) {
    case RunShape::kSingle:
      shape_ = order < 0 ? RunShape::kDescending : RunShape::kAscending;
      ties_start_ = entries_.Size();
      entries_.PushBack(entry);
      break;
    case RunShape::kAscending:
      if (order >= 0) {
        entries_.PushBack(entry);
      } else if (entries_.Size() - run_start_ < kMinRun) {
        InsertIntoShortRun(entry, key);
        return Failure::kNone;
      } else {
        return BreakRisingRun(entry, key);
      }
      break;
    case RunShape::kDescending:
      if (order < 0) {
        ties_start_ = entries_.Size();
        entries_.PushBack(entry);
      } else if (order == 0 && entries_.Size() - ties_start_ < kMaxTies) {
        PlaceBeforeTies(entry);
      } else {
        CloseRun();
        entries_.PushBack(entry);
      }
      break;
  }
  last_key_ = key;
  return Failure::kNone;
}

// The entry sorts before the last one of a long rising run. When it sorts
// after one of the few entries before the last, those behind that one stand
// out above their neighbours and go aside. Otherwise the entry may stand out
// below them, which the entries after it tell: it waits as a suspect.
Failure EntryArray::BreakRisingRun(const HoldArray& entry,
                                   const LineKey& key) {
  if (takes_aside_) {
    HoldArray* const data = entries_.Data();
    const std::size_t size = entries_.Size();
    std::size_t above = 1;  // the last entry
    while (above < kLookBack && key < data[size - 1 - above].Key()) ++above;
    if (above < kLookBack && NewerThanAnyAside(size - above)) {
      for (std::size_t i = size - above; i < size; ++i) {
        const Failure aside = TakeAside(data[i], data[i].Key());
        if (aside != Failure::kNone) return aside;
      }
      entries_.Truncate(size - above);
      entries_.PushBack(entry);
      last_key_ = key;
      return Failure::kNone;
    }
    suspect_entries_[0] = entry;
    suspect_keys_[0] = key;
    suspects_ = 1;
    return Failure::kNone;
  }
  CloseRun();
  entries_.PushBack(entry);
  last_key_ = key;
  return Failure::kNone;
}

// Entries go aside in input order, so that equal keys aside keep it: an
// entry added to the run before the last one taken aside stays in the run.
bool EntryArray::NewerThanAnyAside(std::size_t from) const {
  for (const HoldArray& entry : entries_.Entries().subspan(from)) {
    if (entry.Position() < last_aside_) return false;
  }
  return true;
}

// An entry that sorts after the run's last one shows that the suspects
// stood out alone: they go aside. Below it, the entry is one more suspect,
// up to a few; after that the run has ended where the first suspect came,
// and the suspects begin the next run.
Failure EntryArray::PlaceAfterSuspects(const HoldArray& entry,
                                       const LineKey& key) {
  if (key < last_key_ && suspects_ < kMaxSuspects) {
    suspect_entries_[suspects_] = entry;
    suspect_keys_[suspects_] = key;
    ++suspects_;
    return Failure::kNone;
  }
  const std::size_t suspects = std::exchange(suspects_, 0);
  if (key >= last_key_) {
    for (std::size_t i = 0; i < suspects; ++i) {
      const Failure aside = TakeAside(suspect_entries_[i], suspect_keys_[i]);
      if (aside != Failure::kNone) return aside;
    }
    return Place(entry, key);
  }
  CloseRun();
  if (!MakeRoom()) return Failure::kOutOfMemory;
  entries_.PushBack(suspect_entries_[0]);
  last_key_ = suspect_keys_[0];
  for (std::size_t i = 1; i < suspects; ++i) {
    const Failure placed = Place(suspect_entries_[i], suspect_keys_[i]);
    if (placed != Failure::kNone) return placed;
  }
  return Place(entry, key);
}

Failure EntryArray::TakeAside(const HoldArray& entry, const LineKey& key) {
  last_aside_ = entry.Position();
  if (!aside_) {
    aside_.reset(new EntryArray(source_, false));
    const Failure started = aside_->Start();
    if (started != Failure::kNone) return started;
  }
  return aside_->Place(entry, key);
}

// The entry sorts before the run's last one: it goes behind the last entry of
// the run that it does not sort before, so that equal keys keep their order.
// The run's last entry stays last, and so does last_key_.
void EntryArray::InsertIntoShortRun(const HoldArray& entry,
                                    const LineKey& key) {
  // Searched by halving without a jump on the outcome: among random keys it
  // cannot be guessed. `base` ends on the last entry the key does not sort
  // before, or on the first when it sorts before all of them.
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

// A falling run is turned round when it closes; an entry equal to the last
// one goes in front of the equal ones, so that they come out in input order.
void EntryArray::PlaceBeforeTies(const HoldArray& entry) {
  entries_.Insert(ties_start_, entry);
}

void EntryArray::CloseRun() {
  HoldArray* const end = entries_.Data() + entries_.Size();
  if (shape_ == RunShape::kDescending) {
    std::reverse(entries_.Data() + run_start_, end);
  }
  run_starts_.push_back(run_start_);
  run_start_ = entries_.Size();
  shape_ = RunShape::kSingle;
}

Failure EntryArray::Sort() {
  try {
    const std::size_t suspects = std::exchange(suspects_, 0);
    for (std::size_t i = 0; i < suspects; ++i) {
      const Failure aside = TakeAside(suspect_entries_[i], suspect_keys_[i]);
      if (aside != Failure::kNone) return aside;
    }
    if (run_start_ < entries_.Size()) CloseRun();
    if (!MergeRuns({entries_.Data(), entries_.Size()}, run_starts_)) {
      return Failure::kOutOfMemory;
    }
    if (aside_) {
      const Failure sorted = aside_->Sort();
      if (sorted != Failure::kNone) return sorted;
    }
  } catch (const std::bad_alloc&) {
    return Failure::kOutOfMemory;
  }
  return source_.Failed() ? Failure::kCannotRead : Failure::kNone;
}

}  // namespace zentril
