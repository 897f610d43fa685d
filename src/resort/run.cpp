#include "resort/run.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "mapfile/line_reader.h"
#include "mapfile/lookup_reader.h"
#include "mapfile/result_writer.h"
#include "resort/exit_status.h"
#include "mapfile/failure.h"
#include "resort/publics_filter.h"

namespace zentril {

std::unique_ptr<char[]> pszHold;

namespace {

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

Failure Pass(LineReader& lines, PublicsFilter& filter, ResultWriter& result,
             Console& console) {
  LineBuffer line;
  std::int16_t progress = 0;
  for (;;) {
    const LinePosition position = lines.Tell();
    const Failure read = lines.ReadLine(line);
    if (read != Failure::kNone) return read;
    if (line.Ended()) return filter.Finish();
    if (progress++ >= kLinesPerMark - 1) {
      console.ProgressMark();
      progress = 0;
    }
    if (line.consumed >= kMaxRead) return Failure::kLineTooLong;
    const StepResult step = filter.Step(line, position);
    if (step.failure != Failure::kNone) return step.failure;
    if (step.write) {
      const Failure written = result.WriteLine(line);
      if (written != Failure::kNone) return written;
    }
  }
}

void Report(Failure failure, std::string_view name, Console& console) {
  switch (failure) {
    case Failure::kNone:
      break;
    case Failure::kNotFound:
      console.NotFound(name);
      break;
    case Failure::kCannotCreate:
      console.CannotCreate();
      break;
    case Failure::kLineTooLong:
      console.LineTooLong();
      break;
    case Failure::kCannotRead:
      console.CannotRead(name);
      break;
    case Failure::kCannotWrite:
      console.CannotWrite();
      break;
    case Failure::kOutOfMemory:
      console.OutOfMemory();
      break;
  }
}

}  // namespace

void Cleanup(Console& console) {
  pszHold.reset();
  console.LineBreak();
}

namespace {

// The message and the exit status that end a run.
int End(Failure failure, std::string_view name, Console& console) {
  Report(failure, name, console);
  Cleanup(console);
  return failure == Failure::kNone ? kExitCompleted : kExitFailed;
}

}  // namespace

int Run(int argc, const char* const argv[], Console& console) {
  if (argc != 2) {
    console.Usage();
    return kExitFailed;
  }
  HoldName(argv[1]);
  const std::string_view name = pszHold.get();

  Failure failure = Failure::kNone;
  std::optional<LineReader> lines = LineReader::Open(pszHold.get(), failure);
  std::optional<LookupReader> lookup;
  if (lines) lookup = LookupReader::Open(pszHold.get(), failure);
  // Both readers must read one file: another file put in the map's place
  // between the two openings is a map that changed under the run.
  if (lookup && lookup->Identity() != lines->Identity()) {
    failure = Failure::kCannotRead;
  }
  if (failure != Failure::kNone) return End(failure, name, console);
  std::optional<ResultWriter> result =
      ResultWriter::Create(kResultName, lines->Identity());
  if (!result) return End(Failure::kCannotCreate, name, console);

  PublicsFilter filter(*lines, *lookup, *result);
  try {
    filter.Start();
    console.Sorting(name);
    failure = Pass(*lines, filter, *result, console);
  } catch (const std::bad_alloc&) {
    failure = Failure::kOutOfMemory;
  }

  // Every line written reaches the file before the closing message, and the
  // map is last used by that writing: lines go to the file straight from
  // the map. Only then is the map compared with what it was when opened; a
  // map that changed in any way may have given lines that stand in neither
  // its old nor its new text. A map cut short under the run may also have
  // been read as zeros, and zeros can look like a line too long; a write can
  // fail for a page of the map that went away. So whatever else stopped the
  // run, a changed map is reported as the read failure it is. Otherwise a
  // write that failed (or a map page lost under a write: the writer's
  // kCannotRead) came before whatever else stopped the run, so it is the one
  // reported.
  const Failure written = result->Finish();
  if (!(lines->Intact() && lookup->Intact())) {
    failure = Failure::kCannotRead;
  } else if (written != Failure::kNone) {
    failure = written;
  }
  return End(failure, name, console);
}

}  // namespace zentril
