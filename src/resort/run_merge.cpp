#include "resort/run_merge.h"

#include <cassert>
#include <limits>
#include <utility>

namespace zentril {
namespace {

// The key of a run that is out: no key read reaches it, as its spare bits
// are set.
constexpr LineKey kAfterEveryKey{~std::uint64_t{0}, ~std::uint64_t{0}};

}  // namespace

void RunMerge::AddRun(std::span<const HoldArray> run) {
  if (run.empty()) return;
  assert(heads_.size() < std::numeric_limits<std::uint32_t>::max());
  heads_.push_back({LineKey{}, 0, run.data(), run.data() + run.size()});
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
  if (top.next == top.end) {
    top.key = kAfterEveryKey;
    if (--live_ == 0) return entry;
  } else if (live_ == 1) {
    return entry;  // the last run left needs no key
  } else {
    Read(top);
  }
  // The new head plays the losers on the way up, without a jump on the
  // outcome: the keys' order cannot be guessed.
  std::uint32_t run = winner_;
  for (std::size_t node = (heads_.size() + run) / 2; node >= 1; node /= 2) {
    const std::uint32_t loser = losers_[node];
    const bool lost = Precedes(heads_[loser], heads_[run]);
    losers_[node] = lost ? run : loser;
    run = lost ? loser : run;
  }
  winner_ = run;
  return entry;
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
