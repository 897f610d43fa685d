// Faults the real binary meets from outside: too few file descriptors, too
// little memory or address space, a file size limit, a console closed early,
// and a map cut short or rewritten by another process while it is read.
// Each must end in a clear message and status 0, never in a crash or in a
// success claimed for a result that lost lines; a closed console alone
// does not fail a run.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zentril::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

const std::string kSorting = "Sorting Publics by Value for x.map";

// These faults belong to the POSIX build; another binary under test
// (OtherBinaryUnderTest) meets them differently or not at all.

// True when `console` is kSorting, progress marks, then `ending`; `marks`
// gets their number.
bool SortingThen(const std::string& console, const std::string& ending,
                 std::size_t& marks) {
  if (!console.starts_with(kSorting) || !console.ends_with(ending) ||
      console.size() < kSorting.size() + ending.size()) {
    return false;
  }
  const std::string middle = console.substr(
      kSorting.size(), console.size() - kSorting.size() - ending.size());
  marks = middle.size();
  return middle.find_first_not_of('.') == std::string::npos;
}

// `count` entries in key order: a ten-digit key, i * step, then `name` and i.
std::vector<std::string> OrderedEntries(int count, int step, const char* name) {
  std::vector<std::string> entries;
  for (int i = 0; i < count; ++i) {
    char entry[48];
    std::snprintf(entry, sizeof entry, "%010d %s%d", i * step, name, i);
    entries.emplace_back(entry);
  }
  return entries;
}

// A map whose section holds `entries`, with a line before and after it.
std::string MapWithSection(const std::vector<std::string>& entries) {
  std::vector<std::string> lines = {"before", kHeading, ""};
  lines.insert(lines.end(), entries.begin(), entries.end());
  lines.insert(lines.end(), {"", "after"});
  return Dos(lines);
}

// Descriptors 0-2 are standard input, output and error; the map's line
// reader takes 3, its second reader 4 and the result file 5. The shell
// closes 3-9 first, so that none is left over from the test itself.
TEST(Fault, TooFewFileDescriptors) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX descriptor limits";
  const std::string map = Dos({kHeading, "", "bbbb", "aaaa"});
  struct {
    const char* what;
    int limit;
    std::string console;
    int status;
  } cases[] = {
      {"no descriptor for the second reader", 4,
       "ZENTRIL:File x.map was not found.\n", 0},
      {"no descriptor for the result file", 5,
       "ZENTRIL:Cannot create temporary file\n", 0},
      {"one more is enough", 6, kSorting + "\n", 1},
  };
  for (const auto& c : cases) {
    for (const bool result_exists : {false, true}) {
      TempDir dir;
      WriteFile(dir / "x.map", map);
      if (result_exists) WriteFile(dir / kResult, "earlier result");
      const ProgramRun run = RunZentril(
          dir.Path(), {"x"},
          "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\nulimit -n " +
              std::to_string(c.limit));
      EXPECT_EQ(run.console, c.console) << c.what;
      EXPECT_EQ(run.status, c.status) << c.what;
      EXPECT_EQ(ReadFile(dir / "x.map"), map) << c.what;
      if (c.status == 1) {
        EXPECT_EQ(ReadFile(dir / kResult), Dos({kHeading, "", "aaaa", "bbbb"}));
      } else if (result_exists) {
        EXPECT_EQ(ReadFile(dir / kResult), "earlier result") << c.what;
      } else {
        EXPECT_FALSE(fs::exists(dir / kResult)) << c.what;
      }
    }
  }
}

// Two million short entries: the map stays small (it is mapped twice, so the
// address space must hold it) while the entries need far more. The limits
// sit well inside the band where the start-up succeeds (about 30 MB with the
// map mapped) and the named allocation fails. When the spare array is what
// fails, every line has been read: all the marks are out.
TEST(Fault, OutOfMemoryForTheEntries) {
#ifdef ZENTRIL_SANITIZED
  GTEST_SKIP() << "ulimit -v leaves no room for the sanitizers' shadow memory";
#endif
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX address space limit";
  constexpr int kEntries = 2000000;
  constexpr std::size_t kAllMarks = kEntries / 101;
  struct {
    const char* what;
    // One ascending run: nothing to merge. Otherwise rising runs of 40 keys,
    // too long to be sorted in key blocks: merged in rounds.
    bool equal_keys;
    int limit_kb;
    bool all_lines_read;
  } cases[] = {
      {"growing the entry array", true, 45000, false},
      {"the spare array for merging", false, 80000, true},
  };
  for (const auto& c : cases) {
    std::string map = Dos({kHeading, ""});
    map.reserve(map.size() + 6 * kEntries);
    char entry[8];
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(entry, sizeof entry, "%04x\r\n",
                    c.equal_keys ? 0xabcdu : static_cast<unsigned>(i % 40));
      map += entry;
    }
    TempDir dir;
    WriteFile(dir / "x.map", map);
    const ProgramRun run = RunZentril(dir.Path(), {"x"},
                                      "ulimit -v " + std::to_string(c.limit_kb));
    std::size_t marks = 0;
    EXPECT_TRUE(SortingThen(run.console, "\nZENTRIL:ERROR Out of memory\n", marks))
        << c.what << ": " << Tail(run.console);
    EXPECT_EQ(marks == kAllMarks, c.all_lines_read) << c.what << ": " << marks;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(dir / kResult), Dos({kHeading, ""})))
        << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(dir / "x.map"), map)) << c.what;
  }
}

