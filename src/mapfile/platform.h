// The platform's file calls, behind two small types: a read-only view of a
// regular file and the result file being written. Everything above this
// header is the same on every platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zentril {

// Which file an open handle refers to, so that two names for one file
// (a link, "./x", a hard link) are recognised as the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The whole of a regular file, mapped read-only. If the file is cut short
// or its storage fails while mapped, the pages that cannot be read turn into
// zeros instead of stopping the process, and Intact() says so from then on.
class MappedFile {
 public:
  // Fails when the name cannot be opened for reading or is not a regular
  // file (a directory, FIFO or device).
  static std::optional<MappedFile> Open(const char* name);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const unsigned char> Bytes() const { return {data_, size_}; }
  FileIdentity Identity() const { return identity_; }

  // True once a mapped page could not be read: bytes read since may be
  // zeros instead of the file's. Cheap enough to ask after every read.
  bool Faulted() const {
    return fault_flag_->load(std::memory_order_relaxed);
  }
  // False when Faulted(), or when the file is now shorter than it was when
  // mapped (the last page of a cut file reads as zeros without a fault).
  bool Intact() const;

 private:
  MappedFile() = default;
  // Takes the mapped view at `data` (size_ bytes) and guards it. False when
  // it cannot be guarded; the view is released with the file then too.
  bool Adopt(const void* data);
  void Release();

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  FileIdentity identity_;
  std::intptr_t handle_ = -1;  // descriptor (or HANDLE) kept for Intact()
  int guard_slot_ = -1;
  // The guard's flag for the view; a file without a view never faults.
  static const std::atomic<bool> kNoFaults;
  const std::atomic<bool>* fault_flag_ = &kNoFaults;
};

// A run of bytes for OutputFile::Write.
struct OutputPiece {
  const char* bytes = nullptr;
  std::size_t size = 0;
};

// The result file, opened for writing and cut to length 0.
class OutputFile {
 public:
  // Fails when the name cannot be created or opened for writing, and when it
  // names the file `input` itself: truncating it would destroy the input.
  static std::optional<OutputFile> Create(const char* name,
                                          const FileIdentity& input);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all bytes of the pieces, in order, or fails. The pieces may
  // point into a mapped file.
  bool Write(std::span<const OutputPiece> pieces);
  // Cuts the file back to its first `length` bytes, as after a failed write
  // (best effort: a file that cannot be cut stays as it is).
  void CutTo(std::uint64_t length);
  // Closes the file; false when the system reports a failure on closing.
  bool Close();

 private:
  OutputFile() = default;

  std::intptr_t handle_ = -1;
};

}  // namespace zentril
