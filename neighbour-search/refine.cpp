// Exact refinement of the candidate pools and the splice decisions. The acceptance test is
// single-precision arithmetic whose rounding is part of the result: no contraction here.
#include "neighbour-search/refine.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "neighbour-search/exact.h"
#include "neighbour-search/selection.h"

namespace vecscan {
namespace {

// Rows of one slowTopK batch whose exact distances are computed together.
constexpr size_t SCAN_BATCH = 64;
// Values per chunk of slowTopK's pass over the rows (read in chunks when rows are copied).
constexpr int64_t SCAN_CHUNK_VALUES = int64_t{1} << 16;

// Bytes of rows that one measurement by gathering copies at once (one row at least): the
// contenders of a query row may be hundreds of rows, and every worker gathers its own.
constexpr size_t GATHER_BYTES = size_t{8} << 20;

// Scattered rows for the exact steps: rows[i] points at row `index[i]`, in place, or at its
// copy when the input has a copier and the row is not known to be touched.
struct GatheredRows {
  std::vector<const float*> rows;
  LargeVector<float> copies;
};

GatheredRows gather(const SearchInput& input, std::span<const int64_t> index) {
  GatheredRows gathered;
  gathered.rows.resize(index.size());
  std::vector<size_t> copied;  // positions of the rows to copy
  for (size_t i = 0; i < index.size(); ++i) {
    if (readsInPlace(input, index[i], 1)) {
      gathered.rows[i] = input.vectors.data() + index[i] * input.D;
    } else {
      copied.push_back(i);
    }
  }
  if (copied.empty()) return gathered;
  const auto dims = static_cast<size_t>(input.D);
  gathered.copies.resize(copied.size() * dims);
  std::vector<platform::BytePiece> pieces(copied.size());
  for (size_t c = 0; c < copied.size(); ++c) {
    const std::span<float> to = std::span(gathered.copies).subspan(c * dims, dims);
    pieces[c] = {index[copied[c]] * input.D * static_cast<int64_t>(sizeof(float)),
                 std::as_writable_bytes(to)};
    gathered.rows[copied[c]] = to.data();
  }
  if (input.copyVectorPieces) {
    input.copyVectorPieces(pieces);
  } else {
    for (const platform::BytePiece& piece : pieces)
      input.copyVectors(piece.offset, piece.out);
  }
  return gathered;
}

// Gives every contender whose row was measured its measured distance.
void takeMeasured(ContenderRows& contenders) {
  const std::span<const int64_t> measuredRows = contenders.unmeasured;
  for (size_t list = 0; list < 3; ++list) {
    const std::span<const int64_t> rows = contenders.rows[list];
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto at = std::lower_bound(measuredRows.begin(), measuredRows.end(), rows[i]);
      if (at != measuredRows.end() && *at == rows[i]) {
        contenders.exact[list][i] =
            contenders.measured[static_cast<size_t>(at - measuredRows.begin())];
      }
    }
  }
}

bool inList(const SearchInput& input, int64_t q, int list, int64_t row) {
  if (list == 0) return true;
  const auto offset = static_cast<size_t>(list - 1);
  return input.groups[static_cast<size_t>(2 * row) + offset] ==
         input.groups[static_cast<size_t>(2 * q) + offset];
}

// Rows outside the filter that one list of a query row takes beside its pool's contenders, at
// most: with more, the list comes from a full scan, whose memory does not grow with them.
constexpr size_t OUTSIDE_TAKEN = 64;

// Appends the rows outside the filter (see filterNorm) that belong in list `list` of query row q
// to `rows`, which the scan never offered to the pools; false, appending none, when there are more
// than OUTSIDE_TAKEN of them.
bool takeOutsideRows(const SearchInput& input, const Norms& norms, int64_t q, int list,
                     std::pmr::vector<int64_t>& rows) {
  const auto inThisList = [&](int64_t row) { return row != q && inList(input, q, list, row); };
  size_t count = 0;
  for (const int64_t row : norms.outside) {
    count += inThisList(row) ? 1 : 0;
    if (count > OUTSIDE_TAKEN) return false;
  }
  rows.reserve(rows.size() + count);
  for (const int64_t row : norms.outside) {
    if (inThisList(row)) rows.push_back(row);
  }
  return true;
}

// The best `keep` of distinct rows with their distances, best first. The rows being distinct,
// sortsBefore orders them totally, so a plain sort gives the one order there is (and, unlike a
// stable one, needs no buffer of its own).
RankedRows rankedFrom(std::span<const int64_t> rows, std::span<const float> dists, size_t keep) {
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return sortsBefore(dists[a], rows[a], dists[b], rows[b]); });
  order.resize(std::min(keep, order.size()));
  RankedRows ranked;
  ranked.rows.reserve(order.size());
  ranked.dists.reserve(order.size());
  for (const size_t position : order) {
    ranked.rows.push_back(rows[position]);
    ranked.dists.push_back(dists[position]);
  }
  return ranked;
}

}  // namespace

