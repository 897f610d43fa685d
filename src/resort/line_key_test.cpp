// The key's byte order: the first 11 bytes compared as unsigned values, a
// text that ends where the other goes on being the smaller.
#include "resort/line_key.h"

#include <string>

#include <gtest/gtest.h>

namespace zentril {
namespace {

TEST(LineKey, OrdersByTheFirstElevenBytes) {
  struct {
    std::string smaller, larger;
  } cases[] = {
      {" 0000:02C2", " 0000:02C3"},
      {" 0000:02C3", " 0001:0000"},
      {" 0000:0090", " 0000:00F0"},  // letters after digits
      {"abc", "abcd"},                // a prefix first
      {"abc", std::string("abc\0", 4)},
      {std::string("ab\0", 3), "ab "},  // NUL lowest
      {"~", "\x80"},                    // 0x80 and up after ASCII
      {"\x80", "\xff"},
      {"", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_LT(LineKey::From(c.smaller), LineKey::From(c.larger))
        << c.smaller << " < " << c.larger;
    EXPECT_GT(LineKey::From(c.larger), LineKey::From(c.smaller));
  }
  EXPECT_EQ(LineKey::From(" 0001:0000 a_name"), LineKey::From(" 0001:0000 b"));
  EXPECT_EQ(LineKey::From("abcdefghijk"), LineKey::From("abcdefghijkl"));
}

}  // namespace
}  // namespace zentril
