// The final order of the section's entries: keys of 11 bytes compared as
// unsigned bytes, equal keys in input order, whatever the shape of the input,
// with each of the order's fast paths (SortPaths) taken and not.
#include "resort/entry_array.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resort/run_merge.h"
#include "test_support.h"

namespace zentril {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A map of one line per key, a lookup reader on it, and the entries' order
// checked against a plain stable sort of the keys.
class Section {
 public:
  explicit Section(const std::vector<std::string>& keys) {
    std::string map;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      positions_.push_back(static_cast<LinePosition>(map.size()));
      map += keys[i] + " #" + std::to_string(i) + "\r\n";
      keys_.push_back(keys[i]);
    }
    WriteFile(dir_ / "m", map);
    Failure failure = Failure::kNone;
    lookup_ = LookupReader::Open((dir_ / "m").c_str(), failure);
  }

  LookupReader& Lookup() { return *lookup_; }

  // Puts a 0x1A at the start of the line at `at` in the map: from then on
  // the line is not found again, and any read of it makes the lookup reader
  // fail. The tests see which lines are read again that way.
  void EndTextAt(LinePosition at) const {
    std::fstream map(dir_ / "m",
                     std::ios::in | std::ios::out | std::ios::binary);
    map.seekp(at);
    map.put('\x1A');
  }
  LinePosition PositionOfLine(std::size_t index) const {
    return positions_[index];
  }

  void Fill(EntryArray& entries) const {
    entries.Start();
    for (LinePosition at : positions_)
      ASSERT_EQ(entries.Add(at), Failure::kNone);
  }

  std::vector<LinePosition> StableOrder() const {
    std::vector<std::size_t> order(keys_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
          return keys_[a].substr(0, kKeyWidth) < keys_[b].substr(0, kKeyWidth);
        });
    std::vector<LinePosition> positions;
    for (std::size_t i : order) positions.push_back(positions_[i]);
    return positions;
  }

 private:
  TempDir dir_;
  std::vector<std::string> keys_;
  std::vector<LinePosition> positions_;
  std::optional<LookupReader> lookup_;
};

// The entries in their final order, by their positions.
std::vector<LinePosition> Sorted(EntryArray& entries) {
  EXPECT_EQ(entries.Sort(), Failure::kNone);
  std::vector<LinePosition> positions;
  EntryArray::Order order = entries.InOrder();
  while (const HoldArray* entry = order.Next()) {
    positions.push_back(entry->Position());
  }
  return positions;
}

std::vector<LinePosition> Sorted(Section& section, SortPaths paths) {
  EntryArray entries(section.Lookup(), paths);
  section.Fill(entries);
  return Sorted(entries);
}

std::string Key(int value) {
  char text[16];
  std::snprintf(text, sizeof text, " %04X:%04X", (value >> 16) & 0xFFFF,
                value & 0xFFFF);
  return text;
}

std::vector<std::string> Keys(const std::vector<int>& values) {
  std::vector<std::string> keys;
  for (int v : values) keys.push_back(Key(v));
  return keys;
}

