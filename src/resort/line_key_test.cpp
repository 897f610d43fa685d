// The key's byte order: the first kKeyWidth bytes compared as unsigned
// values, a text that ends where the other goes on being the smaller.
#include "resort/line_key.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace zentril {
namespace {

TEST(LineKey, OrdersByTheFirstKeyWidthBytes) {
  struct {
    std::string smaller, larger;
  } cases[] = {
      {" 0000:02C2", " 0000:02C3"},
      {" 0000:02C3", " 0001:0000"},
      {" 0000:0090", " 0000:00F0"},  // letters after digits
      {"abc", "abcd"},               // a prefix first
      {"abc", std::string("abc\0", 4)},
      {std::string("ab\0", 3), "ab "},  // NUL lowest
      {"~", "\x80"},                    // 0x80 and up after ASCII
      {"\x80", "\xff"},
      {"", "a"},
  };
  // The last byte of the key decides; the bytes after it do not.
  const std::string stem(kKeyWidth - 1, '\xff');
  EXPECT_LT(LineKey::From(stem + "a" + "z"), LineKey::From(stem + "b" + "a"));
  EXPECT_EQ(LineKey::From(stem + "a" + "a_name"),
            LineKey::From(stem + "a" + "b"));
  EXPECT_LT(LineKey::From(stem), LineKey::From(stem + "a"));
  // A key block tags each key with its place in the spare bits: they are
  // zero for every key, of any length and bytes.
  const std::uint64_t spare = kSpareBits >= 64
                                  ? ~std::uint64_t{0}
                                  : (std::uint64_t{1} << kSpareBits) - 1;
  for (const auto& c : cases) {
    EXPECT_LT(LineKey::From(c.smaller), LineKey::From(c.larger))
        << c.smaller << " < " << c.larger;
    EXPECT_GT(LineKey::From(c.larger), LineKey::From(c.smaller));
    EXPECT_EQ(LineKey::From(c.larger).low & spare, 0u) << c.larger;
  }
  for (std::size_t length = 0; length <= kKeyWidth + 1; ++length) {
    EXPECT_EQ(LineKey::From(std::string(length, '\xff')).low & spare, 0u)
        << length;
  }
}

}  // namespace
}  // namespace zentril
