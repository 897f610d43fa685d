// Finds the bytes the line rules act on (CR, LF, 0x1A: see line_rules.h),
// with a bit for every byte of a stretch of the file, so that the marks of the
// 64 bytes from any place take a few shifts and no branch, whatever the lines.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "mapfile/line_rules.h"

namespace zentril {

// Bit i set when bytes[i] is a line-end byte, for `count` (at most 64) bytes.
std::uint64_t PlainMarks(const unsigned char* bytes, std::size_t count);

// How blocks of 64 bytes are marked: plain, or SSE2, AVX2 or NEON where the
// build has it (kSimdLineEnds) and the processor runs it; the tests check
// each.
enum class LineEndMarking { kPlain, kSse2, kAvx2, kNeon };

class LineEndFinder {
 public:
  explicit LineEndFinder(std::span<const unsigned char> file) : file_(file) {}

  // The marks of the 64 bytes from `from` on: bit i is set when byte
  // from + i is a CR, LF or 0x1A. Bytes past the end of the file have none.
  std::uint64_t Ahead(std::uint64_t from) {
    // Unsigned: a place before the stretch is outside it too.
    if (from - start_ >= covered_) Refill(from);
    const std::uint64_t offset = from - start_;
    const std::size_t word = offset / kBlock;
    const unsigned shift = offset % kBlock;
    // Taken from two words; the second is shifted in two steps so that a
    // shift by 64 never happens.
    return marks_[word] >> shift | (marks_[word + 1] << 1)
                                       << (kBlock - 1 - shift);
  }

  // Whether any of the `count` bytes at `from` (inside the file, count at
  // most 16) is a CR, LF or 0x1A: for the few bytes of a key, not worth a
  // block. A key's bytes are mostly printable: where eight or more have no
  // byte below 0x20, as the three are, two words (which may overlap) tell.
  bool AnyIn(std::uint64_t from, std::uint64_t count) const {
    assert(count <= 16 && from <= file_.size() && count <= file_.size() - from);
    const unsigned char* const bytes = file_.data() + from;
    if (count >= 8 &&
        (ControlBytes(bytes) | ControlBytes(bytes + count - 8)) == 0) {
      return false;
    }
    return PlainMarks(bytes, count) != 0;
  }

 private:
  static constexpr std::uint64_t kBlock = 64;
  // Most blocks marked at once for sequential reads: more means fewer
  // refills, but more marks unused where the reads stop being sequential.
  static constexpr std::size_t kWideBlocks = 64;

  // The tests run every finder with each marking in turn.
  friend struct LineEndFinderTestPeer;

  // Not zero where any of the 8 bytes at `bytes` is below 0x20:
  // (x - 0x20...) & ~x sets the top bit of such a byte, and maybe of bytes
  // above one, which leaves "any" exact.
  static std::uint64_t ControlBytes(const unsigned char* bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return (word - kOnes * 0x20) & ~word & kOnes << 7;
  }
  void Refill(std::uint64_t from);
  std::uint64_t MarksAt(std::uint64_t block) const;

  // The marking every finder uses: the best available, chosen at start-up.
  static LineEndMarking marking_in_use_;

  std::span<const unsigned char> file_;
  // Marks of the bytes from start_ on: bit i of word w is byte
  // start_ + 64 w + i. The places with a full 64 marks ahead are
  // [start_, start_ + covered_); the word behind them is kept too.
  std::uint64_t start_ = 0;
  std::uint64_t covered_ = 0;
  std::uint64_t marks_[kWideBlocks + 1] = {};
};

// The markings this build can run on this processor, kPlain first.
std::vector<LineEndMarking> AvailableLineEndMarkings();

// Marks `count` blocks of 64 bytes from `bytes` on with `marking` (one of
// the available): for the tests' check that each gives the plain marks.
void MarkBlocks(LineEndMarking marking, const unsigned char* bytes,
                std::size_t count, std::uint64_t* marks);

}  // namespace zentril
