#include "resort/run.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "mapfile/compiler.h"
#include "mapfile/failure.h"
#include "mapfile/line_reader.h"
#include "mapfile/lookup_reader.h"
#include "mapfile/result_writer.h"
#include "resort/exit_status.h"
#include "resort/publics_filter.h"

namespace zentril {
namespace {

constexpr std::string_view kDefaultExtension = ".map";

// The map's name as the run uses it, the default extension added; null when
// none is held. Set by Run, released by Cleanup.
std::unique_ptr<char[]> pszHold;

// A progress mark follows every this many lines read by the pass.
constexpr std::int16_t kLinesPerMark = 101;

// A name with no "." anywhere, a directory part included, gets ".map".
void HoldName(const char* argument) {
  const std::size_t length = std::strlen(argument);
  pszHold.reset(new char[length + kDefaultExtension.size() + 1]);
  std::memcpy(pszHold.get(), argument, length + 1);
  if (std::strchr(argument, '.') == nullptr) {
    std::memcpy(pszHold.get() + length, kDefaultExtension.data(),
                kDefaultExtension.size());
    pszHold[length + kDefaultExtension.size()] = '\0';
  }
}

// The one loop over the map: each line read, counted for the progress marks,
// held to the length limit and handed to the filter, which keeps it or not.
// Flattened: a call of a header's function here is one for every line.
ZENTRIL_FLATTEN Failure Pass(LineReader& lines, PublicsFilter& filter,
                             ResultWriter& result, Console& console) {
  LineBuffer line;
  std::int16_t progress = 0;
  const auto count = [&progress, &console] {
    if (++progress < kLinesPerMark) return;
    console.ProgressMark();
    progress = 0;
  };
  for (;;) {
    const LinePosition position = lines.Tell();
    const Failure read = ReadPassLine(lines, line, count);
    if (read != Failure::kNone) return read;
    if (line.Ended()) return filter.Finish();
    const StepResult step = filter.Step(line, position);
    if (step.failure != Failure::kNone) return step.failure;
    if (step.write) {
      const Failure written = result.WriteLine(line);
      if (written != Failure::kNone) return written;
    }
  }
}

// The one place a failure becomes a message.
void Report(Failure failure, std::string_view name, Console& console) {
  switch (failure) {
    case Failure::kNone:
      return;
    case Failure::kNotFound:
      return console.NotFound(name);
    case Failure::kCannotCreate:
      return console.CannotCreate();
    case Failure::kLineTooLong:
      return console.LineTooLong();
    case Failure::kCannotRead:
      return console.CannotRead(name);
    case Failure::kCannotWrite:
      return console.CannotWrite();
    case Failure::kOutOfMemory:
      return console.OutOfMemory();
  }
}

// The pass over the map into the result, with what ends it. Running out of
// memory anywhere in the pass (plain new, the entry store's growth, the
// sort's tables) throws std::bad_alloc, caught here alone, so that what was
// written is still finished and the map still checked.
Failure SortInto(std::string_view name, ResultWriter& result, LineReader& lines,
                 LookupReader& lookup, Console& console) {
  PublicsFilter filter(lines, lookup, result);
  Failure failure = Failure::kNone;
  try {
    filter.Start();
    console.Sorting(name);
    failure = Pass(lines, filter, result, console);
  } catch (const std::bad_alloc&) {
    failure = Failure::kOutOfMemory;
  }
  // Every line reaches the file before the closing message. Lines go to it
  // straight from the map, so the map is last used by this writing; only
  // then is it compared with what it was when opened.
  const Failure written = result.Finish();
  // One failure wins, in the order of docs/reliability.md, "One failure
  // reported", where each one's reason is.
  if (!(lines.Intact() && lookup.Intact())) return Failure::kCannotRead;
  if (written != Failure::kNone) return written;
  return failure;
}

// Opens the map twice and the result, then sorts.
Failure Resort(const char* name, Console& console) {
  Failure failure = Failure::kNone;
  // Fails as MappedFile::Open does.
  std::optional<LineReader> lines = LineReader::Open(name, failure);
  if (!lines) return failure;
  std::optional<LookupReader> lookup = LookupReader::Open(name, failure);
  if (!lookup) return failure;
  // Both readers must read one file: another file put in the map's place
  // between the two openings is a map that changed under the run.
  if (lookup->Identity() != lines->Identity()) return Failure::kCannotRead;
  std::optional<ResultWriter> result = ResultWriter::Create(
      kResultName, lines->Identity(), lines->Size(), failure);
  if (!result) return failure;
  return SortInto(name, *result, *lines, *lookup, console);
}

// Releases the held name and ends the console line.
void Cleanup(Console& console) {
  pszHold.reset();
  console.LineBreak();
}

}  // namespace

// Every run ends here, with one message at most: the usage text, --help's or
// --version's, or Report's for the failure Resort gives, in SortInto's order
// of precedence.
int Run(int argc, const char* const argv[], Console& console) {
  // Not one argument: the usage text. Only the exact words of the two
  // options count; any other argument, "-h" or "--helpx" too, is a map's
  // name ("./--help" names a map called "--help"). Both options give the
  // usage status.
  if (argc != 2) {
    console.Usage();
    return kExitFailed;
  }
  if (std::string_view(argv[1]) == "--help") {
    console.Help();
    return kExitFailed;
  }
  if (std::string_view(argv[1]) == "--version") {
    console.Version();
    console.LineBreak();
    return kExitFailed;
  }
  Failure failure = Failure::kNone;
  try {
    HoldName(argv[1]);
    failure = Resort(pszHold.get(), console);
  } catch (const std::bad_alloc&) {
    // Before the pass: the name, the readers, the result's buffers.
    failure = Failure::kOutOfMemory;
  }
  Report(failure, pszHold ? pszHold.get() : "", console);
  Cleanup(console);
  return failure == Failure::kNone ? kExitCompleted : kExitFailed;
}

}  // namespace zentril
