// Writes the result file on a thread of its own, one batch of pieces at a
// time, so that the system's copying of the result overlaps with the reading
// of the map instead of following it. kWritingThread (fast_paths.h) switches
// the thread off: each batch is then written as it is handed over. With
// kEndBatchesHere the first batch and the last are written so too (Start).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "mapfile/failure.h"
#include "mapfile/fast_paths.h"
#include "mapfile/platform.h"

namespace zentril {

class BackgroundWriter {
 public:
  explicit BackgroundWriter(OutputFile file) : file_(std::move(file)) {}
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Waits for the pending batch and ends the thread.
  ~BackgroundWriter();

  // Hands over a batch of `size` bytes: the pieces, each with the map it
  // points into (null for none). They must stay as they are until Wait. The
  // batch before must have been waited for. `last`: no batch follows it.
  void Start(std::span<const OutputPiece> pieces,
             std::span<const MappedFile* const> sources, std::uint64_t size,
             bool last = false);

  // Waits until the pending batch is written. The first failure of any
  // batch: kCannotWrite when its write failed, kCannotRead when a map it
  // points into lost a page (the write from it failed, or may hold zeros).
  // The file is then cut back to the batches written before that one, and
  // no later batch is written.
  Failure Wait();

  // Waits, ends the thread and closes the file; kCannotWrite when the
  // closing fails.
  Failure Close();

 private:
  bool StartThread();
  void Loop();
  Failure WriteBatch();
  void Written(Failure failure);

  OutputFile file_;
  std::thread thread_;
  // Batches are written in Start, on the calling thread: the writing thread
  // is switched off, or could not be started (StartThread).
  bool write_here_ = !kWritingThread;
  // Batches handed over so far.
  std::uint64_t batches_ = 0;
  // Guards the fields below it; the batch's pieces are the writing
  // thread's from Start until it is no longer pending.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;  // a batch is handed over and not yet written
  bool stopping_ = false;
  // The first failed batch's failure: set by Written, on whichever thread
  // wrote the batch; read by Start and Wait.
  Failure failure_ = Failure::kNone;
  std::span<const OutputPiece> pieces_;
  std::span<const MappedFile* const> sources_;
  std::uint64_t size_ = 0;
  std::uint64_t written_ = 0;  // bytes in the file, kept by WriteBatch
};

}  // namespace zentril
