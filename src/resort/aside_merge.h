// Merges the entries that were taken aside from the input's runs back in
// among the others.
#pragma once

#include <span>

#include "resort/entry_store.h"
#include "resort/hold_array.h"

namespace zentril {

// `entries` and `aside` are each in key order, equal keys in input order;
// an entry's position in the map is its place in the input. Afterwards
// `entries` holds both, in key order, equal keys in input order. False, with
// `entries` unchanged, when the room for them cannot be had. Read failures
// are kept by the entries' source.
bool MergeAside(EntryStore& entries, std::span<const HoldArray> aside);

}  // namespace zentril
