// The merge of the rising sequence and the blocks into the section's final
// order, one entry at a time as the section is written: by key, then by
// position in the map, which is input order. The merge's step, its stretches
// and its prefetches are here whole; the set-up is in sequence_merge.cpp. See
// docs/ARCHITECTURE.md, The sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "resort/hold_array.h"
#include "resort/line_key.h"

namespace zentril {

// A loser tree of the sequences' next entries. A key that cannot be read again
// sorts first (HoldArray::ReadKey), and the line read that follows for that
// entry fails.
class SequenceMerge {
 public:
  // Adds a sequence, in order; called before Start.
  void AddSequence(std::span<const HoldArray> sequence);
  // Reads the sequences' first keys and plays the first matches.
  void Start();
  // The next entry, or null after the last. An entry that goes before every
  // other sequence's, as every one of a section in order does, goes out here
  // without a key read or a match.
  const HoldArray* Next() {
    if (live_ == 0) return nullptr;
    Head& top = heads_[winner_];
    const HoldArray* const entry = top.next++;
    if (top.next == top.end || (live_ > 1 && top.next >= top.stretch)) {
      Play(top);
    } else if (top.next < top.stretch && top.end - top.next > kStretchAhead) {
      // A stretch's lines may be far apart in the map; the sequence's lines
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
    // The entries before this go before every other sequence's next one;
    // in [the sequence's first entry, end].
    const HoldArray* stretch = nullptr;
  };

  // Entries ahead of the one going out whose line is prefetched in a stretch.
  static constexpr std::ptrdiff_t kStretchAhead = 8;
  // Wins in a row after which the winner is looked ahead at, and how far:
  // sooner and farther waste the reads where sequences take turns.
  static constexpr std::size_t kStretchAfter = 3;
  static constexpr std::ptrdiff_t kProbe = 8;
  // The key of a sequence that is out: no key read reaches it, as its spare
  // bits are set.
  static constexpr LineKey kAfterEveryKey{~std::uint64_t{0}, ~std::uint64_t{0}};

  static bool Precedes(const Head& a, const Head& b) {
    const bool below = a.key < b.key;
    const bool equal = a.key == b.key;
    return below | (equal & (a.position < b.position));
  }
  inline void Play(Head& top);
  inline void Read(Head& head) const;
  inline void Replay();
  inline const HoldArray* StretchEnd() const;

  std::vector<Head> heads_;
  // losers_[n] is the sequence that lost the match at node n; the leaves
  // are nodes heads_.size() + sequence. winner_ won them all.
  std::vector<std::uint32_t> losers_;
  std::uint32_t winner_ = 0;
  // Sequences not yet out; the last one goes out unread.
  std::size_t live_ = 0;
  // Wins in a row by the winner.
  std::size_t streak_ = 0;
};

// The winner's head has moved on: its next key, or its end, plays the
// losers on the way up. Left to the compiler's choice of inlining: most
// entries of a section nearly in order never come here.
inline void SequenceMerge::Play(Head& top) {
  if (top.next != top.end) {
    Read(top);
  } else {
    top.key = kAfterEveryKey;
    if (--live_ == 0) return;
  }
  const std::uint32_t last_winner = winner_;
  Replay();
  // The next entry to go out: its line, read when its key was, may have
  // left the cache since, where many sequences take turns.
  heads_[winner_].next->PrefetchLine();
  streak_ = winner_ == last_winner ? streak_ + 1 : 0;
  if (streak_ == kStretchAfter) {
    Head& winner = heads_[winner_];
    winner.stretch = StretchEnd();
    // After a stretch the next win looks ahead again. After a miss no later
    // win of this streak can do better: the other sequences' heads stay, and
    // the winner's later entries sort after the one that missed.
    if (winner.stretch != winner.next) streak_ = kStretchAfter - 1;
  }
}

// The line two entries after the head is prefetched (the next one's was at
// the read before): its key is read when its sequence has come up twice
// again, which leaves the fetch from memory time to end where sequences take
// turns.
inline void SequenceMerge::Read(Head& head) const {
  (void)head.next->ReadKey(head.key);
  head.position = head.next->Position();
  if (head.end - head.next > 2) head.next[2].PrefetchLine();
}

// The winner's new head plays the losers on the way up, without a jump on
// the outcome: the keys' order cannot be guessed.
inline void SequenceMerge::Replay() {
  std::uint32_t sequence = winner_;
  for (std::size_t node = (heads_.size() + sequence) / 2; node >= 1;
       node /= 2) {
    const std::uint32_t loser = losers_[node];
    const bool lost = Precedes(heads_[loser], heads_[sequence]);
    losers_[node] = lost ? sequence : loser;
    sequence = lost ? loser : sequence;
  }
  winner_ = sequence;
}

// How far the winner's entries go before the runner-up, the best of the
// losers on its way up: read at the last of its next kProbe entries, and
// then at its last one, so that a sequence in order but for a few lines goes
// out kProbe at a time and a block of a section against its order whole.
inline const HoldArray* SequenceMerge::StretchEnd() const {
  std::size_t node = (heads_.size() + winner_) / 2;
  const Head* second = &heads_[losers_[node]];
  for (node /= 2; node >= 1; node /= 2) {
    const Head& loser = heads_[losers_[node]];
    if (Precedes(loser, *second)) second = &loser;
  }
  const auto goes_before_second = [second](const HoldArray& entry) {
    Head head{LineKey{}, entry.Position()};
    (void)entry.ReadKey(head.key);
    return Precedes(head, *second);
  };
  const Head& top = heads_[winner_];
  const HoldArray* const probe =
      top.next + std::min(kProbe, top.end - top.next) - 1;
  if (!goes_before_second(*probe)) return top.next;
  return goes_before_second(top.end[-1]) ? top.end : probe + 1;
}

}  // namespace zentril
