// The fast paths, each of which can be switched off here. Each gives the
// same bytes as the plain way; the plain build (cmake -DZENTRIL_PLAIN=ON)
// switches them all off, with the builtins of compiler.h, and the tests pass
// both ways. A fast path stays only while it buys at least a tenth of the
// time of some order of a 5 MB map: each one's figure, off against on, is
// from docs/benchmark.md, which gives the command and the whole table.
#pragma once

namespace zentril {

#if defined(ZENTRIL_PLAIN)
inline constexpr bool kFastPaths = false;
#else
inline constexpr bool kFastPaths = true;
#endif

// Zero-copy write: lines that are in the mapped map exactly as the result
// gets them are written from the mapping instead of being copied
// (result_writer.h). Off, a sorted section takes @ZC@ times as long.
inline constexpr bool kZeroCopyWrite = kFastPaths;
// SIMD line ends: line ends are found 16 or 32 bytes at a time with SSE2 or
// AVX2 where the processor has them (line_end_finder.cpp). Off, a sorted
// section takes @SIMD@ times as long.
inline constexpr bool kSimdLineEnds = kFastPaths;

}  // namespace zentril
