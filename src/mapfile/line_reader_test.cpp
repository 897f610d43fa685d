// The line rules as the line reader applies them from the first line to the
// last: CR bytes dropped anywhere, the first 0x1A ends the text, at most 199
// characters a read, and where each read leaves the reader.
#include "mapfile/line_reader.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "test_support.h"

namespace zentril {
namespace {

using testing::MarkingInUse;
using testing::NameOf;
using testing::Read;
using testing::TempDir;
using testing::WriteFile;

// The reads of `bytes` from the first line to the last, into `reads`.
void ReadAll(const std::string& bytes, std::vector<Read>& reads) {
  TempDir dir;
  WriteFile(dir / "m", bytes);
  Failure failure = Failure::kNone;
  std::optional<LineReader> reader =
      LineReader::Open((dir / "m").c_str(), failure);
  ASSERT_TRUE(reader) << "the map does not open";
  LineBuffer line;
  while (reader->ReadLine(line) == Failure::kNone && !line.Ended()) {
    // The text may still lie in the mapping, which is valid only while the reader is open, and the
    // next read refills `line`; hence the copy into a string.
    reads.push_back({std::string(line.Text()), line.consumed, reader->Tell()});
  }
  // The loop has already seen the end once. Reading again checks that the reader stays there, also
  // when a 0x1A has more bytes behind it.
  EXPECT_EQ(reader->ReadLine(line), Failure::kNone);
  EXPECT_TRUE(line.Ended()) << "stays ended";
  EXPECT_EQ(line.consumed, 0);
  EXPECT_EQ(line.length, 0u);
}

TEST(LineReader, Rules) {
  // Lengths around the limit of 199: the longest text whose LF still fits in the same read, one
  // that fills a read without its LF, and one that takes two reads, of 199 and 51 characters.
  const std::string l198(198, 'l');
  const std::string l199(199, 'l');
  const std::string l250(250, 'l');
  // Each expected read is the text, the characters taken and Tell() afterwards. "abc" with CR LF
  // takes 4, as the LF counts and the CR does not, and ends at offset 5. With 199 characters the
  // read is full before the CR, so Tell() is 199 and the next read takes the CR LF as an empty
  // line, ending at 201.
  struct {
    const char* what;
    std::string bytes;
    std::vector<Read> reads;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF", "abc\r\nde\r\n", {{"abc", 4, 5}, {"de", 3, 9}}},
      {"LF alone", "abc\nde\n", {{"abc", 4, 4}, {"de", 3, 7}}},
      {"CR inside a line", "ab\rcd\n", {{"abcd", 5, 6}}},
      {"CRs before a line", "a\n\r\rb\n", {{"a", 2, 2}, {"b", 2, 6}}},
      {"empty line", "\r\n\n", {{"", 1, 2}, {"", 1, 3}}},
      {"nothing but a CR", "\r", {}},
      {"0x1A ends the text", "x\r\n\x1Ay\r\n", {{"x", 2, 3}}},
      {"0x1A inside a line",
       "ab\x1A"
       "cd\n",
       {{"ab", 2, 2}}},
      {"unterminated last line", "a\nlast", {{"a", 2, 2}, {"last", 4, 6}}},
      {"NUL is stored",
       std::string("a\0b\n", 4),
       {{std::string("a\0b", 3), 4, 4}}},
      {"bytes 0x80 and up", "\x80\xff\n", {{"\x80\xff", 3, 3}}},
      {"197 characters",
       std::string(197, 'l') + "\r\n",
       {{std::string(197, 'l'), 198, 199}}},
      {"198 characters take the LF as the 199th",
       l198 + "\r\nx",
       {{l198, 199, 200}, {"x", 1, 201}}},
      {"199 characters leave the line end for the next read",
       l199 + "\r\n",
       {{l199, 199, 199}, {"", 1, 201}}},
      {"250 characters",
       l250 + "\n",
       {{l199, 199, 199}, {std::string(51, 'l'), 52, 251}}},
      {"CRs are not counted toward 199",
       std::string(300, '\r') + l198 + "\r\n",
       {{l198, 199, 500}}},
  };
  for (const LineEndMarking marking : AvailableLineEndMarkings()) {
    const MarkingInUse in_use(marking);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + NameOf(marking));
      std::vector<Read> reads;
      // A failed ASSERT in ReadAll leaves only ReadAll. This ends the test as well, so a map that
      // did not open is not compared as one without lines.
      ASSERT_NO_FATAL_FAILURE(ReadAll(c.bytes, reads));
      EXPECT_EQ(reads, c.reads);
    }
  }
}

TEST(LineReader, TellIsZeroBeforeTheFirstRead) {
  TempDir dir;
  WriteFile(dir / "m", "abc\r\n");
  Failure failure = Failure::kNone;
  const std::optional<LineReader> reader =
      LineReader::Open((dir / "m").c_str(), failure);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Tell(), 0);
}

TEST(LineReader, OpensOnlyRegularFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo((dir / "f").c_str(), 0600), 0);
  struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"a directory", (dir / "d").string()},
      {"a FIFO, without blocking", (dir / "f").string()},
      {"a device", "/dev/null"},
      {"a missing name", (dir / "missing").string()},
  };
  // A device such as /dev/null can be opened for reading like a file, so a successful open is not
  // enough to accept a name. Every refusal must give the same failure as a missing name.
  for (const auto& c : cases) {
    Failure failure = Failure::kNone;
    EXPECT_FALSE(LineReader::Open(c.name.c_str(), failure)) << c.what;
    EXPECT_EQ(failure, Failure::kNotFound) << c.what;
  }
}

}  // namespace
}  // namespace zentril
