// End-to-end runs of the zentril binary in a fresh folder: console text,
// exit status and the result file, byte for byte.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zentril::testing {
namespace {

namespace fs = std::filesystem;

const std::string kLineTooLong =
    "\nZENTRIL:ERROR Line length exceeds buffer\n"
    "              Buffer is 200 bytes\n";

// The usage text ends without a line break; --help's, which begins with it,
// ends with one.
const std::string kUsage =
    "USAGE: zentril filename[.map]\n"
    "  Where filename.map is the map file to be resorted.\n"
    "  .map is the default extension.";
const std::string kHelp =
    kUsage +
    "\nThe result is ____wrk.map in the current folder: the map with its\n"
    "Publics by Value section sorted by address. The map is not changed.\n"
    "Exit status 1 means success; 0 means a failure, or this text.\n"
    "zentril --version shows the version; man zentril tells the rest.\n";

std::string Sorting(const std::string& name) {
  return "Sorting Publics by Value for " + name;
}

// `count` lines of `text`, in the DOS form.
std::string Copies(int count, const std::string& text) {
  return Dos(std::vector<std::string>(count, text));
}

struct MapCase {
  const char* what;
  std::string map;      // written to x.map
  std::string console;  // after "Sorting Publics by Value for x.map"
  int status;
  std::string result;
};

std::vector<MapCase> MapCases() {
  const std::string x197(197, 'x');
  std::string high;  // every byte from 0x80 to 0xFF
  for (int byte = 0x80; byte <= 0xFF; ++byte) high += static_cast<char>(byte);
  return {
      {"the section is sorted, everything else stays in place",
       Dos({" Start  Stop   Length Name", "", kHeading, "",
            " 0002:0010       _c", " 0001:0100       _b", " 0001:0020       _a",
            "", "Program entry point at 0001:0000"}),
       "\n", 1,
       Dos({" Start  Stop   Length Name", "", kHeading, "",
            " 0001:0020       _a", " 0001:0100       _b", " 0002:0010       _c",
            "", "Program entry point at 0001:0000"})},
      {"equal keys keep their order, whatever follows the key",
       Dos({kHeading, "", " 0001:0010 z_late", " 0001:0000 q",
            " 0001:0010 a_early", ""}),
       "\n", 1,
       Dos({kHeading, "", " 0001:0000 q", " 0001:0010 z_late",
            " 0001:0010 a_early", ""})},
      {"keys are bytes: letters after digits, 0x80 after ASCII, prefix first",
       Dos({kHeading, "", " 0000:00F0 a",
            "\x80"
            "bc",
            " 0000:0090 b", "abcd", "abc", "~~~", ""}),
       "\n", 1,
       Dos({kHeading, "", " 0000:0090 b", " 0000:00F0 a", "abc", "abcd", "~~~",
            "\x80"
            "bc",
            ""})},
      {"bytes 0x80 to 0xFF are copied as they are, in the section and out",
       Dos({high, kHeading, "", " 0002:0000 " + high.substr(64),
            " 0001:0000 " + high.substr(0, 64), ""}),
       "\n", 1,
       Dos({high, kHeading, "", " 0001:0000 " + high.substr(0, 64),
            " 0002:0000 " + high.substr(64), ""})},
      {"the line after the heading is copied even when it looks like an entry",
       Dos({kHeading, " 0009:0000 first", " 0002:0000 b", " 0001:0000 a", ""}),
       "\n", 1,
       Dos({kHeading, " 0009:0000 first", " 0001:0000 a", " 0002:0000 b", ""})},
      {"a two-character line ends the section, a three-character one is in it",
       Dos({kHeading, "", "zzz", "yyy", "ab", "b 2", "a 1"}), "\n", 1,
       Dos({kHeading, "", "yyy", "zzz", "ab", "b 2", "a 1"})},
      {"a section that runs to the end of the input is still written sorted",
       Dos({kHeading, "", " 0003:0000 c", " 0001:0000 a"}) + " 0002:0000 b",
       "\n", 1,
       Dos({kHeading, "", " 0001:0000 a", " 0002:0000 b", " 0003:0000 c"})},
      // "aaa" would sort first as an entry: without an LF it takes 3
      // characters, and an entry takes 4.
      {"an unterminated last line of three characters is no entry",
       Dos({kHeading, "", "bbbb", "aaaa"}) + "aaa", "\n", 1,
       Dos({kHeading, "", "aaaa", "bbbb", "aaa"})},
      {"a line of three characters cut off by 0x1A is no entry",
       Dos({kHeading, "", "bbbb", "aaaa"}) + "aaa\x1A" + Dos({"zzzz"}), "\n", 1,
       Dos({kHeading, "", "aaaa", "bbbb", "aaa"})},
      {"a second heading is copied and its lines stay in input order",
       Dos({kHeading, "", "bbbb", "aaaa", "", kHeading, "", "dddd", "cccc"}),
       "\n", 1,
       Dos({kHeading, "", "aaaa", "bbbb", "", kHeading, "", "dddd", "cccc"})},
      {"CR bytes are dropped anywhere, so a heading with a CR in it matches",
       "  Address   \r      Publics by Value\r\n\n bb\rbb\r\n aaaa\n", "\n", 1,
       Dos({kHeading, "", " aaaa", " bbbb"})},
      {"a heading with a trailing blank is no heading",
       Dos({kHeading + " ", "", "bbbb", "aaaa"}), "\n", 1,
       Dos({kHeading + " ", "", "bbbb", "aaaa"})},
      {"LF-only lines, stray CRs and text after 0x1A",
       "one\ntw\ro\r\n\rthree\r\r\nfour\x1A"
       "five\r\n",
       "\n", 1, Dos({"one", "two", "three", "four"})},
      {"NUL bytes are data: copied whole and sorted lowest",
       Dos({kHeading, "", std::string("ab\0z tail", 9),
            std::string("ab\0\0 tail", 9), std::string("a\0\0", 3),
            "ab after NUL"}),
       "\n", 1,
       Dos({kHeading, "", std::string("a\0\0", 3),
            std::string("ab\0\0 tail", 9), std::string("ab\0z tail", 9),
            "ab after NUL"})},
      {"input that ends right after the heading gets no made-up line",
       kHeading + "\r\n", "\n", 1, Dos({kHeading})},
      {"a line after the heading that is too long stops the run",
       Dos({"before", kHeading, std::string(198, 'l'), "after"}), kLineTooLong,
       0, Dos({"before", kHeading})},
      {"an empty map gives an empty result", "", "\n", 1, ""},
      {"197 characters pass", Dos({x197, "end"}), "\n", 1, Dos({x197, "end"})},
      {"198 characters stop the run; held entries are not written",
       Dos({"first", kHeading, "", "bbbb", "aaaa", x197 + "y", "last"}),
       kLineTooLong, 0, Dos({"first", kHeading, ""})},
      {"an unterminated last line of 198 characters passes",
       Dos({"a"}) + x197 + "y", "\n", 1, Dos({"a", x197 + "y"})},
      {"an unterminated last line of 199 characters stops the run",
       Dos({"a"}) + x197 + "yy", kLineTooLong, 0, Dos({"a"})},
      {"100 lines give no progress mark", Copies(100, "line"), "\n", 1,
       Copies(100, "line")},
      {"101 lines give one mark", Copies(101, "line"), ".\n", 1,
       Copies(101, "line")},
      {"202 lines give two marks", Copies(202, "line"), "..\n", 1,
       Copies(202, "line")},
      {"303 lines give three marks", Copies(303, "line"), "...\n", 1,
       Copies(303, "line")},
      {"the line after the heading is not counted: 101 lines, no mark",
       Dos({kHeading, ""}) + Copies(99, "aaaa"), "\n", 1,
       Dos({kHeading, ""}) + Copies(99, "aaaa")},
      {"the line after the heading is not counted: 102 lines, one mark",
       Dos({kHeading, ""}) + Copies(100, "aaaa"), ".\n", 1,
       Dos({kHeading, ""}) + Copies(100, "aaaa")},
      {"a mark due on the long line comes before the message",
       Copies(100, "line") + Dos({std::string(198, 'l')}), "." + kLineTooLong,
       0, Copies(100, "line")},
  };
}

void PrintTo(const MapCase& c, std::ostream* out) { *out << c.what; }

class MapCaseTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapCaseTest, ConsoleStatusAndResult) {
  const MapCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "x.map", c.map);
  const ProgramRun run = RunZentril(dir.Path(), {"x"});
  EXPECT_EQ(run.console, Sorting("x.map") + c.console) << c.what;
  EXPECT_EQ(run.status, c.status) << c.what;
  EXPECT_TRUE(SameBytes(ReadFile(dir / kResult), c.result)) << c.what;
  EXPECT_TRUE(SameBytes(ReadFile(dir / "x.map"), c.map))
      << "the map is never changed";
}

