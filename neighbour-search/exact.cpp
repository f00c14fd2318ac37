// The exact distance. Built with -ffp-contract=off: a fused multiply-add would round the
// square and the sum once instead of twice and change the last bit of some results.
#include "neighbour-search/exact.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "neighbour-search/cpu_dispatch.h"

namespace vecscan {

float exactDistance(const float* x, const float* y, int64_t dims) {
  double sum = 0.0;
  for (int64_t d = 0; d < dims; ++d) {
    const double diff = static_cast<double>(x[d]) - static_cast<double>(y[d]);
    sum += diff * diff;
  }
  return static_cast<float>(sum);
}

namespace {

// Pairs summed side by side, one per lane of a vector of doubles. Each lane is still one
// sum in dimension order with a separate rounding of the square and of the addition, so every
// lane has the bits of exactDistance; only the independent pairs share instructions.
constexpr size_t LANES = 8;
using DoubleLanes = double __attribute__((vector_size(LANES * sizeof(double))));
using FloatLanes = float __attribute__((vector_size(LANES * sizeof(float))));
using Columns = std::array<FloatLanes, LANES>;

// Values d ..< d + 8 of eight rows, turned so that column k holds value d + k of every row: eight
// whole loads and a transposition cost less than sixty-four single ones. (Vectors pass by
// reference here: passed by value, their layout would depend on the instruction set.)
[[gnu::always_inline]] inline void columnsOf(const float* const* rows, int64_t d,
                                             Columns& columns) {
  Columns a;
  for (size_t row = 0; row < LANES; ++row)
    std::memcpy(&a[row], rows[row] + d, sizeof a[row]);
  // Pairs of rows interleaved, then pairs of pairs, then the halves of fours.
  Columns t;
  for (size_t i = 0; i < LANES; i += 2) {
    t[i] = __builtin_shufflevector(a[i], a[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(a[i], a[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  Columns u;
  for (size_t i = 0; i < LANES; i += 4) {
    u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (size_t k = 0; k < 4; ++k) {
    columns[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    columns[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// One step of every lane's sum: the pair's difference in one dimension, squared and added.
[[gnu::always_inline]] inline void addSquare(DoubleLanes& sum, const DoubleLanes& firsts,
                                             const FloatLanes& seconds) {
  const DoubleLanes diff = firsts - __builtin_convertvector(seconds, DoubleLanes);
  const DoubleLanes square = diff * diff;
  sum = sum + square;
}

// GROUPS groups of eight pairs summed together: lane i of group g sums the pair
// (firsts[8g + i], seconds[8g + i]), or with SHARED, (firsts[0], seconds[8g + i]), the shared
// row read once per dimension. The groups' sums are independent chains of additions, so one
// does not wait on the other. (x - y)² has the bits of (y - x)², so which row of a pair comes
// first does not matter.
// Inlined into one version per instruction set: the operations and their order are the same
// in every version, and contraction into fused multiply-adds is off for this file.
template <size_t GROUPS, bool SHARED>
[[gnu::always_inline]] inline void sideBySide(const float* const* firsts,
                                              const float* const* seconds, int64_t dims,
                                              float* out) {
  std::array<DoubleLanes, GROUPS> sums{};
  int64_t d = 0;
  for (; d + static_cast<int64_t>(LANES) <= dims; d += LANES) {
    std::array<Columns, GROUPS> firstColumns;
    std::array<Columns, GROUPS> secondColumns;
    for (size_t g = 0; g < GROUPS; ++g) {
      if constexpr (!SHARED) columnsOf(firsts + g * LANES, d, firstColumns[g]);
      columnsOf(seconds + g * LANES, d, secondColumns[g]);
    }
    for (size_t k = 0; k < LANES; ++k) {
      const int64_t dk = d + static_cast<int64_t>(k);
      for (size_t g = 0; g < GROUPS; ++g) {
        if constexpr (SHARED) {
          addSquare(sums[g], DoubleLanes{} + static_cast<double>(firsts[0][dk]),
                    secondColumns[g][k]);
        } else {
          addSquare(sums[g], __builtin_convertvector(firstColumns[g][k], DoubleLanes),
                    secondColumns[g][k]);
        }
      }
    }
  }
  for (; d < dims; ++d) {
    for (size_t g = 0; g < GROUPS; ++g) {
      DoubleLanes first;
      FloatLanes second;
      for (size_t lane = 0; lane < LANES; ++lane) {
        first[lane] = static_cast<double>(firsts[SHARED ? 0 : g * LANES + lane][d]);
        second[lane] = seconds[g * LANES + lane][d];
      }
      addSquare(sums[g], first, second);
    }
  }
  for (size_t g = 0; g < GROUPS; ++g) {
    for (size_t lane = 0; lane < LANES; ++lane)
      out[g * LANES + lane] = static_cast<float>(sums[g][lane]);
  }
}

using SideBySide = void (*)(const float* const*, const float* const*, int64_t, float*);

template <size_t GROUPS, bool SHARED>
void sideBySidePlain(const float* const* firsts, const float* const* seconds, int64_t dims,
                     float* out) {
  sideBySide<GROUPS, SHARED>(firsts, seconds, dims, out);
}

template <size_t GROUPS, bool SHARED>
[[gnu::target("avx2")]] void sideBySideAvx2(const float* const* firsts, const float* const* seconds,
                                            int64_t dims, float* out) {
  sideBySide<GROUPS, SHARED>(firsts, seconds, dims, out);
}

template <size_t GROUPS, bool SHARED>
[[gnu::target("avx512f")]] void sideBySideAvx512(const float* const* firsts,
                                                 const float* const* seconds, int64_t dims,
                                                 float* out) {
  sideBySide<GROUPS, SHARED>(firsts, seconds, dims, out);
}

template <size_t GROUPS, bool SHARED>
SideBySide widestSideBySide() {
  return widestSupported<SideBySide>(sideBySidePlain<GROUPS, SHARED>,
                                     sideBySideAvx2<GROUPS, SHARED>,
                                     sideBySideAvx512<GROUPS, SHARED>);
}

// The versions for one row against many, and for unrelated pairs: [0] one group, [1] two.
const std::array<SideBySide, 2> sharedGroups = {widestSideBySide<1, true>(),
                                                widestSideBySide<2, true>()};
const std::array<SideBySide, 2> pairedGroups = {widestSideBySide<1, false>(),
                                                widestSideBySide<2, false>()};

}  // namespace

namespace {

// exactDistance(firstAt(i), secondAt(i), dims) into out[i] for i < out.size(), sixteen or eight
// pairs at a time; with SHARED, firstAt(0) is every pair's first row.
template <bool SHARED, typename FirstAt, typename SecondAt>
void exactDistancesOf(const FirstAt& firstAt, const SecondAt& secondAt, int64_t dims,
                      std::span<float> out) {
  const std::array<SideBySide, 2>& groups = SHARED ? sharedGroups : pairedGroups;
  const size_t count = out.size();
  size_t i = 0;
  const float* firsts[2 * LANES];
  const float* seconds[2 * LANES];
  const auto fill = [&](size_t pairs) {
    // The last few pairs fill a group, the spare lanes repeating the last pair.
    for (size_t lane = 0; lane < pairs; ++lane) {
      const size_t pair = std::min(i + lane, count - 1);
      firsts[lane] = firstAt(pair);
      seconds[lane] = secondAt(pair);
    }
  };
  for (; i + 2 * LANES <= count; i += 2 * LANES) {
    fill(2 * LANES);
    groups[1](firsts, seconds, dims, &out[i]);
  }
  if (i + LANES <= count) {
    fill(LANES);
    groups[0](firsts, seconds, dims, &out[i]);
    i += LANES;
  }
  if (i == count) return;
  float spare[LANES];
  fill(LANES);
  groups[0](firsts, seconds, dims, spare);
  for (size_t lane = 0; i + lane < count; ++lane)
    out[i + lane] = spare[lane];
}

}  // namespace

void exactDistances(const float* query, const float* base, std::span<const int64_t> rows,
                    int64_t dims, std::span<float> out) {
  exactDistancesOf<true>([&](size_t /*i*/) { return query; },
                         [&](size_t i) { return base + rows[i] * dims; }, dims,
                         out.first(rows.size()));
}

void exactDistances(const float* query, std::span<const float* const> rows, int64_t dims,
                    std::span<float> out) {
  exactDistancesOf<true>([&](size_t /*i*/) { return query; }, [&](size_t i) { return rows[i]; },
                         dims, out.first(rows.size()));
}

void exactDistances(std::span<const float* const> firsts, std::span<const float* const> seconds,
                    int64_t dims, std::span<float> out) {
  exactDistancesOf<false>([&](size_t i) { return firsts[i]; }, [&](size_t i) { return seconds[i]; },
                          dims, out.first(firsts.size()));
}

}  // namespace vecscan
