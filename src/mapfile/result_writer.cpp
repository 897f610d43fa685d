#include "mapfile/result_writer.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace zentril {

std::optional<ResultWriter> ResultWriter::Create(const char* name,
                                                 const FileIdentity& input,
                                                 std::uint64_t size,
                                                 Failure& failure) {
  std::optional<OutputFile> file = OutputFile::Create(name, input, failure);
  if (!file) return std::nullopt;
  const bool reserved = kReserveResult && file->Reserve(size);
  return ResultWriter(std::move(*file), reserved);
}

Failure ResultWriter::WriteLine(std::string_view text) {
  if (failure_ != Failure::kNone) return failure_;
  if (AddMapLines() != Failure::kNone) return failure_;
  return CopyLine(text);
}

Failure ResultWriter::WriteApart(const LineBuffer& line) {
  if (failure_ != Failure::kNone) return failure_;
  if (AddMapLines() != Failure::kNone) return failure_;
  if (line.zero_copy_from == nullptr) return CopyLine(line.Text());
  // With zero-copy off the line is copied at once, with its CR LF as the
  // map holds it.
  if constexpr (!kZeroCopyWrite) {
    return CopyFromMap(line.in_map, line.length + 2, *line.zero_copy_from);
  }
  map_lines_ = {line.in_map, line.in_map + line.length + 2,
                line.zero_copy_from};
  return Failure::kNone;
}

// Adds the consecutive map lines held so far to the batch: as one piece, or
// copied into the buffer when they are short. Not flattened: the copy's
// calls, left to the compiler, cost no time.
Failure ResultWriter::AddMapLines() {
  if (map_lines_.end == nullptr) return Failure::kNone;
  const MapLines lines = std::exchange(map_lines_, {});
  const auto size = static_cast<std::size_t>(lines.end - lines.begin);
  if (size < kLeastPiece) {
    if (CopyFromMap(lines.begin, size, *lines.map) != Failure::kNone) {
      return failure_;
    }
  } else {
    if (count_ == kMaxPieces && Flush() != Failure::kNone) return failure_;
    pieces_[count_] = {lines.begin, size};
    sources_[count_] = lines.map;
    ++count_;
    held_ += size;
  }
  return held_ < kHeldLimit ? Failure::kNone : Flush();
}

Failure ResultWriter::CopyFromMap(const char* begin, std::size_t size,
                                  const MappedFile& map) {
  char* const at = AppendToBuffer(size);
  if (at == nullptr) return failure_;
  std::memcpy(at, begin, size);
  // The copy is made now, not when the lines were read: a page of the map
  // truncated away since then has read as zeros. This batch is never written.
  return failure_ = MapFault(map);
}

Failure ResultWriter::CopyLine(std::string_view text) {
  char* const at = AppendToBuffer(text.size() + 2);
  if (at == nullptr) return failure_;
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\r';
  at[text.size() + 1] = '\n';
  return held_ < kHeldLimit ? Failure::kNone : Flush();
}

// Adds `size` bytes at the end of the buffer, as the last piece, and returns
// where to write them; null when the flush that had to make room failed.
char* ResultWriter::AppendToBuffer(std::size_t size) {
  // A line never exceeds the buffer, nor do short consecutive map lines, so
  // one flush always makes room.
  if ((kBufferSize - used_ < size || count_ == kMaxPieces) &&
      Flush() != Failure::kNone) {
    return nullptr;
  }
  assert(kBufferSize - used_ >= size && count_ < kMaxPieces);
  char* const at = buffer_.get() + used_;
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

// A batch that points into a map that has faulted is truncated away by
// WriteBatch, which looks at the maps' flags once the batch is written.
Failure ResultWriter::Flush() {
  if (failure_ != Failure::kNone) return failure_;
  if (count_ > 0) failure_ = WriteBatch();
  used_ = 0;
  count_ = 0;
  held_ = 0;
  return failure_;
}

Failure ResultWriter::WriteBatch() {
  Failure failure = file_.Write({pieces_.get(), count_})
                        ? Failure::kNone
                        : Failure::kCannotWrite;
  // A page of a map that went away fails the write without a fault: the
  // map is then shorter than it was. A page that read as zeros during the
  // write raised the map's flag.
  for (std::size_t i = 0; i < count_; ++i) {
    const MappedFile* const source = sources_[i];
    if (source == nullptr) continue;
    if (MapFault(*source) != Failure::kNone ||
        (failure != Failure::kNone && !source->Intact())) {
      failure = Failure::kCannotRead;
      break;
    }
  }
  if (failure == Failure::kNone) {
    written_ += held_;
  } else {
    // The write may have stopped in the middle of a line.
    file_.Truncate(written_);
  }
  return failure;
}

Failure ResultWriter::Finish() {
  if (finished_) return failure_;
  finished_ = true;
  if (failure_ == Failure::kNone) AddMapLines();
  if (failure_ == Failure::kNone) Flush();
  // The room preallocated and not written is freed; a file system that
  // preallocated none is not asked, as truncating can make it write out the
  // whole file.
  if (reserved_) file_.Truncate(written_);
  const bool closed = file_.Close();
  if (failure_ == Failure::kNone && !closed) failure_ = Failure::kCannotWrite;
  return failure_;
}

}  // namespace zentril
