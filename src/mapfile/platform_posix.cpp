// POSIX side of the platform calls: open, mmap, fstat and the result file.
#include "mapfile/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include "mapfile/guard_slots.h"

namespace zentril {
namespace {

// A mapped page whose file part has gone (the file was truncated) or whose
// storage fails raises SIGBUS on access. For the mappings registered here the
// handler puts a page of zeros in its place and marks the mapping as faulted;
// the interrupted read then goes on and the reader reports the fault as a
// read error. Any other SIGBUS keeps its default action.
std::uintptr_t page_size = 0;

void OnBusError(int signal_number, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardSlot& slot : guard_slots) {
    if (address >= slot.begin.load() && address < slot.end.load()) {
      // mmap is a plain system call on the systems this runs on, so it is
      // safe here although POSIX does not list it as signal-safe.
      // The flag is raised before the zeros go in, so that a write of the
      // result running on its own thread never copies zeros unflagged.
      slot.faulted.store(true);
      void* page = reinterpret_cast<void*>(address & ~(page_size - 1));
      if (mmap(page, page_size, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        return;
      }
    }
  }
  signal(signal_number, SIG_DFL);  // returning re-raises it, now fatal
}

}  // namespace

void InstallFaultHandler() {
  static const bool installed = [] {
    page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

namespace {

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<MappedFile> MappedFile::Open(const char* name) {
  // O_NONBLOCK so that a FIFO is refused instead of waiting for a writer.
  const int fd = OpenRetrying(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  MappedFile file;
  file.handle_ = fd;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(info.st_size) >
      std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  file.identity_ = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  file.size_ = static_cast<std::size_t>(info.st_size);
  if (file.size_ == 0) return file;
  void* data = mmap(nullptr, file.size_, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  if (!file.Adopt(data)) return std::nullopt;
  return file;
}

void MappedFile::Release() {
  ReleaseGuardSlot(std::exchange(guard_slot_, -1));
  fault_flag_ = &kNoFaults;
  if (data_ != nullptr) {
    munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
  }
  if (handle_ >= 0) close(Descriptor(std::exchange(handle_, -1)));
}

bool MappedFile::Intact() const {
  if (Faulted()) return false;
  struct stat info {};
  return fstat(Descriptor(handle_), &info) == 0 &&
         static_cast<std::uintmax_t>(info.st_size) >= size_;
}

std::optional<OutputFile> OutputFile::Create(const char* name,
                                             const FileIdentity& input) {
  // Opened without O_TRUNC: the file is cut only once it is known not to be
  // the input.
  const int fd = OpenRetrying(name, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return std::nullopt;
  OutputFile file;
  file.handle_ = fd;
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  const FileIdentity identity{static_cast<std::uint64_t>(info.st_dev),
                              static_cast<std::uint64_t>(info.st_ino)};
  if (identity == input) return std::nullopt;
  // Only a file that has bytes is cut: on some file systems cutting a file
  // to length 0 makes its closing wait for the new data to reach the disk.
  if (S_ISREG(info.st_mode) && info.st_size > 0 && ftruncate(fd, 0) != 0) {
    return std::nullopt;
  }
  return file;
}

bool OutputFile::Write(std::span<const OutputPiece> pieces) {
  // One call takes up to kGather pieces; a short write goes on from the
  // byte where it stopped.
  constexpr std::size_t kGather = 1024;
  iovec gather[kGather];
  while (!pieces.empty()) {
    const std::size_t count = std::min(pieces.size(), kGather);
    for (std::size_t i = 0; i < count; ++i) {
      gather[i].iov_base = const_cast<char*>(pieces[i].bytes);
      gather[i].iov_len = pieces[i].size;
    }
    pieces = pieces.subspan(count);
    iovec* next = gather;
    std::size_t left = count;
    while (left > 0) {
      const ssize_t written =
          writev(Descriptor(handle_), next, static_cast<int>(left));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      auto done = static_cast<std::size_t>(written);
      while (left > 0 && done >= next->iov_len) {
        done -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + done;
        next->iov_len -= done;
      }
    }
  }
  return true;
}

void OutputFile::CutTo(std::uint64_t length) {
  if (ftruncate(Descriptor(handle_), static_cast<off_t>(length)) != 0) {
    return;  // not a file that can be cut (a device, a pipe)
  }
}

bool OutputFile::Close() {
  if (handle_ < 0) return true;
  return close(Descriptor(std::exchange(handle_, -1))) == 0;
}

}  // namespace zentril
