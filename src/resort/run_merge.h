// The entry array's merge (entry_array.h), used by nothing else: EntryArray
// cuts its entries into ascending runs, and Sort merges them into one here,
// up to kWays runs at a time through a heap of the runs' next keys, a run
// that keeps winning copied out in stretches (galloping).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "resort/hold_array.h"

namespace zentril {

// Runs merged at once. More ways mean fewer passes over the entries (each
// pass reads every entry's key once and moves every entry), but a deeper heap
// to sift for every entry, and more lines being read at once than the cache
// holds.
inline constexpr std::size_t kWays = 512;
// Entries taken in a row from one run before the run is searched ahead for
// the end of the stretch that goes out before any other run. Lower gallops
// sooner in nearly sorted input, where whole runs go out at once; higher
// wastes fewer search reads in random input, where a run seldom wins twice.
inline constexpr int kGallopAfter = 4;

// `run_starts` holds where each run of `entries` begins, the first at 0;
// each run is in key order. Merges them in rounds until at most `leave` runs
// are left (one: `entries` is then in key order), entries of equal keys in
// their earlier order (by run, then within the run); `run_starts` then holds
// the runs left. A spare array as large as `entries` is made
// for the merge: it runs out of memory by throwing std::bad_alloc, caught by
// SortInto (run.cpp), with nothing changed. A key that cannot be read again
// sorts first and is kept as a failure by the entries' source (HoldArray::Key).
void MergeRuns(std::span<HoldArray> entries,
               std::vector<std::size_t>& run_starts, std::size_t leave = 1);

// The last merge round, one entry at a time, as the section is written
// (kMergeAsWritten, fast_paths.h): up to kWays runs in key order, entries of
// equal keys by their position in the map, which is their input order. An
// entry's line is read for its key just before the entry goes out, so that
// writing it finds the line in the cache: of a section in random order each
// line is fetched from memory once instead of twice. A key that cannot be
// read again sorts first (HoldArray::Key); the line read that follows for
// that entry fails then.
class LastMerge {
 public:
  // Adds a run, in key order; at most kWays of them.
  void AddRun(std::span<const HoldArray> run);
  // Reads the runs' first keys; called once, after the last AddRun.
  void Start();
  // The next entry, or null after the last.
  const HoldArray* Next();

 private:
  using Run = std::uint16_t;
  static_assert(kWays <= 65536, "a run's number fits");
  static constexpr LineKey kAfterEveryKey{~std::uint64_t{0}, ~std::uint64_t{0}};

  struct Head {
    LineKey key;
    LinePosition position;
    const HoldArray* next;
    const HoldArray* end;
  };

  static bool Precedes(const Head& a, const Head& b);
  void Read(Head& head) const;

  std::array<Head, kWays> heads_{};
  // A tree of matches between the runs' heads (a tournament): losers_[n]
  // is the run that lost at node n, losers_[0] the one that won them all.
  // A new head plays only the losers on its way up, one comparison a level.
  std::array<Run, kWays> losers_{};
  std::size_t size_ = 0;
};

}  // namespace zentril
