// Generated input files and the brute-force reference answer for vecscan's tests.
#include "neighbour-search/tests/test_data.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vecscan::testing {
namespace {

// Builds datasets in memory, turns them into the byte layouts of the input files, and works out by
// brute force the answer a search over them should give. generate fills a Dataset, writeDataset
// stores it as three files, and jobLineOf names those same files in a job line, while
// referenceAnswer takes the Dataset directly. The small helpers hold the group, ranking and splice
// rules that the reference answer rests on. Numbers are appended in the machine's own byte order.
// The last few functions instead adapt a SearchInput or run refinement steps on a pool.
void appendRaw(std::vector<std::byte>& bytes, const void* data, size_t size) {
  const size_t start = bytes.size();
  bytes.resize(start + size);
  std::memcpy(bytes.data() + start, data, size);
}

void appendU32(std::vector<std::byte>& bytes, uint32_t value) {
  appendRaw(bytes, &value, sizeof(value));
}

void appendF32(std::vector<std::byte>& bytes, float value) {
  appendRaw(bytes, &value, sizeof(value));
}

// List 0 accepts every pair. Lists 1 and 2 compare the first and second group ids, which are
// interleaved by row: for row 4 and list 2 the index is 2 * 4 + 1 = 9.
bool sameGroup(const Dataset& data, int list, int64_t a, int64_t b) {
  if (list == 0) return true;
  const auto offset = static_cast<size_t>(list - 1);
  return data.groups[static_cast<size_t>(2 * a) + offset] ==
         data.groups[static_cast<size_t>(2 * b) + offset];
}

// Equal distances are decided by the lower row, so different rows never compare as equal and the
// ranking does not depend on the order they were found in.
bool pairBefore(float a, int64_t ra, float b, int64_t rb) {
  return a < b || (a == b && ra < rb);
}

struct Ranked {
  std::vector<int64_t> rows;
  std::vector<float> dists;
};

// Ranks all rows of q's group except q itself, then cuts to the list's k. The result is shorter
// than k, or empty, when the group has too few other rows; a duplicate of q stays in, at distance
// 0.
Ranked referenceList(const Dataset& data, int64_t q, int list) {
  std::vector<std::pair<float, int64_t>> all;
  for (int64_t m = 0; m < data.rows; ++m) {
    if (m != q && sameGroup(data, list, q, m)) all.emplace_back(referenceDistance(data, q, m), m);
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return pairBefore(a.first, a.second, b.first, b.second);
  });
  Ranked ranked;
  const auto keep = std::min(all.size(), static_cast<size_t>(data.k[static_cast<size_t>(list)]));
  for (size_t i = 0; i < keep; ++i) {
    ranked.rows.push_back(all[i].second);
    ranked.dists.push_back(all[i].first);
  }
  return ranked;
}

struct RefSplice {
  int64_t old;
  int64_t list;
  int64_t row;
  float dist;
};

// Tells whether query q at distance h would enter the stored list of row old. A record whose flag
// is not 1 or a list below k takes any query; a full list takes only one that ranks before its
// last entry. With k 2 and a last entry of row 8 at 1.0, query 5 at 1.0 enters and query 9 does
// not. k must be at least 1, so that a full list has a last entry.
bool takesSplice(const Dataset& data, int64_t old, int list, int64_t q, float h) {
  const StoredRecord& record = data.records[static_cast<size_t>(old)];
  if (record.present != 1) return true;
  const std::vector<StoredEntry>& stored = record.lists[static_cast<size_t>(list)];
  if (static_cast<int64_t>(stored.size()) < data.k[static_cast<size_t>(list)]) return true;
  const StoredEntry& worstEntry = stored.back();
  return pairBefore(h, q, worstEntry.dist, worstEntry.row);
}

}  // namespace

std::vector<std::byte> bytesOf(const void* data, size_t size) {
  std::vector<std::byte> bytes;
  appendRaw(bytes, data, size);
  return bytes;
}

