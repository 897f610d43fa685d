/*
 * Rebuilds an entry's key from its line's position, since no text is kept.
 */
#include "resort/hold_array.h"

#include <string_view>

namespace zentril {

LineKey HoldArray::Key() const {
  LineBuffer scratch;
  std::string_view prefix;
  source_->ReadPrefixAt(position_, kKeyWidth, scratch, prefix);
  return LineKey::From(prefix);
}

}  // namespace zentril
