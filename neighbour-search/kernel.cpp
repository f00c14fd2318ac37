// The search kernel: matrix-product scoring of tiles of rows, the per-query scan into
// shortlists, and the candidates and pools taken from them.
#include "neighbour-search/kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "neighbour-search/norms.h"
#include "neighbour-search/parallel_chunks.h"
#include "neighbour-search/products.h"
#include "neighbour-search/selection.h"
#include "neighbour-search/step_filter.h"
#include "neighbour-search/tile_loop.h"

namespace vecscan {
namespace {

// Whether limit a turns away more than limit b (NaN: no limit).
bool tighter(float a, float b) {
  return a == a && (b != b || a < b);
}

// Cuts the shortlist to its best `cap` pairs and lowers its limit to the worst key kept (a limit
// taken up from another lane may be lower still). Every key held is finite (see
// ShortlistFeed::consider), so the limit after a cut is too.
void reduce(Shortlist& list) {
  const auto keep = static_cast<size_t>(list.cap);
  if (list.size <= keep) return;
  selectSmallest({list.slots, list.size}, keep);
  const float worstKept = keyOf(list.slots[keep - 1]);
  if (tighter(worstKept, list.limit)) list.limit = worstKept;
  list.size = keep;
  list.turnedAway = true;
}

// The lowest limit that any lane has reached so far in each of one query row's shortlists (NaN:
// none yet). Each lane works through its own share of the rows, and on its own would filter
// them against the limit of its share alone; taking up the lowest of all, the lanes let far fewer
// rows through the step filter.
struct SharedLimits {
  static constexpr float NONE = std::numeric_limits<float>::quiet_NaN();
  std::array<std::atomic<float>, 3> lists{NONE, NONE, NONE};
};

// Takes up the shared limits that are lower than the shortlists' own. The rows turned away from
// then on lie at or beyond a limit that some lane reached by a cut, keeping its best rows, none
// beyond it, and the shortlist records that limit and that it may turn rows away: the bound on the
// rows left out of the pools (see candidatesOf) holds as with limits of its own.
void takeUpSharedLimits(QueryShortlists& lists, const SharedLimits& shared) {
  for (size_t list = 0; list < 3; ++list) {
    const float limit = shared.lists[list].load(std::memory_order_relaxed);
    if (tighter(limit, lists[list].limit)) {
      lists[list].limit = limit;
      lists[list].turnedAway = true;
    }
  }
}

// Lowers the shared limits to the shortlists' own where these are lower.
void shareLimits(const QueryShortlists& lists, SharedLimits& shared) {
  for (size_t list = 0; list < 3; ++list) {
    const float limit = lists[list].limit;
    std::atomic<float>& lowest = shared.lists[list];
    float current = lowest.load(std::memory_order_relaxed);
    while (tighter(limit, current) &&
           !lowest.compare_exchange_weak(current, limit, std::memory_order_relaxed)) {
    }
  }
}

// The shortlist as the scan feeds it: see Shortlist.
struct ShortlistFeed {
  Shortlist* list;
  float limit;

  explicit ShortlistFeed(Shortlist& target) : list(&target), limit(target.limit) {}

