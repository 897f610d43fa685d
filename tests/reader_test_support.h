// For the readers' tests: the line rules restated one byte at a time, as
// plainly as they can be said, the line-end marking the tests run with, a
// map file with a lookup reader on it, and what the tests look at inside the
// finder and the lookup reader.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "mapfile/line_buffer.h"
#include "mapfile/line_end_finder.h"
#include "mapfile/lookup_reader.h"
#include "test_support.h"

namespace zentril {

// The tests' way to the marking every finder uses.
struct LineEndFinderTestPeer {
  static LineEndMarking& MarkingInUse() {
    return LineEndFinder::marking_in_use_;
  }
};

// Whether any re-read of `reader` so far has failed.
struct LookupReaderTestPeer {
  static bool Failed(const LookupReader& reader) { return reader.failed_; }
};

}  // namespace zentril

namespace zentril::testing {

struct Read {
  std::string text;
  int consumed;
  LinePosition tell;  // after the read
  bool operator==(const Read&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Read& read) {
  return out << "{\"" << read.text << "\" (" << read.text.size() << "), "
             << read.consumed << ", " << read.tell << "}";
}

// The read at `position` of `bytes`; `ok` false where the text has ended
// and there is no line.
inline Read ReferenceRead(const std::string& bytes, std::size_t position,
                          bool& ok) {
  Read read{"", 0, 0};
  std::size_t at = position;
  bool ended = false;
  while (read.consumed < 199) {
    if (at == bytes.size() || bytes[at] == '\x1A') {
      ended = true;
      break;
    }
    const char byte = bytes[at++];
    if (byte == '\r') continue;
    ++read.consumed;
    if (byte == '\n') break;
    read.text += byte;
  }
  read.tell = static_cast<LinePosition>(at);
  ok = !(ended && read.text.empty());
  return read;
}

inline const char* NameOf(LineEndMarking marking) {
  switch (marking) {
    case LineEndMarking::kPlain:
      return "plain";
    case LineEndMarking::kSse2:
      return "SSE2";
    case LineEndMarking::kAvx2:
      return "AVX2";
    case LineEndMarking::kNeon:
      return "NEON";
  }
  return "?";
}

// Every finder marks line ends with `marking` (one of the available) while
// this lives; the tests of the readers run once with each marking this
// machine has.
class MarkingInUse {
 public:
  explicit MarkingInUse(LineEndMarking marking)
      : before_(std::exchange(LineEndFinderTestPeer::MarkingInUse(), marking)) {
  }
  ~MarkingInUse() { LineEndFinderTestPeer::MarkingInUse() = before_; }
  MarkingInUse(const MarkingInUse&) = delete;
  MarkingInUse& operator=(const MarkingInUse&) = delete;

 private:
  LineEndMarking before_;
};

// `bytes` written to the file `path`, and a lookup reader opened on it;
// nullopt when it cannot be opened.
inline std::optional<LookupReader> LookupOnFile(
    const std::filesystem::path& path, const std::string& bytes) {
  WriteFile(path, bytes);
  Failure failure = Failure::kNone;
  return LookupReader::Open(path.c_str(), failure);
}

}  // namespace zentril::testing
