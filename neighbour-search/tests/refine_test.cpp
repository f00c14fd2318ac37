// Tests of the exact refinement: the measuring of the contenders, and the full scan that replaces
// a pool whose bound proves nothing.
#include "neighbour-search/refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include "neighbour-search/tests/test_data.h"

namespace vecscan {
namespace {

using testing::Dataset;

constexpr float INF = std::numeric_limits<float>::infinity();

SearchInput inputOf(const Dataset& data) {
  SearchInput input;
  input.D = data.dims;
  input.N = data.rows;
  input.K = data.k;
  input.vectors = data.vectors;
  input.groups = data.groups;
  return input;
}

// The best K[list] rows of the list by brute force over the reference distance.
RankedRows bruteForce(const Dataset& data, int64_t q, int list) {
  std::vector<int64_t> rows;
  for (int64_t row = 0; row < data.rows; ++row) {
    const auto offset = static_cast<size_t>(list - 1);
    const bool inList = list == 0 || data.groups[static_cast<size_t>(2 * row) + offset] ==
                                         data.groups[static_cast<size_t>(2 * q) + offset];
    if (row != q && inList) rows.push_back(row);
  }
  std::vector<float> dists;
  for (const int64_t row : rows)
    dists.push_back(testing::referenceDistance(data, q, row));
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return before(dists[a], rows[a], dists[b], rows[b]);
  });
  order.resize(std::min(order.size(), static_cast<size_t>(data.k[static_cast<size_t>(list)])));
  RankedRows ranked;
  for (const size_t position : order) {
    ranked.rows.push_back(rows[position]);
    ranked.dists.push_back(dists[position]);
  }
  return ranked;
}

Pool poolOf(const std::vector<float>& keys) {
  Pool pool = makePool(static_cast<int64_t>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i)
    offer(pool, keys[i], static_cast<int64_t>(i));
  return pool;
}

TEST(ContendersTest, DropsOnlyRowsBeyondTheLengthThBestByTwiceTheBound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> keys;  // of rows 0, 1, 2, ...
    size_t length;
    float bound;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {{10.0f, 1.0f, 3.0f, 2.0f, 5.0f, 5.1f}, 2, 1.5f, {1, 2, 3, 4}},  // limit 2 + 3 = 5
      {{4.0f, 4.0f, 4.0f, 9.0f}, 1, 0.0f, {0, 1, 2}},  // ties with the length-th all stay
      {{1.0f, 2.0f}, 2, 0.0f, {0, 1}},                 // no more rows than the length
      {{1.0f, 2.0f, 50.0f}, 0, 0.0f, {0, 1, 2}},       // nothing to rank: nothing dropped
      {{1.0f, 2.0f, 50.0f}, 1, nan, {0, 1, 2}},
      {{1.0f, nan, 50.0f}, 1, 1.0f, {0, 1}},  // a NaN key is never proved far
      {{nan, nan, 50.0f}, 2, 1.0f, {0, 1, 2}},
      {{-3.0f, -1.0f, 4.0f, 0.5f}, 2, 1.0f, {0, 1, 3}},  // approximations may fall below 0
  };
  for (const Case& c : cases) {
    const std::pmr::vector<int64_t> kept = contenders(poolOf(c.keys), c.length, c.bound);
    std::vector<int64_t> got(kept.begin(), kept.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.keys.size() << " " << c.length;
  }
}

// The table of contenders comes first, then each group of query rows writes only its own share
// of the spare memory, so that groups filled on different threads never meet; whatever does not
// fit goes on in the heap.
TEST(ContenderMemoryTest, TableAndGroupsKeepToTheirPartsThenUseTheHeap) {
  alignas(64) std::array<std::byte, 128 + 3 * 256> spare{};  // a table of 128, shares of 256
  ContenderMemory memory(spare, 3, 100);
  const auto offsetOf = [&](const int64_t* table) {
    return reinterpret_cast<uintptr_t>(table) - reinterpret_cast<uintptr_t>(spare.data());
  };
  std::pmr::vector<int64_t> table(memory.ofTable());
  table.reserve(12);
  std::pmr::vector<int64_t> first(memory.ofGroup(0));
  first.reserve(16);
  std::pmr::vector<int64_t> second(memory.ofGroup(1));
  second.reserve(32);
  std::pmr::vector<int64_t> beyond(memory.ofGroup(0));
  beyond.reserve(32);  // 256 bytes: more than group 0 has left
  EXPECT_LT(offsetOf(table.data()), 128u);
  EXPECT_GE(offsetOf(first.data()), 128u);
  EXPECT_LT(offsetOf(first.data()), 128u + 256u);
  EXPECT_GE(offsetOf(second.data()), 128u + 256u);
  EXPECT_LT(offsetOf(second.data()), 128u + 512u);
  EXPECT_GE(offsetOf(beyond.data()), spare.size());  // outside the spare memory
  ContenderMemory none({}, 2, 100);
  std::pmr::vector<int64_t> onHeap({1, 2, 3}, none.ofGroup(1));
  std::pmr::vector<int64_t> tableOnHeap({4, 5}, none.ofTable());
  EXPECT_EQ(onHeap[2], 3);
  EXPECT_EQ(tableOnHeap[1], 5);
}

