// The fast paths, each of which can be switched off here. Each gives the
// same bytes as the plain way; the plain build (cmake -DZENTRIL_PLAIN=ON)
// switches them all off, with the builtins of compiler.h, and the tests pass
// both ways. Why each stays, and its figure off against on: the section
// "Fast paths" of docs/benchmark.md.
#pragma once

namespace zentril {

#if defined(ZENTRIL_PLAIN)
inline constexpr bool kFastPaths = false;
#else
inline constexpr bool kFastPaths = true;
#endif

// Lines in the mapping just as the result gets them go out from it, uncopied.
inline constexpr bool kZeroCopyWrite = kFastPaths;
// On ext4 the result is preallocated at the map's size (OutputFile::Reserve).
inline constexpr bool kReserveResult = kFastPaths;
// Line ends are found with SSE2, AVX2 or NEON (line_end_finder.cpp).
inline constexpr bool kSimdLineEnds = kFastPaths;

}  // namespace zentril
