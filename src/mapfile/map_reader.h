// What both readers of the map share: its mapping, the line-end finder
// over its bytes, which file it is and whether it is still as it was opened.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "mapfile/failure.h"
#include "mapfile/line_end_finder.h"
#include "mapfile/platform.h"

namespace zentril {

// The base of LineReader and LookupReader, which make it a friend for Open.
template <class Reader>
class MapReader {
 public:
  // Fails with the reason (see MappedFile::Open).
  static std::optional<Reader> Open(const char* name, Failure& failure) {
    std::optional<MappedFile> file = MappedFile::Open(name, failure);
    if (!file) return std::nullopt;
    return Reader(std::move(*file));
  }

  FileIdentity Identity() const { return file_.Identity(); }
  std::uint64_t Size() const { return file_.Bytes().size(); }
  // False when what was read may not be the file's (see MappedFile).
  bool Intact() const { return file_.Intact(); }

 protected:
  explicit MapReader(MappedFile file)
      : file_(std::move(file)), finder_(file_.Bytes()) {}

  MappedFile file_;
  LineEndFinder finder_;
};

}  // namespace zentril
