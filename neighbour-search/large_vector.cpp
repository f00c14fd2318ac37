// Large allocations: anonymous mappings rounded up to whole 2 MiB pages and advised for them,
// kept mapped when released for the next large allocation to reuse.
#include "neighbour-search/large_vector.h"

#include <sys/mman.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

namespace vecscan {
namespace {

constexpr size_t HUGE_PAGE = size_t{1} << 21;

size_t roundedUp(size_t bytes) {
  return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

uintptr_t addressOf(const void* memory) {
  return reinterpret_cast<uintptr_t>(memory);
}

void* pointerTo(uintptr_t address) {
  return reinterpret_cast<void*>(address);
}

void* mapFresh(size_t length) {
  // One spare huge page, so that the part kept can start on a 2 MiB boundary.
  void* mapped = ::mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = addressOf(mapped);
  const uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = aligned + length;
  const uintptr_t mappedEnd = start + length + HUGE_PAGE;
  if (mappedEnd > end) ::munmap(pointerTo(end), mappedEnd - end);
  // Only advice: where huge pages are off or scarce, the memory is plain pages.
  ::madvise(pointerTo(aligned), length, MADV_HUGEPAGE);
  return pointerTo(aligned);
}

// Released mappings, kept for reuse: on a virtual machine the first touch of fresh memory costs
// milliseconds per 2 MiB page, while pages that an earlier table touched cost nothing more. The
// search's phases release their tables before the next ones allocate theirs.
//
// Fresh memory is mapped only once the kept ranges are unmapped, none of them being large enough,
// so the process never holds more memory than it would without keeping them.
class KeptMappings {
 public:
  // A kept range of `length` bytes (a whole number of huge pages), the smallest that fits, cut
  // from the start of its range; null when none fits, after unmapping them all.
  void* take(size_t length) {
    const std::lock_guard lock(mutex_);
    auto best = ranges_.end();
    for (auto range = ranges_.begin(); range != ranges_.end(); ++range) {
      if (range->second >= length && (best == ranges_.end() || range->second < best->second))
        best = range;
    }
    if (best == ranges_.end()) {
      unmapAll();
      return nullptr;
    }
    const auto [start, size] = *best;
    ranges_.erase(best);
    if (size > length) ranges_.emplace(start + length, size - length);
    return pointerTo(start);
  }

  // Keeps [memory, memory + length), joined to the kept ranges beside it.
  void keep(void* memory, size_t length) {
    const std::lock_guard lock(mutex_);
    uintptr_t start = addressOf(memory);
    size_t size = length;
    const auto after = ranges_.find(start + size);
    if (after != ranges_.end()) {
      size += after->second;
      ranges_.erase(after);
    }
    const auto next = ranges_.lower_bound(start);
    if (next != ranges_.begin()) {
      const auto before = std::prev(next);
      if (before->first + before->second == start) {
        start = before->first;
        size += before->second;
        ranges_.erase(before);
      }
    }
    ranges_.emplace(start, size);
  }

 private:
  void unmapAll() {
    for (const auto& [start, size] : ranges_)
      ::munmap(pointerTo(start), size);
    ranges_.clear();
  }

  std::mutex mutex_;
  std::map<uintptr_t, size_t> ranges_;  // start → bytes
};

KeptMappings& keptMappings() {
  static KeptMappings kept;
  return kept;
}

}  // namespace

void* allocateLarge(size_t bytes) {
  const size_t length = roundedUp(bytes);
  if (length < bytes) return nullptr;  // the rounding overflowed
  if (void* kept = keptMappings().take(length)) return kept;
  return mapFresh(length);
}

void releaseLarge(void* memory, size_t bytes) {
  keptMappings().keep(memory, roundedUp(bytes));
}

}  // namespace vecscan
