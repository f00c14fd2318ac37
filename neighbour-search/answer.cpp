// Encoding of the answer file in one buffer.
#include "neighbour-search/answer.h"

#include <bit>
#include <cstring>
#include <limits>

namespace vecscan {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the files are little-endian and are read and written in place");

constexpr int64_t U32_LIMIT = int64_t{1} << 32;

void append(std::vector<std::byte>& bytes, const void* value, size_t size) {
  const size_t start = bytes.size();
  bytes.resize(start + size);
  std::memcpy(bytes.data() + start, value, size);
}

void appendU32(std::vector<std::byte>& bytes, int64_t value) {
  const auto narrow = static_cast<uint32_t>(value);
  append(bytes, &narrow, sizeof(narrow));
}

void appendF32(std::vector<std::byte>& bytes, float value) {
  append(bytes, &value, sizeof(value));
}

size_t answerSize(std::span<const Lists> lists, std::span<const Splice> splices) {
  size_t size = 4 + 4 + 4 + 16 * splices.size();
  for (const Lists& query : lists) {
    size += 8;
    for (const std::vector<int64_t>& rows : query.rows)
      size += 8 * rows.size();
  }
  return size;
}

void appendQueryRecord(std::vector<std::byte>& bytes, int64_t row, const Lists& query) {
  appendU32(bytes, row);
  for (const std::vector<int64_t>& rows : query.rows) {
    bytes.push_back(static_cast<std::byte>(rows.size()));
  }
  bytes.push_back(std::byte{0});
  for (size_t list = 0; list < 3; ++list) {
    for (size_t e = 0; e < query.rows[list].size(); ++e) {
      appendU32(bytes, query.rows[list][e]);
      appendF32(bytes, query.dists[list][e]);
    }
  }
}

}  // namespace

std::optional<std::vector<std::byte>> encodeAnswer(std::span<const int64_t> queryRows,
                                                   std::span<const Lists> lists,
                                                   std::span<const Splice> splices) {
  if (static_cast<int64_t>(queryRows.size()) >= U32_LIMIT ||
      static_cast<int64_t>(splices.size()) >= U32_LIMIT || lists.size() != queryRows.size()) {
    return std::nullopt;
  }
  for (const Lists& query : lists) {
    for (const std::vector<int64_t>& rows : query.rows) {
      if (rows.size() > std::numeric_limits<uint8_t>::max()) return std::nullopt;
    }
  }
  std::vector<std::byte> bytes;
  bytes.reserve(answerSize(lists, splices));
  append(bytes, "VSA1", 4);
  appendU32(bytes, static_cast<int64_t>(queryRows.size()));
  for (size_t p = 0; p < queryRows.size(); ++p)
    appendQueryRecord(bytes, queryRows[p], lists[p]);
  appendU32(bytes, static_cast<int64_t>(splices.size()));
  for (const Splice& splice : splices) {
    appendU32(bytes, splice.old);
    appendU32(bytes, splice.list);
    appendU32(bytes, splice.row);
    appendF32(bytes, splice.dist);
  }
  return bytes;
}

}  // namespace vecscan
