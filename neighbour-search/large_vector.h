// Vectors for the search's large tables, backed by transparent huge pages where the system
// offers them.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vecscan {

// Allocations of at least LARGE_ALLOCATION_BYTES get memory of their own, aligned to and
// advised for 2 MiB pages: the first touch of each page costs a fault, and on a virtual machine
// a 4 KiB fault costs over ten microseconds, so a table of half a mebibyte filled in small pages
// costs milliseconds, more than a whole 2 MiB page. Smaller allocations come from the heap.
inline constexpr size_t LARGE_ALLOCATION_BYTES = size_t{1} << 19;

// Memory of at least `bytes`, taken from the released memory when some fits (its pages touched
// already: no faults), else freshly mapped; null when the system refuses.
void* allocateLarge(size_t bytes);

// Gives back memory from allocateLarge (bytes as given to it). It stays mapped for the next
// allocations, until one finds none of it large enough.
void releaseLarge(void* memory, size_t bytes);

// Where memory runs out: calls the program's new-handler, which ends the process with
// "out of memory" (see main.cpp), as a failed allocation of the heap does; aborts where no
// handler is installed or it returns. Never throws.
[[noreturn]] void allocationFailed();

template <typename T>
struct LargeAllocator {
  using value_type = T;

  LargeAllocator() = default;
  template <typename U>
  explicit LargeAllocator(const LargeAllocator<U>& /*other*/) {}

  // Both the heap's memory and the large allocations (whole pages) are aligned for such values.
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  // Never throws: memory that runs out ends the process through allocationFailed, even where
  // no new-handler is installed.
  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) allocationFailed();
    const size_t bytes = count * sizeof(T);
    void* memory =
        bytes < LARGE_ALLOCATION_BYTES ? ::operator new(bytes, std::nothrow) : allocateLarge(bytes);
    if (memory == nullptr) allocationFailed();
    return static_cast<T*>(memory);
  }

  void deallocate(T* memory, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < LARGE_ALLOCATION_BYTES) {
      ::operator delete(memory);
    } else {
      releaseLarge(memory, bytes);
    }
  }

  // New elements are default-initialised: resize() leaves numbers unset rather than writing
  // zeros. Every table here is written before it is read, and writing zeros would fault in
  // each page on the resizing thread instead of on the thread that first uses it.
  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const LargeAllocator<U>& /*other*/) const {
    return true;
  }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace vecscan
