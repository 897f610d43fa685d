#include "mapfile/background_writer.h"

#include <system_error>
#include <utility>

namespace zentril {

BackgroundWriter::~BackgroundWriter() { Close(); }

// With kEndBatchesHere the first batch and the last are written here: the
// thread is started with the second batch, so that a result of one or two
// batches needs none, and the last batch, which has nothing left to overlap
// with, is not handed over to be waited for.
void BackgroundWriter::Start(std::span<const OutputPiece> pieces,
                             std::span<const MappedFile* const> sources,
                             std::uint64_t size, bool last) {
  const bool end = kEndBatchesHere && (batches_++ == 0 || last);
  if (!end && !write_here_ && !thread_.joinable()) {
    write_here_ = !StartThread();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (failure_ != Failure::kNone) return;
  pieces_ = pieces;
  sources_ = sources;
  size_ = size;
  pending_ = true;
  if (end || write_here_) {
    Written(WriteBatch());
    return;
  }
  changed_.notify_all();
}

// Started with the first batch. A system that cannot start a thread
// (std::system_error) gets the batches written on the calling thread
// instead: the same bytes, without the overlap.
bool BackgroundWriter::StartThread() {
  try {
    thread_ = std::thread(&BackgroundWriter::Loop, this);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

Failure BackgroundWriter::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  return failure_;
}

Failure BackgroundWriter::Close() {
  if (thread_.joinable()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  return file_.Close() ? Failure::kNone : Failure::kCannotWrite;
}

void BackgroundWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    lock.unlock();
    const Failure failure = WriteBatch();
    lock.lock();
    Written(failure);
    changed_.notify_all();
  }
}

// Called with the batch pending: the file is this call's alone.
Failure BackgroundWriter::WriteBatch() {
  Failure failure =
      file_.Write(pieces_) ? Failure::kNone : Failure::kCannotWrite;
  // A page of a map that went away fails the write without a fault: the
  // map is then shorter than it was. A page turned into zeros by a read on
  // the other thread raises the map's flag first, so a flag raised by the
  // end of the write may mean zeros in it.
  for (const MappedFile* source : sources_) {
    if (source == nullptr) continue;
    if (MapFault(*source) != Failure::kNone ||
        (failure != Failure::kNone && !source->Intact())) {
      failure = Failure::kCannotRead;
      break;
    }
  }
  if (failure == Failure::kNone) {
    written_ += size_;
  } else {
    // The write may have stopped in the middle of a line.
    file_.CutTo(written_);
  }
  return failure;
}

// Called with the lock held.
void BackgroundWriter::Written(Failure failure) {
  if (failure_ == Failure::kNone) failure_ = failure;
  pending_ = false;
}

}  // namespace zentril
