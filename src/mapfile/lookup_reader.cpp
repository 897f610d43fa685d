#include "mapfile/lookup_reader.h"

namespace zentril {

Failure LookupReader::ReReadFailed() {
  failed_ = true;
  return Failure::kCannotRead;
}
}  // namespace zentril
