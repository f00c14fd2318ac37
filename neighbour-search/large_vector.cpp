// Large allocations: anonymous mappings rounded up to whole 2 MiB pages and advised for them,
// kept mapped when released for the next large allocation to reuse.
#include "neighbour-search/large_vector.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include "platform/files.h"

namespace vecscan {
namespace {

constexpr size_t HUGE_PAGE = size_t{1} << 21;

// The whole huge pages that hold `bytes`, one at least: an empty range could not be told apart
// from the kept range it would be cut from.
size_t roundedUp(size_t bytes) {
  return (std::max<size_t>(bytes, 1) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

uintptr_t addressOf(const void* memory) {
  return reinterpret_cast<uintptr_t>(memory);
}

void* pointerTo(uintptr_t address) {
  return reinterpret_cast<void*>(address);
}

void* mapFresh(size_t length) {
  void* memory = platform::mapAlignedMemory(length, HUGE_PAGE);
  if (memory != nullptr) platform::adviseHugePages(memory, length);
  return memory;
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
    if (size == length) {
      ranges_.erase(best);
    } else {
      // The rest stays kept, in the same node: nothing is allocated here.
      auto rest = ranges_.extract(best);
      rest.key() = start + length;
      rest.mapped() = size - length;
      ranges_.insert(std::move(rest));
    }
    return pointerTo(start);
  }

  // Keeps [memory, memory + length), joined to the kept ranges beside it. A range with no
  // neighbour takes a node of the heap, in a table's destructor: where the heap has none, the
  // process ends as for any allocation that fails (see LargeAllocator), never throwing out of it.
  void keep(void* memory, size_t length) {
    const std::lock_guard lock(mutex_);
    uintptr_t start = addressOf(memory);
    size_t size = length;
    Ranges::node_type joined;  // the node of a neighbour, reused for the joined range
    const auto after = ranges_.find(start + size);
    if (after != ranges_.end()) {
      size += after->second;
      joined = ranges_.extract(after);
    }
    const auto next = ranges_.lower_bound(start);
    if (next != ranges_.begin() && std::prev(next)->first + std::prev(next)->second == start) {
      start = std::prev(next)->first;
      size += std::prev(next)->second;
      joined = ranges_.extract(std::prev(next));
    }
    if (joined.empty()) {
      ranges_.emplace(start, size);
      return;
    }
    joined.key() = start;
    joined.mapped() = size;
    ranges_.insert(std::move(joined));
  }

 private:
  void unmapAll() {
    for (const auto& [start, size] : ranges_)
      platform::unmapMemory(pointerTo(start), size);
    ranges_.clear();
  }

  using Ranges = std::map<uintptr_t, size_t, std::less<uintptr_t>,
                          LargeAllocator<std::pair<const uintptr_t, size_t>>>;  // start → bytes

  std::mutex mutex_;
  Ranges ranges_;
};

// Never destroyed: tables in static storage may be released after it would have been.
KeptMappings& keptMappings() {
  static KeptMappings& kept = *new KeptMappings;
  return kept;
}

}  // namespace

void* allocateLarge(size_t bytes) {
  const size_t length = roundedUp(bytes);
  if (length < bytes) return nullptr;  // the rounding overflowed
  if (void* kept = keptMappings().take(length)) return kept;
  return mapFresh(length);
}

void allocationFailed() {
  if (const std::new_handler handler = std::get_new_handler()) handler();
  std::abort();
}

void releaseLarge(void* memory, size_t bytes) {
  keptMappings().keep(memory, roundedUp(bytes));
}

}  // namespace vecscan
