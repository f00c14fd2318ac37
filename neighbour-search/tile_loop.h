// The tile loop of a pass: how the rows are cut into tiles, how the lanes claim tiles and the
// products of each, and how the lanes' tables are sized. What a product does is the scan's.
#pragma once

#include <cstdint>
#include <functional>

#include "neighbour-search/kernel.h"
#include "neighbour-search/worker_pool.h"

namespace vecscan {

// How the rows are cut into tiles: at most `maxRows` rows each, at least TILES_PER_LANE tiles per
// lane, and a multiple of `lanes` tiles, where the rows allow it. Lanes claim tiles as they go,
// so a lane slowed by other work takes fewer of them, and the products of the last tiles are
// shared out (see runTileLoop), so a few tiles per lane keep the lanes even.
struct TilePlan {
  int64_t count = 0;  // tiles
  int64_t rows = 0;   // rows per tile; the last one may hold fewer
};

inline constexpr int64_t TILE_BYTES = int64_t{6} << 20;  // 6 MiB
static_assert(WIDE_ROW_BYTES >= TILE_BYTES, "a row that is never copied fills a tile alone");

// Rows per tile at most: options.rowChunk, and no more than TILE_BYTES of rows, so that a lane's
// copy of a tile stays small when rows are copied. Every product packs its query rows afresh, so
// for wide rows a tile of fewer rows costs more packing than its smaller copy saves (README.md,
// Benchmarks, has the figures).
int64_t tileRowsAtMost(const SearchInput& input, const SearchOptions& options);

// As with TILE_BYTES, many small tiles cost more packing, and a few large ones more memory (the
// figures behind five are in README.md, Benchmarks).
inline constexpr int64_t TILES_PER_LANE = 5;

// The tiles of n rows for `lanes` lanes (see TilePlan); none when n ≤ 0.
TilePlan planTiles(int64_t n, int64_t maxRows, int64_t lanes);

// The tiles of a pass and the lanes that share them: one per thread, and no more than tiles.
struct PassTiles {
  TilePlan plan;
  int64_t lanes = 0;
};

PassTiles planPass(const SearchInput& input, const SearchOptions& options, int64_t threads);

// Sizes the lanes' tables for a pass of m queries, whose shortlists take `slotsPerQuery` pairs
// in each lane, and the table of the tiles' products, one per options.productQueries query rows
// at most. The first pass is the largest, so the tables are allocated once per search; they are
// not cleared (see LargeAllocator), so each page is first touched by the lane that uses it.
void sizeLanes(const SearchInput& input, const SearchOptions& options, const PassTiles& tiles,
               int64_t m, int64_t slotsPerQuery, ScanBuffers& buffers);

// One product for a lane to compute: product `product` of tile `tile`, whose rows r0 ..<
// r0 + count are in memory at `rows` (row r0 + i at rows + i·D), with the lane's room for the
// scores of one product.
struct TileProduct {
  int64_t lane;
  int64_t tile;
  int64_t product;
  const float* rows;
  int64_t r0;
  int64_t count;
  float* scores;
};

// What the lanes do with their tiles, each call on the lane's own thread.
struct LaneWork {
  std::function<void(int64_t lane)> start;          // before the lane's first tile
  std::function<void(const TileProduct&)> product;  // for each product the lane takes
  std::function<void(int64_t lane)> finish;         // once no product is left to take
};

// Runs the pass's lanes on the workers, with the tables that sizeLanes sized. Each lane claims
// tiles one at a time and reads each tile's rows once, filling in their norms first when
// fillNorms is set (it holds N values), then takes the tile's products one at a time; once no
// tile is left, it takes the products that other lanes' tiles still have, reading their rows
// again. Every product of every tile is taken by exactly one lane, after the norms of its rows
// are in place.
void runTileLoop(const SearchInput& input, const PassTiles& tiles, float* fillNorms,
                 ScanBuffers& buffers, const LaneWork& work, WorkerPool& workers);

}  // namespace vecscan
