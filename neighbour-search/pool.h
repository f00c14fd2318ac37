// The bounded pool that keeps the best (distance, row) pairs offered to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "neighbour-search/ordered_pair.h"

namespace vecscan {

// Keeps the best `cap` (distance, row) pairs offered to it. `keys` and `rows` form a max-heap
// under `before`: position 0 holds the worst pair, the children of p are 2p + 1 and 2p + 2.
struct Pool {
  std::vector<float> keys;
  std::vector<int64_t> rows;
  int64_t cap = 0;
};

// An empty pool with room reserved for max(cap, 0) pairs.
Pool makePool(int64_t cap);

// Takes the pair when it belongs among the best `cap`; a pool with cap 0 ignores every offer.
void offer(Pool& pool, float key, int64_t row);

// The pool that offering each of the given pairs (of distinct rows) would give, found by one
// selection rather than by offers; reorders `pairs`. Offers never order NaN distances, so with
// those the two may keep different pairs: this keeps the first in the order of sortsBefore.
Pool poolOf(std::span<OrderedPair> pairs, int64_t cap);

// The worst distance held, +infinity when the pool is empty.
inline float worst(const Pool& pool) {
  return pool.keys.empty() ? std::numeric_limits<float>::infinity() : pool.keys[0];
}

// True when the pool holds at least `cap` pairs.
inline bool full(const Pool& pool) {
  return static_cast<int64_t>(pool.keys.size()) >= pool.cap;
}

// The positions 0 ..< size of the pool, sorted stably from best to worst.
std::vector<size_t> sortedPositions(const Pool& pool);

}  // namespace vecscan
