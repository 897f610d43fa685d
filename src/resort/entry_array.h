// The entry array: the section's entries and their whole final order, by
// key (the first 11 bytes of the line, line_key.h), equal keys in the order
// they were added. Each entry is added once, the array is sorted once when
// the section ends, and the entries are then handed back one by one in their
// final order (Order).
//
// Runs. Entries are kept in input order, cut into runs as they come: a run
// is a stretch that rises (each key not smaller than the last) or falls
// (each key smaller than the last). An entry not smaller than the last one
// of a rising run joins it for one comparison, so a section already in order
// is one run and costs one comparison an entry. A falling run is reversed
// when it ends. Sorting merges the runs (run_merge.h).
//
// Short runs. A rising run shorter than kMinRun does not end at a smaller
// entry: the entry is inserted at its place in the run. Random input then
// makes runs of kMinRun entries instead of runs of two.
//
// Key blocks. With kKeyBlocks (fast_paths.h) a short run that ends, rising
// or falling, begins a key block instead, unless it is the section's first
// run, which is short in any order: a block there would cut a section in
// order but for a few lines into two runs. The short run and the entries
// after it, in input order, up to KeyBlock::kEntries of them, keep their
// keys in a table of that size (key_block.h). When the block is full (or
// the section ends) the table is sorted, the entries follow their keys, and
// the block is one rising run. The keys come from Add, read while the lines are
// still in the cache; random input leaves runs of KeyBlock::kEntries, which one
// merge round takes up to a section of kWays times that.
//
// Ties. An entry equal to the last one of a falling run stays in the run
// (up to kMaxTies in a row) and goes in front of the equal ones, so that
// when the run is reversed they are in input order.
//
// Outliers. A lone entry far from its neighbours should not cut a long
// rising run in two. When an entry sorts before the last one of a rising run
// of kMinRun or more:
// - high outlier: if it sorts after one of the kLookBack last entries of the
//   run, those behind that one stood out above the rest; they are taken
//   out of the run (taken aside) as outliers, and the entry joins the run;
// - low outlier: otherwise the entry itself may stand out below the run. It
//   waits as a candidate outlier, and so do the entries after it while they
//   also sort before the run's last one, up to kMaxCandidates. The first
//   entry that does not sort before the run's last one shows that the
//   candidates stood out alone: they are taken aside and the run goes on.
//   Otherwise the run has ended where the first candidate came, and the
//   candidates begin the next run.
// Outliers are kept in a second set of runs of their own (with every rule
// above but this one) and sorted apart. Every entry taken aside came after
// every outlier before it, so that outliers too are in input order. The
// final order takes the next outlier before the next entry of the runs when
// its key is smaller, or equal and its line came first in the map.
// With kOutliersAside off (fast_paths.h) an out-of-place entry simply ends
// the rising run; the final order is the same either way.
//
// An example, keys as numbers, with the constants below:
//
//   input   10 11 .. 49 90 50 51 52 05 53 .. 59 30 20 20 20 10 07 08 09
//                       ^^          ^^          '---------' ^^
//                       (a)         (b)             (c)     (d)
//
//   (a) 50 sorts before 90 but not before 49: 90 is a high outlier.
//   (b) 05 sorts before 52, 51, 50 and 49: a candidate. 53 does not sort
//       before 52, so 05 is a low outlier.
//   (c) 30 and the three 20s sort before 59: four candidates.
//   (d) 10 is a fifth: run 1 ended at 59, and the candidates begin run 2,
//       which falls on to 07. 08 rises: run 3.
//
//   run 1 (rising)    10 11 .. 49 50 51 52 53 .. 59
//   run 2 (falling)   30 20 20 20 10 07  -> reversed: 07 10 20 20 20 30,
//                                                     the three 20s in input
//                                                     order
//   run 3 (rising)    08 09
//   outliers          90 05              -> sorted: 05 90
//
// The runs merged give 07 08 09 10 10 11 .. 59, equal keys by run (run 1's
// first, as it came first); the final order puts 05 in front and 90 last.
// With key blocks, run 2 ends short at 08: it begins a key block, which 08
// and 09 join, and the block sorted is 07 08 09 10 20 20 20 30; the final
// order is the same.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "mapfile/compiler.h"
#include "mapfile/failure.h"
#include "mapfile/fast_paths.h"
#include "mapfile/line_buffer.h"
#include "mapfile/lookup_reader.h"
#include "resort/entry_store.h"
#include "resort/hold_array.h"
#include "resort/key_block.h"
#include "resort/line_key.h"
#include "resort/run_merge.h"

