// Writes the result file line by line, each line ended by CR LF.
//
// Zero-copy: a line that is in the mapping exactly as the result gets it
// (its text, then CR LF) is not copied. Consecutive such lines of one map
// go to the file as one piece, straight from the mapping, gathered with the
// copied lines in one system call. A short span of them is copied after all,
// so that lines in a new order do not cost a piece each. kZeroCopyWrite
// (fast_paths.h) switches zero-copy off: every line is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "mapfile/failure.h"
#include "mapfile/fast_paths.h"
#include "mapfile/line_buffer.h"
#include "mapfile/platform.h"

namespace zentril {

class ResultWriter {
 public:
  // Creates `name` or truncates it to length 0, with `size` bytes
  // preallocated (kReserveResult). Refuses the file `input` itself. Fails with
  // the reason (see OutputFile::Create).
  static std::optional<ResultWriter> Create(const char* name,
                                            const FileIdentity& input,
                                            std::uint64_t size,
                                            Failure& failure);
  ResultWriter(ResultWriter&&) = default;
  ResultWriter& operator=(ResultWriter&&) = delete;

  // Adds a line, which may be held back until a later call. Returns the first
  // failure of this call or an earlier one, as Finish does.
  Failure WriteLine(const LineBuffer& line) {
    // The usual case in a section in order: the line follows the last one
    // in the map.
    if (kZeroCopyWrite && line.in_map == map_lines_.end &&
        map_lines_.end != nullptr && line.zero_copy_from == map_lines_.map) {
      map_lines_.end += line.length + 2;
      if (static_cast<std::size_t>(map_lines_.end - map_lines_.begin) <
          kHeldLimit) {
        return Failure::kNone;
      }
      return AddMapLines();
    }
    return WriteApart(line);
  }

  // Copies `text` as a line: for text that is not a line of a map.
  Failure WriteLine(std::string_view text);

  // Writes what is held back and closes the file. The first failure of any
  // call: kCannotWrite when a write or the closing failed, kCannotRead when
  // a map that lines were taken from lost a page (the write from it failed,
  // or its bytes read as zeros). After a failure nothing more is written,
  // and the file is truncated to the lines written whole before it.
  Failure Finish();

 private:
  // Room for the copied lines of one batch.
  static constexpr std::size_t kBufferSize = 256 * 1024;
  // Pieces of one batch: the POSIX gather write takes 1024 at once.
  static constexpr std::size_t kMaxPieces = 1024;
  // Bytes held back before the batch is written: fewer system calls against
  // more of the map's pages read again by the write instead of still cached.
  static constexpr std::size_t kHeldLimit = 1024 * 1024;
  // Consecutive map lines shorter than this in all are copied rather than
  // written as a piece: a piece costs the system more than a short copy.
  static constexpr std::size_t kLeastPiece = 512;

  // Consecutive lines of one map, [begin, end) of `map`, not yet added to
  // the batch. `end` is null when there are none.
  struct MapLines {
    const char* begin = nullptr;
    const char* end = nullptr;
    const MappedFile* map = nullptr;
  };

  // The tests make a writer with no room preallocated, as on every file
  // system but ext4.
  friend struct ResultWriterTestPeer;

  ResultWriter(OutputFile file, bool reserved)
      : file_(std::move(file)), reserved_(reserved) {}
  // WriteLine's way for a line that does not follow the held map lines.
  Failure WriteApart(const LineBuffer& line);
  Failure AddMapLines();
  Failure CopyFromMap(const char* begin, std::size_t size,
                      const MappedFile& map);
  Failure CopyLine(std::string_view text);
  char* AppendToBuffer(std::size_t size);
  Failure Flush();
  Failure WriteBatch();

  OutputFile file_;
  // The batch: the buffer of copied lines, and the bytes to write, in
  // order, with for each piece the map it points into, or null for a piece
  // of the buffer. No memory for them is std::bad_alloc (see Run).
  std::unique_ptr<char[]> buffer_{new char[kBufferSize]};
  std::unique_ptr<OutputPiece[]> pieces_{new OutputPiece[kMaxPieces]};
  std::unique_ptr<const MappedFile*[]> sources_ =
      std::make_unique<const MappedFile*[]>(kMaxPieces);
  std::size_t used_ = 0;       // bytes of the buffer in use
  std::size_t count_ = 0;      // pieces in use
  std::size_t held_ = 0;       // bytes of all pieces
  std::uint64_t written_ = 0;  // bytes in the file
  // Map lines held back, to follow all the pieces. Empty after a failure:
  // the held lines are added to the batch before anything that can fail, so
  // every later line goes through WriteApart, which returns the failure.
  MapLines map_lines_;
  // The first failure; nothing is written after it.
  Failure failure_ = Failure::kNone;
  bool finished_ = false;
  // Room was preallocated for the file, to be freed when it is finished.
  bool reserved_ = false;
};

}  // namespace zentril
