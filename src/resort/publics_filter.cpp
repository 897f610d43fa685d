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

StepResult PublicsFilter::Step(LineBuffer& line, LinePosition position) {
  switch (state_) {
    case State::kBefore:
      if (IsHeading(line)) return EnterSection(line);
      return {Failure::kNone, true};
    case State::kInside:
      if (IsEntry(line)) return {entries_.Add(position), false};
      state_ = State::kAfter;
      return {UnloadArray(entries_, result_), true};
    case State::kAfter:
      return {Failure::kNone, true};
  }
  return {Failure::kNone, true};
}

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
  if (state_ != State::kInside) return Failure::kNone;
  state_ = State::kAfter;
  return UnloadArray(entries_, result_);
}

}  // namespace zentril