// Inputs of every shape the array treats apart: runs rising and falling,
// ties inside falling runs, short runs, many runs.
std::vector<std::string> Shaped(const std::string& shape, int count,
                                std::mt19937& random) {
  std::vector<int> values(count);
  for (int i = 0; i < count; ++i) values[i] = i / 3;  // ties
  if (shape == "falling") std::reverse(values.begin(), values.end());
  if (shape == "random") std::shuffle(values.begin(), values.end(), random);
  if (shape == "few keys") {
    for (int& v : values) v = std::uniform_int_distribution<>(0, 3)(random);
  }
  if (shape == "nearly" && count > 0) {
    for (int i = 0; i < count / 50 + 1; ++i) {
      std::swap(values[std::uniform_int_distribution<>(0, count - 1)(random)],
                values[std::uniform_int_distribution<>(0, count - 1)(random)]);
    }
  }
  if (shape == "moved away" && count > 0) {
    // Lone lines moved far from their place, among ties, both ways.
    for (int i = 0; i < count / 100 + 1; ++i) {
      const int from = std::uniform_int_distribution<>(0, count - 1)(random);
      const int to = (from + count / 4 +
                      std::uniform_int_distribution<>(0, count / 2)(random)) %
                     count;
      const int value = values[from];
      values.erase(values.begin() + from);
      values.insert(values.begin() + to, value);
    }
  }
  if (shape == "falling inside rising") {
    for (int i = 0; i < count; ++i) {
      values[i] = (i / 100) % 2 ? 5000 - i % 100 : i;
    }
  }
  if (shape == "saw") {
    for (int i = 0; i < count; ++i)
      values[i] = (i % 37) * ((i / 37) % 2 ? -1 : 1) + 100;
  }
  if (shape == "interleaved halves") {
    for (int i = 0; i < count; ++i) values[i] = i % 2 ? count + i : i;
  }
  if (shape == "runs of 31") {
    for (int i = 0; i < count; ++i) values[i] = i % 31 + (i / 31) % 7;
  }
  if (shape == "long ties falling") {
    for (int i = 0; i < count; ++i) values[i] = (count - i) / 20;
  }
  return Keys(values);
}

std::vector<int> Rising(int from, int to) {
  std::vector<int> values;
  for (int v = from; v <= to; ++v) values.push_back(v);
  return values;
}

std::vector<int> Joined(const std::vector<std::vector<int>>& parts) {
  std::vector<int> values;
  for (const auto& part : parts)
    values.insert(values.end(), part.begin(), part.end());
  return values;
}

constexpr bool kBothWays[] = {true, false};

// Every combination of the fast paths.
std::vector<SortPaths> EveryPaths() {
  std::vector<SortPaths> every;
  for (const bool aside : kBothWays) {
    for (const bool blocks : kBothWays) {
      for (const bool merge : kBothWays)
        every.push_back({aside, blocks, merge});
    }
  }
  return every;
}

std::string Describe(const SortPaths& paths) {
  return std::string(paths.outliers_aside ? "outliers aside" : "no outliers") +
         (paths.key_blocks ? ", key blocks" : "") +
         (paths.merge_as_written ? ", merged as written" : "");
}

// Random input of 70000 keys leaves runs of about kMinRun entries, far more
// than one merge takes at once: without key blocks the runs are merged in two
// rounds. With them it fills two key blocks and begins a third, and merged as
// written it needs no round before the last.
static_assert(70000 / kMinRun > 2 * kWays);
static_assert(70000 / KeyBlock::kEntries == 2);

TEST(EntryArray, StableAscendingOrderForEveryShape) {
  for (const SortPaths& paths : EveryPaths()) {
    std::mt19937 random(11);
    for (const std::string shape :
         {"rising", "falling", "random", "few keys", "nearly", "moved away",
          "falling inside rising", "saw", "long ties falling",
          "interleaved halves", "runs of 31"}) {
      for (const int count : {0, 1, 2, 3, 31, 32, 33, 100, 1002, 5000, 70000}) {
        Section section(Shaped(shape, count, random));
        ASSERT_EQ(Sorted(section, paths), section.StableOrder())
            << shape << " " << count << ", " << Describe(paths);
      }
    }
  }
}

TEST(EntryArray, KeysOfOtherLengthsAndBytes) {
  Section section({"abcd", "abc", std::string("ab\0", 3), "\xff\xfe", "\x80",
                   "~~~~", " 0000:00F0", " 0000:0090", "abc", "abcdefghijkl",
                   "abcdefghijkm"});
  for (const SortPaths& paths : EveryPaths()) {
    EXPECT_EQ(Sorted(section, paths), section.StableOrder()) << Describe(paths);
  }
}

