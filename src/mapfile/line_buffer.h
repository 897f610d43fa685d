// The line that one read gives: where its text is, what the read took, and
// the buffer for a copy of the text when it cannot be used in the mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zentril {

class MappedFile;

// Size of a line buffer: at most 199 characters and a NUL.
inline constexpr int kLineBuffer = 200;
// Characters one read takes at most; a read that takes this many means the
// line is too long (198 characters before its LF count 199 with the LF).
inline constexpr int kMaxRead = kLineBuffer - 1;

// Byte offset of a line's first byte in the map, dropped CR bytes included.
using LinePosition = std::int64_t;

// A line as read (line_scan.h). A read fills it in place; it is not copied.
struct LineBuffer {
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // The text. It may hold NUL bytes: they are data like any other.
  std::string_view Text() const {
    return {in_map != nullptr ? in_map : copy, length};
  }
  // The read found the end of the text: it took nothing, and there is no
  // line (every line takes at least one character, its LF or its last).
  bool Ended() const { return consumed == 0; }

  // The text still in the mapping, valid while the reader is open, when it
  // is there unbroken (no CR to drop inside it); null when it is in `copy`.
  const char* in_map = nullptr;
  std::size_t length = 0;
  // Characters the read took from the file, the LF included, CR bytes not.
  std::int16_t consumed = 0;
  // The map, when its bytes at `in_map` are the text then CR LF, just as the
  // result gets them: ResultWriter::WriteLine then writes them without a copy.
  const MappedFile* zero_copy_from = nullptr;
  // The storage a copied text needs; left unset: a read fills what it uses.
  char copy[kLineBuffer];
};

}  // namespace zentril
