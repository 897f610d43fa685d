// What the program asks of the compiler beyond standard C++, each with a plain
// fallback for other compilers and the plain build (ZENTRIL_PLAIN).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(ZENTRIL_PLAIN)
#include <intrin.h>
#endif

// For the few functions on the path of every line of the map.
#if defined(ZENTRIL_PLAIN)
#define ZENTRIL_ALWAYS_INLINE inline
#elif defined(__GNUC__)
#define ZENTRIL_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define ZENTRIL_ALWAYS_INLINE __forceinline
#else
#define ZENTRIL_ALWAYS_INLINE inline
#endif

// SIMD for the line-end finder, never in the plain build: SSE2, which every
// x86-64 processor has, and AVX2 in functions marked ZENTRIL_TARGET_AVX2, run
// only where ProcessorHasAvx2(), with the function targets of __GNUC__.
#if !defined(ZENTRIL_PLAIN) && (defined(__SSE2__) || defined(_M_X64) || \
                                (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define ZENTRIL_HAS_SSE2 1
#endif
#if defined(ZENTRIL_HAS_SSE2) && defined(__GNUC__) && \
    (defined(__x86_64__) || defined(__i386__))
#define ZENTRIL_HAS_AVX2 1
#define ZENTRIL_TARGET_AVX2 [[gnu::target("avx2")]]
#endif

namespace zentril {

// Whether this processor runs AVX2; false where the build cannot use it.
inline bool ProcessorHasAvx2() {
#if defined(ZENTRIL_HAS_AVX2)
  __builtin_cpu_init();  // this may run among the static constructors
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

// A hint to bring the memory at `address` into the cache; may do nothing.
inline void Prefetch(const void* address) {
#if defined(ZENTRIL_PLAIN)
  (void)address;
#elif defined(__GNUC__)
  __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
  (void)address;
#endif
}

// Whether a_high:a_low is below b_high:b_low. With a 128-bit type it is one
// compare without a jump, which pays where the outcome cannot be guessed.
inline bool Below128(std::uint64_t a_high, std::uint64_t a_low,
                     std::uint64_t b_high, std::uint64_t b_low) {
#if defined(__SIZEOF_INT128__) && !defined(ZENTRIL_PLAIN)
  __extension__ using Wide = unsigned __int128;
  return (Wide{a_high} << 64 | a_low) < (Wide{b_high} << 64 | b_low);
#else
  return a_high < b_high || (a_high == b_high && a_low < b_low);
#endif
}

// The 8 bytes at `bytes` read as a big-endian number: the first byte is the
// most significant, so that numbers compare as the bytes do.
inline std::uint64_t LoadBigEndian64(const void* bytes) {
#if defined(ZENTRIL_PLAIN)
  const auto* at = static_cast<const unsigned char*>(bytes);
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | at[i];
  return value;
#else
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__)
    value = __builtin_bswap64(value);
#elif defined(_MSC_VER)
    value = _byteswap_uint64(value);
#else
    value = (value >> 56) | ((value >> 40) & 0xFF00) |
            ((value >> 24) & 0xFF0000) | ((value >> 8) & 0xFF000000) |
            ((value << 8) & 0xFF00000000) | ((value << 24) & 0xFF0000000000) |
            ((value << 40) & 0xFF000000000000) | (value << 56);
#endif
  }
  return value;
#endif
}

}  // namespace zentril
