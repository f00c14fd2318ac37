// The products of a tile's rows with query rows: the scores by the BLAS library, and the exact
// distances of the old-row candidates found in them.
#pragma once

#include <cstdint>
#include <span>

#include "neighbour-search/kernel.h"

namespace vecscan {

// The scores (one row of `count` per query row) of the query rows against `count` rows of a tile,
// one product per run of query rows that lie one after another: all of them when they are copies,
// and rows read in place when they are consecutive rows of the file.
void scoreRuns(std::span<const float* const> queryRows, int64_t dims, const float* rows,
               int64_t count, float* scores);

// The rows of one product: `count` query rows (the j-th at queries[j]) and the tile's rows
// from r0 (row r0 + i at tile + i·D).
struct BlockRows {
  const float* const* queries;
  int64_t count;
  const float* tile;
  int64_t r0;
};

// The exact distances of the old-row candidates that the block's query rows found in the tile,
// measured together while the rows are in cache: side by side they cost a fraction of one by one.
// The lists of one candidate row, recorded one after the other, share its distance.
void measureCandidates(int64_t dims, const BlockRows& block, TileCandidates& found);

}  // namespace vecscan
