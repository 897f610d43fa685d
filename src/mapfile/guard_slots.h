// The mapped ranges whose faults the platform's handler turns into zeros
// and a flag (see MappedFile). The handler runs in a signal or exception
// context, so the slots are plain lock-free atomics, looked at in place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zentril {

// One guarded range, [begin, end); end 0: the slot is free. `faulted` is
// cleared by TakeGuardSlot, set by the fault handler (platform_*.cpp), and
// read through MapFault (platform.h) and by the Windows ViewRelease.
struct GuardSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};

inline constexpr int kGuardSlots = 16;
extern GuardSlot guard_slots[kGuardSlots];

// Installs the platform's fault handler, once; each platform file has one.
void InstallFaultHandler();

// Registers [data, data + size), installing the handler first; the slot's
// index, or -1 when all are taken.
int TakeGuardSlot(const void* data, std::size_t size);
void ReleaseGuardSlot(int slot_index);

}  // namespace zentril
