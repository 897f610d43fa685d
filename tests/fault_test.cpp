// Faults the real binary meets from outside: too few file descriptors, too
// little memory, a file size limit, and a map cut short by another process while it is read.
// Each must end in a clear message and status 0, never in a crash or in a
// success claimed for a result that lost lines.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

const std::string kHeading = "  Address         Publics by Value";
const std::string kResult = "____wrk.map";
const std::string kSorting = "Sorting Publics by Value for x.map";

// These faults belong to the POSIX build; another binary under test (see
// RunZentril) meets them differently or not at all.
bool OtherBinaryUnderTest() { return std::getenv("ZENTRIL_UNDER_TEST") != nullptr; }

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
    bool equal_keys;  // one ascending run: nothing to merge
    int limit_kb;
    bool all_lines_read;
  } cases[] = {
      {"growing the entry array", true, 45000, false},
      {"the spare array for merging", false, 80000, true},
  };
  for (const auto& c : cases) {
    std::mt19937 random(7);
    std::string map = Dos({kHeading, ""});
    map.reserve(map.size() + 6 * kEntries);
    char entry[8];
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(entry, sizeof entry, "%04x\r\n",
                    c.equal_keys ? 0xabcdu : static_cast<unsigned>(random() & 0xffff));
      map += entry;
    }
    TempDir dir;
    WriteFile(dir / "x.map", map);
    const ProgramRun run = RunZentril(dir.Path(), {"x"},
                                      "ulimit -v " + std::to_string(c.limit_kb));
    std::size_t marks = 0;
    EXPECT_TRUE(SortingThen(run.console, "\nZENTRIL:ERROR Out of memory\n", marks))
        << c.what << ": " << run.console.substr(0, 80);
    EXPECT_EQ(marks == kAllMarks, c.all_lines_read) << c.what << ": " << marks;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(ReadFile(dir / kResult), Dos({kHeading, ""})) << c.what;
    EXPECT_TRUE(ReadFile(dir / "x.map") == map) << c.what;
  }
}

// A file size limit stops the result partway, in the middle of whatever
// write reaches it. The file is cut back to the lines written whole before
// that write, both for lines that go out as stretches of the map (an ordered
// section) and for lines copied one by one (a shuffled one). SIGXFSZ is
// ignored, so the limit shows as a failed write.
TEST(Fault, FileSizeLimitLeavesWholeLines) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX file size limit";
  std::vector<std::string> sorted = OrderedEntries(200000, 1, "entry_");
  std::vector<std::string> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  const std::string expected = MapWithSection(sorted);
  for (const auto* entries : {&sorted, &shuffled}) {
    const std::string what = entries == &sorted ? "ordered" : "shuffled";
    TempDir dir;
    WriteFile(dir / "x.map", MapWithSection(*entries));
    // 3001 blocks: 1.5 or 3 MB, as the shell counts them, and not at the end
    // of a line; the result is 6 MB.
    const ProgramRun run =
        RunZentril(dir.Path(), {"x"}, "trap '' XFSZ\nulimit -f 3001");
    std::size_t marks = 0;
    EXPECT_TRUE(SortingThen(
        run.console, "\nZENTRIL:ERROR Cannot write temporary file\n", marks))
        << what << ": " << run.console.substr(0, 80);
    EXPECT_EQ(run.status, 0) << what;
    const std::string result = ReadFile(dir / kResult).value_or("<none>");
    EXPECT_GT(result.size(), 1000000u) << what;
    EXPECT_LT(result.size(), expected.size()) << what;
    EXPECT_TRUE(result.ends_with("\r\n")) << what;
    EXPECT_TRUE(expected.starts_with(result)) << what;
  }
}

