// The merge of the run and the blocks into the section's final order, one
// entry at a time as the section is written: by key, then by position in the
// map, which is input order. See docs/ARCHITECTURE.md, The sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "resort/hold_array.h"
#include "resort/line_key.h"

namespace zentril {

// A loser tree of the runs' next entries. A key that cannot be read again
// sorts first (HoldArray::Key), and the line read that follows for that
// entry fails.
class RunMerge {
 public:
  // Adds a run, in order; called before Start.
  void AddRun(std::span<const HoldArray> run);
  // Reads the runs' first keys and plays the first matches.
  void Start();
  // The next entry, or null after the last.
  const HoldArray* Next();

 private:
  struct Head {
    LineKey key;
    LinePosition position = 0;
    const HoldArray* next = nullptr;
    const HoldArray* end = nullptr;
    // The entries before this go before every other run's next one; in
    // [the run's first entry, end].
    const HoldArray* stretch = nullptr;
  };

  static bool Precedes(const Head& a, const Head& b);
  void Read(Head& head) const;
  void Replay();
  const HoldArray* StretchEnd() const;

  std::vector<Head> heads_;
  // losers_[n] is the run that lost the match at node n; the leaves are
  // nodes heads_.size() + run. winner_ won them all.
  std::vector<std::uint32_t> losers_;
  std::uint32_t winner_ = 0;
  // Runs not yet out; the last one goes out unread.
  std::size_t live_ = 0;
  // Wins in a row by the winner.
  std::size_t streak_ = 0;
};

}  // namespace zentril