INSTANTIATE_TEST_SUITE_P(Maps, MapCaseTest, ::testing::ValuesIn(MapCases()));

TEST(Run, UsageForAnyArgumentCountButOne) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
    TempDir dir;
    WriteFile(dir / "a.map", Dos({"x"}));
    const ProgramRun run = RunZentril(dir.Path(), arguments);
    EXPECT_EQ(run.console, kUsage);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(dir / kResult));
  }
}

// Exactly "--help" and "--version" are asked for, with the usage text's
// status; any near name is a map's, and "./--help" reads a map so named.
TEST(Run, HelpAndVersionOnlyForTheExactArgument) {
  const std::string map = Dos({kHeading, "", "bbbb", "aaaa"});
  const std::string sorted = Dos({kHeading, "", "aaaa", "bbbb"});
  struct {
    std::string argument, console;
    int status;
    std::optional<std::string> result;
  } cases[] = {
      {"--help", kHelp, 0, std::nullopt},
      {"--version", "zentril " ZENTRIL_VERSION "\n", 0, std::nullopt},
      {"--helpx", Sorting("--helpx.map") + "\n", 1, sorted},
      {"-h", Sorting("-h.map") + "\n", 1, sorted},
      {"--Version", Sorting("--Version.map") + "\n", 1, sorted},
      {"./--help", Sorting("./--help") + "\n", 1, sorted},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const char* name : {"--help", "--help.map", "--version.map",
                             "--helpx.map", "-h.map", "--Version.map"}) {
      WriteFile(dir / name, map);
    }
    const ProgramRun run = RunZentril(dir.Path(), {c.argument});
    EXPECT_EQ(run.console, c.console) << c.argument;
    EXPECT_EQ(run.status, c.status) << c.argument;
    EXPECT_EQ(ReadFile(dir / kResult), c.result) << c.argument;
  }
}

