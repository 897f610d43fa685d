// key_sort MAP -- the section sorted with its keys held in memory, the way
// a program free to keep them would: every line of the "Publics by Value"
// section has its first 11 bytes packed with its index (the line's offset in
// the map, which orders as the index does and needs no table of lines) into
// 16 bytes, those are std::sort-ed, and the lines are gathered from the
// mapping into a buffer in that order (prefetched a few lines ahead) and
// written; the stretches of other lines are written straight from the
// mapping. A benchmark peer for bench/run.py, not
// part of zentril. It handles the maps bench/genmap.py makes and others of
// their kind: CR LF lines (the last may have no line end, and the map may be
// empty), no other CR, no 0x1A, no line over 199 characters. For them it
// writes what zentril writes to ____wrk.map; exit status 1 as zentril's.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kHeading = "  Address         Publics by Value";
constexpr std::size_t kKeyWidth = 11;

// The key's bytes big-endian in `high` and the top of `low`, then its
// length, then the line's offset: one 128-bit number in the key's order,
// equal keys in input order.
struct Packed {
  std::uint64_t high;
  std::uint64_t low;
  bool operator<(const Packed& o) const {
    return (static_cast<unsigned __int128>(high) << 64 | low) <
           (static_cast<unsigned __int128>(o.high) << 64 | o.low);
  }
};

constexpr std::size_t kReadAhead = 16;

Packed Pack(std::string_view text, std::uint32_t offset) {
  unsigned char bytes[16] = {};
  const std::size_t length = std::min(text.size(), kKeyWidth);
  std::memcpy(bytes, text.data(), length);
  bytes[kKeyWidth] = static_cast<unsigned char>(length);
  std::uint64_t high = 0, low = 0;
  for (int i = 0; i < 8; ++i) high = high << 8 | bytes[i];
  for (int i = 8; i < 12; ++i) low = low << 8 | bytes[i];
  return {high, low << 32 | offset};
}

struct Line {
  const char* text;
  std::size_t length;  // without its CR LF
  bool ended;          // an LF ends it: all but perhaps the map's last line
};

// The line at `at`; `next` is set behind it.
Line LineAt(const char* at, const char* end, const char*& next) {
  const char* nl = static_cast<const char*>(std::memchr(at, '\n', end - at));
  next = nl ? nl + 1 : end;
  if (nl == nullptr) nl = end;
  return {at, static_cast<std::size_t>(nl - at - (nl > at && nl[-1] == '\r')),
          nl != end};
}

// zentril's rule: a line stays in the section when it takes 4 characters or
// more with its LF.
bool IsEntry(const Line& line) { return line.length + line.ended >= 4; }

bool WriteAll(int fd, const char* at, std::size_t left) {
  while (left > 0) {
    const ssize_t n = write(fd, at, left);
    if (n <= 0) return false;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

class Output {
 public:
  explicit Output(int fd) : fd_(fd), buffer_(new char[kBatch]) {}
  ~Output() { delete[] buffer_; }
  void Add(const Line& line) {
    if (used_ + line.length + 2 > kBatch) Flush();
    std::memcpy(buffer_ + used_, line.text, line.length);
    std::memcpy(buffer_ + used_ + line.length, "\r\n", 2);
    used_ += line.length + 2;
  }
  // Bytes of the map written as they are, after what is buffered.
  void AddStretch(const char* from, const char* to) {
    Flush();
    ok_ = ok_ && WriteAll(fd_, from, static_cast<std::size_t>(to - from));
  }
  bool Flush() {
    ok_ = ok_ && WriteAll(fd_, buffer_, used_);
    used_ = 0;
    return ok_;
  }

 private:
  static constexpr std::size_t kBatch = 1 << 20;
  int fd_;
  char* buffer_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: key_sort MAP\n");
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return 2;
  const auto size = static_cast<std::size_t>(st.st_size);
  // An empty map cannot be mapped, and has no bytes to read.
  const char* const bytes =
      size == 0 ? ""
                : static_cast<const char*>(
                      mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0));
  if (bytes == MAP_FAILED) return 2;
  const int out = open("____wrk.map", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 2;
  Output result(out);

  if (size > UINT32_MAX) return 2;  // offsets are packed in 32 bits
  std::vector<Packed> keys;
  enum { kBefore, kFirst, kInside, kAfter } state = kBefore;
  const char* at = bytes;
  const char* const end = bytes + size;
  const char* stretch =
      bytes;  // the lines not yet written, outside the section
  auto write_section = [&] {
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i + kReadAhead < keys.size()) {
        __builtin_prefetch(
            bytes + static_cast<std::uint32_t>(keys[i + kReadAhead].low));
      }
      const char* next;
      result.Add(
          LineAt(bytes + static_cast<std::uint32_t>(keys[i].low), end, next));
    }
  };
  // The map's bytes as they are; a last line with no line end gets its CR LF.
  auto write_stretch = [&](const char* from, const char* to) {
    result.AddStretch(from, to);
    if (to == end && to > from && to[-1] != '\n') {
      result.AddStretch("\r\n", "\r\n" + 2);
    }
  };
  while (at < end) {
    const Line line = LineAt(at, end, at);
    if (state == kInside && IsEntry(line)) {
      keys.push_back(Pack({line.text, line.length},
                          static_cast<std::uint32_t>(line.text - bytes)));
      continue;
    }
    if (state == kInside) {
      write_section();
      state = kAfter;
      stretch = line.text;
    }
    if (state == kFirst) {
      write_stretch(stretch, at);
      state = kInside;
    }
    if (state == kBefore &&
        std::string_view(line.text, line.length) == kHeading) {
      state = kFirst;
    }
  }
  if (state == kInside) {
    write_section();
  } else {
    write_stretch(stretch, end);
  }
  return result.Flush() && close(out) == 0 ? 1 : 2;
}