RankedRows slowTopK(const SearchInput& input, int64_t q, int list) {
  const auto length = static_cast<size_t>(input.K[static_cast<size_t>(list)]);
  if (length == 0) return {};
  // The best rows so far in the order of sortsBefore, cut back to `length` whenever they reach
  // twice that; once cut, a row that does not come before the last one kept cannot enter. A heap
  // under `before` would keep whichever NaN distances it met first, and the lists from the
  // pools, ranked by sortsBefore, could then differ from these with the block sizes.
  struct Scored {
    float dist;
    int64_t row;
  };
  const auto bySortsBefore = [](const Scored& a, const Scored& b) {
    return sortsBefore(a.dist, a.row, b.dist, b.row);
  };
  std::vector<Scored> best;
  best.reserve(2 * length);
  std::optional<Scored> bar;  // the worst row kept by the last cut
  const auto take = [&](float dist, int64_t row) {
    if (bar && !sortsBefore(dist, row, bar->dist, bar->row)) return;
    best.push_back({dist, row});
    if (best.size() < 2 * length) return;
    const auto last = best.begin() + static_cast<std::ptrdiff_t>(length) - 1;
    std::nth_element(best.begin(), last, best.end(), bySortsBefore);
    bar = *last;
    best.resize(length);
  };
  LargeVector<float> query;
  const float* queryRow = rowsAt(input, q, 1, query);
  LargeVector<float> chunkBuffer;
  std::vector<int64_t> batch;  // rows of the batch, relative to the chunk
  batch.reserve(SCAN_BATCH);
  std::vector<float> dists(SCAN_BATCH);
  const int64_t chunkRows = std::max<int64_t>(1, SCAN_CHUNK_VALUES / std::max<int64_t>(input.D, 1));
  for (int64_t first = 0; first < input.N; first += chunkRows) {
    const int64_t count = std::min(chunkRows, input.N - first);
    const float* chunk = rowsAt(input, first, count, chunkBuffer);
    const auto flush = [&] {
      exactDistances(queryRow, chunk, batch, input.D, std::span(dists).first(batch.size()));
      for (size_t i = 0; i < batch.size(); ++i)
        take(dists[i], first + batch[i]);
      batch.clear();
    };
    for (int64_t m = first; m < first + count; ++m) {
      if (m == q || !inList(input, q, list, m)) continue;
      batch.push_back(m - first);
      if (batch.size() == SCAN_BATCH) flush();
    }
    flush();
  }
  std::sort(best.begin(), best.end(), bySortsBefore);
  best.resize(std::min(length, best.size()));
  RankedRows ranked;
  for (const Scored& scored : best) {
    ranked.rows.push_back(scored.row);
    ranked.dists.push_back(scored.dist);
  }
  return ranked;
}

