#include "resort/run_merge.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace zentril {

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

}  // namespace zentril
