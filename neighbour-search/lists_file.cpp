// The old-row tables, read from the records of the lists file.
#include "neighbour-search/lists_file.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "neighbour-search/kernel.h"
#include "neighbour-search/parallel_chunks.h"

namespace vecscan {
namespace {

// Calls visit(row, record) for the records of rows 0 ..< end, in pieces of about a mebibyte
// shared among the workers (read through the copier when there is one). visit must be safe to
// run concurrently for distinct rows.
template <typename Visit>
void forEachRecord(const SearchInput& input, int64_t end, WorkerPool& workers, const Visit& visit) {
  const std::span<const std::byte> data = *input.listData;
  const auto recordBytes = static_cast<size_t>(input.recordBytes);
  // No more records than there are: the lanes' copies are sized by it.
  const int64_t piece =
      std::clamp<int64_t>((int64_t{1} << 20) / input.recordBytes, 1, std::max<int64_t>(end, 1));
  const int64_t pieces = (end + piece - 1) / piece;
  const int64_t lanes = std::min<int64_t>(workers.threadCount(), pieces);
  // The lanes' copies share one table, in large pages: a fault per 2 MiB, not per 4 KiB.
  const size_t pieceBytes = static_cast<size_t>(piece) * recordBytes;
  LargeVector<std::byte> buffers(input.copyListData ? pieceBytes * static_cast<size_t>(lanes) : 0);
  forEachChunk(workers, lanes, pieces, [&](int64_t lane, int64_t p) {
    const int64_t first = p * piece;
    const int64_t count = std::min(piece, end - first);
    std::span<const std::byte> records = data.subspan(static_cast<size_t>(first) * recordBytes,
                                                      static_cast<size_t>(count) * recordBytes);
    if (input.copyListData) {
      const std::span<std::byte> buffer =
          laneShare(buffers, lane, pieceBytes).first(records.size());
      input.copyListData(first * input.recordBytes, buffer);
      records = buffer;
    }
    for (int64_t i = 0; i < count; ++i)
      visit(first + i, records.subspan(static_cast<size_t>(i) * recordBytes, recordBytes));
  });
}

bool countsWithinLengths(const SearchInput& input, std::span<const std::byte> record) {
  for (int list = 0; list < 3; ++list) {
    if (recordCount(record, list) > input.K[static_cast<size_t>(list)]) return false;
  }
  return true;
}

// Entry `row` of every table from the row's present, sound record.
void readWorstEntries(const SearchInput& input, std::span<const std::byte> record, int64_t row,
                      OldRowTables& tables) {
  int64_t areaStart = 0;  // the first slot of list l's area
  const auto entry = static_cast<size_t>(row);
  for (size_t list = 0; list < 3; ++list) {
    const int64_t count = recordCount(record, static_cast<int>(list));
    const int64_t length = input.K[list];
    tables.listCounts[list][entry] = static_cast<uint8_t>(count);
    if (count >= length) {
      const RecordSlot worst = recordSlot(record, areaStart + count - 1);
      tables.worstRows[list][entry] = worst.row;
      tables.worstDists[list][entry] = worst.dist;
    }
    areaStart += length;
  }
}

// Entry `entry` of every table as for an old row without stored lists.
void setEmpty(OldRowTables& tables, size_t entry) {
  for (size_t list = 0; list < 3; ++list) {
    tables.listCounts[list][entry] = 0;
    tables.worstDists[list][entry] = std::numeric_limits<float>::infinity();
    tables.worstRows[list][entry] = NO_WORST_ROW;
  }
}

}  // namespace

std::optional<OldRowTables> readOldRowTables(const SearchInput& input, WorkerPool& workers) {
  const int64_t oldRows = std::max<int64_t>(std::min(input.reverseUpTo, input.N), 0);
  const auto entries = static_cast<size_t>(oldRows);
  OldRowTables tables;
  tables.rows = oldRows;
  // Left unset here and written once below, each piece by the worker that reads its records.
  for (size_t list = 0; list < 3; ++list) {
    tables.listCounts[list].resize(entries);
    tables.worstDists[list].resize(entries);
    tables.worstRows[list].resize(entries);
  }
  if (!input.listData) {
    for (size_t entry = 0; entry < entries; ++entry)
      setEmpty(tables, entry);
    return tables;
  }
  std::atomic<bool> countAboveLength{false};
  forEachRecord(input, input.reverseUpTo, workers,
                [&](int64_t row, std::span<const std::byte> record) {
                  const bool present = recordPresent(record);
                  const bool sound = !present || countsWithinLengths(input, record);
                  if (!sound) countAboveLength.store(true, std::memory_order_relaxed);
                  if (row >= oldRows) return;
                  setEmpty(tables, static_cast<size_t>(row));
                  if (present && sound) readWorstEntries(input, record, row, tables);
                });
  if (countAboveLength.load(std::memory_order_relaxed)) return std::nullopt;
  return tables;
}

}  // namespace vecscan