std::pmr::vector<int64_t> contenders(const Pool& pool, size_t length, float bound,
                                     std::pmr::memory_resource* memory) {
  if (length == 0 || pool.keys.size() <= length)
    return std::pmr::vector<int64_t>(pool.rows.begin(), pool.rows.end(), memory);
  // The length-th smallest distance in the order of sortsBefore, selected among the distances
  // as ordered pairs: integers compare without the tests for NaN, and the table is reused.
  thread_local std::vector<OrderedPair> keys;
  keys.clear();
  for (const float key : pool.keys)
    keys.push_back(orderedPair(key, 0));
  selectSmallest(keys, length);
  const float limit = keyOf(keys[length - 1]) + bound;
  const auto contends = [&](size_t i) { return !(pool.keys[i] - bound > limit); };
  // Sized to the rows kept: the lists may live until the pass is refined, and a monotonic
  // resource would not reuse the memory that growing leaves behind.
  size_t count = 0;
  for (size_t i = 0; i < pool.rows.size(); ++i)
    count += contends(i) ? 1 : 0;
  std::pmr::vector<int64_t> rows(memory);
  rows.reserve(count);
  for (size_t i = 0; i < pool.rows.size(); ++i) {
    if (contends(i)) rows.push_back(pool.rows[i]);
  }
  return rows;
}

ContenderRows contendersOf(const SearchInput& input, const Norms& norms, int64_t q,
                           const QueryCandidates& found, std::pmr::memory_resource* memory) {
  ContenderRows result(memory);
  // A list without contenders and with nothing known of the rows outside comes from slowTopK:
  // so do those of a query row outside the filter, whose pools mean nothing.
  constexpr PoolBound NOTHING_KNOWN{std::numeric_limits<float>::quiet_NaN(), false};
  const bool filtered = !outsideFilter(norms, q);
  for (size_t list = 0; list < 3; ++list) {
    result.bounds[list] = NOTHING_KNOWN;
    if (!filtered) continue;
    const auto length = static_cast<size_t>(input.K[list]);
    std::pmr::vector<int64_t> rows =
        contenders(found.pools[list], length, tolerance(norms, q), memory);
    // The pool's bound holds for the rows the scan ranked; those outside the filter are measured.
    if (takeOutsideRows(input, norms, q, static_cast<int>(list), rows)) {
      result.rows[list] = std::move(rows);
      result.bounds[list] = boundOf(found.pools[list], found.leftOut[list]);
    }
  }
  knownDistances(result, found.candidates);
  return result;
}

void knownDistances(ContenderRows& contenders, std::span<const Candidate> candidates) {
  const auto byRow = [](const Candidate& candidate, int64_t row) {
    return int64_t{candidate.row} < row;
  };
  contenders.unmeasured.clear();
  contenders.unmeasured.reserve(contenders.rows[0].size() + contenders.rows[1].size() +
                                contenders.rows[2].size());
  for (size_t list = 0; list < 3; ++list) {
    const std::span<const int64_t> rows = contenders.rows[list];
    contenders.exact[list].resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto known = std::lower_bound(candidates.begin(), candidates.end(), rows[i], byRow);
      if (known != candidates.end() && int64_t{known->row} == rows[i]) {
        contenders.exact[list][i] = known->exact;
      } else {
        contenders.unmeasured.push_back(rows[i]);
      }
    }
  }
  std::sort(contenders.unmeasured.begin(), contenders.unmeasured.end());
  const auto repeated = std::unique(contenders.unmeasured.begin(), contenders.unmeasured.end());
  contenders.unmeasured.erase(repeated, contenders.unmeasured.end());
  contenders.measured.resize(contenders.unmeasured.size());
}

void measureByGather(const SearchInput& input, int64_t q, ContenderRows& contenders) {
  const std::span<const int64_t> unmeasured = contenders.unmeasured;
  const size_t count = unmeasured.size();
  const auto rowBytes = static_cast<size_t>(input.D) * sizeof(float);
  const size_t perBatch = std::max<size_t>(GATHER_BYTES / rowBytes, 1);
  contenders.measured.resize(count);
  if (count < perBatch) {
    // The rows to measure, then the query row, read in one batch and measured in one.
    std::vector<int64_t> rows(unmeasured.begin(), unmeasured.end());
    rows.push_back(q);
    GatheredRows gathered = gather(input, rows);
    const float* queryRow = gathered.rows.back();
    gathered.rows.pop_back();
    exactDistances(queryRow, gathered.rows, input.D, contenders.measured);
  } else {
    // Wide rows: the query row once, then the rows to measure a batch at a time.
    const GatheredRows query = gather(input, std::span(&q, 1));
    for (size_t first = 0; first < count; first += perBatch) {
      const std::span<const int64_t> batch =
          unmeasured.subspan(first, std::min(perBatch, count - first));
      const GatheredRows gathered = gather(input, batch);
      exactDistances(query.rows[0], gathered.rows, input.D,
                     std::span(contenders.measured).subspan(first, batch.size()));
    }
  }
  takeMeasured(contenders);
}

