#include "mapfile/line_end_finder.h"

#include <algorithm>
#include <cassert>

#include "mapfile/compiler.h"
#include "mapfile/fast_paths.h"
#include "mapfile/line_rules.h"

// The SIMD markings: built where compiler.h allows, used when kSimdLineEnds.
#if defined(ZENTRIL_HAS_SSE2)
#include <emmintrin.h>
#endif
#if defined(ZENTRIL_HAS_AVX2)
#include <immintrin.h>
#endif
#if defined(ZENTRIL_HAS_NEON)
#include <arm_neon.h>
#endif

namespace zentril {
namespace {

constexpr std::size_t kBlockBytes = 64;

void PlainBlocks(const unsigned char* bytes, std::size_t count,
                 std::uint64_t* marks) {
  for (std::size_t i = 0; i < count; ++i) {
    marks[i] = PlainMarks(bytes + kBlockBytes * i, kBlockBytes);
  }
}

#if defined(ZENTRIL_HAS_SSE2)
// The marks of 16 bytes.
std::uint64_t SixteenMarks(const unsigned char* bytes) {
  const __m128i chunk =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i found = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(kCarriageReturn)),
                   _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kLineFeed))),
      _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kEndOfText)));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
}

void Sse2Blocks(const unsigned char* bytes, std::size_t count,
                std::uint64_t* marks) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* const block = bytes + kBlockBytes * i;
    marks[i] = SixteenMarks(block) | SixteenMarks(block + 16) << 16 |
               SixteenMarks(block + 32) << 32 | SixteenMarks(block + 48) << 48;
  }
}
#endif

#if defined(ZENTRIL_HAS_AVX2)
// The same, 32 bytes to a compare: it halves the work of the one loop that
// looks at every byte of the map.
ZENTRIL_TARGET_AVX2 std::uint64_t ThirtyTwoMarks(const unsigned char* bytes) {
  const __m256i chunk =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i found = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(kCarriageReturn)),
          _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(kLineFeed))),
      _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(kEndOfText)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
}

ZENTRIL_TARGET_AVX2 void Avx2Blocks(const unsigned char* bytes,
                                    std::size_t count, std::uint64_t* marks) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* const block = bytes + kBlockBytes * i;
    marks[i] = ThirtyTwoMarks(block) | ThirtyTwoMarks(block + 32) << 32;
  }
}
#endif

#if defined(ZENTRIL_HAS_NEON)
// 0xFF for each of 16 bytes that is a line-end byte, 0 for the others.
uint8x16_t SixteenFound(const unsigned char* bytes) {
  const uint8x16_t chunk = vld1q_u8(bytes);
  return vorrq_u8(vorrq_u8(vceqq_u8(chunk, vdupq_n_u8(kCarriageReturn)),
                           vceqq_u8(chunk, vdupq_n_u8(kLineFeed))),
                  vceqq_u8(chunk, vdupq_n_u8(kEndOfText)));
}

// NEON has no movemask: each byte found keeps its bit within its group of
// eight (1, 2, 4 ... 128), and three rounds of pairwise adds sum each group
// of eight bytes into one byte of the marks, the first group in the lowest.
void NeonBlocks(const unsigned char* bytes, std::size_t count,
                std::uint64_t* marks) {
  constexpr std::uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                      1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vld1q_u8(kBits);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* const block = bytes + kBlockBytes * i;
    const uint8x16_t low = vpaddq_u8(vandq_u8(SixteenFound(block), bits),
                                     vandq_u8(SixteenFound(block + 16), bits));
    const uint8x16_t high = vpaddq_u8(vandq_u8(SixteenFound(block + 32), bits),
                                      vandq_u8(SixteenFound(block + 48), bits));
    const uint8x16_t quarters = vpaddq_u8(low, high);
    marks[i] =
        vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
  }
}
#endif

}  // namespace

std::uint64_t PlainMarks(const unsigned char* bytes, std::size_t count) {
  assert(count <= kBlockBytes);
  std::uint64_t marks = 0;
  for (std::size_t i = 0; i < count; ++i) {
    marks |= static_cast<std::uint64_t>(IsLineEndByte(bytes[i])) << i;
  }
  return marks;
}

std::vector<LineEndMarking> AvailableLineEndMarkings() {
  std::vector<LineEndMarking> markings = {LineEndMarking::kPlain};
#if defined(ZENTRIL_HAS_SSE2)
  markings.push_back(LineEndMarking::kSse2);
#endif
#if defined(ZENTRIL_HAS_AVX2)
  if (ProcessorHasAvx2()) markings.push_back(LineEndMarking::kAvx2);
#endif
#if defined(ZENTRIL_HAS_NEON)
  markings.push_back(LineEndMarking::kNeon);
#endif
  return markings;
}

LineEndMarking LineEndFinder::marking_in_use_ =
    kSimdLineEnds ? AvailableLineEndMarkings().back() : LineEndMarking::kPlain;

void MarkBlocks([[maybe_unused]] LineEndMarking marking,
                const unsigned char* bytes, std::size_t count,
                std::uint64_t* marks) {
#if defined(ZENTRIL_HAS_AVX2)
  if (marking == LineEndMarking::kAvx2) {
    Avx2Blocks(bytes, count, marks);
    return;
  }
#endif
#if defined(ZENTRIL_HAS_SSE2)
  if (marking == LineEndMarking::kSse2) {
    Sse2Blocks(bytes, count, marks);
    return;
  }
#endif
#if defined(ZENTRIL_HAS_NEON)
  if (marking == LineEndMarking::kNeon) {
    NeonBlocks(bytes, count, marks);
    return;
  }
#endif
  PlainBlocks(bytes, count, marks);
}

void LineEndFinder::Refill(std::uint64_t from) {
  const std::uint64_t block = from & ~(kBlock - 1);
  // A read just behind the stretch is sequential, one just before it goes
  // back (a section in falling order is written that way): the stretch then
  // doubles, up to kWideBlocks, so that a pass through the map costs few
  // refills and a read at a scattered place little.
  const std::size_t before = covered_ / kBlock;
  const bool onward = before != 0 && block == start_ + covered_;
  const bool back = before != 0 && block + kBlock == start_;
  std::size_t blocks = 1;
  if (onward || back) blocks = std::min(2 * before, kWideBlocks);
  if (back) blocks = std::min<std::size_t>(blocks, block / kBlock + 1);
  const std::uint64_t first_block =
      back ? block - (blocks - 1) * kBlock : block;
  start_ = first_block;
  covered_ = blocks * kBlock;
  if (first_block + (blocks + 1) * kBlock <= file_.size()) {
    MarkBlocks(marking_in_use_, file_.data() + first_block, blocks + 1, marks_);
    return;
  }
  for (std::size_t i = 0; i <= blocks; ++i) {
    marks_[i] = MarksAt(first_block + i * kBlock);
  }
}

std::uint64_t LineEndFinder::MarksAt(std::uint64_t block) const {
  if (block >= file_.size()) return 0;
  if (block + kBlock > file_.size()) {
    return PlainMarks(file_.data() + block, file_.size() - block);
  }
  std::uint64_t marks = 0;
  MarkBlocks(marking_in_use_, file_.data() + block, 1, &marks);
  return marks;
}

}  // namespace zentril