// A file size limit stops the result partway, in the middle of whatever
// write reaches it. The file is cut back to the lines written whole before
// that write, both for lines that go out as stretches of the map (an ordered
// section) and for lines copied one by one (a shuffled one). With SIGXFSZ
// at its default as much as with it ignored, the limit shows as a failed
// write, not as a run killed by the signal.
TEST(Fault, FileSizeLimitLeavesWholeLines) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX file size limit";
  std::vector<std::string> sorted = OrderedEntries(200000, 1, "entry_");
  std::vector<std::string> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  const std::string expected = MapWithSection(sorted);
  for (const auto* entries : {&sorted, &shuffled}) {
    for (const char* signal : {"trap '' XFSZ\n", ""}) {
      const std::string what =
          std::string(entries == &sorted ? "ordered" : "shuffled") +
          (*signal != '\0' ? ", SIGXFSZ ignored" : ", SIGXFSZ at its default");
      TempDir dir;
      WriteFile(dir / "x.map", MapWithSection(*entries));
      // 3001 blocks: 1.5 or 3 MB, as the shell counts them, and not at the
      // end of a line; the result is 6 MB.
      const ProgramRun run = RunZentril(dir.Path(), {"x"},
                                        std::string(signal) + "ulimit -f 3001");
      EXPECT_EQ(run.signal, 0) << what;
      std::size_t marks = 0;
      EXPECT_TRUE(SortingThen(
          run.console, "\nZENTRIL:ERROR Cannot write temporary file\n", marks))
          << what << ": " << Tail(run.console);
      EXPECT_EQ(run.status, 0) << what;
      const std::string result = ReadFile(dir / kResult).value_or("<none>");
      EXPECT_GT(result.size(), 1000000u) << what;
      EXPECT_LT(result.size(), expected.size()) << what;
      EXPECT_TRUE(result.ends_with("\r\n")) << what;
      EXPECT_TRUE(BeginsWith(expected, result)) << what;
    }
  }
}

// A console that nobody reads any more (`zentril x | head -c 1`): the texts
// are lost, as console write errors always are, but the run goes on to its
// whole result and status 1 instead of being killed by SIGPIPE. The marks of
// a million lines fill the console's buffer many times over, so the first
// console write comes long before the end.
TEST(Fault, ClosedConsoleLetsTheRunFinish) {
  std::string map;
  for (int i = 0; i < 1000000; ++i) map += "line\r\n";
  TempDir dir;
  WriteFile(dir / "x.map", map);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // no reader from the start
  StartedZentril zentril(dir.Path(), {"x"}, "", ends[1]);
  close(ends[1]);
  const ProgramRun run = zentril.Wait();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(SameBytes(ReadFile(dir / kResult), map));
}

// Gives x.map in `dir` an old modification time, so that a later change
// can never share its time stamp (the check cannot see a rewrite within the
// file system's timestamp granularity of the change before).
void AgeMap(const TempDir& dir) {
  fs::last_write_time(dir / "x.map",
                      fs::last_write_time(dir / "x.map") - std::chrono::hours(1));
}