// zentril started in `folder` on x.map, not waited for.
class Background {
 public:
  explicit Background(const fs::path& folder)
      : console_file_(folder.string() + ".console") {
    pid_ = fork();
    if (pid_ == 0) {
      const int out =
          open(console_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(folder.c_str()) != 0) {
        _exit(127);
      }
      close(out);
      execl(ZENTRIL_BINARY, ZENTRIL_BINARY, "x", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // The run's console text and exit status; `signal` gets the signal that
  // ended it, if one did.
  ProgramRun Wait(int& signal) {
    ProgramRun run;
    int wait_status = 0;
    signal = 0;
    if (pid_ > 0 && waitpid(pid_, &wait_status, 0) == pid_) {
      if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
      if (WIFSIGNALED(wait_status)) signal = WTERMSIG(wait_status);
    }
    run.console = ReadFile(console_file_).value_or("");
    fs::remove(console_file_);
    return run;
  }

 private:
  fs::path console_file_;
  pid_t pid_ = -1;
};

// The map is cut short by another process while zentril reads it. The reader
// maps the file: the pages cut away raise SIGBUS on access, just as a read
// error of the storage under a mapped page does, so this is also the test of
// a read error in the middle of the map. A cut inside a page leaves the rest
// of that page reading as zeros, with no signal at all.
//
// Each run is cut at a different moment of its pass, sort or unload. The cut
// either comes in time and the run says it cannot read the map (status 0),
// or after the end and the result is complete; never a signal death, never
// status 1 with a wrong result.
TEST(Fault, MapCutShortWhileRead) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX mapped reads";
  const std::vector<std::string> sorted = OrderedEntries(100000, 7, "e");
  std::vector<std::string> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  const std::string map = MapWithSection(shuffled);
  const std::string expected = MapWithSection(sorted);
  const std::string error = "\nZENTRIL:ERROR Cannot read x.map\n";
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t middle = map.size() / 2 / page * page;

  TempDir dir;
  // An uncut run first, to know how long a run takes.
  WriteFile(dir / "x.map", map);
  const steady_clock::time_point start = steady_clock::now();
  const ProgramRun whole = RunZentril(dir.Path(), {"x"});
  const steady_clock::duration run_time = steady_clock::now() - start;
  ASSERT_EQ(whole.status, 1);
  ASSERT_EQ(ReadFile(dir / kResult), expected);

  struct {
    const char* what;
    std::size_t cut_to;
    bool whole_pages;  // no zeros are read: every line written is the map's
  } cuts[] = {
      {"cut to nothing", 0, true},
      {"cut at a page boundary in the middle", middle, true},
      {"cut inside a page in the middle", middle + 100, false},
  };
  int errors = 0;
  for (const double at : {0.0, 0.2, 0.4, 0.6, 0.8, 1.5}) {
    for (const auto& cut : cuts) {
      WriteFile(dir / "x.map", map);
      fs::remove(dir / kResult);
      Background zentril(dir.Path());
      // The result file is made once both readers have mapped the map.
      const steady_clock::time_point started = steady_clock::now();
      while (!fs::exists(dir / kResult) &&
             steady_clock::now() - started < std::chrono::seconds(5)) {
        std::this_thread::yield();
      }
      std::this_thread::sleep_for(
          std::chrono::duration_cast<steady_clock::duration>(run_time * at));
      ASSERT_EQ(truncate((dir / "x.map").c_str(), static_cast<off_t>(cut.cut_to)), 0);
      int signal = 0;
      const ProgramRun run = zentril.Wait(signal);
      const std::string when = std::string(cut.what) + " at " +
                               std::to_string(at) + " of the run";
      ASSERT_EQ(signal, 0) << when;
      std::size_t marks = 0;
      if (run.status == 1) {
        EXPECT_TRUE(SortingThen(run.console, "\n", marks)) << when;
        EXPECT_TRUE(ReadFile(dir / kResult) == expected) << when;
        continue;
      }
      ++errors;
      EXPECT_EQ(run.status, 0) << when;
      EXPECT_TRUE(SortingThen(run.console, error, marks))
          << when << ": " << run.console.substr(run.console.size() - 60);
      const std::string result = ReadFile(dir / kResult).value_or("<none>");
      if (cut.whole_pages) {
        EXPECT_TRUE(result.empty() || result.ends_with("\r\n")) << when;
        EXPECT_TRUE(expected.starts_with(result))
            << when << ": the result holds a line that is not the map's";
      }
    }
  }
  EXPECT_GT(errors, 0) << "no cut came while a run was reading";
}

}  // namespace
}  // namespace zentril::testing
