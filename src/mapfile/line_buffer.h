// The buffer that one line read fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zentril {

class MappedFile;

// Room of a line buffer: at most 199 characters and a NUL.
inline constexpr int kLineBuffer = 200;
// Characters one read takes at most; a read that takes this many means the
// line is too long (198 characters before its LF count 199 with the LF).
inline constexpr int kMaxRead = kLineBuffer - 1;

// Byte offset of a line's first byte in the map file, dropped CR bytes
// included.
using LinePosition = std::int64_t;

// A line as read. A line that stands in the file as it is read (no CR inside
// it) is not copied: its text is a view of the mapped file, which stays valid
// while the reader is open. Any other line is stored in `bytes`.
struct LineBuffer {
  // The text. It may hold NUL bytes: they are data like any other.
  std::string_view Text() const {
    return {in_file != nullptr ? in_file : bytes, length};
  }

  char bytes[kLineBuffer];  // left unset: a read fills what it uses
  const char* in_file = nullptr;
  std::size_t length = 0;
  // Characters the read took from the file, the LF included, CR bytes not.
  std::int16_t consumed = 0;
  // Set when the line stands in the file just as the result gets it, its
  // text then CR LF: the file it stands in, so that the result can take the
  // bytes from there without a copy. Null otherwise.
  const MappedFile* as_written_in = nullptr;
};

}  // namespace zentril
