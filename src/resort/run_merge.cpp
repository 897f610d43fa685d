#include "resort/run_merge.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "mapfile/compiler.h"

namespace zentril {
namespace {

// The key of a run that is out: no key read reaches it, as its spare bits
// are set.
constexpr LineKey kAfterEveryKey{~std::uint64_t{0}, ~std::uint64_t{0}};

// Wins in a row after which the winner is looked ahead at, and how far:
// sooner and farther waste the reads where runs take turns.
constexpr std::size_t kStretchAfter = 3;
constexpr std::ptrdiff_t kProbe = 8;

}  // namespace

void RunMerge::AddRun(std::span<const HoldArray> run) {
  if (run.empty()) return;
  heads_.push_back(
      {LineKey{}, 0, run.data(), run.data() + run.size(), run.data()});
}

// Node n's match is between the winners of nodes 2n and 2n + 1; a run's
// leaf is node heads_.size() + run.
void RunMerge::Start() {
  const std::size_t runs = heads_.size();
  live_ = runs;
  if (runs < 2) return;
  for (Head& head : heads_) Read(head);
  std::vector<std::uint32_t> winners(2 * runs);
  std::iota(winners.begin() + runs, winners.end(), 0u);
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

// The winner's head has moved on: its next key, or its end, plays the
// losers on the way up.
void RunMerge::Play(Head& top) {
  if (top.next != top.end) {
    Read(top);
  } else {
    top.key = kAfterEveryKey;
    if (--live_ == 0) return;
  }
  const std::uint32_t last_winner = winner_;
  Replay();
  // The next entry to go out: its line, read when its key was, may have
  // left the cache since, where many runs take turns.
  heads_[winner_].next->PrefetchLine();
  streak_ = winner_ == last_winner ? streak_ + 1 : 0;
  if (streak_ == kStretchAfter) {
    Head& winner = heads_[winner_];
    winner.stretch = StretchEnd();
    // After a stretch the next win looks ahead again. After a miss no later
    // win of this streak can do better: the other runs' heads stay, and the
    // winner's later entries sort after the one that missed.
    if (winner.stretch != winner.next) streak_ = kStretchAfter - 1;
  }
}

// The winner's new head plays the losers on the way up, without a jump on
// the outcome: the keys' order cannot be guessed.
ZENTRIL_ALWAYS_INLINE void RunMerge::Replay() {
  std::uint32_t run = winner_;
  for (std::size_t node = (heads_.size() + run) / 2; node >= 1; node /= 2) {
    const std::uint32_t loser = losers_[node];
    const bool lost = Precedes(heads_[loser], heads_[run]);
    losers_[node] = lost ? run : loser;
    run = lost ? loser : run;
  }
  winner_ = run;
}

// How far the winner's entries go before the runner-up, the best of the
// losers on its way up: read at the last of its next kProbe entries, and
// then at its last one, so that a run in order but for a few lines goes out
// kProbe at a time and a block of a section against its order whole.
const HoldArray* RunMerge::StretchEnd() const {
  std::size_t node = (heads_.size() + winner_) / 2;
  const Head* second = &heads_[losers_[node]];
  for (node /= 2; node >= 1; node /= 2) {
    const Head& loser = heads_[losers_[node]];
    if (Precedes(loser, *second)) second = &loser;
  }
  const Head& top = heads_[winner_];
  const HoldArray* const probe =
      top.next + std::min(kProbe, top.end - top.next) - 1;
  if (!Precedes({probe->Key(), probe->Position()}, *second)) return top.next;
  const HoldArray& last = top.end[-1];
  return Precedes({last.Key(), last.Position()}, *second) ? top.end : probe + 1;
}

bool RunMerge::Precedes(const Head& a, const Head& b) {
  const bool below = a.key < b.key;
  const bool equal = a.key == b.key;
  return below | (equal & (a.position < b.position));
}

// The line two entries after the head is prefetched (the next one's was at
// the read before): its key is read when its run has come up twice again,
// which leaves the fetch from memory time to end where runs take turns.
void RunMerge::Read(Head& head) const {
  head.key = head.next->Key();
  head.position = head.next->Position();
  if (head.end - head.next > 2) head.next[2].PrefetchLine();
}

}  // namespace zentril
