#include "resort/unload_array.h"

#include "resort/aside_queue.h"
#include "resort/line_key.h"

namespace zentril {

Failure UnloadArray(EntryArray& entries, ResultWriter& result) {
  const Failure failure = entries.Sort();
  if (failure != Failure::kNone) return failure;
  // Lines a little ahead are asked for early: in a section that was out of
  // order they lie scattered over the map.
  constexpr std::size_t kReadAhead = 16;
  const std::span<const HoldArray> sorted = entries.Entries();
  AsideQueue aside(entries.Aside());
  LineBuffer line;
  LineBuffer aside_line;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i + kReadAhead < sorted.size()) sorted[i + kReadAhead].PrefetchLine();
    const HoldArray& entry = sorted[i];
    // A line that is not found again is never written, not even in part.
    if (entry.Source().ReadAt(entry.Position(), line) != Failure::kNone) {
      return Failure::kCannotRead;
    }
    // The entries aside that sort before this line go first; its key is
    // the start of the line just read.
    if (!aside.Empty()) {
      const LineKey key = LineKey::From(line.Text());
      while (aside.GoesBefore(key, entry.Position())) {
        const Failure written = ArrayLoop(aside.Take(), result, aside_line);
        if (written != Failure::kNone) return written;
      }
    }
    const Failure written = result.WriteLine(line);
    if (written != Failure::kNone) return written;
  }
  while (!aside.Empty()) {
    const Failure written = ArrayLoop(aside.Take(), result, aside_line);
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
