// The final order of the section (entry_array.h): runs, each ascending by
// key and then by position in the map, merged one entry at a time as the
// section is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "resort/hold_array.h"
#include "resort/line_key.h"

namespace zentril {

// A tree of matches between the runs' next entries (a loser tree): each
// entry that goes out is replaced by the next of its run, which plays only
// the losers on its way up, one key read and one comparison a level. A run
// that keeps winning is looked ahead at, and the stretch of it that goes
// before every other run's next entry goes out unread (StretchEnd). Equal
// keys go out by position, which is input order. A key that cannot be read
// again sorts first (HoldArray::Key), and the line read that follows for
// that entry fails.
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
