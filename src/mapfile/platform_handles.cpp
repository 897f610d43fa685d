// The parts of the platform types that are the same on every platform:
// moving them, guarding a mapped view, and giving their resources back
// through Release and Close.
#include "mapfile/platform.h"

#include <utility>

#include "mapfile/guard_slots.h"

namespace zentril {

const std::atomic<bool> MappedFile::kNoFaults{false};

// Leaves the source with no view, handle or slot, so two maps never give back the same ones;
// identity_ alone is copied.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      identity_(other.identity_),
      handle_(std::exchange(other.handle_, -1)),
      guard_slot_(std::exchange(other.guard_slot_, -1)),
      fault_flag_(std::exchange(other.fault_flag_, &kNoFaults)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // Must come before the members are overwritten, as they hold the old view, handle and slot.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    identity_ = other.identity_;
    handle_ = std::exchange(other.handle_, -1);
    guard_slot_ = std::exchange(other.guard_slot_, -1);
    fault_flag_ = std::exchange(other.fault_flag_, &kNoFaults);
  }
  return *this;
}

MappedFile::~MappedFile() { Release(); }

bool MappedFile::Adopt(const void* data) {
  data_ = static_cast<const unsigned char*>(data);
  // data_ is already set here, so a view that gets no slot still belongs to this map and goes with
  // it.
  guard_slot_ = TakeGuardSlot(data, size_);
  if (guard_slot_ < 0) return false;
  fault_flag_ = &guard_slots[guard_slot_].faulted;
  return true;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// The result of Close is lost here, so a caller who must know whether closing failed calls it
// first.
OutputFile::~OutputFile() { Close(); }

}  // namespace zentril
