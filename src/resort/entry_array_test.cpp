// The final order of the section's entries: keys of 11 bytes compared as
// unsigned bytes, equal keys in input order, whatever the shape of the input
// and however many blocks the entries put aside fill.
#include "resort/entry_array.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "resort/key_block.h"
#include "resort/sequence_merge.h"
#include "test_support.h"

namespace zentril {

// What the tests look at inside the entry array.
struct EntryArrayTestPeer {
  // The rising sequence's capacity: the entries it holds before it grows again.
  static std::size_t Capacity(const EntryArray& entries) {
    return entries.rising_.Capacity();
  }
  static std::size_t EntriesPutAside(const EntryArray& entries) {
    return entries.aside_.Size();
  }
};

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

  // Whether the map could be opened; Lookup() needs it.
  bool Opened() const { return lookup_.has_value(); }
  LookupReader& Lookup() { return *lookup_; }

  // Puts a 0x1A at the start of the line at `at` in the map: from then on
  // the line is not found again, and any read of it makes the lookup reader
  // fail. The tests see which lines are read again that way.
  void EndTextAt(LinePosition at) const {
    std::fstream map(dir_ / "m",
                     std::ios::in | std::ios::out | std::ios::binary);
    map.seekp(at);
    map.put('\x1A');
    map.flush();
    ASSERT_TRUE(map) << "cannot end the text at " << at;
  }
  LinePosition PositionOfLine(std::size_t index) const {
    return positions_[index];
  }
  // The line's index in the map.
  std::size_t LineAt(LinePosition position) const {
    return static_cast<std::size_t>(
        std::lower_bound(positions_.begin(), positions_.end(), position) -
        positions_.begin());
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

  // Whether `sorted`, the entries by their positions, is StableOrder(). When
  // not, the message gives the sizes and the first place where they differ,
  // with the lines there by their places in the map: a list of positions
  // would show the first few, which are often the same.
  ::testing::AssertionResult InStableOrder(
      const std::vector<LinePosition>& sorted) const {
    const std::vector<LinePosition> expected = StableOrder();
    if (sorted == expected) return ::testing::AssertionSuccess();
    const std::size_t common = std::min(sorted.size(), expected.size());
    const auto at = static_cast<std::size_t>(
        std::mismatch(sorted.begin(), sorted.begin() + common, expected.begin())
            .first -
        sorted.begin());
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << sorted.size() << " entries where " << expected.size()
            << " were expected; they first differ in place " << at;
    if (at < common) {
      failure << ": line " << LineAt(sorted[at]) << " where line "
              << LineAt(expected[at]) << " was expected";
    }
    return failure;
  }

 private:
  TempDir dir_;
  std::vector<std::string> keys_;
  std::vector<LinePosition> positions_;
  std::optional<LookupReader> lookup_;
};

// The entries in their final order, by their positions.
std::vector<LinePosition> Sorted(EntryArray& entries) {
  std::vector<LinePosition> positions;
  SequenceMerge order = entries.InOrder();
  while (const HoldArray* entry = order.Next()) {
    positions.push_back(entry->Position());
  }
  return positions;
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

// Inputs of many shapes, most with ties: in order, against it, in order but
// for a few lines, and shapes that cut the input into many short sequences.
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
  if (shape == "saw") {
    for (int i = 0; i < count; ++i)
      values[i] = (i % 37) * ((i / 37) % 2 ? -1 : 1) + 100;
  }
  if (shape == "interleaved halves") {
    for (int i = 0; i < count; ++i) values[i] = i % 2 ? count + i : i;
  }
  if (shape == "organ") {
    for (int i = 0; i < count; ++i) values[i] = i < count / 2 ? i : count - i;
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

// Sizes around the block size and its multiples: a falling section of n
// entries puts n - 1 aside, so these fill blocks short of full, full, and
// one past.
TEST(EntryArray, StableAscendingOrderForEveryShapeAndSize) {
  constexpr int kBlock = static_cast<int>(KeyBlock::kEntries);
  std::mt19937 random(11);
  for (const std::string shape :
       {"rising", "falling", "random", "few keys", "nearly", "moved away",
        "saw", "interleaved halves", "organ"}) {
    for (const int count : {0, 1, 2, 3, 100, 5000, kBlock, kBlock + 1,
                            kBlock + 2, 2 * kBlock + 1, 3 * kBlock + 2}) {
      Section section(Shaped(shape, count, random));
      ASSERT_TRUE(section.Opened()) << shape << " " << count;
      EntryArray entries(section.Lookup());
      ASSERT_NO_FATAL_FAILURE(section.Fill(entries)) << shape << " " << count;
      ASSERT_TRUE(section.InStableOrder(Sorted(entries)))
          << shape << " " << count;
    }
  }
}

TEST(EntryArray, KeysOfOtherLengthsAndBytes) {
  Section section({"abcd", "abc", std::string("ab\0", 3), "\xff\xfe", "\x80",
                   "~~~~", " 0000:00F0", " 0000:0090", "abc", "abcdefghijkl",
                   "abcdefghijkm"});
  ASSERT_TRUE(section.Opened());
  EntryArray entries(section.Lookup());
  ASSERT_NO_FATAL_FAILURE(section.Fill(entries));
  EXPECT_TRUE(section.InStableOrder(Sorted(entries)));
}

// A line out of place is put aside alone, whichever way it stands out, so
// that a section in order but for a few lines stays one long rising sequence.
TEST(EntryArray, LinesOutOfPlacePutAsideAlone) {
  struct {
    const char* what;
    std::vector<int> values;
    std::size_t aside;
  } cases[] = {
      {"in order", Rising(0, 99), 0},
      {"equal keys", std::vector<int>(100, 7), 0},
      {"one high", Joined({Rising(0, 49), {90}, Rising(50, 99)}), 1},
      {"one low", Joined({Rising(0, 49), {20}, Rising(50, 99)}), 1},
      {"high, then low at once",
       Joined({Rising(0, 49), {90, 5}, Rising(50, 99)}), 2},
      {"low, then high at once",
       Joined({Rising(0, 49), {5, 90}, Rising(50, 99)}), 2},
      {"two high in a row", Joined({Rising(0, 49), {90, 91}, Rising(50, 99)}),
       2},
      {"high, equal to an entry after it",
       Joined({Rising(0, 49), {70}, Rising(50, 99)}), 1},
      {"falling", Joined({{5, 4, 3, 2, 1}}), 4},
  };
  for (const auto& c : cases) {
    Section section(Keys(c.values));
    ASSERT_TRUE(section.Opened()) << c.what;
    EntryArray entries(section.Lookup());
    ASSERT_NO_FATAL_FAILURE(section.Fill(entries)) << c.what;
    EXPECT_EQ(EntryArrayTestPeer::EntriesPutAside(entries), c.aside) << c.what;
    EXPECT_TRUE(section.InStableOrder(Sorted(entries))) << c.what;
  }
}

TEST(EntryArray, AnEntryNotSmallerThanTheLastCostsOneRead) {
  std::mt19937 random(3);
  Section section(Shaped("rising", 5000, random));
  ASSERT_TRUE(section.Opened());
  EntryArray entries(section.Lookup());
  // Each line is made unreadable once it is added: a read of any line but
  // the one being added would fail.
  entries.Start();
  for (std::size_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(entries.Add(section.PositionOfLine(i)), Failure::kNone) << i;
    ASSERT_NO_FATAL_FAILURE(section.EndTextAt(section.PositionOfLine(i))) << i;
  }
  EXPECT_FALSE(LookupReaderTestPeer::Failed(section.Lookup()))
      << "one key read per entry";
  SequenceMerge order = entries.InOrder();
  std::size_t out = 0;
  while (order.Next() != nullptr) ++out;
  EXPECT_EQ(out, 5000u);
  EXPECT_FALSE(LookupReaderTestPeer::Failed(section.Lookup()))
      << "one sequence, nothing to merge";
}

// Input in order, so that every entry joins the rising sequence.
TEST(EntryArray, CapacityGrowsByHalfAtLeast500) {
  std::mt19937 random(5);
  Section section(Shaped("rising", 1002, random));
  ASSERT_TRUE(section.Opened());
  EntryArray entries(section.Lookup());
  entries.Start();
  EXPECT_EQ(EntryArrayTestPeer::Capacity(entries), 1001u);
  for (std::size_t i = 0; i < 1001; ++i) {
    ASSERT_EQ(entries.Add(section.PositionOfLine(i)), Failure::kNone) << i;
  }
  EXPECT_EQ(EntryArrayTestPeer::Capacity(entries), 1001u);
  ASSERT_EQ(entries.Add(section.PositionOfLine(1001)), Failure::kNone);
  EXPECT_EQ(EntryArrayTestPeer::Capacity(entries), 1501u);
}

TEST(EntryArray, LineNotFoundAgainIsAReadFailure) {
  TempDir dir;
  WriteFile(dir / "m", "bbbb\r\naaaa\r\n");
  Failure lookup_failure = Failure::kNone;
  std::optional<LookupReader> lookup =
      LookupReader::Open((dir / "m").c_str(), lookup_failure);
  ASSERT_TRUE(lookup);
  EntryArray entries(*lookup);
  entries.Start();
  EXPECT_EQ(entries.Add(0), Failure::kNone);
  EXPECT_EQ(entries.Add(500), Failure::kCannotRead);
}

}  // namespace
}  // namespace zentril
