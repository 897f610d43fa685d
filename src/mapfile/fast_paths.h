// The fast paths, each of which can be switched off here. Every one of them
// gives the same bytes as the plain way; the plain build
// (cmake -DZENTRIL_PLAIN=ON) switches them all off, together with the
// compiler builtins of compiler.h, and the tests pass both ways.
#pragma once

namespace zentril {

#if defined(ZENTRIL_PLAIN)
inline constexpr bool kFastPaths = false;
#else
inline constexpr bool kFastPaths = true;
#endif

// Zero-copy write: lines that are in the mapped map exactly as the result
// gets them are written from the mapping instead of being copied
// (result_writer.h).
inline constexpr bool kZeroCopyWrite = kFastPaths;
// Writing thread: the result is written on a thread of its own while the
// next batch fills (background_writer.h).
inline constexpr bool kWritingThread = kFastPaths;
// SIMD line-end finder: line ends are found 16 or 32 bytes at a time with
// SSE2 or AVX2 where the processor has them (line_end_finder.cpp).
inline constexpr bool kSimdLineEnds = kFastPaths;
// Outlier handling: a lone entry out of place in a long rising run is taken
// aside instead of ending the run (entry_array.h).
inline constexpr bool kOutliersAside = kFastPaths;
// Key blocks: where the section's runs are short, blocks of consecutive
// entries are sorted in a table of their packed keys, filled as the entries
// come, so that random input leaves few long runs to merge (entry_array.h,
// key_block.h).
inline constexpr bool kKeyBlocks = kFastPaths;
// Merge as written: the last round of the merge of the section's runs is
// made one entry at a time while the section is written, so that each line
// is fetched from memory once (run_merge.h, LastMerge).
inline constexpr bool kMergeAsWritten = kFastPaths;

// The two below: the time with the switch alone off (the build OFF)
// against all on (ON), medians of the pairs of runs of one command,
//   bench/run.py --zentril OFF --baseline ON --builds-only
//   --sizes "1000000 10000000" --runs 11 --mem-size 0 --no-plot
// with --sizes 17000 --orders sorted --runs 41 for a 1.3 MiB map, on a
// machine shared with other benchmarks (load average about 3 on 15 cores),
// where rows that a switch does not touch moved by up to 15%.

// End batches here: with the writing thread, the first batch and the last
// are written on the calling thread, and the thread starts with the second
// (background_writer.cpp): a small map's run starts no thread, and the last
// batch is not handed over and waited for. Off, the 1.3 MiB map (17000
// entries in order) takes 7% longer (0.0035 s against 0.0033 s); at
// 1,000,000 and 10,000,000 entries the rows range from 0.91 to 1.09.
inline constexpr bool kEndBatchesHere = kFastPaths;
// Large pages: the entry array, once large, asks the system for large
// pages, a page fault per 2 MiB of entries instead of per 4 KiB
// (entry_store.h, AdviseLargePages). Off, random order takes 7% longer at
// 1,000,000 entries (0.242 s against 0.226 s) and 9% at 10,000,000 (3.23 s
// against 2.96 s); the other rows range from 0.94 to 1.20.
inline constexpr bool kLargePages = kFastPaths;

}  // namespace zentril