void writeFile(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives nullopt, which keeps it distinct from an empty file, whose
// result is an empty vector.
std::optional<std::vector<std::byte>> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return bytesOf(chars.data(), chars.size());
}

bool fileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so sorting is what lets tests compare the names
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::byte> vectorsFileOf(const Dataset& data) {
  return bytesOf(data.vectors.data(), data.vectors.size() * sizeof(float));
}

std::vector<std::byte> groupsFileOf(const Dataset& data) {
  return bytesOf(data.groups.data(), data.groups.size() * sizeof(int32_t));
}

// Each record takes 8 + 8 * (k[0] + k[1] + k[2]) bytes however full its lists are, so k {3, 2, 2}
// gives 64 bytes and record i starts at 64 * i.
std::vector<std::byte> listsFileOf(const Dataset& data) {
  std::vector<std::byte> bytes;
  for (const StoredRecord& record : data.records) {
    appendU32(bytes, 0xDEADBEEF);  // the first four bytes are not read
    bytes.push_back(std::byte{record.present});
    for (size_t list = 0; list < 3; ++list) {
      // rawCounts changes only these count bytes; the slots below are still filled from the real
      // lists, so the two can disagree on purpose.
      const auto count = record.rawCounts ? (*record.rawCounts)[list]
                                          : static_cast<uint8_t>(record.lists[list].size());
      bytes.push_back(std::byte{count});
    }
    for (size_t list = 0; list < 3; ++list) {
      const auto length = static_cast<size_t>(data.k[list]);
      for (size_t slot = 0; slot < length; ++slot) {
        if (slot < record.lists[list].size()) {
          appendU32(bytes, record.lists[list][slot].row);
          appendF32(bytes, record.lists[list][slot].dist);
        } else {
          appendU32(bytes, 0xFFFFFFFF);  // unused slots hold garbage that must not be read
          appendF32(bytes, -1.0f);
        }
      }
    }
  }
  return bytes;
}

void writeDataset(const TempDir& dir, const Dataset& data) {
  writeFile(dir.file("vectors.bin"), vectorsFileOf(data));
  writeFile(dir.file("groups.bin"), groupsFileOf(data));
  writeFile(dir.file("lists.bin"), listsFileOf(data));
}

// No queries give an empty array. Paths are inserted without escaping, so the folder's path must
// hold no quotes or backslashes.
std::string jobLineOf(const TempDir& dir, const Dataset& data,
                      const std::vector<int64_t>& queries) {
  std::string list;
  for (const int64_t row : queries)
    list += (list.empty() ? "" : ",") + std::to_string(row);
  return R"({"vectors":")" + dir.file("vectors.bin") + R"(","groups":")" + dir.file("groups.bin") +
         R"(","lists":")" + dir.file("lists.bin") + R"(","dims":)" + std::to_string(data.dims) +
         R"(,"rows":)" + std::to_string(data.rows) + R"(,"queries":[)" + list +
         R"(],"reverseUpTo":)" + std::to_string(data.records.size()) + R"(,"k":[)" +
         std::to_string(data.k[0]) + "," + std::to_string(data.k[1]) + "," +
         std::to_string(data.k[2]) + R"(],"out":")" + dir.file("out.bin") + R"("})";
}

// Sums in double and rounds to float once at the end. Swapping a and b gives the same bits, since
// only the sign of each difference changes before squaring.
float referenceDistance(const Dataset& data, int64_t a, int64_t b) {
  double sum = 0.0;
  for (int64_t d = 0; d < data.dims; ++d) {
    const double x = data.vectors[static_cast<size_t>(a * data.dims + d)];
    const double y = data.vectors[static_cast<size_t>(b * data.dims + d)];
    const volatile double square = (x - y) * (x - y);  // volatile: never fused with the sum
    sum = sum + square;
  }
  return static_cast<float>(sum);
}

