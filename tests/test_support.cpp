#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zentril::testing {
namespace {

// A Windows console writes each "\n" as CR LF.
std::string WithLfLineEnds(const std::string& text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      lf += text[i];
    }
  }
  return lf;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "zentril-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ProgramRun RunZentril(const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments,
                      const std::string& shell_prefix) {
  const std::filesystem::path console_file = folder.string() + ".console";
  // ZENTRIL_UNDER_TEST, when set, is run in place of the binary built here:
  // another build of it, or a wrapper that runs one (under Wine, say). Its
  // console text is then compared with CR LF read as LF.
  const char* const under_test = std::getenv("ZENTRIL_UNDER_TEST");
  const std::string script = shell_prefix + "\nexec \"$0\" \"$@\"";
  std::vector<std::string> words = {"/bin/sh", "-c", script,
                                    under_test ? under_test : ZENTRIL_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int out = open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    close(out);
    execv("/bin/sh", argv.data());
    _exit(127);
  }
  ProgramRun run;
  int wait_status = 0;
  if (child > 0 && waitpid(child, &wait_status, 0) == child &&
      WIFEXITED(wait_status)) {
    run.status = WEXITSTATUS(wait_status);
  }
  run.console = ReadFile(console_file).value_or("");
  if (under_test != nullptr) run.console = WithLfLineEnds(run.console);
  std::filesystem::remove(console_file);
  return run;
}

std::string Dos(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace zentril::testing
