// End-to-end runs of the zentril binary in a fresh folder: console text,
// exit status and the result file, byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zentril::testing {
namespace {

namespace fs = std::filesystem;

const std::string kHeading = "  Address         Publics by Value";
const std::string kResult = "____wrk.map";
const std::string kLineTooLong =
    "\nZENTRIL:ERROR Line length exceeds buffer\n"
    "              Buffer is 200 bytes\n";

std::string Sorting(const std::string& name) {
  return "Sorting Publics by Value for " + name;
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
            " 0002:0010       _c", " 0001:0100       _b",
            " 0001:0020       _a", "", "Program entry point at 0001:0000"}),
       "\n", 1,
       Dos({" Start  Stop   Length Name", "", kHeading, "",
            " 0001:0020       _a", " 0001:0100       _b",
            " 0002:0010       _c", "", "Program entry point at 0001:0000"})},
      {"equal keys keep their order, whatever follows the key",
       Dos({kHeading, "", " 0001:0010 z_late", " 0001:0000 q",
            " 0001:0010 a_early", ""}),
       "\n", 1,
       Dos({kHeading, "", " 0001:0000 q", " 0001:0010 z_late",
            " 0001:0010 a_early", ""})},
      {"keys are bytes: letters after digits, 0x80 after ASCII, prefix first",
       Dos({kHeading, "", " 0000:00F0 a", "\x80" "bc", " 0000:0090 b",
            "abcd", "abc", "~~~", ""}),
       "\n", 1,
       Dos({kHeading, "", " 0000:0090 b", " 0000:00F0 a", "abc", "abcd",
            "~~~", "\x80" "bc", ""})},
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
      {"an unterminated last line of three characters is no entry",
       Dos({kHeading, "", "bbbb", "aaaa"}) + "zzz", "\n", 1,
       Dos({kHeading, "", "aaaa", "bbbb", "zzz"})},
      {"a second heading is copied and its lines stay in input order",
       Dos({kHeading, "", "bbbb", "aaaa", "", kHeading, "", "dddd", "cccc"}),
       "\n", 1,
       Dos({kHeading, "", "aaaa", "bbbb", "", kHeading, "", "dddd", "cccc"})},
      {"CR bytes are dropped anywhere, so a heading with a CR in it matches",
       "  Address   \r      Publics by Value\r\n\n bb\rbb\r\n aaaa\n",
       "\n", 1, Dos({kHeading, "", " aaaa", " bbbb"})},
      {"a heading with a trailing blank is no heading",
       Dos({kHeading + " ", "", "bbbb", "aaaa"}), "\n", 1,
       Dos({kHeading + " ", "", "bbbb", "aaaa"})},
      {"LF-only lines, stray CRs and text after 0x1A",
       "one\ntw\ro\r\n\rthree\r\r\nfour\x1A" "five\r\n", "\n", 1,
       Dos({"one", "two", "three", "four"})},
      {"NUL bytes are data: copied whole and sorted lowest",
       Dos({kHeading, "", std::string("ab\0z tail", 9),
            std::string("ab\0\0 tail", 9), std::string("a\0\0", 3),
            "ab after NUL"}),
       "\n", 1,
       Dos({kHeading, "", std::string("a\0\0", 3), std::string("ab\0\0 tail", 9),
            std::string("ab\0z tail", 9), "ab after NUL"})},
      {"input that ends right after the heading gets no made-up line",
       kHeading + "\r\n", "\n", 1, Dos({kHeading})},
      {"a line after the heading that is too long stops the run",
       Dos({"before", kHeading, std::string(198, 'l'), "after"}),
       kLineTooLong, 0, Dos({"before", kHeading})},
      {"an empty map gives an empty result", "", "\n", 1, ""},
      {"197 characters pass", Dos({x197, "end"}), "\n", 1, Dos({x197, "end"})},
      {"198 characters stop the run; held entries are not written",
       Dos({"first", kHeading, "", "bbbb", "aaaa", x197 + "y", "last"}),
       kLineTooLong, 0, Dos({"first", kHeading, ""})},
      {"an unterminated last line of 198 characters passes",
       Dos({"a"}) + x197 + "y", "\n", 1, Dos({"a", x197 + "y"})},
      {"an unterminated last line of 199 characters stops the run",
       Dos({"a"}) + x197 + "yy", kLineTooLong, 0, Dos({"a"})},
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
  EXPECT_EQ(ReadFile(dir / kResult), c.result) << c.what;
  EXPECT_EQ(ReadFile(dir / "x.map"), c.map) << "the map is never changed";
}

INSTANTIATE_TEST_SUITE_P(Maps, MapCaseTest, ::testing::ValuesIn(MapCases()));

