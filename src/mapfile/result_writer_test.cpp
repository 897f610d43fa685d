// The result file's bytes for lines written zero-copy from the mapping,
// copied from the line buffer and given as text, and what the writer returns
// and leaves behind when a write fails.
#include "mapfile/result_writer.h"

#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapfile/fast_paths.h"
#include "mapfile/lookup_reader.h"
#include "reader_test_support.h"
#include "test_support.h"

namespace zentril {

// A writer that preallocates no room, as on every file system but ext4.
// Finish then truncates nothing, so that after a failed batch only the
// failure's own truncation leaves the file in whole lines; with room
// preallocated, Finish's truncation to the bytes written hides its absence.
struct ResultWriterTestPeer {
  static std::optional<ResultWriter> CreateWithoutReserve(const char* name,
                                                          Failure& failure) {
    std::optional<OutputFile> file = OutputFile::Create(name, {}, failure);
    if (!file) return std::nullopt;
    return ResultWriter(std::move(*file), false);
  }
};

namespace {

using testing::BeginsWith;
using testing::Dos;
using testing::LookupOnFile;
using testing::ReadFile;
using testing::SameBytes;
using testing::TempDir;

// One call of WriteLine: the line of the map at `line`, read from the map,
// or `text` when `line` is negative.
struct Write {
  int line = -1;
  std::string text;
};

struct Case {
  const char* what;
  std::vector<std::string> map;  // the map's lines, each with its ending
  std::vector<Write> writes;
};

// The text of a map line as the result gets it: every CR dropped, the LF
// that ends it too.
std::string TextOf(const std::string& map_line) {
  std::string text;
  for (const char c : map_line) {
    if (c != '\r' && c != '\n') text += c;
  }
  return text;
}

std::string Expected(const Case& c) {
  std::vector<std::string> texts;
  for (const Write& write : c.writes) {
    texts.push_back(write.line < 0 ? write.text : TextOf(c.map[write.line]));
  }
  return Dos(texts);
}

// The map file of a case, read back through a lookup reader.
class Map {
 public:
  Map(const TempDir& dir, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
      positions_.push_back(static_cast<LinePosition>(bytes.size()));
      bytes += line;
    }
    reader_ = LookupOnFile(dir / "m", bytes);
  }

  bool Read(int line, LineBuffer& buffer) {
    return reader_ &&
           reader_->ReadAt(positions_[line], buffer) == Failure::kNone;
  }

 private:
  std::vector<LinePosition> positions_;
  std::optional<LookupReader> reader_;
};

// What each WriteLine of `writes` returned, in order, up to a line that
// cannot be read, which fails the test. One line buffer serves all reads, as
// in a run: the writer may not keep anything of it but the bytes of the map
// it points to.
std::vector<Failure> WriteAll(Map& map, const std::vector<Write>& writes,
                              ResultWriter& writer) {
  std::vector<Failure> results;
  LineBuffer line;
  for (const Write& write : writes) {
    if (write.line < 0) {
      results.push_back(writer.WriteLine(write.text));
    } else if (map.Read(write.line, line)) {
      results.push_back(writer.WriteLine(line));
    } else {
      ADD_FAILURE() << "cannot read line " << write.line;
      break;
    }
  }
  return results;
}

// `count` lines of `width` characters, each numbered, then `ending`.
std::vector<std::string> Lines(int count, std::size_t width,
                               const std::string& ending = "\r\n") {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string text = " 0001:" + std::to_string(100000 + i) + " name_";
    text.resize(width, static_cast<char>('a' + i % 26));
    lines.push_back(text + ending);
  }
  return lines;
}

std::vector<Write> InOrder(int count) {
  std::vector<Write> writes;
  for (int i = 0; i < count; ++i) writes.push_back({i, ""});
  return writes;
}

