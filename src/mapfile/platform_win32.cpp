// Win32 side of the platform calls: CreateFile, a read-only file mapping,
// GetFileInformationByHandle and the result file. Names come in UTF-8 (main
// takes them from the wide command line) and go to the system in UTF-16, so
// that any name opens, whatever the code page; files are binary.
#include "mapfile/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "mapfile/guard_slots.h"

namespace zentril {
namespace {

// Windows refuses to cut a file short while a view of it is mapped, so a
// mapped page fails only when its storage does: reading it then raises
// EXCEPTION_IN_PAGE_ERROR. For the views registered here a vectored handler
// swaps the whole view for zero pages at the same address and marks it as
// faulted; the interrupted read then goes on and the reader reports the
// fault as a read error. A view cannot be replaced page by page as on POSIX,
// so every byte of it reads as zero from then on, which the readers never
// see: they stop at the fault. Any other exception is passed on.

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
    // The program reads its maps on one thread (the result's writing
    // thread only hands them to WriteFile), so nothing else can take the
    // address range between the two calls. A view starts on an allocation
    // boundary, so the new pages go exactly where it was. Should that still
    // fail, the exception goes on and ends the process, as it would
    // unguarded. The flag is raised first, so that a write of the result
    // never copies zeros unflagged.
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
  static const bool installed =
      AddVectoredExceptionHandler(1, OnPageError) != nullptr;
  (void)installed;
}

namespace {

// handle_ holds a HANDLE; -1 is INVALID_HANDLE_VALUE.
HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t Keep(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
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

}  // namespace

std::optional<MappedFile> MappedFile::Open(const char* name) {
  const HANDLE handle =
      CreateFileW(Wide(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  MappedFile file;
  file.handle_ = Keep(handle);
  // Only a file on disk: not a console, pipe, serial port or NUL.
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) >
          std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  file.identity_ = IdentityOf(info);
  file.size_ = static_cast<std::size_t>(size.QuadPart);
  if (file.size_ == 0) return file;  // nothing to map: Windows refuses it
  // The mapping asks for exactly the size seen, so a file cut before it is
  // made is refused here instead of being mapped shorter than size_.
  const auto wanted = static_cast<std::uint64_t>(file.size_);
  const HANDLE mapping = CreateFileMappingA(
      handle, nullptr, PAGE_READONLY, static_cast<DWORD>(wanted >> 32),
      static_cast<DWORD>(wanted & 0xFFFFFFFFu), nullptr);
  if (mapping == nullptr) return std::nullopt;
  void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, file.size_);
  CloseHandle(mapping);  // the view keeps the mapping alive
  if (data == nullptr) return std::nullopt;
  if (!file.Adopt(data)) return std::nullopt;
  return file;
}

void MappedFile::Release() {
  // After a fault the view has been replaced by plain pages.
  const bool replaced = Faulted();
  ReleaseGuardSlot(std::exchange(guard_slot_, -1));
  fault_flag_ = &kNoFaults;
  if (data_ != nullptr) {
    void* view = const_cast<unsigned char*>(data_);
    if (replaced) {
      VirtualFree(view, 0, MEM_RELEASE);
    } else {
      UnmapViewOfFile(view);
    }
    data_ = nullptr;
  }
  if (handle_ != -1) CloseHandle(Handle(std::exchange(handle_, -1)));
}

bool MappedFile::Intact() const {
  if (Faulted()) return false;
  LARGE_INTEGER size{};
  return GetFileSizeEx(Handle(handle_), &size) && size.QuadPart >= 0 &&
         static_cast<std::uint64_t>(size.QuadPart) >= size_;
}

std::optional<OutputFile> OutputFile::Create(const char* name,
                                             const FileIdentity& input) {
  // Opened without truncating: the file is cut only once it is known not to
  // be the input. FILE_READ_ATTRIBUTES lets its identity be read.
  const HANDLE handle = CreateFileW(
      Wide(name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  OutputFile file;
  file.handle_ = Keep(handle);
  // Only a file on disk can be the input, and only one is cut.
  if (GetFileType(handle) != FILE_TYPE_DISK) return file;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  if (IdentityOf(info) == input) return std::nullopt;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle)) {
    return std::nullopt;
  }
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
      if (!WriteFile(Handle(handle_), bytes, chunk, &written, nullptr) ||
          written == 0) {
        return false;
      }
      bytes += written;
      count -= written;
    }
  }
  return true;
}

void OutputFile::CutTo(std::uint64_t length) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  if (SetFilePointerEx(Handle(handle_), at, nullptr, FILE_BEGIN)) {
    SetEndOfFile(Handle(handle_));
  }
}

bool OutputFile::Close() {
  if (handle_ == -1) return true;
  return CloseHandle(Handle(std::exchange(handle_, -1))) != 0;
}

}  // namespace zentril
