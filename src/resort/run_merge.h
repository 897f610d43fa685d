// Merges the ascending runs of the entry array into one.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "resort/hold_array.h"

namespace zentril {

// `run_starts` holds where each run of `entries` begins, the first at 0;
// each run is in key order. Afterwards `entries` is in key order, entries of
// equal keys in their earlier order (by run, then within the run), and
// `run_starts` holds one run. False, with nothing changed, when the spare
// array for merging cannot be had. Read failures are kept by the entries'
// source.
bool MergeRuns(std::span<HoldArray> entries,
               std::vector<std::size_t>& run_starts);

}  // namespace zentril
