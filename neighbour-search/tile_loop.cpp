// The tile loop: tiles planned, claimed and read by the lanes, and their products handed out.
#include "neighbour-search/tile_loop.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <vector>

#include "neighbour-search/norms.h"
#include "neighbour-search/parallel_chunks.h"

namespace vecscan {
namespace {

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
  const SearchInput& input;
  const PassTiles& tiles;
  float* fillNorms;  // the norms the tiles fill in, or null when known
  ScanBuffers& buffers;
  const LaneWork& work;
  std::span<TileShares> shares;  // one per tile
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

// The lane's share of the lanes' floats: its scores, then its copy of a tile's rows.
std::span<float> floatsOfLane(ScanBuffers& buffers, int64_t lane) {
  return laneShare(buffers.laneFloats, lane, static_cast<size_t>(buffers.laneFloatCount));
}

// The tile's rows, r0 and count, read into the lane's copy when they are not read in place.
struct TileRows {
  const float* rows;
  int64_t r0;
  int64_t count;
};

TileRows readTile(TileLoop& loop, int64_t lane, int64_t tile) {
  const TilePlan& plan = loop.tiles.plan;
  const int64_t r0 = tile * plan.rows;
  const int64_t count = std::min(plan.rows, loop.input.N - r0);
  const std::span<float> copy =
      floatsOfLane(loop.buffers, lane)
          .subspan(static_cast<size_t>(scoreShare(loop.buffers.productQueries, plan)));
  return {rowsAt(loop.input, r0, count, copy), r0, count};
}

// Takes the tile's products not taken yet, one at a time, until none is left.
void takeProducts(TileLoop& loop, int64_t lane, int64_t tile, const TileRows& read) {
  std::atomic<int64_t>& next = loop.shares[static_cast<size_t>(tile)].nextProduct;
  float* scores = floatsOfLane(loop.buffers, lane).data();
  claimChunks(next, loop.buffers.tileProducts, [&](int64_t product) {
    loop.work.product({lane, tile, product, read.rows, read.r0, read.count, scores});
  });
}

// One tile claimed by this lane: its rows read once (with their norms when the pass fills them
// in), then opened to the other lanes and scored and scanned, product by product.
void scanTile(TileLoop& loop, int64_t lane, int64_t tile) {
  const TileRows read = readTile(loop, lane, tile);
  if (loop.fillNorms != nullptr) {
    const int64_t dims = loop.input.D;
    for (int64_t i = 0; i < read.count; ++i)
      loop.fillNorms[read.r0 + i] = normOf(read.rows + i * dims, dims);
  }
  loop.shares[static_cast<size_t>(tile)].open.store(true, std::memory_order_release);
  takeProducts(loop, lane, tile, read);
}

// Once every tile is claimed: the products of open tiles that no lane has taken yet, last tile
// first (the tiles claimed last have the most left).
void helpWithOpenTiles(TileLoop& loop, int64_t lane) {
  for (int64_t tile = loop.tiles.plan.count - 1; tile >= 0; --tile) {
    const TileShares& shares = loop.shares[static_cast<size_t>(tile)];
    if (!shares.open.load(std::memory_order_acquire) ||
        shares.nextProduct.load(std::memory_order_relaxed) >= loop.buffers.tileProducts) {
      continue;
    }
    takeProducts(loop, lane, tile, readTile(loop, lane, tile));
  }
}

// One lane: its start, then tiles until none is left, then the products of other lanes' tiles
// that are left, then its finish. Tiles are handed out one at a time, so a lane slowed by other
// work takes fewer of them.
void runLane(TileLoop& loop, int64_t lane) {
  loop.work.start(lane);
  claimChunks(loop.nextTile, loop.tiles.plan.count,
              [&](int64_t tile) { scanTile(loop, lane, tile); });
  helpWithOpenTiles(loop, lane);
  loop.work.finish(lane);
}

}  // namespace

int64_t tileRowsAtMost(const SearchInput& input, const SearchOptions& options) {
  const int64_t rowBytes = std::max<int64_t>(input.D, 1) * static_cast<int64_t>(sizeof(float));
  return std::min(options.rowChunk, std::max<int64_t>(TILE_BYTES / rowBytes, 1));
}

TilePlan planTiles(int64_t n, int64_t maxRows, int64_t lanes) {
  if (n <= 0) return {};
  int64_t count = std::max((n + maxRows - 1) / maxRows, TILES_PER_LANE * lanes);
  count = std::min(n, (count + lanes - 1) / lanes * lanes);
  const int64_t rows = (n + count - 1) / count;
  return {(n + rows - 1) / rows, rows};
}

PassTiles planPass(const SearchInput& input, const SearchOptions& options, int64_t threads) {
  const TilePlan plan = planTiles(input.N, tileRowsAtMost(input, options), threads);
  return {plan, std::min(threads, plan.count)};
}

void sizeLanes(const SearchInput& input, const SearchOptions& options, const PassTiles& tiles,
               int64_t m, int64_t slotsPerQuery, ScanBuffers& buffers) {
  const auto lanes = static_cast<size_t>(tiles.lanes);
  const int64_t productQueries =
      std::clamp<int64_t>(options.productQueries, 1, std::max<int64_t>(m, 1));
  const int64_t copiedRows = input.copyVectors ? tiles.plan.rows * input.D : 0;
  buffers.laneFloatCount = scoreShare(productQueries, tiles.plan) + wholeLines(copiedRows);
  buffers.lanePairCount = wholeLines(m * slotsPerQuery);  // 16 pairs: two whole lines
  const auto floats = static_cast<size_t>(buffers.laneFloatCount) * lanes;
  if (buffers.laneFloats.size() < floats) buffers.laneFloats.resize(floats);
  const auto pairs = static_cast<size_t>(buffers.lanePairCount) * lanes;
  if (buffers.lanePairs.size() < pairs) buffers.lanePairs.resize(pairs);
  buffers.passLanes = tiles.lanes;
  buffers.passQueries = m;
  const auto lists = static_cast<size_t>(m) * lanes;
  if (buffers.laneLists.size() < lists) buffers.laneLists.resize(lists);
  buffers.productQueries = productQueries;
  buffers.tileProducts = (m + productQueries - 1) / productQueries;
  buffers.products.resize(static_cast<size_t>(tiles.plan.count * buffers.tileProducts));
}

void runTileLoop(const SearchInput& input, const PassTiles& tiles, float* fillNorms,
                 ScanBuffers& buffers, const LaneWork& work, WorkerPool& workers) {
  std::vector<TileShares> shares(static_cast<size_t>(tiles.plan.count));
  TileLoop loop{input, tiles, fillNorms, buffers, work, shares};
  workers.parallelFor(tiles.lanes, [&](int64_t lane) { runLane(loop, lane); });
}

}  // namespace vecscan
