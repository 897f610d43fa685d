// The section's entries, owned and kept in input order while they arrive,
// with the ascending stretches of that order (runs) noted as they form. The
// entries are put in key order, stable, when the section is written.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "mapfile/line_buffer.h"
#include "mapfile/lookup_reader.h"
#include "resort/failure.h"
#include "resort/entry_store.h"
#include "resort/hold_array.h"

namespace zentril {

class EntryArray {
 public:
  static constexpr std::size_t kFirstRoom = 1001;
  static constexpr std::size_t kLeastGrowth = 500;

  explicit EntryArray(const LookupReader& source) : source_(source) {}

  // Makes the room for the first entries. kOutOfMemory when it cannot.
  Failure Start();

  // Adds the line at `position`. An entry whose key is not smaller than the
  // last entry's costs one comparison.
  Failure Add(LinePosition position);

  // Puts the entries in key order, equal keys in the order they were added.
  // Called once, when the section ends.
  Failure Sort();

  std::span<const HoldArray> Entries() const { return entries_.Entries(); }
  std::size_t Room() const { return entries_.Room(); }

 private:
  enum class RunShape { kSingle, kAscending, kDescending };

  Failure Place(LinePosition position);
  void InsertIntoShortRun(const HoldArray& entry, const LineKey& key);
  void PlaceBeforeTies(const HoldArray& entry);
  void CloseRun();

  const LookupReader& source_;
  EntryStore entries_;
  // Where each closed run begins; runs are ascending once closed.
  std::vector<std::size_t> run_starts_;
  std::size_t run_start_ = 0;
  RunShape shape_ = RunShape::kSingle;
  // In a falling run, where the entries equal to the last one begin.
  std::size_t ties_start_ = 0;
  LineKey last_key_;
};

}  // namespace zentril
