// The second reader of the map file: jumps to a stored position and reads
// the one line found there, without disturbing the line reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/line_scan.h"
#include "mapfile/platform.h"
#include "mapfile/read_result.h"
#include "mapfile/control_byte_finder.h"

namespace zentril {

class LookupReader {
 public:
  // Fails with the reason (see MappedFile::Open).
  static std::optional<LookupReader> Open(const char* name, Failure& failure);
  static std::optional<LookupReader> Open(const char* name) {
    Failure ignored;
    return Open(name, ignored);
  }

  // Reads the line at `position`. Every re-read starts afresh, whatever an
  // earlier one met. A position where no line is found any more is kError:
  // the file changed under the reader. An error is also kept: Failed() tells
  // whether any re-read so far has failed.
  ReadResult ReadAt(LinePosition position, LineBuffer& line) const {
    ++reads_made_;
    const std::span<const unsigned char> bytes = file_.Bytes();
    const auto at = static_cast<std::uint64_t>(position);
    if (position < 0 || at >= bytes.size()) return Fail();
    const unsigned length = UsualLineLength(bytes, at, finder_);
    if (length != kNotUsual) {
      TakeUsualLine(bytes.data() + at, length, file_, line);
      return file_.Faulted() ? Fail() : ReadResult::kLine;
    }
    const ScanResult scan = ScanLine(bytes, at, finder_, line);
    line.as_written_in = scan.cr_lf ? &file_ : nullptr;
    if (scan.end == ScanEnd::kNoLine || file_.Faulted()) return Fail();
    return ReadResult::kLine;
  }

  // The first `width` characters of the line at `position` (all of it when it
  // is shorter; `width` at most 16), by the same rules as ReadAt. The view
  // points into the file or into `scratch`. Empty with false on kError.
  bool ReadPrefixAt(LinePosition position, std::size_t width,
                    LineBuffer& scratch, std::string_view& prefix) const {
    // The next `width` bytes with no CR, LF or 0x1A among them are the
    // line's first `width` characters as they stand.
    const std::span<const unsigned char> bytes = file_.Bytes();
    const auto at = static_cast<std::uint64_t>(position);
    if (position >= 0 && at < bytes.size() && bytes.size() - at >= width &&
        !finder_.AnyIn(at, width) && !file_.Faulted()) {
      ++reads_made_;
      prefix = {reinterpret_cast<const char*>(bytes.data() + at), width};
      return true;
    }
    return ReadPrefixThroughLine(position, width, scratch, prefix);
  }

  // Asks for the bytes of the line at `position` to be brought in ahead of
  // a read, so that reads at scattered positions overlap their waits. A
  // line read (ReadAt) looks at the 64-byte block after the line's first
  // one too; a key read (ReadPrefixAt) needs the first one only.
  void Prefetch(LinePosition position, bool whole_line) const {
    const std::span<const unsigned char> bytes = file_.Bytes();
    const auto at = static_cast<std::uint64_t>(position);
    if (at >= bytes.size()) return;
    __builtin_prefetch(bytes.data() + at);
    const std::uint64_t next_block = (at | 63) + 1;
    if (whole_line && next_block < bytes.size()) {
      __builtin_prefetch(bytes.data() + next_block);
    }
  }

  bool Failed() const { return failed_; }
  // Lines and prefixes read so far: what the comparisons cost.
  std::size_t ReadsMade() const { return reads_made_; }
  FileIdentity Identity() const { return file_.Identity(); }
  bool Intact() const { return file_.Intact(); }

 private:
  explicit LookupReader(MappedFile file)
      : file_(std::move(file)), finder_(file_.Bytes()) {}

  ReadResult Fail() const;
  bool ReadPrefixThroughLine(LinePosition position, std::size_t width,
                             LineBuffer& scratch, std::string_view& prefix) const;

  MappedFile file_;
  mutable ControlByteFinder finder_;
  mutable bool failed_ = false;
  mutable std::size_t reads_made_ = 0;
};

}  // namespace zentril
