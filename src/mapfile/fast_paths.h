// The fast paths, each of which can be switched off here. Each gives the
// same bytes as the plain way; the plain build (cmake -DZENTRIL_PLAIN=ON)
// switches them all off, with the builtins of compiler.h, and the tests pass
// both ways. A fast path stays only while it buys at least a tenth of the
// time of some order of a 5 MB map, or a speed target needs it. Each one's
// figure is the time of a sorted 5 MB map with it off against on;
// docs/benchmark.md has the command, every order and the targets.
#pragma once

namespace zentril {

#if defined(ZENTRIL_PLAIN)
inline constexpr bool kFastPaths = false;
#else
inline constexpr bool kFastPaths = true;
#endif

// Zero-copy write: lines that stand in the mapped map as the result gets
// them are written from the mapping, not copied (result_writer.h): 1.30.
inline constexpr bool kZeroCopyWrite = kFastPaths;
// Reserved result: on ext4 the result's room on the disk, the map's size, is
// set aside at once, not block by block as it is written (platform.h): 1.05.
inline constexpr bool kReserveResult = kFastPaths;
// SIMD line ends: line ends are found 16 or 32 bytes at a time with SSE2 or
// AVX2 where the processor has them (line_end_finder.cpp): 2.41.
inline constexpr bool kSimdLineEnds = kFastPaths;

}  // namespace zentril
