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

// Writes the fields one after the other into a buffer sized beforehand.
struct FieldWriter {
  std::byte* at;

  void bytes(const void* value, size_t size) {
    std::memcpy(at, value, size);
    at += size;
  }
  void u32(int64_t value) {
    const auto narrow = static_cast<uint32_t>(value);
    bytes(&narrow, sizeof(narrow));
  }
  void f32(float value) { bytes(&value, sizeof(value)); }
  void u8(size_t value) { *at++ = static_cast<std::byte>(value); }
};

size_t answerSize(std::span<const Lists> lists, std::span<const Splice> splices) {
  size_t size = 4 + 4 + 4 + 16 * splices.size();
  for (const Lists& query : lists) {
    size += 8;
    for (const std::vector<int64_t>& rows : query.rows)
      size += 8 * rows.size();
  }
  return size;
}

void writeQueryRecord(FieldWriter& out, int64_t row, const Lists& query) {
  out.u32(row);
  for (const std::vector<int64_t>& rows : query.rows)
    out.u8(rows.size());
  out.u8(0);
  for (size_t list = 0; list < 3; ++list) {
    for (size_t e = 0; e < query.rows[list].size(); ++e) {
      out.u32(query.rows[list][e]);
      out.f32(query.dists[list][e]);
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
  std::vector<std::byte> bytes(answerSize(lists, splices));
  FieldWriter out{bytes.data()};
  out.bytes("VSA1", 4);
  out.u32(static_cast<int64_t>(queryRows.size()));
  for (size_t p = 0; p < queryRows.size(); ++p)
    writeQueryRecord(out, queryRows[p], lists[p]);
  out.u32(static_cast<int64_t>(splices.size()));
  for (const Splice& splice : splices) {
    out.u32(splice.old);
    out.u32(splice.list);
    out.u32(splice.row);
    out.f32(splice.dist);
  }
  return bytes;
}

}  // namespace vecscan
