// The platform's file calls behind a few small types: an open file, a mapped
// regular file and the result file. The code above is the same everywhere.
//
// A platform file (platform_<os>.cpp) defines:
// - FileHandle::Close;
// - MappedFile::Open (the whole file mapped read-only, its FileStamp noted,
//   the view given to Adopt), Intact, ViewRelease;
// - InstallFaultHandler (guard_slots.h): a fault in a guarded range maps
//   zeros there and sets the slot's flag;
// - OutputFile::Create (refuse a non-regular file without waiting, lock
//   without waiting, refuse the map, then truncate), Write, Reserve
//   (preallocate where it pays, else false), Truncate;
// - IsTerminal, KeepRunningOnWriteSignals, WriteToConsoleWindow; and
//   Utf8Arguments where the entry point is not main; 64-bit offsets.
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

#include "mapfile/failure.h"
#include "mapfile/guard_slots.h"

namespace zentril {

// A file descriptor (POSIX) or a HANDLE (Windows); -1 is neither an open
// descriptor nor a HANDLE that CreateFile gives.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// An open file, closed when its owner goes; a move empties the source.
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
  // Closes the file, if one is held; false when closing fails.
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

// What a change of an open file's bytes moves: which file it is, its size and
// the time its bytes last changed (not its record's, which a rename, a link or
// permissions move too). It misses a same-size rewrite within the timestamp
// granularity, a writer that sets the time back, and writes through a shared
// mapping whose pages are already dirty.
struct FileStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  FileTime modified;
  bool operator==(const FileStamp&) const = default;
};

// Unguards a mapped view of `size` bytes and unmaps it.
struct ViewRelease {
  std::size_t size = 0;
  int guard_slot = -1;
  void operator()(const unsigned char* data) const;
};

// The whole of a regular file, mapped read-only. If the file is truncated
// or its storage fails while mapped, the pages that cannot be read turn into
// zeros instead of stopping the process, and Intact() says so from then on.
class MappedFile {
 public:
  // Fails with kNotFound when the name cannot be opened or is no regular
  // file; kCannotRead when this process may not read it or it cannot be
  // mapped (past the address space, refused by the system, or size 0 though
  // it has bytes); kOutOfMemory when the address space has no room for it.
  static std::optional<MappedFile> Open(const char* name, Failure& failure);

  MappedFile(MappedFile&&) noexcept = default;
  MappedFile& operator=(MappedFile&&) noexcept = default;

  std::span<const unsigned char> Bytes() const { return {view_.get(), size_}; }
  FileIdentity Identity() const { return stamp_.identity; }

  friend Failure MapFault(const MappedFile& map);
  // False on a MapFault or when the file is not as mapped (see FileStamp):
  // asked after the last read, it tells whether every byte read was the file's.
  bool Intact() const;

 private:
  MappedFile() = default;
  // Takes the mapped view at `data` and guards it. False when it cannot be
  // guarded; the view is released with the file then too.
  inline bool Adopt(const void* data);

  // Declared in the order of taking: the view goes before the file.
  FileHandle handle_;  // kept for Intact()
  std::unique_ptr<const unsigned char[], ViewRelease> view_;
  std::size_t size_ = 0;
  FileStamp stamp_;
  // The view's GuardSlot::faulted; a file without a view never faults.
  static inline const std::atomic<bool> kNoFaults{false};
  const std::atomic<bool>* fault_flag_ = &kNoFaults;
};

// The one fault check, after every read of the map's bytes: kCannotRead once
// a mapped page could not be read, since bytes read since may be zeros.
inline Failure MapFault(const MappedFile& map) {
  return map.fault_flag_->load(std::memory_order_relaxed) ? Failure::kCannotRead
                                                          : Failure::kNone;
}

// The same on every platform: Open maps the view its own way, then this.
inline bool MappedFile::Adopt(const void* data) {
  const int slot = TakeGuardSlot(data, size_);
  view_.get_deleter() = ViewRelease{size_, slot};
  view_.reset(static_cast<const unsigned char*>(data));
  if (slot < 0) return false;
  fault_flag_ = &guard_slots[slot].faulted;
  return true;
}

// A span of bytes for OutputFile::Write.
struct OutputPiece {
  const char* bytes = nullptr;
  std::size_t size = 0;
};

// The result file, open for writing, locked against other runs, truncated
// to 0.
class OutputFile {
 public:
  // Fails with kCannotCreate when the name cannot be opened for writing, is
  // no regular file (left unchanged), is held by another run, or is `input`,
  // which truncating would destroy. A link counts as the file it names.
  static std::optional<OutputFile> Create(const char* name,
                                          const FileIdentity& input,
                                          Failure& failure);

  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) noexcept = default;

  // Writes all the pieces, in order, or fails; they may point into a map.
  bool Write(std::span<const OutputPiece> pieces);
  // Preallocates `bytes` on the disk without changing the file's size, so
  // that writing them allocates nothing block by block; Truncate frees what is
  // left over. Best effort, and only where it pays: false when not tried.
  bool Reserve(std::uint64_t bytes);
  // Truncates the file to `length` bytes; best effort.
  void Truncate(std::uint64_t length);
  // Closes the file, ending the hold on it; false when closing fails.
  bool Close() { return handle_.Close(); }

 private:
  OutputFile() = default;

  FileHandle handle_;
};

// Whether `stream` is a terminal, where each text is best shown at once.
bool IsTerminal(std::FILE* stream);

// Called once at start-up, so that a file size limit or a console closed
// early fails the write instead of ending the process with a signal.
void KeepRunningOnWriteSignals();

// Writes `text` in UTF-16 where `stream` is a Windows console window, whose
// code page holds few of the characters a name may have. False elsewhere (a
// file, a pipe, any POSIX terminal): the caller writes the bytes then.
bool WriteToConsoleWindow(std::FILE* stream, std::string_view text);

// The arguments of wmain in UTF-8, the form names take in the program; the
// narrow argv holds only what the code page can. Windows only.
std::vector<std::string> Utf8Arguments(int argc, wchar_t* argv[]);

}  // namespace zentril
