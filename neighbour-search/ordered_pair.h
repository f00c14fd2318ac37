// The (distance, row) order, and pairs packed into one number that sorts in that order.
#pragma once

#include <bit>
#include <cstdint>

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

}  // namespace vecscan
