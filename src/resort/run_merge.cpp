#include "resort/run_merge.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

namespace zentril {
namespace {

// The key of a run that is out: no key read reaches it, as its spare bits
// are set.
constexpr LineKey kAfterEveryKey{~std::uint64_t{0}, ~std::uint64_t{0}};

// Entries a run gives out in a row before it is searched ahead: sooner
// wastes searches where runs take turns, later reads more keys of long
// stretches.
constexpr std::size_t kGallopAfter = 4;

}  // namespace

void RunMerge::AddRun(std::span<const HoldArray> run) {
  if (run.empty()) return;
  assert(heads_.size() < std::numeric_limits<std::uint32_t>::max());
  heads_.push_back(
      {LineKey{}, 0, run.data(), run.data(), run.data() + run.size()});
}

// Node n's match is between the winners of nodes 2n and 2n + 1; a run's
// leaf is node heads_.size() + run.
void RunMerge::Start() {
  const std::size_t runs = heads_.size();
  live_ = runs;
  if (runs < 2) return;
  for (Head& head : heads_) head.next->PrefetchLine();
  for (Head& head : heads_) Read(head);
  std::vector<std::uint32_t> winners(2 * runs);
  for (std::size_t run = 0; run < runs; ++run) {
    winners[runs + run] = static_cast<std::uint32_t>(run);
  }
  losers_.resize(runs);
  for (std::size_t node = runs; node-- > 1;) {
    std::uint32_t a = winners[2 * node];
    std::uint32_t b = winners[2 * node + 1];
    if (Precedes(heads_[b], heads_[a])) std::swap(a, b);
    winners[node] = a;
    losers_[node] = b;
  }
  winner_ = winners[1];
}

const HoldArray* RunMerge::Next() {
  if (live_ == 0) return nullptr;
  Head& top = heads_[winner_];
  const HoldArray* const entry = top.next++;
  if (top.next < top.stretch) return entry;
  if (top.next == top.end) {
    top.key = kAfterEveryKey;
    if (--live_ == 0) return entry;
  } else if (live_ == 1) {
    return entry;  // the last run left needs no key
  } else {
    Read(top);
  }
  const std::uint32_t last_winner = winner_;
  Replay();
  streak_ = winner_ == last_winner ? streak_ + 1 : 0;
  if (streak_ >= kGallopAfter) Gallop();
  return entry;
}

// The winner's new head plays the losers on the way up, without a jump on
// the outcome: the keys' order cannot be guessed.
void RunMerge::Replay() {
  std::uint32_t run = winner_;
  for (std::size_t node = (heads_.size() + run) / 2; node >= 1; node /= 2) {
    const std::uint32_t loser = losers_[node];
    const bool lost = Precedes(heads_[loser], heads_[run]);
    losers_[node] = lost ? run : loser;
    run = lost ? loser : run;
  }
  winner_ = run;
}

// The runner-up is the best of the losers on the winner's way up. The
// winner's entries that go before it are found by steps that double, then
// by halving; a run in order but for a few lines, or a block of a section
// against its order, then goes out in long stretches.
void RunMerge::Gallop() {
  streak_ = 0;
  Head& top = heads_[winner_];
  std::uint32_t second = losers_[(heads_.size() + winner_) / 2];
  for (std::size_t node = (heads_.size() + winner_) / 4; node >= 1; node /= 2) {
    if (Precedes(heads_[losers_[node]], heads_[second])) {
      second = losers_[node];
    }
  }
  const Head& runner_up = heads_[second];
  if (GoesBefore(top.end[-1], runner_up)) {
    top.stretch = top.end;
    return;
  }
  std::size_t known = 0;  // top.next[known] goes before the runner-up
  std::size_t step = 1;
  const auto left = static_cast<std::size_t>(top.end - top.next);
  while (known + step < left && GoesBefore(top.next[known + step], runner_up)) {
    known += step;
    step *= 2;
  }
  std::size_t low = known + 1;
  std::size_t high = std::min(known + step, left - 1);  // does not go before
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (GoesBefore(top.next[middle], runner_up)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  top.stretch = top.next + low;
}

bool RunMerge::GoesBefore(const HoldArray& entry, const Head& head) {
  const LineKey key = entry.Key();
  return key < head.key ||
         (key == head.key && entry.Position() < head.position);
}

bool RunMerge::Precedes(const Head& a, const Head& b) {
  const bool below = a.key < b.key;
  const bool equal = a.key == b.key;
  return below | (equal & (a.position < b.position));
}

// The line of the entry after the head is prefetched: its key is read when
// its run comes up again, most often after entries of other runs have gone
// out.
void RunMerge::Read(Head& head) const {
  head.key = head.next->Key();
  head.position = head.next->Position();
  if (head.next + 1 < head.end) head.next[1].PrefetchLine();
}

}  // namespace zentril
