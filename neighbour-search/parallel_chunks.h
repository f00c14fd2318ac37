// Loops over chunks claimed one at a time by the lanes of a worker pool, with each lane's share
// of a table of copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "neighbour-search/large_vector.h"
#include "neighbour-search/worker_pool.h"

namespace vecscan {

// Calls visit(chunk) for the chunks below `chunks` that this lane claims from `next`. Chunks are
// claimed one at a time in ascending order, so each lane sees its chunks in ascending order and
// a lane slowed by other work takes fewer of them.
template <typename Visit>
void claimChunks(std::atomic<int64_t>& next, int64_t chunks, const Visit& visit) {
  for (int64_t chunk = next.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
       chunk = next.fetch_add(1, std::memory_order_relaxed)) {
    visit(chunk);
  }
}

// Calls visit(lane, chunk) for every chunk 0 ..< chunks, on at most `lanes` lanes at once.
template <typename Visit>
void forEachChunk(WorkerPool& workers, int64_t lanes, int64_t chunks, const Visit& visit) {
  std::atomic<int64_t> next{0};
  workers.parallelFor(lanes, [&](int64_t lane) {
    claimChunks(next, chunks, [&](int64_t chunk) { visit(lane, chunk); });
  });
}

// Lane `lane`'s share of a table that holds `share` values per lane (empty when the table is:
// no lane copies anything).
template <typename T>
std::span<T> laneShare(LargeVector<T>& table, int64_t lane, size_t share) {
  if (table.empty()) return {};
  return std::span(table).subspan(static_cast<size_t>(lane) * share, share);
}

}  // namespace vecscan
