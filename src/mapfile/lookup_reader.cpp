#include "mapfile/lookup_reader.h"

namespace zentril {

Failure LookupReader::ReReadFailed() {
  failed_ = true;
  return Failure::kCannotRead;
}

Failure LookupReader::ReadKeyThroughLine(LinePosition position,
                                         std::size_t width, LineBuffer& scratch,
                                         std::string_view& key) {
  if (ReadAt(position, scratch) != Failure::kNone) {
    key = {};
    return Failure::kCannotRead;
  }
  key = scratch.Text().substr(0, width);
  return Failure::kNone;
}

}  // namespace zentril
