// Exact refinement of the candidate pools and the splice decisions. The acceptance test is
// single-precision arithmetic whose rounding is part of the result: no contraction here.
#include "neighbour-search/refine.h"

#include <algorithm>
#include <numeric>

#include "neighbour-search/exact.h"

namespace vecscan {
namespace {

// Rows of one slowTopK batch whose exact distances are computed together.
constexpr size_t SCAN_BATCH = 64;

const float* rowOf(const SearchInput& input, int64_t row) {
  return input.vectors.data() + row * input.D;
}

bool inList(const SearchInput& input, int64_t q, int list, int64_t row) {
  if (list == 0) return true;
  const auto offset = static_cast<size_t>(list - 1);
  return input.groups[static_cast<size_t>(2 * row) + offset] ==
         input.groups[static_cast<size_t>(2 * q) + offset];
}

RankedRows rankedFrom(const std::vector<int64_t>& rows, const std::vector<float>& dists,
                      size_t keep) {
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return sortsBefore(dists[a], rows[a], dists[b], rows[b]);
  });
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
  const int64_t length = input.K[static_cast<size_t>(list)];
  Pool pool = makePool(length);
  std::vector<int64_t> batch;
  batch.reserve(SCAN_BATCH);
  std::vector<float> dists(SCAN_BATCH);
  const auto flush = [&] {
    exactDistances(rowOf(input, q), input.vectors.data(), batch, input.D,
                   std::span(dists).first(batch.size()));
    for (size_t i = 0; i < batch.size(); ++i)
      offer(pool, dists[i], batch[i]);
    batch.clear();
  };
  for (int64_t m = 0; m < input.N; ++m) {
    if (m == q || !inList(input, q, list, m)) continue;
    batch.push_back(m);
    if (batch.size() == SCAN_BATCH) flush();
  }
  flush();
  RankedRows ranked;
  for (const size_t position : sortedPositions(pool)) {
    ranked.rows.push_back(pool.rows[position]);
    ranked.dists.push_back(pool.keys[position]);
  }
  return ranked;
}

RankedRows finalList(const SearchInput& input, const Norms& norms, int64_t q, int list,
                     const Pool& pool) {
  std::vector<float> exact(pool.rows.size());
  exactDistances(rowOf(input, q), input.vectors.data(), pool.rows, input.D, exact);
  const auto length = static_cast<size_t>(input.K[static_cast<size_t>(list)]);
  RankedRows kept = rankedFrom(pool.rows, exact, length);
  if (!full(pool)) return kept;  // every row of the list's group was offered and kept
  // Every row left outside has an approximate distance of at least worst(pool); when even
  // that, less the error bound, lies beyond the last kept distance, no such row can enter.
  const float bound = worst(pool) - tolerance(norms, q);
  if (!kept.dists.empty() && bound > kept.dists.back()) return kept;
  return slowTopK(input, q, list);
}

std::vector<Splice> splicesOf(const SearchInput& input, const OldRowTables& tables, int64_t q,
                              const std::vector<Candidate>& candidates) {
  std::vector<Splice> splices;
  const float* query = rowOf(input, q);
  int64_t lastRow = -1;
  float lastDist = 0.0f;
  for (const Candidate& candidate : candidates) {
    const auto old = static_cast<int64_t>(candidate.row);
    // Candidates of one old row come together: its exact distance is computed once.
    if (old != lastRow) {
      lastDist = exactDistance(query, rowOf(input, old), input.D);
      lastRow = old;
    }
    const float h = lastDist;
    const auto entry = static_cast<size_t>(3 * old + candidate.list);
    const bool notFull = tables.listCounts[entry] < input.K[candidate.list];
    if (notFull || before(h, q, tables.worstDists[entry], tables.worstRows[entry])) {
      splices.push_back({old, static_cast<int64_t>(candidate.list), q, h});
    }
  }
  return splices;
}

void orderSplices(std::vector<Splice>& splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    if (a.old != b.old) return a.old < b.old;
    if (a.list != b.list) return a.list < b.list;
    return a.row < b.row;
  });
}

}  // namespace vecscan
