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
    switch (lines.ReadLine(line)) {
      case ReadResult::kLine:
        break;
      case ReadResult::kEnd:
        return filter.Finish();
      case ReadResult::kError:
        return Failure::kCannotRead;
    }
    if (progress++ >= kLinesPerMark - 1) {
      console.ProgressMark();
      progress = 0;
    }
    if (line.consumed >= kMaxRead) return Failure::kLineTooLong;
    const StepResult step = filter.Step(line, position);
    if (step.failure != Failure::kNone) return step.failure;
    if (step.write && !result.WriteLine(line)) {
      return Failure::kCannotWrite;
    }
  }
}

void Report(Failure failure, std::string_view name, Console& console) {
  switch (failure) {
    case Failure::kNone:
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

int Run(int argc, const char* const argv[], Console& console) {
  if (argc != 2) {
    console.Usage();
    return kExitFailed;
  }
  HoldName(argv[1]);
  const std::string_view name = pszHold.get();

  std::optional<LineReader> lines = LineReader::Open(pszHold.get());
  std::optional<LookupReader> lookup;
  if (lines) lookup = LookupReader::Open(pszHold.get());
  if (!lookup) {
    console.NotFound(name);
    Cleanup(console);
    return kExitFailed;
  }
  std::optional<ResultWriter> result =
      ResultWriter::Create(kResultName, lines->Identity());
  if (!result) {
    console.CannotCreate();
    Cleanup(console);
    return kExitFailed;
  }

  PublicsFilter filter(*lines, *lookup, *result);
  Failure failure = Failure::kNone;
  try {
    filter.Start();
    console.Sorting(name);
    failure = Pass(*lines, filter, *result, console);
  } catch (const std::bad_alloc&) {
    failure = Failure::kOutOfMemory;
  }

  // Every line written reaches the file before the closing message. A map
  // cut short under the run may have been read as zeros without a fault, and
  // zeros can look like a line too long; lines go to the file straight from
  // the map, so a write can fail for a page of the map that went away.
  // Whatever else stopped the run, a changed map is reported as the read
  // failure it is. Otherwise a write that failed came before whatever else
  // stopped the run, so it is the one reported.
  const bool written = result->Finish();
  if (!(lines->Intact() && lookup->Intact())) {
    failure = Failure::kCannotRead;
  } else if (!written) {
    failure = Failure::kCannotWrite;
  }
  Report(failure, name, console);
  Cleanup(console);
  return failure == Failure::kNone ? kExitCompleted : kExitFailed;
}

}  // namespace zentril
