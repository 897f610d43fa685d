// Finds the bytes that the line rules treat apart (CR, LF, 0x1A) in a file's
// bytes, 64 at a time. It keeps the marks of the last 64-byte block it
// looked at, so a walk through the file looks at every byte once.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace zentril {

class ControlByteFinder {
 public:
  explicit ControlByteFinder(std::span<const unsigned char> file) : file_(file) {}

  // Offset of the first CR, LF or 0x1A in [from, limit), or `limit` when
  // there is none. `limit` is at most the file's size.
  std::uint64_t Next(std::uint64_t from, std::uint64_t limit) {
    while (from < limit) {
      const std::uint64_t block = from & ~(kBlock - 1);
      if (block != block_) {
        block_ = block;
        marks_ = MarksAt(block);
      }
      const std::uint64_t ahead = marks_ >> (from - block);
      if (ahead != 0) {
        const std::uint64_t found = from + std::countr_zero(ahead);
        return found < limit ? found : limit;
      }
      from = block + kBlock;
    }
    return limit;
  }

  // Whether any of the `count` bytes at `from` is a CR, LF or 0x1A, for a
  // few bytes at a scattered place (count at most 16), where keeping a block
  // would not pay.
  bool AnyIn(std::uint64_t from, std::uint64_t count) const;

 private:
  static constexpr std::uint64_t kBlock = 64;

  std::uint64_t MarksAt(std::uint64_t block) const;

  std::span<const unsigned char> file_;
  std::uint64_t block_ = ~std::uint64_t{0};  // none looked at yet
  std::uint64_t marks_ = 0;                  // bit i: byte block_ + i
};

}  // namespace zentril
