#include "resort/unload_array.h"

namespace zentril {

Failure UnloadArray(EntryArray& entries, ResultWriter& result) {
  const Failure sorted = entries.Sort();
  if (sorted != Failure::kNone) return sorted;
  EntryArray::Order order = entries.InOrder();
  LineBuffer line;
  while (const HoldArray* entry = order.Next()) {
    const Failure written = ArrayLoop(*entry, result, line);
    if (written != Failure::kNone) return written;
  }
  return Failure::kNone;
}

Failure ArrayLoop(const HoldArray& entry, ResultWriter& result,
                  LineBuffer& line) {
  // A line that is not found again is never written, not even in part.
  if (entry.Source().ReadAt(entry.Position(), line) != Failure::kNone) {
    return Failure::kCannotRead;
  }
  return result.WriteLine(line);
}

}  // namespace zentril
