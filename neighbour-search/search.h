// The search loop: scans and refines the query rows pass by pass and reports progress.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "neighbour-search/kernel.h"
#include "neighbour-search/refine.h"

namespace vecscan {

struct SearchResult {
  std::vector<Lists> lists;     // one per query position
  LargeVector<Splice> splices;  // ordered by (old, list, row)
};

// Called on the calling thread after each block with the query rows finished and the total.
using ProgressReport = std::function<void(int64_t finished, int64_t total)>;

// Runs the whole search on the workers, with the old-row tables of readOldRowTables. Requires
// every query row to lie in 0 ..< N.
SearchResult search(const SearchInput& input, const OldRowTables& tables,
                    std::span<const int64_t> queryRows, const SearchOptions& options,
                    WorkerPool& workers, const ProgressReport& progress);

}  // namespace vecscan
