#include "resort/key_block.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zentril {
namespace {

// The packed key's bytes that order it: the characters and the length.
constexpr std::size_t kDigits = kKeyWidth + 1;
static_assert(LineKey::FitsSpareBits(KeyBlock::kEntries), "places fit");
static_assert((KeyBlock::kEntries & (KeyBlock::kEntries - 1)) == 0,
              "a place is masked out of the key");
static_assert(sizeof(HoldArray) <= sizeof(LineKey),
              "the entries are gathered in the spare table");

using Counts = std::array<std::uint32_t, 256>;

// The packed key's word that holds byte `digit`, 0 the most significant,
// and the shift that brings the byte down.
constexpr std::uint64_t LineKey::*WordOf(std::size_t digit) {
  return digit < 8 ? &LineKey::high : &LineKey::low;
}
constexpr unsigned ShiftOf(std::size_t digit) { return 56 - 8 * (digit % 8); }

unsigned Digit(const LineKey& key, std::size_t digit) {
  return static_cast<unsigned>(key.*WordOf(digit) >> ShiftOf(digit)) & 0xFF;
}

// Counts the key's byte of every digit, the digits written out one by one:
// a loop over them stays a loop below -O3, with its shifts not known.
template <std::size_t... kDigit>
void CountDigits(const LineKey& key, Counts* counts,
                 std::index_sequence<kDigit...>) {
  ((++counts[kDigit][Digit(key, kDigit)]), ...);
}

}  // namespace

// By radix, least significant byte first, each pass stable, so that equal
// keys stay in the order they were added. One pass first counts every byte; a
// byte that is the same in every key (the blank before the segment, the colon,
// the length) takes no pass.
void KeyBlock::SortKeys() {
  std::array<Counts, kDigits> counts{};
  for (const LineKey& key : keys_) {
    CountDigits(key, counts.data(), std::make_index_sequence<kDigits>{});
  }
  spare_.resize(keys_.size());
  for (std::size_t digit = kDigits; digit-- > 0;) {
    Counts& count = counts[digit];
    if (count[Digit(keys_[0], digit)] == keys_.size()) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& c : count) start += std::exchange(c, start);
    const std::uint64_t LineKey::*const word = WordOf(digit);
    const unsigned shift = ShiftOf(digit);
    for (const LineKey& key : keys_) {
      spare_[count[key.*word >> shift & 0xFF]++] = key;
    }
    std::swap(keys_, spare_);
  }
}

void KeyBlock::SortEntries(std::span<HoldArray> entries) {
  assert(entries.size() == keys_.size());
  // Equal keys have rising tags: tagged, keys in order are sorted.
  const auto below = [](const LineKey& a, const LineKey& b) {
    return a.Untagged(kEntries) < b.Untagged(kEntries);
  };
  if (std::is_sorted(keys_.begin(), keys_.end())) {
    // Left as they are.
  } else if (std::is_sorted(keys_.rbegin(), keys_.rend(), below)) {
    std::reverse(entries.begin(), entries.end());
    std::reverse(keys_.begin(), keys_.end());
    ReverseTies(entries);
  } else {
    // The keys are sorted, and the entries gathered in their order into the
    // spare table's bytes (an entry is no larger than a key) and copied back.
    SortKeys();
    auto* const gathered = reinterpret_cast<unsigned char*>(spare_.data());
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      std::memcpy(gathered + i * sizeof(HoldArray),
                  &entries[keys_[i].Tag(kEntries)], sizeof(HoldArray));
    }
    std::memcpy(static_cast<void*>(entries.data()), gathered,
                entries.size() * sizeof(HoldArray));
  }
  keys_.clear();
}

// Equal keys came in input order (EntryArray::Add): reversed, they are put
// back in it.
void KeyBlock::ReverseTies(std::span<HoldArray> entries) const {
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= keys_.size(); ++i) {
    if (i < keys_.size() &&
        keys_[i].Untagged(kEntries) == keys_[begin].Untagged(kEntries)) {
      continue;
    }
    std::reverse(entries.begin() + begin, entries.begin() + i);
    begin = i;
  }
}

}  // namespace zentril
