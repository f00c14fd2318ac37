// The search kernel: norms, the old-row tables, and the block scan that turns a block of
// query rows into candidate pools and old-row candidates by approximate distance.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "neighbour-search/large_vector.h"
#include "neighbour-search/pool.h"
#include "neighbour-search/worker_pool.h"
#include "platform/files.h"

namespace vecscan {

// Sizes of the search's steps. The defaults are the program's; tests use ragged ones.
struct SearchOptions {
  int64_t queryBlock = 256;  // query rows per block: one progress line each
  int64_t rowChunk = 1024;   // most rows in one tile: scored by one product, scanned while hot
  int64_t normChunk = 512;   // rows per iteration of the norm loop
  unsigned threads = 0;      // threads of the parallel loops; 0: one per usable CPU
  int64_t passBlocks = 0;    // blocks per pass over the rows; 0: as many as PASS_BUDGET holds
  // Query rows per product at most, independent of the blocks: the library repacks both operands
  // for every product, so wider products repack each tile's rows less often.
  int64_t productQueries = 512;
  // Rows sampled for the bound on the largest norm that the first pass assumes (assumedMaxNorm).
  int64_t normSample = 1024;
};

// The most bytes that the lanes' shortlists and the copies of the query rows of one pass may
// take together. Each pass reads every row once, for all the blocks it holds; fewer passes mean
// fewer reads.
inline constexpr int64_t PASS_BUDGET = int64_t{64} << 20;

inline constexpr int64_t POOL_EXTRA_0 = 64;   // pool 0 holds K[0] + 64 pairs
inline constexpr int64_t POOL_EXTRA_12 = 32;  // pools 1 and 2 hold K[l] + 32 pairs

// Rows of at least this many bytes are read in place from the mapped file, never copied. Such a
// row fills a tile on its own, so a copy of it buys none of the sharing that a copied tile of
// narrow rows gives, while every copy held at once (one per worker's tile, one per query row of
// a pass, one per row measured together for a query row) takes a whole row: a file of a few such
// rows would take several times its size in copies. In place, each page of the file is faulted
// in once for the whole job.
inline constexpr int64_t WIDE_ROW_BYTES = int64_t{6} << 20;

// Whether rows of `dims` values are read in place rather than copied (see WIDE_ROW_BYTES).
inline bool wideRows(int64_t dims) {
  return dims >= WIDE_ROW_BYTES / static_cast<int64_t>(sizeof(float));
}

// Copies bytes [offset, offset + out.size()) of an input file into out.
using ByteCopier = std::function<void(int64_t offset, std::span<std::byte> out)>;

// Copies many pieces of an input file, as a ByteCopier would one by one.
using PieceCopier = std::function<void(std::span<const platform::BytePiece> pieces)>;

// The loaded job, read-only during the search. The spans point into the mapped files.
struct SearchInput {
  int64_t D = 0;                    // values per row
  int64_t N = 0;                    // rows
  std::array<int64_t, 3> K{};       // list lengths
  int64_t reverseUpTo = 0;          // rows below this are old rows
  int64_t recordBytes = 0;          // bytes per lists-file record
  std::span<const float> vectors;   // N × D values
  std::span<const int32_t> groups;  // 2 × N ids: first and second group of each row
  std::optional<std::span<const std::byte>> listData;  // the lists file, when reverseUpTo ≥ 1
  // When set, the rows and records are read through these copiers instead of the spans: a
  // read costs a copy, while the first touch of each page of a mapping costs a fault, several
  // times more on a virtual machine.
  ByteCopier copyVectors;
  ByteCopier copyListData;
  // When set beside copyVectors, copies scattered rows together: cheaper than one by one.
  PieceCopier copyVectorPieces;
  // When set, tells whether bytes [offset, offset + count) of the vectors have been touched
  // already, so that reading them in place costs no fault: such rows are not copied.
  std::function<bool(int64_t offset, int64_t count)> vectorsTouched;
};

// True when rows first ..< first + count are best read in place: the input has no copier, or
// they are known to be touched.
bool readsInPlace(const SearchInput& input, int64_t first, int64_t count);

// Rows first ..< first + count of the vectors (row i at the result + i·D): copied into `buffer`
// (which holds at least count · D values) when they are not best read in place.
const float* rowsAt(const SearchInput& input, int64_t first, int64_t count,
                    std::span<float> buffer);

// rowsAt, growing `buffer` as needed.
const float* rowsAt(const SearchInput& input, int64_t first, int64_t count,
                    LargeVector<float>& buffer);

// The largest squared norm that the approximate distances use. With both norms at most this, the
// sum of the norms, every partial sum of the dot product (at most half that sum), its double and
// the approximate distance (at most twice the sum, 2^127) stay below the largest single-precision
// value, and the tolerance bounds their error. Beyond it the single-precision arithmetic would
// overflow to infinities and NaNs that say nothing of the true distance.
inline constexpr float FILTER_NORM_LIMIT = 0x1p125f;

// The norm that the scan uses for a row whose squared norm is `norm`: the norm itself up to
// FILTER_NORM_LIMIT, and +infinity beyond it or for NaN. The row's approximate distances then
// come out infinite or NaN whatever the other row: no shortlist takes them, every stored list
// records the row as a candidate, and the refinement measures such rows exactly (Norms::outside).
inline float filterNorm(float norm) {
  return norm <= FILTER_NORM_LIMIT ? norm : std::numeric_limits<float>::infinity();
}

// Per-row squared norms as the scan uses them (filterNorm), computed once per job.
struct Norms {
  LargeVector<float> norms;
  float maxNorm = 0.0f;  // the largest finite norm (0 when there is none): the rows the scan ranks
  std::vector<int64_t> outside;  // the rows of infinite norm, ascending: measured exactly
};

// True when the approximate distances from query row q say nothing (its norm is infinite): its
// lists come from full scans.
inline bool outsideFilter(const Norms& norms, int64_t q) {
  return !std::isfinite(norms.norms[static_cast<size_t>(q)]);
}

// The worst row of a stored list that is not full (whose worst distance is +infinity).
inline constexpr uint32_t NO_WORST_ROW = std::numeric_limits<uint32_t>::max();

// The stored lists of the old rows, one table per list l, entry i for old row i. Only old
// rows below N have entries: the scan never meets the others. The types are those of the
// lists file's fields: one byte per count, four per row.
struct OldRowTables {
  int64_t rows = 0;  // old rows with entries
  std::array<LargeVector<uint8_t>, 3> listCounts;
  std::array<LargeVector<float>, 3> worstDists;
  std::array<LargeVector<uint32_t>, 3> worstRows;
};

// An old row and one of its lists that a query row may belong into, with the approximate distance
// that made it a candidate and the exact distance between the two rows (computed while the old
// row is at hand in the scan).
struct Candidate {
  uint32_t row;
  uint32_t list;
  float approximate;
  float exact;
};

// An old row is recorded for list l when its approximate distance passes the stored worst
// distance plus the tolerance (`threshold`). A distance that is not finite (a row or query row
// beyond the filter, see filterNorm) proves nothing, so such a row is recorded and left to the
// exact check.
inline bool mayEnter(float approximate, float threshold) {
  return approximate < threshold || !std::isfinite(approximate);
}

// What the scan gives for one query row: per list, a pool of the best pairs offered to it and
// how far the rows never offered lie (see finalList), and the old-row candidates.
struct QueryCandidates {
  std::array<Pool, 3> pools;
  std::array<float, 3> leftOut{};
  std::vector<Candidate> candidates;
};

Norms computeNorms(const SearchInput& input, const SearchOptions& options, WorkerPool& workers);

// Room for N norms, to be filled by the first pass's scan (scanFirstPassFillingNorms) and
// completed by finishNorms: a pass over the rows that the scan makes anyway.
Norms unfilledNorms(const SearchInput& input);

// Sets the largest finite norm and the rows outside the filter once every row's norm is in place.
void finishNorms(Norms& norms);

// The bound on the error of an approximate distance from a query row of the given norm.
inline float tolerance(float maxNorm, float queryNorm) {
  const float sum = maxNorm + queryNorm;
  const float scaled = sum * 0.0004f;
  return scaled + 0.000001f;
}

// tolerance(q): the bound on the error of an approximate distance from query row q.
inline float tolerance(const Norms& norms, int64_t q) {
  return tolerance(norms.maxNorm, norms.norms[static_cast<size_t>(q)]);
}

// The tables, from the lists file in one pass; absent when the record of some row below
// reverseUpTo (below N or not) is present and has a count above its list's length.
std::optional<OldRowTables> readOldRowTables(const SearchInput& input, WorkerPool& workers);

// A lane's pairs for one query and list during a pass, before the lanes' pairs meet in the
// query's pool. Pairs of finite keys are appended in row order while !(key >= limit), and cut to
// the best `cap` (by sortsBefore) whenever they fill twice that; the limit is then the worst key
// kept, unless it was lower already: a lane also takes up the lowest limit that any lane has
// reached for the query and list, when it is lower than its own. This costs a fraction of keeping
// a heap. Every pair turned away, by the limit or by a cut, has a key of at least the last limit,
// or a key that is not finite (a row or query row outside the filter, see filterNorm).
// No member has a default: the lanes' table of them is sized without being written, and each
// lane sets its own at the start of a pass.
struct Shortlist {
  OrderedPair* slots;  // room for 2 · cap pairs, in the lanes' memory (ScanBuffers)
  size_t size;         // the pairs held: slots[0 ..< size)
  int64_t cap;
  float limit;      // NaN: no limit yet
  bool turnedAway;  // whether pairs may have been turned away (a cut, or a limit taken up)

