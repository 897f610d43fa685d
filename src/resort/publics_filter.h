// Finds the "Publics by Value" section in the pass over the map, holds its
// lines back as entries and writes them in key order where the section ends.
// Every other line goes through in its place.
#pragma once

#include <string_view>

#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/line_reader.h"
#include "mapfile/line_rules.h"
#include "mapfile/lookup_reader.h"
#include "mapfile/result_writer.h"
#include "resort/entry_array.h"

namespace zentril {

inline constexpr std::string_view kHeading =
    "  Address         Publics by Value";

// Characters a line of the section must consume to be an entry.
inline constexpr int kEntryThreshold = 4;

// The section's rules: it opens at the line whose whole text is the heading;
// the line after it is copied whatever it holds; from the next on, each line
// is an entry until the first that is not, which ends the section.
inline bool IsHeading(const LineBuffer& line) {
  return line.Text() == kHeading;
}
inline bool IsEntry(const LineBuffer& line) {
  return line.consumed >= kEntryThreshold;
}

// Reads the pass's next line into `line`, by the filter's rules as much as
// the pass's: kNone with a line to take or, with line.Ended(), at the end of
// the map; else what stops the pass, the read's failure or kLineTooLong.
// `count` is called for every line read, before its length is checked.
template <class Count>
Failure ReadPassLine(LineReader& lines, LineBuffer& line, Count count) {
  const Failure read = lines.ReadLine(line);
  if (read != Failure::kNone || line.Ended()) return read;
  count();
  return FillsTheBuffer(line) ? Failure::kLineTooLong : Failure::kNone;
}

// Writes the entries in their final order, stopping at the first failure;
// the entries stay in the array.
Failure UnloadArray(EntryArray& entries, ResultWriter& result);

// What the filter tells the pass about one line.
struct StepResult {
  Failure failure = Failure::kNone;
  bool write = false;  // the pass writes the line now in its buffer
};

class PublicsFilter {
 public:
  PublicsFilter(LineReader& lines, LookupReader& lookup, ResultWriter& result)
      : lines_(lines), result_(result), entries_(lookup) {}

  // Makes the entry array.
  void Start() { entries_.Start(); }

  // Takes the line the pass has just read from `position`. On the heading it
  // writes the heading and reads the line after it into `line`.
  StepResult Step(LineBuffer& line, LinePosition position) {
    switch (state_) {
      case State::kBefore:
        if (IsHeading(line)) return EnterSection(line);
        return {Failure::kNone, true};
      case State::kInside:
        if (IsEntry(line)) return {entries_.Add(position), false};
        return {LeaveSection(), true};
      case State::kAfter:
        return {Failure::kNone, true};
    }
    return {Failure::kNone, true};
  }

  // At the end of the map: writes the entries if the section is still open.
  Failure Finish() {
    return state_ == State::kInside ? LeaveSection() : Failure::kNone;
  }

 private:
  enum class State { kBefore = 0, kInside = 1, kAfter = 2 };

  // The line after the heading is copied as it is, even when it looks like
  // an entry. It is read as the pass reads, but makes no progress mark, and
  // at the end of the map nothing follows the heading.
  StepResult EnterSection(LineBuffer& line) {
    const Failure written = result_.WriteLine(kHeading);
    if (written != Failure::kNone) return {written, false};
    state_ = State::kInside;
    const Failure read = ReadPassLine(lines_, line, [] {});
    return {read, read == Failure::kNone && !line.Ended()};
  }

  // Writes the entries, all in order, and moves after the section.
  Failure LeaveSection() {
    state_ = State::kAfter;
    return UnloadArray(entries_, result_);
  }

  LineReader& lines_;
  ResultWriter& result_;
  EntryArray entries_;
  State state_ = State::kBefore;
};

}  // namespace zentril
