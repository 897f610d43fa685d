#include "resort/line_key.h"

#include <algorithm>

namespace zentril {
namespace {

std::uint64_t BigEndian(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

LineKey LineKey::From(std::string_view text) {
  unsigned char bytes[16] = {};
  const std::size_t length = std::min(text.size(), kKeyWidth);
  std::copy_n(text.data(), length, bytes);
  bytes[kKeyWidth] = static_cast<unsigned char>(length);
  return {BigEndian(bytes), BigEndian(bytes + 8)};
}

}  // namespace zentril
