// The (distance, row) order and the bounded pool that keeps the best pairs offered to it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace vecscan {

// True when (a, ra) comes before (b, rb): a smaller distance, or an equal one with a smaller
// row. False whenever a or b is NaN.
inline bool before(float a, int64_t ra, float b, int64_t rb) {
  return a < b || (a == b && ra < rb);
}

// A total order that agrees with `before` wherever neither distance is NaN and puts NaN
// distances last (by row), so that sorting is well defined for any input.
inline bool sortsBefore(float a, int64_t ra, float b, int64_t rb) {
  const bool aNan = a != a;
  const bool bNan = b != b;
  if (aNan != bNan) return bNan;
  if (aNan) return ra < rb;
  return before(a, ra, b, rb);
}

// A (distance, row) pair packed into one number whose unsigned order is the order of
// sortsBefore: the distance's bits made to rise with its value (-0 taken as +0, every NaN
// above +infinity and alike), then the row. Selecting among such numbers needs no branches.
using OrderedPair = uint64_t;

inline OrderedPair orderedPair(float key, uint32_t row) {
  constexpr uint32_t SIGN = 0x80000000u;
  uint32_t bits = std::bit_cast<uint32_t>(key + 0.0f);  // -0 + 0 is +0
  bits = (bits & SIGN) != 0 ? ~bits : bits | SIGN;
  if (key != key) bits = ~uint32_t{0};
  return (OrderedPair{bits} << 32) | row;
}

// The distance of an ordered pair (+0 for -0, a NaN for any NaN).
inline float keyOf(OrderedPair pair) {
  constexpr uint32_t SIGN = 0x80000000u;
  const auto bits = static_cast<uint32_t>(pair >> 32);
  return std::bit_cast<float>((bits & SIGN) != 0 ? bits & ~SIGN : ~bits);
}

inline uint32_t rowOf(OrderedPair pair) {
  return static_cast<uint32_t>(pair);
}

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