// The map is cut short or rewritten by another process while zentril reads
// it. The reader maps the file: the pages cut away raise SIGBUS on access,
// just as a read error of the storage under a mapped page does, so this is
// also the test of a read error in the middle of the map. A cut inside a
// page leaves the rest of that page reading as zeros, with no signal at
// all. A rewrite in place at the same size (as `dd conv=notrunc` makes)
// changes the bytes under the run with no sign but the file's times.
//
// Each run is changed at a different moment of its pass, sort or unload.
// The change either comes in time and the run says it cannot read the map
// (status 0), or after the end and the result is complete; never a signal
// death, never status 1 with a wrong result.
TEST(Fault, MapChangedWhileRead) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX mapped reads";
  const std::vector<std::string> sorted = OrderedEntries(100000, 7, "e");
  std::vector<std::string> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  const std::string map = MapWithSection(shuffled);
  const std::string expected = MapWithSection(sorted);
  // The same lengths, other names, another order.
  std::vector<std::string> other_entries = OrderedEntries(100000, 7, "f");
  std::shuffle(other_entries.begin(), other_entries.end(), std::mt19937(12));
  const std::string other = MapWithSection(other_entries);
  ASSERT_EQ(other.size(), map.size());
  const std::string error = "\nZENTRIL:ERROR Cannot read x.map\n";
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t middle = map.size() / 2 / page * page;

  TempDir dir;
  // An unchanged run first, to know how long a run takes.
  WriteFile(dir / "x.map", map);
  const steady_clock::time_point start = steady_clock::now();
  const ProgramRun whole = RunZentril(dir.Path(), {"x"});
  const steady_clock::duration run_time = steady_clock::now() - start;
  ASSERT_EQ(whole.status, 1);
  ASSERT_TRUE(SameBytes(ReadFile(dir / kResult), expected));

  struct {
    const char* what;
    bool rewrite;       // else cut to `cut_to`
    std::size_t cut_to;
    bool whole_pages;   // no zeros nor other bytes are read: every line
                        // written is the map's
  } changes[] = {
      {"cut to nothing", false, 0, true},
      {"cut at a page boundary in the middle", false, middle, true},
      {"cut inside a page in the middle", false, middle + 100, false},
      {"rewritten in place, same size", true, 0, false},
  };
  int errors = 0;
  for (const double at : {0.0, 0.2, 0.4, 0.6, 0.8, 1.5}) {
    for (const auto& change : changes) {
      WriteFile(dir / "x.map", map);
      AgeMap(dir);
      fs::remove(dir / kResult);
      StartedZentril zentril(dir.Path(), {"x"});
      // The result file is made once both readers have mapped the map.
      const steady_clock::time_point started = steady_clock::now();
      while (!fs::exists(dir / kResult) &&
             steady_clock::now() - started < std::chrono::seconds(5)) {
        std::this_thread::yield();
      }
      std::this_thread::sleep_for(
          std::chrono::duration_cast<steady_clock::duration>(run_time * at));
      if (change.rewrite) {
        const int fd = open((dir / "x.map").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0),
                  static_cast<ssize_t>(other.size()));
        close(fd);
      } else {
        ASSERT_EQ(truncate((dir / "x.map").c_str(),
                           static_cast<off_t>(change.cut_to)), 0);
      }
      const ProgramRun run = zentril.Wait();
      const std::string when = std::string(change.what) + " at " +
                               std::to_string(at) + " of the run";
      ASSERT_EQ(run.signal, 0) << when;
      std::size_t marks = 0;
      if (run.status == 1) {
        EXPECT_TRUE(SortingThen(run.console, "\n", marks)) << when;
        EXPECT_TRUE(SameBytes(ReadFile(dir / kResult), expected)) << when;
        continue;
      }
      ++errors;
      EXPECT_EQ(run.status, 0) << when;
      EXPECT_TRUE(SortingThen(run.console, error, marks))
          << when << ": " << Tail(run.console);
      const std::string result = ReadFile(dir / kResult).value_or("<none>");
      if (change.whole_pages) {
        EXPECT_TRUE(result.empty() || result.ends_with("\r\n")) << when;
        EXPECT_TRUE(BeginsWith(expected, result))
            << when << ": the result holds a line that is not the map's";
      }
    }
  }
  EXPECT_GT(errors, 0) << "no change came while a run was reading";
}

// A map that does not fit in the address space left (ulimit -v) is out of
// memory, not missing: whether the first mapping fails or only the second.
// The maps are sparse, so they cost no disk.
TEST(Fault, OutOfAddressSpaceForTheMap) {
#ifdef ZENTRIL_SANITIZED
  GTEST_SKIP() << "ulimit -v leaves no room for the sanitizers' shadow memory";
#endif
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX address space limit";
  struct {
    const char* what;
    off_t size;
  } cases[] = {
      {"the first mapping", off_t{2} << 30},
      {"the second mapping", off_t{600} << 20},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "x.map", "");
    if (truncate((dir / "x.map").c_str(), c.size) != 0) {
      GTEST_SKIP() << "no sparse file here";
    }
    const ProgramRun run = RunZentril(dir.Path(), {"x"}, "ulimit -v 1000000");
    EXPECT_EQ(run.console, "\nZENTRIL:ERROR Out of memory\n") << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_FALSE(fs::exists(dir / kResult)) << c.what;
  }
}

}  // namespace
}  // namespace zentril::testing
