// Tests of how the rows are cut into tiles: every row in exactly one tile, tiles no larger than
// allowed, and as many tiles as the lanes share evenly where the rows allow it.
#include "neighbour-search/tile_loop.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vecscan {
namespace {

TEST(TilePlanTest, EveryRowFallsInExactlyOneTileOfAtMostMaxRows) {
  for (const int64_t n : {0, 1, 2, 3, 7, 14, 100, 1023, 1024, 1025, 200000}) {
    for (const int64_t maxRows : {1, 3, 7, 1024}) {
      for (const int64_t lanes : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message()
                     << "n " << n << ", maxRows " << maxRows << ", lanes " << lanes);
        const TilePlan plan = planTiles(n, maxRows, lanes);
        if (n == 0) {
          EXPECT_EQ(plan.count, 0);
          continue;
        }
        ASSERT_GE(plan.rows, 1);
        EXPECT_LE(plan.rows, maxRows);
        // Tile t holds rows t·rows ..< min((t + 1)·rows, n): the tiles reach past the last row,
        // and the last one holds at least one.
        EXPECT_GE(plan.count * plan.rows, n);
        EXPECT_LT((plan.count - 1) * plan.rows, n);
      }
    }
  }
}

TEST(TilePlanTest, GivesEachLaneSeveralTilesAndAWholeShare) {
  struct Case {
    int64_t n;
    int64_t maxRows;
    int64_t lanes;
    int64_t count;
    int64_t rows;
  };
  const Case cases[] = {
      {200000, 1024, 8, 200, 1000},  // tiles of fewer rows than allowed: a whole share per lane
      {100, 1024, 4, 20, 5},         // TILES_PER_LANE tiles per lane, though one would hold all
      {3, 1024, 8, 3, 1},            // fewer rows than lanes: one row per tile
      {60, 1, 7, 60, 1},             // one row per tile at most, whatever the lanes
      {0, 1024, 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "n " << c.n << ", maxRows " << c.maxRows << ", lanes " << c.lanes);
    const TilePlan plan = planTiles(c.n, c.maxRows, c.lanes);
    EXPECT_EQ(plan.count, c.count);
    EXPECT_EQ(plan.rows, c.rows);
  }
}

TEST(TilePlanTest, TilesHoldRowChunkRowsUpToTileBytes) {
  struct Case {
    int64_t dims;
    int64_t rowChunk;
    int64_t rows;
  };
  const int64_t wideDims = WIDE_ROW_BYTES / static_cast<int64_t>(sizeof(float));
  const Case cases[] = {
      {128, 1024, 1024},
      {3, 7, 7},
      {0, 1024, 1024},  // rows of no values count as one value wide
      {TILE_BYTES / 4 / 10, 1024, 10},
      {TILE_BYTES / 4 / 10 + 1, 1024, 9},
      {wideDims, 1024, 1},  // a row read in place fills a tile alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dims " << c.dims << ", rowChunk " << c.rowChunk);
    SearchInput input;
    input.D = c.dims;
    SearchOptions options;
    options.rowChunk = c.rowChunk;
    EXPECT_EQ(tileRowsAtMost(input, options), c.rows);
  }
}

}  // namespace
}  // namespace vecscan
