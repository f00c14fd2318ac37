// The products of a tile's rows with query rows, and the candidates' exact distances.
#include "neighbour-search/products.h"

#include <cblas.h>

#include <cstddef>
#include <vector>

#include "neighbour-search/exact.h"

namespace vecscan {

void scoreRuns(std::span<const float* const> queryRows, int64_t dims, const float* rows,
               int64_t count, float* scores) {
  const auto d = static_cast<int>(dims);
  for (size_t first = 0; first < queryRows.size();) {
    size_t end = first + 1;
    // A run grows while each pointer lies exactly one row after the last: with dims 4, the
    // pointers p, p + 4 and p + 20 give runs of two rows and one.
    while (end < queryRows.size() && queryRows[end] == queryRows[end - 1] + dims)
      ++end;
    // The zero beta overwrites the scores, so they need no clearing. With count 100, a run
    // starting at query row 2 writes from scores + 200.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(end - first),
                static_cast<int>(count), d, 1.0f, queryRows[first], d, rows, d, 0.0f,
                scores + static_cast<int64_t>(first) * count, static_cast<int>(count));
    first = end;
  }
}

void measureCandidates(int64_t dims, const BlockRows& block, TileCandidates& found) {
  thread_local std::vector<size_t> measured;  // the entries measured; the next ones share theirs
  thread_local std::vector<const float*> queryRows;
  thread_local std::vector<const float*> tileRows;
  thread_local std::vector<float> exact;
  // The tables keep their capacity from call to call on a thread, so old contents must go first.
  measured.clear();
  queryRows.clear();
  tileRows.clear();
  size_t entry = 0;
  for (int64_t j = 0; j < block.count; ++j) {
    const size_t queryStart = entry;
    for (; entry < found.ends[static_cast<size_t>(j)]; ++entry) {
      const uint32_t row = found.entries[entry].row;
      // The check against queryStart stops a query's first entry from sharing the distance that
      // the previous query measured to the same row.
      if (entry > queryStart && row == found.entries[entry - 1].row) continue;
      measured.push_back(entry);
      queryRows.push_back(block.queries[j]);
      tileRows.push_back(block.tile + (int64_t{row} - block.r0) * dims);
    }
  }
  exact.resize(measured.size());
  exactDistances(queryRows, tileRows, dims, exact);
  for (size_t k = 0; k < measured.size(); ++k) {
    // One query's entries for rows 5, 5 and 9 give measured positions 0 and 2: entries 0 and 1
    // take exact[0], entry 2 takes exact[1].
    const size_t end = k + 1 < measured.size() ? measured[k + 1] : found.entries.size();
    for (size_t e = measured[k]; e < end; ++e)
      found.entries[e].exact = exact[k];
  }
}

}  // namespace vecscan