namespace zentril {

// A rising run shorter than this takes a smaller entry in at its place
// instead of ending. Higher means fewer runs to merge in random input, but
// more moves of entries for each insertion; lone outliers are looked for
// only in runs at least this long.
inline constexpr std::size_t kMinRun = 32;
// Equal keys a falling run takes in a row. Each one is inserted before the
// others, a move per equal entry: higher keeps long falling runs of ties in
// one run, at a cost that grows with the square of the ties.
inline constexpr std::size_t kMaxTies = 8;
// The last entries of a long rising run, the last one included, that an
// entry breaking the run is compared with to find high outliers. Higher
// finds wider clumps of them, at a key read more for every entry below the
// run.
inline constexpr std::size_t kLookBack = 4;
static_assert(kLookBack < kMinRun, "the entries looked back at are the run's");
// Candidate outliers that may wait at once. Higher lets a wider clump of low
// outliers go aside, but a run that has really ended is seen that much later
// (each candidate is placed again then).
inline constexpr std::size_t kMaxCandidates = 4;
// How far ahead in the final order a line is prefetched (Order::Next): its
// bytes then arrive while the lines before it are written. Lines in a
// section that was out of order lie scattered over the map. Too short a
// distance hides little of the wait; too long, and the prefetched lines push
// each other out of the cache.
inline constexpr std::size_t kReadAhead = 16;
// Entries of the runs that the final order looks over at once for the place
// of the next outlier: one key read covers that many entries where outliers
// are few. Higher reads fewer keys there but searches longer where they are
// many; it stays well below kReadAhead, so that the line looked at was
// prefetched some entries before.
inline constexpr std::size_t kProbe = 8;

static_assert(kProbe <= kReadAhead / 2, "the probed line was prefetched early");

// The order's fast paths (fast_paths.h), each of which the tests switch
// apart: lone outliers taken aside; short runs that begin key blocks (the
// outliers make none, so that there is one table); the last merge round
// made as the section is written (run_merge.h, LastMerge).
struct SortPaths {
  bool outliers_aside = kOutliersAside;
  bool key_blocks = kKeyBlocks;
  bool merge_as_written = kMergeAsWritten;
};

class EntryArray {
 public:
  // Room made by Start, and the least that full room grows by; it grows by
  // half its room when that is more, so that a large section is not copied
  // over and over.
  static constexpr std::size_t kFirstRoom = 1001;
  static constexpr std::size_t kLeastGrowth = 500;

  // The entries refer to `source` to read their lines, and take the fast
  // paths of `paths` (see above and SortPaths).
  explicit EntryArray(LookupReader& source, SortPaths paths = {})
      : source_(source),
        paths_(paths),
        runs_(paths.key_blocks),
        outliers_(false) {}

  // Makes the room for the first entries.
  void Start();

  // Adds the line at `position`. An entry whose key is not smaller than the
  // last entry's costs one comparison. kCannotRead when the line, or a line
  // compared with it, is not found again.
  Failure Add(LinePosition position);

  // Puts the entries in their final order. Called once, when the section
  // ends. kCannotRead when a line compared is not found again.
  Failure Sort();

  class Order;
  // The entries in their final order, after Sort.
  Order InOrder() const;

  // Entries there is room for before the array grows again.
  std::size_t Room() const { return runs_.Room(); }
  // Entries taken aside as outliers so far.
  std::size_t Outliers() const { return outliers_.Entries().size(); }

 private:
  // Entries in input order cut into runs (rising, falling, short runs and
  // ties as above); sorted, one ascending run.
  class Runs {
   public:
    enum class Placed { kPlaced, kBelowLongRun };

    explicit Runs(bool key_blocks) : key_blocks_(key_blocks) {}

    // Places `entry`, whose key is `key`. kBelowLongRun, with nothing
    // placed, when it sorts before the last entry of a rising run of
    // kMinRun or more.
    Placed Place(const HoldArray& entry, const LineKey& key);
    // Places `entry`; when it sorts before the last entry of a long rising
    // run, the run ends there.
    void Add(const HoldArray& entry, const LineKey& key);
    // Ends the current run; `entry` begins the next.
    void StartRun(const HoldArray& entry, const LineKey& key);
    // Replaces the `count` last entries of a rising run with `entry`, which
    // sorts after the one before them.
    void ReplaceLast(std::size_t count, const HoldArray& entry,
                     const LineKey& key);
    // Merges the runs until at most `leave` are left.
    void Sort(std::size_t leave);