// The lines in blocks of `block` consecutive ones, the blocks last to first.
std::vector<Write> BlocksReversed(int count, int block) {
  std::vector<Write> writes;
  for (int first = count - block; first >= 0; first -= block) {
    for (int i = first; i < first + block; ++i) writes.push_back({i, ""});
  }
  return writes;
}

// Every 7th line has a CR inside it, so it is copied, and breaks the span
// of the lines around it; every 100th write is a text between the lines.
Case Mixed() {
  Case c{"mixed: zero-copy spans, copied lines, texts", Lines(20000, 50), {}};
  for (int i = 0; i < 20000; ++i) {
    if (i % 7 == 3) c.map[i].insert(c.map[i].begin() + 10, '\r');
    if (i % 100 == 0) c.writes.push_back({-1, "text " + std::to_string(i)});
    c.writes.push_back({i, ""});
  }
  return c;
}

// Each case's result, written through the writer and closed, is the DOS
// text of its lines. The limits behind the cases: consecutive map lines go
// out as one piece from 512 bytes on, the writer holds up to 1 MiB and 1024
// pieces before it writes, in a 256 KiB buffer.
TEST(ResultWriter, WritesEachLineAsDosText) {
  const Case cases[] = {
      {"consecutive lines, short in all (copied)", Lines(5, 40), InOrder(5)},
      {"consecutive lines, one piece", Lines(100, 40), InOrder(100)},
      {"consecutive lines over the held limit", Lines(30000, 60),
       InOrder(30000)},
      {"single lines out of order, over the buffer", Lines(8000, 60),
       BlocksReversed(8000, 1)},
      {"short spans out of order", Lines(3000, 40), BlocksReversed(3000, 5)},
      {"spans of a piece each, over the piece limit", Lines(1100 * 15, 40),
       BlocksReversed(1100 * 15, 15)},
      {"copied lines: a CR inside, or LF alone",
       {"a\rb\r\n", "\r\rcd\r\n", "ef\r\r\n", "lf only\n", "x\r\n"},
       {{0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, ""}, {0, ""}}},
      {"copied lines over the buffer", Lines(6000, 60, "\n"), InOrder(6000)},
      Mixed(),
      {"empty lines",
       {"\r\n", "\n", "\r\n", "\r\n"},
       {{0, ""}, {1, ""}, {-1, ""}, {2, ""}, {3, ""}, {0, ""}}},
      {"the last line without LF",
       {"first\r\n", "second\r\n", "last"},
       {{0, ""}, {1, ""}, {2, ""}, {1, ""}}},
      {"the last line ended by a CR alone",
       {"first\r\n", "last\r"},
       {{0, ""}, {1, ""}}},
      {"texts only",
       {},
       {{-1, "  Address         Publics by Value"}, {-1, ""}}},
      {"nothing at all", {}, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Map map(dir, c.map);
    Failure failure = Failure::kNone;
    std::optional<ResultWriter> writer =
        ResultWriter::Create((dir / "result").c_str(), {}, 0, failure);
    ASSERT_TRUE(writer) << c.what;
    for (const Failure result : WriteAll(map, c.writes, *writer)) {
      ASSERT_EQ(result, Failure::kNone) << c.what;
    }
    EXPECT_EQ(writer->Finish(), Failure::kNone) << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(dir / "result"), Expected(c))) << c.what;
  }
}

// Room preallocated for `size` bytes of the result, and `lines` lines of 62
// bytes written: more room than is written, less, or none.
struct Preallocated {
  std::uint64_t size;
  int lines;
};
constexpr Preallocated kPreallocated[] = {
    {0, 3}, {64 << 20, 3}, {1, 30000}, {64 << 20, 0}};

