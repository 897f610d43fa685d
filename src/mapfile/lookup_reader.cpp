#include "mapfile/lookup_reader.h"

#include <utility>

namespace zentril {

std::optional<LookupReader> LookupReader::Open(const char* name,
                                               Failure& failure) {
  std::optional<MappedFile> file = MappedFile::Open(name, failure);
  if (!file) return std::nullopt;
  return LookupReader(std::move(*file));
}

ReadResult LookupReader::Fail() const {
  failed_ = true;
  return ReadResult::kError;
}

bool LookupReader::ReadPrefixThroughLine(LinePosition position,
                                         std::size_t width,
                                         LineBuffer& scratch,
                                         std::string_view& prefix) const {
  if (ReadAt(position, scratch) != ReadResult::kLine) {
    prefix = {};
    return false;
  }
  prefix = scratch.Text().substr(0, width);
  return true;
}

}  // namespace zentril
