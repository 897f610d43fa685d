// Micro-benchmarks of the hot paths: reading lines, packing and comparing
// keys, and placing entries, on a synthetic section written to a temporary
// file once.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mapfile/line_reader.h"
#include "mapfile/lookup_reader.h"
#include "resort/entry_array.h"
#include "resort/line_key.h"
#include "resort/sequence_merge.h"

namespace zentril {
namespace {

// A section of `count` lines " SSSS:OOOO       _name" in the given order,
// with each line's position.
struct Section {
  std::string path;
  std::vector<LinePosition> positions;
};

Section MakeSection(int count, bool shuffled) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, " %04X:%04X       _symbol_%d\r\n",
                  1 + i / 60000, i % 60000, i);
    lines.push_back(line);
  }
  if (shuffled) std::shuffle(lines.begin(), lines.end(), std::mt19937(1));
  // A name of its own, so that benchmarks run at once keep their files apart.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("zentril-micro-" + std::to_string(std::random_device{}()) +
       (shuffled ? "-shuffled" : "-sorted"));
  Section section{path.string(), {}};
  std::string text;
  for (const std::string& line : lines) {
    section.positions.push_back(static_cast<LinePosition>(text.size()));
    text += line;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) std::abort();
  return section;
}

const Section& Sorted() {
  static const Section section = MakeSection(200000, false);
  return section;
}

const Section& Shuffled() {
  static const Section section = MakeSection(200000, true);
  return section;
}

void BM_ReadLines(benchmark::State& state) {
  for (auto _ : state) {
    Failure reader_failure = Failure::kNone;
    std::optional<LineReader> reader =
        LineReader::Open(Sorted().path.c_str(), reader_failure);
    if (!reader) {
      state.SkipWithError("the section does not open");
      return;
    }
    LineBuffer line;
    std::size_t lines = 0;
    while (reader->ReadLine(line) == Failure::kNone && !line.Ended()) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(Sorted().positions.size()));
}
BENCHMARK(BM_ReadLines);

void BM_ReadKeyAndCompare(benchmark::State& state) {
  const Section& section = state.range(0) ? Shuffled() : Sorted();
  Failure lookup_failure = Failure::kNone;
  std::optional<LookupReader> lookup =
      LookupReader::Open(section.path.c_str(), lookup_failure);
  if (!lookup) {
    state.SkipWithError("the section does not open");
    return;
  }
  for (auto _ : state) {
    LineKey last;
    std::size_t rising = 0;
    for (const LinePosition at : section.positions) {
      LineKey key;
      (void)HoldArray(at, *lookup).ReadKey(key);
      rising += key >= last;
      last = key;
    }
    benchmark::DoNotOptimize(rising);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(section.positions.size()));
}
BENCHMARK(BM_ReadKeyAndCompare)->Arg(0)->Arg(1);

// Adding every entry of the section and taking them all in their final
// order, the whole merge: arg 0 the lines in order, 1 shuffled.
void BM_PlaceAndSort(benchmark::State& state) {
  const Section& section = state.range(0) ? Shuffled() : Sorted();
  Failure lookup_failure = Failure::kNone;
  std::optional<LookupReader> lookup =
      LookupReader::Open(section.path.c_str(), lookup_failure);
  if (!lookup) {
    state.SkipWithError("the section does not open");
    return;
  }
  for (auto _ : state) {
    EntryArray entries(*lookup);
    entries.Start();
    for (const LinePosition at : section.positions) {
      if (entries.Add(at) != Failure::kNone) {
        state.SkipWithError("a key was not read");
        return;
      }
    }
    SequenceMerge order = entries.InOrder();
    LinePosition last = 0;
    while (const HoldArray* entry = order.Next()) last = entry->Position();
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(section.positions.size()));
}
BENCHMARK(BM_PlaceAndSort)->Arg(0)->Arg(1);

}  // namespace
}  // namespace zentril

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Made before any timing starts, not in the first iteration that needs it.
  zentril::Sorted();
  zentril::Shuffled();
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove(zentril::Sorted().path);
  std::filesystem::remove(zentril::Shuffled().path);
  return 0;
}