std::vector<std::byte> referenceAnswer(const Dataset& data, const std::vector<int64_t>& queries) {
  std::vector<std::byte> bytes;
  appendRaw(bytes, "VSA1", 4);
  appendU32(bytes, static_cast<uint32_t>(queries.size()));
  std::vector<RefSplice> splices;
  // There may be more records than rows; the extra ones have no vector to measure and are left
  // out.
  const int64_t oldRows = std::min<int64_t>(static_cast<int64_t>(data.records.size()), data.rows);
  for (const int64_t q : queries) {
    std::array<Ranked, 3> lists;
    for (int list = 0; list < 3; ++list)
      lists[static_cast<size_t>(list)] = referenceList(data, q, list);
    appendU32(bytes, static_cast<uint32_t>(q));
    for (const Ranked& ranked : lists)
      bytes.push_back(static_cast<std::byte>(ranked.rows.size()));
    // Pads the three count bytes to four, which keeps the entries that follow on a 4-byte
    // boundary.
    bytes.push_back(std::byte{0});
    for (const Ranked& ranked : lists) {
      for (size_t e = 0; e < ranked.rows.size(); ++e) {
        appendU32(bytes, static_cast<uint32_t>(ranked.rows[e]));
        appendF32(bytes, ranked.dists[e]);
      }
    }
    for (int64_t old = 0; old < oldRows; ++old) {
      // A query row can itself be an old row; it never enters its own list, but can still enter
      // those of other old rows.
      if (old == q) continue;
      const float h = referenceDistance(data, q, old);
      for (int list = 0; list < 3; ++list) {
        if (sameGroup(data, list, q, old) && takesSplice(data, old, list, q, h)) {
          splices.push_back({old, list, q, h});
        }
      }
    }
  }
  // Splices are gathered query by query but written by old row, list and query row: queries {9, 4}
  // that both enter list 0 of row 2 come out as 4, then 9.
  std::stable_sort(splices.begin(), splices.end(), [](const RefSplice& a, const RefSplice& b) {
    if (a.old != b.old) return a.old < b.old;
    if (a.list != b.list) return a.list < b.list;
    return a.row < b.row;
  });
  appendU32(bytes, static_cast<uint32_t>(splices.size()));
  for (const RefSplice& splice : splices) {
    appendU32(bytes, static_cast<uint32_t>(splice.old));
    appendU32(bytes, static_cast<uint32_t>(splice.list));
    appendU32(bytes, static_cast<uint32_t>(splice.row));
    appendF32(bytes, splice.dist);
  }
  return bytes;
}