  // A key that is not finite belongs to a row or query row outside the filter (see filterNorm):
  // it says nothing of the distance, and the refinement measures such rows exactly.
  void consider(float key, int64_t row) {
    if (key >= limit || !std::isfinite(key)) return;
    list->slots[list->size++] = orderedPair(key, static_cast<uint32_t>(row));
    if (static_cast<int64_t>(list->size) >= 2 * list->cap) {
      reduce(*list);
      limit = list->limit;
    }
  }
};

struct ScanContext {
  const SearchInput& input;
  const Norms& norms;
  const OldRowTables& tables;
  int64_t oldRows;         // old rows with table entries
  float candidateMaxNorm;  // the largest norm, or a bound on it, for the candidates' tolerance
};

// What the scan needs of one query row of the pass, together in pass order: fetched from the
// tables once per tile and query, they would miss the cache as often.
struct PassQuery {
  int64_t row;
  float norm;
  int32_t firstGroup;
  int32_t secondGroup;
};

// Records the old-row candidates (u, 0), (u, 1), (u, 2) that pass their stored thresholds, one
// after the other; their exact distance is measured later (see measureCandidates).
void recordCandidates(const ScanContext& context, int64_t u, float e, float t, bool sameFirst,
                      bool sameSecond, std::vector<Candidate>& candidates) {
  const auto entry = static_cast<size_t>(u);
  const auto& worst = context.tables.worstDists;
  const std::array<bool, 3> enters = {mayEnter(e, worst[0][entry] + t),
                                      sameFirst && mayEnter(e, worst[1][entry] + t),
                                      sameSecond && mayEnter(e, worst[2][entry] + t)};
  for (uint32_t list = 0; list < 3; ++list) {
    if (enters[list]) candidates.push_back({static_cast<uint32_t>(u), list, e, 0.0f});
  }
}

// Steps filtered together at most. The limits a run is filtered against are those at its start,
// so rows that a cut in the run turns away may still be visited (and turned away there); a short
// run keeps that rare while the limits still fall fast, at the start of a lane's rows.
constexpr int64_t RUN_STEPS = 32;

// The bits of a step's rows in a mask of the step filter (the shortlists' tests).
constexpr uint32_t STEP_BITS = (uint32_t{1} << STEP_ROWS) - 1;

// Scans rows r0 ..< r0 + count for a query row, whose dot products with them are scores (its
// own row of the tile, which this turns into the approximate distances in place, step by step).
void scanChunk(const ScanContext& context, float* scores, int64_t r0, int64_t count,
               const PassQuery& query, QueryShortlists& lists, std::vector<Candidate>& candidates) {
  const int32_t* groups = context.input.groups.data();
  const float* norms = context.norms.norms.data();
  const int64_t q = query.row;
  float* e = scores;
  const auto distancesOf = [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i)
      e[i] = approximateDistance(e[i], norms[r0 + i], query.norm);
  };
  const int32_t firstGroup = query.firstGroup;
  const int32_t secondGroup = query.secondGroup;
  const float t = tolerance(context.candidateMaxNorm, query.norm);
  const int64_t oldEnd = std::min(context.oldRows, r0 + count);
  ShortlistFeed feed0(lists[0]);
  ShortlistFeed feed1(lists[1]);
  ShortlistFeed feed2(lists[2]);
  // Row i offered to the shortlists, and when old and not ruled out by the step filter, to the
  // stored lists too.
  const auto visit = [&](int64_t i, bool mayBeRecorded) {
    const int64_t u = r0 + i;
    if (u == q) return;
    const bool sameFirst = groups[2 * u] == firstGroup;
    const bool sameSecond = groups[2 * u + 1] == secondGroup;
    feed0.consider(e[i], u);
    if (sameFirst) feed1.consider(e[i], u);
    if (sameSecond) feed2.consider(e[i], u);
    if (mayBeRecorded && u < oldEnd) {
      recordCandidates(context, u, e[i], t, sameFirst, sameSecond, candidates);
    }
  };
  uint32_t masks[RUN_STEPS];
  int64_t i = 0;
  while (i + STEP_ROWS <= count) {
    const int64_t u = r0 + i;
    const bool allOld = u + STEP_ROWS <= oldEnd;
    // The query's own row is skipped, and a step that is old only in part is left whole to
    // the scalar path.
    if ((q >= u && q < u + STEP_ROWS) || (u < oldEnd && !allOld)) {
      distancesOf(i, i + STEP_ROWS);
      for (int64_t k = i; k < i + STEP_ROWS; ++k)
        visit(k, true);
      i += STEP_ROWS;
      continue;
    }
    // A run of steps like this one, up to the query's own row and, if old, up to the last step
    // that is wholly old, filtered together against the limits as they stand now.
    int64_t end = i + std::min(RUN_STEPS, (count - i) / STEP_ROWS) * STEP_ROWS;
    if (allOld) end = std::min(end, i + (oldEnd - u) / STEP_ROWS * STEP_ROWS);
    if (q - r0 > i && q - r0 < end) end = i + (q - r0 - i) / STEP_ROWS * STEP_ROWS;
    const StepFilter filter{feed0.limit, feed1.limit, feed2.limit,
                            firstGroup,  secondGroup, query.norm};
    std::optional<OldRowRun> old;
    if (allOld) {
      const auto entry = static_cast<size_t>(u);
      const LargeVector<float>* worst = context.tables.worstDists.data();
      old = OldRowRun{{&worst[0][entry], &worst[1][entry], &worst[2][entry]}, t};
    }
    const int64_t steps = (end - i) / STEP_ROWS;
    passingSteps(&e[i], &norms[u], &groups[2 * u], steps, filter, old ? &*old : nullptr, masks);
    for (int64_t s = 0; s < steps; ++s) {
      const uint32_t recorded = masks[s] >> STEP_ROWS;
      for (uint32_t bits = (masks[s] | recorded) & STEP_BITS; bits != 0; bits &= bits - 1) {
        const int row = std::countr_zero(bits);
        visit(i + s * STEP_ROWS + row, (recorded >> row & 1u) != 0);
      }
    }
    i = end;
  }
  distancesOf(i, count);
  for (; i < count; ++i)
    visit(i, true);
}

int64_t capOf(const SearchInput& input, size_t list) {
  return input.K[list] + (list == 0 ? POOL_EXTRA_0 : POOL_EXTRA_12);
}

// The cap of each lane's shortlists when `lanes` lanes share the rows: the list's length and
// an even share of the pool's extra room. A lane of one n-th of the rows needs no more to give
// a pool whose bound holds about as often (its cut-off lies near the pool's), and a smaller
// shortlist takes fewer pairs and smaller cuts. The pool is not the one a single pass would
// fill, so finalList bounds the rows left out by the lanes' limits as well.
int64_t laneCapOf(const SearchInput& input, size_t list, int64_t lanes) {
  const int64_t extra = capOf(input, list) - input.K[list];
  return input.K[list] + (extra + lanes - 1) / std::max<int64_t>(lanes, 1);
}

// The pairs of one query row's three shortlists in each of `lanes` lanes.
int64_t shortlistSlots(const SearchInput& input, int64_t lanes) {
  int64_t slots = 0;
  for (size_t list = 0; list < 3; ++list)
    slots += 2 * laneCapOf(input, list, lanes);
  return slots;
}

// The state of one pass's scan that its lanes share: what each product of the tile loop needs
// beside the tile's rows.
struct PassScan {
  const ScanContext& context;
  std::span<const int64_t> passRows;
  std::span<const PassQuery> queries;  // one per query of the pass
  ScanBuffers& buffers;
  std::span<SharedLimits> sharedLimits;  // one per query of the pass
};

// The lane's shortlists for the queries of the pass.
std::span<QueryShortlists> listsOfLane(ScanBuffers& buffers, int64_t lane) {
  return laneShare(buffers.laneLists, lane, static_cast<size_t>(buffers.passQueries));
}

// One product of a tile (see TileProduct): for the run of the pass's query rows it covers, their
// scores (one row of the tile's width per query row) = their query rows × the tile's rows
// transposed, by a single-threaded product, then every query row's scan of its scores while they
// are in cache.
void scoreAndScan(const PassScan& scan, const TileProduct& tile) {
  const SearchInput& input = scan.context.input;
  ScanBuffers& buffers = scan.buffers;
  const int64_t first = tile.product * buffers.productQueries;
  const int64_t queryCount =
      std::min(buffers.productQueries, static_cast<int64_t>(scan.passRows.size()) - first);
  float* scores = tile.scores;
  const float* const* queryRows = buffers.queryRows.data() + first;
  scoreRuns({queryRows, static_cast<size_t>(queryCount)}, input.D, tile.rows, tile.count, scores);
  const std::span<QueryShortlists> lists = listsOfLane(buffers, tile.lane);
  TileCandidates& found =
      buffers.products[static_cast<size_t>(tile.tile * buffers.tileProducts + tile.product)];
  found.entries.clear();
  found.ends.resize(tile.r0 < scan.context.oldRows ? static_cast<size_t>(queryCount) : 0);
  for (int64_t j = 0; j < queryCount; ++j) {
    const auto position = static_cast<size_t>(first + j);
    takeUpSharedLimits(lists[position], scan.sharedLimits[position]);
    scanChunk(scan.context, scores + j * tile.count, tile.r0, tile.count, scan.queries[position],
              lists[position], found.entries);
    shareLimits(lists[position], scan.sharedLimits[position]);
    if (!found.ends.empty()) found.ends[static_cast<size_t>(j)] = found.entries.size();
  }
  if (!found.entries.empty()) {
    const BlockRows block{queryRows, queryCount, tile.rows, tile.r0};
    measureCandidates(input.D, block, found);
  }
}

// A lane's fresh private shortlists for the queries of the pass, in its share of the slots.
void startShortlists(const PassScan& scan, int64_t lane) {
  const SearchInput& input = scan.context.input;
  const std::span<QueryShortlists> lists = listsOfLane(scan.buffers, lane);
  OrderedPair* slots =
      laneShare(scan.buffers.lanePairs, lane, static_cast<size_t>(scan.buffers.lanePairCount))
          .data();
  for (QueryShortlists& query : lists) {
    for (size_t list = 0; list < 3; ++list) {
      Shortlist& shortlist = query[list];
      shortlist.cap = laneCapOf(input, list, scan.buffers.passLanes);
      shortlist.slots = slots;
      shortlist.size = 0;
      shortlist.limit = std::numeric_limits<float>::quiet_NaN();
      shortlist.turnedAway = false;
      slots += 2 * shortlist.cap;
    }
  }
}

// A lane's shortlists cut to their best pairs once it has scanned all it takes.
void finishShortlists(const PassScan& scan, int64_t lane) {
  for (QueryShortlists& query : listsOfLane(scan.buffers, lane)) {
    for (Shortlist& shortlist : query)
      reduce(shortlist);
  }
}

// The smaller of two distances, a NaN one passed over (NaN only when both are). A shortlist that
// turned pairs away has a limit (see reduce); one without a limit turned away only keys that are
// not finite, of rows that the refinement measures exactly.
float lowest(float a, float b) {
  return a != a || b < a ? b : a;
}

}  // namespace

