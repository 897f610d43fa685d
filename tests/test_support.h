// Helpers shared by the tests: fresh folders, whole files, and runs of the
// real zentril binary.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zentril::testing {

// The section's heading line and the result file's name, as the tests of
// the binary use them.
inline const std::string kHeading = "  Address         Publics by Value";
inline const std::string kResult = "____wrk.map";

// Whether the binary under test is another build named by ZENTRIL_UNDER_TEST
// (run under Wine or qemu, say) rather than the one built here.
bool OtherBinaryUnderTest();

// A new empty folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Makes `path` hold `bytes`; a file that cannot be written fails the test.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes, or nullopt when it does not exist.
std::optional<std::string> ReadFile(const std::filesystem::path& path);

struct ProgramRun {
  // All the program wrote to standard output; for another build named by
  // ZENTRIL_UNDER_TEST, with CR LF read as LF (a Windows console's).
  std::string console;
  int status = -1;  // exit status; -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
};

// Whether a run meets the files' permissions. Tests run as root, who reads
// and writes any file; kHonoured takes from a root run the capabilities to
// override permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, out of its
// bounding set, so that its programs cannot have them back), so that it
// meets them as any other user does while it stays root otherwise (its
// files, Wine's prefix). A run of another user meets them anyway.
enum class Permissions { kAsTheTestRuns, kHonoured };

// Whether a kHonoured run here cannot read a file that its permissions
// forbid it to; `why_not` tells why not, when not.
bool PermissionsCanBeHonoured(std::string& why_not);

// zentril started with `arguments` in `folder`, not waited for yet; killed
// if it is still running when this goes. `shell_prefix`, when given, is
// shell text run first in the same shell (a `ulimit`, say). `console`, when
// given, is the descriptor that becomes the run's standard output; its text
// is then not kept.
class StartedZentril {
 public:
  StartedZentril(const std::filesystem::path& folder,
                 const std::vector<std::string>& arguments,
                 const std::string& shell_prefix = "", int console = -1,
                 Permissions permissions = Permissions::kAsTheTestRuns);
  ~StartedZentril();
  StartedZentril(const StartedZentril&) = delete;
  StartedZentril& operator=(const StartedZentril&) = delete;

  // Stops the run where it is, and lets it go on again.
  void Pause();
  void Resume();
  // Sends the run `signal` (SIGTERM, say), as a user or the system would.
  // The run starts with SIGINT and SIGTERM at their default actions.
  void Kill(int signal);

  // Waits for the run to end. One still going after `limit` is killed
  // (SIGKILL), so that a run that would wait for ever fails its test.
  ProgramRun Wait(std::optional<std::chrono::seconds> limit = std::nullopt);

 private:
  std::filesystem::path console_file_;  // empty when `console` was given
  pid_t pid_ = -1;
};

// Runs zentril to its end; the arguments are those of StartedZentril.
ProgramRun RunZentril(const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments,
                      const std::string& shell_prefix = "",
                      Permissions permissions = Permissions::kAsTheTestRuns);

// Lines joined with CR LF after each: the DOS form of a text.
std::string Dos(const std::vector<std::string>& lines);

// Whether `actual` is exactly `expected` (nullopt: no file). When not, the
// message gives the sizes, the first offset where they differ and a few
// bytes from there: never the texts themselves, which for a result of
// megabytes would flood the log (and a diff of them, the memory).
::testing::AssertionResult SameBytes(const std::optional<std::string>& actual,
                                     const std::string& expected);
// Whether `whole` begins with `start`, told the same way.
::testing::AssertionResult BeginsWith(const std::string& whole,
                                      const std::string& start);
// The last `count` bytes of `text`, all of it when it is shorter: the end of
// a console text for a failure message.
std::string Tail(const std::string& text, std::size_t count = 80);

}  // namespace zentril::testing
