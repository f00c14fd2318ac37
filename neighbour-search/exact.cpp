// The exact distance. Built with -ffp-contract=off: a fused multiply-add would round the
// square and the sum once instead of twice and change the last bit of some results.
#include "neighbour-search/exact.h"

namespace vecscan {

float exactDistance(const float* x, const float* y, int64_t dims) {
  double sum = 0.0;
  for (int64_t d = 0; d < dims; ++d) {
    const double diff = static_cast<double>(x[d]) - static_cast<double>(y[d]);
    sum += diff * diff;
  }
  return static_cast<float>(sum);
}

namespace {

// Four pairs at once: four independent dependency chains keep the adder busy, and the
// compiler may put the four lanes in one vector. Each lane is still one sum in dimension order.
void exactDistances4(const float* query, const float* r0, const float* r1, const float* r2,
                     const float* r3, int64_t dims, float* out) {
  double s0 = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
  double s3 = 0.0;
  for (int64_t d = 0; d < dims; ++d) {
    const double q = static_cast<double>(query[d]);
    const double d0 = q - static_cast<double>(r0[d]);
    const double d1 = q - static_cast<double>(r1[d]);
    const double d2 = q - static_cast<double>(r2[d]);
    const double d3 = q - static_cast<double>(r3[d]);
    s0 += d0 * d0;
    s1 += d1 * d1;
    s2 += d2 * d2;
    s3 += d3 * d3;
  }
  out[0] = static_cast<float>(s0);
  out[1] = static_cast<float>(s1);
  out[2] = static_cast<float>(s2);
  out[3] = static_cast<float>(s3);
}

}  // namespace

void exactDistances(const float* query, const float* base, std::span<const int64_t> rows,
                    int64_t dims, std::span<float> out) {
  const size_t count = rows.size();
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    exactDistances4(query, base + rows[i] * dims, base + rows[i + 1] * dims,
                    base + rows[i + 2] * dims, base + rows[i + 3] * dims, dims, &out[i]);
  }
  for (; i < count; ++i)
    out[i] = exactDistance(query, base + rows[i] * dims, dims);
}

}  // namespace vecscan
