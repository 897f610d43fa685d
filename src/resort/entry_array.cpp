#include "resort/entry_array.h"

#include <algorithm>
#include <new>

#include "resort/run_merge.h"

namespace zentril {
namespace {

// An ascending run shorter than this takes a smaller entry in at its place
// instead of ending: random input then leaves fewer, longer runs to merge.
constexpr std::size_t kMinRun = 32;
// A falling run takes in at most this many equal keys in a row; each one is
// placed before the others, which costs a move per equal entry.
constexpr std::size_t kMaxTies = 8;

}  // namespace

Failure EntryArray::Start() {
  return entries_.Reserve(kFirstRoom) ? Failure::kNone : Failure::kOutOfMemory;
}

Failure EntryArray::Add(LinePosition position) {
  try {
    return Place(position);
  } catch (const std::bad_alloc&) {
    return Failure::kOutOfMemory;
  }
}

Failure EntryArray::Place(LinePosition position) {
  // Grown by half its room (at least kLeastGrowth) so that a large section
  // is not copied over and over.
  const std::size_t room = entries_.Room();
  if (entries_.Size() == room &&
      !entries_.Reserve(room + std::max(kLeastGrowth, room / 2))) {
    return Failure::kOutOfMemory;
  }
  const HoldArray entry(position, source_);
  const LineKey key = entry.Key();
  if (source_.Failed()) return Failure::kCannotRead;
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
        return source_.Failed() ? Failure::kCannotRead : Failure::kNone;
      } else {
        CloseRun();
        entries_.PushBack(entry);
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

// The entry sorts before the run's last one: it goes behind the last entry of
// the run that it does not sort before, so that equal keys keep their order.
// The run's last entry stays last, and so does last_key_.
void EntryArray::InsertIntoShortRun(const HoldArray& entry,
                                    const LineKey& key) {
  HoldArray* const begin = entries_.Data() + run_start_;
  HoldArray* const place = std::upper_bound(
      begin, entries_.Data() + entries_.Size() - 1, key,
      [](const LineKey& k, const HoldArray& other) { return k < other.Key(); });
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
    if (run_start_ < entries_.Size()) CloseRun();
    if (!MergeRuns({entries_.Data(), entries_.Size()}, run_starts_)) {
      return Failure::kOutOfMemory;
    }
  } catch (const std::bad_alloc&) {
    return Failure::kOutOfMemory;
  }
  return source_.Failed() ? Failure::kCannotRead : Failure::kNone;
}

}  // namespace zentril