    // Room for one more entry; the first room is kFirstRoom.
    void MakeRoom();
    std::span<const HoldArray> Entries() const { return entries_.Entries(); }
    // Where each run begins, once sorted.
    std::span<const std::size_t> RunStarts() const { return run_starts_; }
    const LineKey& LastKey() const { return last_key_; }
    std::size_t Room() const { return entries_.Room(); }

   private:
    enum class Shape { kSingle, kRising, kFalling, kBlock };

    void InsertIntoShortRun(const HoldArray& entry, const LineKey& key);
    void StartBlock();
    void AddToBlock(const HoldArray& entry, const LineKey& key);
    void CloseRun();

    const bool key_blocks_;
    // The key block's table, made at the first block.
    std::unique_ptr<KeyBlock> block_;
    EntryStore entries_;
    // Where each closed run begins; runs are ascending once closed.
    std::vector<std::size_t> run_starts_;
    std::size_t run_start_ = 0;
    Shape shape_ = Shape::kSingle;
    // In a falling run, where the entries equal to the last one begin.
    std::size_t ties_start_ = 0;
    LineKey last_key_;
  };

  // On the path of every entry.
  ZENTRIL_ALWAYS_INLINE void Place(const HoldArray& entry, const LineKey& key);
  void BreakLongRun(const HoldArray& entry, const LineKey& key);
  bool CameAfterEveryOutlier(std::span<const HoldArray> entries) const;
  void PlaceAfterCandidates(const HoldArray& entry, const LineKey& key);
  void TakeAside(const HoldArray& entry, const LineKey& key);
  Failure LaterReadFailure() const;

  LookupReader& source_;
  const SortPaths paths_;
  Runs runs_;
  Runs outliers_;
  LinePosition last_outlier_ = -1;  // the position of the last one taken aside
  // Entries that sorted before the last one of a long rising run and are not
  // placed yet: the entries after them tell whether they stood out.
  std::size_t candidates_ = 0;
  HoldArray candidate_entries_[kMaxCandidates];
  LineKey candidate_keys_[kMaxCandidates];
};

// The final order, one entry at a time. Where runs are left after Sort, the
// last merge round takes them and the outliers (LastMerge). Otherwise it is
// the entries of the one run with the outliers put back in among them. Each
// outlier's key is read once. Entries of the runs are not read one by one: the
// order looks kProbe entries ahead (at a line prefetched some entries before)
// and hands out all of them unread when the next outlier goes after that one;
// only otherwise does it search those few for the outlier's place. A key that
// cannot be read again is the empty key, which sorts first; the line read that
// follows for that entry fails then, and the write-out stops there.
class EntryArray::Order {
 public:
  // The next entry in the final order, or null after the last. The line of
  // the entry kReadAhead places further on in the runs is prefetched now.
  const HoldArray* Next() {
    if (next_ < clear_until_) return TakeFromRuns();
    if (merging_) return last_merge_.Next();
    return NextAtOutlier();
  }

 private:
  friend class EntryArray;

  Order(std::span<const HoldArray> sorted, std::span<const HoldArray> outliers);
  Order(std::span<const HoldArray> runs,
        std::span<const std::size_t> run_starts,
        std::span<const HoldArray> outliers);

  const HoldArray* NextAtOutlier();
  void PlaceOutlier();
  bool OutlierGoesBefore(std::size_t index) const;
  void ReadOutlierKey();

  bool OutliersLeft() const { return next_outlier_ < outliers_.size(); }

  const HoldArray* TakeFromRuns() {
    const std::size_t at = next_++;
    if (at + kReadAhead < sorted_.size()) {
      sorted_[at + kReadAhead].PrefetchLine();
    }
    return &sorted_[at];
  }

  const HoldArray* TakeOutlier() {
    const HoldArray* const outlier = &outliers_[next_outlier_++];
    placed_ = false;
    ReadOutlierKey();
    return outlier;
  }

  std::span<const HoldArray> sorted_;  // the runs merged into one
  std::span<const HoldArray> outliers_;
  std::size_t next_ = 0;
  std::size_t next_outlier_ = 0;
  LineKey outlier_key_;  // the next outlier's
  // The entries of the runs before this go out before the next outlier;
  // all of them when no outlier is left.
  std::size_t clear_until_ = 0;
  // Whether the next outlier goes right at clear_until_.
  bool placed_ = false;
  // Whether the last merge round gives the order.
  bool merging_ = false;
  LastMerge last_merge_;
};

}  // namespace zentril
