/*
 * Reads a key through its whole line when the map cannot give it in place, and records failed
 * re-reads.
 */
#include "mapfile/lookup_reader.h"

namespace zentril {

Failure LookupReader::ReReadFailed() {
  failed_ = true;
  return Failure::kCannotRead;
}

Failure LookupReader::ReadKeyThroughLine(LinePosition position,
                                         std::size_t width,
                                         std::string_view& key) {
  const Failure read = ReadAt(position, *key_line_);
  // substr stops at the line's end: width 11 on the line "ab" gives "ab".
  key = read == Failure::kNone ? key_line_->Text().substr(0, width)
                               : std::string_view{};
  return read;
}

}  // namespace zentril