  std::span<const OrderedPair> pairs() const { return {slots, size}; }
};

using QueryShortlists = std::array<Shortlist, 3>;

// The old-row candidates one product found (a tile's rows against a run of the pass's query rows),
// grouped by query row of the run: the run's j-th row's are entries [ends[j - 1], ends[j]) (from 0
// for j = 0), in ascending row order. A tile without old rows finds none, and has no ends.
struct TileCandidates {
  std::vector<Candidate> entries;
  std::vector<size_t> ends;
};

// The work buffers of the scan, allocated once per job and reused by every pass.
// A lane is one share of the tile loop: it owns a scratch tile and private shortlists for each
// query of the pass, so that lanes never write the same memory. The lanes' shares lie in
// tables common to all lanes, which the first pass sizes: one allocation in large pages
// rather than many small ones, each page faulted in by the lane that first uses it.
struct ScanBuffers {
  LargeVector<float> queryBuffer;       // copies of the pass's query rows, queries × D; empty when
                                        // they are read in place (wideRows)
  std::vector<const float*> queryRows;  // the pass's j-th query row: its copy, or in place
  int64_t laneFloatCount = 0;           // per lane: one block's scores, then its rows when copied
  LargeVector<float> laneFloats;
  int64_t lanePairCount = 0;  // per lane: the slots of its shortlists
  LargeVector<OrderedPair> lanePairs;
  int64_t passLanes = 0;    // the lanes of the current pass
  int64_t passQueries = 0;  // its query rows: per lane, the shortlists of each of them
  LargeVector<QueryShortlists> laneLists;
  int64_t productQueries = 0;  // query rows per product of the pass: the runs of its query rows
  int64_t tileProducts = 0;    // products per tile: one per run
  std::vector<TileCandidates> products;  // tile t's product with run p at t · tileProducts + p
};

// The query rows one pass over the rows scans: a whole number of blocks, options.passBlocks of
// them, or else as many as PASS_BUDGET holds for `lanes` lanes (one at least).
int64_t queriesPerPass(const SearchInput& input, const SearchOptions& options, int64_t lanes);

// Buffers for passes of at most queryCount query rows.
ScanBuffers makeScanBuffers(const SearchInput& input, int64_t queryCount);

// One pass over all rows for the given query rows, which leaves in the buffers what candidatesOf
// gives of each. Each tile of rows is read once, and scored by one product per
// options.productQueries query rows at most.
void scanPass(const SearchInput& input, const Norms& norms, const OldRowTables& tables,
              const SearchOptions& options, std::span<const int64_t> passRows, ScanBuffers& buffers,
              WorkerPool& workers);

// scanPass for the first pass of a search, whose norms come from unfilledNorms: each tile computes
// its rows' norms as it reads them. Call finishNorms after. The largest norm is not known yet, so
// old-row candidates are recorded against the tolerance of assumedMaxNorm instead: when that is at
// least the largest norm, they include every candidate and splicesOf drops the others; when it is
// not, some may be missing, and the pass must be scanned again (scanPass).
void scanFirstPassFillingNorms(const SearchInput& input, Norms& norms, const OldRowTables& tables,
                               const SearchOptions& options, std::span<const int64_t> passRows,
                               ScanBuffers& buffers, WorkerPool& workers, float assumedMaxNorm);

// Twice the largest finite norm (see filterNorm) among `sample` rows spread evenly over the file,
// in runs of consecutive rows (all rows in a smaller file): a bound on the largest norm of all to
// assume while the first pass computes them (see scanFirstPassFillingNorms).
float assumedMaxNorm(const SearchInput& input, int64_t sample, WorkerPool& workers);

// Releases the lanes' shortlists once candidatesOf has been called for every query row of the
// pass, so that the refinement's tables reuse their memory (see releaseLarge); the next pass
// allocates them again.
void releaseShortlists(ScanBuffers& buffers);

// What the last pass found for its query row j: the row's three pools, and its old-row
// candidates in ascending row order. Built on demand from the lanes' shortlists, so that the
// refinement of each query row reuses the memory of the one before; safe to call concurrently.
QueryCandidates candidatesOf(const SearchInput& input, const ScanBuffers& buffers, size_t j);

}  // namespace vecscan
