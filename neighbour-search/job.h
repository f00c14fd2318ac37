// The job line of vecscan: its decoding, the limits of its values and the query rows it names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vecscan {

// The job as decoded from its JSON line. Optional keys that are absent or null keep their
// defaults (an absent `lists` and an absent `queries` stay empty optionals).
struct Job {
  std::string vectors;
  std::string groups;
  std::optional<std::string> lists;
  int64_t dims = 0;
  int64_t rows = 0;
  int64_t from = 0;
  int64_t to = 0;
  std::optional<std::vector<int64_t>> queries;
  int64_t reverseUpTo = 0;
  std::vector<int64_t> k;
  std::string out;
};

// The largest list length: list counts are single bytes in both files.
inline constexpr int64_t MAX_LIST_LENGTH = 255;
// Values handed to the matrix routine as 32-bit counts.
inline constexpr int64_t MAX_DIMS = 2147483647;
// Row numbers are stored as unsigned 32-bit values.
inline constexpr int64_t ROW_LIMIT = int64_t{1} << 32;

// The job line within the input read so far: the text up to the first line feed, without the
// line feed and a carriage return just before it; the whole input when it holds no line feed.
std::string_view firstLine(std::string_view input);

// Decodes the job line; absent when it is not JSON, not an object, or a key is missing, null
// where it is required, of the wrong type, or a number that is not an integer.
std::optional<Job> decodeJob(std::string_view line);

// The checks that follow the decoding: dims > 0, rows >= 0, exactly three list lengths, plus
// the limits of the data model (query rows in 0 ..< rows, list lengths in 1 ..< 256,
// reverseUpTo >= 0, from <= to, dims and rows small enough, no size product overflowing
// 64 bits) and an answer path that is not empty. True when the job may go on.
bool jobWithinLimits(const Job& job);

// The number of query rows, without building them. Requires jobWithinLimits.
int64_t queryCountOf(const Job& job);

// The query rows: `queries` when given, else from ..< to ascending. Requires jobWithinLimits.
// Costs 8 bytes per query row: built only once the input files have been checked.
std::vector<int64_t> queryRowsOf(const Job& job);

}  // namespace vecscan
