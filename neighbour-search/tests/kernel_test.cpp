// Tests of the kernel's set-up (norms, old-row tables from the lists file) and block scan.
#include "neighbour-search/kernel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "neighbour-search/lists_file.h"
#include "neighbour-search/refine.h"
#include "neighbour-search/tests/test_data.h"

namespace vecscan {
namespace {

using testing::Dataset;
using ::testing::ElementsAre;
using testing::StoredRecord;

const float INF = std::numeric_limits<float>::infinity();
const uint32_t NO_ROW = NO_WORST_ROW;

// The input of a dataset whose files live in the given buffers.
SearchInput inputOf(const Dataset& data, const std::vector<std::byte>& lists) {
  SearchInput input;
  input.D = data.dims;
  input.N = data.rows;
  input.K = data.k;
  input.reverseUpTo = static_cast<int64_t>(data.records.size());
  input.recordBytes = listsRecordBytes(data.k);
  input.vectors = data.vectors;
  input.groups = data.groups;
  if (input.reverseUpTo > 0) input.listData = lists;
  return input;
}

Dataset fourRows() {
  Dataset data;
  data.dims = 2;
  data.rows = 4;
  data.vectors = {0, 0, 1, 0, 0, 2, 3, 4};
  data.groups = {1, 10, 1, 20, 2, 10, 1, 10};
  data.k = {2, 1, 3};
  return data;
}

TEST(OldRowTablesTest, ReadsCountsAndTheWorstSlotOfFullLists) {
  Dataset data = fourRows();
  StoredRecord full;
  full.present = 1;
  full.lists[0] = {{3, 1.0f}, {12, 4.0f}};  // full: worst is slot 1
  full.lists[1] = {{2, 0.5f}};              // full: worst is slot 2 (list 1's area)
  full.lists[2] = {{1, 7.0f}, {2, 8.0f}};   // 2 of 3: not full
  StoredRecord absent;
  absent.present = 0;
  absent.lists[0] = {{1, 1.0f}, {2, 2.0f}};
  absent.rawCounts = std::array<uint8_t, 3>{255, 255, 255};  // ignored: not present
  StoredRecord flagTwo = full;
  flagTwo.present = 2;
  StoredRecord lastFull;
  lastFull.present = 1;
  lastFull.lists[2] = {{9, 1.0f}, {8, 2.0f}, {7, 3.5f}};  // the very last slot of the record
  data.records = {full, absent, flagTwo, lastFull};
  const std::vector<std::byte> lists = testing::listsFileOf(data);
  WorkerPool workers(3);
  for (const SearchInput& input : {inputOf(data, lists), testing::copying(inputOf(data, lists))}) {
    const std::optional<OldRowTables> read = readOldRowTables(input, workers);
    ASSERT_TRUE(read);
    const OldRowTables& tables = *read;
    EXPECT_THAT(tables.listCounts[0], ElementsAre(2, 0, 0, 0));
    EXPECT_THAT(tables.listCounts[1], ElementsAre(1, 0, 0, 0));
    EXPECT_THAT(tables.listCounts[2], ElementsAre(2, 0, 0, 3));
    EXPECT_THAT(tables.worstDists[0], ElementsAre(4.0f, INF, INF, INF));
    EXPECT_THAT(tables.worstDists[1], ElementsAre(0.5f, INF, INF, INF));
    EXPECT_THAT(tables.worstDists[2], ElementsAre(INF, INF, INF, 3.5f));
    EXPECT_THAT(tables.worstRows[0], ElementsAre(12, NO_ROW, NO_ROW, NO_ROW));
    EXPECT_THAT(tables.worstRows[1], ElementsAre(2, NO_ROW, NO_ROW, NO_ROW));
    EXPECT_THAT(tables.worstRows[2], ElementsAre(NO_ROW, NO_ROW, NO_ROW, 7));
  }
}

TEST(OldRowTablesTest, OnlyOldRowsBelowTheRowCountGetEntries) {
  Dataset data = fourRows();
  data.records.resize(6);
  const std::vector<std::byte> lists = testing::listsFileOf(data);
  WorkerPool workers(2);
  const OldRowTables tables = *readOldRowTables(inputOf(data, lists), workers);
  EXPECT_EQ(tables.rows, 4);
  EXPECT_EQ(tables.listCounts[0].size(), 4u);
}

TEST(OldRowTablesTest, FindsCountsAboveTheListLength) {
  Dataset data = fourRows();
  data.records.resize(3);
  data.records[2].present = 1;
  data.records[2].rawCounts = std::array<uint8_t, 3>{2, 1, 4};  // list 2 holds at most 3
  std::vector<std::byte> lists = testing::listsFileOf(data);
  WorkerPool workers(3);
  EXPECT_FALSE(readOldRowTables(inputOf(data, lists), workers));
  EXPECT_FALSE(readOldRowTables(testing::copying(inputOf(data, lists)), workers));
  data.records[2].present = 0;  // the same counts in a record that is not present are ignored
  lists = testing::listsFileOf(data);
  EXPECT_TRUE(readOldRowTables(inputOf(data, lists), workers));
}

// The records are read in pieces of about a mebibyte shared among the workers; records of rows
// at or beyond N have no table entries but are checked all the same.
TEST(OldRowTablesTest, FindsABadRecordInAnyPiece) {
  Dataset data = fourRows();
  data.records.resize(100'000);  // several mebibytes of records
  const std::vector<std::byte> sound = testing::listsFileOf(data);
  WorkerPool workers(4);
  EXPECT_TRUE(readOldRowTables(testing::copying(inputOf(data, sound)), workers));
  for (const size_t row : {size_t{99'999}, size_t{30'002}, size_t{1}}) {
    Dataset bad = data;
    bad.records[row].present = 1;
    bad.records[row].rawCounts = std::array<uint8_t, 3>{9, 0, 0};
    const std::vector<std::byte> lists = testing::listsFileOf(bad);
    EXPECT_FALSE(readOldRowTables(testing::copying(inputOf(bad, lists)), workers)) << row;
  }
}

TEST(NormsTest, SumsSquaresAndTakesTheLargest) {
  const Dataset data = fourRows();
  WorkerPool workers(3);
  SearchOptions options;
  options.normChunk = 1;
  const Norms norms = computeNorms(inputOf(data, {}), options, workers);
  EXPECT_THAT(norms.norms, ElementsAre(0.0f, 1.0f, 4.0f, 25.0f));
  EXPECT_THAT(computeNorms(testing::copying(inputOf(data, {})), options, workers).norms,
              ElementsAre(0.0f, 1.0f, 4.0f, 25.0f));
  EXPECT_EQ(norms.maxNorm, 25.0f);
  EXPECT_EQ(tolerance(norms, 2), (25.0f + 4.0f) * 0.0004f + 0.000001f);
  Dataset empty;
  const Norms none = computeNorms(inputOf(empty, {}), options, workers);
  EXPECT_TRUE(none.norms.empty());
  EXPECT_EQ(none.maxNorm, 0.0f);
}

// Rows whose squared norm lies beyond FILTER_NORM_LIMIT (2^125), overflows, or is NaN are left
// out of the largest norm and listed apart, whether the norms come first or from the first pass.
TEST(NormsTest, RowsBeyondTheFilterAreListedApart) {
  Dataset data;
  data.dims = 2;
  data.rows = 7;
  data.vectors = {3e18f, 4e18f,  // 2.5e37: within the filter, the largest
                  7e18f, 0.0f,   // 4.9e37: beyond it, still finite
                  1.0f,  2e19f,  // 4e38: overflows single precision
                  1.0f,  2.0f,  std::nanf(""), 1.0f, -INF, 0.0f, 0.0f, -0.0f};
  data.groups.assign(14, 0);
  WorkerPool workers(2);
  const SearchInput input = inputOf(data, {});
  const Norms known = computeNorms(input, {.normChunk = 2}, workers);
  EXPECT_THAT(known.norms, ElementsAre(2.5e37f, INF, INF, 5.0f, INF, INF, 0.0f));
  EXPECT_EQ(known.maxNorm, 2.5e37f);
  EXPECT_THAT(known.outside, ElementsAre(1, 2, 4, 5));
  EXPECT_TRUE(outsideFilter(known, 1));
  EXPECT_FALSE(outsideFilter(known, 0));
  EXPECT_EQ(assumedMaxNorm(input, 7, workers), 5e37f);
  Norms filled = known;
  filled.maxNorm = 0.0f;
  filled.outside = {3};
  finishNorms(filled);
  EXPECT_EQ(filled.maxNorm, known.maxNorm);
  EXPECT_EQ(filled.outside, known.outside);
}

std::vector<int64_t> rowsOf(const Pool& pool) {
  std::vector<int64_t> rows;
  for (const size_t position : sortedPositions(pool))
    rows.push_back(pool.rows[position]);
  return rows;
}

TEST(ScanPassTest, FillsPoolsByGroupAndRecordsCandidatesInRowOrder) {
  Dataset data = fourRows();
  StoredRecord full;
  full.present = 1;
  full.lists[0] = {{2, 0.5f}, {3, 0.75f}};  // worst 0.75: far rows cannot enter
  data.records = {full, StoredRecord{}, StoredRecord{}};
  const std::vector<std::byte> lists = testing::listsFileOf(data);
  for (const SearchInput& input : {inputOf(data, lists), testing::copying(inputOf(data, lists)),
                                   testing::touchedInPart(inputOf(data, lists))}) {
    // Tiles of one row up to all rows, and passes of one block or of one block per query.
    for (const SearchOptions options : {SearchOptions{.rowChunk = 1}, SearchOptions{.rowChunk = 3},
                                        SearchOptions{.queryBlock = 1, .rowChunk = 3},
                                        SearchOptions{.queryBlock = 1, .rowChunk = 8192}}) {
      const int64_t chunk = options.rowChunk;
      WorkerPool workers(2);
      const Norms norms = computeNorms(input, options, workers);
      const OldRowTables tables = *readOldRowTables(input, workers);
      ScanBuffers buffers = makeScanBuffers(input, 2);
      const std::vector<int64_t> block = {3, 1};
      scanPass(input, norms, tables, options, block, buffers, workers);
      const std::vector<QueryCandidates> found = testing::candidatesOfPass(input, buffers, 2);
      // Query row 3 at (3, 4): rows 2, 1, 0 at 13, 20, 25; first group 1 holds rows 0 and 1;
      // second group 10 holds rows 0 and 2.
      EXPECT_EQ(rowsOf(found[0].pools[0]), (std::vector<int64_t>{2, 1, 0})) << chunk;
      EXPECT_EQ(rowsOf(found[0].pools[1]), (std::vector<int64_t>{1, 0}));
      EXPECT_EQ(rowsOf(found[0].pools[2]), (std::vector<int64_t>{2, 0}));
      // Old row 0 is full in list 0 only; its lists 1 and 2 and rows 1 and 2 are not full.
      const std::vector<std::pair<uint32_t, uint32_t>> expected3 = {{0, 1}, {0, 2}, {1, 0},
                                                                    {1, 1}, {2, 0}, {2, 2}};
      std::vector<std::pair<uint32_t, uint32_t>> got3;
      for (const Candidate& c : found[0].candidates)
        got3.emplace_back(c.row, c.list);
      EXPECT_EQ(got3, expected3);
      // Query row 1 at (1, 0): distance 1 from row 0 is beyond the stored worst 0.75.
      // Its second group 20 is its own alone: pool 2 stays empty.
      EXPECT_TRUE(found[1].pools[2].keys.empty());
      std::vector<std::pair<uint32_t, uint32_t>> got1;
      for (const Candidate& c : found[1].candidates)
        got1.emplace_back(c.row, c.list);
      EXPECT_EQ(got1, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 0}}));
    }
  }
}

