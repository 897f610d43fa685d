// The order of the section's entries: keys of 11 bytes compared as unsigned
// bytes, equal keys in input order, whatever the shape of the input.
#include "resort/entry_array.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resort/line_key.h"
#include "resort/unload_array.h"
#include "test_support.h"

namespace zentril {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(LineKey, OrdersByTheFirstElevenBytes) {
  struct {
    std::string smaller, larger;
  } cases[] = {
      {" 0000:02C2", " 0000:02C3"},
      {" 0000:02C3", " 0001:0000"},
      {" 0000:0090", " 0000:00F0"},  // letters after digits
      {"abc", "abcd"},                // a prefix first
      {"abc", std::string("abc\0", 4)},
      {std::string("ab\0", 3), "ab "},  // NUL lowest
      {"~", "\x80"},                    // 0x80 and up after ASCII
      {"\x80", "\xff"},
      {"", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_LT(LineKey::From(c.smaller), LineKey::From(c.larger))
        << c.smaller << " < " << c.larger;
    EXPECT_GT(LineKey::From(c.larger), LineKey::From(c.smaller));
  }
  EXPECT_EQ(LineKey::From(" 0001:0000 a_name"), LineKey::From(" 0001:0000 b"));
  EXPECT_EQ(LineKey::From("abcdefghijk"), LineKey::From("abcdefghijkl"));
}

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
    lookup_ = LookupReader::Open((dir_ / "m").c_str());
  }

  LookupReader& Lookup() { return *lookup_; }

  // Puts a 0x1A at the start of the line at `at` in the map: from then on
  // the line is not found again, and any read of it makes the lookup reader
  // fail. The tests see which lines are read again that way.
  void EndTextAt(LinePosition at) const {
    std::fstream map(dir_ / "m", std::ios::in | std::ios::out | std::ios::binary);
    map.seekp(at);
    map.put('\x1A');
  }
  const TempDir& Dir() const { return dir_; }
  LinePosition PositionOfLine(std::size_t index) const { return positions_[index]; }

  void Fill(EntryArray& entries) const {
    ASSERT_EQ(entries.Start(), Failure::kNone);
    for (LinePosition at : positions_) ASSERT_EQ(entries.Add(at), Failure::kNone);
  }

  std::vector<LinePosition> StableOrder() const {
    std::vector<std::size_t> order(keys_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return keys_[a].substr(0, 11) < keys_[b].substr(0, 11);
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

// The entries as they are written, with those taken aside put back in: the
// lines' numbers in the result give their positions.
std::vector<LinePosition> Sorted(Section& section) {
  EntryArray entries(section.Lookup());
  section.Fill(entries);
  const std::filesystem::path out = section.Dir() / "result";
  {
    std::optional<ResultWriter> result = ResultWriter::Create(out.c_str(), {});
    EXPECT_EQ(UnloadArray(entries, *result), Failure::kNone);
    EXPECT_EQ(result->Finish(), Failure::kNone);
  }
  std::vector<LinePosition> positions;
  const std::string written = ReadFile(out).value_or("");
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find("\r\n", at);
    const std::string text = written.substr(at, end - at);
    positions.push_back(section.PositionOfLine(std::stoul(text.substr(text.rfind('#') + 1))));
    at = end + 2;
  }
  return positions;
}

std::string Key(int value) {
  char text[16];
  std::snprintf(text, sizeof text, " %04X:%04X", (value >> 16) & 0xFFFF,
                value & 0xFFFF);
  return text;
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
                      std::uniform_int_distribution<>(0, count / 2)(random)) % count;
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
    for (int i = 0; i < count; ++i) values[i] = (i % 37) * ((i / 37) % 2 ? -1 : 1) + 100;
  }
  if (shape == "long ties falling") {
    for (int i = 0; i < count; ++i) values[i] = (count - i) / 20;
  }
  std::vector<std::string> keys;
  for (int v : values) keys.push_back(Key(v));
  return keys;
}

TEST(EntryArray, StableAscendingOrderForEveryShape) {
  std::mt19937 random(11);
  for (const std::string shape :
       {"rising", "falling", "random", "few keys", "nearly", "moved away",
        "falling inside rising", "saw", "long ties falling"}) {
    for (const int count : {0, 1, 2, 3, 31, 32, 33, 100, 1002, 5000, 70000}) {
      Section section(Shaped(shape, count, random));
      ASSERT_EQ(Sorted(section), section.StableOrder()) << shape << " " << count;
    }
  }
}

TEST(EntryArray, KeysOfOtherLengthsAndBytes) {
  Section section({"abcd", "abc", std::string("ab\0", 3), "\xff\xfe",
                         "\x80", "~~~~", " 0000:00F0", " 0000:0090", "abc",
                         "abcdefghijkl", "abcdefghijkm"});
  EXPECT_EQ(Sorted(section), section.StableOrder());
}

TEST(EntryArray, AnEntryNotSmallerThanTheLastCostsOneRead) {
  std::mt19937 random(3);
  Section section(Shaped("rising", 5000, random));
  EntryArray entries(section.Lookup());
  // Each line is made unreadable once it is added: a read of any line but
  // the one being added would fail.
  ASSERT_EQ(entries.Start(), Failure::kNone);
  for (std::size_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(entries.Add(section.PositionOfLine(i)), Failure::kNone) << i;
    section.EndTextAt(section.PositionOfLine(i));
  }
  EXPECT_FALSE(section.Lookup().Failed()) << "one key read per entry";
  EXPECT_EQ(entries.Sort(), Failure::kNone);
  EXPECT_FALSE(section.Lookup().Failed()) << "nothing left to merge";
}

// Input in falling order, so that every entry stays in the array itself.
TEST(EntryArray, RoomGrowsByHalfAtLeast500) {
  std::mt19937 random(5);
  Section section(Shaped("falling", 1002, random));
  EntryArray entries(section.Lookup());
  ASSERT_EQ(entries.Start(), Failure::kNone);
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
  std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
  EntryArray entries(*lookup);
  ASSERT_EQ(entries.Start(), Failure::kNone);
  EXPECT_EQ(entries.Add(0), Failure::kNone);
  EXPECT_EQ(entries.Add(500), Failure::kCannotRead);
}

}  // namespace
}  // namespace zentril
