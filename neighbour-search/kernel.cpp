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

// How the rows are cut into tiles: at most `maxRows` rows each, at least TILES_PER_LANE tiles per
// lane, and a multiple of `lanes` tiles, where the rows allow it. Lanes claim tiles as they go,
// so a lane slowed by other work takes fewer of them, and the products of the last tiles are
// shared out (see TileShares), so a few tiles per lane keep the lanes even.
struct TilePlan {
  int64_t count = 0;  // tiles
  int64_t rows = 0;   // rows per tile; the last one may hold fewer
};

constexpr int64_t TILE_BYTES = int64_t{6} << 20;  // 6 MiB
static_assert(WIDE_ROW_BYTES >= TILE_BYTES, "a row that is never copied fills a tile alone");

// Rows per tile at most: options.rowChunk, and no more than TILE_BYTES of rows, so that a lane's
// copy of a tile stays small when rows are copied. Every product packs its query rows afresh, so
// for wide rows a tile of fewer rows costs more packing than its smaller copy saves (README.md,
// Benchmarks, has the figures).
int64_t tileRowsAtMost(const SearchInput& input, const SearchOptions& options) {
  const int64_t rowBytes = std::max<int64_t>(input.D, 1) * static_cast<int64_t>(sizeof(float));
  return std::min(options.rowChunk, std::max<int64_t>(TILE_BYTES / rowBytes, 1));
}

// As with TILE_BYTES, many small tiles cost more packing, and a few large ones more memory (the
// figures behind five are in README.md, Benchmarks).
constexpr int64_t TILES_PER_LANE = 5;

TilePlan planTiles(int64_t n, int64_t maxRows, int64_t lanes) {
  if (n <= 0) return {};
  int64_t count = std::max((n + maxRows - 1) / maxRows, TILES_PER_LANE * lanes);
  count = std::min(n, (count + lanes - 1) / lanes * lanes);
  const int64_t rows = (n + count - 1) / count;
  return {(n + rows - 1) / rows, rows};
}

// How the products of one tile are handed out. The lane that claims the tile reads its rows
// and takes its products one at a time; once no tile is left, lanes take the products not yet
// taken, reading the rows again. A tile's products are many times shorter than the tile, so the
// lanes of a pass finish within about a product of each other rather than a tile.
struct TileShares {
  std::atomic<bool> open{false};  // the rows are read, and their norms filled in when the pass does
  std::atomic<int64_t> nextProduct{0};
};

// The state shared by the lanes of one pass's tile loop.
struct TileLoop {
  const ScanContext& context;
  std::span<const int64_t> passRows;
  std::span<const PassQuery> queries;  // one per query of the pass
  float* fillNorms;                    // the norms the tiles fill in, or null when known
  ScanBuffers& buffers;
  TilePlan plan;
  int64_t lanes;
  std::span<TileShares> shares;          // one per tile
  std::span<SharedLimits> sharedLimits;  // one per query of the pass
  std::atomic<int64_t> nextTile{0};
};

// Rounds a count of 4-byte values up to whole 64-byte lines, so that no two lanes' shares
// write the same cache line.
int64_t wholeLines(int64_t count) {
  return (count + 15) / 16 * 16;
}

// Values at the start of a lane's share that hold its scores: one row of the tile's width per
// query of a product.
int64_t scoreShare(int64_t productQueries, const TilePlan& plan) {
  return wholeLines(productQueries * plan.rows);
}

