// Faults the real binary meets from outside: too few file descriptors, too
// little memory or address space, a file size limit, a console closed early,
// and a map truncated or rewritten by another process while it is read.
// Each must end in a clear message and status 0, never in a crash or in a
// success claimed for a result that lost lines; a closed console alone, and
// a map whose record changes while its bytes do not, do not fail a run.

// <sys/mount.h> before <linux/fs.h>: the other way round, the kernel's
// header defines the MS_ flags as macros first, and the enum of them in a
// C library before 2.36 (Debian 11, Ubuntu 22.04, RHEL 9) fails to compile.
#include <sys/mount.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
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
      const ProgramRun run =
          RunZentril(dir.Path(), {"x"},
                     "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\nulimit -n " +
                         std::to_string(c.limit));
      EXPECT_EQ(run.console, c.console) << c.what;
      EXPECT_EQ(run.status, c.status) << c.what;
      EXPECT_TRUE(SameBytes(ReadFile(dir / "x.map"), map)) << c.what;
      if (c.status == 1) {
        EXPECT_TRUE(SameBytes(ReadFile(dir / kResult),
                              Dos({kHeading, "", "aaaa", "bbbb"})));
      } else if (result_exists) {
        EXPECT_TRUE(SameBytes(ReadFile(dir / kResult), "earlier result"))
            << c.what;
      } else {
        EXPECT_FALSE(fs::exists(dir / kResult)) << c.what;
      }
    }
  }
}

// Two million short entries: the map stays small (it is mapped twice, so the
// address space must hold it) while the entries need far more. The limits
// sit well inside the band where the start-up succeeds (about 30 MB with the
// map mapped) and the named allocation fails. Either fails while the lines
// are read, so not every progress mark is out.
TEST(Fault, OutOfMemoryForTheEntries) {
#ifdef ZENTRIL_SANITIZED
  GTEST_SKIP() << "ulimit -v leaves no room for the sanitizers' shadow memory";
#endif
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX address space limit";
  constexpr int kEntries = 2000000;
  constexpr std::size_t kAllMarks = kEntries / 101;
  struct {
    const char* what;
    // Equal keys all join the rising sequence; rising sequences of 40 keys
    // are mostly put aside.
    bool equal_keys;
    int limit_kb;
  } cases[] = {
      {"growing the entry array", true, 45000},
      {"the entries put aside", false, 45000},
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
    const ProgramRun run = RunZentril(
        dir.Path(), {"x"}, "ulimit -v " + std::to_string(c.limit_kb));
    std::size_t marks = 0;
    EXPECT_TRUE(
        SortingThen(run.console, "\nZENTRIL:ERROR Out of memory\n", marks))
        << c.what << ": " << Tail(run.console);
    EXPECT_LT(marks, kAllMarks) << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(dir / kResult), Dos({kHeading, ""})))
        << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(dir / "x.map"), map)) << c.what;
  }
}

// A file size limit stops the result partway, in the middle of whatever
// write reaches it. The file is truncated to the lines written whole before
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
      const ProgramRun run =
          RunZentril(dir.Path(), {"x"}, std::string(signal) + "ulimit -f 3001");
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

// Sets or clears the immutable flag of the file at `path` (chattr +i, -i);
// false where its file system has no such flag.
bool SetImmutable(const fs::path& path, bool immutable) {
  const int fd = open(path.c_str(), O_RDONLY);
  int flags = 0;
  bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  return close(fd) == 0 && set;
}

// Gives x.map in `dir` an old modification time, so that a later change
// can never share its time stamp (the check cannot see a rewrite within the
// file system's timestamp granularity of the change before).
void AgeMap(const TempDir& dir) {
  fs::last_write_time(dir / "x.map", fs::last_write_time(dir / "x.map") -
                                         std::chrono::hours(1));
}

