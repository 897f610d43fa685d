// The section's entries, owned and kept in input order while they arrive,
// with the ascending stretches of that order (runs) noted as they form. The
// entries are put in key order, stable, when the section is written.
//
// A lone entry out of place in a long rising run (one moved far from its
// neighbours) does not end the run: it is taken aside, into an array of its
// own, and put back in among the others as they are written (AsideQueue). A
// map in order but for a few such lines then stays one run instead of
// breaking into pieces.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "mapfile/line_buffer.h"
#include "mapfile/lookup_reader.h"
#include "mapfile/failure.h"
#include "resort/entry_store.h"
#include "resort/hold_array.h"

namespace zentril {

class EntryArray {
 public:
  static constexpr std::size_t kFirstRoom = 1001;
  static constexpr std::size_t kLeastGrowth = 500;

  explicit EntryArray(LookupReader& source) : source_(source) {}
  ~EntryArray();

  // Makes the room for the first entries. kOutOfMemory when it cannot.
  Failure Start();

  // Adds the line at `position`. An entry whose key is not smaller than the
  // last entry's costs one comparison.
  Failure Add(LinePosition position);

  // Puts the entries, and apart from them those taken aside, in key order,
  // equal keys in the order they were added. Called once, when the section
  // ends.
  Failure Sort();

  std::span<const HoldArray> Entries() const { return entries_.Entries(); }
  std::span<const HoldArray> Aside() const {
    return aside_ ? aside_->Entries() : std::span<const HoldArray>{};
  }
  std::size_t Room() const { return entries_.Room(); }

 private:
  enum class RunShape { kSingle, kAscending, kDescending };

  EntryArray(LookupReader& source, bool takes_aside)
      : source_(source), takes_aside_(takes_aside) {}

  Failure Place(const HoldArray& entry, const LineKey& key);
  bool MakeRoom();
  void InsertIntoShortRun(const HoldArray& entry, const LineKey& key);
  void PlaceBeforeTies(const HoldArray& entry);
  Failure BreakRisingRun(const HoldArray& entry, const LineKey& key);
  bool NewerThanAnyAside(std::size_t from) const;
  Failure PlaceAfterSuspects(const HoldArray& entry, const LineKey& key);
  Failure TakeAside(const HoldArray& entry, const LineKey& key);
  void CloseRun();

  LookupReader& source_;
  EntryStore entries_;
  // Where each closed run begins; runs are ascending once closed.
  std::vector<std::size_t> run_starts_;
  std::size_t run_start_ = 0;
  RunShape shape_ = RunShape::kSingle;
  // In a falling run, where the entries equal to the last one begin.
  std::size_t ties_start_ = 0;
  LineKey last_key_;
  // The entries taken aside, made at the first one; an array aside takes
  // none aside itself. Entries go aside in input order.
  bool takes_aside_ = true;
  std::unique_ptr<EntryArray> aside_;
  LinePosition last_aside_ = -1;  // where the last one taken aside stands
  // Entries that sorted before the last ones of a long rising run and are
  // not placed yet: the entries after them tell whether they stood out.
  static constexpr std::size_t kMaxSuspects = 4;
  std::size_t suspects_ = 0;
  HoldArray suspect_entries_[kMaxSuspects];
  LineKey suspect_keys_[kMaxSuspects];
};

}  // namespace zentril
