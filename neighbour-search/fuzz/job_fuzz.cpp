// Fuzz target: the job line's framing, decoding and checks on arbitrary bytes. Every job that
// passes the checks must satisfy the limits the rest of the program relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "neighbour-search/job.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool productFits(int64_t a, int64_t b) {
  int64_t product = 0;
  return !__builtin_mul_overflow(a, b, &product);
}

// The limits that the checks promise for an accepted job.
void checkAccepted(const vecscan::Job& job) {
  using vecscan::MAX_DIMS;
  using vecscan::MAX_LIST_LENGTH;
  using vecscan::ROW_LIMIT;
  check(job.dims >= 1 && job.dims <= MAX_DIMS);
  check(job.rows >= 0 && job.rows < ROW_LIMIT);
  check(job.reverseUpTo >= 0);
  check(!job.out.empty());
  check(job.k.size() == 3);
  int64_t lengths = 0;
  for (const int64_t length : job.k) {
    check(length >= 1 && length <= MAX_LIST_LENGTH);
    lengths += length;
  }
  check(productFits(job.rows, job.dims) && productFits(job.rows * job.dims, 4));
  check(productFits(job.reverseUpTo, lengths * 8 + 8));
  const int64_t count = vecscan::queryCountOf(job);
  check(count >= 0 && count < ROW_LIMIT);
  if (job.queries) {
    check(count == static_cast<int64_t>(job.queries->size()));
    for (const int64_t row : *job.queries)
      check(row >= 0 && row < job.rows);
  } else {
    check(count == (job.to > job.from ? job.to - job.from : 0));
    check(count == 0 || (job.from >= 0 && job.to <= job.rows));
  }
  // The expansion is proportional to the count: only small ones are built here.
  if (count > (int64_t{1} << 16)) return;
  const std::vector<int64_t> rows = vecscan::queryRowsOf(job);
  check(static_cast<int64_t>(rows.size()) == count);
  for (const int64_t row : rows)
    check(row >= 0 && row < job.rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view line = vecscan::firstLine(input);
  check(input.starts_with(line));
  check(line.find('\n') == std::string_view::npos);
  const std::optional<vecscan::Job> job = vecscan::decodeJob(line);
  if (job && vecscan::jobWithinLimits(*job)) checkAccepted(*job);
  return 0;
}
