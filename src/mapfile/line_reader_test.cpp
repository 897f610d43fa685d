// The line rules: CR bytes dropped anywhere, the first 0x1A ends the text,
// at most 199 characters a read, and the positions that find a line again.
#include "mapfile/line_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapfile/line_scan.h"
#include "mapfile/lookup_reader.h"
#include "test_support.h"

namespace zentril {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct Read {
  std::string text;
  int consumed;
  LinePosition tell;  // after the read
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
  return out << "{\"" << read.text << "\" (" << read.text.size() << "), "
             << read.consumed << ", " << read.tell << "}";
}

std::vector<Read> ReadAll(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "m", bytes);
  std::optional<LineReader> reader = LineReader::Open((dir / "m").c_str());
  EXPECT_TRUE(reader);
  std::vector<Read> reads;
  LineBuffer line;
  while (reader->ReadLine(line) == ReadResult::kLine) {
    reads.push_back({std::string(line.Text()), line.consumed, reader->Tell()});
  }
  EXPECT_EQ(reader->ReadLine(line), ReadResult::kEnd) << "stays ended";
  EXPECT_EQ(line.consumed, 0);
  EXPECT_EQ(line.length, 0u);
  return reads;
}

TEST(LineReader, Rules) {
  const std::string l198(198, 'l');
  const std::string l199(199, 'l');
  const std::string l250(250, 'l');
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
      {"0x1A inside a line", "ab\x1A" "cd\n", {{"ab", 2, 2}}},
      {"unterminated last line", "a\nlast", {{"a", 2, 2}, {"last", 4, 6}}},
      {"NUL is stored", std::string("a\0b\n", 4), {{std::string("a\0b", 3), 4, 4}}},
      {"bytes 0x80 and up", "\x80\xff\n", {{"\x80\xff", 3, 3}}},
      {"197 characters", std::string(197, 'l') + "\r\n",
       {{std::string(197, 'l'), 198, 199}}},
      {"198 characters take the LF as the 199th", l198 + "\r\nx",
       {{l198, 199, 200}, {"x", 1, 201}}},
      {"199 characters leave the line end for the next read", l199 + "\r\n",
       {{l199, 199, 199}, {"", 1, 201}}},
      {"250 characters", l250 + "\n",
       {{l199, 199, 199}, {std::string(51, 'l'), 52, 251}}},
      {"CRs are not counted toward 199",
       std::string(300, '\r') + l198 + "\r\n", {{l198, 199, 500}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.reads) << c.what;
  }
}

TEST(LineReader, TellIsZeroBeforeTheFirstRead) {
  TempDir dir;
  WriteFile(dir / "m", "abc\r\n");
  EXPECT_EQ(LineReader::Open((dir / "m").c_str())->Tell(), 0);
}

TEST(LineReader, OpensOnlyRegularFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  ASSERT_EQ(mkfifo((dir / "f").c_str(), 0600), 0);
  EXPECT_FALSE(LineReader::Open((dir / "d").c_str()));
  EXPECT_FALSE(LineReader::Open((dir / "f").c_str())) << "without blocking";
  EXPECT_FALSE(LineReader::Open("/dev/null"));
  EXPECT_FALSE(LineReader::Open((dir / "missing").c_str()));
}

// The same rules, one byte at a time, as plainly as they can be said: the
// reader's quick path for common lines must agree with them on any bytes.
Read ReferenceRead(const std::string& bytes, std::size_t position, bool& ok) {
  Read read{"", 0, 0};
  std::size_t at = position;
  bool ended = false;
  while (read.consumed < 199) {
    if (at == bytes.size() || bytes[at] == '\x1A') {
      ended = true;
      break;
    }
    const char byte = bytes[at++];
    if (byte == '\r') continue;
    ++read.consumed;
    if (byte == '\n') break;
    read.text += byte;
  }
  read.tell = static_cast<LinePosition>(at);
  ok = !(ended && read.text.empty());
  return read;
}

TEST(LineScan, AgreesWithTheByteRulesOnRandomBytes) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x1A', '\0', '\x80', ' '};
  for (int round = 0; round < 3000; ++round) {
    // Mostly plain characters, in lines around the 199-character limit.
    const int plain_run = std::uniform_int_distribution<>(0, 260)(random);
    std::string bytes;
    while (bytes.size() < 1200) {
      const int pick = std::uniform_int_distribution<>(0, plain_run + 8)(random);
      bytes += pick < plain_run ? 'x' : alphabet[pick % 8];
    }
    const std::span<const unsigned char> file{
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    ControlByteFinder finder(file);  // walks on with the reads, as a reader's does
    std::size_t position = 0;
    for (int reads = 0; reads < 40; ++reads) {
      bool expect_ok = false;
      const Read expected = ReferenceRead(bytes, position, expect_ok);
      LineBuffer line;
      const ScanResult scan = ScanLine(file, position, finder, line);
      ASSERT_EQ(scan.end != ScanEnd::kNoLine, expect_ok) << round;
      if (!expect_ok) break;
      const Read got{std::string(line.Text()), line.consumed,
                     static_cast<LinePosition>(scan.next)};
      ASSERT_EQ(got, expected) << "round " << round << " at " << position;
      if (scan.end == ScanEnd::kLastLine) break;
      position = scan.next;
    }
  }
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
      bytes += pick == 0 ? '\r' : pick == 1 ? '\0' : static_cast<char>('a' + pick % 26);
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
  WriteFile(dir / "m", bytes);
  std::vector<LinePosition> back(starts.rbegin(), starts.rend());
  std::vector<LinePosition> scattered = starts;
  std::shuffle(scattered.begin(), scattered.end(), random);
  for (const auto* order : {&starts, &back, &scattered}) {
    std::optional<LookupReader> lookup = LookupReader::Open((dir / "m").c_str());
    ASSERT_TRUE(lookup);
    for (const LinePosition at : *order) {
      bool ok = false;
      const Read expected = ReferenceRead(bytes, static_cast<std::size_t>(at), ok);
      LineBuffer line;
      ASSERT_EQ(lookup->ReadAt(at, line), ReadResult::kLine) << at;
      ASSERT_EQ(std::string(line.Text()), expected.text) << at;
      ASSERT_EQ(line.consumed, expected.consumed) << at;
    }
  }
}

}  // namespace
}  // namespace zentril