// Waits until the run started in `folder` has made its result file, which
// it does once both readers have mapped the map, then `more` again.
void WaitIntoTheRun(const fs::path& folder,
                    std::chrono::duration<double, std::nano> more) {
  const steady_clock::time_point started = steady_clock::now();
  while (!fs::exists(folder / kResult) &&
         steady_clock::now() - started < std::chrono::seconds(5)) {
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(
      std::chrono::duration_cast<steady_clock::duration>(more));
}

// One change made to the map by another process while a run reads it.
struct MapChange {
  const char* what;
  std::function<bool()> make;  // false where the change cannot be made
  bool bytes_change;  // else the run reads the map it opened, unchanged
  bool whole_pages;   // no zeros nor other bytes are read: every line
                      // written is the map's
};

// The map of the change tests in a folder of its own, its sorted result,
// another map of the same size, and runs of zentril on it, each changed at
// a different moment of its pass, sort or unload.
class ChangedMapRuns {
 public:
  ChangedMapRuns() {
    const std::vector<std::string> sorted = OrderedEntries(100000, 7, "e");
    std::vector<std::string> shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    map_ = MapWithSection(shuffled);
    expected_ = MapWithSection(sorted);
    // The same lengths, other names, another order.
    std::vector<std::string> other = OrderedEntries(100000, 7, "f");
    std::shuffle(other.begin(), other.end(), std::mt19937(12));
    other_ = MapWithSection(other);
  }

  const TempDir& Dir() const { return dir_; }
  const fs::path& Path() const { return path_; }
  const std::string& Map() const { return map_; }
  const std::string& Other() const { return other_; }

  // A run of the map unchanged, to know how long a run takes.
  void TimeAWholeRun() {
    ASSERT_EQ(other_.size(), map_.size());
    WriteFile(path_, map_);
    const steady_clock::time_point start = steady_clock::now();
    const ProgramRun whole = RunZentril(dir_.Path(), {"x"});
    run_time_ = steady_clock::now() - start;
    ASSERT_EQ(whole.status, 1);
    ASSERT_TRUE(SameBytes(ReadFile(dir_ / kResult), expected_));
  }

  // Whether `change` can be made to the map here; `why_not` says why not.
  bool CanMake(const MapChange& change, std::string& why_not) {
    WriteFile(path_, map_);
    errno = 0;
    if (change.make()) return true;
    why_not = strerror(errno);
    return false;
  }

  // Runs zentril with each change made at moments through the run (after
  // TimeAWholeRun). The change either comes in time and the run says it
  // cannot read the map (status 0), or after the end and the result is
  // complete; never a signal death, never status 1 with a wrong result.
  // `errors` counts the runs that said they cannot read it.
  void RunChanged(const std::vector<MapChange>& changes, int& errors) {
    const std::string error = "\nZENTRIL:ERROR Cannot read x.map\n";
    for (const double at : {0.0, 0.2, 0.4, 0.6, 0.8, 1.5}) {
      for (const MapChange& change : changes) {
        WriteFile(path_, map_);
        AgeMap(dir_);
        fs::remove(dir_ / kResult);
        StartedZentril zentril(dir_.Path(), {"x"});
        WaitIntoTheRun(dir_.Path(), run_time_ * at);
        const bool made = change.make();
        const ProgramRun run = zentril.Wait();
        const std::string when = std::string(change.what) + " at " +
                                 std::to_string(at) + " of the run";
        ASSERT_TRUE(made) << when << ": " << strerror(errno);
        ASSERT_EQ(run.signal, 0) << when;
        std::size_t marks = 0;
        if (run.status == 1 || !change.bytes_change) {
          EXPECT_EQ(run.status, 1) << when << ": " << Tail(run.console);
          EXPECT_TRUE(SortingThen(run.console, "\n", marks)) << when;
          EXPECT_TRUE(SameBytes(ReadFile(dir_ / kResult), expected_)) << when;
          continue;
        }
        ++errors;
        EXPECT_EQ(run.status, 0) << when;
        EXPECT_TRUE(SortingThen(run.console, error, marks))
            << when << ": " << Tail(run.console);
        const std::string result = ReadFile(dir_ / kResult).value_or("<none>");
        if (change.whole_pages) {
          EXPECT_TRUE(result.empty() || result.ends_with("\r\n")) << when;
          EXPECT_TRUE(BeginsWith(expected_, result))
              << when << ": the result holds a line that is not the map's";
        }
      }
    }
  }

 private:
  TempDir dir_;
  fs::path path_ = dir_ / "x.map";
  std::string map_;
  std::string expected_;
  std::string other_;
  steady_clock::duration run_time_{};
};

// The map is truncated or rewritten by another process while zentril reads
// it. The reader maps the file: the pages truncated away raise SIGBUS on
// access, just as a read error of the storage under a mapped page does, so this
// is also the test of a read error in the middle of the map. A truncation
// inside a page leaves the rest of that page reading as zeros, with no signal
// at all. A rewrite in place at the same size (as `dd conv=notrunc` makes)
// changes the bytes under the run with no sign but the file's times. What
// changes the map's record but none of its bytes (a rename over it, a link,
// its permissions, access time) is no change: the run reads the file it
// opened, as it was, and gives its whole result whenever it comes.
TEST(Fault, MapChangedWhileRead) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX mapped reads";
  ChangedMapRuns runs;
  ASSERT_NO_FATAL_FAILURE(runs.TimeAWholeRun());
  const TempDir& dir = runs.Dir();
  const fs::path& path = runs.Path();
  const std::string& map = runs.Map();
  const std::string& other = runs.Other();
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t middle = map.size() / 2 / page * page;
  using MakeChange = std::function<bool()>;
  const auto truncated_to = [&](std::size_t size) -> MakeChange {
    return [&path, size] {
      return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
    };
  };
  const auto renamed_over_by = [&](const std::string& bytes) -> MakeChange {
    return [&dir, &path, &bytes] {
      WriteFile(dir / "x.new", bytes);
      return rename((dir / "x.new").c_str(), path.c_str()) == 0;
    };
  };
  const std::vector<MapChange> changes = {
      {"truncated to nothing", truncated_to(0), true, true},
      {"truncated at a page boundary in the middle", truncated_to(middle), true,
       true},
      {"truncated inside a page in the middle", truncated_to(middle + 100),
       true, false},
      {"appended to",
       [&] {
         const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
         const bool written = fd >= 0 && write(fd, "more\r\n", 6) == 6;
         return close(fd) == 0 && written;
       },
       true, true},
      {"rewritten in place, same size",
       [&] {
         const int fd = open(path.c_str(), O_WRONLY);
         const bool written =
             fd >= 0 && pwrite(fd, other.data(), other.size(), 0) ==
                            static_cast<ssize_t>(other.size());
         return close(fd) == 0 && written;
       },
       true, false},
      // What moves the change time of the map's record, but none of its
      // bytes: the run reads the file it opened, as it was.
      {"renamed over by another map (mv)", renamed_over_by(other), false,
       false},
      {"renamed over by an identical copy", renamed_over_by(map), false, false},
      {"removed (rm)", [&] { return unlink(path.c_str()) == 0; }, false, false},
      {"linked under another name (ln)",
       [&] {
         fs::remove(dir / "x.link");
         return link(path.c_str(), (dir / "x.link").c_str()) == 0;
       },
       false, false},
      {"permissions changed (chmod)",
       [&] { return chmod(path.c_str(), 0444) == 0; }, false, false},
      {"access time set (touch -a)",
       [&] {
         const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
         return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
       },
       false, false},
      // Space kept past its end (fallocate -n) changes no byte either, but
      // Linux moves the modification time for it, as for a write: it is a
      // change like any other.
      {"space kept past its end (fallocate -n)",
       [&] {
         const int fd = open(path.c_str(), O_WRONLY);
         const bool kept =
             fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
         return close(fd) == 0 && kept;
       },
       true, true},
  };
  int errors = 0;
  ASSERT_NO_FATAL_FAILURE(runs.RunChanged(changes, errors));
  EXPECT_GT(errors, 0) << "no change came while a run was reading";
}

