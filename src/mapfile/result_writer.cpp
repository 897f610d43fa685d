#include "mapfile/result_writer.h"

#include <cstring>
#include <utility>

namespace zentril {

std::optional<ResultWriter> ResultWriter::Create(const char* name,
                                                 const FileIdentity& input) {
  std::optional<OutputFile> file = OutputFile::Create(name, input);
  if (!file) return std::nullopt;
  return ResultWriter(std::move(*file));
}

ResultWriter::ResultWriter(OutputFile file)
    : file_(std::move(file)), buffer_(new char[kBufferSize]) {}

bool ResultWriter::Flush() {
  if (!failed_ && used_ > 0 && !file_.Write(buffer_.get(), used_)) {
    failed_ = true;
  }
  used_ = 0;
  return !failed_;
}

bool ResultWriter::Finish() {
  if (!finished_) {
    finished_ = true;
    const bool flushed = Flush();
    const bool closed = file_.Close();
    failed_ = !(flushed && closed);
  }
  return !failed_;
}

}  // namespace zentril
