// Encoding of the answer file, piece by piece.
#include "neighbour-search/answer.h"

#include <bit>
#include <cstring>
#include <limits>

namespace vecscan {
namespace {

// Checks the counts first, then streams the header, query records and splice records through one
// FieldWriter. Its failure flag is sticky, so the encoding code appends fields without checking
// each one and learns the outcome from finish.
static_assert(std::endian::native == std::endian::little,
              "the files are little-endian and are read and written in place");

constexpr int64_t U32_LIMIT = int64_t{1} << 32;

constexpr size_t PIECE_BYTES = size_t{64} << 10;

// Writes the fields one after the other into a buffer, handed to the sink whenever it is full
// and at the end (finish). Once the sink fails, the rest is dropped.
struct FieldWriter {
  const platform::ByteSink& sink;
  std::vector<std::byte> piece = std::vector<std::byte>(PIECE_BYTES);
  size_t used = 0;
  bool failed = false;

  void bytes(const void* value, size_t size) {
    // Flushing before the copy keeps a field whole: with 65534 bytes used, a 4-byte field sends
    // those 65534 and starts the next piece. A single field must fit in PIECE_BYTES.
    if (used + size > piece.size()) flush();
    std::memcpy(piece.data() + used, value, size);
    used += size;
  }
  void u32(int64_t value) {
    const auto narrow = static_cast<uint32_t>(value);
    bytes(&narrow, sizeof(narrow));
  }
  void f32(float value) { bytes(&value, sizeof(value)); }
  void u8(size_t value) {
    const auto narrow = static_cast<uint8_t>(value);
    bytes(&narrow, sizeof(narrow));
  }
  void flush() {
    if (used > 0 && !failed) failed = !sink(std::span(piece).first(used));
    // Reset even after a failure, so that later fields still fit the buffer while being dropped.
    used = 0;
  }
  bool finish() {
    flush();
    return !failed;
  }
};

void writeQueryRecord(FieldWriter& out, int64_t row, const Lists& query) {
  out.u32(row);
  for (const std::vector<int64_t>& rows : query.rows)
    out.u8(rows.size());
  out.u8(0);
  // Entries take 8 bytes each and carry no separators; lengths 2, 0, 1 above mean 24 bytes here.
  for (size_t list = 0; list < 3; ++list) {
    for (size_t e = 0; e < query.rows[list].size(); ++e) {
      out.u32(query.rows[list][e]);
      out.f32(query.dists[list][e]);
    }
  }
}

}  // namespace

bool encodeAnswer(std::span<const int64_t> queryRows, std::span<const Lists> lists,
                  std::span<const Splice> splices, const platform::ByteSink& sink) {
  if (static_cast<int64_t>(queryRows.size()) >= U32_LIMIT ||
      static_cast<int64_t>(splices.size()) >= U32_LIMIT || lists.size() != queryRows.size()) {
    return false;
  }
  // Checked for every query before the first write, so a refusal leaves the sink untouched. A
  // length of 255 passes; 256 would wrap to 0 in its byte.
  for (const Lists& query : lists) {
    for (const std::vector<int64_t>& rows : query.rows) {
      if (rows.size() > std::numeric_limits<uint8_t>::max()) return false;
    }
  }
  FieldWriter out{sink};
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
  // Sends the last, partly filled piece, which no earlier flush has handed over.
  return out.finish();
}

}  // namespace vecscan
