// The loop over passes of query blocks: scan, exact refinement in parallel, splices, progress.
#include "neighbour-search/search.h"

#include <algorithm>
#include <optional>

#include "neighbour-search/blas_threads.h"
#include "neighbour-search/page_toucher.h"

namespace vecscan {

namespace {

// Touching pages of a mapping stops getting faster beyond two threads (the hypervisor
// serialises the faults); on a small machine one thread leaves the workers a core.
unsigned touchingThreads(const WorkerPool& workers) {
  return workers.threadCount() >= 4 ? 2 : 1;
}

// Whether to touch the pages of the mapped vectors, so that rows are read in place, rather than
// copy every row read. A search of more than one pass reads every row once per pass, but only
// the first read of a page through the mapping costs a fault. (The exact steps read each row
// once at most: see sweepPays.)
bool worthTouching(int64_t queries, int64_t queriesPerPass) {
  return queries > queriesPerPass;
}

Lists listsOf(const SearchInput& input, const Norms& norms, int64_t q,
              const ContenderRows& contenders) {
  Lists lists;
  for (int list = 0; list < 3; ++list) {
    const auto position = static_cast<size_t>(list);
    RankedRows ranked = finalList(input, norms, q, list, contenders.bounds[position],
                                  contenders.rows[position], contenders.exact[position]);
    lists.rows[position] = std::move(ranked.rows);
    lists.dists[position] = std::move(ranked.dists);
  }
  return lists;
}

// Query rows whose contenders one thread builds at a time, in memory of their own.
constexpr int64_t CONTENDER_GROUP = 16;

// The final lists and the splices of the pass's query rows (into `lists` and `splices`), from
// what its scan left in the buffers. Each query row's candidates are built from the lanes'
// shortlists, refined and dropped in turn, so that their memory is reused while it is warm. The
// exact distances are measured by one sweep over the file for the whole pass, or gathered query
// by query. The contenders that wait for the sweep lie in the lanes' scores and tile copies,
// which are free once the pass is scanned, beside the sweep's own copies of rows.
void refinePass(const SearchInput& input, const Norms& norms, const OldRowTables& tables,
                std::span<const int64_t> passRows, ScanBuffers& buffers, WorkerPool& workers,
                std::span<Lists> lists, std::span<std::vector<Splice>> splices) {
  const auto m = static_cast<int64_t>(passRows.size());
  if (sweepPays(input, m)) {
    const size_t scratch = sweepScratchFloats(input, workers.threadCount());
    const std::span<float> spare = buffers.laneFloats.size() > scratch
                                       ? std::span(buffers.laneFloats).subspan(scratch)
                                       : std::span<float>();
    const int64_t groups = (m + CONTENDER_GROUP - 1) / CONTENDER_GROUP;
    ContenderMemory memory(std::as_writable_bytes(spare), static_cast<size_t>(groups),
                           passRows.size() * sizeof(ContenderRows));
    std::pmr::vector<ContenderRows> contenders(memory.ofTable());
    contenders.reserve(passRows.size());
    for (int64_t j = 0; j < m; ++j)
      contenders.emplace_back(memory.ofGroup(static_cast<size_t>(j / CONTENDER_GROUP)));
    workers.parallelFor(groups, [&](int64_t group) {
      for (int64_t j = group * CONTENDER_GROUP; j < std::min(m, (group + 1) * CONTENDER_GROUP);
           ++j) {
        const auto position = static_cast<size_t>(j);
        const int64_t q = passRows[position];
        const QueryCandidates found = candidatesOf(input, buffers, position);
        // The same memory on both sides: the assignment takes the tables over.
        ContenderRows& into = contenders[position];
        into = contendersOf(input, norms, q, found, into.memory());
        splices[position] = splicesOf(input, norms, tables, q, found.candidates);
      }
    });
    releaseShortlists(buffers);
    // The lanes' scores and tile copies are free once the pass is scanned.
    measureBySweep(input, buffers.queryRows, contenders, workers, buffers.laneFloats);
    workers.parallelFor(m, [&](int64_t j) {
      const auto position = static_cast<size_t>(j);
      lists[position] = listsOf(input, norms, passRows[position], contenders[position]);
    });
  } else {
    workers.parallelFor(m, [&](int64_t j) {
      const auto position = static_cast<size_t>(j);
      const int64_t q = passRows[position];
      const QueryCandidates found = candidatesOf(input, buffers, position);
      ContenderRows contenders = contendersOf(input, norms, q, found);
      measureByGather(input, q, contenders);
      lists[position] = listsOf(input, norms, q, contenders);
      splices[position] = splicesOf(input, norms, tables, q, found.candidates);
    });
  }
}

}  // namespace

SearchResult search(const SearchInput& job, const OldRowTables& tables,
                    std::span<const int64_t> queryRows, const SearchOptions& options,
                    WorkerPool& workers, const ProgressReport& progress) {
  SearchInput input = job;
  const auto total = static_cast<int64_t>(queryRows.size());
  const int64_t perPass = queriesPerPass(input, options, workers.threadCount());
  // Background threads touch the mapping while the first pass copies the rows not touched yet,
  // when that is cheaper than copying (see worthTouching).
  std::optional<PageToucher> toucher;
  if (input.copyVectors && worthTouching(total, perPass)) {
    toucher.emplace(std::as_bytes(input.vectors), touchingThreads(workers));
    input.vectorsTouched = [&toucher](int64_t offset, int64_t count) {
      return toucher->touched(offset, count);
    };
  }
  useSingleThreadedBlas();
  // The first pass's tiles compute the norms as they read the rows, sparing a pass over the file.
  // Old-row candidates need the largest norm from the first tile on: that pass assumes a bound
  // from a sample of rows (finite: rows outside the filter take no part in it), and is scanned
  // again in the rare case that the bound proves too low.
  const float assumed =
      tables.rows == 0 ? 0.0f : assumedMaxNorm(input, options.normSample, workers);
  Norms norms = unfilledNorms(input);
  ScanBuffers buffers = makeScanBuffers(input, std::min(perPass, total));
  SearchResult result;
  result.lists.resize(queryRows.size());
  std::vector<std::vector<Splice>> splicesOfQueries(queryRows.size());
  for (int64_t p0 = 0; p0 < total; p0 += perPass) {
    const int64_t m = std::min(total - p0, perPass);
    const std::span<const int64_t> passRows =
        queryRows.subspan(static_cast<size_t>(p0), static_cast<size_t>(m));
    if (p0 == 0) {
      scanFirstPassFillingNorms(input, norms, tables, options, passRows, buffers, workers, assumed);
      finishNorms(norms);
      if (tables.rows > 0 && !(norms.maxNorm <= assumed))
        scanPass(input, norms, tables, options, passRows, buffers, workers);
    } else {
      scanPass(input, norms, tables, options, passRows, buffers, workers);
    }
    refinePass(
        input, norms, tables, passRows, buffers, workers,
        std::span(result.lists).subspan(static_cast<size_t>(p0), static_cast<size_t>(m)),
        std::span(splicesOfQueries).subspan(static_cast<size_t>(p0), static_cast<size_t>(m)));
    // A pass is a whole number of blocks but the last: one line per block, as if they had been
    // searched one by one.
    for (int64_t b0 = p0; b0 < p0 + m; b0 += options.queryBlock)
      progress(std::min(b0 + options.queryBlock, p0 + m), total);
  }
  // The scan's tables are free now, and the ordering of the splices reuses their memory.
  buffers = ScanBuffers{};
  result.splices = orderSplices(splicesOfQueries, tables.rows, workers);
  return result;
}

}  // namespace vecscan
