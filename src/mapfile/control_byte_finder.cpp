#include "mapfile/control_byte_finder.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZENTRIL_HAS_AVX2_PATH 1
#endif

namespace zentril {
namespace {

bool IsControlByte(unsigned char byte) {
  return byte == 0x0D || byte == 0x0A || byte == 0x1A;
}

// Bit i set when bytes[i] is a CR, LF or 0x1A, for 16 bytes.
#if defined(__SSE2__)
std::uint64_t SixteenMarks(const unsigned char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i found =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(0x0D)),
                                _mm_cmpeq_epi8(chunk, _mm_set1_epi8(0x0A))),
                   _mm_cmpeq_epi8(chunk, _mm_set1_epi8(0x1A)));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
}
#else
std::uint64_t SixteenMarks(const unsigned char* bytes) {
  std::uint64_t marks = 0;
  for (int i = 0; i < 16; ++i) {
    marks |= static_cast<std::uint64_t>(IsControlByte(bytes[i])) << i;
  }
  return marks;
}
#endif

std::uint64_t FullBlockMarks(const unsigned char* bytes) {
  return SixteenMarks(bytes) | SixteenMarks(bytes + 16) << 16 |
         SixteenMarks(bytes + 32) << 32 | SixteenMarks(bytes + 48) << 48;
}

// The marks of `count` whole blocks of 64 bytes from `bytes` on.
void FillMarks(const unsigned char* bytes, std::size_t count,
               std::uint64_t* marks) {
  for (std::size_t i = 0; i < count; ++i) marks[i] = FullBlockMarks(bytes + 64 * i);
}

#if defined(ZENTRIL_HAS_AVX2_PATH)
// The same, 32 bytes to a compare, on processors that have AVX2: it halves
// the work of the one loop that looks at every byte of the map.
[[gnu::target("avx2")]] std::uint64_t ThirtyTwoMarks(const unsigned char* bytes) {
  const __m256i chunk =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i found = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(0x0D)),
                      _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(0x0A))),
      _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(0x1A)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
}

[[gnu::target("avx2")]] void FillMarksAvx2(const unsigned char* bytes,
                                           std::size_t count,
                                           std::uint64_t* marks) {
  for (std::size_t i = 0; i < count; ++i) {
    marks[i] = ThirtyTwoMarks(bytes + 64 * i) |
               ThirtyTwoMarks(bytes + 64 * i + 32) << 32;
  }
}

const bool has_avx2 = [] {
  __builtin_cpu_init();  // this runs among the static constructors
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

void ControlByteFinder::Refill(std::uint64_t from) {
  const std::uint64_t block = from & ~(kBlock - 1);
  // A read that comes just behind the stretch walks on through the file, a
  // read just before it walks back (a section in falling order is written
  // that way): the stretch doubles, up to kWideBlocks, so that a walk through
  // the map costs few refills and a long line read at a scattered place
  // little.
  const std::size_t before = covered_ / kBlock;
  const bool onward = before != 0 && block == start_ + covered_;
  const bool back = before != 0 && block + kBlock == start_;
  std::size_t blocks = 1;
  if (onward || back) blocks = std::min(2 * before, kWideBlocks);
  if (back) blocks = std::min<std::size_t>(blocks, block / kBlock + 1);
  const std::uint64_t first_block = back ? block - (blocks - 1) * kBlock : block;
  start_ = first_block;
  covered_ = blocks * kBlock;
  if (first_block + (blocks + 1) * kBlock <= file_.size()) {
    const unsigned char* const bytes = file_.data() + first_block;
#if defined(ZENTRIL_HAS_AVX2_PATH)
    if (has_avx2) {
      FillMarksAvx2(bytes, blocks + 1, marks_);
      return;
    }
#endif
    FillMarks(bytes, blocks + 1, marks_);
    return;
  }
  for (std::size_t i = 0; i <= blocks; ++i) {
    marks_[i] = MarksAt(first_block + i * kBlock);
  }
}

std::uint64_t ControlByteFinder::MarksAt(std::uint64_t block) const {
  if (block + kBlock <= file_.size()) return FullBlockMarks(&file_[block]);
  std::uint64_t marks = 0;
  for (std::uint64_t i = 0; block + i < file_.size(); ++i) {
    marks |= static_cast<std::uint64_t>(IsControlByte(file_[block + i])) << i;
  }
  return marks;
}

bool ControlByteFinder::AnyIn(std::uint64_t from, std::uint64_t count) const {
  if (from + 16 <= file_.size()) {
    return (SixteenMarks(&file_[from]) & ((std::uint64_t{1} << count) - 1)) != 0;
  }
  for (std::uint64_t i = from; i < from + count; ++i) {
    if (IsControlByte(file_[i])) return true;
  }
  return false;
}

}  // namespace zentril
