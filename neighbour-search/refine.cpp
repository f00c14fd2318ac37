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
// Values per chunk of slowTopK's pass over the rows (read in chunks when rows are copied).
constexpr int64_t SCAN_CHUNK_VALUES = int64_t{1} << 16;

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
  std::vector<BytePiece> pieces(copied.size());
  for (size_t c = 0; c < copied.size(); ++c) {
    const std::span<float> to = std::span(gathered.copies).subspan(c * dims, dims);
    pieces[c] = {index[copied[c]] * input.D * static_cast<int64_t>(sizeof(float)),
                 std::as_writable_bytes(to)};
    gathered.rows[copied[c]] = to.data();
  }
  if (input.copyVectorPieces) {
    input.copyVectorPieces(pieces);
  } else {
    for (const BytePiece& piece : pieces)
      input.copyVectors(piece.offset, piece.out);
  }
  return gathered;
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
        offer(pool, dists[i], first + batch[i]);
      batch.clear();
    };
    for (int64_t m = first; m < first + count; ++m) {
      if (m == q || !inList(input, q, list, m)) continue;
      batch.push_back(m - first);
      if (batch.size() == SCAN_BATCH) flush();
    }
    flush();
  }
  RankedRows ranked;
  for (const size_t position : sortedPositions(pool)) {
    ranked.rows.push_back(pool.rows[position]);
    ranked.dists.push_back(pool.keys[position]);
  }
  return ranked;
}

std::vector<int64_t> contenders(const Pool& pool, size_t length, float bound) {
  if (length == 0 || pool.keys.size() <= length) return pool.rows;
  std::vector<float> keys = pool.keys;
  const auto nth = keys.begin() + static_cast<std::ptrdiff_t>(length) - 1;
  std::nth_element(keys.begin(), nth, keys.end(),
                   [](float a, float b) { return sortsBefore(a, 0, b, 0); });
  const float limit = *nth + bound;
  std::vector<int64_t> rows;
  rows.reserve(pool.rows.size());
  for (size_t i = 0; i < pool.rows.size(); ++i) {
    if (!(pool.keys[i] - bound > limit)) rows.push_back(pool.rows[i]);
  }
  return rows;
}

RankedRows finalList(const SearchInput& input, const Norms& norms, int64_t q, int list,
                     const Pool& pool, float leftOut) {
  const auto length = static_cast<size_t>(input.K[static_cast<size_t>(list)]);
  std::vector<int64_t> rows = contenders(pool, length, tolerance(norms, q));
  // The query row is read with the contenders, and taken off their list again.
  rows.push_back(q);
  GatheredRows gathered = gather(input, rows);
  const float* queryRow = gathered.rows.back();
  rows.pop_back();
  gathered.rows.pop_back();
  std::vector<float> exact(rows.size());
  exactDistances(queryRow, gathered.rows, input.D, exact);
  RankedRows kept = rankedFrom(rows, exact, length);
  constexpr float INFINITE = std::numeric_limits<float>::infinity();
  if (!full(pool) && leftOut == INFINITE) return kept;  // every row was offered and kept
  // Every row outside has an approximate distance of at least `outside`; when even that, less
  // the error bound, lies beyond the last kept distance, no such row can enter.
  const float turnedAway = full(pool) ? worst(pool) : INFINITE;
  const float outside = leftOut != leftOut || leftOut < turnedAway ? leftOut : turnedAway;
  const float bound = outside - tolerance(norms, q);
  if (length > 0 && kept.rows.size() == length && bound > kept.dists.back()) return kept;
  return slowTopK(input, q, list);
}

std::vector<Splice> splicesOf(const SearchInput& input, const OldRowTables& tables, int64_t q,
                              const std::vector<Candidate>& candidates) {
  std::vector<Splice> splices;
  for (const Candidate& candidate : candidates) {
    const auto old = static_cast<int64_t>(candidate.row);
    const float h = candidate.exact;
    const auto entry = static_cast<size_t>(old);
    const size_t list = candidate.list;
    const bool notFull = tables.listCounts[list][entry] < input.K[list];
    if (notFull || before(h, q, tables.worstDists[list][entry], tables.worstRows[list][entry])) {
      splices.push_back({old, static_cast<int64_t>(candidate.list), q, h});
    }
  }
  return splices;
}

void orderSplices(std::span<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    if (a.old != b.old) return a.old < b.old;
    if (a.list != b.list) return a.list < b.list;
    return a.row < b.row;
  });
}

}  // namespace vecscan