// Query j's pools, each the best `cap` pairs of the lanes' shortlists, with the lowest of the
// limits of the lanes that turned pairs away (every row not offered to the pool lies at or beyond
// it), except the rows outside the filter (see filterNorm), and the tiles' candidates in tile
// order, hence ascending row order.
QueryCandidates candidatesOf(const SearchInput& input, const ScanBuffers& buffers, size_t j) {
  QueryCandidates merged;
  std::vector<OrderedPair> pairs;
  for (size_t list = 0; list < 3; ++list) {
    pairs.clear();
    float leftOut = std::numeric_limits<float>::infinity();
    for (int64_t lane = 0; lane < buffers.passLanes; ++lane) {
      const auto position = static_cast<size_t>(lane * buffers.passQueries) + j;
      const Shortlist& shortlist = buffers.laneLists[position][list];
      const std::span<const OrderedPair> held = shortlist.pairs();
      pairs.insert(pairs.end(), held.begin(), held.end());
      if (shortlist.turnedAway) leftOut = lowest(leftOut, shortlist.limit);
    }
    merged.pools[list] = poolOf(pairs, capOf(input, list));
    merged.leftOut[list] = leftOut;
  }
  // Query row j's entries in each tile's product with its run, in tile order.
  const auto runQueries = static_cast<size_t>(buffers.productQueries);
  const size_t run = j / runQueries;
  const size_t inRun = j % runQueries;
  const auto tileProducts = static_cast<size_t>(buffers.tileProducts);
  const auto forEachTile = [&](const auto& visit) {
    for (size_t product = run; product < buffers.products.size(); product += tileProducts) {
      const TileCandidates& found = buffers.products[product];
      if (!found.ends.empty())
        visit(found, inRun == 0 ? size_t{0} : found.ends[inRun - 1], found.ends[inRun]);
    }
  };
  size_t total = 0;
  forEachTile([&](const TileCandidates&, size_t first, size_t end) { total += end - first; });
  merged.candidates.reserve(total);
  forEachTile([&](const TileCandidates& found, size_t first, size_t end) {
    merged.candidates.insert(merged.candidates.end(),
                             found.entries.begin() + static_cast<std::ptrdiff_t>(first),
                             found.entries.begin() + static_cast<std::ptrdiff_t>(end));
  });
  return merged;
}

