// POSIX side of the platform calls: open, mmap, fstat, flock, fallocate and
// signals.
#include "mapfile/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include "mapfile/guard_slots.h"

namespace zentril {
namespace {

// A mapped page whose file part is gone (truncated) or whose storage fails
// raises SIGBUS. For a guarded mapping the handler maps zeros there and flags
// it: the read goes on and fails as a read error. Other SIGBUS stay fatal.
std::uintptr_t page_size = 0;

void OnBusError(int signal_number, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardSlot& slot : guard_slots) {
    if (address >= slot.begin.load() && address < slot.end.load()) {
      // mmap is a plain system call on the systems this runs on, so it is
      // safe here although POSIX does not list it as signal-safe. The flag
      // goes up before the zeros go in, so that none is read unflagged.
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
  [[maybe_unused]] static const bool installed = [] {
    page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
}

namespace {

int Fd(const FileHandle& file) { return static_cast<int>(file.Get()); }

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino)};
}

// When the file's bytes last changed; macOS names the field st_mtimespec.
const timespec& ModifiedOf(const struct stat& info) {
#if defined(__APPLE__)
  return info.st_mtimespec;
#else
  return info.st_mtim;
#endif
}

FileStamp StampOf(const struct stat& info) {
  return {IdentityOf(info),
          static_cast<std::uint64_t>(info.st_size),
          {ModifiedOf(info).tv_sec, ModifiedOf(info).tv_nsec}};
}

// For a size given as 0: whether a read yields a byte all the same, as made-up
// files do (/proc); an unreadable file counts as one that has bytes.
bool YieldsBytes(int fd) {
  unsigned char byte = 0;
  ssize_t got;
  do {
    got = pread(fd, &byte, 1, 0);
  } while (got < 0 && errno == EINTR);
  return got != 0;
}

// Why `name` could not be opened, as errno tells: a regular file this process
// may not read, or one past 32-bit file offsets (EOVERFLOW), cannot be read;
// anything else, a directory or device without permission too, is not found.
Failure WhyNotOpened(const char* name) {
  const int error = errno;
  if (error == EOVERFLOW) return Failure::kCannotRead;
  struct stat info {};
  if ((error == EACCES || error == EPERM) && stat(name, &info) == 0 &&
      S_ISREG(info.st_mode)) {
    return Failure::kCannotRead;
  }
  return Failure::kNotFound;
}

std::optional<MappedFile> Fail(Failure& failure, Failure why) {
  failure = why;
  return std::nullopt;
}

// An exclusive hold on the result, taken without waiting, so that two runs
// never write one file at once. Only another run's hold refuses this one: on
// a file system that keeps no locks the run goes on.
bool Lock(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno != EWOULDBLOCK;
}

}  // namespace

bool FileHandle::Close() {
  if (native_ < 0) return true;
  return close(static_cast<int>(std::exchange(native_, kNoHandle))) == 0;
}

void ViewRelease::operator()(const unsigned char* data) const {
  ReleaseGuardSlot(guard_slot);
  munmap(const_cast<unsigned char*>(data), size);
}

std::optional<MappedFile> MappedFile::Open(const char* name, Failure& failure) {
  // O_NONBLOCK so that a FIFO is refused instead of waiting for a writer.
  const int fd = OpenRetrying(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return Fail(failure, WhyNotOpened(name));
  MappedFile file;
  file.handle_ = FileHandle(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) return Fail(failure, Failure::kCannotRead);
  if (!S_ISREG(info.st_mode)) return Fail(failure, Failure::kNotFound);
  file.stamp_ = StampOf(info);
  // Past the address space (32-bit addresses): no free memory would map it.
  if (static_cast<std::uintmax_t>(info.st_size) >
      std::numeric_limits<std::size_t>::max()) {
    return Fail(failure, Failure::kCannotRead);
  }
  file.size_ = static_cast<std::size_t>(info.st_size);
  if (file.size_ == 0) {
    if (YieldsBytes(fd)) return Fail(failure, Failure::kCannotRead);
    return file;
  }
  void* data = mmap(nullptr, file.size_, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    // ENOMEM: no room in the address space; else the system will not map it.
    return Fail(failure,
                errno == ENOMEM ? Failure::kOutOfMemory : Failure::kCannotRead);
  }
  if (!file.Adopt(data)) return Fail(failure, Failure::kCannotRead);
  return file;
}

bool MappedFile::Intact() const {
  if (MapFault(*this) != Failure::kNone) return false;
  struct stat info {};
  return fstat(Fd(handle_), &info) == 0 && StampOf(info) == stamp_;
}

std::optional<OutputFile> OutputFile::Create(const char* name,
                                             const FileIdentity& input,
                                             Failure& failure) {
  failure = Failure::kCannotCreate;
  // Anything but a regular file is refused before it is opened: opening a
  // FIFO can wait for ever, and opening a device can do things of its own.
  struct stat info {};
  if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) return std::nullopt;
  // No O_TRUNC: the file is truncated only once it is known not to be the
  // input, nor held by another run. O_NONBLOCK, so that a FIFO put in place
  // since is refused at once when it has no reader.
  const int fd =
      OpenRetrying(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return std::nullopt;
  OutputFile file;
  file.handle_ = FileHandle(fd);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      IdentityOf(info) == input) {
    return std::nullopt;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !Lock(fd)) {
    return std::nullopt;
  }
  // The size is taken under the hold: a run that ended since the first look
  // has left its result in the file.
  if (fstat(fd, &info) != 0) return std::nullopt;
  // Only a file that has bytes is truncated: on some file systems truncating
  // to 0 makes the closing wait for the new data to reach the disk.
  if (info.st_size > 0 && ftruncate(fd, 0) != 0) return std::nullopt;
  failure = Failure::kNone;
  return file;
}

bool OutputFile::Write(std::span<const OutputPiece> pieces) {
  // Up to kGather pieces a call; a short write goes on where it stopped.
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
      const ssize_t written = writev(Fd(handle_), next, static_cast<int>(left));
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

// On ext4 only: it allocates a file's blocks one by one as they are written,
// each with its own bookkeeping, and preallocated at once they cost a
// fraction of that. XFS and tmpfs write faster without it. True even when
// fallocate fails, which may leave part of it preallocated.
bool OutputFile::Reserve([[maybe_unused]] std::uint64_t bytes) {
#if defined(__linux__)
  struct statfs volume {};
  if (fstatfs(Fd(handle_), &volume) == 0 && volume.f_type == EXT4_SUPER_MAGIC) {
    (void)fallocate(Fd(handle_), FALLOC_FL_KEEP_SIZE, 0,
                    static_cast<off_t>(bytes));
    return true;
  }
#endif
  return false;
}

// Best effort: the write failure is reported all the same.
void OutputFile::Truncate(std::uint64_t length) {
  if (ftruncate(Fd(handle_), static_cast<off_t>(length)) != 0) return;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void KeepRunningOnWriteSignals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

bool WriteToConsoleWindow(std::FILE*, std::string_view) { return false; }

}  // namespace zentril