namespace {

// Entries grouped by bucket: bucket b's are entries [starts[b], starts[b + 1]).
template <typename T>
struct Grouped {
  LargeVector<T> entries;
  std::vector<size_t> starts;
};

// The entries of items 0 ..< items (forEachEntryOf(j, visit) calls visit(entry) for each of item
// j's) grouped into `buckets` buckets by bucketOf(entry), by counting: each worker counts and then
// places those of its share of the items, so the entries of a bucket come in item order.
template <typename T, typename ForEachEntryOf, typename BucketOf>
Grouped<T> groupByBucket(size_t items, size_t buckets, WorkerPool& workers,
                         const ForEachEntryOf& forEachEntryOf, const BucketOf& bucketOf) {
  const size_t lanes = workers.threadCount();
  const size_t share = (items + lanes - 1) / lanes;
  const auto forEachOfLane = [&](int64_t lane, const auto& visit) {
    const size_t first = std::min(items, static_cast<size_t>(lane) * share);
    const size_t end = std::min(items, first + share);
    for (size_t j = first; j < end; ++j)
      forEachEntryOf(j, visit);
  };
  // next[lane][b]: first the lane's count in bucket b, then the place of its next one there.
  std::vector<std::vector<size_t>> next(lanes, std::vector<size_t>(buckets, 0));
  workers.parallelFor(static_cast<int64_t>(lanes), [&](int64_t lane) {
    std::vector<size_t>& counts = next[static_cast<size_t>(lane)];
    forEachOfLane(lane, [&](const T& entry) { ++counts[bucketOf(entry)]; });
  });
  Grouped<T> grouped;
  grouped.starts.resize(buckets + 1);
  size_t total = 0;
  for (size_t b = 0; b < buckets; ++b) {
    grouped.starts[b] = total;
    for (std::vector<size_t>& counts : next)
      total += std::exchange(counts[b], total);
  }
  grouped.starts[buckets] = total;
  grouped.entries.resize(total);
  workers.parallelFor(static_cast<int64_t>(lanes), [&](int64_t lane) {
    std::vector<size_t>& places = next[static_cast<size_t>(lane)];
    forEachOfLane(lane,
                  [&](const T& entry) { grouped.entries[places[bucketOf(entry)]++] = entry; });
  });
  return grouped;
}

// Values per chunk of the sweep: a mebibyte of rows, read once and kept in cache while every
// distance into it is measured.
constexpr int64_t SWEEP_CHUNK_VALUES = int64_t{1} << 18;

// Rows per chunk of the sweep: a file smaller than a chunk is one chunk of its own size.
int64_t sweepChunkRows(const SearchInput& input) {
  const int64_t rows = SWEEP_CHUNK_VALUES / std::max<int64_t>(input.D, 1);
  return std::clamp<int64_t>(rows, 1, std::max<int64_t>(input.N, 1));
}

// One exact distance for the sweep: that of unmeasured row `index` of query `query`.
struct Measurement {
  uint32_t row;
  uint32_t query;
  uint32_t index;
};

// The sweep's measurements grouped by chunk of rows: chunk c's are entries
// [starts[c], starts[c + 1]).
struct SweepPlan {
  int64_t chunkRows = 0;
  int64_t chunks = 0;
  LargeVector<Measurement> entries;
  std::vector<size_t> starts;
};

// Groups the measurements of the unmeasured rows by chunk of rows, each chunk's in query order.
SweepPlan planSweep(const SearchInput& input, std::span<const ContenderRows> contenders,
                    WorkerPool& workers) {
  SweepPlan plan;
  plan.chunkRows = sweepChunkRows(input);
  plan.chunks = (input.N + plan.chunkRows - 1) / plan.chunkRows;
  const auto measurementsOf = [&](size_t j, const auto& visit) {
    const std::span<const int64_t> rows = contenders[j].unmeasured;
    for (size_t i = 0; i < rows.size(); ++i) {
      visit(Measurement{static_cast<uint32_t>(rows[i]), static_cast<uint32_t>(j),
                        static_cast<uint32_t>(i)});
    }
  };
  const auto chunkOf = [&](const Measurement& m) {
    return static_cast<size_t>(int64_t{m.row} / plan.chunkRows);
  };
  Grouped<Measurement> grouped = groupByBucket<Measurement>(
      contenders.size(), static_cast<size_t>(plan.chunks), workers, measurementsOf, chunkOf);
  plan.entries = std::move(grouped.entries);
  plan.starts = std::move(grouped.starts);
  return plan;
}

}  // namespace

