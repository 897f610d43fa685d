// copy_floor MAP -- the least any copy of MAP to ____wrk.map can cost: the
// map is mapped, every line end is found (as a program that looks at the
// lines must), and the file is copied inside the kernel with
// copy_file_range. A benchmark peer for bench/run.py, not part of zentril.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: copy_floor MAP\n");
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return 2;
  const auto size = static_cast<size_t>(st.st_size);
  const char* bytes = static_cast<const char*>(
      size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0) : nullptr);
  if (size && bytes == MAP_FAILED) return 2;
  size_t lines = 0;
  for (const char* at = bytes; size && at < bytes + size; ++lines) {
    const void* end = std::memchr(at, '\n', bytes + size - at);
    if (end == nullptr) break;
    at = static_cast<const char*>(end) + 1;
  }
  const int out = open("____wrk.map", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 2;
  off_t from = 0;
  while (from < st.st_size) {
    const ssize_t n = copy_file_range(in, &from, out, nullptr,
                                      size - static_cast<size_t>(from), 0);
    if (n <= 0) return 2;
  }
  // The line count is printed so that the scan cannot be optimised away.
  std::printf("%zu lines\n", lines);
  return close(out) == 0 ? 1 : 2;
}