// Changes of the map's record that not every file system or user can make:
// its owner (root), an extended attribute, a flag. None changes a byte, so
// the run gives its whole result whenever the change comes; each is a test
// of its own, which skips where the change cannot be made.
struct RecordChange {
  const char* what;
  bool (*make)(const fs::path& map);
};

void PrintTo(const RecordChange& c, std::ostream* out) { *out << c.what; }

class MapRecordChangedWhileRead
    : public ::testing::TestWithParam<RecordChange> {};

TEST_P(MapRecordChangedWhileRead, IsNoChange) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX mapped reads";
  const RecordChange& c = GetParam();
  ChangedMapRuns runs;
  const MapChange change{c.what, [&] { return c.make(runs.Path()); }, false,
                         false};
  std::string why_not;
  if (!runs.CanMake(change, why_not)) {
    GTEST_SKIP() << c.what << " cannot be made here: " << why_not;
  }
  ASSERT_NO_FATAL_FAILURE(runs.TimeAWholeRun());
  int errors = 0;
  ASSERT_NO_FATAL_FAILURE(runs.RunChanged({change}, errors));
}

INSTANTIATE_TEST_SUITE_P(
    Fault, MapRecordChangedWhileRead,
    ::testing::Values(
        RecordChange{"owner changed (chown)",
                     [](const fs::path& map) {
                       return chown(map.c_str(), 65534, 65534) == 0;
                     }},
        RecordChange{"extended attribute set",
                     [](const fs::path& map) {
                       return setxattr(map.c_str(), "user.zentril", "x", 1,
                                       0) == 0;
                     }},
        RecordChange{"immutable flag set and cleared (chattr +i, -i)",
                     [](const fs::path& map) {
                       return SetImmutable(map, true) &&
                              SetImmutable(map, false);
                     }}));

