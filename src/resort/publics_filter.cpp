#include "resort/publics_filter.h"

#include "mapfile/line_rules.h"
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

// Sorts the entries and writes them all in order, stopping at the first
// failure; the entries stay in the array.
Failure UnloadArray(EntryArray& entries, ResultWriter& result) {
  RunMerge order = entries.InOrder();
  LineBuffer line;
  while (const HoldArray* entry = order.Next()) {
    const Failure written = ArrayLoop(*entry, result, line);
    if (written != Failure::kNone) return written;
  }
  return Failure::kNone;
}

}  // namespace

// The line after the heading is copied as it is, even when it looks like an
// entry; it is read like every line of the pass, but not counted for marks.
StepResult PublicsFilter::EnterSection(LineBuffer& line) {
  const Failure written = result_.WriteLine(kHeading);
  if (written != Failure::kNone) return {written, false};
  state_ = State::kInside;
  const Failure read = lines_.ReadLine(line);
  if (read != Failure::kNone) return {read, false};
  if (line.Ended()) return {Failure::kNone, false};
  if (FillsTheBuffer(line)) return {Failure::kLineTooLong, false};
  return {Failure::kNone, true};
}

Failure PublicsFilter::Finish() {
  return state_ == State::kInside ? LeaveSection() : Failure::kNone;
}

Failure PublicsFilter::LeaveSection() {
  state_ = State::kAfter;
  return UnloadArray(entries_, result_);
}

}  // namespace zentril
