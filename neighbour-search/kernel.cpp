// The search kernel: norms, old-row tables, matrix-product scoring and the per-query scan.
#include "neighbour-search/kernel.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vecscan {
namespace {

// Sum of squares of one row. Four accumulators in double precision: the order is ours to
// choose (the tolerance absorbs the rounding), and double keeps the norm close to the truth.
float sumOfSquares(const float* values, int64_t dims) {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  double d = 0.0;
  int64_t i = 0;
  for (; i + 4 <= dims; i += 4) {
    a += static_cast<double>(values[i]) * values[i];
    b += static_cast<double>(values[i + 1]) * values[i + 1];
    c += static_cast<double>(values[i + 2]) * values[i + 2];
    d += static_cast<double>(values[i + 3]) * values[i + 3];
  }
  for (; i < dims; ++i)
    a += static_cast<double>(values[i]) * values[i];
  return static_cast<float>((a + b) + (c + d));
}

template <typename T>
T readValue(std::span<const std::byte> bytes, int64_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

constexpr int64_t PRESENT_OFFSET = 4;
constexpr int64_t COUNTS_OFFSET = 5;

bool recordPresent(std::span<const std::byte> record) {
  return std::to_integer<uint8_t>(record[PRESENT_OFFSET]) == 1;
}

int64_t recordCount(std::span<const std::byte> record, int list) {
  return std::to_integer<uint8_t>(record[COUNTS_OFFSET + list]);
}

std::span<const std::byte> recordOf(const SearchInput& input, int64_t row) {
  return input.listData->subspan(static_cast<size_t>(row * input.recordBytes),
                                 static_cast<size_t>(input.recordBytes));
}

// One pool as the scan feeds it. `threshold` is the worst distance held once the pool is full
// and NaN before, so that `!(e >= threshold)` admits every pair into a pool that is not full and
// otherwise exactly the pairs with e < worst (offer itself drops the NaN ones a full pool must
// not take). The pair then goes through offer's own checks.
struct PoolFeed {
  Pool* pool;
  float threshold;

  static float thresholdOf(const Pool& target) {
    return full(target) ? worst(target) : std::numeric_limits<float>::quiet_NaN();
  }
  explicit PoolFeed(Pool& target) : pool(&target), threshold(thresholdOf(target)) {}

  void consider(float key, int64_t row) {
    if (!(key >= threshold)) {
      offer(*pool, key, row);
      threshold = thresholdOf(*pool);
    }
  }
};

// An old row is recorded for list l when its approximate distance passes the stored worst
// distance plus the tolerance. A distance that is not finite (an overflowing norm) proves
// nothing, so such a row is recorded and left to the exact check.
bool mayEnter(float approximate, float threshold) {
  return approximate < threshold || !std::isfinite(approximate);
}

struct ScanContext {
  const SearchInput& input;
  const Norms& norms;
  const OldRowTables& tables;
  int64_t oldRows;  // old rows with table entries
};

// Records the old-row candidates (u, 0), (u, 1), (u, 2) that pass their stored thresholds.
void recordCandidates(const OldRowTables& tables, int64_t u, float e, float t, bool sameFirst,
                      bool sameSecond, std::vector<Candidate>& candidates) {
  const auto entry = static_cast<size_t>(3 * u);
  const auto row = static_cast<uint32_t>(u);
  if (mayEnter(e, tables.worstDists[entry] + t)) candidates.push_back({row, 0});
  if (sameFirst && mayEnter(e, tables.worstDists[entry + 1] + t)) candidates.push_back({row, 1});
  if (sameSecond && mayEnter(e, tables.worstDists[entry + 2] + t)) {
    candidates.push_back({row, 2});
  }
}

// Scans rows r0 ..< r0 + count for query row q, whose dot products with them are scores (its
// own row of `scores`, which this turns into the approximate distances in place).
void scanChunk(const ScanContext& context, float* scores, int64_t r0, int64_t count, int64_t q,
               QueryCandidates& target) {
  const int32_t* groups = context.input.groups.data();
  const float* norms = context.norms.norms.data();
  const float queryNorm = norms[q];
  float* e = scores;
  // A separate pass without branches, so that the compiler may vectorise it.
  for (int64_t i = 0; i < count; ++i) {
    const float s = scores[i];
    e[i] = (norms[r0 + i] + queryNorm) - (s + s);
  }
  const int32_t firstGroup = groups[2 * q];
  const int32_t secondGroup = groups[2 * q + 1];
  const float t = tolerance(context.norms, q);
  const int64_t oldEnd = std::min(context.oldRows, r0 + count);
  PoolFeed feed0(target.pools[0]);
  PoolFeed feed1(target.pools[1]);
  PoolFeed feed2(target.pools[2]);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t u = r0 + i;
    if (u == q) continue;
    const bool sameFirst = groups[2 * u] == firstGroup;
    const bool sameSecond = groups[2 * u + 1] == secondGroup;
    feed0.consider(e[i], u);
    if (sameFirst) feed1.consider(e[i], u);
    if (sameSecond) feed2.consider(e[i], u);
    if (u < oldEnd) {
      recordCandidates(context.tables, u, e[i], t, sameFirst, sameSecond, target.candidates);
    }
  }
}

// scores (m × count, leading dimension count) = query buffer (m × D) × rows r0 ..< r0 + count
// transposed. The columns are split among the workers, each calling a single-threaded
// product, so that the library's own threads never compete with ours.
void scoreChunk(const SearchInput& input, const ScanBuffers& buffers, float* scores, int64_t m,
                int64_t r0, int64_t count, WorkerPool& workers) {
  constexpr int64_t MIN_COLUMNS = 256;
  const int64_t pieces =
      std::max<int64_t>(1, std::min<int64_t>(workers.threadCount(), count / MIN_COLUMNS));
  const int64_t step = (count + pieces - 1) / pieces;
  const float* rows = input.vectors.data() + r0 * input.D;
  const auto dims = static_cast<int>(input.D);
  workers.parallelFor(pieces, [&](int64_t piece) {
    const int64_t first = piece * step;
    const int64_t columns = std::min(step, count - first);
    if (columns <= 0) return;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(m),
                static_cast<int>(columns), dims, 1.0f, buffers.queryBuffer.data(), dims,
                rows + first * input.D, dims, 0.0f, scores + first, static_cast<int>(count));
  });
}

}  // namespace

