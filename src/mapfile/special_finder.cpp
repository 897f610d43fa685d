/*
 * Finds the next 0x0D, 0x0A or 0x1A byte by turning each 64-byte block of the file into a 64-bit
 * mask, bit i standing for byte i. Next keeps the latest mask in block_ and marks_, so calls that
 * stay within one block scan its bytes once.
 */
#include "mapfile/special_finder.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zentril {
namespace {

constexpr std::uint64_t kBlock = 64;

bool IsSpecial(unsigned char byte) {
  return byte == 0x0D || byte == 0x0A || byte == 0x1A;
}

#if defined(__SSE2__)
std::uint64_t FullBlockMarks(const unsigned char* bytes) {
  const __m128i carriage_return = _mm_set1_epi8(0x0D);
  const __m128i line_feed = _mm_set1_epi8(0x0A);
  const __m128i end_of_text = _mm_set1_epi8(0x1A);
  std::uint64_t marks = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, carriage_return),
                                  _mm_cmpeq_epi8(chunk, line_feed)),
                     _mm_cmpeq_epi8(chunk, end_of_text));
    // Widened to 64 bits before the shift, which reaches 48 for the last part.
    marks |= static_cast<std::uint64_t>(
                 static_cast<std::uint32_t>(_mm_movemask_epi8(found)))
             << (16 * part);
  }
  return marks;
}
#else
std::uint64_t FullBlockMarks(const unsigned char* bytes) {
  std::uint64_t marks = 0;
  for (std::uint64_t i = 0; i < kBlock; ++i) {
    marks |= static_cast<std::uint64_t>(IsSpecial(bytes[i])) << i;
  }
  return marks;
}
#endif

}  // namespace

std::uint64_t SpecialFinder::MarksAt(std::uint64_t block) const {
  // A full load near the end would read past the file, so a short last block goes byte by byte and
  // its missing bytes stay unmarked.
  if (block + kBlock <= file_.size()) return FullBlockMarks(&file_[block]);
  std::uint64_t marks = 0;
  for (std::uint64_t i = 0; block + i < file_.size(); ++i) {
    marks |= static_cast<std::uint64_t>(IsSpecial(file_[block + i])) << i;
  }
  return marks;
}

std::uint64_t SpecialFinder::Next(std::uint64_t from, std::uint64_t limit) {
  while (from < limit) {
    const std::uint64_t block = from & ~(kBlock - 1);
    if (block != block_) {
      block_ = block;
      marks_ = MarksAt(block);
    }
    // Drops the marks before `from`: from 70, block 64, a mark at byte 75 moves from bit 11 to bit
    // 5, and 70 + 5 = 75.
    const std::uint64_t ahead = marks_ >> (from - block);
    if (ahead != 0) {
      // The mask covers the whole block, so a mark may lie beyond `limit`.
      return std::min(from + std::countr_zero(ahead), limit);
    }
    from = block + kBlock;
  }
  return limit;
}

}  // namespace zentril
