// The sort key of a section line: its first 11 characters, compared byte by
// byte as unsigned values, a text that ends where the other goes on being the
// smaller.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "mapfile/compiler.h"

namespace zentril {

inline constexpr std::size_t kKeyWidth = 11;

// The key packed into two integers that compare in the key's order: the
// characters, zero-padded, then the length. Padding alone would make "abc"
// equal to "abc" followed by a NUL; the length behind it puts the shorter
// first, and decides only when the padded characters are equal. The lowest
// 32 bits of `low` are always zero, free for a tie-break.
struct LineKey {
  static LineKey From(std::string_view text) {
    if (text.size() >= kKeyWidth) {
      // The usual key, eleven characters: the first eight, then the last
      // three (loaded with the five before them, which the shift drops) and
      // the length.
      return {LoadBigEndian64(text.data()),
              LoadBigEndian64(text.data() + 3) << 40 |
                  std::uint64_t{kKeyWidth} << 32};
    }
    unsigned char bytes[16] = {};
    const std::size_t length = text.size();
    // An empty text may have no data at all (a failed re-read gives {}),
    // and memcpy from a null pointer is undefined even for no bytes.
    if (length != 0) std::memcpy(bytes, text.data(), length);
    bytes[kKeyWidth] = static_cast<unsigned char>(length);
    return {LoadBigEndian64(bytes), LoadBigEndian64(bytes + 8)};
  }

  auto operator<=>(const LineKey&) const = default;

  // The merges compare keys in their inner loops, where the order of random
  // keys cannot be guessed: compared as one 128-bit number, without a jump.
  friend bool operator<(const LineKey& a, const LineKey& b) {
    return Below128(a.high, a.low, b.high, b.low);
  }

  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

}  // namespace zentril
