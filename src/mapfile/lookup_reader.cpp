#include "mapfile/lookup_reader.h"

namespace zentril {

Failure LookupReader::ReReadFailed() {
  failed_ = true;
  return Failure::kCannotRead;
}

Failure LookupReader::ReadKeyThroughLine(LinePosition position,
                                         std::size_t width, LineBuffer& scratch,
                                         std::string_view& key) {
  const Failure read = ReadAt(position, scratch);
  key = read == Failure::kNone ? scratch.Text().substr(0, width)
                               : std::string_view{};
  return read;
}

}  // namespace zentril