TEST(Run, DefaultExtensionOnlyWhenTheNameHasNoDot) {
  struct {
    std::string argument, file;
  } cases[] = {
      {"prog", "prog.map"},
      {"prog.txt", "prog.txt"},
      {"..\\prog", "..\\prog"},
      {"sub.d/prog", "sub.d/prog"},
  };
  for (const auto& c : cases) {
    // Run in a subfolder: on Windows "..\prog" is "prog" in its parent,
    // elsewhere a file of that name in the folder itself.
    TempDir dir;
    const fs::path folder = dir / "run";
    fs::create_directories(folder / "sub.d");
    WriteFile(folder / c.file, Dos({"line"}));
    if (c.file.starts_with("..\\")) {
      WriteFile(dir / c.file.substr(3), Dos({"line"}));
    }
    const ProgramRun run = RunZentril(folder, {c.argument});
    EXPECT_EQ(run.console, Sorting(c.file) + "\n") << c.argument;
    EXPECT_EQ(run.status, 1) << c.argument;
    EXPECT_TRUE(SameBytes(ReadFile(folder / kResult), Dos({"line"})))
        << c.argument;
  }
}

// A name with characters from no one code page (Greek and Japanese) opens
// and shows like an ASCII one: bytes on Linux, the wide command line on
// Windows, shown in UTF-8 when the console is redirected, as here.
TEST(Run, NameBeyondAnyOneCodePage) {
  const std::string map = Dos({kHeading, "", "bbbb", "aaaa"});
  struct {
    std::string argument, file;
  } cases[] = {
      {"χάρτης_地図", "χάρτης_地図.map"},
      {"地図.d/χάρτης", "地図.d/χάρτης"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories((dir / c.file).parent_path());
    WriteFile(dir / c.file, map);
    ProgramRun run = RunZentril(dir.Path(), {c.argument});
    EXPECT_EQ(run.console, Sorting(c.file) + "\n") << c.argument;
    EXPECT_EQ(run.status, 1) << c.argument;
    EXPECT_TRUE(
        SameBytes(ReadFile(dir / kResult), Dos({kHeading, "", "aaaa", "bbbb"})))
        << c.argument;
    fs::remove(dir / c.file);
    run = RunZentril(dir.Path(), {c.argument});
    EXPECT_EQ(run.console, "ZENTRIL:File " + c.file + " was not found.\n")
        << c.argument;
    EXPECT_EQ(run.status, 0) << c.argument;
  }
}

TEST(Run, ExistingResultIsTruncatedToTheNewLength) {
  TempDir dir;
  WriteFile(dir / "x.map", Dos({"short"}));
  WriteFile(dir / kResult, std::string(10000, '#'));
  EXPECT_EQ(RunZentril(dir.Path(), {"x"}).status, 1);
  EXPECT_TRUE(SameBytes(ReadFile(dir / kResult), Dos({"short"})));
}

const std::string kMapNotFound = "ZENTRIL:File x.map was not found.\n";
const std::string kCannotReadMap = "\nZENTRIL:ERROR Cannot read x.map\n";

// Runs zentril on the x.map that `make` puts in a fresh folder, with and
// without an earlier result beside it: the run says `console`, exits with 0,
// and creates or changes nothing.
void ExpectRefused(const char* what,
                   const std::function<void(const fs::path&)>& make,
                   const std::string& console,
                   Permissions permissions = Permissions::kAsTheTestRuns) {
  for (const bool result_exists : {false, true}) {
    TempDir dir;
    make(dir / "x.map");
    if (result_exists) WriteFile(dir / kResult, "earlier result");
    const ProgramRun run = RunZentril(dir.Path(), {"x"}, "", permissions);
    EXPECT_EQ(run.console, console) << what;
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(ReadFile(dir / kResult),
              result_exists ? std::optional<std::string>("earlier result")
                            : std::nullopt)
        << what;
  }
}

// Maps that cannot be opened as a regular file: each is reported as not
// found, and nothing is created or changed.
TEST(Run, MapThatCannotBeOpened) {
  struct {
    const char* what;
    void (*make)(const fs::path&);
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a directory", [](const fs::path& map) { fs::create_directory(map); }},
      {"a FIFO", [](const fs::path& map) { mkfifo(map.c_str(), 0600); }},
      {"a device",
       [](const fs::path& map) { fs::create_symlink("/dev/zero", map); }},
  };
  for (const auto& c : cases) ExpectRefused(c.what, c.make, kMapNotFound);
}

// Regular files that cannot be read the usual way are reported as files
// that cannot be read: one whose size is given as 0, yet reading it yields
// bytes, and one the system will not map (ENODEV). Another build under test
// (under Wine, say) may read the second by other means.
TEST(Run, MapMadeUpOnReading) {
  static constexpr const char* made_up = "/proc/version";
  if (!fs::exists(made_up)) GTEST_SKIP() << "there is no " << made_up;
  ExpectRefused(
      "a file made up on reading",
      [](const fs::path& map) { fs::create_symlink(made_up, map); },
      kCannotReadMap);
}

TEST(Run, MapTheSystemWillNotMap) {
  static constexpr const char* unmapped =
      "/sys/kernel/mm/transparent_hugepage/enabled";
  if (OtherBinaryUnderTest()) {
    GTEST_SKIP() << "another build may read " << unmapped << " otherwise";
  }
  if (!fs::exists(unmapped)) GTEST_SKIP() << "there is no " << unmapped;
  ExpectRefused(
      "a file the system will not map",
      [](const fs::path& map) { fs::create_symlink(unmapped, map); },
      kCannotReadMap);
}

// A map that is there but that the run may not read is reported as one
// that cannot be read, not as one that is missing; a directory or FIFO that
// the run may not open is still not found. Nothing is created or changed.
// The run meets the permissions as a user without the right would
// (Permissions::kHonoured): the owner, the run's user, may write the file
// but not read it. A build under Wine has its files opened by Wine's server
// process, which keeps root's override.
TEST(Run, MapWithoutPermissionToRead) {
  if (OtherBinaryUnderTest()) {
    GTEST_SKIP() << "another build under test may open its files through a "
                    "process that keeps root's override";
  }
  std::string why_not;
  if (!PermissionsCanBeHonoured(why_not)) GTEST_SKIP() << why_not;
  struct {
    const char* what;
    void (*make)(const fs::path&);
    std::string console;
  } cases[] = {
      {"a regular file", [](const fs::path& map) { WriteFile(map, "a\r\n"); },
       kCannotReadMap},
      {"a directory", [](const fs::path& map) { fs::create_directory(map); },
       kMapNotFound},
      {"a FIFO", [](const fs::path& map) { mkfifo(map.c_str(), 0600); },
       kMapNotFound},
  };
  for (const auto& c : cases) {
    const auto write_only = [&c](const fs::path& map) {
      c.make(map);
      fs::permissions(map, fs::perms::owner_write);
    };
    ExpectRefused(c.what, write_only, c.console, Permissions::kHonoured);
  }
}

// A file that its file system lets nobody read, root included (a write-only
// attribute of sysfs), is a map that cannot be read, under any build.
TEST(Run, MapThatNobodyMayRead) {
  static constexpr const char* write_only = "/sys/bus/platform/drivers_probe";
  if (!fs::exists(write_only)) GTEST_SKIP() << "there is no " << write_only;
  ExpectRefused(
      "a file that its file system lets nobody read",
      [](const fs::path& map) { fs::create_symlink(write_only, map); },
      kCannotReadMap);
}

// A map of 5 GiB, sparse, so it costs no disk: it is all NUL bytes, so its
// first line is too long. A build that can map it says so; one whose
// address space is too small for it (32 bits) cannot read it. Never is it
// "not found". Another build under test has the width of its addresses in
// ZENTRIL_UNDER_TEST_BITS; without it, either answer is taken.
TEST(Run, MapLargerThanFourGiB) {
  TempDir dir;
  WriteFile(dir / "x.map", "");
  if (truncate((dir / "x.map").c_str(), off_t{5} << 30) != 0) {
    GTEST_SKIP() << "no sparse file here";
  }
  struct stat info {};
  if (stat((dir / "x.map").c_str(), &info) != 0 ||
      info.st_blocks > 1024 * 1024 * 2) {
    GTEST_SKIP() << "the file system stores the zeros";
  }
  const ProgramRun run = RunZentril(dir.Path(), {"x"});
  const std::string read = Sorting("x.map") + kLineTooLong;
  const std::string cannot_read = "\nZENTRIL:ERROR Cannot read x.map\n";
  EXPECT_EQ(run.status, 0);
  const char* const bits = std::getenv("ZENTRIL_UNDER_TEST_BITS");
  const bool wide =
      bits != nullptr ? std::string_view(bits) == "64" : sizeof(void*) >= 8;
  if (!OtherBinaryUnderTest() || bits != nullptr) {
    EXPECT_EQ(run.console, wide ? read : cannot_read);
  } else {
    EXPECT_TRUE(run.console == read || run.console == cannot_read)
        << run.console;
  }
  // By its size: a wrong result here could be gigabytes.
  if (run.console == read) {
    std::error_code missing;
    EXPECT_EQ(fs::file_size(dir / kResult, missing), 0u) << missing.message();
  } else {
    EXPECT_FALSE(fs::exists(dir / kResult));
  }
}

// "____wrk.map" must not be the map itself, under any name.
TEST(Run, ResultThatIsTheMapItself) {
  const std::string map = Dos({kHeading, "", "bbbb", "aaaa"});
  struct {
    const char* what;
    std::string argument;
    void (*make)(const fs::path& dir);
  } cases[] = {
      {"by its name", kResult, [](const fs::path&) {}},
      {"by ./", "./" + kResult, [](const fs::path&) {}},
      {"through a symbolic link", "x.map",
       [](const fs::path& dir) { fs::create_symlink("x.map", dir / kResult); }},
      {"through a hard link", "x.map",
       [](const fs::path& dir) {
         fs::create_hard_link(dir / "x.map", dir / kResult);
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path map_path =
        c.argument == "x.map" ? dir / "x.map" : dir / kResult;
    WriteFile(map_path, map);
    c.make(dir.Path());
    const ProgramRun run = RunZentril(dir.Path(), {c.argument});
    EXPECT_EQ(run.console, "ZENTRIL:Cannot create temporary file\n") << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(map_path), map)) << c.what;
  }
}

// A copy of the map is another file, however like the map it is: a
// "____wrk.map" made with `cp -p` (the same bytes, times and permissions)
// is overwritten with the result.
TEST(Run, ResultThatIsACopyOfTheMap) {
  TempDir dir;
  const std::string map = Dos({kHeading, "", "bbbb", "aaaa"});
  WriteFile(dir / "x.map", map);
  fs::copy_file(dir / "x.map", dir / kResult);
  fs::last_write_time(dir / kResult, fs::last_write_time(dir / "x.map"));
  const ProgramRun run = RunZentril(dir.Path(), {"x"});
  EXPECT_EQ(run.console, Sorting("x.map") + "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      SameBytes(ReadFile(dir / kResult), Dos({kHeading, "", "aaaa", "bbbb"})));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "x.map"), map));
}

// A "____wrk.map" that is no regular file, or that another run holds, is
// refused at once and left as it is: no run waits on a FIFO, writes to a
// device, or writes into another run's result. Each run has a time limit,
// so that one that would wait for ever fails instead. The rows marked
// POSIX are the POSIX build's: another build under test (under Wine, say)
// has no FIFOs or sockets, and keeps its own locks.
TEST(Run, ResultThatCannotBeCreated) {
  struct {
    const char* what;
    // Makes `result` and gives a descriptor to close after the run, or -1.
    int (*make)(const fs::path& result);
    bool posix = false;
  } cases[] = {
      {"a directory",
       [](const fs::path& result) {
         fs::create_directory(result);
         return -1;
       }},
      {"a link to a device",
       [](const fs::path& result) {
         fs::create_symlink("/dev/full", result);
         return -1;
       }},
      {"a FIFO with no reader",
       [](const fs::path& result) {
         mkfifo(result.c_str(), 0600);
         return -1;
       },
       true},
      {"a socket",
       [](const fs::path& result) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                       result.c_str());
         bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         return fd;
       },
       true},
      {"held by another run",
       [](const fs::path& result) {
         WriteFile(result, "another run's result");
         const int fd = open(result.c_str(), O_RDWR);
         flock(fd, LOCK_EX);
         return fd;
       },
       true},
  };
  const bool other_binary = OtherBinaryUnderTest();
  for (const auto& c : cases) {
    if (c.posix && other_binary) continue;
    TempDir dir;
    WriteFile(dir / "x.map", Dos({"line"}));
    const int keep = c.make(dir / kResult);
    const fs::file_type type = fs::symlink_status(dir / kResult).type();
    const ProgramRun run =
        StartedZentril(dir.Path(), {"x"}).Wait(std::chrono::seconds(30));
    if (keep >= 0) close(keep);
    EXPECT_EQ(run.signal, 0) << c.what << ": the run did not end by itself";
    EXPECT_EQ(run.console, "ZENTRIL:Cannot create temporary file\n") << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(fs::symlink_status(dir / kResult).type(), type) << c.what;
    if (type == fs::file_type::regular) {
      EXPECT_TRUE(SameBytes(ReadFile(dir / kResult), "another run's result"))
          << c.what;
    }
    EXPECT_TRUE(SameBytes(ReadFile(dir / "x.map"), Dos({"line"}))) << c.what;
  }
}

