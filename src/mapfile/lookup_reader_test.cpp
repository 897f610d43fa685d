// Re-reading lines at stored positions, beside a line reader on the same
// file, and what happens when the file changes under the readers.
#include "mapfile/lookup_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "mapfile/line_reader.h"
#include "test_support.h"

namespace zentril {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string ReadAtText(const LookupReader& reader, LinePosition position) {
  LineBuffer line;
  if (reader.ReadAt(position, line) != ReadResult::kLine) return "<error>";
  return std::string(line.Text());
}

TEST(LookupReader, FindsEveryLineAtTheLineReadersPositions) {
  TempDir dir;
  const std::string map =
      "first\r\n\r sec\rond\r\n" + std::string(250, 'w') + "\r\nlast";
  WriteFile(dir / "m", map);
  std::optional<LineReader> lines = LineReader::Open((dir / "m").c_str());
  std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
  ASSERT_TRUE(lines && lookup);
  LineBuffer line;
  int count = 0;
  for (LinePosition at = lines->Tell(); lines->ReadLine(line) == ReadResult::kLine;
       at = lines->Tell(), ++count) {
    LineBuffer again;
    ASSERT_EQ(lookup->ReadAt(at, again), ReadResult::kLine);
    EXPECT_EQ(again.Text(), line.Text()) << at;
    EXPECT_EQ(again.consumed, line.consumed) << at;
  }
  EXPECT_EQ(count, 5);  // the long line is read in two parts
  EXPECT_FALSE(lookup->Failed());
}

TEST(LookupReader, UnterminatedLastLineIsFoundEachTime) {
  TempDir dir;
  WriteFile(dir / "m", "aaaa\r\nlast");
  std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadAtText(*lookup, 6), "last");
    EXPECT_EQ(ReadAtText(*lookup, 0), "aaaa");
  }
}

TEST(LookupReader, PrefixIsTheStartOfTheLine) {
  TempDir dir;
  const std::string map = " 0001:0000 name\r\nab\rcdefghijklmn\r\nab\r\n 1\x1A";
  WriteFile(dir / "m", map);
  std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
  struct {
    LinePosition at;
    std::string prefix;
  } cases[] = {{0, " 0001:0000 "}, {17, "abcdefghijk"}, {34, "ab"}, {38, " 1"}};
  for (const auto& c : cases) {
    LineBuffer scratch;
    std::string_view prefix;
    ASSERT_TRUE(lookup->ReadPrefixAt(c.at, 11, scratch, prefix)) << c.at;
    EXPECT_EQ(prefix, c.prefix) << c.at;
  }
}

TEST(LookupReader, PositionWithNoLineIsAnErrorThatStays) {
  TempDir dir;
  WriteFile(dir / "m", "abc\r\n\x1Arest\r\n");
  std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
  EXPECT_EQ(ReadAtText(*lookup, 0), "abc");
  EXPECT_FALSE(lookup->Failed());
  for (const LinePosition at : {5, 100, -1}) {
    EXPECT_EQ(ReadAtText(*lookup, at), "<error>") << at;
  }
  EXPECT_TRUE(lookup->Failed());
  EXPECT_EQ(ReadAtText(*lookup, 0), "abc");
  EXPECT_TRUE(lookup->Failed());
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
  std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
  ASSERT_TRUE(lookup);
  EXPECT_EQ(ReadAtText(*lookup, far), " 0001:0010 far");
  EXPECT_EQ(ReadAtText(*lookup, far + 16), "last line");
  EXPECT_EQ(ReadAtText(*lookup, far - 199), std::string(198, '\0'));
}

// A map cut short while open: the pages that went away read as an error,
// never as a crash, and the file no longer counts as intact.
TEST(LookupReader, FileCutShortUnderTheReader) {
  TempDir dir;
  std::string map;
  for (int i = 0; i < 4000; ++i) map += " 0001:0000 line " + std::to_string(i) + "\r\n";
  WriteFile(dir / "m", map);
  std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
  std::optional<LineReader> lines = LineReader::Open((dir / "m").c_str());
  ASSERT_TRUE(lookup && lines);
  EXPECT_TRUE(lookup->Intact());
  ASSERT_EQ(truncate((dir / "m").c_str(), 100), 0);

  EXPECT_EQ(ReadAtText(*lookup, 30000), "<error>") << "page gone";
  EXPECT_TRUE(lookup->Failed());
  EXPECT_FALSE(lookup->Intact());
  LineBuffer line;
  ReadResult result = ReadResult::kLine;
  while (result == ReadResult::kLine) result = lines->ReadLine(line);
  EXPECT_EQ(result, ReadResult::kError);
  EXPECT_FALSE(lines->Intact());
}

TEST(LookupReader, FileCutWithinItsLastPageIsNotIntact) {
  TempDir dir;
  WriteFile(dir / "m", "aaaa\r\nbbbb\r\n");
  std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
  ASSERT_EQ(truncate((dir / "m").c_str(), 6), 0);
  EXPECT_FALSE(lookup->Intact());
}

}  // namespace
}  // namespace zentril