void measureBySweep(const SearchInput& input, std::span<const float* const> queryRows,
                    std::span<ContenderRows> contenders, WorkerPool& workers,
                    LargeVector<float>& scratch) {
  const SweepPlan plan = planSweep(input, contenders, workers);
  const int64_t lanes = std::min<int64_t>(workers.threadCount(), plan.chunks);
  const auto chunkValues = static_cast<size_t>(plan.chunkRows * input.D);
  const size_t copyValues = sweepScratchFloats(input, workers.threadCount());
  if (scratch.size() < copyValues) scratch.resize(copyValues);
  std::atomic<int64_t> nextChunk{0};
  workers.parallelFor(lanes, [&](int64_t lane) {
    const std::span<float> copy =
        copyValues == 0
            ? std::span<float>()
            : std::span(scratch).subspan(static_cast<size_t>(lane) * chunkValues, chunkValues);
    std::vector<const float*> firsts;
    std::vector<const float*> seconds;
    std::vector<float> exact;
    for (int64_t c = nextChunk.fetch_add(1); c < plan.chunks; c = nextChunk.fetch_add(1)) {
      const auto chunk = static_cast<size_t>(c);
      const std::span<const Measurement> todo(plan.entries.data() + plan.starts[chunk],
                                              plan.starts[chunk + 1] - plan.starts[chunk]);
      if (todo.empty()) continue;
      const int64_t first = c * plan.chunkRows;
      const float* rows = rowsAt(input, first, std::min(plan.chunkRows, input.N - first), copy);
      firsts.clear();
      seconds.clear();
      for (const Measurement& m : todo) {
        firsts.push_back(rows + (int64_t{m.row} - first) * input.D);
        seconds.push_back(queryRows[m.query]);
      }
      exact.resize(todo.size());
      exactDistances(firsts, seconds, input.D, exact);
      for (size_t i = 0; i < todo.size(); ++i)
        contenders[todo[i].query].measured[todo[i].index] = exact[i];
    }
  });
  workers.parallelFor(static_cast<int64_t>(contenders.size()),
                      [&](int64_t j) { takeMeasured(contenders[static_cast<size_t>(j)]); });
}

size_t sweepScratchFloats(const SearchInput& input, unsigned threads) {
  if (!input.copyVectors) return 0;
  const int64_t chunkRows = sweepChunkRows(input);
  const int64_t lanes = std::min<int64_t>(threads, (input.N + chunkRows - 1) / chunkRows);
  return static_cast<size_t>(chunkRows * input.D * lanes);
}

ContenderMemory::ContenderMemory(std::span<std::byte> spare, size_t groups, size_t tableBytes) {
  // Parts of whole cache lines, so that no two groups write the same line.
  constexpr size_t LINE = 64;
  const size_t misalignment = reinterpret_cast<uintptr_t>(spare.data()) % LINE;
  spare = spare.subspan(std::min(spare.size(), (LINE - misalignment) % LINE));
  const size_t tablePart = (tableBytes + LINE - 1) / LINE * LINE;
  if (tableBytes > 0 && tablePart <= spare.size()) {
    table_.emplace(spare.data(), tablePart, std::pmr::get_default_resource());
    spare = spare.subspan(tablePart);
  }
  const size_t share = groups == 0 ? 0 : spare.size() / groups / LINE * LINE;
  for (size_t group = 0; group < groups; ++group) {
    if (share == 0) {
      shares_.emplace_back(std::pmr::get_default_resource());
    } else {
      shares_.emplace_back(spare.data() + group * share, share, std::pmr::get_default_resource());
    }
  }
}

