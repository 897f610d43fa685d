// Writes the result file on a thread of its own, one batch of pieces at a
// time, so that the system's copying of the result overlaps with the reading
// of the map instead of following it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "mapfile/platform.h"

namespace zentril {

class BackgroundWriter {
 public:
  explicit BackgroundWriter(OutputFile file) : file_(std::move(file)) {}
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Waits for the batch in hand and ends the thread.
  ~BackgroundWriter();

  // Hands over a batch of `size` bytes: the pieces, each with the map it
  // stands in (null for none). They must stay as they are until Wait. The
  // batch before must have been waited for.
  void Start(std::span<const OutputPiece> pieces,
             std::span<const MappedFile* const> sources, std::uint64_t size);

  // Waits until the batch in hand is written. False once any batch has
  // failed: its write failed, or a map it stands in faulted while it was
  // written. The file is then cut back to the batches written before it,
  // and no later batch is written.
  bool Wait();

  // Waits, ends the thread and closes the file; false when the closing
  // fails.
  bool Close();

 private:
  void Loop();
  bool WriteBatch();
  void Written(bool written);

  OutputFile file_;
  std::thread thread_;
  bool no_thread_ = false;  // none could be started: batches are written here
  // Guards the fields below it; the batch's pieces are the writing
  // thread's from Start until it is no longer in hand.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool in_hand_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::span<const OutputPiece> pieces_;
  std::span<const MappedFile* const> sources_;
  std::uint64_t size_ = 0;
  std::uint64_t written_ = 0;  // bytes in the file, kept by WriteBatch
};

}  // namespace zentril
