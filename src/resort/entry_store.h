// The entry array's storage (entry_array.h): a growable array of entries,
// grown with std::realloc, which may extend the block in place instead of
// copying it.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>

#include "resort/hold_array.h"

namespace zentril {

class EntryStore {
 public:
  static_assert(std::is_trivially_copyable_v<HoldArray>,
                "entries are moved as bytes");

  EntryStore() = default;
  EntryStore(const EntryStore&) = delete;
  EntryStore& operator=(const EntryStore&) = delete;
  ~EntryStore() { std::free(data_); }

  // Grows the capacity to `capacity` entries, keeping those there; throws
  // std::bad_alloc when there is no memory for it.
  void Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    void* grown = std::realloc(data_, capacity * sizeof(HoldArray));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<HoldArray*>(grown);
    capacity_ = capacity;
  }

  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  HoldArray* Data() { return data_; }
  std::span<const HoldArray> Entries() const { return {data_, size_}; }

  // Drops the entries from `size` on.
  void Truncate(std::size_t size) {
    assert(size <= size_);
    size_ = size;
  }

  // Needs the capacity for one more entry.
  void PushBack(const HoldArray& entry) {
    assert(size_ < capacity_);
    data_[size_++] = entry;
  }

 private:
  HoldArray* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zentril
