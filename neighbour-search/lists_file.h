// The lists file's layout: one record per old row, a header of flags and counts, then the
// slots of list 0, list 1 and list 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vecscan {

inline constexpr int64_t RECORD_HEADER = 8;   // bytes before the first slot of a record
inline constexpr int64_t ENTRY_BYTES = 8;     // bytes per slot: a 32-bit row, a 32-bit distance
inline constexpr int64_t PRESENT_OFFSET = 4;  // the present flag: 1 when the record holds lists
inline constexpr int64_t COUNTS_OFFSET = 5;   // list l's count, one byte each

// Bytes per record for lists of the given lengths. The lengths are small (below 256 each), so
// the sum cannot overflow.
inline int64_t listsRecordBytes(std::span<const int64_t> lengths) {
  int64_t slots = 0;
  for (const int64_t length : lengths)
    slots += length;
  return slots * ENTRY_BYTES + RECORD_HEADER;
}

inline bool recordPresent(std::span<const std::byte> record) {
  return std::to_integer<uint8_t>(record[PRESENT_OFFSET]) == 1;
}

inline int64_t recordCount(std::span<const std::byte> record, int list) {
  return std::to_integer<uint8_t>(record[COUNTS_OFFSET + list]);
}

// The row and distance of slot `slot` (counted across the three lists' areas, list 0 first).
struct RecordSlot {
  uint32_t row;
  float dist;
};
inline RecordSlot recordSlot(std::span<const std::byte> record, int64_t slot) {
  const int64_t offset = RECORD_HEADER + slot * ENTRY_BYTES;
  RecordSlot entry{};
  std::memcpy(&entry.row, record.data() + offset, sizeof(entry.row));
  std::memcpy(&entry.dist, record.data() + offset + 4, sizeof(entry.dist));
  return entry;
}

}  // namespace vecscan