// The map is opened twice, by its two readers. Another file put in its
// place between the two openings is a map that changed under the run: the
// readers would read two files. The test holds the run at its first opening
// of the map (a fanotify permission event, which needs root) and renames
// another map over it before letting it go on.
TEST(Fault, MapReplacedBetweenTheTwoOpenings) {
  TempDir dir;
  WriteFile(dir / "x.map", Dos({kHeading, "", "bbbb", "aaaa"}));
  WriteFile(dir / "x.new", Dos({kHeading, "", "dddd", "cccc"}));
  const int events = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (events < 0) GTEST_SKIP() << "no fanotify here: " << strerror(errno);
  if (fanotify_mark(events, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                    (dir / "x.map").c_str()) != 0) {
    close(events);
    GTEST_SKIP() << "no open permission events here: " << strerror(errno);
  }
  StartedZentril zentril(dir.Path(), {"x"});
  pollfd wait_for{events, POLLIN, 0};
  fanotify_event_metadata event{};
  const bool held = poll(&wait_for, 1, 5000) == 1 &&
                    read(events, &event, sizeof event) == sizeof event;
  if (held) {
    EXPECT_EQ(rename((dir / "x.new").c_str(), (dir / "x.map").c_str()), 0);
    const fanotify_response allow{event.fd, FAN_ALLOW};
    EXPECT_EQ(write(events, &allow, sizeof allow),
              static_cast<ssize_t>(sizeof allow));
    close(event.fd);
  }
  close(events);
  ASSERT_TRUE(held) << "the run never opened the map";
  const ProgramRun run = zentril.Wait();
  EXPECT_EQ(run.console, "\nZENTRIL:ERROR Cannot read x.map\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(dir / kResult));
}

// A run killed from outside (SIGKILL, SIGTERM, SIGINT: it catches none of
// them) leaves the map as it was and in the result the start of the whole
// result, written so far, which may end in the middle of a line: nothing
// cuts it back. Each run is killed at a different moment once it has made
// its result file; one that ended first has its whole result.
TEST(Fault, KilledRunLeavesTheMapAndTheStartOfTheResult) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX signals";
  const std::vector<std::string> sorted = OrderedEntries(100000, 7, "e");
  std::vector<std::string> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(17));
  const std::string map = MapWithSection(shuffled);
  const std::string expected = MapWithSection(sorted);
  TempDir dir;
  WriteFile(dir / "x.map", map);
  const steady_clock::time_point start = steady_clock::now();
  ASSERT_EQ(RunZentril(dir.Path(), {"x"}).status, 1);
  const steady_clock::duration run_time = steady_clock::now() - start;
  int killed = 0;
  for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
    for (const double at : {0.0, 0.3, 0.6, 0.9}) {
      const std::string when = std::string(strsignal(signal)) + " at " +
                               std::to_string(at) + " of the run";
      fs::remove(dir / kResult);
      StartedZentril zentril(dir.Path(), {"x"});
      WaitIntoTheRun(dir.Path(), run_time * at);
      zentril.Kill(signal);
      const ProgramRun run = zentril.Wait();
      EXPECT_TRUE(SameBytes(ReadFile(dir / "x.map"), map)) << when;
      const std::string result = ReadFile(dir / kResult).value_or("<none>");
      if (run.status == 1) {
        EXPECT_TRUE(SameBytes(result, expected)) << when;
        continue;
      }
      ++killed;
      EXPECT_EQ(run.signal, signal) << when;
      EXPECT_TRUE(BeginsWith(expected, result)) << when;
    }
  }
  EXPECT_GT(killed, 0) << "no run was killed while it ran";
}

