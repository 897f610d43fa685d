// Win32 side of the platform calls. Names come in UTF-8 (from the wide
// command line) and go to the system in UTF-16, so that any name opens,
// whatever the code page; files are binary.
#include "mapfile/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "mapfile/guard_slots.h"

namespace zentril {
namespace {

// Windows lets no mapped file be truncated, so a mapped page fails only
// with its storage (EXCEPTION_IN_PAGE_ERROR). For a guarded view the handler
// swaps the whole view (it cannot go page by page) for zeros at the same
// address and flags it: the read goes on and fails as a read error, so the
// zeros are never used. Any other exception is passed on.

LONG CALLBACK OnPageError(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR ||
      record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto address =
      static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
  for (GuardSlot& slot : guard_slots) {
    const std::uintptr_t begin = slot.begin.load();
    const std::uintptr_t end = slot.end.load();
    if (address < begin || address >= end || slot.faulted.load()) continue;
    // One thread runs, so nothing can take the range between the two calls,
    // and a view starts on an allocation boundary, so the new pages go
    // exactly where it was; should that fail, the exception ends the process
    // as unguarded. The flag goes up first, so that no zero is read unflagged.
    slot.faulted.store(true);
    void* view = reinterpret_cast<void*>(begin);
    if (UnmapViewOfFile(view) &&
        VirtualAlloc(view, end - begin, MEM_RESERVE | MEM_COMMIT,
                     PAGE_READONLY) == view) {
      return EXCEPTION_CONTINUE_EXECUTION;
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallFaultHandler() {
  [[maybe_unused]] static const bool installed =
      AddVectoredExceptionHandler(1, OnPageError) != nullptr;
}

namespace {

HANDLE Win32Handle(const FileHandle& file) {
  return reinterpret_cast<HANDLE>(file.Get());
}
FileHandle Own(HANDLE handle) {
  return FileHandle(reinterpret_cast<NativeHandle>(handle));
}

// The UTF-16 form of a UTF-8 name, for the wide calls; empty, which opens
// nothing, when it cannot be converted.
std::wstring Wide(const char* name) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), length);
  wide.pop_back();  // the terminator counted in length
  return wide;
}

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
              info.nFileIndexLow};
}

// A time in 100-nanosecond ticks.
FileTime TimeOf(std::uint64_t ticks) {
  return {static_cast<std::int64_t>(ticks / 10000000),
          static_cast<std::int64_t>(ticks % 10000000 * 100)};
}

// False when the system cannot tell.
bool StampOf(HANDLE handle, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  stamp.identity = IdentityOf(info);
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
               info.nFileSizeLow;
  stamp.modified = TimeOf(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  return true;
}

// For a size given as 0: whether a read yields a byte; an unreadable file does.
bool YieldsBytes(HANDLE handle) {
  unsigned char byte = 0;
  DWORD got = 0;
  OVERLAPPED at{};  // from offset 0
  if (!ReadFile(handle, &byte, 1, &got, &at)) {
    return GetLastError() != ERROR_HANDLE_EOF;  // read at the end: none
  }
  return got != 0;
}

// Why `name` could not be opened, as GetLastError tells: a file this process
// may not read (ERROR_ACCESS_DENIED) exists but cannot be read; anything
// else is not found, a directory or device denied too.
Failure WhyNotOpened(const std::wstring& name) {
  if (GetLastError() != ERROR_ACCESS_DENIED) return Failure::kNotFound;
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return Failure::kNotFound;
  }
  return Failure::kCannotRead;
}

std::optional<MappedFile> Fail(Failure& failure, Failure why) {
  failure = why;
  return std::nullopt;
}

}  // namespace

bool FileHandle::Close() {
  if (native_ == kNoHandle) return true;
  const auto handle =
      reinterpret_cast<HANDLE>(std::exchange(native_, kNoHandle));
  return CloseHandle(handle) != 0;
}

void ViewRelease::operator()(const unsigned char* data) const {
  // After a fault the view has been replaced by plain pages.
  const bool replaced =
      guard_slot >= 0 && guard_slots[guard_slot].faulted.load();
  ReleaseGuardSlot(guard_slot);
  void* view = const_cast<unsigned char*>(data);
  if (replaced) {
    VirtualFree(view, 0, MEM_RELEASE);
  } else {
    UnmapViewOfFile(view);
  }
}