Norms computeNorms(const SearchInput& input, const SearchOptions& options, WorkerPool& workers) {
  Norms result;
  result.norms.assign(static_cast<size_t>(input.N), 0.0f);
  const int64_t chunk = options.normChunk;
  const int64_t iterations = std::max<int64_t>(1, (input.N + chunk - 1) / chunk);
  workers.parallelFor(iterations, [&](int64_t c) {
    const int64_t end = std::min(c * chunk + chunk, input.N);
    for (int64_t r = c * chunk; r < end; ++r) {
      result.norms[static_cast<size_t>(r)] = sumOfSquares(&input.vectors[r * input.D], input.D);
    }
  });
  if (!result.norms.empty()) {
    float largest = result.norms[0];
    for (const float norm : result.norms) {
      // A NaN norm makes the maximum NaN, so no tolerance trusts the approximate distances.
      if (norm > largest || norm != norm) largest = norm;
      if (largest != largest) break;
    }
    result.maxNorm = largest;
  }
  return result;
}

std::optional<int64_t> firstBadRecord(const SearchInput& input) {
  if (!input.listData) return std::nullopt;
  for (int64_t row = 0; row < input.reverseUpTo; ++row) {
    const std::span<const std::byte> record = recordOf(input, row);
    if (!recordPresent(record)) continue;
    for (int list = 0; list < 3; ++list) {
      if (recordCount(record, list) > input.K[static_cast<size_t>(list)]) return row;
    }
  }
  return std::nullopt;
}

OldRowTables readOldRowTables(const SearchInput& input) {
  const int64_t oldRows = std::min(input.reverseUpTo, input.N);
  const auto entries = static_cast<size_t>(3 * std::max<int64_t>(oldRows, 0));
  OldRowTables tables;
  tables.listCounts.assign(entries, 0);
  tables.worstDists.assign(entries, std::numeric_limits<float>::infinity());
  tables.worstRows.assign(entries, std::numeric_limits<int64_t>::max());
  if (!input.listData) return tables;
  for (int64_t row = 0; row < oldRows; ++row) {
    const std::span<const std::byte> record = recordOf(input, row);
    if (!recordPresent(record)) continue;
    int64_t areaStart = 0;  // the first slot of list l's area
    for (int list = 0; list < 3; ++list) {
      const auto entry = static_cast<size_t>(3 * row + list);
      const int64_t count = recordCount(record, list);
      const int64_t length = input.K[static_cast<size_t>(list)];
      tables.listCounts[entry] = count;
      if (count >= length) {
        const int64_t offset = RECORD_HEADER + (areaStart + count - 1) * ENTRY_BYTES;
        tables.worstRows[entry] = readValue<uint32_t>(record, offset);
        tables.worstDists[entry] = readValue<float>(record, offset + 4);
      }
      areaStart += length;
    }
  }
  return tables;
}

ScanBuffers makeScanBuffers(const SearchInput& input, const SearchOptions& options,
                            int64_t queryCount) {
  // Sized for the largest block and chunk this job has, which for a big job are the full ones.
  const int64_t queries = std::min(options.queryBlock, queryCount);
  const int64_t rows = std::min(options.rowChunk, input.N);
  ScanBuffers buffers;
  buffers.queryBuffer.assign(static_cast<size_t>(queries * input.D), 0.0f);
  buffers.scores.assign(static_cast<size_t>(queries * rows), 0.0f);
  return buffers;
}

std::vector<QueryCandidates> scanBlock(const SearchInput& input, const Norms& norms,
                                       const OldRowTables& tables, const SearchOptions& options,
                                       std::span<const int64_t> blockRows, ScanBuffers& buffers,
                                       WorkerPool& workers) {
  const auto m = static_cast<int64_t>(blockRows.size());
  for (int64_t j = 0; j < m; ++j) {
    std::copy_n(&input.vectors[blockRows[j] * input.D], input.D, &buffers.queryBuffer[j * input.D]);
  }
  std::vector<QueryCandidates> block(static_cast<size_t>(m));
  for (QueryCandidates& query : block) {
    query.pools = {makePool(input.K[0] + POOL_EXTRA_0), makePool(input.K[1] + POOL_EXTRA_12),
                   makePool(input.K[2] + POOL_EXTRA_12)};
  }
  const ScanContext context{input, norms, tables,
                            static_cast<int64_t>(tables.listCounts.size() / 3)};
  for (int64_t r0 = 0; r0 < input.N; r0 += options.rowChunk) {
    const int64_t count = std::min(input.N - r0, options.rowChunk);
    scoreChunk(input, buffers, buffers.scores.data(), m, r0, count, workers);
    // Iteration j reads and rewrites only row j of `scores`.
    workers.parallelFor(m, [&](int64_t j) {
      scanChunk(context, &buffers.scores[static_cast<size_t>(j * count)], r0, count,
                blockRows[static_cast<size_t>(j)], block[static_cast<size_t>(j)]);
    });
  }
  return block;
}

}  // namespace vecscan