// Writes the lines of `c` to the result in `dir` and finishes it; `expected`
// gets what the result should hold, `blocks_before` the 512-byte blocks the
// file had before its first line.
void WritePreallocated(const TempDir& dir, const Preallocated& c,
                       std::string& expected, blkcnt_t& blocks_before) {
  const Case lines{"", Lines(c.lines, 60), InOrder(c.lines)};
  expected = Expected(lines);
  Map map(dir, lines.map);
  Failure failure = Failure::kNone;
  std::optional<ResultWriter> writer =
      ResultWriter::Create((dir / "result").c_str(), {}, c.size, failure);
  ASSERT_TRUE(writer);
  struct stat info {};
  ASSERT_EQ(stat((dir / "result").c_str(), &info), 0);
  blocks_before = info.st_blocks;
  for (const Failure result : WriteAll(map, lines.writes, *writer)) {
    ASSERT_EQ(result, Failure::kNone);
  }
  ASSERT_EQ(writer->Finish(), Failure::kNone);
}

// The result holds the lines written, whatever room was preallocated for it.
TEST(ResultWriter, PreallocatedRoomChangesNoByte) {
  for (const Preallocated& c : kPreallocated) {
    TempDir dir;
    std::string expected;
    blkcnt_t blocks_before = 0;
    ASSERT_NO_FATAL_FAILURE(WritePreallocated(dir, c, expected, blocks_before))
        << c.size;
    EXPECT_TRUE(SameBytes(ReadFile(dir / "result"), expected)) << c.size;
  }
}

// The room preallocated and not written goes back when the result is
// finished: the file keeps the blocks its bytes need, and no more. Only ext4
// has the room preallocated (kReserveResult).
TEST(ResultWriter, GivesBackThePreallocatedRoomNotWritten) {
  if (!kReserveResult) GTEST_SKIP() << "this build preallocates no room";
  {
    const TempDir dir;
    struct statfs volume {};
    if (statfs(dir.Path().c_str(), &volume) != 0 ||
        volume.f_type != EXT4_SUPER_MAGIC) {
      GTEST_SKIP() << "room is preallocated on ext4 only, and "
                   << dir.Path().parent_path() << " is not on ext4";
    }
  }
  for (const Preallocated& c : kPreallocated) {
    TempDir dir;
    std::string expected;
    blkcnt_t blocks_before = 0;
    ASSERT_NO_FATAL_FAILURE(WritePreallocated(dir, c, expected, blocks_before))
        << c.size;
    EXPECT_GE(static_cast<std::uint64_t>(blocks_before) * 512, c.size)
        << c.size << ": the room was not preallocated";
    struct stat info {};
    ASSERT_EQ(stat((dir / "result").c_str(), &info), 0);
    EXPECT_LT(static_cast<std::uint64_t>(info.st_blocks) * 512,
              static_cast<std::uint64_t>(info.st_size) + (1 << 20))
        << c.size;
  }
}

// What the writes of a case returned in a child process that may make files
// of `limit` bytes at most. SIGXFSZ is ignored there, so a write that reaches
// the limit stops short, and the next one fails. The writer preallocates no
// room, whatever the file system.
struct Outcome {
  int first_failed = -1;  // the first WriteLine that failed, if any
  Failure failure = Failure::kNone;
  bool all_later_failed = true;  // every later WriteLine returned it too
  Failure finish = Failure::kNone;
};

Outcome WriteLimited(const TempDir& dir, const Case& c, rlim_t limit) {
  int channel[2];
  if (pipe(channel) != 0) {
    ADD_FAILURE() << c.what << ": no pipe";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Outcome outcome;
    const rlimit size_limit{limit, limit};
    signal(SIGXFSZ, SIG_IGN);
    Map map(dir, c.map);
    if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0) _exit(1);
    Failure failure = Failure::kNone;
    std::optional<ResultWriter> writer =
        ResultWriterTestPeer::CreateWithoutReserve((dir / "result").c_str(),
                                                   failure);
    if (!writer) _exit(1);
    const std::vector<Failure> results = WriteAll(map, c.writes, *writer);
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (outcome.first_failed < 0 && results[i] != Failure::kNone) {
        outcome.first_failed = static_cast<int>(i);
        outcome.failure = results[i];
      } else if (outcome.first_failed >= 0 && results[i] != outcome.failure) {
        outcome.all_later_failed = false;
      }
    }
    outcome.finish = writer->Finish();
    const bool sent =
        write(channel[1], &outcome, sizeof outcome) == sizeof outcome;
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  Outcome outcome;
  const bool received =
      read(channel[0], &outcome, sizeof outcome) == sizeof outcome;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << c.what;
  return outcome;
}