// Without old rows the first pass's tiles compute the norms as they read the rows: the norms and
// the final lists are those of a separate pass, whichever lane reads a query's own row. (The
// pools themselves may differ: they depend on which lane took which tile.)
TEST(ScanPassTest, FillingTheNormsInTheFirstPassChangesNothing) {
  const Dataset data = testing::generate(
      {.rows = 203, .dims = 5, .k = {4, 2, 3}, .firstGroups = 4, .valueRange = 3, .seed = 23});
  const std::vector<std::byte> noLists;
  const std::vector<int64_t> block = {0, 57, 202, 57, 100};
  for (const SearchInput& input :
       {inputOf(data, noLists), testing::copying(inputOf(data, noLists))}) {
    const SearchOptions options{.queryBlock = 2, .rowChunk = 17, .threads = 4};
    WorkerPool workers(options.threads);
    const Norms known = computeNorms(input, options, workers);
    const OldRowTables tables = *readOldRowTables(input, workers);
    ScanBuffers buffers = makeScanBuffers(input, static_cast<int64_t>(block.size()));
    scanPass(input, known, tables, options, block, buffers, workers);
    const std::vector<QueryCandidates> expected =
        testing::candidatesOfPass(input, buffers, block.size());
    Norms filled = unfilledNorms(input);
    scanFirstPassFillingNorms(input, filled, tables, options, block, buffers, workers, 0.0f);
    finishNorms(filled);
    const std::vector<QueryCandidates> found =
        testing::candidatesOfPass(input, buffers, block.size());
    EXPECT_TRUE(std::equal(filled.norms.begin(), filled.norms.end(), known.norms.begin(),
                           known.norms.end()));
    EXPECT_EQ(filled.maxNorm, known.maxNorm);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t j = 0; j < found.size(); ++j) {
      for (size_t list = 0; list < 3; ++list) {
        const auto finalOf = [&](const QueryCandidates& candidates) {
          return testing::finalListOfPool(input, known, block[j], static_cast<int>(list),
                                          candidates.pools[list], candidates.leftOut[list]);
        };
        const RankedRows want = finalOf(expected[j]);
        const RankedRows got = finalOf(found[j]);
        EXPECT_EQ(got.rows, want.rows) << "query " << block[j] << " list " << list;
        EXPECT_EQ(got.dists, want.dists) << "query " << block[j] << " list " << list;
      }
    }
  }
}

}  // namespace
}  // namespace vecscan
