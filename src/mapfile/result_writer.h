// Writes the result file line by line, each line ended by CR LF.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "mapfile/platform.h"

namespace zentril {

class ResultWriter {
 public:
  // Creates `name` or cuts it to length 0. Refuses the file `input` itself.
  static std::optional<ResultWriter> Create(const char* name,
                                            const FileIdentity& input);

  // Lines are buffered; false when a write to the file has failed, at this
  // line or at an earlier one. After a failure nothing more is written.
  [[gnu::always_inline]] bool WriteLine(std::string_view text) {
    if (failed_) return false;
    // A line never exceeds the buffer, so one flush always makes room.
    if (kBufferSize - used_ < text.size() + 2 && !Flush()) return false;
    char* at = buffer_.get() + used_;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\r';
    at[text.size() + 1] = '\n';
    used_ += text.size() + 2;
    return true;
  }

  // Writes what is buffered and closes the file: every line written so far
  // is in it, in order. False when any write or the closing failed.
  bool Finish();

 private:
  explicit ResultWriter(OutputFile file);
  bool Flush();

  static constexpr std::size_t kBufferSize = 256 * 1024;

  OutputFile file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace zentril