TEST(Run, UsageForAnyArgumentCountButOne) {
  const std::string usage =
      "USAGE: zentril filename[.map]\n"
      "  Where filename.map is the map file to be resorted.\n"
      "  .map is the default extension.";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
    TempDir dir;
    WriteFile(dir / "a.map", Dos({"x"}));
    const ProgramRun run = RunZentril(dir.Path(), arguments);
    EXPECT_EQ(run.console, usage);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(dir / kResult));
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
    EXPECT_EQ(ReadFile(folder / kResult), Dos({"line"})) << c.argument;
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
    EXPECT_EQ(ReadFile(dir / kResult), Dos({kHeading, "", "aaaa", "bbbb"}))
        << c.argument;
    fs::remove(dir / c.file);
    run = RunZentril(dir.Path(), {c.argument});
    EXPECT_EQ(run.console, "ZENTRIL:File " + c.file + " was not found.\n")
        << c.argument;
    EXPECT_EQ(run.status, 0) << c.argument;
  }
}

TEST(Run, ProgressMarkEvery101Lines) {
  for (const auto& [lines, marks] :
       {std::pair{100, ""}, std::pair{101, "."}, std::pair{202, ".."},
        std::pair{303, "..."}}) {
    TempDir dir;
    std::string map;
    for (int i = 0; i < lines; ++i) map += "line\r\n";
    WriteFile(dir / "x.map", map);
    const ProgramRun run = RunZentril(dir.Path(), {"x"});
    EXPECT_EQ(run.console, Sorting("x.map") + marks + "\n") << lines;
    EXPECT_EQ(ReadFile(dir / kResult), map);
  }
}

TEST(Run, LineAfterHeadingIsNotCountedForProgress) {
  TempDir dir;
  std::string map = Dos({kHeading, ""});
  for (int i = 0; i < 99; ++i) map += "aaaa\r\n";
  WriteFile(dir / "x.map", map);  // 101 lines, 100 of them counted
  EXPECT_EQ(RunZentril(dir.Path(), {"x"}).console, Sorting("x.map") + "\n");
  map += "aaaa\r\n";
  WriteFile(dir / "x.map", map);
  EXPECT_EQ(RunZentril(dir.Path(), {"x"}).console, Sorting("x.map") + ".\n");
}

TEST(Run, MarkDueOnTheLongLineComesBeforeTheMessage) {
  TempDir dir;
  std::string map;
  for (int i = 0; i < 100; ++i) map += "line\r\n";
  map += std::string(198, 'l') + "\r\n";
  WriteFile(dir / "x.map", map);
  const ProgramRun run = RunZentril(dir.Path(), {"x"});
  EXPECT_EQ(run.console, Sorting("x.map") + "." + kLineTooLong);
  EXPECT_EQ(run.status, 0);
}

TEST(Run, ExistingResultIsCutToTheNewLength) {
  TempDir dir;
  WriteFile(dir / "x.map", Dos({"short"}));
  WriteFile(dir / kResult, std::string(10000, '#'));
  EXPECT_EQ(RunZentril(dir.Path(), {"x"}).status, 1);
  EXPECT_EQ(ReadFile(dir / kResult), Dos({"short"}));
}

// Maps that cannot be opened as a regular file: nothing is created or
// changed.
TEST(Run, MapThatCannotBeOpened) {
  struct {
    const char* what;
    void (*make)(const fs::path&);
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a directory", [](const fs::path& map) { fs::create_directory(map); }},
      {"a FIFO", [](const fs::path& map) { mkfifo(map.c_str(), 0600); }},
      {"a device", [](const fs::path& map) { fs::create_symlink("/dev/zero", map); }},
  };
  for (const auto& c : cases) {
    for (const bool result_exists : {false, true}) {
      TempDir dir;
      c.make(dir / "x.map");
      if (result_exists) WriteFile(dir / kResult, "earlier result");
      const ProgramRun run = RunZentril(dir.Path(), {"x"});
      EXPECT_EQ(run.console, "ZENTRIL:File x.map was not found.\n") << c.what;
      EXPECT_EQ(run.status, 0) << c.what;
      EXPECT_EQ(ReadFile(dir / kResult),
                result_exists ? std::optional<std::string>("earlier result")
                              : std::nullopt)
          << c.what;
    }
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
       [](const fs::path& dir) { fs::create_hard_link(dir / "x.map", dir / kResult); }},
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
    EXPECT_EQ(ReadFile(map_path), map) << c.what;
  }
}

TEST(Run, ResultThatCannotBeCreated) {
  TempDir dir;
  WriteFile(dir / "x.map", Dos({"line"}));
  fs::create_directory(dir / kResult);
  const ProgramRun run = RunZentril(dir.Path(), {"x"});
  EXPECT_EQ(run.console, "ZENTRIL:Cannot create temporary file\n");
  EXPECT_EQ(run.status, 0);
}

TEST(Run, WriteFailureIsReported) {
  // Small and large maps: the failure shows at the final flush or midway.
  for (const int lines : {3, 200000}) {
    TempDir dir;
    std::string map = Dos({kHeading, ""});
    for (int i = lines; i > 0; --i) map += " 0001:" + std::to_string(i) + " s\r\n";
    WriteFile(dir / "x.map", map);
    fs::create_symlink("/dev/full", dir / kResult);
    const ProgramRun run = RunZentril(dir.Path(), {"x"});
    EXPECT_TRUE(run.console.ends_with(
        "\nZENTRIL:ERROR Cannot write temporary file\n"))
        << run.console.substr(run.console.size() - 60);
    EXPECT_EQ(run.status, 0);
  }
}

}  // namespace
}  // namespace zentril::testing