std::optional<MappedFile> MappedFile::Open(const char* name, Failure& failure) {
  const std::wstring wide = Wide(name);
  const HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(failure, WhyNotOpened(wide));
  MappedFile file;
  file.handle_ = Own(handle);
  // Only a file on disk: not a console, pipe, serial port or NUL.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return Fail(failure, Failure::kNotFound);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    return Fail(failure, Failure::kCannotRead);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Fail(failure, Failure::kNotFound);
  }
  if (!StampOf(handle, file.stamp_)) return Fail(failure, Failure::kCannotRead);
  // Past the address space (a 32-bit build): no free memory would map it.
  if (file.stamp_.size > std::numeric_limits<std::size_t>::max()) {
    return Fail(failure, Failure::kCannotRead);
  }
  file.size_ = static_cast<std::size_t>(file.stamp_.size);
  if (file.size_ == 0) {  // nothing to map: Windows refuses it
    if (YieldsBytes(handle)) return Fail(failure, Failure::kCannotRead);
    return file;
  }
  // The mapping asks for exactly the size seen, so a file truncated before
  // the mapping is made is refused here instead of being mapped shorter than
  // size_.
  const auto wanted = static_cast<std::uint64_t>(file.size_);
  const HANDLE mapping = CreateFileMappingA(
      handle, nullptr, PAGE_READONLY, static_cast<DWORD>(wanted >> 32),
      static_cast<DWORD>(wanted & 0xFFFFFFFFu), nullptr);
  if (mapping == nullptr) return Fail(failure, Failure::kCannotRead);
  void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, file.size_);
  // No room in the address space; else the system will not map the file.
  const bool no_room =
      data == nullptr && GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
  CloseHandle(mapping);  // the view keeps the mapping alive
  if (data == nullptr) {
    return Fail(failure,
                no_room ? Failure::kOutOfMemory : Failure::kCannotRead);
  }
  if (!file.Adopt(data)) return Fail(failure, Failure::kCannotRead);
  return file;
}

bool MappedFile::Intact() const {
  if (MapFault(*this) != Failure::kNone) return false;
  FileStamp now;
  return StampOf(Win32Handle(handle_), now) && now == stamp_;
}

std::optional<OutputFile> OutputFile::Create(const char* name,
                                             const FileIdentity& input,
                                             Failure& failure) {
  failure = Failure::kCannotCreate;
  // Not truncated on opening: only once it is known not to be the input.
  // FILE_READ_ATTRIBUTES lets its identity be read. No write sharing, so that
  // two runs never have the file open at once.
  const HANDLE handle =
      CreateFileW(Wide(name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  OutputFile file;
  file.handle_ = Own(handle);
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      IdentityOf(info) == input) {
    return std::nullopt;
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle)) {
    return std::nullopt;
  }
  failure = Failure::kNone;
  return file;
}

bool OutputFile::Write(std::span<const OutputPiece> pieces) {
  for (const OutputPiece& piece : pieces) {
    const char* bytes = piece.bytes;
    std::size_t count = piece.size;
    while (count > 0) {
      const auto chunk = static_cast<DWORD>(
          std::min<std::size_t>(count, std::size_t{1} << 30));
      DWORD written = 0;
      if (!WriteFile(Win32Handle(handle_), bytes, chunk, &written, nullptr) ||
          written == 0) {
        return false;
      }
      bytes += written;
      count -= written;
    }
  }
  return true;
}

bool OutputFile::Reserve(std::uint64_t) { return false; }

void OutputFile::Truncate(std::uint64_t length) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  if (SetFilePointerEx(Win32Handle(handle_), at, nullptr, FILE_BEGIN)) {
    SetEndOfFile(Win32Handle(handle_));
  }
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// Windows ends no process for a failed write.
void KeepRunningOnWriteSignals() {}

bool WriteToConsoleWindow(std::FILE* stream, std::string_view text) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode) ||
      text.empty()) {
    return false;
  }
  const int length = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  std::fflush(stream);  // what was written before comes first
  DWORD written = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(length),
                       &written, nullptr) != 0;
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t* argv[]) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0,
                                         nullptr, nullptr);
    std::string argument(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argument.data(), size,
                          nullptr, nullptr);
    }
    argument.pop_back();  // the terminator counted in size
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace zentril
