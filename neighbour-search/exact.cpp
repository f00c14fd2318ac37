// The exact distance. Built with -ffp-contract=off: a fused multiply-add would round the
// square and the sum once instead of twice and change the last bit of some results.
#include "neighbour-search/exact.h"

#include <algorithm>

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

// Inlined into one version per instruction set: the operations and their order are the same
// in every version, and contraction into fused multiply-adds is off for this file.
[[gnu::always_inline]] inline void sideBySide(const float* query, const float* const* rows,
                                              int64_t dims, float* out) {
  DoubleLanes sum = {};
  for (int64_t d = 0; d < dims; ++d) {
    DoubleLanes values;
    for (size_t lane = 0; lane < LANES; ++lane)
      values[lane] = static_cast<double>(rows[lane][d]);
    const DoubleLanes diff = static_cast<double>(query[d]) - values;
    const DoubleLanes square = diff * diff;
    sum = sum + square;
  }
  for (size_t lane = 0; lane < LANES; ++lane)
    out[lane] = static_cast<float>(sum[lane]);
}

using SideBySide = void (*)(const float*, const float* const*, int64_t, float*);

void sideBySidePlain(const float* query, const float* const* rows, int64_t dims, float* out) {
  sideBySide(query, rows, dims, out);
}

[[gnu::target("avx2")]] void sideBySideAvx2(const float* query, const float* const* rows,
                                            int64_t dims, float* out) {
  sideBySide(query, rows, dims, out);
}

[[gnu::target("avx512f")]] void sideBySideAvx512(const float* query, const float* const* rows,
                                                 int64_t dims, float* out) {
  sideBySide(query, rows, dims, out);
}

const SideBySide exactDistancesSideBySide =
    widestSupported<SideBySide>(sideBySidePlain, sideBySideAvx2, sideBySideAvx512);

}  // namespace

namespace {

// exactDistance(query, rowAt(i), dims) into out[i] for i < out.size(), eight pairs at a time.
template <typename RowAt>
void exactDistancesOf(const float* query, const RowAt& rowAt, int64_t dims, std::span<float> out) {
  const size_t count = out.size();
  size_t i = 0;
  const float* lanes[LANES];
  for (; i + LANES <= count; i += LANES) {
    for (size_t lane = 0; lane < LANES; ++lane)
      lanes[lane] = rowAt(i + lane);
    exactDistancesSideBySide(query, lanes, dims, &out[i]);
  }
  if (i == count) return;
  // The last few pairs fill a group, the spare lanes repeating the last pair.
  float spare[LANES];
  for (size_t lane = 0; lane < LANES; ++lane)
    lanes[lane] = rowAt(std::min(i + lane, count - 1));
  exactDistancesSideBySide(query, lanes, dims, spare);
  for (size_t lane = 0; i + lane < count; ++lane)
    out[i + lane] = spare[lane];
}

}  // namespace

void exactDistances(const float* query, const float* base, std::span<const int64_t> rows,
                    int64_t dims, std::span<float> out) {
  exactDistancesOf(
      query, [&](size_t i) { return base + rows[i] * dims; }, dims, out.first(rows.size()));
}

void exactDistances(const float* query, std::span<const float* const> rows, int64_t dims,
                    std::span<float> out) {
  exactDistancesOf(
      query, [&](size_t i) { return rows[i]; }, dims, out.first(rows.size()));
}

}  // namespace vecscan
