#include "resort/unload_array.h"

namespace zentril {

Failure UnloadArray(EntryArray& entries, ResultWriter& result) {
  const Failure failure = entries.Sort();
  if (failure != Failure::kNone) return failure;
  LineBuffer line;
  for (const HoldArray& entry : entries.Entries()) {
    const Failure written = ArrayLoop(entry, result, line);
    if (written != Failure::kNone) return written;
  }
  return Failure::kNone;
}

Failure ArrayLoop(const HoldArray& entry, ResultWriter& result,
                  LineBuffer& line) {
  // A line that is not found again is never written, not even in part.
  if (entry.Source().ReadAt(entry.Position(), line) != ReadResult::kLine) {
    return Failure::kCannotRead;
  }
  return result.WriteLine(line.Text()) ? Failure::kNone : Failure::kCannotWrite;
}

}  // namespace zentril