void releaseShortlists(ScanBuffers& buffers) {
  LargeVector<OrderedPair>().swap(buffers.lanePairs);
  LargeVector<QueryShortlists>().swap(buffers.laneLists);
  buffers.passLanes = 0;
}

int64_t queriesPerPass(const SearchInput& input, const SearchOptions& options, int64_t lanes) {
  const int64_t block = std::max<int64_t>(options.queryBlock, 1);
  if (options.passBlocks > 0) return options.passBlocks * block;
  lanes = std::max<int64_t>(lanes, 1);
  const int64_t queryBytes =
      lanes * shortlistSlots(input, lanes) * static_cast<int64_t>(sizeof(OrderedPair)) +
      input.D * static_cast<int64_t>(sizeof(float));  // its shortlists and its row's copy
  return std::max<int64_t>(PASS_BUDGET / (block * queryBytes), 1) * block;
}

ScanBuffers makeScanBuffers(const SearchInput& input, int64_t queryCount) {
  // The lanes' tiles and shortlists are sized by the first pass, which is the largest.
  ScanBuffers buffers;
  // Each pass fills it. Wide rows are read in place (see WIDE_ROW_BYTES): a pass may list one
  // row many times, and its copies could take many times the file.
  if (!wideRows(input.D)) buffers.queryBuffer.resize(static_cast<size_t>(queryCount * input.D));
  return buffers;
}

