#include "resort/publics_filter.h"

#include "resort/hold_array.h"

namespace zentril {
namespace {

// Writes one entry, its line read again into `line`. A line not found again
// is kCannotRead and is never written, not even in part.
Failure ArrayLoop(const HoldArray& entry, ResultWriter& result,
                  LineBuffer& line) {
  const Failure read = entry.Source().ReadAt(entry.Position(), line);
  return read != Failure::kNone ? read : result.WriteLine(line);
}

}  // namespace

// Not flattened: the merge's calls, left to the compiler, cost no time.
Failure UnloadArray(EntryArray& entries, ResultWriter& result) {
  SequenceMerge order = entries.InOrder();
  LineBuffer line;
  while (const HoldArray* entry = order.Next()) {
    const Failure written = ArrayLoop(*entry, result, line);
    if (written != Failure::kNone) return written;
  }
  return Failure::kNone;
}

}  // namespace zentril