// Sizes the lanes' tables for a pass of m queries. The first pass is the largest, so they
// are allocated once per search; they are not cleared (see LargeAllocator), so each page is
// first touched by the lane that uses it.
void sizeLanes(const SearchInput& input, const TilePlan& plan, size_t lanes, int64_t m,
               int64_t productQueries, ScanBuffers& buffers) {
  const int64_t copiedRows = input.copyVectors ? plan.rows * input.D : 0;
  buffers.laneFloatCount = scoreShare(productQueries, plan) + wholeLines(copiedRows);
  buffers.lanePairCount = 0;
  for (size_t list = 0; list < 3; ++list)
    buffers.lanePairCount += 2 * m * laneCapOf(input, list, static_cast<int64_t>(lanes));
  buffers.lanePairCount = wholeLines(buffers.lanePairCount);  // 16 pairs: two whole lines
  const auto floats = static_cast<size_t>(buffers.laneFloatCount) * lanes;
  if (buffers.laneFloats.size() < floats) buffers.laneFloats.resize(floats);
  const auto pairs = static_cast<size_t>(buffers.lanePairCount) * lanes;
  if (buffers.lanePairs.size() < pairs) buffers.lanePairs.resize(pairs);
  buffers.passLanes = static_cast<int64_t>(lanes);
  buffers.passQueries = m;
  const auto lists = static_cast<size_t>(m) * lanes;
  if (buffers.laneLists.size() < lists) buffers.laneLists.resize(lists);
}

// The lane's shortlists for the queries of the pass.
std::span<QueryShortlists> listsOfLane(ScanBuffers& buffers, int64_t lane) {
  return laneShare(buffers.laneLists, lane, static_cast<size_t>(buffers.passQueries));
}

// Product `product` of a tile whose rows r0 ..< r0 + count are in memory at `rows`: for the run of
// the pass's query rows it covers, their scores (one row of `count` per query row) = their query
// rows × the tile's rows transposed, by a single-threaded product, then every query row's scan of
// its scores while they are in cache.
void scoreAndScan(TileLoop& loop, int64_t lane, int64_t tile, const float* rows, int64_t r0,
                  int64_t count, int64_t product) {
  const SearchInput& input = loop.context.input;
  const int64_t first = product * loop.buffers.productQueries;
  const int64_t queryCount =
      std::min(loop.buffers.productQueries, static_cast<int64_t>(loop.passRows.size()) - first);
  float* scores =
      laneShare(loop.buffers.laneFloats, lane, static_cast<size_t>(loop.buffers.laneFloatCount))
          .data();
  const float* const* queryRows = loop.buffers.queryRows.data() + first;
  scoreRuns({queryRows, static_cast<size_t>(queryCount)}, input.D, rows, count, scores);
  const std::span<QueryShortlists> lists = listsOfLane(loop.buffers, lane);
  TileCandidates& found =
      loop.buffers.products[static_cast<size_t>(tile * loop.buffers.tileProducts + product)];
  found.entries.clear();
  found.ends.resize(r0 < loop.context.oldRows ? static_cast<size_t>(queryCount) : 0);
  for (int64_t j = 0; j < queryCount; ++j) {
    const auto position = static_cast<size_t>(first + j);
    takeUpSharedLimits(lists[position], loop.sharedLimits[position]);
    scanChunk(loop.context, scores + j * count, r0, count, loop.queries[position], lists[position],
              found.entries);
    shareLimits(lists[position], loop.sharedLimits[position]);
    if (!found.ends.empty()) found.ends[static_cast<size_t>(j)] = found.entries.size();
  }
  if (!found.entries.empty()) {
    const BlockRows block{queryRows, queryCount, rows, r0};
    measureCandidates(input.D, block, found);
  }
}

// The tile's rows, r0 and count, read into the lane's copy when they are not read in place.
struct TileRows {
  const float* rows;
  int64_t r0;
  int64_t count;
};

TileRows readTile(TileLoop& loop, int64_t lane, int64_t tile) {
  const SearchInput& input = loop.context.input;
  const int64_t r0 = tile * loop.plan.rows;
  const int64_t count = std::min(loop.plan.rows, input.N - r0);
  const std::span<float> copy =
      laneShare(loop.buffers.laneFloats, lane, static_cast<size_t>(loop.buffers.laneFloatCount))
          .subspan(static_cast<size_t>(scoreShare(loop.buffers.productQueries, loop.plan)));
  return {rowsAt(input, r0, count, copy), r0, count};
}

// Takes the tile's products not taken yet, one at a time, until none is left.
void takeProducts(TileLoop& loop, int64_t lane, int64_t tile, const TileRows& read) {
  std::atomic<int64_t>& next = loop.shares[static_cast<size_t>(tile)].nextProduct;
  claimChunks(next, loop.buffers.tileProducts, [&](int64_t product) {
    scoreAndScan(loop, lane, tile, read.rows, read.r0, read.count, product);
  });
}