// A row turned away before it reached the pool (by a lane's shortlist) is not lost: with its
// distance as the bound on the rows left out, the final list still holds it, whether the pool
// is full or not.
TEST(RefineTest, RowsLeftOutOfThePoolAreNotLost) {
  const Dataset data =
      testing::generate({.rows = 40, .dims = 3, .k = {3, 2, 2}, .valueRange = 0, .seed = 41});
  const SearchInput input = inputOf(data);
  WorkerPool workers(1);
  const Norms norms = computeNorms(input, {}, workers);
  const int64_t q = 5;
  const RankedRows expected = bruteForce(data, q, 0);
  const int64_t best = expected.rows[0];
  for (const int64_t cap : {10, 39}) {
    Pool pool = makePool(cap);
    for (int64_t row = 0; row < data.rows; ++row) {
      if (row != q && row != best) offer(pool, testing::referenceDistance(data, q, row), row);
    }
    const float leftOut = testing::referenceDistance(data, q, best);
    const RankedRows final = testing::finalListOfPool(input, norms, q, 0, pool, leftOut);
    EXPECT_EQ(final.rows, expected.rows) << "cap " << cap;
    EXPECT_EQ(final.dists, expected.dists) << "cap " << cap;
  }
}

// A large common offset makes the norms, and so the tolerance of the approximate distances,
// far larger than the gaps between distances: full pools prove nothing and every such list
// comes from the full scan, which must still be exact (ties included: values are integers).
// With `copied`, rows are read through a copier, as from an open file: a full scan then reads
// them in chunks (the wide rows take several).
TEST(RefineTest, LargeCommonOffsetForcesTheFullScanAndStaysExact) {
  struct Case {
    int64_t valueRange;
    int64_t dims;
    bool copied;
  };
  for (const Case c :
       {Case{0, 7, false}, Case{3, 7, false}, Case{3, 7, true}, Case{3, 500, true}}) {
    const int64_t valueRange = c.valueRange;
    const Dataset data = testing::generate({.rows = 301,
                                            .dims = c.dims,
                                            .k = {5, 3, 4},
                                            .firstGroups = 2,
                                            .secondGroups = 3,
                                            .valueRange = valueRange,
                                            .offset = 4096.0f,
                                            .seed = 31});
    // Copied rows: half of them read in place, half copied.
    const SearchInput input = c.copied ? testing::touchedInPart(inputOf(data)) : inputOf(data);
    const SearchOptions options{.rowChunk = 37, .threads = 3};
    WorkerPool workers(options.threads);
    const Norms norms = computeNorms(input, options, workers);
    const OldRowTables tables = *readOldRowTables(input, workers);
    const std::vector<int64_t> block = {0, 150, 299, 300};
    ScanBuffers buffers = makeScanBuffers(input, static_cast<int64_t>(block.size()));
    scanPass(input, norms, tables, options, block, buffers, workers);
    const std::vector<QueryCandidates> found =
        testing::candidatesOfPass(input, buffers, block.size());
    for (size_t j = 0; j < block.size(); ++j) {
      for (int list = 0; list < 3; ++list) {
        const Pool& pool = found[j].pools[static_cast<size_t>(list)];
        const float leftOut = found[j].leftOut[static_cast<size_t>(list)];
        // Rows lie outside the pool, and the bound on them is useless: even the best pooled
        // distance lies within the tolerance.
        ASSERT_TRUE(full(pool) || leftOut != INF) << block[j] << " " << list;
        const float outside = std::min(full(pool) ? worst(pool) : INF, leftOut);
        EXPECT_LE(outside - tolerance(norms, block[j]), 0.0f);
        const RankedRows expected = bruteForce(data, block[j], list);
        const RankedRows fallback = slowTopK(input, block[j], list);
        EXPECT_EQ(fallback.rows, expected.rows) << valueRange << " " << block[j] << " " << list;
        EXPECT_EQ(fallback.dists, expected.dists);
        const RankedRows final =
            testing::finalListOfPool(input, norms, block[j], list, pool, leftOut);
        EXPECT_EQ(final.rows, expected.rows);
        EXPECT_EQ(final.dists, expected.dists);
      }
    }
  }
}

