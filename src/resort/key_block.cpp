#include "resort/key_block.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zentril {
namespace {

// The packed key's bytes that order it: the characters and the length.
constexpr std::size_t kDigits = kKeyWidth + 1;
static_assert(KeyBlock::kEntries < std::uint64_t{1} << 32, "counts fit");
static_assert(LineKey::FitsSpareBits(KeyBlock::kEntries), "places fit");
static_assert((KeyBlock::kEntries & (KeyBlock::kEntries - 1)) == 0,
              "a place is masked out of the key");
static_assert(sizeof(HoldArray) <= sizeof(LineKey),
              "the entries are gathered in the spare table");

// Byte `digit` of the packed key, 0 the most significant.
unsigned Digit(const LineKey& key, std::size_t digit) {
  const std::uint64_t word = digit < 8 ? key.high : key.low;
  return static_cast<unsigned>(word >> (56 - 8 * (digit % 8))) & 0xFF;
}

}  // namespace

// By radix, least significant byte first, each pass stable: the keys start
// in the order they were added, so equal keys keep it without a look at the
// places. One pass first counts every byte; a byte that is the same in every
// key (the space before the segment, the colon, the length) takes no pass.
void KeyBlock::SortKeys() {
  using Counts = std::array<std::uint32_t, 256>;
  std::array<Counts, kDigits> counts{};
  for (std::size_t i = 0; i < size_; ++i) {
    for (std::size_t digit = 0; digit < kDigits; ++digit) {
      ++counts[digit][Digit(keys_[i], digit)];
    }
  }
  for (std::size_t digit = kDigits; digit-- > 0;) {
    Counts& count = counts[digit];
    if (count[Digit(keys_[0], digit)] == size_) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& c : count) start += std::exchange(c, start);
    for (std::size_t i = 0; i < size_; ++i) {
      spare_[count[Digit(keys_[i], digit)]++] = keys_[i];
    }
    std::swap(keys_, spare_);
  }
}

// The entries are gathered in key order into the spare table's bytes (an
// entry is no larger than a key) and copied back.
void KeyBlock::SortEntries(std::span<HoldArray> entries) {
  assert(entries.size() == size_);
  if (size_ > 1) {
    SortKeys();
    auto* const gathered = reinterpret_cast<unsigned char*>(spare_.get());
    for (std::size_t i = 0; i < size_; ++i) {
      std::memcpy(gathered + i * sizeof(HoldArray),
                  &entries[keys_[i].Tag(kEntries)], sizeof(HoldArray));
    }
    std::memcpy(static_cast<void*>(entries.data()), gathered,
                size_ * sizeof(HoldArray));
  }
  size_ = 0;
}

}  // namespace zentril
