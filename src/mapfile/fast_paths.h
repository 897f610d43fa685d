// The fast paths, each of which can be switched off here. Every one of them
// gives the same bytes as the plain way; the plain build
// (cmake -DZENTRIL_PLAIN=ON) switches them all off, together with the
// compiler builtins of compiler.h, and the tests pass both ways.
//
// A fast path keeps its lines only while it buys at least 10% on some
// order of the section at 1,000,000 or 10,000,000 entries. What one buys is
// the time of a Release build with that switch alone set to false against
// one with all on, timed in turn by one command (on one line):
//   bench/run.py --zentril OFF --baseline ON --builds-only
//       --sizes "1000000 10000000" --runs 11 --mem-size 0 --no-plot
// where ON is the zentril of a Release build (-DCMAKE_BUILD_TYPE=Release
// -DZENTRIL_TESTS=OFF) of the files of `git archive HEAD` in a folder of
// its own, and OFF the same with the switch's `= kFastPaths` below made
// `= false` (sed -i 's/kNAME = kFastPaths/kNAME = false/').
// The figures below are run.py's new/old (off/on, medians of 11 runs in
// turn) for sorted, nearly, reversed and random, from the code of commit
// 4fbf300, and of 3212b3b before it (before kEndBatchesHere;
// kZeroCopyWrite and kSimdLineEnds were timed on 3212b3b
// only), on a shared 15-core machine (load 2 to 8). Two builds of the
// same code (the above without the sed) gave 0.96 to 1.05 at load 2, and
// 0.94 to 1.16 at load 3, the 1.16 on the reversed section at 10,000,000
// entries, the row that varies most: a row must be above that, or hold
// when measured again, to count.
#pragma once

namespace zentril {

#if defined(ZENTRIL_PLAIN)
inline constexpr bool kFastPaths = false;
#else
inline constexpr bool kFastPaths = true;
#endif

// Zero-copy write: lines that are in the mapped map exactly as the result
// gets them are written from the mapping instead of being copied
// (result_writer.h). Buys the copying of every line that stays in place,
// most where the section is in order: off, 1.23 1.26 1.08 1.03 at
// 1,000,000 entries; 1.72 1.43 1.23 1.04 at 10,000,000.
inline constexpr bool kZeroCopyWrite = kFastPaths;
// Writing thread: the result is written on a thread of its own while the
// next batch fills (background_writer.h). Buys the sorted section of
// 10,000,000 entries a sixth of its time or more, the writing then
// overlapping the reading of the map: off, 0.97 1.12 1.02 0.98 at 1,000,000
// entries; 1.62 1.06 1.13 1.05 at 10,000,000 (on 3212b3b, twice: 1.02 1.10
// 1.00 0.97, and 1.18 1.01 1.14 1.01; 1.23 1.22 1.07 1.08, and 1.21 1.26
// 1.08 0.98).
inline constexpr bool kWritingThread = kFastPaths;
// SIMD line-end finder: line ends are found 16 or 32 bytes at a time with
// SSE2 or AVX2 where the processor has them (line_end_finder.cpp). Buys
// most of the time of the scan of the map, on every order: off, 3.33 3.60
// 2.93 2.38 at 1,000,000 entries; 3.82 3.80 2.97 2.26 at 10,000,000.
inline constexpr bool kSimdLineEnds = kFastPaths;
// Outlier handling: a lone entry out of place in a long rising run is taken
// aside instead of ending the run (entry_array.h). Buys the nearly sorted
// section its long runs, and with them half the memory: off, 1.05 1.68 0.98
// 0.93 at 1,000,000 entries; 1.02 1.89 0.94 1.00 at 10,000,000 (on 3212b3b:
// 0.99 1.47 1.28 1.00, again 1.00 1.60 1.00 1.01; 1.10 1.60 0.93 0.97, again
// 1.01 1.62 1.08 1.01); off, the nearly sorted section at 10,000,000 entries
// takes 307 MiB instead of 156 (the merge's spare array).
inline constexpr bool kOutliersAside = kFastPaths;
// Key blocks: where the section's runs are short, blocks of consecutive
// entries are sorted in a table of their packed keys, filled as the entries
// come, so that random input leaves few long runs to merge (entry_array.h,
// key_block.h). Buys the random section a third of its time and half its
// memory: off, 0.94 1.03 0.91 1.54 at 1,000,000 entries; 0.97 1.03 0.99 1.56
// at 10,000,000 (on 3212b3b: 0.97 0.97 0.94 1.49; 1.03 0.98 1.05 1.50); off,
// the random section at 10,000,000 entries takes 310 MiB instead of 156.
inline constexpr bool kKeyBlocks = kFastPaths;
// Merge as written: the last round of the merge of the section's runs is
// made one entry at a time while the section is written, so that each line
// is fetched from memory once (run_merge.h, LastMerge). Buys the random
// section a merge round and its spare array: off, 1.06 1.02 1.07 1.15 at
// 1,000,000 entries; 1.13 1.02 0.95 1.06 at 10,000,000 (on 3212b3b: 1.01
// 1.00 0.94 1.12, again 1.06 0.86 0.99 1.15; 1.06 1.14 1.12 1.12, again 0.98
// 1.15 1.03 1.08); off, the random section at 10,000,000 entries takes 308
// MiB instead of 156.
inline constexpr bool kMergeAsWritten = kFastPaths;

// End batches here: with the writing thread, the first batch and the last
// are written on the calling thread, and the thread starts with the second
// (background_writer.cpp): a small map's run starts no thread, and the last
// batch is not handed over and waited for. Kept for the small map, which
// the rule above does not look at: off, a 1.3 MiB map of 17000 entries in
// order takes 1.15 times as long (0.0025 s against 0.0021 s; random 0.99),
// timed as above with --sizes "17000 1000000" --orders "sorted random"
// --runs 41 on the code of bf8682c at load 1.1; at 1,000,000 entries 1.00
// and 0.99, and on 4fbf300, every order, 1.02 1.00 1.08 0.91 at 1,000,000
// entries and 1.09 0.98 1.08 0.99 at 10,000,000, within the spread.
inline constexpr bool kEndBatchesHere = kFastPaths;

}  // namespace zentril