// Both ways of measuring give every contender its exact distance from the query row, with rows
// read in place or copied: the sweep, over rows that fill several of its chunks (2000 values a
// row: chunks of 131 rows, the last one of 39), and the gathering, query by query. Contenders
// repeat across lists and queries, as they do in a pass.
// A candidate recorded against a looser tolerance than that of the largest norm counts only when
// its approximate distance passes the stored threshold with the true one; the exact check decides
// among those that do.
TEST(SplicesTest, CandidatesCountOnlyWhenTheirApproximateDistancePassesTheThreshold) {
  SearchInput input;
  input.K = {1, 1, 1};
  Norms norms;
  norms.norms.assign(3, 0.0f);  // query row 2 of norm 0: the tolerance is 1e-6 + 0.0004 · 2500
  norms.maxNorm = 2500.0f;
  OldRowTables tables;
  tables.rows = 2;
  for (size_t list = 0; list < 3; ++list) {
    tables.listCounts[list].assign(2, 1);  // full lists of one entry: (row 1, 4.0) ...
    tables.worstDists[list].assign(2, 4.0f);
    tables.worstRows[list].assign(2, 1);
  }
  tables.worstDists[1][0] = INF;  // ... but list 1 of old row 0 is not full
  tables.listCounts[1][0] = 0;
  const float t = tolerance(norms, 2);
  const std::vector<Candidate> candidates = {
      {0, 0, 4.0f + t - 0.01f, 3.0f},  // passes, and beats the worst entry
      {0, 2, 4.0f + t + 0.01f, 3.0f},  // beyond the threshold: dropped, whatever its exact
      {1, 0, 3.9f, 4.5f},              // passes, but loses to the worst entry
      {0, 1, 1e30f, 9.0f},             // a list that is not full takes any candidate
  };
  const std::vector<Splice> splices = splicesOf(input, norms, tables, 2, candidates);
  ASSERT_EQ(splices.size(), 2u);
  EXPECT_EQ(splices[0].old, 0);
  EXPECT_EQ(splices[0].list, 0);
  EXPECT_EQ(splices[0].dist, 3.0f);
  EXPECT_EQ(splices[1].old, 0);
  EXPECT_EQ(splices[1].list, 1);
  EXPECT_EQ(splices[1].dist, 9.0f);
}

// Rows repeat across lists, and the rows of list 1 come with their distances already known, as an
// old-row candidate's: each other row is measured once, and every contender gets its distance.
TEST(RefineTest, SweepAndGatherMeasureEveryContenderExactly) {
  const Dataset data = testing::generate({.rows = 301, .dims = 2000, .valueRange = 0, .seed = 5});
  const std::vector<int64_t> queries = {0, 150, 300, 7, 150};
  std::vector<ContenderRows> contenders(queries.size());
  std::vector<const float*> queryRows;
  for (size_t j = 0; j < queries.size(); ++j) {
    queryRows.push_back(data.vectors.data() + queries[j] * data.dims);
    for (size_t list = 0; list < 3; ++list) {
      for (size_t i = 0; i < 3 + list + j; ++i)
        contenders[j].rows[list].push_back(static_cast<int64_t>((j * 37 + i * 53) % 301));
    }
    std::vector<int64_t> knownRows(contenders[j].rows[1].begin(), contenders[j].rows[1].end());
    std::sort(knownRows.begin(), knownRows.end());
    std::vector<Candidate> known;
    for (const int64_t row : knownRows) {
      known.push_back(
          {static_cast<uint32_t>(row), 1, 0.0f, testing::referenceDistance(data, queries[j], row)});
    }
    knownDistances(contenders[j], known);
    const std::pmr::vector<int64_t>& unmeasured = contenders[j].unmeasured;
    EXPECT_TRUE(std::adjacent_find(unmeasured.begin(), unmeasured.end(), std::greater_equal<>()) ==
                unmeasured.end())
        << "not ascending, or a row twice";
    for (const int64_t row : knownRows)
      EXPECT_FALSE(std::binary_search(unmeasured.begin(), unmeasured.end(), row)) << row;
  }
  WorkerPool workers(3);
  for (const bool copied : {false, true}) {
    const SearchInput input = copied ? testing::touchedInPart(inputOf(data)) : inputOf(data);
    std::vector<ContenderRows> swept = contenders;
    LargeVector<float> scratch;
    measureBySweep(input, queryRows, swept, workers, scratch);
    std::vector<ContenderRows> gathered = contenders;
    for (size_t j = 0; j < queries.size(); ++j)
      measureByGather(input, queries[j], gathered[j]);
    for (size_t j = 0; j < queries.size(); ++j) {
      for (size_t list = 0; list < 3; ++list) {
        const std::pmr::vector<int64_t>& rows = contenders[j].rows[list];
        for (size_t i = 0; i < rows.size(); ++i) {
          const float expected = testing::referenceDistance(data, queries[j], rows[i]);
          EXPECT_EQ(swept[j].exact[list][i], expected) << copied << " " << j << " " << rows[i];
          EXPECT_EQ(gathered[j].exact[list][i], expected) << copied << " " << j << " " << rows[i];
        }
      }
    }
  }
}

}  // namespace
}  // namespace vecscan
