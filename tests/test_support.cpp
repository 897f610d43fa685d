/*
 * Starts a program through /bin/sh in a chosen folder, collects its console text and how it ended,
 * and gives tests the folders, file access and byte comparisons to judge the result. A
 * StartedZentril forks in its constructor, sends standard output to a file beside the folder or to
 * a given descriptor, and keeps the child's pid until Wait or the destructor reaps it. Wait turns
 * the wait status into a ProgramRun and reads the console file back; RunZentril does both steps in
 * one call. Exit status 126 is how the child reports that capabilities could not be dropped, which
 * PermissionsCanBeHonoured looks for.
 */
#include "test_support.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace zentril::testing {
namespace {

// A Windows console writes each "\n" as CR LF.
std::string WithLfLineEnds(const std::string& text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped, so "a\r\r\n" becomes "a\r\n" and a lone CR at
    // the end stays.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      lf += text[i];
    }
  }
  return lf;
}

// Up to 16 bytes of `text` from `offset`, quoted, with every byte that is
// not printable ASCII as \xNN.
std::string Excerpt(const std::string& text, std::size_t offset) {
  std::string shown = "\"";
  for (std::size_t i = offset; i < text.size() && i < offset + 16; ++i) {
    // Unsigned, because a negative char would be widened and print as \xFFFFFF80 instead of \x80.
    // The quote and backslash are escaped too, as \x22 and \x5C, so the excerpt reads
    // unambiguously.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown + "\"";
}

// The offset of the first byte where `a` and `b` differ, or the shorter
// one's size when one begins with the other.
std::size_t FirstDifference(const std::string& a, const std::string& b) {
  // std::mismatch with three iterators does not check the end of `b`, so the range is cut to the
  // shorter size. "abc" and "abd" give 2, and so do "ab" and "abcd".
  const std::size_t common = std::min(a.size(), b.size());
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + common, b.begin()).first -
      a.begin());
}

}  // namespace

bool OtherBinaryUnderTest() {
  return std::getenv("ZENTRIL_UNDER_TEST") != nullptr;
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "zentril-test-XXXXXX").string();
  // mkdtemp creates the folder and writes its unique name over the XXXXXX in place, hence the
  // writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken the folder's own permissions away, and it could then not be emptied. The
  // error_code overloads keep file system errors from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then is still seen by the check below.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool PermissionsCanBeHonoured(std::string& why_not) {
  TempDir dir;
  WriteFile(dir / "unreadable", "");
  std::filesystem::permissions(dir / "unreadable",
                               std::filesystem::perms::none);
  // Status 2 from the shell: it read the file all the same.
  const ProgramRun run =
      RunZentril(dir.Path(), {}, "(: < unreadable) 2>/dev/null && exit 2",
                 Permissions::kHonoured);
  if (run.status == 2) why_not = "permissions are not honoured here";
  if (run.status == 126) {
    why_not = "the capabilities to override permissions cannot be dropped";
  }
  return run.status != 2 && run.status != 126;
}

StartedZentril::StartedZentril(const std::filesystem::path& folder,
                               const std::vector<std::string>& arguments,
                               const std::string& shell_prefix, int console,
                               Permissions permissions) {
  // Beside the folder, not in it; one file for each run, so that runs in
  // one folder at once keep their texts apart.
  static int runs_started = 0;
  if (console < 0) {
    console_file_ =
        folder.string() + ".console" + std::to_string(++runs_started);
  }
  // ZENTRIL_UNDER_TEST, when set, is run in place of the binary built here:
  // another build of it, or a wrapper that runs one (under Wine, say). Its
  // console text is then compared with CR LF read as LF.
  const char* const under_test = std::getenv("ZENTRIL_UNDER_TEST");
  // The shell takes the word after the script as $0 and the rest as $@, so arguments with spaces
  // survive. exec keeps the same pid, so signals and the exit status belong to the program itself
  // and not to a shell around it.
  const std::string script = shell_prefix + "\nexec \"$0\" \"$@\"";
  std::vector<std::string> words = {"/bin/sh", "-c", script,
                                    under_test ? under_test : ZENTRIL_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not change from here until execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    // Opened before chdir, since a relative `folder` makes this path relative to the test's own
    // directory.
    const int out = console >= 0 ? console
                                 : open(console_file_.c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(folder.c_str()) != 0) {
      // _exit skips the exit handlers and stdio buffers that the child copied from the test
      // process.
      _exit(127);
    }
    // When `out` already is standard output, dup2 changed nothing and closing it would lose the
    // output.
    if (out != STDOUT_FILENO) close(out);
    // An ignored signal stays ignored across execv, so the defaults have to be restored here.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // Dropping from the bounding set does not touch the capabilities held now; it counts when
    // execv works out the new ones.
    if (permissions == Permissions::kHonoured && geteuid() == 0 &&
        (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0 ||
         prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)) {
      _exit(126);
    }
    execv("/bin/sh", argv.data());
    _exit(127);
  }
}

