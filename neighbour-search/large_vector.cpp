// Large allocations: anonymous mappings rounded up to whole 2 MiB pages and advised for them.
#include "neighbour-search/large_vector.h"

#include <sys/mman.h>

#include <cstdint>

namespace vecscan {
namespace {

constexpr size_t HUGE_PAGE = size_t{1} << 21;

size_t roundedUp(size_t bytes) {
  return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

}  // namespace

void* allocateLarge(size_t bytes) {
  const size_t length = roundedUp(bytes);
  if (length < bytes) return nullptr;  // the rounding overflowed
  // One spare huge page, so that the part kept can start on a 2 MiB boundary.
  void* mapped = ::mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = aligned + length;
  const uintptr_t mappedEnd = start + length + HUGE_PAGE;
  if (mappedEnd > end) ::munmap(reinterpret_cast<void*>(end), mappedEnd - end);
  // Only advice: where huge pages are off or scarce, the memory is plain pages.
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void releaseLarge(void* memory, size_t bytes) {
  ::munmap(memory, roundedUp(bytes));
}

}  // namespace vecscan
