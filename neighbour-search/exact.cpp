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
using DoubleColumns = std::array<DoubleLanes, LANES>;

// Eight vectors of eight floats turned in place, so that vector k holds value k of every one:
// pairs of vectors interleaved, then pairs of pairs, then the halves of fours.
[[gnu::always_inline]] inline void transposeFloats(Columns& a) {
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
    a[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    a[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// One round of transposeDoubles on each vector i whose bit SPAN is clear and vector i + SPAN:
// in the first round (SPAN 1) their values interleaved within 128-bit lanes, the even ones into
// i and the odd ones into i + 1; in the others their 128-bit lanes gathered, the even ones into i
// and the odd ones into i + SPAN.
template <size_t SPAN>
[[gnu::always_inline]] inline void shuffleRound(DoubleColumns& a) {
  DoubleColumns out;
  for (size_t i = 0; i < LANES; ++i) {
    if ((i & SPAN) != 0) continue;
    const DoubleLanes& x = a[i];
    const DoubleLanes& y = a[i + SPAN];
    if constexpr (SPAN == 1) {
      out[i] = __builtin_shufflevector(x, y, 0, 8, 2, 10, 4, 12, 6, 14);
      out[i + SPAN] = __builtin_shufflevector(x, y, 1, 9, 3, 11, 5, 13, 7, 15);
    } else {
      out[i] = __builtin_shufflevector(x, y, 0, 1, 4, 5, 8, 9, 12, 13);
      out[i + SPAN] = __builtin_shufflevector(x, y, 2, 3, 6, 7, 10, 11, 14, 15);
    }
  }
  a = out;
}

// Eight vectors of eight doubles turned in place, as transposeFloats turns floats, by rounds that
// map onto the cheaper instructions for 64-bit values: pairs of vectors interleaved within their
// 128-bit lanes, then whole 128-bit lanes gathered twice. (The steps of transposeFloats, applied
// to doubles, become two-source permutations: the paired distances took 3-10 % longer so.)
[[gnu::always_inline]] inline void transposeDoubles(DoubleColumns& a) {
  shuffleRound<1>(a);
  shuffleRound<2>(a);
  shuffleRound<4>(a);
}

// Values d ..< d + 8 of eight rows, turned so that column k holds value d + k of every row: eight
// whole loads and a transposition cost less than sixty-four single ones. (Vectors pass by
// reference here: passed by value, their layout would depend on the instruction set.)
[[gnu::always_inline]] inline void columnsOf(const float* const* rows, int64_t d,
                                             Columns& columns) {
  for (size_t row = 0; row < LANES; ++row)
    std::memcpy(&columns[row], rows[row] + d, sizeof columns[row]);
  transposeFloats(columns);
}

// The eight values in double precision, exactly. Built value by value: GCC compiles this to one
// widening conversion, where __builtin_convertvector converts each half apart and then joins
// them, three extra instructions per vector in the inner loops.
[[gnu::always_inline]] inline void widen(const FloatLanes& values, DoubleLanes& out) {
  static_assert(LANES == 8);
  out = DoubleLanes{values[0], values[1], values[2], values[3],
                    values[4], values[5], values[6], values[7]};
}

// One step of every lane's sum: the pair's difference in one dimension, squared and added.
[[gnu::always_inline]] inline void addSquare(DoubleLanes& sum, const DoubleLanes& firsts,
                                             const FloatLanes& seconds) {
  DoubleLanes widened;
  widen(seconds, widened);
  const DoubleLanes diff = firsts - widened;
  const DoubleLanes square = diff * diff;
  sum = sum + square;
}

// GROUPS groups of eight pairs (first, seconds[8g + i]) that share their first row, summed
// together: lane i of group g sums the pair with seconds[8g + i]; the shared row is read once
// per dimension. The groups' sums are independent chains of additions, so one does not wait on
// the other. Inlined into one version per instruction set: the operations and their order are
// the same in every version, and contraction into fused multiply-adds is off for this file.
template <size_t GROUPS>
[[gnu::always_inline]] inline void sharedSideBySide(const float* first, const float* const* seconds,
                                                    int64_t dims, float* out) {
  std::array<DoubleLanes, GROUPS> sums{};
  int64_t d = 0;
  for (; d + static_cast<int64_t>(LANES) <= dims; d += LANES) {
    std::array<Columns, GROUPS> secondColumns;
    for (size_t g = 0; g < GROUPS; ++g)
      columnsOf(seconds + g * LANES, d, secondColumns[g]);
    for (size_t k = 0; k < LANES; ++k) {
      const DoubleLanes shared =
          DoubleLanes{} + static_cast<double>(first[d + static_cast<int64_t>(k)]);
      for (size_t g = 0; g < GROUPS; ++g)
        addSquare(sums[g], shared, secondColumns[g][k]);
    }
  }
  for (; d < dims; ++d) {
    for (size_t g = 0; g < GROUPS; ++g) {
      FloatLanes second;
      for (size_t lane = 0; lane < LANES; ++lane)
        second[lane] = seconds[g * LANES + lane][d];
      addSquare(sums[g], DoubleLanes{} + static_cast<double>(first[d]), second);
    }
  }
  for (size_t g = 0; g < GROUPS; ++g) {
    for (size_t lane = 0; lane < LANES; ++lane)
      out[g * LANES + lane] = static_cast<float>(sums[g][lane]);
  }
}

// Eight unrelated pairs (firsts[i], seconds[i]) summed together, lane i for pair i. The squares
// are elementwise, so each pair's are computed along its own rows, eight dimensions at a time;
// only then are they turned so that each lane adds its pair's in dimension order. Turning the
// squares costs half of turning both rows. (x - y)² has the bits of (y - x)², so which row of a
// pair comes first does not matter.
[[gnu::always_inline]] inline void pairedSideBySide(const float* const* firsts,
                                                    const float* const* seconds, int64_t dims,
                                                    float* out) {
  DoubleLanes sum = {};
  int64_t d = 0;
  for (; d + static_cast<int64_t>(LANES) <= dims; d += LANES) {
    DoubleColumns squares;
    // Unrolled, the squares stay in registers for the transposition rather than going through
    // memory.
#pragma GCC unroll 8
    for (size_t pair = 0; pair < LANES; ++pair) {
      FloatLanes first;
      FloatLanes second;
      std::memcpy(&first, firsts[pair] + d, sizeof first);
      std::memcpy(&second, seconds[pair] + d, sizeof second);
      DoubleLanes firstWide;
      DoubleLanes secondWide;
      widen(first, firstWide);
      widen(second, secondWide);
      const DoubleLanes diff = firstWide - secondWide;
      squares[pair] = diff * diff;
    }
    transposeDoubles(squares);  // squares[k], lane i: pair i's square in dimension d + k
    for (size_t k = 0; k < LANES; ++k)
      sum = sum + squares[k];
  }
  for (; d < dims; ++d) {
    DoubleLanes first;
    FloatLanes second;
    for (size_t pair = 0; pair < LANES; ++pair) {
      first[pair] = static_cast<double>(firsts[pair][d]);
      second[pair] = seconds[pair][d];
    }
    addSquare(sum, first, second);
  }
  for (size_t lane = 0; lane < LANES; ++lane)
    out[lane] = static_cast<float>(sum[lane]);
}

using SharedSideBySide = void (*)(const float*, const float* const*, int64_t, float*);
using PairedSideBySide = void (*)(const float* const*, const float* const*, int64_t, float*);

template <size_t GROUPS>
void sharedPlain(const float* first, const float* const* seconds, int64_t dims, float* out) {
  sharedSideBySide<GROUPS>(first, seconds, dims, out);
}

template <size_t GROUPS>
[[gnu::target("avx2")]] void sharedAvx2(const float* first, const float* const* seconds,
                                        int64_t dims, float* out) {
  sharedSideBySide<GROUPS>(first, seconds, dims, out);
}

template <size_t GROUPS>
[[gnu::target("avx512f")]] void sharedAvx512(const float* first, const float* const* seconds,
                                             int64_t dims, float* out) {
  sharedSideBySide<GROUPS>(first, seconds, dims, out);
}

void pairedPlain(const float* const* firsts, const float* const* seconds, int64_t dims,
                 float* out) {
  pairedSideBySide(firsts, seconds, dims, out);
}

[[gnu::target("avx2")]] void pairedAvx2(const float* const* firsts, const float* const* seconds,
                                        int64_t dims, float* out) {
  pairedSideBySide(firsts, seconds, dims, out);
}

[[gnu::target("avx512f")]] void pairedAvx512(const float* const* firsts,
                                             const float* const* seconds, int64_t dims,
                                             float* out) {
  pairedSideBySide(firsts, seconds, dims, out);
}

// The versions for one row against many: [0] one group, [1] two.
const std::array<SharedSideBySide, 2> sharedGroups = {
    widestSupported<SharedSideBySide>(sharedPlain<1>, sharedAvx2<1>, sharedAvx512<1>),
    widestSupported<SharedSideBySide>(sharedPlain<2>, sharedAvx2<2>, sharedAvx512<2>)};
const PairedSideBySide pairedGroup =
    widestSupported<PairedSideBySide>(pairedPlain, pairedAvx2, pairedAvx512);

// Calls sum(first, pairs, to) for consecutive batches first ..< first + pairs of the `count`
// pairs, `wide` at a time while that many are left, then LANES, with `to` the batch's place in
// out. A short last batch is summed into a spare buffer, of which only the pairs that exist are
// copied to out; the callers fill its spare lanes with its last pair.
template <typename Sum>
void inBatches(size_t count, size_t wide, std::span<float> out, const Sum& sum) {
  size_t i = 0;
  for (; i + wide <= count; i += wide)
    sum(i, wide, &out[i]);
  for (; i + LANES <= count; i += LANES)
    sum(i, LANES, &out[i]);
  if (i == count) return;
  float spare[LANES];
  sum(i, LANES, spare);
  for (size_t lane = 0; i + lane < count; ++lane)
    out[i + lane] = spare[lane];
}

// exactDistance(query, rowAt(i), dims) into out[i] for i < out.size(), sixteen or eight rows at a
// time.
template <typename RowAt>
void sharedDistances(const float* query, const RowAt& rowAt, int64_t dims, std::span<float> out) {
  const size_t count = out.size();
  const float* rows[2 * LANES];
  inBatches(count, 2 * LANES, out, [&](size_t first, size_t pairs, float* to) {
    for (size_t lane = 0; lane < pairs; ++lane)
      rows[lane] = rowAt(std::min(first + lane, count - 1));
    sharedGroups[pairs == LANES ? 0 : 1](query, rows, dims, to);
  });
}

}  // namespace

void exactDistances(const float* query, const float* base, std::span<const int64_t> rows,
                    int64_t dims, std::span<float> out) {
  sharedDistances(
      query, [&](size_t i) { return base + rows[i] * dims; }, dims, out.first(rows.size()));
}

void exactDistances(const float* query, std::span<const float* const> rows, int64_t dims,
                    std::span<float> out) {
  sharedDistances(
      query, [&](size_t i) { return rows[i]; }, dims, out.first(rows.size()));
}

void exactDistances(std::span<const float* const> firsts, std::span<const float* const> seconds,
                    int64_t dims, std::span<float> out) {
  const size_t count = firsts.size();
  const float* firstRows[LANES];
  const float* secondRows[LANES];
  inBatches(count, LANES, out.first(count), [&](size_t first, size_t pairs, float* to) {
    for (size_t lane = 0; lane < pairs; ++lane) {
      const size_t pair = std::min(first + lane, count - 1);
      firstRows[lane] = firsts[pair];
      secondRows[lane] = seconds[pair];
    }
    pairedGroup(firstRows, secondRows, dims, to);
  });
}

}  // namespace vecscan