// A write that fails partway, in a batch of pieces of the map or of copied
// lines: every later call returns kCannotWrite without writing, Finish
// returns it again, and the file is truncated to the lines written whole
// before it. A failure in the last batch shows at Finish only.
TEST(ResultWriter, FailedWriteRefusesTheRestAndLeavesWholeLines) {
  struct {
    Case c;
    rlim_t limit;
    bool fails_before_finish;
  } cases[] = {
      {{"zero-copy lines", Lines(80000, 40), InOrder(80000)}, 1200001, true},
      {{"single lines out of order, copied", Lines(80000, 40),
        BlocksReversed(80000, 1)},
       1200001,
       true},
      {{"lines ended by LF alone, copied", Lines(80000, 40, "\n"),
        InOrder(80000)},
       1200001,
       true},
      {{"the last batch", Lines(200, 40), InOrder(200)}, 5001, false},
  };
  for (const auto& [c, limit, fails_before_finish] : cases) {
    TempDir dir;
    const Outcome outcome = WriteLimited(dir, c, limit);
    EXPECT_EQ(outcome.first_failed >= 0, fails_before_finish) << c.what;
    EXPECT_EQ(outcome.failure,
              fails_before_finish ? Failure::kCannotWrite : Failure::kNone)
        << c.what;
    EXPECT_TRUE(outcome.all_later_failed) << c.what;
    EXPECT_EQ(outcome.finish, Failure::kCannotWrite) << c.what;

    const std::string result = ReadFile(dir / "result").value_or("<none>");
    EXPECT_LE(result.size(), limit) << c.what;
    EXPECT_TRUE(result.empty() || result.ends_with("\r\n")) << c.what;
    EXPECT_TRUE(BeginsWith(Expected(c), result)) << c.what;
  }
}

// A map truncated after its lines were read and before they are written:
// the writer reports the lost page as a read failure, whether the lines go
// out as a piece of the map (the write from it fails) or are copied (the
// copy reads zeros and raises the map's fault flag), and leaves nothing of
// the batch in the file, though the failed write may have put its start
// there. The writer preallocates no room, whatever the file system.
TEST(ResultWriter, MapTruncatedUnderTheWriterIsCannotRead) {
  const struct {
    const char* what;
    int count;  // consecutive lines from the middle of the map
  } cases[] = {
      {"one piece of the map", 100},
      {"copied lines", 3},
  };
  for (const auto& [what, count] : cases) {
    TempDir dir;
    const std::vector<std::string> lines = Lines(4000, 40);
    Map map(dir, lines);
    std::vector<LineBuffer> read(count);
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(map.Read(2000 + i, read[i])) << what;
    Failure failure = Failure::kNone;
    std::optional<ResultWriter> writer =
        ResultWriterTestPeer::CreateWithoutReserve((dir / "result").c_str(),
                                                   failure);
    ASSERT_TRUE(writer) << what;
    ASSERT_EQ(truncate((dir / "m").c_str(), 100), 0);

    EXPECT_EQ(writer->WriteLine("before"), Failure::kNone) << what;
    for (const LineBuffer& line : read) {
      // The lost page may show at once, or when the batch is written.
      const Failure result = writer->WriteLine(line);
      EXPECT_TRUE(result == Failure::kNone || result == Failure::kCannotRead)
          << what;
    }
    EXPECT_EQ(writer->Finish(), Failure::kCannotRead) << what;
    EXPECT_TRUE(SameBytes(ReadFile(dir / "result"), "")) << what;
  }
}

}  // namespace
}  // namespace zentril
