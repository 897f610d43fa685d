#include "resort/run_merge.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <utility>

namespace zentril {
namespace {

// A key and the run it comes from in one value (LineKey::Tagged): the
// packed key leaves its lowest bits zero, and the run's place in the group
// (earlier runs hold earlier input) goes there, so that equal keys order by
// run.
static_assert(LineKey::FitsSpareBits(kWays), "a run's place fits the key");

// The next entry of one run, its key read.
struct Head {
  LineKey order;  // key and run
  std::size_t next;
  std::size_t end;
  std::size_t run;
};

bool Precedes(const Head& a, const Head& b) { return a.order < b.order; }

class GroupMerge {
 public:
  GroupMerge(const HoldArray* from, HoldArray* out) : from_(from), out_(out) {}

  // Runs are added in input order, at most kWays of them.
  void AddRun(std::size_t begin, std::size_t end) {
    const std::size_t run = size_;
    heap_[size_++] = {LineKey{}, begin, end, run};
  }

  void Merge() {
    // The runs' first lines are read now and their last ones at their first
    // gallop: all are prefetched at once, so that the waits overlap.
    for (std::size_t i = 0; i < size_; ++i) {
      from_[heap_[i].next].PrefetchKey();
      from_[heap_[i].end - 1].PrefetchKey();
      PrefetchAfter(heap_[i].next, heap_[i].end);
    }
    for (std::size_t i = 0; i < size_; ++i) {
      heap_[i].order = from_[heap_[i].next].Key().Tagged(heap_[i].run);
    }
    for (std::size_t i = size_ / 2; i-- > 0;) SiftDown(i);
    int streak = 0;
    while (size_ > 1) {
      Head& top = heap_[0];
      *out_++ = from_[top.next++];
      if (top.next == top.end) {
        heap_[0] = heap_[--size_];
        SiftDown(0);
        streak = 0;
        continue;
      }
      top.order = from_[top.next].Key().Tagged(top.run);
      PrefetchAfter(top.next, top.end);
      const Head& runner_up = RunnerUp();
      if (!Precedes(top, runner_up)) {
        SiftDown(0);
        streak = 0;
      } else if (++streak >= kGallopAfter) {
        Gallop(runner_up);
        streak = 0;
      }
    }
    if (size_ == 1) {
      const Head& last = heap_[0];
      out_ = std::copy(from_ + last.next, from_ + last.end, out_);
    }
  }

 private:
  // A run's next entry is read only when the run comes up again, most often
  // after entries of many other runs have gone out: time enough for its line
  // to arrive from memory if it is prefetched now.
  void PrefetchAfter(std::size_t index, std::size_t end) const {
    if (index + 1 < end) from_[index + 1].PrefetchKey();
  }

  const Head& RunnerUp() const {
    if (size_ == 2 || Precedes(heap_[1], heap_[2])) return heap_[1];
    return heap_[2];
  }

  void SiftDown(std::size_t at) {
    const Head moving = heap_[at];
    for (;;) {
      std::size_t child = 2 * at + 1;
      if (child >= size_) break;
      // The smaller child, taken without a jump: the keys' order cannot be
      // guessed.
      if (child + 1 < size_) {
        child +=
            static_cast<std::size_t>(Precedes(heap_[child + 1], heap_[child]));
      }
      if (!Precedes(heap_[child], moving)) break;
      heap_[at] = heap_[child];
      at = child;
    }
    heap_[at] = moving;
  }

  bool GoesBefore(std::size_t index, const Head& top,
                  const Head& runner_up) const {
    return from_[index].Key().Tagged(top.run) < runner_up.order;
  }

  // The top run has gone out several times in a row: find, by steps that
  // double and then by halving, how far its entries still go before the
  // runner-up, and move that stretch out in one copy.
  void Gallop(const Head& runner_up) {
    Head& top = heap_[0];
    std::size_t known = top.next;  // goes before the runner-up
    std::size_t low = top.end;
    // In a section that is nearly in order the whole rest of a run often
    // goes out before any other run: one read of its last entry says so.
    if (!GoesBefore(top.end - 1, top, runner_up)) {
      std::size_t step = 1;
      while (known + step < top.end - 1 &&
             GoesBefore(known + step, top, runner_up)) {
        known += step;
        step *= 2;
      }
      low = known + 1;
      std::size_t high = std::min(known + step, top.end - 1);
      BinarySearch(low, high, top, runner_up);
    }
    out_ = std::copy(from_ + top.next, from_ + low, out_);
    top.next = low;
    if (top.next == top.end) {
      heap_[0] = heap_[--size_];
    } else {
      top.order = from_[top.next].Key().Tagged(top.run);
    }
    SiftDown(0);
  }

