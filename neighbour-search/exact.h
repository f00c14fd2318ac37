// The exact squared distance between two rows: the only distance that reaches the answer file.
#pragma once

#include <cstdint>
#include <span>

namespace vecscan {

// Sum over d = 0 ..< dims, in that order, of (double(x[d]) - double(y[d]))^2 in double
// precision, rounded once to single precision. Its bits depend only on the inputs: no fused
// multiply-add, no reordering, subnormals kept.
float exactDistance(const float* x, const float* y, int64_t dims);

// exactDistance(query, base + rows[i] * dims, dims) into out[i] for every i. Several pairs are
// summed side by side, each in its own accumulator and in dimension order, so each result has
// the same bits as exactDistance. out.size() must equal rows.size().
void exactDistances(const float* query, const float* base, std::span<const int64_t> rows,
                    int64_t dims, std::span<float> out);

// exactDistance(query, rows[i], dims) into out[i] for every i, as above.
void exactDistances(const float* query, std::span<const float* const> rows, int64_t dims,
                    std::span<float> out);

// exactDistance(firsts[i], seconds[i], dims) into out[i] for every i, as above: pairs that need
// not share a row. seconds.size() and out.size() must equal firsts.size().
void exactDistances(std::span<const float* const> firsts, std::span<const float* const> seconds,
                    int64_t dims, std::span<float> out);

}  // namespace vecscan