// One tile claimed by this lane: its rows read once (with their norms when the pass fills them
// in), then opened to the other lanes and scored and scanned, product by product.
void scanTile(TileLoop& loop, int64_t lane, int64_t tile) {
  const SearchInput& input = loop.context.input;
  const TileRows read = readTile(loop, lane, tile);
  if (loop.fillNorms != nullptr) {
    for (int64_t i = 0; i < read.count; ++i)
      loop.fillNorms[read.r0 + i] = normOf(read.rows + i * input.D, input.D);
  }
  loop.shares[static_cast<size_t>(tile)].open.store(true, std::memory_order_release);
  takeProducts(loop, lane, tile, read);
}

// Once every tile is claimed: the products of open tiles that no lane has taken yet, last tile
// first (the tiles claimed last have the most left).
void helpWithOpenTiles(TileLoop& loop, int64_t lane) {
  for (int64_t tile = loop.plan.count - 1; tile >= 0; --tile) {
    const TileShares& shares = loop.shares[static_cast<size_t>(tile)];
    if (!shares.open.load(std::memory_order_acquire) ||
        shares.nextProduct.load(std::memory_order_relaxed) >= loop.buffers.tileProducts) {
      continue;
    }
    takeProducts(loop, lane, tile, readTile(loop, lane, tile));
  }
}

// One lane: fresh private shortlists for the pass, then tiles until none is left, then the
// products of other lanes' tiles that are left, then the shortlists cut to their best pairs.
// Tiles are handed out one at a time, so a lane slowed by other work takes fewer of them.
void runLane(TileLoop& loop, int64_t lane) {
  const SearchInput& input = loop.context.input;
  const auto m = loop.passRows.size();
  const std::span<QueryShortlists> lists = listsOfLane(loop.buffers, lane);
  OrderedPair* slots =
      laneShare(loop.buffers.lanePairs, lane, static_cast<size_t>(loop.buffers.lanePairCount))
          .data();
  for (size_t j = 0; j < m; ++j) {
    for (size_t list = 0; list < 3; ++list) {
      Shortlist& shortlist = lists[j][list];
      shortlist.cap = laneCapOf(input, list, loop.lanes);
      shortlist.slots = slots;
      shortlist.size = 0;
      shortlist.limit = std::numeric_limits<float>::quiet_NaN();
      shortlist.turnedAway = false;
      slots += 2 * shortlist.cap;
    }
  }
  claimChunks(loop.nextTile, loop.plan.count, [&](int64_t tile) { scanTile(loop, lane, tile); });
  helpWithOpenTiles(loop, lane);
  for (size_t j = 0; j < m; ++j) {
    for (Shortlist& shortlist : lists[j])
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
  int64_t pairsPerQuery = 0;
  for (size_t list = 0; list < 3; ++list)
    pairsPerQuery += 2 * laneCapOf(input, list, lanes);
  const int64_t queryBytes =
      lanes * pairsPerQuery * static_cast<int64_t>(sizeof(OrderedPair)) +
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
  const TilePlan plan = planTiles(input.N, tileRowsAtMost(input, options), workers.threadCount());
  const auto lanes = static_cast<size_t>(std::min<int64_t>(workers.threadCount(), plan.count));
  const int64_t productQueries =
      std::clamp<int64_t>(options.productQueries, 1, std::max<int64_t>(m, 1));
  sizeLanes(input, plan, lanes, m, productQueries, buffers);
  buffers.productQueries = productQueries;
  buffers.tileProducts = (m + productQueries - 1) / productQueries;
  buffers.products.resize(static_cast<size_t>(plan.count * buffers.tileProducts));
  std::vector<TileShares> shares(static_cast<size_t>(plan.count));
  std::vector<SharedLimits> sharedLimits(static_cast<size_t>(m));
  const auto laneCount = static_cast<int64_t>(lanes);
  TileLoop loop{context, passRows,  queries, fillNorms,   buffers,
                plan,    laneCount, shares,  sharedLimits};
  workers.parallelFor(laneCount, [&](int64_t lane) { runLane(loop, lane); });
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