std::pmr::memory_resource* ContenderMemory::ofTable() {
  return table_ ? &*table_ : std::pmr::get_default_resource();
}

bool sweepPays(const SearchInput& input, int64_t queries) {
  constexpr int64_t SCATTERED_READ_BYTES = 8 << 10;
  const int64_t reads = queries * (input.K[0] + input.K[1] + input.K[2]);
  return reads * SCATTERED_READ_BYTES > input.N * input.D * static_cast<int64_t>(sizeof(float));
}

PoolBound boundOf(const Pool& pool, float leftOut) {
  constexpr float INFINITE = std::numeric_limits<float>::infinity();
  const float turnedAway = full(pool) ? worst(pool) : INFINITE;
  return {leftOut != leftOut || leftOut < turnedAway ? leftOut : turnedAway,
          !full(pool) && leftOut == INFINITE};
}

RankedRows finalList(const SearchInput& input, const Norms& norms, int64_t q, int list,
                     const PoolBound& bound, std::span<const int64_t> rows,
                     std::span<const float> exact) {
  const auto length = static_cast<size_t>(input.K[static_cast<size_t>(list)]);
  RankedRows kept = rankedFrom(rows, exact, length);
  if (bound.everyRowOffered) return kept;  // every row was offered and kept
  // Every row outside has an approximate distance of at least bound.outside; when even that,
  // less the error bound, lies beyond the last kept distance, no such row can enter.
  const float beyond = bound.outside - tolerance(norms, q);
  if (length > 0 && kept.rows.size() == length && beyond > kept.dists.back()) return kept;
  return slowTopK(input, q, list);
}

std::vector<Splice> splicesOf(const SearchInput& input, const Norms& norms,
                              const OldRowTables& tables, int64_t q,
                              const std::vector<Candidate>& candidates) {
  std::vector<Splice> splices;
  const float t = tolerance(norms, q);
  for (const Candidate& candidate : candidates) {
    const auto old = static_cast<int64_t>(candidate.row);
    const float h = candidate.exact;
    const auto entry = static_cast<size_t>(old);
    const size_t list = candidate.list;
    if (!mayEnter(candidate.approximate, tables.worstDists[list][entry] + t)) continue;
    const bool notFull = tables.listCounts[list][entry] < input.K[list];
    if (notFull || before(h, q, tables.worstDists[list][entry], tables.worstRows[list][entry])) {
      splices.push_back({old, static_cast<int64_t>(candidate.list), q, h});
    }
  }
  return splices;
}

LargeVector<Splice> orderSplices(std::span<const std::vector<Splice>> splicesOfQueries,
                                 int64_t oldRows, WorkerPool& workers) {
  // Ranges of old rows in turn, each sorted on its own worker once the splices are grouped by
  // range. Splices with the same (old, list, row) are the same splice, so the order of equals
  // needs no keeping.
  const int64_t ranges =
      std::clamp<int64_t>(int64_t{4} * workers.threadCount(), 1, std::max<int64_t>(oldRows, 1));
  const auto rangeOf = [&](const Splice& splice) {
    const int64_t range = splice.old * ranges / std::max<int64_t>(oldRows, 1);
    return static_cast<size_t>(std::min(range, ranges - 1));
  };
  const auto splicesOfQuery = [&](size_t j, const auto& visit) {
    for (const Splice& splice : splicesOfQueries[j])
      visit(splice);
  };
  Grouped<Splice> ordered = groupByBucket<Splice>(
      splicesOfQueries.size(), static_cast<size_t>(ranges), workers, splicesOfQuery, rangeOf);
  workers.parallelFor(ranges, [&](int64_t range) {
    const auto first = ordered.entries.begin() +
                       static_cast<std::ptrdiff_t>(ordered.starts[static_cast<size_t>(range)]);
    const auto last = ordered.entries.begin() +
                      static_cast<std::ptrdiff_t>(ordered.starts[static_cast<size_t>(range) + 1]);
    std::sort(first, last, [](const Splice& a, const Splice& b) {
      if (a.old != b.old) return a.old < b.old;
      if (a.list != b.list) return a.list < b.list;
      return a.row < b.row;
    });
  });
  return std::move(ordered.entries);
}

}  // namespace vecscan