// A run killed before its end leaves nothing of an earlier, longer result:
// the result is cut to nothing when the run makes it. (On ext4 the room
// preallocated is given back at the end, by a cut that hides a missing one
// from a run that ends.) The run is held in between by its console, a pipe
// of one page that nobody reads: its first page of text, which comes only
// once the result is made, fills the pipe, and the next page cannot go. The
// map's lines make marks for many pages more.
TEST(Fault, KilledRunLeavesNothingOfAnEarlierResult) {
  if (OtherBinaryUnderTest()) GTEST_SKIP() << "POSIX signals";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int page = fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(page, 0) << strerror(errno);
  std::string map;
  for (int i = 0; i < 4 * 101 * page; ++i) map += "line\r\n";
  TempDir dir;
  WriteFile(dir / "x.map", map);
  WriteFile(dir / kResult, std::string(map.size() + 1000, '#'));
  StartedZentril zentril(dir.Path(), {"x"}, "", ends[1]);
  close(ends[1]);
  pollfd console{ends[0], POLLIN, 0};
  const bool held = poll(&console, 1, 10000) == 1;
  zentril.Kill(SIGKILL);
  const ProgramRun run = zentril.Wait();
  close(ends[0]);
  ASSERT_TRUE(held) << "the run wrote nothing to its console";
  EXPECT_EQ(run.signal, SIGKILL) << "the run ended before it was killed";
  const std::string result = ReadFile(dir / kResult).value_or("<none>");
  EXPECT_TRUE(BeginsWith(map, result));
}

// An overlay mounted over folders in `dir` (lower, which may be there
// already, upper, work; the files in "merged"), unmounted when this goes.
class Overlay {
 public:
  explicit Overlay(const TempDir& dir) : merged_(dir / "merged") {
    for (const char* name : {"lower", "upper", "work", "merged"}) {
      fs::create_directory(dir / name);
    }
    const std::string options = "lowerdir=" + (dir / "lower").string() +
                                ",upperdir=" + (dir / "upper").string() +
                                ",workdir=" + (dir / "work").string();
    mounted_ =
        mount("overlay", merged_.c_str(), "overlay", 0, options.c_str()) == 0;
    if (!mounted_) why_not_ = strerror(errno);
  }
  ~Overlay() {
    if (mounted_) umount2(merged_.c_str(), MNT_DETACH);
  }
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return why_not_; }
  const fs::path& Merged() const { return merged_; }

 private:
  fs::path merged_;
  bool mounted_ = false;
  std::string why_not_;
};

// On an overlay (containers, many CI runners) a map that another process
// opens for writing is copied up from the lower folder to the upper one
// before a byte is written, which moves the change time of its record and
// nothing else. A run that has opened the map reads on, from the file it
// opened, to its whole result. The change comes while the run is stopped
// just after it has made its result file.
TEST(Fault, MapCopiedUpOnAnOverlayIsNoChange) {
  std::vector<std::string> entries = OrderedEntries(100000, 7, "e");
  const std::string expected = MapWithSection(entries);
  std::shuffle(entries.begin(), entries.end(), std::mt19937(13));
  const std::string map = MapWithSection(entries);
  struct {
    const char* what;
    int flags;
  } cases[] = {
      {"opened for writing and closed", O_WRONLY},
      {"appended nothing to (: >> x.map)", O_WRONLY | O_APPEND},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directory(dir / "lower");
    WriteFile(dir / "lower" / "x.map", map);
    const Overlay overlay(dir);
    if (!overlay.Mounted()) {
      GTEST_SKIP() << "no overlay can be mounted here: " << overlay.WhyNot();
    }
    StartedZentril zentril(overlay.Merged(), {"x"});
    WaitIntoTheRun(overlay.Merged(), steady_clock::duration::zero());
    zentril.Pause();
    const int fd = open((overlay.Merged() / "x.map").c_str(), c.flags);
    ASSERT_GE(fd, 0) << c.what << ": " << strerror(errno);
    close(fd);
    zentril.Resume();
    ASSERT_TRUE(fs::exists(dir / "upper" / "x.map"))
        << c.what << ": not copied up";
    const ProgramRun run = zentril.Wait();
    std::size_t marks = 0;
    EXPECT_EQ(run.status, 1) << c.what << ": " << Tail(run.console);
    EXPECT_TRUE(SortingThen(run.console, "\n", marks)) << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(overlay.Merged() / kResult), expected))
        << c.what;
  }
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