StartedZentril::~StartedZentril() {
  // Wait sets pid_ to -1, and kill with -1 would signal every process the test may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  if (!console_file_.empty()) std::filesystem::remove(console_file_);
}

void StartedZentril::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void StartedZentril::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void StartedZentril::Kill(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

ProgramRun StartedZentril::Wait(std::optional<std::chrono::seconds> limit) {
  ProgramRun run;
  int wait_status = 0;
  pid_t ended = -1;
  if (limit && pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    // waitpid with WNOHANG gives 0 while the run is still going, so this polls every 10 ms until
    // it ends or the deadline passes.
    while ((ended = waitpid(pid_, &wait_status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) kill(pid_, SIGKILL);
  }
  // Reaps a run just killed, or waits without limit when none was given. A run the loop already
  // reaped is skipped, as its status can be collected only once. After a kill, `signal` is 9 and
  // `status` stays -1.
  if (pid_ > 0 && ended <= 0) ended = waitpid(pid_, &wait_status, 0);
  if (ended == pid_) {
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) run.signal = WTERMSIG(wait_status);
  }
  // The system may reuse a reaped pid, so later calls and the destructor must not signal it.
  pid_ = -1;
  if (!console_file_.empty()) {
    run.console = ReadFile(console_file_).value_or("");
    if (OtherBinaryUnderTest()) run.console = WithLfLineEnds(run.console);
    std::filesystem::remove(console_file_);
  }
  return run;
}

ProgramRun RunZentril(const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments,
                      const std::string& shell_prefix,
                      Permissions permissions) {
  return StartedZentril(folder, arguments, shell_prefix, -1, permissions)
      .Wait();
}

std::string Dos(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

::testing::AssertionResult SameBytes(const std::optional<std::string>& actual,
                                     const std::string& expected) {
  if (!actual) {
    return ::testing::AssertionFailure()
           << "no file, where " << expected.size() << " bytes were expected";
  }
  if (*actual == expected) return ::testing::AssertionSuccess();
  // When one text begins with the other, this is the shorter size, and that side's excerpt is
  // shown as "".
  const std::size_t at = FirstDifference(*actual, expected);
  return ::testing::AssertionFailure()
         << actual->size() << " bytes where " << expected.size()
         << " were expected; the first difference is at offset " << at << ": "
         << Excerpt(*actual, at) << " where " << Excerpt(expected, at)
         << " was expected";
}

::testing::AssertionResult BeginsWith(const std::string& whole,
                                      const std::string& start) {
  if (whole.starts_with(start)) return ::testing::AssertionSuccess();
  const std::size_t at = FirstDifference(whole, start);
  return ::testing::AssertionFailure()
         << "the " << whole.size() << " bytes do not begin with the "
         << start.size() << " bytes given; the first difference is at offset "
         << at << ": " << Excerpt(whole, at) << " where " << Excerpt(start, at)
         << " was given";
}

std::string Tail(const std::string& text, std::size_t count) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // `count`.
  return text.size() <= count ? text : text.substr(text.size() - count);
}

}  // namespace zentril::testing
