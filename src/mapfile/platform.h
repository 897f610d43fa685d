// The platform's file calls, behind a few small types: an open file, a
// read-only view of a regular file and the result file being written.
// Everything above this header is the same on every platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mapfile/compiler.h"
#include "mapfile/failure.h"

namespace zentril {

// A file descriptor (POSIX) or a HANDLE (Windows), as each platform file
// keeps it; -1 is neither an open descriptor nor a HANDLE that CreateFile
// gives.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// An open file of the platform, closed when its owner goes. Moving it
// leaves the source holding none.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeHandle native) : native_(native) {}
  FileHandle(FileHandle&& other) noexcept
      : native_(std::exchange(other.native_, kNoHandle)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = std::exchange(other.native_, kNoHandle);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  NativeHandle Get() const { return native_; }
  // Closes the file, if one is held; false when the system reports a
  // failure on closing.
  bool Close();

 private:
  NativeHandle native_ = kNoHandle;
};

// Which file an open handle refers to, so that two names for one file
// (a link, "./x", a hard link) are recognised as the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A time as the system keeps it for a file.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

// What the system tells of an open file that a change of its bytes moves:
// which file it is, its size, and the time of the last change of its bytes.
// Not the change time of its record, which moves with no byte changed: a
// rename over it, a link made or removed, permissions, owners, extended
// attributes, flags, a copy-up on a stacked file system.
// What leaves it as it was although bytes changed: a rewrite at the same
// size within the file system's timestamp granularity of the change before
// it, a writer that sets the modification time back, and a writer through
// a shared writable mapping whose pages it has already dirtied.
struct FileStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  FileTime modified;
  bool operator==(const FileStamp&) const = default;
};

// Takes a mapped view of `size` bytes off the fault handler's list and
// unmaps it (see MappedFile).
struct ViewRelease {
  std::size_t size = 0;
  int guard_slot = -1;
  void operator()(const unsigned char* data) const;
};

// The whole of a regular file, mapped read-only. If the file is cut short
// or its storage fails while mapped, the pages that cannot be read turn into
// zeros instead of stopping the process, and Intact() says so from then on.
class MappedFile {
 public:
  // Fails with the reason: kNotFound when the name cannot be opened for
  // reading or is not a regular file (a directory, FIFO or device);
  // kCannotRead when it is one that this process may not read (no
  // permission) or that cannot be mapped (its size is past the address
  // space, the system will not map it, or its reported size is 0 although
  // it has bytes); kOutOfMemory when the address space has no room for it.
  static std::optional<MappedFile> Open(const char* name, Failure& failure);

  MappedFile(MappedFile&&) noexcept = default;
  MappedFile& operator=(MappedFile&&) noexcept = default;

  std::span<const unsigned char> Bytes() const { return {view_.get(), size_}; }
  FileIdentity Identity() const { return stamp_.identity; }

  // The fault check (below).
  friend Failure MapFault(const MappedFile& map);
  // False on a MapFault, or when the file is not as it was when mapped:
  // another file, another size, or its bytes changed since (see FileStamp).
  // Asked once the last byte has been used, it tells whether every byte read
  // was the file's as it was opened.
  bool Intact() const;

 private:
  MappedFile() = default;
  // Takes the mapped view at `data` (size_ bytes) and guards it. False when
  // it cannot be guarded; the view is released with the file then too.
  bool Adopt(const void* data);

  // Declared in the order of taking: the view goes before the file.
  FileHandle handle_;  // kept for Intact()
  std::unique_ptr<const unsigned char[], ViewRelease> view_;
  std::size_t size_ = 0;
  FileStamp stamp_;
  // The fault flag of the view's guard slot (GuardSlot::faulted, set by the
  // platform's fault handler), read by MapFault; a file without a view
  // never faults.
  static inline const std::atomic<bool> kNoFaults{false};
  const std::atomic<bool>* fault_flag_ = &kNoFaults;
};

// The one check for a fault on the map, made after every read of its bytes
// (the readers' reads of a line or a key, the result writer's copies and
// writes from the map): kCannotRead once a mapped page could not be read,
// since bytes read since may be zeros instead of the file's. Cheap enough to
// ask after every read.
ZENTRIL_ALWAYS_INLINE Failure MapFault(const MappedFile& map) {
  return map.fault_flag_->load(std::memory_order_relaxed) ? Failure::kCannotRead
                                                          : Failure::kNone;
}

// A run of bytes for OutputFile::Write.
struct OutputPiece {
  const char* bytes = nullptr;
  std::size_t size = 0;
};

// The result file, opened for writing, locked against other runs and cut to
// length 0.
class OutputFile {
 public:
  // Fails with kCannotCreate when the name cannot be created or opened for
  // writing, when it is not a regular file (a FIFO, device or socket; it is
  // neither opened for long nor changed), when another run holds it, and
  // when it names the file `input` itself: truncating it would destroy the
  // input. A link is followed to the file it names.
  static std::optional<OutputFile> Create(const char* name,
                                          const FileIdentity& input,
                                          Failure& failure);

  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) noexcept = default;

  // Writes all bytes of the pieces, in order, or fails. The pieces may
  // point into a mapped file.
  bool Write(std::span<const OutputPiece> pieces);
  // Cuts the file back to its first `length` bytes, as after a failed write
  // (best effort: a file that cannot be cut stays as it is).
  void CutTo(std::uint64_t length);
  // Closes the file, which ends the hold on it; false when the system
  // reports a failure on closing.
  bool Close() { return handle_.Close(); }

 private:
  OutputFile() = default;

  FileHandle handle_;
};

// Whether `stream` is a terminal (a console), where each text is best shown
// at once.
bool IsTerminal(std::FILE* stream);

// Lets a failed write be one: a file size limit or a console closed early
// then fails the write instead of ending the process with a signal. Called
// once at start-up.
void KeepRunningOnWriteSignals();

// Writes `text` to a console window as the system shows text, where
// `stream` is one and the system needs it: a Windows console shows bytes
// through its code page, which holds few of the characters a name may have,
// so it is given UTF-16. False where `stream` is no console window (a file,
// a pipe) and on POSIX, whose terminals show the bytes: the caller writes
// the bytes then.
bool WriteToConsoleWindow(std::FILE* stream, std::string_view text);

// The arguments of wmain in UTF-8, the form names take in the program: the
// narrow argv of main holds only what the code page can. Windows only
// (platform_win32.cpp), for the wmain of zentril.cpp.
std::vector<std::string> Utf8Arguments(int argc, wchar_t* argv[]);

}  // namespace zentril
