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
    : out_(new BackgroundWriter(std::move(file))) {
  Fill(batches_[0]);
}

void ResultWriter::Fill(Batch& batch) {
  buffer_ = batch.buffer.get();
  pieces_ = batch.pieces.get();
  sources_ = batch.sources.get();
}

bool ResultWriter::WriteLine(std::string_view text) {
  if (failed_ || !CloseStretch()) return false;
  return CopyLine(text);
}

bool ResultWriter::WriteApart(const LineBuffer& line) {
  if (failed_ || !CloseStretch()) return false;
  if (line.zero_copy_from == nullptr) return CopyLine(line.Text());
  open_begin_ = line.in_map;
  open_end_ = line.in_map + line.length + 2;
  open_from_ = line.zero_copy_from;
  return true;
}

// The open stretch becomes a piece, or is copied into the buffer when it is
// short.
bool ResultWriter::CloseStretch() {
  if (open_end_ == nullptr) return true;
  const char* const begin = std::exchange(open_begin_, nullptr);
  const auto size = static_cast<std::size_t>(std::exchange(open_end_, nullptr) - begin);
  const MappedFile& from = *std::exchange(open_from_, nullptr);
  if (size < kLeastStretch) {
    char* const at = Room(size);
    if (at == nullptr) return false;
    std::memcpy(at, begin, size);
    // The copy is made now, not when the lines were read: a page of the map
    // cut away since then has read as zeros.
    if (from.Faulted()) failed_ = true;
  } else {
    if (count_ == kMaxPieces && !Flush()) return false;
    pieces_[count_] = {begin, size};
    sources_[count_] = &from;
    ++count_;
    held_ += size;
  }
  return !failed_ && (held_ < kHeldLimit || Flush());
}

bool ResultWriter::CopyLine(std::string_view text) {
  char* const at = Room(text.size() + 2);
  if (at == nullptr) return false;
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\r';
  at[text.size() + 1] = '\n';
  return held_ < kHeldLimit || Flush();
}

// Room for `size` bytes at the end of the buffer, as the last piece; null
// when the flush that had to make room failed.
char* ResultWriter::Room(std::size_t size) {
  // A line never exceeds the buffer, nor does a short stretch, so one flush
  // always makes room.
  if ((kBufferSize - used_ < size || count_ == kMaxPieces) && !Flush()) {
    return nullptr;
  }
  char* const at = buffer_ + used_;
  if (count_ > 0 && sources_[count_ - 1] == nullptr &&
      pieces_[count_ - 1].bytes + pieces_[count_ - 1].size == at) {
    pieces_[count_ - 1].size += size;
  } else {
    pieces_[count_] = {at, size};
    sources_[count_] = nullptr;
    ++count_;
  }
  used_ += size;
  held_ += size;
  return at;
}

// Hands the pieces on to be written, once the batch before them is; the
// open stretch, behind them, stays open.
// A batch that stands in a map that has faulted is cut out again by the
// writing thread, which looks at the maps' flags once it is written.
bool ResultWriter::Flush() {
  if (!failed_ && count_ > 0) {
    if (out_->Wait()) {
      out_->Start({pieces_, count_}, {sources_, count_}, held_);
      filling_ = 1 - filling_;
      Fill(batches_[filling_]);
    } else {
      failed_ = true;
    }
  }
  used_ = 0;
  count_ = 0;
  held_ = 0;
  if (failed_) open_end_ = nullptr;
  return !failed_;
}

bool ResultWriter::Finish() {
  if (!finished_) {
    finished_ = true;
    const bool flushed = !failed_ && CloseStretch() && Flush();
    const bool written = out_->Wait();
    const bool closed = out_->Close();
    failed_ = !(flushed && written && closed);
  }
  return !failed_;
}

}  // namespace zentril
