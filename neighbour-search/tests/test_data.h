// Test support for vecscan: generated input files, job lines, and a
// brute-force reference answer computed straight from the definitions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "neighbour-search/kernel.h"
#include "neighbour-search/refine.h"
#include "platform/testing/temp_dir.h"

namespace vecscan::testing {

using platform::test_support::TempDir;

// One stored list entry of a lists-file record.
struct StoredEntry {
  uint32_t row = 0;
  float dist = 0.0f;
};

// One lists-file record: the present flag and the three lists (counts are the list sizes).
struct StoredRecord {
  uint8_t present = 0;
  std::array<std::vector<StoredEntry>, 3> lists;
  std::optional<std::array<uint8_t, 3>> rawCounts;  // written instead of the list sizes
};

// The data of one job: vectors (rows × dims), groups (first, second per row), stored records.
struct Dataset {
  int64_t dims = 1;
  int64_t rows = 0;
  std::vector<float> vectors;
  std::vector<int32_t> groups;
  std::array<int64_t, 3> k{1, 1, 1};
  std::vector<StoredRecord> records;  // one per old row, reverseUpTo = records.size()
};

std::vector<std::byte> bytesOf(const void* data, size_t size);
void writeFile(const std::string& path, const std::vector<std::byte>& bytes);
std::optional<std::vector<std::byte>> readFile(const std::string& path);
bool fileExists(const std::string& path);

// The names of the entries of a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder);

std::vector<std::byte> vectorsFileOf(const Dataset& data);
std::vector<std::byte> groupsFileOf(const Dataset& data);
std::vector<std::byte> listsFileOf(const Dataset& data);

// Writes vectors.bin, groups.bin and lists.bin into the folder.
void writeDataset(const TempDir& dir, const Dataset& data);

// The job line for the dataset in the folder, with the given query rows, answer at out.bin.
std::string jobLineOf(const TempDir& dir, const Dataset& data, const std::vector<int64_t>& queries);

// The exact squared distance, written independently of the program's.
float referenceDistance(const Dataset& data, int64_t a, int64_t b);

// The answer file that the definitions give, by brute force over all rows.
std::vector<std::byte> referenceAnswer(const Dataset& data, const std::vector<int64_t>& queries);

// Generator settings for a random dataset.
struct Shape {
  int64_t rows = 10;
  int64_t dims = 3;
  std::array<int64_t, 3> k{3, 2, 2};
  int64_t firstGroups = 3;   // distinct first group ids
  int64_t secondGroups = 2;  // distinct second group ids
  int64_t valueRange = 4;    // values are integers in 0 ..< valueRange (ties), 0: uniform reals
  int64_t duplicates = 0;    // rows that copy an earlier row
  int64_t oldRows = 0;       // reverseUpTo
  float offset = 0.0f;       // added to every value: a large common offset
  float scale = 1.0f;        // multiplies every value before the offset: tiny values
  uint32_t seed = 1;
};

// candidatesOf for each of the `count` query rows of the last pass.
std::vector<QueryCandidates> candidatesOfPass(const SearchInput& input, const ScanBuffers& buffers,
                                              size_t count);

// finalList of query row q from the pool itself: its contenders found and measured here.
RankedRows finalListOfPool(const SearchInput& input, const Norms& norms, int64_t q, int list,
                           const Pool& pool,
                           float leftOut = std::numeric_limits<float>::infinity());

// A random dataset; stored records mix present flags, full and partial lists, and worst
// entries whose distances equal real distances, so that ties decide splices.
Dataset generate(const Shape& shape);

// The same input, its rows and records read through copiers, as from open files.
SearchInput copying(SearchInput input);

// copying(input), with the rows in the first half of the vectors known to be touched, so
// that they are read in place and the others copied.
SearchInput touchedInPart(SearchInput input);

}  // namespace vecscan::testing
