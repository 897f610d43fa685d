/*
 * Packs a text's first bytes and its capped length into two integers ordered bytewise.
 */
#include "resort/line_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zentril {
namespace {

std::uint64_t BigEndian(const unsigned char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  // Without the swap, the last byte would weigh most on little-endian machines.
  if constexpr (std::endian::native == std::endian::little) {
    value = __builtin_bswap64(value);
  }
  return value;
}

}  // namespace

LineKey LineKey::From(std::string_view text) {
  unsigned char bytes[16] = {};
  const std::size_t length = std::min(text.size(), kKeyWidth);
  std::copy_n(text.data(), length, bytes);
  bytes[kKeyWidth] = static_cast<unsigned char>(length);
  // "abc" gives high 0x6162630000000000 and low 3 << 32.
  return {BigEndian(bytes), BigEndian(bytes + 8)};
}

}  // namespace zentril
