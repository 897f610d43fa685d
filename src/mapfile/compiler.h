// What the program asks of the compiler beyond standard C++, each with a plain
// fallback for other compilers and the plain build (ZENTRIL_PLAIN).
#pragma once

#if defined(_MSC_VER) && !defined(ZENTRIL_PLAIN)
#include <intrin.h>
#endif

// For a function whose loop runs for every line or entry: every call in it
// whose body the compiler sees, a header's, is inlined, so that any
// optimising build runs the loop as the Release build does. Where it stands
// and why: docs/ARCHITECTURE.md, "Speed in the code".
#if defined(__GNUC__) && !defined(ZENTRIL_PLAIN)
#define ZENTRIL_FLATTEN [[gnu::flatten]]
#else
#define ZENTRIL_FLATTEN
#endif

// SIMD for the line-end finder, never in the plain build: SSE2, which every
// x86-64 processor has, and AVX2 in functions marked ZENTRIL_TARGET_AVX2, run
// only where ProcessorHasAvx2(), with the function targets of __GNUC__; on
// 64-bit ARM, NEON, which every such processor has. NEON's marks are read as
// a little-endian word, the byte order of Linux and macOS there.
#if !defined(ZENTRIL_PLAIN) && (defined(__SSE2__) || defined(_M_X64) || \
                                (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define ZENTRIL_HAS_SSE2 1
#endif
#if defined(ZENTRIL_HAS_SSE2) && defined(__GNUC__) && \
    (defined(__x86_64__) || defined(__i386__))
#define ZENTRIL_HAS_AVX2 1
#define ZENTRIL_TARGET_AVX2 [[gnu::target("avx2")]]
#include <cpuid.h>
#endif
#if !defined(ZENTRIL_PLAIN) && defined(__ARM_NEON) && defined(__aarch64__) && \
    !defined(__ARM_BIG_ENDIAN)
#define ZENTRIL_HAS_NEON 1
#endif

namespace zentril {

// Whether this processor runs AVX2 and the system saves its YMM registers;
// false where the build cannot use it. Asked of the processor itself, so that
// no runtime library of the compiler's is needed.
inline bool ProcessorHasAvx2() {
#if defined(ZENTRIL_HAS_AVX2)
  unsigned a, b, c, d;
  // xgetbv is there only when the system has turned it on (OSXSAVE).
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_AVX2)) return false;
  unsigned xcr0, xcr0_high;  // XCR0 bits 1 and 2: XMM and YMM state saved
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  return (xcr0 & 6) == 6;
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
  // An effect no optimiser may drop. Without it, GCC below -O3 takes a
  // function that only prefetches, and every function that only calls one,
  // for one without effects, and drops their calls before inlining them.
  __asm__ volatile("");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
  (void)address;
#endif
}

}  // namespace zentril
