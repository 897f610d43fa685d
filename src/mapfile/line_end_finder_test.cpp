// The line-end finder's marks, by each marking this machine has, against
// the bytes themselves: the SIMD markings must give the plain marks on any
// bytes, at any offset and up to the file's end.
#include "mapfile/line_end_finder.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace zentril {
namespace {

using testing::MarkingInUse;
using testing::NameOf;

bool Marked(unsigned char byte) {
  return byte == '\r' || byte == '\n' || byte == 0x1A;
}

// Bytes the marks could confuse with the three: their neighbours, the same
// low bits with the top bit set, NUL and 0xFF.
constexpr unsigned char kNearMarks[] = {'\r', '\n', 0x1A, 0x0C, 0x0B, 0x1B,
                                        0x8D, 0x8A, 0x9A, 0x00, 0xFF, 'x'};
// Mostly printable bytes, as a key's are, with the bounds of the printable
// and of the top bit, and one of the three now and then: the key read's
// quick test passes many stretches of them.
constexpr unsigned char kNearlyPrintable[] = {
    ' ',  'x',  '0',  0x7F, 0x80, 0xA0, 0xFF, 0x21, ' ',  'x', '0',
    0x7F, 0x80, 0xA0, 0xFF, 0x21, 0x1F, '\r', '\n', 0x1A, 0x00};

std::vector<unsigned char> RandomBytes(
    std::size_t size, std::mt19937& random,
    std::span<const unsigned char> alphabet = kNearMarks) {
  std::vector<unsigned char> bytes(size);
  for (unsigned char& byte : bytes) {
    byte = alphabet[std::uniform_int_distribution<std::size_t>(
        0, alphabet.size() - 1)(random)];
  }
  return bytes;
}

TEST(LineEndFinder, EveryMarkingGivesThePlainMarks) {
  constexpr std::size_t kBlocks = 5;
  std::mt19937 random(21);
  for (int round = 0; round < 200; ++round) {
    std::vector<unsigned char> bytes = RandomBytes(64 * kBlocks, random);
    // A line-end byte at every offset in turn, among plain text.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      for (const unsigned char mark : {'\r', '\n', '\x1A'}) {
        std::vector<unsigned char> one(bytes.size(), round % 2 ? 'x' : 0x8D);
        one[at] = mark;
        for (const auto* test : {&bytes, &one}) {
          std::uint64_t plain[kBlocks];
          MarkBlocks(LineEndMarking::kPlain, test->data(), kBlocks, plain);
          for (std::size_t i = 0; i < test->size(); ++i) {
            ASSERT_EQ(plain[i / 64] >> (i % 64) & 1, Marked((*test)[i])) << i;
          }
          for (const LineEndMarking marking : AvailableLineEndMarkings()) {
            std::uint64_t marks[kBlocks];
            MarkBlocks(marking, test->data(), kBlocks, marks);
            ASSERT_TRUE(std::equal(marks, marks + kBlocks, plain))
                << NameOf(marking) << ", round " << round << ", mark at " << at;
          }
        }
      }
    }
  }
}

// The marks ahead of every place, read sequentially, backward and
// scattered, in files that end anywhere in a block, and the few bytes a key
// read looks at, in bytes near the marks and in nearly printable ones.
TEST(LineEndFinder, AheadAndAnyInAgreeWithTheBytes) {
  std::mt19937 random(23);
  for (const LineEndMarking marking : AvailableLineEndMarkings()) {
    const MarkingInUse in_use(marking);
    for (const std::size_t size :
         {0, 1, 15, 16, 63, 64, 65, 127, 200, 4095, 4096, 4097, 9000}) {
      for (const std::span<const unsigned char> alphabet :
           {std::span<const unsigned char>(kNearMarks),
            std::span<const unsigned char>(kNearlyPrintable)}) {
        const std::vector<unsigned char> bytes =
            RandomBytes(size, random, alphabet);
        const std::span<const unsigned char> file(bytes);
        std::vector<std::uint64_t> places(size + 1);
        for (std::size_t i = 0; i <= size; ++i) places[i] = i;
        std::vector<std::uint64_t> back(places.rbegin(), places.rend());
        std::vector<std::uint64_t> scattered = places;
        std::shuffle(scattered.begin(), scattered.end(), random);
        for (const auto* order : {&places, &back, &scattered}) {
          LineEndFinder finder(file);
          for (const std::uint64_t from : *order) {
            std::uint64_t expected = 0;
            for (std::size_t i = 0; i < 64 && from + i < size; ++i) {
              expected |= std::uint64_t{Marked(bytes[from + i])} << i;
            }
            ASSERT_EQ(finder.Ahead(from), expected)
                << NameOf(marking) << ", size " << size << ", from " << from;
            for (std::uint64_t count = 0; count <= 16 && from + count <= size;
                 ++count) {
              const bool any = std::any_of(
                  bytes.begin() + from, bytes.begin() + from + count, Marked);
              ASSERT_EQ(finder.AnyIn(from, count), any)
                  << NameOf(marking) << ", size " << size << ", from " << from
                  << ", count " << count << ", alphabet of " << alphabet.size();
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zentril
