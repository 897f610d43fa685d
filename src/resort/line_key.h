// The sort key of a section line: its first kKeyWidth (11) characters as
// unsigned bytes, a text that ends where the other goes on being the smaller.
#pragma once

#include <algorithm>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zentril {

inline constexpr std::size_t kKeyWidth = 11;
static_assert(kKeyWidth >= 1 && kKeyWidth <= 14,
              "the characters, the length and a spare byte fill 16 bytes");

// The key packed into two integers that compare in the key's order: the
// characters, zero-padded, then the length, so that "abc" comes before
// "abc\0": the length decides only when the padded characters are equal. The
// lowest kSpareBits bits of `low` are always zero, free for a tag (Tagged): a
// key block puts each entry's place there (key_block.cpp).
inline constexpr int kSpareBits =
    kKeyWidth >= 8 ? 8 * (15 - static_cast<int>(kKeyWidth)) : 64;

struct LineKey {
  static LineKey From(std::string_view text) {
    if constexpr (kKeyWidth > 8) {
      // The usual key, loaded from the text: eight characters, then the rest
      // (with the ones before them, which the shift drops) and the length.
      const auto* b = reinterpret_cast<const unsigned char*>(text.data());
      if (text.size() >= kKeyWidth) {
        return {BigEndian(b), BigEndian(b + kKeyWidth - 8)
                                      << (8 * (16 - kKeyWidth)) |
                                  std::uint64_t{kKeyWidth} << kSpareBits};
      }
    }
    unsigned char bytes[16] = {};
    const std::size_t length = std::min(text.size(), kKeyWidth);
    // A failed re-read gives an empty text that may have no data at all,
    // and memcpy from a null pointer is undefined even for no bytes.
    if (length != 0) std::memcpy(bytes, text.data(), length);
    bytes[kKeyWidth] = static_cast<unsigned char>(length);
    return {BigEndian(bytes), BigEndian(bytes + 8)};
  }

  // The key with `tag` in its spare bits: equal keys then order by tag.
  LineKey Tagged(std::uint64_t tag) const {
    assert(FitsSpareBits(tag + 1));
    return {high, low | tag};
  }
  // The tag put in by Tagged, when it fits below `count`, a power of two.
  std::size_t Tag(std::size_t count) const {
    return static_cast<std::size_t>(low & (count - 1));
  }
  // The key without a tag below `count`.
  LineKey Untagged(std::size_t count) const {
    return {high, low & ~std::uint64_t{count - 1}};
  }
  // Whether `count` tags, 0 to count - 1, fit in the spare bits.
  static constexpr bool FitsSpareBits(std::uint64_t count) {
    return kSpareBits >= 64 || count <= std::uint64_t{1} << kSpareBits;
  }

  auto operator<=>(const LineKey&) const = default;
  // Without a jump on the outcome, which the merge of random keys cannot
  // guess.
  friend bool operator<(const LineKey& a, const LineKey& b) {
    return (a.high < b.high) | ((a.high == b.high) & (a.low < b.low));
  }

  std::uint64_t high = 0;
  std::uint64_t low = 0;

 private:
  // The first byte the most significant, so that numbers compare as the
  // bytes do; compilers make it one load and a byte swap.
  static std::uint64_t BigEndian(const unsigned char* b) {
    return std::uint64_t{b[0]} << 56 | std::uint64_t{b[1]} << 48 |
           std::uint64_t{b[2]} << 40 | std::uint64_t{b[3]} << 32 |
           std::uint64_t{b[4]} << 24 | std::uint64_t{b[5]} << 16 |
           std::uint64_t{b[6]} << 8 | std::uint64_t{b[7]};
  }
};

}  // namespace zentril
