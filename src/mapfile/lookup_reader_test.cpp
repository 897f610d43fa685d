// Re-reading lines at stored positions, beside a line reader on the same
// file, and what happens when the file changes under the readers.
#include "mapfile/lookup_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapfile/line_reader.h"
#include "reader_test_support.h"
#include "test_support.h"

namespace zentril {
namespace {

using testing::LookupOnFile;
using testing::MarkingInUse;
using testing::NameOf;
using testing::Read;
using testing::ReferenceRead;
using testing::TempDir;

std::string ReadAtText(LookupReader& reader, LinePosition position) {
  LineBuffer line;
  if (reader.ReadAt(position, line) != Failure::kNone) return "<error>";
  return std::string(line.Text());
}

std::string ReadKeyAtText(LookupReader& reader, LinePosition position) {
  std::string_view key = "not set";
  if (reader.ReadKeyAt(position, 11, key) != Failure::kNone) {
    return key.empty() ? "<error>" : "<error, but a key>";
  }
  return std::string(key);
}

TEST(LookupReader, FindsEveryLineAtTheLineReadersPositions) {
  TempDir dir;
  const std::string map =
      "first\r\n\r sec\rond\r\n" + std::string(250, 'w') + "\r\nlast";
  std::optional<LookupReader> lookup = LookupOnFile(dir / "m", map);
  Failure lines_failure = Failure::kNone;
  std::optional<LineReader> lines =
      LineReader::Open((dir / "m").c_str(), lines_failure);
  ASSERT_TRUE(lines && lookup);
  LineBuffer line;
  int count = 0;
  for (LinePosition at = lines->Tell();
       lines->ReadLine(line) == Failure::kNone && !line.Ended();
       at = lines->Tell(), ++count) {
    LineBuffer again;
    ASSERT_EQ(lookup->ReadAt(at, again), Failure::kNone);
    EXPECT_EQ(again.Text(), line.Text()) << at;
    EXPECT_EQ(again.consumed, line.consumed) << at;
  }
  EXPECT_EQ(count, 5);  // the long line is read in two parts
  EXPECT_FALSE(LookupReaderTestPeer::Failed(*lookup));
}

TEST(LookupReader, UnterminatedLastLineIsFoundEachTime) {
  TempDir dir;
  std::optional<LookupReader> lookup = LookupOnFile(dir / "m", "aaaa\r\nlast");
  ASSERT_TRUE(lookup);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadAtText(*lookup, 6), "last");
    EXPECT_EQ(ReadAtText(*lookup, 0), "aaaa");
  }
}

