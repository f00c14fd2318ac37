// Decoding and checking the job line; nlohmann-json exceptions stop at this file's edge.
#include "neighbour-search/job.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "neighbour-search/lists_file.h"

namespace vecscan {
namespace {

using nlohmann::json;

// A JSON number with an integral value that fits a signed 64-bit integer. Integral values
// written with a fraction or an exponent (3.0, 1e2) count as integers.
std::optional<int64_t> integerOf(const json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 2^63 is the first double above the signed 64-bit range.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -0x1p63 ||
        number >= 0x1p63) {
      return std::nullopt;
    }
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

std::optional<std::vector<int64_t>> integerArrayOf(const json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<int64_t> result;
  result.reserve(value.size());
  for (const json& element : value) {
    const std::optional<int64_t> integer = integerOf(element);
    if (!integer) return std::nullopt;
    result.push_back(*integer);
  }
  return result;
}

// The value of a key, or nothing when the key is absent or null.
const json* present(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

bool readString(const json& object, const char* key, std::string& target) {
  const json* value = present(object, key);
  if (value == nullptr || !value->is_string()) return false;
  target = value->get<std::string>();
  return true;
}

bool readInteger(const json& object, const char* key, int64_t& target) {
  const json* value = present(object, key);
  if (value == nullptr) return false;
  const std::optional<int64_t> integer = integerOf(*value);
  if (!integer) return false;
  target = *integer;
  return true;
}

// An optional key: true when it is absent, null, or of the right type (then stored).
bool readOptionalString(const json& object, const char* key, std::optional<std::string>& target) {
  const json* value = present(object, key);
  if (value == nullptr) return true;
  if (!value->is_string()) return false;
  target = value->get<std::string>();
  return true;
}

bool readOptionalInteger(const json& object, const char* key, int64_t& target) {
  return present(object, key) == nullptr || readInteger(object, key, target);
}

std::optional<Job> jobOf(const json& object) {
  if (!object.is_object()) return std::nullopt;
  Job job;
  bool ok =
      readString(object, "vectors", job.vectors) && readString(object, "groups", job.groups) &&
      readOptionalString(object, "lists", job.lists) && readInteger(object, "dims", job.dims) &&
      readInteger(object, "rows", job.rows) && readOptionalInteger(object, "from", job.from) &&
      readOptionalInteger(object, "to", job.to) &&
      readInteger(object, "reverseUpTo", job.reverseUpTo) && readString(object, "out", job.out);
  if (!ok) return std::nullopt;
  if (const json* queries = present(object, "queries")) {
    job.queries = integerArrayOf(*queries);
    if (!job.queries) return std::nullopt;
  }
  const json* k = present(object, "k");
  if (k == nullptr) return std::nullopt;
  std::optional<std::vector<int64_t>> lengths = integerArrayOf(*k);
  if (!lengths) return std::nullopt;
  job.k = std::move(*lengths);
  return job;
}

// a × b when the product of two non-negative values fits a signed 64-bit integer.
std::optional<int64_t> checkedProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

bool queryRowsWithinLimits(const Job& job) {
  if (job.queries) {
    if (static_cast<int64_t>(job.queries->size()) >= ROW_LIMIT) return false;
    for (const int64_t row : *job.queries) {
      if (row < 0 || row >= job.rows) return false;
    }
    return true;
  }
  if (job.from > job.to) return false;
  return job.from == job.to || (job.from >= 0 && job.to <= job.rows);
}

bool sizesWithinLimits(const Job& job) {
  const int64_t recordBytes = listsRecordBytes(job.k);
  const std::optional<int64_t> rowValues = checkedProduct(job.rows, job.dims);
  return rowValues && checkedProduct(*rowValues, 4) && checkedProduct(job.dims, 4 * 256) &&
         checkedProduct(job.reverseUpTo, recordBytes) && checkedProduct(job.reverseUpTo, 3 * 8);
}

}  // namespace

std::string_view firstLine(std::string_view input) {
  const size_t lineFeed = input.find('\n');
  if (lineFeed == std::string_view::npos) return input;
  std::string_view line = input.substr(0, lineFeed);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<Job> decodeJob(std::string_view line) {
  try {
    return jobOf(json::parse(line));
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

bool jobWithinLimits(const Job& job) {
  // An empty path would put the temporary answer file beside nothing: there is no answer file.
  if (job.out.empty()) return false;
  if (job.dims <= 0 || job.rows < 0 || job.k.size() != 3) return false;
  if (job.dims > MAX_DIMS || job.rows >= ROW_LIMIT || job.reverseUpTo < 0) return false;
  for (const int64_t length : job.k) {
    if (length < 1 || length > MAX_LIST_LENGTH) return false;
  }
  return queryRowsWithinLimits(job) && sizesWithinLimits(job);
}

int64_t queryCountOf(const Job& job) {
  if (job.queries) return static_cast<int64_t>(job.queries->size());
  return job.to > job.from ? job.to - job.from : 0;
}

std::vector<int64_t> queryRowsOf(const Job& job) {
  if (job.queries) return *job.queries;
  std::vector<int64_t> rows;
  rows.reserve(static_cast<size_t>(queryCountOf(job)));
  for (int64_t row = job.from; row < job.to; ++row)
    rows.push_back(row);
  return rows;
}

}  // namespace vecscan