// `count` entries of a section in a shuffled order, named after `name`.
std::vector<std::string> ShuffledEntries(int count, const std::string& name) {
  std::vector<std::string> entries;
  std::uint32_t key = 1;
  for (int i = 0; i < count; ++i) {
    key = key * 1664525u + 1013904223u;
    char entry[48];
    std::snprintf(entry, sizeof entry, " %04X:%04X       _%s%d", key >> 16,
                  key & 0xFFFF, name.c_str(), i);
    entries.emplace_back(entry);
  }
  return entries;
}

// Two runs in one folder at once, as `make -j` starts them when two
// programs are linked there: a long one, whose lines before its section go
// to the result as they are read, and a short one. The long one is stopped
// once its result has bytes in it, the short one runs from start to end,
// and the long one goes on. Whatever the timing, a run that ends with
// status 1 leaves the whole result of its map, and a run locked out leaves
// the other's result as that writes it. Unless the long run ended before it
// could be stopped, the short one is locked out.
TEST(Run, TwoRunsAtOnceInOneFolder) {
  std::vector<std::string> before(1000000);
  for (std::size_t i = 0; i < before.size(); ++i) {
    before[i] = "a line before the section, " + std::to_string(i);
  }
  std::vector<std::string> long_entries = ShuffledEntries(20000, "long");
  std::vector<std::string> short_entries = ShuffledEntries(2000, "short");
  const std::string long_map =
      Dos(before) + Dos({kHeading, ""}) + Dos(long_entries);
  const std::string short_map = Dos({kHeading, ""}) + Dos(short_entries);
  const auto by_key = [](const std::string& a, const std::string& b) {
    return a.compare(0, 11, b, 0, 11) < 0;
  };
  std::stable_sort(long_entries.begin(), long_entries.end(), by_key);
  std::stable_sort(short_entries.begin(), short_entries.end(), by_key);
  const std::string long_result =
      Dos(before) + Dos({kHeading, ""}) + Dos(long_entries);
  const std::string short_result = Dos({kHeading, ""}) + Dos(short_entries);
  const std::string locked_out = "ZENTRIL:Cannot create temporary file\n";

  int locked_out_runs = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    TempDir dir;
    WriteFile(dir / "long.map", long_map);
    WriteFile(dir / "short.map", short_map);
    StartedZentril long_run(dir.Path(), {"long.map"});
    const auto result_size = [&dir] {
      std::error_code none_yet;
      const std::uintmax_t size = fs::file_size(dir / kResult, none_yet);
      return none_yet ? 0 : size;
    };
    for (int i = 0; i < 30000 && result_size() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    long_run.Pause();
    const ProgramRun short_done = RunZentril(dir.Path(), {"short.map"});
    long_run.Resume();
    const ProgramRun long_done = long_run.Wait();
    if (short_done.status == 0) ++locked_out_runs;
    const std::optional<std::string> result = ReadFile(dir / kResult);
    for (const auto& [run, name] :
         {std::pair{&long_done, "long"}, std::pair{&short_done, "short"}}) {
      EXPECT_EQ(run->signal, 0) << name;
      EXPECT_TRUE(run->status == 1 || run->console == locked_out)
          << name << ": " << Tail(run->console);
    }
    EXPECT_TRUE(long_done.status == 1 || short_done.status == 1)
        << "one run at least gets the result file";
    if (long_done.status == 0) {
      EXPECT_TRUE(SameBytes(result, short_result))
          << "the short run's result, whole";
    } else if (short_done.status == 0) {
      EXPECT_TRUE(SameBytes(result, long_result))
          << "the long run's result, whole";
    } else {
      const ::testing::AssertionResult as_long = SameBytes(result, long_result);
      const ::testing::AssertionResult as_short =
          SameBytes(result, short_result);
      EXPECT_TRUE(as_long || as_short)
          << "one run's whole result; as the long run's, " << as_long.message()
          << "; as the short run's, " << as_short.message();
    }
  }
  EXPECT_GT(locked_out_runs, 0) << "the long run ended before it was stopped";
}

// A write that fails, at the end of a short result or in the middle of a
// long one, is reported. The failure is a file size limit (SIGXFSZ left at
// its default): a full disk would do the same. Another build under test
// (under Wine, say) meets the limit in ways of its own.
TEST(Run, WriteFailureIsReported) {
  if (OtherBinaryUnderTest())
    GTEST_SKIP() << "the POSIX build's file size limit";
  // 10 KB (written at the end) and 3 MB (written in batches of 1 MiB); the
  // limit is 8 blocks of 512 or 1024 bytes, as the shell counts them.
  for (const int lines : {700, 200000}) {
    TempDir dir;
    std::string map = Dos({kHeading, ""});
    for (int i = lines; i > 0; --i)
      map += " 0001:" + std::to_string(i) + " s\r\n";
    WriteFile(dir / "x.map", map);
    const ProgramRun run = RunZentril(dir.Path(), {"x"}, "ulimit -f 8");
    EXPECT_TRUE(
        run.console.ends_with("\nZENTRIL:ERROR Cannot write temporary file\n"))
        << Tail(run.console);
    EXPECT_EQ(run.status, 0);
  }
}

}  // namespace
}  // namespace zentril::testing