namespace {

void scanPassWith(const SearchInput& input, const Norms& norms, float* fillNorms,
                  float candidateMaxNorm, const OldRowTables& tables, const SearchOptions& options,
                  std::span<const int64_t> passRows, ScanBuffers& buffers, WorkerPool& workers) {
  const auto m = static_cast<int64_t>(passRows.size());
  // The query rows' norms come from their rows here (copies, or wide rows in place): while the
  // tiles fill in the norms, the entry of a query row may be written by another lane. The copies
  // are shared among the workers: each may cost a read of the file.
  std::vector<PassQuery> queries(static_cast<size_t>(m));
  buffers.queryRows.resize(static_cast<size_t>(m));
  workers.parallelFor(m, [&](int64_t j) {
    const int64_t q = passRows[static_cast<size_t>(j)];
    const float* row = input.vectors.data() + q * input.D;
    if (!wideRows(input.D)) {
      const std::span<float> query =
          std::span(buffers.queryBuffer)
              .subspan(static_cast<size_t>(j * input.D), static_cast<size_t>(input.D));
      row = rowsAt(input, q, 1, query);
      if (row != query.data()) std::copy_n(row, input.D, query.data());
      row = query.data();
    }
    buffers.queryRows[static_cast<size_t>(j)] = row;
    const auto groups = static_cast<size_t>(2 * q);
    queries[static_cast<size_t>(j)] = {q, normOf(row, input.D), input.groups[groups],
                                       input.groups[groups + 1]};
  });
  const ScanContext context{input, norms, tables, tables.rows, candidateMaxNorm};
  const PassTiles tiles = planPass(input, options, workers.threadCount());
  sizeLanes(input, options, tiles, m, shortlistSlots(input, tiles.lanes), buffers);
  std::vector<SharedLimits> sharedLimits(static_cast<size_t>(m));
  const PassScan scan{context, passRows, queries, buffers, sharedLimits};
  const LaneWork work{[&](int64_t lane) { startShortlists(scan, lane); },
                      [&](const TileProduct& tile) { scoreAndScan(scan, tile); },
                      [&](int64_t lane) { finishShortlists(scan, lane); }};
  runTileLoop(input, tiles, fillNorms, buffers, work, workers);
}

}  // namespace

void scanPass(const SearchInput& input, const Norms& norms, const OldRowTables& tables,
              const SearchOptions& options, std::span<const int64_t> passRows, ScanBuffers& buffers,
              WorkerPool& workers) {
  scanPassWith(input, norms, nullptr, norms.maxNorm, tables, options, passRows, buffers, workers);
}

void scanFirstPassFillingNorms(const SearchInput& input, Norms& norms, const OldRowTables& tables,
                               const SearchOptions& options, std::span<const int64_t> passRows,
                               ScanBuffers& buffers, WorkerPool& workers, float assumedMaxNorm) {
  scanPassWith(input, norms, norms.norms.data(), assumedMaxNorm, tables, options, passRows, buffers,
               workers);
}

}  // namespace vecscan
