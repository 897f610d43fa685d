// libFuzzer target: runs the whole program in-process on the input as a map
// file and checks the result file and the exit status against a plain
// restatement of the rules, written here from scratch. A mismatch aborts, so
// that libFuzzer keeps the input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resort/console.h"
#include "resort/line_key.h"
#include "resort/run.h"

namespace {

const std::string kHeading = "  Address         Publics by Value";
constexpr std::size_t kMostTaken = 199;  // characters one read takes at most
// The key's width is the program's constant, so that a change of it is
// checked as one edit; the rule that compares keys is stated here again.
constexpr std::size_t kKeyLength = zentril::kKeyWidth;

struct Read {
  std::string text;       // the characters, the ending LF left out
  std::size_t taken = 0;  // characters taken, the LF included
};

// The text of the file: every CR dropped, everything from the first 0x1A on
// left out.
std::string TextOf(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1A) break;
    if (data[i] == 0x0D) continue;
    text += static_cast<char>(data[i]);
  }
  return text;
}

// The text cut into reads: each takes characters up to and including an LF,
// but never more than kMostTaken.
std::vector<Read> ReadsOf(const std::string& text) {
  std::vector<Read> reads;
  std::size_t at = 0;
  while (at < text.size()) {
    Read read;
    while (read.taken < kMostTaken && at < text.size()) {
      const char c = text[at++];
      ++read.taken;
      if (c == '\n') break;
      read.text += c;
    }
    reads.push_back(read);
  }
  return reads;
}

bool TooLong(const Read& read) { return read.taken >= kMostTaken; }

// Byte by byte, unsigned; a key that ends first is the smaller.
bool KeyBefore(const std::string& a, const std::string& b) {
  const std::size_t a_length = std::min(a.size(), kKeyLength);
  const std::size_t b_length = std::min(b.size(), kKeyLength);
  for (std::size_t i = 0; i < a_length && i < b_length; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a_length < b_length;
}

struct Expected {
  int status = 1;
  std::string result;
};

Expected Oracle(const std::uint8_t* data, std::size_t size) {
  const std::vector<Read> reads = ReadsOf(TextOf(data, size));
  Expected expected;
  const auto write = [&](const std::string& line) {
    expected.result += line + "\r\n";
  };
  std::vector<std::string> held;
  const auto write_held = [&] {
    std::stable_sort(held.begin(), held.end(), KeyBefore);
    for (const std::string& line : held) write(line);
    held.clear();
  };
  enum { kBefore, kInside, kAfter } state = kBefore;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (TooLong(reads[i])) {
      expected.status = 0;
      return expected;
    }
    const std::string& line = reads[i].text;
    if (state == kBefore) {
      write(line);
      if (line == kHeading) {
        state = kInside;
        if (++i == reads.size()) break;
        if (TooLong(reads[i])) {
          expected.status = 0;
          return expected;
        }
        write(reads[i].text);
      }
    } else if (state == kInside && reads[i].taken >= 4) {
      held.push_back(line);
    } else if (state == kInside) {
      write_held();
      write(line);
      state = kAfter;
    } else {
      write(line);
    }
  }
  write_held();
  return expected;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "zentril_fuzz: %s\n", what);
    std::abort();
  }
}

std::string ReadAll(const char* name) {
  std::ifstream in(name, std::ios::binary);
  Check(static_cast<bool>(in), "no result file");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every run works in one private folder, made once: in memory (/dev/shm)
// where there is one, as on disk each run waits for the files it cuts and
// writes again. The process is in the folder only for the run itself, so
// that libFuzzer's relative paths (corpus folders, crash files) keep
// meaning the folder it was started in.
struct Folders {
  int home = -1;
  int work = -1;
  std::string map;     // f.map in the work folder
  std::string result;  // ____wrk.map in the work folder
  zentril::Console* console = nullptr;
};

const Folders& Setup() {
  static const Folders folders = [] {
    Folders made;
    char in_memory[] = "/dev/shm/zentril-fuzz-XXXXXX";
    char on_disk[] = "/tmp/zentril-fuzz-XXXXXX";
    const char* work = mkdtemp(in_memory);
    if (work == nullptr) work = mkdtemp(on_disk);
    Check(work != nullptr, "cannot make the work folder");
    made.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    made.work = open(work, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(made.home >= 0 && made.work >= 0, "cannot open the folders");
    made.map = std::string(work) + "/f.map";
    made.result = std::string(work) + "/" + zentril::kResultName;
    static std::string folder = work;
    std::atexit([] {
      std::remove((folder + "/f.map").c_str());
      std::remove((folder + "/" + zentril::kResultName).c_str());
      rmdir(folder.c_str());
    });
    std::FILE* null = std::fopen("/dev/null", "w");
    Check(null != nullptr, "cannot open /dev/null");
    made.console = new zentril::Console(null);
    return made;
  }();
  return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const Folders& folders = Setup();
  std::remove(folders.map.c_str());
  std::remove(folders.result.c_str());
  std::FILE* map = std::fopen(folders.map.c_str(), "wb");
  Check(map != nullptr, "cannot write f.map");
  Check(std::fwrite(data, 1, size, map) == size && std::fclose(map) == 0,
        "cannot write f.map");

  const char* const argv[] = {"zentril", "f.map"};
  Check(fchdir(folders.work) == 0, "cannot enter the work folder");
  const int status = zentril::Run(2, argv, *folders.console);
  Check(fchdir(folders.home) == 0, "cannot leave the work folder");

  const Expected expected = Oracle(data, size);
  Check(status == expected.status, "wrong exit status");
  Check(ReadAll(folders.result.c_str()) == expected.result,
        "wrong result file");
  return 0;
}
