// The merge of the run and the blocks into the section's final order, one
// entry at a time as the section is written: by key, then by position in the
// map, which is input order. See docs/ARCHITECTURE.md, The sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mapfile/compiler.h"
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
  // The next entry, or null after the last. In the header: an entry that
  // goes before every other run's, as every one of a section in order does,
  // goes out here without a key read or a match.
  const HoldArray* Next() {
    if (live_ == 0) return nullptr;
    Head& top = heads_[winner_];
    const HoldArray* const entry = top.next++;
    if (top.next == top.end || (live_ > 1 && top.next >= top.stretch)) {
      Play(top);
    } else if (top.next < top.stretch && top.end - top.next > kStretchAhead) {
      // A stretch's lines may be far apart in the map; the run's lines
      // past the stretch are likely to follow it.
      top.next[kStretchAhead].PrefetchLine();
    }
    return entry;
  }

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

  // Entries ahead of the one going out whose line is prefetched in a stretch.
  static constexpr std::ptrdiff_t kStretchAhead = 8;

  static bool Precedes(const Head& a, const Head& b);
  void Play(Head& top);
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