TEST(LookupReader, KeyIsTheStartOfTheLine) {
  TempDir dir;
  const std::string map = " 0001:0000 name\r\nab\rcdefghijklmn\r\nab\r\n 1\x1A";
  std::optional<LookupReader> lookup = LookupOnFile(dir / "m", map);
  ASSERT_TRUE(lookup);
  struct {
    LinePosition at;
    std::string prefix;
  } cases[] = {{0, " 0001:0000 "}, {17, "abcdefghijk"}, {34, "ab"}, {38, " 1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReadKeyAtText(*lookup, c.at), c.prefix) << c.at;
  }
}

// A position where no line starts (at the end of the text, past the file,
// before it) is an error for a line and for a key alike; the reader keeps
// the failure, and still finds the lines that are there.
TEST(LookupReader, PositionWithNoLineIsAnErrorThatStays) {
  struct {
    const char* what;
    std::string (*read)(LookupReader& reader, LinePosition position);
  } cases[] = {{"a line", ReadAtText}, {"a key", ReadKeyAtText}};
  for (const auto& c : cases) {
    TempDir dir;
    std::optional<LookupReader> lookup =
        LookupOnFile(dir / "m", "abc\r\n\x1Arest of the line\r\n");
    ASSERT_TRUE(lookup) << c.what;
    EXPECT_EQ(c.read(*lookup, 0), "abc") << c.what;
    EXPECT_FALSE(LookupReaderTestPeer::Failed(*lookup)) << c.what;
    for (const LinePosition at : {5, 100, -1}) {
      EXPECT_EQ(c.read(*lookup, at), "<error>") << c.what << " at " << at;
    }
    EXPECT_TRUE(LookupReaderTestPeer::Failed(*lookup)) << c.what;
    EXPECT_EQ(c.read(*lookup, 0), "abc") << c.what;
    EXPECT_TRUE(LookupReaderTestPeer::Failed(*lookup)) << c.what;
  }
}

TEST(LookupReader, PositionsPastTwoGibibytes) {
  TempDir dir;
  const LinePosition far = 3'000'000'000LL;
  {
    const int fd = open((dir / "m").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string lines = "\n 0001:0010 far\r\nlast line\r\n";
    ASSERT_EQ(pwrite(fd, lines.data(), lines.size(), far - 1),
              static_cast<ssize_t>(lines.size()));
    close(fd);
  }
  Failure lookup_failure = Failure::kNone;
  std::optional<LookupReader> lookup =
      LookupReader::Open((dir / "m").c_str(), lookup_failure);
  ASSERT_TRUE(lookup);
  EXPECT_EQ(ReadAtText(*lookup, far), " 0001:0010 far");
  EXPECT_EQ(ReadAtText(*lookup, far + 16), "last line");
  EXPECT_EQ(ReadAtText(*lookup, far - 199), std::string(198, '\0'));
}

// A map truncated while open: the pages that went away read as an error,
// never as a crash, and the file no longer counts as intact.
TEST(LookupReader, FileTruncatedUnderTheReader) {
  TempDir dir;
  std::string map;
  for (int i = 0; i < 4000; ++i)
    map += " 0001:0000 line " + std::to_string(i) + "\r\n";
  std::optional<LookupReader> lookup = LookupOnFile(dir / "m", map);
  Failure lines_failure = Failure::kNone;
  std::optional<LineReader> lines =
      LineReader::Open((dir / "m").c_str(), lines_failure);
  ASSERT_TRUE(lookup && lines);
  EXPECT_TRUE(lookup->Intact());
  ASSERT_EQ(truncate((dir / "m").c_str(), 100), 0);

  EXPECT_EQ(ReadAtText(*lookup, 30000), "<error>") << "page gone";
  EXPECT_TRUE(LookupReaderTestPeer::Failed(*lookup));
  EXPECT_FALSE(lookup->Intact());
  EXPECT_EQ(ReadKeyAtText(*lookup, 0), "<error>") << "the key's quick path";
  LineBuffer line;
  Failure result = Failure::kNone;
  do {
    result = lines->ReadLine(line);
  } while (result == Failure::kNone && !line.Ended());
  EXPECT_EQ(result, Failure::kCannotRead);
  EXPECT_FALSE(lines->Intact());
}

TEST(LookupReader, FileTruncatedWithinItsLastPageIsNotIntact) {
  TempDir dir;
  std::optional<LookupReader> lookup =
      LookupOnFile(dir / "m", "aaaa\r\nbbbb\r\n");
  ASSERT_TRUE(lookup);
  ASSERT_EQ(truncate((dir / "m").c_str(), 6), 0);
  EXPECT_FALSE(lookup->Intact());
}

// The lookup reader re-reads lines in whatever order the entries come: on,
// back (a section in falling order) and scattered. Its marks of the bytes
// are kept from one read to the next, so each order must find the lines the
// byte rules find, whatever lines lie between.
TEST(LookupReader, AgreesWithTheByteRulesInAnyOrderOfReads) {
  std::mt19937 random(9);
  std::string bytes;
  while (bytes.size() < 60000) {
    // Mostly usual lines of any length, some long ones, a few odd bytes.
    const int length = std::uniform_int_distribution<>(0, 99)(random) < 90
                           ? std::uniform_int_distribution<>(0, 70)(random)
                           : std::uniform_int_distribution<>(60, 230)(random);
    for (int i = 0; i < length; ++i) {
      const int pick = std::uniform_int_distribution<>(0, 399)(random);
      bytes += pick == 0   ? '\r'
               : pick == 1 ? '\0'
                           : static_cast<char>('a' + pick % 26);
    }
    bytes += std::uniform_int_distribution<>(0, 9)(random) == 0 ? "\n" : "\r\n";
  }
  std::vector<LinePosition> starts;
  for (std::size_t at = 0; at < bytes.size();) {
    bool ok = false;
    starts.push_back(static_cast<LinePosition>(at));
    at = static_cast<std::size_t>(ReferenceRead(bytes, at, ok).tell);
  }
  TempDir dir;
  std::vector<LinePosition> back(starts.rbegin(), starts.rend());
  std::vector<LinePosition> scattered = starts;
  std::shuffle(scattered.begin(), scattered.end(), random);
  for (const LineEndMarking marking : AvailableLineEndMarkings()) {
    const MarkingInUse in_use(marking);
    for (const auto* order : {&starts, &back, &scattered}) {
      std::optional<LookupReader> lookup = LookupOnFile(dir / "m", bytes);
      ASSERT_TRUE(lookup);
      for (const LinePosition at : *order) {
        bool ok = false;
        const Read expected =
            ReferenceRead(bytes, static_cast<std::size_t>(at), ok);
        LineBuffer line;
        ASSERT_EQ(lookup->ReadAt(at, line), Failure::kNone)
            << at << " " << NameOf(marking);
        ASSERT_EQ(std::string(line.Text()), expected.text)
            << at << " " << NameOf(marking);
        ASSERT_EQ(line.consumed, expected.consumed)
            << at << " " << NameOf(marking);
        ASSERT_EQ(ReadKeyAtText(*lookup, at), expected.text.substr(0, 11))
            << at << " " << NameOf(marking);
      }
    }
  }
}

}  // namespace
}  // namespace zentril
