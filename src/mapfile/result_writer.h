// Writes the result file line by line, each line ended by CR LF.
//
// A line that stands in the map just as it is written (its text, CR, LF) is
// not copied: the writer notes where it stands, and the lines that follow it
// in the map extend that open stretch. A stretch goes to the file straight
// from the mapped map, gathered with the copied lines in one system call. A
// short stretch is copied after all, once the next line does not follow it,
// so that lines in a new order do not cost a piece each. The pieces are
// written in batches on a thread of their own (BackgroundWriter) while the
// next batch fills.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "mapfile/background_writer.h"
#include "mapfile/line_buffer.h"
#include "mapfile/platform.h"

namespace zentril {

class ResultWriter {
 public:
  // Creates `name` or cuts it to length 0. Refuses the file `input` itself.
  static std::optional<ResultWriter> Create(const char* name,
                                            const FileIdentity& input);

  // Lines are held back; false when a write to the file has failed, at this
  // line or at an earlier one. After a failure nothing more is written, and
  // the file is cut back to the lines that were written whole.
  [[gnu::always_inline]] bool WriteLine(const LineBuffer& line) {
    // The usual case in a section in order: the line follows the last one
    // in the map.
    if (line.in_map == open_end_ && open_end_ != nullptr &&
        line.zero_copy_from == open_from_) {
      open_end_ += line.length + 2;
      return static_cast<std::size_t>(open_end_ - open_begin_) < kHeldLimit ||
             CloseStretch();
    }
    return WriteApart(line);
  }

  // Copies the line: for text that does not stand in the map as written.
  bool WriteLine(std::string_view text);

  // Writes what is held back and closes the file: every line written so far
  // is in it, in order. False when any write or the closing failed.
  bool Finish();

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;
  static constexpr std::size_t kMaxPieces = 1024;
  // Bytes held back before they are written.
  static constexpr std::size_t kHeldLimit = 1024 * 1024;
  // A stretch shorter than this is copied rather than written as a piece.
  static constexpr std::size_t kLeastStretch = 512;

  // The buffer and the pieces of one batch.
  struct Batch {
    std::unique_ptr<char[]> buffer{new char[kBufferSize]};
    std::unique_ptr<OutputPiece[]> pieces{new OutputPiece[kMaxPieces]};
    std::unique_ptr<const MappedFile*[]> sources{new const MappedFile*[kMaxPieces]};
  };

  explicit ResultWriter(OutputFile file);
  void Fill(Batch& batch);
  bool WriteApart(const LineBuffer& line);
  bool CloseStretch();
  bool CopyLine(std::string_view text);
  char* Room(std::size_t size);
  bool Flush();

  std::unique_ptr<BackgroundWriter> out_;
  // One batch fills while the other is written.
  Batch batches_[2];
  std::size_t filling_ = 0;
  // The filling batch: its buffer, and the bytes to write, in order, with
  // for each piece the map it stands in, or null for a part of the buffer.
  char* buffer_ = nullptr;
  OutputPiece* pieces_ = nullptr;
  const MappedFile** sources_ = nullptr;
  std::size_t used_ = 0;       // bytes of the buffer in use
  std::size_t count_ = 0;      // pieces in use
  std::size_t held_ = 0;       // bytes of all pieces
  // The open stretch, behind all pieces: [open_begin_, open_end_) of the map
  // open_from_; open_end_ is null when there is none, and after a failure.
  const char* open_begin_ = nullptr;
  const char* open_end_ = nullptr;
  const MappedFile* open_from_ = nullptr;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace zentril