// All draws come from one generator in a fixed order, so adding, removing or moving a draw changes
// the data that every later draw yields for the same seed. oldRows must not exceed rows, because
// the stored distances are measured from each old row's vector.
Dataset generate(const Shape& shape) {
  std::mt19937 random(shape.seed);
  // The distribution includes both ends, hence limit - 1; limit must be at least 1.
  const auto below = [&random](int64_t limit) {
    return std::uniform_int_distribution<int64_t>(0, limit - 1)(random);
  };
  Dataset data;
  data.dims = shape.dims;
  data.rows = shape.rows;
  data.k = shape.k;
  data.vectors.resize(static_cast<size_t>(shape.rows * shape.dims));
  std::uniform_real_distribution<float> real(-1.0f, 1.0f);
  for (float& value : data.vectors) {
    value = shape.valueRange > 0 ? static_cast<float>(below(shape.valueRange)) : real(random);
    value = value * shape.scale + shape.offset;
  }
  for (int64_t copy = 0; copy < shape.duplicates && shape.rows > 1; ++copy) {
    // The target is never row 0 and the source is always an earlier row, so no row is copied onto
    // itself. Targets can repeat, so fewer rows than shape.duplicates may end up as copies.
    const int64_t target = 1 + below(shape.rows - 1);
    const int64_t source = below(target);
    std::copy_n(&data.vectors[static_cast<size_t>(source * shape.dims)], shape.dims,
                &data.vectors[static_cast<size_t>(target * shape.dims)]);
  }
  for (int64_t row = 0; row < shape.rows; ++row) {
    // Three first groups give ids -5, -4 and -3, and two second groups give 0 and 1000, so ids are
    // neither all positive nor dense.
    data.groups.push_back(static_cast<int32_t>(below(shape.firstGroups)) - 5);
    data.groups.push_back(static_cast<int32_t>(below(shape.secondGroups)) * 1000);
  }
  for (int64_t old = 0; old < shape.oldRows; ++old) {
    StoredRecord record;
    const int64_t kind = below(10);
    // On average seven records in ten get flag 1, two get 0 and one gets 2, a value that is
    // neither but must count as not present.
    record.present = kind < 7 ? 1 : (kind < 9 ? 0 : 2);
    for (size_t list = 0; list < 3; ++list) {
      const int64_t length = shape.k[list];
      // About half the lists are full; the others hold 0 to length - 1 entries.
      const int64_t count = below(2) == 0 ? length : below(length);
      for (int64_t e = 0; e < count; ++e) {
        // Drawn independently, so a list is unsorted and may repeat a row or name the old row
        // itself.
        const int64_t other = below(shape.rows);
        record.lists[list].push_back(
            {static_cast<uint32_t>(other), referenceDistance(data, old, other)});
      }
    }
    // Records without flag 1 carry counts unrelated to their lists, so a reader that relied on
    // them would give a different answer.
    if (record.present != 1) record.rawCounts = std::array<uint8_t, 3>{255, 0, 7};
    data.records.push_back(record);
  }
  return data;
}

// The copiers capture spans, not the data, so the memory behind the input must outlive the
// returned one. Offsets count bytes from the start of each span.
SearchInput copying(SearchInput input) {
  const std::span<const std::byte> vectors = std::as_bytes(input.vectors);
  input.copyVectors = [vectors](int64_t offset, std::span<std::byte> out) {
    std::memcpy(out.data(), vectors.data() + offset, out.size());
  };
  if (input.listData) {
    const std::span<const std::byte> records = *input.listData;
    input.copyListData = [records](int64_t offset, std::span<std::byte> out) {
      std::memcpy(out.data(), records.data() + offset, out.size());
    };
  }
  return input;
}

SearchInput touchedInPart(SearchInput input) {
  input = copying(input);
  const auto half = static_cast<int64_t>(input.vectors.size_bytes() / 2);
  // A range counts as touched only when it ends within the first half. With 120 bytes, offset 48
  // and count 12 end at 60 and pass, while count 24 ends at 72 and does not.
  input.vectorsTouched = [half](int64_t offset, int64_t count) { return offset + count <= half; };
  return input;
}

std::vector<QueryCandidates> candidatesOfPass(const SearchInput& input, const ScanBuffers& buffers,
                                              size_t count) {
  std::vector<QueryCandidates> found;
  for (size_t j = 0; j < count; ++j)
    found.push_back(candidatesOf(input, buffers, j));
  return found;
}

// Only the slot of the requested list is filled; the other lists' rows stay as constructed. The
// contenders must be chosen before they are measured, and finalList then reads rows and exact
// distances from that same slot, with leftOut entering through the pool's bound.
RankedRows finalListOfPool(const SearchInput& input, const Norms& norms, int64_t q, int list,
                           const Pool& pool, float leftOut) {
  const auto position = static_cast<size_t>(list);
  ContenderRows measured;
  measured.rows[position] =
      contenders(pool, static_cast<size_t>(input.K[position]), tolerance(norms, q));
  knownDistances(measured, {});
  measureByGather(input, q, measured);
  return finalList(input, norms, q, list, boundOf(pool, leftOut), measured.rows[position],
                   measured.exact[position]);
}

}  // namespace vecscan::testing
