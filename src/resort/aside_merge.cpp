#include "resort/aside_merge.h"

#include <cstring>

namespace zentril {
namespace {

// Whether `entry` goes behind the line with `key` at `position`.
bool ComesAfter(const HoldArray& entry, const LineKey& key,
                LinePosition position) {
  const LineKey own = entry.Key();
  return own > key || (own == key && entry.Position() > position);
}

// The first of `entries[0, end)`, in order, that goes behind `key` at
// `position`: searched from the end in steps that double, then halved, so
// that an entry aside costs reads for the distance to its place only.
std::size_t FirstAfter(const HoldArray* entries, std::size_t end,
                       const LineKey& key, LinePosition position) {
  std::size_t after = end;  // entries[after, end) go behind
  std::size_t before = 0;   // entries[0, before) do not
  for (std::size_t step = 1; after > 0; step *= 2) {
    const std::size_t probe = after > step ? after - step : 0;
    if (!ComesAfter(entries[probe], key, position)) {
      before = probe + 1;
      break;
    }
    after = probe;
  }
  while (before < after) {
    const std::size_t middle = before + (after - before) / 2;
    if (ComesAfter(entries[middle], key, position)) {
      after = middle;
    } else {
      before = middle + 1;
    }
  }
  return after;
}

}  // namespace

// Merged from the back, in place: the last entry aside goes behind the
// entries that go before it, and so on down, so that only the entries
// behind the first one aside are moved, each once.
bool MergeAside(EntryStore& entries, std::span<const HoldArray> aside) {
  const std::size_t kept = entries.Size();
  if (!entries.Reserve(kept + aside.size())) return false;
  HoldArray* const data = entries.Data();
  std::size_t unplaced = kept;                // entries[0, unplaced) to go
  std::size_t filled = kept + aside.size();   // data[filled, ...) are done
  for (std::size_t i = aside.size(); i-- > 0;) {
    const HoldArray& entry = aside[i];
    const std::size_t from =
        FirstAfter(data, unplaced, entry.Key(), entry.Position());
    const std::size_t behind = unplaced - from;
    filled -= behind;
    std::memmove(data + filled, data + from, behind * sizeof(HoldArray));
    data[--filled] = entry;
    unplaced = from;
  }
  entries.Resize(kept + aside.size());
  return true;
}

}  // namespace zentril