  // The first entry in [low, high) of the top run that does not go before
  // the runner-up, or `high` (which does not) when all of them do.
  void BinarySearch(std::size_t& low, std::size_t high, const Head& top,
                    const Head& runner_up) const {
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (GoesBefore(middle, top, runner_up)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
  }

  const HoldArray* from_;
  HoldArray* out_;
  std::array<Head, kWays> heap_{};
  std::size_t size_ = 0;
};

std::size_t RunEnd(const std::vector<std::size_t>& run_starts, std::size_t run,
                   std::size_t total) {
  return run + 1 < run_starts.size() ? run_starts[run + 1] : total;
}

}  // namespace

void MergeRuns(std::span<HoldArray> entries,
               std::vector<std::size_t>& run_starts, std::size_t leave) {
  assert(leave >= 1);
  assert(run_starts.empty() || run_starts[0] == 0);
  assert(std::is_sorted(run_starts.begin(), run_starts.end()));
  assert(run_starts.empty() || run_starts.back() < entries.size());
  if (run_starts.size() <= leave) return;
  // Runs out of memory by throwing std::bad_alloc, caught by SortInto
  // (run.cpp), with nothing changed.
  const std::unique_ptr<HoldArray[]> spare(new HoldArray[entries.size()]);
  HoldArray* from = entries.data();
  HoldArray* to = spare.get();
  while (run_starts.size() > leave) {
    std::size_t merged = 0;
    for (std::size_t first = 0; first < run_starts.size(); first += kWays) {
      const std::size_t last = std::min(first + kWays, run_starts.size());
      GroupMerge group(from, to + run_starts[first]);
      for (std::size_t run = first; run < last; ++run) {
        group.AddRun(run_starts[run], RunEnd(run_starts, run, entries.size()));
      }
      group.Merge();
      run_starts[merged++] = run_starts[first];
    }
    run_starts.resize(merged);
    std::swap(from, to);
  }
  if (from != entries.data())
    std::copy(from, from + entries.size(), entries.data());
}

void LastMerge::AddRun(std::span<const HoldArray> run) {
  assert(size_ < kWays);
  if (run.empty()) return;
  heads_[size_++] = {LineKey{}, 0, run.data(), run.data() + run.size()};
}

// The tree's leaves are the runs' heads, node size_ + i for run i; each
// node above them holds the loser of the match there, node 0 the winner.
void LastMerge::Start() {
  for (std::size_t i = 0; i < size_; ++i) heads_[i].next->PrefetchLine();
  for (std::size_t i = 0; i < size_; ++i) Read(heads_[i]);
  std::array<Run, 2 * kWays> winners;
  for (std::size_t i = 0; i < size_; ++i)
    winners[size_ + i] = static_cast<Run>(i);
  for (std::size_t node = size_; node-- > 1;) {
    Run a = winners[2 * node];
    Run b = winners[2 * node + 1];
    if (Precedes(heads_[b], heads_[a])) std::swap(a, b);
    winners[node] = a;
    losers_[node] = b;
  }
  losers_[0] = size_ > 1 ? winners[1] : 0;
}

const HoldArray* LastMerge::Next() {
  if (size_ == 0) return nullptr;
  Run run = losers_[0];
  Head& top = heads_[run];
  if (top.next == top.end) return nullptr;  // every run is out
  const HoldArray* const entry = top.next++;
  if (top.next == top.end) {
    top.key = kAfterEveryKey;
  } else {
    Read(top);
  }
  // The run's new head plays the losers on the way up, without a jump on
  // the outcome: the keys' order cannot be guessed.
  for (std::size_t node = (size_ + run) / 2; node >= 1; node /= 2) {
    const Run loser = losers_[node];
    const bool lost = Precedes(heads_[loser], heads_[run]);
    losers_[node] = lost ? run : loser;
    run = lost ? loser : run;
  }
  losers_[0] = run;
  return entry;
}

// By key, then by position: the positions of two entries differ. A run that
// is out has kAfterEveryKey, which no key read reaches (its spare bits are
// set).
bool LastMerge::Precedes(const Head& a, const Head& b) {
  const bool below = a.key < b.key;
  const bool equal = a.key == b.key;
  return below | (equal & (a.position < b.position));
}

// The head's key is read now, and the line of the entry after it in its run
// prefetched: it is read when the run comes up again, most often after
// entries of many other runs have gone out.
void LastMerge::Read(Head& head) const {
  head.key = head.next->Key();
  head.position = head.next->Position();
  if (head.next + 1 < head.end) head.next[1].PrefetchLine();
}

}  // namespace zentril
