// The exact refinement: final lists from the pools (or a full scan), and the splices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "neighbour-search/kernel.h"

namespace vecscan {

// The result of one query row: per list, the rows best first and their exact distances.
struct Lists {
  std::array<std::vector<int64_t>, 3> rows;
  std::array<std::vector<float>, 3> dists;
};

// One proposal to put query row `row` into the stored list `list` of old row `old`.
// Trivially constructible, so that a table of them is sized without being written.
struct Splice {
  int64_t old;
  int64_t list;
  int64_t row;
  float dist;
};

// The rows and exact distances of one list, best first.
struct RankedRows {
  std::vector<int64_t> rows;
  std::vector<float> dists;
};

// The exact best K[list] rows of list `list` for query row q over all rows, by a full scan.
// NaN distances (of NaN or infinite values) rank last, by row, as sortsBefore orders them: the
// same rows whatever the order in which they are met.
RankedRows slowTopK(const SearchInput& input, int64_t q, int list);

// The pool's rows that may be among its `length` best by exact distance. Each of the `length`
// rows with the smallest approximate distances has an exact distance within `bound` (the
// tolerance) of its approximate one, so a row whose approximate distance lies more than twice
// the bound beyond the length-th smallest is beaten by all of them: its exact distance is not
// needed. A NaN anywhere in the test keeps the row. The list is allocated from `memory`.
std::pmr::vector<int64_t> contenders(
    const Pool& pool, size_t length, float bound,
    std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// What is known of the rows outside a pool: those it turned away lie at or beyond its worst
// distance, and those never offered to it at or beyond leftOut (+infinity: every row of the
// list was offered; NaN: nothing is known of them). Rows outside the filter (see filterNorm) are
// never offered and not covered: contendersOf adds them to the contenders.
struct PoolBound {
  float outside;         // every row outside lies at or beyond it (NaN: nothing is known)
  bool everyRowOffered;  // the pool is not full and every row of the list was offered to it
};

// The bound of a pool to which the rows beyond leftOut were never offered.
PoolBound boundOf(const Pool& pool, float leftOut);

// What decides a query row's three lists: the contenders of each of its pools, their exact
// distances (exact[l][i] for rows[l][i]), and the bounds of the pools. The distances come in two
// steps: those already known (see knownDistances), then those measured for the distinct rows
// left, `unmeasured` (ascending), into `measured`, and from there into `exact`. Every table is
// allocated from the memory resource given at construction.
struct ContenderRows {
  ContenderRows() = default;
  explicit ContenderRows(std::pmr::memory_resource* memory)
      : rows{std::pmr::vector<int64_t>(memory), std::pmr::vector<int64_t>(memory),
             std::pmr::vector<int64_t>(memory)},
        exact{std::pmr::vector<float>(memory), std::pmr::vector<float>(memory),
              std::pmr::vector<float>(memory)},
        unmeasured(memory),
        measured(memory) {}

  std::pmr::memory_resource* memory() const { return unmeasured.get_allocator().resource(); }

  std::array<std::pmr::vector<int64_t>, 3> rows;
  std::array<std::pmr::vector<float>, 3> exact;
  std::array<PoolBound, 3> bounds{};
  std::pmr::vector<int64_t> unmeasured;
  std::pmr::vector<float> measured;
};

// The contenders of query row q's three pools, with their exact distances where already known,
// allocated from `memory`.
ContenderRows contendersOf(const SearchInput& input, const Norms& norms, int64_t q,
                           const QueryCandidates& found,
                           std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// Memory for the contenders of a pass that are kept for a sweep (see measureBySweep), in memory
// touched already rather than in fresh pages of the heap, each of which costs a fault: the first
// `tableBytes` of `spare` for the table of every query row's ContenderRows, then a share for each
// group of query rows, so that groups filled on different threads never share one. A table that
// does not fit, and a group that outgrows its share, go on in the heap.
class ContenderMemory {
 public:
  ContenderMemory(std::span<std::byte> spare, size_t groups, size_t tableBytes);

  std::pmr::memory_resource* ofTable();
  std::pmr::memory_resource* ofGroup(size_t group) { return &shares_[group]; }

 private:
  std::optional<std::pmr::monotonic_buffer_resource> table_;  // none: the table is in the heap
  std::deque<std::pmr::monotonic_buffer_resource> shares_;    // never moved once made
};

// Makes room for the contenders' exact distances and sets those the query row's old-row candidates
// (ascending by row) already carry, measured while the scan had their rows in cache, and leaves the
// other contender rows in `unmeasured`, each once however many lists hold it. Every distance of a
// pair has the same bits whichever side is read first, so a candidate's serves as a contender's.
void knownDistances(ContenderRows& contenders, std::span<const Candidate> candidates);

// Measures the exact distances of query row q's unmeasured rows, reading them and its own row
// where they lie, together, and gives them to the contenders.
void measureByGather(const SearchInput& input, int64_t q, ContenderRows& contenders);

// Measures the exact distances of the unmeasured rows of many query rows (queryRows[j]: a copy
// of query j's row) in one sweep over the file: each chunk of rows is read once, and paired with
// every query row that has rows to measure in it; then gives them to the contenders. The chunks
// are copied into the first sweepScratchFloats values of `scratch` (grown as needed, their
// contents lost) when rows are copied: memory already in use costs no first touches.
void measureBySweep(const SearchInput& input, std::span<const float* const> queryRows,
                    std::span<ContenderRows> contenders, WorkerPool& workers,
                    LargeVector<float>& scratch);

// The values of measureBySweep's scratch that it uses on `threads` threads.
size_t sweepScratchFloats(const SearchInput& input, unsigned threads);

// Whether the contenders of a pass of this many query rows are best measured by a sweep rather
// than by gathering. A scattered read of a row costs about as much as copying 8 KiB of the file
// in large pieces (some 2.5 µs against 0.25 ns a byte), so the sweep, which copies the whole file
// once, pays once the contenders' reads outweigh it; a query row has about K0 + K1 + K2 of them.
bool sweepPays(const SearchInput& input, int64_t queries);

// Final list `list` of query row q from its pool: the pool's contenders (rows, with exact
// distances `exact`) ranked, accepted when no row outside the pool can beat them (see
// PoolBound); otherwise slowTopK.
RankedRows finalList(const SearchInput& input, const Norms& norms, int64_t q, int list,
                     const PoolBound& bound, std::span<const int64_t> rows,
                     std::span<const float> exact);

// The splices of query row q from its candidates, in candidate order. Candidates recorded against
// a larger tolerance than the one of the largest norm (see scanFirstPassFillingNorms) count only
// when they pass this one.
std::vector<Splice> splicesOf(const SearchInput& input, const Norms& norms,
                              const OldRowTables& tables, int64_t q,
                              const std::vector<Candidate>& candidates);

// The splices of every query row (splicesOfQueries[j]: query j's) in one table ordered by
// (old, list, row). Every splice's old row lies below oldRows.
LargeVector<Splice> orderSplices(std::span<const std::vector<Splice>> splicesOfQueries,
                                 int64_t oldRows, WorkerPool& workers);

}  // namespace vecscan
