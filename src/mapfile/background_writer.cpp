#include "mapfile/background_writer.h"

#include <system_error>
#include <utility>

namespace zentril {

BackgroundWriter::~BackgroundWriter() { Close(); }

void BackgroundWriter::Start(std::span<const OutputPiece> pieces,
                             std::span<const MappedFile* const> sources,
                             std::uint64_t size) {
  if (!thread_.joinable() && !no_thread_) {
    try {
      thread_ = std::thread(&BackgroundWriter::Loop, this);
    } catch (const std::system_error&) {
      no_thread_ = true;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed_) return;
  pieces_ = pieces;
  sources_ = sources;
  size_ = size;
  in_hand_ = true;
  if (no_thread_) {
    Written(WriteBatch());
    return;
  }
  changed_.notify_all();
}

bool BackgroundWriter::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !in_hand_; });
  return !failed_;
}

bool BackgroundWriter::Close() {
  if (thread_.joinable()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  return file_.Close();
}

void BackgroundWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return in_hand_ || stopping_; });
    if (!in_hand_) return;
    lock.unlock();
    const bool written = WriteBatch();
    lock.lock();
    Written(written);
    changed_.notify_all();
  }
}

// Called with the batch in hand: the file is this call's alone.
bool BackgroundWriter::WriteBatch() {
  bool written = file_.Write(pieces_);
  // A page of the map that went away during the write fails the write; a
  // page turned into zeros by a read on the other thread raises the flag
  // first, so a flag raised by the end of the write may mean zeros in it.
  for (const MappedFile* source : sources_) {
    if (source != nullptr && source->Faulted()) written = false;
  }
  if (written) {
    written_ += size_;
  } else {
    // The write may have stopped in the middle of a line.
    file_.CutTo(written_);
  }
  return written;
}

// Called with the lock held.
void BackgroundWriter::Written(bool written) {
  if (!written) failed_ = true;
  in_hand_ = false;
}

}  // namespace zentril
