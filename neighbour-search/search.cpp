// The loop over query blocks: scan, exact refinement in parallel, splices, progress.
#include "neighbour-search/search.h"

#include <cblas.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "neighbour-search/page_toucher.h"

// OpenBLAS's pthreads build starts its own threads when it loads, and they spin (yielding)
// for a while before they sleep, taking cores from our workers. Lowering the thread count
// does not stop them; this routine of the library does (it starts them again if ever needed).
// Weak: a build of the library without it simply keeps its threads.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));

namespace vecscan {

void useSingleThreadedBlas() {
  // Once only: a second call costs milliseconds, the library starting its threads again.
  static std::once_flag once;
  std::call_once(once, [] {
    openblas_set_num_threads(1);
    if (blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
  });
}

namespace {

// Touching pages of a mapping stops getting faster beyond two threads (the hypervisor
// serialises the faults); on a small machine one thread leaves the workers a core.
unsigned touchingThreads(const WorkerPool& workers) {
  return workers.threadCount() >= 4 ? 2 : 1;
}

Lists listsOf(const SearchInput& input, const Norms& norms, int64_t q,
              const QueryCandidates& found) {
  Lists lists;
  for (int list = 0; list < 3; ++list) {
    RankedRows ranked = finalList(input, norms, q, list, found.pools[static_cast<size_t>(list)]);
    lists.rows[static_cast<size_t>(list)] = std::move(ranked.rows);
    lists.dists[static_cast<size_t>(list)] = std::move(ranked.dists);
  }
  return lists;
}

// Appends the block's splices, query after query. The table is grown once per block and
// the copies are shared among the workers: on a virtual machine the first touch of fresh
// memory costs more than the copy itself, and this spreads it.
void appendSplices(const std::vector<std::vector<Splice>>& blockSplices,
                   LargeVector<Splice>& splices, WorkerPool& workers) {
  std::vector<size_t> offsets(blockSplices.size() + 1, splices.size());
  for (size_t j = 0; j < blockSplices.size(); ++j)
    offsets[j + 1] = offsets[j] + blockSplices[j].size();
  splices.resize(offsets.back());
  workers.parallelFor(static_cast<int64_t>(blockSplices.size()), [&](int64_t j) {
    const std::vector<Splice>& from = blockSplices[static_cast<size_t>(j)];
    std::copy(from.begin(), from.end(),
              splices.begin() + static_cast<std::ptrdiff_t>(offsets[static_cast<size_t>(j)]));
  });
}

}  // namespace

SearchResult search(const SearchInput& job, const OldRowTables& tables,
                    std::span<const int64_t> queryRows, const SearchOptions& options,
                    WorkerPool& workers, const ProgressReport& progress) {
  SearchInput input = job;
  // A search of more than one block passes over the rows once per block. Through the mapping
  // only the first pass pays for touching each page; background threads pay it while the
  // first block copies the rows not touched yet.
  std::optional<PageToucher> toucher;
  if (input.copyVectors && static_cast<int64_t>(queryRows.size()) > options.queryBlock) {
    toucher.emplace(std::as_bytes(input.vectors), touchingThreads(workers));
    input.vectorsTouched = [&toucher](int64_t offset, int64_t count) {
      return toucher->touched(offset, count);
    };
  }
  useSingleThreadedBlas();
  // Old-row candidates need the largest norm from the first tile on; without old rows the first
  // block's tiles compute the norms as they read the rows, sparing a pass over the file.
  const bool normsInFirstBlock = tables.rows == 0;
  Norms norms = normsInFirstBlock ? unfilledNorms(input) : computeNorms(input, options, workers);
  const auto total = static_cast<int64_t>(queryRows.size());
  ScanBuffers buffers = makeScanBuffers(input, options, total);
  SearchResult result;
  result.lists.resize(queryRows.size());
  for (int64_t b0 = 0; b0 < total; b0 += options.queryBlock) {
    const int64_t m = std::min(total - b0, options.queryBlock);
    const std::span<const int64_t> blockRows =
        queryRows.subspan(static_cast<size_t>(b0), static_cast<size_t>(m));
    std::vector<QueryCandidates> block;
    if (b0 == 0 && normsInFirstBlock) {
      block =
          scanFirstBlockFillingNorms(input, norms, tables, options, blockRows, buffers, workers);
      finishNorms(norms);
    } else {
      block = scanBlock(input, norms, tables, options, blockRows, buffers, workers);
    }
    std::vector<std::vector<Splice>> blockSplices(static_cast<size_t>(m));
    workers.parallelFor(m, [&](int64_t j) {
      const auto position = static_cast<size_t>(j);
      const int64_t q = blockRows[position];
      result.lists[static_cast<size_t>(b0) + position] = listsOf(input, norms, q, block[position]);
      blockSplices[position] = splicesOf(input, tables, q, block[position].candidates);
    });
    appendSplices(blockSplices, result.splices, workers);
    progress(b0 + m, total);
  }
  orderSplices(result.splices);
  return result;
}

}  // namespace vecscan
