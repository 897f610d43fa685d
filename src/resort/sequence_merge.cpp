#include "resort/sequence_merge.h"

#include <numeric>
#include <utility>

namespace zentril {

void SequenceMerge::AddSequence(std::span<const HoldArray> sequence) {
  if (sequence.empty()) return;
  heads_.push_back({LineKey{}, 0, sequence.data(),
                    sequence.data() + sequence.size(), sequence.data()});
}

// Node n's match is between the winners of nodes 2n and 2n + 1; a sequence's
// leaf is node heads_.size() + sequence.
void SequenceMerge::Start() {
  const std::size_t sequences = heads_.size();
  live_ = sequences;
  if (sequences < 2) return;
  for (Head& head : heads_) Read(head);
  std::vector<std::uint32_t> winners(2 * sequences);
  std::iota(winners.begin() + sequences, winners.end(), 0u);
  losers_.resize(sequences);
  for (std::size_t node = sequences; node-- > 1;) {
    std::uint32_t a = winners[2 * node];
    std::uint32_t b = winners[2 * node + 1];
    if (Precedes(heads_[b], heads_[a])) std::swap(a, b);
    winners[node] = a;
    losers_[node] = b;
  }
  winner_ = winners[1];
}

}  // namespace zentril
