/*
 * Opens a map through MappedFile and moves the mapping into a new reader; without a mapping there
 * is no reader.
 */
#include "mapfile/line_reader.h"

#include <utility>

namespace zentril {

std::optional<LineReader> LineReader::Open(const char* name,
                                           Failure& failure) {
  std::optional<MappedFile> file = MappedFile::Open(name, failure);
  if (!file) return std::nullopt;
  return LineReader(std::move(*file));
}

}  // namespace zentril
