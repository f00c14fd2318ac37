// Fuzz target: a small job decoded from the bytes (rows, dimensions, list lengths, groups, stored
// lists, query rows and values with ties, duplicates, signed zeros, subnormals and huge finite
// values) searched in process with small ragged block sizes on one or three threads. With finite
// values the answer must equal the brute-force reference byte for byte; with NaN or infinite
// values every entry must still be a row of its list at its exact distance, the lists as long as
// their groups allow, and the answer the same as with the program's default sizes.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <vector>

#include "neighbour-search/answer.h"
#include "neighbour-search/lists_file.h"
#include "neighbour-search/search.h"
#include "neighbour-search/tests/test_data.h"

namespace {

using vecscan::testing::Dataset;
using vecscan::testing::StoredEntry;
using vecscan::testing::StoredRecord;

void check(bool holds) {
  if (!holds) std::abort();
}

// The input bytes in order; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  int64_t below(int64_t limit) { return limit <= 1 ? 0 : next() % limit; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr float FLOAT_MAX = std::numeric_limits<float>::max();
constexpr float INF = std::numeric_limits<float>::infinity();

// Values that sit on the edges: signed zeros, subnormals, the smallest normal, norms around the
// filter's limit (2^125, a value of about 6.5e18) and the largest finite values.
constexpr std::array<float, 24> EDGE_VALUES = {
    0.0f,    -0.0f,   1e-40f,   -1e-45f, 1.17549435e-38f, 1e-20f,     0.5f,    -3.0f,
    6.5e18f, 6.6e18f, -6.6e18f, 1e19f,   -1.3e19f,        1.9e19f,    2e19f,   -2e19f,
    1e30f,   3e37f,   -3e37f,   1e38f,   FLOAT_MAX,       -FLOAT_MAX, 1.5e19f, 7e18f};

// Row scales: most rows small, some subnormal-ish, some around or beyond the filter's limit.
constexpr std::array<float, 8> ROW_SCALES = {1.0f,  1.0f,    1.0f,  1e-20f,
                                             1e18f, 6.5e18f, 1e19f, 3e37f};

float valueOf(Bytes& bytes, float scale, bool nonFinite) {
  const uint8_t v = bytes.next();
  if (v < 144) return static_cast<float>(v % 9 - 4) * scale;  // small integers: ties
  if (v < 208) return (static_cast<float>(v - 144) / 32.0f - 1.0f) * scale;
  const size_t edge = static_cast<size_t>(v - 208);
  if (edge < EDGE_VALUES.size()) return EDGE_VALUES[edge];
  if (!nonFinite) return 1.0f;
  switch (edge % 3) {
    case 0:
      return INF;
    case 1:
      return -INF;
    default:
      return std::numeric_limits<float>::quiet_NaN();
  }
}

// A stored distance: mostly the true one of the pair, so that ties with query rows decide.
float storedDistance(Bytes& bytes, const Dataset& data, int64_t old, uint32_t row) {
  const uint8_t v = bytes.next();
  if (v < 192 && old < data.rows && row < data.rows)
    return vecscan::testing::referenceDistance(data, old, row);
  constexpr std::array<float, 8> OTHERS = {
      0.0f, 1.0f, 1e38f, INF, -INF, -1.0f, 3e-41f, std::numeric_limits<float>::quiet_NaN()};
  return OTHERS[v % OTHERS.size()];
}

StoredRecord recordOf(Bytes& bytes, const Dataset& data, int64_t old) {
  StoredRecord record;
  const uint8_t kind = bytes.next();
  record.present = kind % 8 < 6 ? 1 : (kind % 8 == 6 ? 0 : 2);
  for (size_t list = 0; list < 3; ++list) {
    const int64_t count = bytes.below(data.k[list] + 1);
    for (int64_t e = 0; e < count; ++e) {
      const uint8_t pick = bytes.next();
      const uint32_t row = pick == 255
                               ? std::numeric_limits<uint32_t>::max()
                               : static_cast<uint32_t>(pick % std::max<int64_t>(data.rows, 1));
      record.lists[list].push_back({row, storedDistance(bytes, data, old, row)});
    }
  }
  if (record.present != 1) record.rawCounts = std::array<uint8_t, 3>{bytes.next(), 0, bytes.next()};
  return record;
}

struct Decoded {
  Dataset data;
  std::vector<int64_t> queries;
  vecscan::SearchOptions options;
  bool threeThreads = false;
  int copyMode = 0;  // 0: in place, 1: copied, 2: copied in part
  bool finite = true;
};

Decoded decode(Bytes& bytes) {
  Decoded job;
  Dataset& data = job.data;
  // Enough rows that every pool can fill (K[0] + 64 pairs at most) and the lanes cut theirs.
  data.rows = bytes.below(81);
  data.dims = 1 + bytes.below(6);
  for (int64_t& length : data.k)
    length = 1 + bytes.below(10);
  const uint8_t groupCounts = bytes.next();
  const int64_t firstGroups = 1 + groupCounts % 4;
  const int64_t secondGroups = 1 + groupCounts / 4 % 4;
  const int64_t reverseUpTo = bytes.below(data.rows + 2);
  const int64_t queryCount =
      data.rows == 0 ? 0 : bytes.below(std::min<int64_t>(2 * data.rows, 16) + 1);
  const uint8_t mode = bytes.next();
  // Three threads one time in four: waking them costs more than a small search.
  job.threeThreads = mode % 4 == 3;
  job.copyMode = mode / 4 % 3;
  const bool nonFinite = mode / 12 % 4 == 3;
  job.options.queryBlock = 1 + bytes.below(8);
  job.options.rowChunk = 1 + bytes.below(9);
  job.options.normChunk = 1 + bytes.below(5);
  // One pass, or two or three passes of whole blocks: each pass wakes the workers a few times,
  // which costs more than the search of a small job.
  const int64_t passes = 1 + bytes.below(3);
  const int64_t blocks = (queryCount + job.options.queryBlock - 1) / job.options.queryBlock;
  job.options.passBlocks = passes == 1 ? 0 : std::max<int64_t>(1, (blocks + passes - 1) / passes);
  job.options.productQueries = 1 + bytes.below(5);
  job.options.normSample = 1 + bytes.below(9);
  for (int64_t j = 0; j < queryCount; ++j)
    job.queries.push_back(bytes.below(data.rows));
  data.vectors.resize(static_cast<size_t>(data.rows * data.dims));
  for (int64_t row = 0; row < data.rows; ++row) {
    const uint8_t shape = bytes.next();
    float* values = &data.vectors[static_cast<size_t>(row * data.dims)];
    if ((shape & 0x80) != 0 && row > 0) {  // a duplicate of an earlier row
      std::copy_n(&data.vectors[static_cast<size_t>(bytes.below(row) * data.dims)], data.dims,
                  values);
    } else {
      const float scale = ROW_SCALES[shape % ROW_SCALES.size()];
      for (int64_t d = 0; d < data.dims; ++d)
        values[d] = valueOf(bytes, scale, nonFinite);
    }
    const uint8_t groups = bytes.next();
    data.groups.push_back(static_cast<int32_t>(groups % firstGroups));
    data.groups.push_back(static_cast<int32_t>(groups / 16 % secondGroups) - 7);
  }
  job.finite = std::all_of(data.vectors.begin(), data.vectors.end(),
                           [](float value) { return std::isfinite(value); });
  for (int64_t old = 0; old < reverseUpTo; ++old)
    data.records.push_back(recordOf(bytes, data, old));
  return job;
}

vecscan::SearchInput inputOf(const Dataset& data, const std::vector<std::byte>& lists) {
  vecscan::SearchInput input;
  input.D = data.dims;
  input.N = data.rows;
  input.K = data.k;
  input.reverseUpTo = static_cast<int64_t>(data.records.size());
  input.recordBytes = vecscan::listsRecordBytes(data.k);
  input.vectors = data.vectors;
  input.groups = data.groups;
  if (input.reverseUpTo > 0) input.listData = lists;
  return input;
}

bool inList(const Dataset& data, int list, int64_t q, int64_t row) {
  if (list == 0) return true;
  const auto offset = static_cast<size_t>(list - 1);
  return data.groups[static_cast<size_t>(2 * row) + offset] ==
         data.groups[static_cast<size_t>(2 * q) + offset];
}

// The same distance: the same bits, or NaN both (whose bits depend on how it arose).
bool sameDistance(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (a != a && b != b);
}

// What holds whatever the values: each list holds as many rows as its group allows, distinct,
// in its group, never the query row, each at its exact distance; each splice is of an old row,
// a query row of its group, at their exact distance, in (old, list, row) order.
void checkShape(const Decoded& job, const vecscan::SearchResult& result) {
  const Dataset& data = job.data;
  for (size_t p = 0; p < job.queries.size(); ++p) {
    const int64_t q = job.queries[p];
    for (int list = 0; list < 3; ++list) {
      const auto l = static_cast<size_t>(list);
      const std::vector<int64_t>& rows = result.lists[p].rows[l];
      int64_t members = 0;
      for (int64_t row = 0; row < data.rows; ++row)
        members += row != q && inList(data, list, q, row) ? 1 : 0;
      check(static_cast<int64_t>(rows.size()) == std::min(members, data.k[l]));
      check(result.lists[p].dists[l].size() == rows.size());
      std::vector<int64_t> distinct = rows;
      std::sort(distinct.begin(), distinct.end());
      check(std::adjacent_find(distinct.begin(), distinct.end()) == distinct.end());
      for (size_t e = 0; e < rows.size(); ++e) {
        check(rows[e] >= 0 && rows[e] < data.rows && rows[e] != q &&
              inList(data, list, q, rows[e]));
        check(sameDistance(result.lists[p].dists[l][e],
                           vecscan::testing::referenceDistance(data, q, rows[e])));
      }
    }
  }
  const int64_t oldRows = std::min<int64_t>(static_cast<int64_t>(data.records.size()), data.rows);
  for (size_t s = 0; s < result.splices.size(); ++s) {
    const vecscan::Splice& splice = result.splices[s];
    check(splice.old >= 0 && splice.old < oldRows && splice.old != splice.row);
    check(splice.list >= 0 && splice.list < 3);
    check(std::find(job.queries.begin(), job.queries.end(), splice.row) != job.queries.end());
    check(inList(data, static_cast<int>(splice.list), splice.row, splice.old));
    check(sameDistance(splice.dist,
                       vecscan::testing::referenceDistance(data, splice.row, splice.old)));
    if (s > 0) {
      const vecscan::Splice& before = result.splices[s - 1];
      check(std::tie(before.old, before.list, before.row) <=
            std::tie(splice.old, splice.list, splice.row));
    }
  }
}

std::vector<std::byte> answerOf(const Decoded& job, const vecscan::SearchResult& result) {
  std::vector<std::byte> answer;
  check(vecscan::encodeAnswer(job.queries, result.lists, result.splices,
                              [&answer](std::span<const std::byte> piece) {
                                answer.insert(answer.end(), piece.begin(), piece.end());
                                return true;
                              }));
  return answer;
}

vecscan::WorkerPool& workersOf(bool threeThreads) {
  static vecscan::WorkerPool one(1);
  static vecscan::WorkerPool three(3);
  return threeThreads ? three : one;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  const Decoded job = decode(bytes);
  const std::vector<std::byte> lists = vecscan::testing::listsFileOf(job.data);
  vecscan::SearchInput input = inputOf(job.data, lists);
  if (job.copyMode == 1) input = vecscan::testing::copying(input);
  if (job.copyMode == 2) input = vecscan::testing::touchedInPart(input);
  vecscan::WorkerPool& workers = workersOf(job.threeThreads);
  const std::optional<vecscan::OldRowTables> tables = vecscan::readOldRowTables(input, workers);
  check(tables.has_value());  // every count is within its length
  int64_t reported = 0;
  const vecscan::SearchResult result =
      vecscan::search(input, *tables, job.queries, job.options, workers,
                      [&reported](int64_t finished, int64_t) { reported = finished; });
  check(reported == static_cast<int64_t>(job.queries.size()));
  checkShape(job, result);
  const std::vector<std::byte> answer = answerOf(job, result);
  if (job.finite) {
    check(answer == vecscan::testing::referenceAnswer(job.data, job.queries));
    return 0;
  }
  // The reference's sort cannot order NaN distances; the answer must still be the one that the
  // program's default sizes on one thread give.
  vecscan::WorkerPool& one = workersOf(false);
  const vecscan::SearchResult plain = vecscan::search(
      inputOf(job.data, lists), *vecscan::readOldRowTables(inputOf(job.data, lists), one),
      job.queries, {}, one, [](int64_t, int64_t) {});
  check(answer == answerOf(job, plain));
  return 0;
}