// Lone entries out of place in a long rising run are taken aside and put
// back in at their place, equal keys in input order; without the outlier
// handling they end the run, and the order is the same.
TEST(EntryArray, OutliersPutBackInAtTheirPlace) {
  struct {
    const char* what;
    std::vector<int> values;
    std::size_t outliers;  // taken aside
  } cases[] = {
      // The example of entry_array.h.
      {"high and low, a falling run of ties",
       Joined({Rising(10, 49),
               {90},
               {50, 51, 52},
               {5},
               Rising(53, 59),
               {30, 20, 20, 20, 10, 7},
               {8, 9}}),
       2},
      {"high, equal to an entry after it",
       Joined({Rising(0, 49), {70}, Rising(50, 99)}), 1},
      {"low, equal to an entry before it",
       Joined({Rising(0, 49), {20}, Rising(50, 99)}), 1},
      {"a clump of high ones",
       Joined({Rising(0, 49), {200, 201, 202}, Rising(50, 99)}), 3},
      {"a clump of low ones, as many as may wait",
       Joined({Rising(0, 49), {5, 6, 7, 8}, Rising(50, 99)}), kMaxCandidates},
      {"equal outliers, high and low",
       Joined({Rising(0, 39),
               {90},
               Rising(40, 59),
               {90},
               Rising(60, 69),
               {3},
               Rising(70, 79),
               {3},
               Rising(80, 99)}),
       4},
      // 90 came before the outlier 5: 90 and 95 stay in the run, and 60
      // waits as a low one instead.
      {"a high clump older than the last outlier",
       Joined({Rising(0, 49), {90, 5, 95, 60}, Rising(96, 99)}), 2},
      {"one more low one than may wait ends the run",
       Joined({Rising(0, 49), {5, 6, 7, 8, 9}, Rising(50, 99)}), 0},
  };
  for (const auto& c : cases) {
    Section section(Keys(c.values));
    for (const SortPaths& paths : EveryPaths()) {
      const bool aside = paths.outliers_aside;
      EntryArray entries(section.Lookup(), paths);
      section.Fill(entries);
      EXPECT_EQ(Sorted(entries), section.StableOrder())
          << c.what << ", " << Describe(paths);
      EXPECT_EQ(entries.Outliers(), aside ? c.outliers : 0) << c.what;
    }
  }
}

TEST(EntryArray, AnEntryNotSmallerThanTheLastCostsOneRead) {
  std::mt19937 random(3);
  Section section(Shaped("rising", 5000, random));
  EntryArray entries(section.Lookup());
  // Each line is made unreadable once it is added: a read of any line but
  // the one being added would fail.
  entries.Start();
  for (std::size_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(entries.Add(section.PositionOfLine(i)), Failure::kNone) << i;
    section.EndTextAt(section.PositionOfLine(i));
  }
  EXPECT_FALSE(section.Lookup().Failed()) << "one key read per entry";
  EXPECT_EQ(entries.Sort(), Failure::kNone);
  EXPECT_FALSE(section.Lookup().Failed()) << "nothing left to merge";
}

// Input in falling order, so that no entry is taken aside.
TEST(EntryArray, RoomGrowsByHalfAtLeast500) {
  std::mt19937 random(5);
  Section section(Shaped("falling", 1002, random));
  EntryArray entries(section.Lookup());
  entries.Start();
  EXPECT_EQ(entries.Room(), 1001u);
  std::vector<LinePosition> order = section.StableOrder();
  std::sort(order.begin(), order.end());  // input order
  for (std::size_t i = 0; i < 1001; ++i) entries.Add(order[i]);
  EXPECT_EQ(entries.Room(), 1001u);
  entries.Add(order[1001]);
  EXPECT_EQ(entries.Room(), 1501u);
}

TEST(EntryArray, LineNotFoundAgainIsAReadFailure) {
  TempDir dir;
  WriteFile(dir / "m", "bbbb\r\naaaa\r\n");
  Failure lookup_failure = Failure::kNone;
  std::optional<LookupReader> lookup =
      LookupReader::Open((dir / "m").c_str(), lookup_failure);
  EntryArray entries(*lookup);
  entries.Start();
  EXPECT_EQ(entries.Add(0), Failure::kNone);
  EXPECT_EQ(entries.Add(500), Failure::kCannotRead);
}

}  // namespace
}  // namespace zentril
