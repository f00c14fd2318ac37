// The norms of rows: sums of squares in one version per instruction set, the norms of all rows
// and the bound on the largest norm that the first pass assumes.
#include "neighbour-search/norms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "neighbour-search/cpu_dispatch.h"
#include "neighbour-search/kernel.h"
#include "neighbour-search/parallel_chunks.h"

namespace vecscan {
namespace {

// Sum of squares of one row, in double precision across four sums of eight lanes: the order is
// ours to choose (the tolerance absorbs the rounding), double keeps the norm close to the truth,
// and four independent sums keep the additions from waiting on each other. Inlined into one
// version per instruction set, the widest the CPU runs chosen at start-up.
using DoubleLanes = double __attribute__((vector_size(8 * sizeof(double))));

// Adds the squares of eight values to the sum's lanes. (The sum passes by reference: a vector
// passed or returned by value would have a layout that depends on the instruction set.)
[[gnu::always_inline]] inline void addSquaresOfEight(DoubleLanes& sum, const float* values) {
  DoubleLanes lanes;
  for (int lane = 0; lane < 8; ++lane)
    lanes[lane] = static_cast<double>(values[lane]);
  sum += lanes * lanes;
}

[[gnu::always_inline]] inline float sumOfSquaresIn(const float* values, int64_t dims) {
  std::array<DoubleLanes, 4> sums = {};
  int64_t i = 0;
  for (; i + 32 <= dims; i += 32) {
    for (size_t k = 0; k < sums.size(); ++k)
      addSquaresOfEight(sums[k], values + i + 8 * static_cast<int64_t>(k));
  }
  for (; i + 8 <= dims; i += 8)
    addSquaresOfEight(sums[0], values + i);
  double rest = 0.0;
  for (; i < dims; ++i)
    rest += static_cast<double>(values[i]) * values[i];
  const DoubleLanes sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  const double total =
      ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7])) + rest;
  return static_cast<float>(total);
}

using SumOfSquares = float (*)(const float*, int64_t);

float sumOfSquaresPlain(const float* values, int64_t dims) {
  return sumOfSquaresIn(values, dims);
}

[[gnu::target("avx2")]] float sumOfSquaresAvx2(const float* values, int64_t dims) {
  return sumOfSquaresIn(values, dims);
}

[[gnu::target("avx512f")]] float sumOfSquaresAvx512(const float* values, int64_t dims) {
  return sumOfSquaresIn(values, dims);
}

const SumOfSquares sumOfSquares =
    widestSupported<SumOfSquares>(sumOfSquaresPlain, sumOfSquaresAvx2, sumOfSquaresAvx512);

}  // namespace

float normOf(const float* values, int64_t dims) {
  return filterNorm(sumOfSquares(values, dims));
}

Norms computeNorms(const SearchInput& input, const SearchOptions& options, WorkerPool& workers) {
  Norms result;
  result.norms.resize(static_cast<size_t>(input.N));  // unset: every chunk writes its rows' norms
  // No larger than the rows present: the lanes' copies are sized by it.
  const int64_t chunk = std::clamp<int64_t>(options.normChunk, 1, std::max<int64_t>(input.N, 1));
  const int64_t chunks = (input.N + chunk - 1) / chunk;
  const int64_t lanes = std::min<int64_t>(workers.threadCount(), chunks);
  // The lanes' copies share one table, in large pages (see forEachRecord).
  const auto chunkValues = static_cast<size_t>(chunk * input.D);
  LargeVector<float> buffers(input.copyVectors ? chunkValues * static_cast<size_t>(lanes) : 0);
  forEachChunk(workers, lanes, chunks, [&](int64_t lane, int64_t c) {
    const int64_t first = c * chunk;
    const int64_t count = std::min(chunk, input.N - first);
    const float* rows = rowsAt(input, first, count, laneShare(buffers, lane, chunkValues));
    for (int64_t i = 0; i < count; ++i)
      result.norms[static_cast<size_t>(first + i)] = normOf(rows + i * input.D, input.D);
  });
  finishNorms(result);
  return result;
}

Norms unfilledNorms(const SearchInput& input) {
  Norms result;
  result.norms.resize(static_cast<size_t>(input.N));  // unset: every tile writes its rows' norms
  return result;
}

void finishNorms(Norms& norms) {
  // Every norm is finite or +infinity (filterNorm). The rows of infinite norm are measured
  // exactly, so the tolerance covers the others only: a single huge row does not make every
  // approximate distance untrusted. They are rare, so they are only listed once counted.
  constexpr float INFINITE = std::numeric_limits<float>::infinity();
  float largest = 0.0f;
  size_t outside = 0;
  for (const float norm : norms.norms) {
    const bool finite = norm != INFINITE;
    largest = std::max(largest, finite ? norm : 0.0f);
    outside += finite ? 0 : 1;
  }
  norms.maxNorm = largest;
  norms.outside.clear();
  norms.outside.reserve(outside);
  for (size_t row = 0; norms.outside.size() < outside; ++row) {
    if (norms.norms[row] == INFINITE) norms.outside.push_back(static_cast<int64_t>(row));
  }
}

float assumedMaxNorm(const SearchInput& input, int64_t sample, WorkerPool& workers) {
  if (input.N <= 0) return 0.0f;
  // Runs of consecutive rows, each read at once (a read per row would cost more than the sums),
  // into a small buffer per thread (fresh memory costs more than the reads).
  constexpr int64_t RUN_BYTES = int64_t{64} << 10;
  const int64_t rowBytes = input.D * static_cast<int64_t>(sizeof(float));
  const int64_t runRows = std::clamp<int64_t>(RUN_BYTES / std::max<int64_t>(rowBytes, 1), 1, 64);
  const int64_t count = std::clamp<int64_t>(sample, 1, input.N);
  const int64_t runs = (count + runRows - 1) / runRows;
  std::vector<float> largest(static_cast<size_t>(runs));
  workers.parallelFor(runs, [&](int64_t run) {
    const int64_t first = run * input.N / runs;
    const int64_t rows = std::min(count / runs, input.N - first);
    thread_local std::vector<float> copy;  // sized only when the rows are copied
    if (!readsInPlace(input, first, rows)) copy.resize(static_cast<size_t>(rows * input.D));
    const float* values = rowsAt(input, first, rows, std::span(copy));
    float runLargest = 0.0f;  // rows outside the filter take no part in the tolerance
    for (int64_t i = 0; i < rows; ++i) {
      const float norm = normOf(values + i * input.D, input.D);
      if (std::isfinite(norm)) runLargest = std::max(runLargest, norm);
    }
    largest[static_cast<size_t>(run)] = runLargest;
  });
  float bound = 0.0f;
  for (const float norm : largest)
    bound = std::max(bound, norm);
  return 2.0f * bound;  // at most 2^126: finite
}

}  // namespace vecscan
