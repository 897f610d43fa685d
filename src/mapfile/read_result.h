#pragma once

namespace zentril {

enum class ReadResult {
  kLine,   // a line was read into the buffer
  kEnd,    // the text has ended; nothing was read
  kError,  // the file could not be read as it was when opened
};

}  // namespace zentril
