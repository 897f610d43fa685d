/*
 * Keeps the table of guarded ranges: a range takes the first free slot and gives it back by index.
 */
#include "mapfile/guard_slots.h"

namespace zentril {

GuardSlot guard_slots[kGuardSlots];

int TakeGuardSlot(const void* data, std::size_t size) {
  InstallFaultHandler();
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  for (int i = 0; i < kGuardSlots; ++i) {
    GuardSlot& slot = guard_slots[i];
    if (slot.end.load() != 0) continue;
    slot.faulted.store(false);
    slot.begin.store(begin);
    // Stored last, as a nonzero end marks the slot taken: begin and the cleared flag are in place
    // by then.
    slot.end.store(begin + size);
    return i;
  }
  return -1;
}

void ReleaseGuardSlot(int slot_index) {
  if (slot_index < 0) return;
  GuardSlot& slot = guard_slots[slot_index];
  // The end goes first: a begin of 0 with the old end would cover every address below that end.
  slot.end.store(0);
  slot.begin.store(0);
}

}  // namespace zentril
