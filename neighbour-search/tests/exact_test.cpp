// Tests of the exact distance: bits independent of contraction, subnormals and batching.
#include "neighbour-search/exact.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace vecscan {
namespace {

TEST(ExactDistanceTest, SumsSquaredDifferencesInDoubleAndRoundsOnce) {
  const float x[] = {1.0f, 2.0f, 3.0f};
  const float y[] = {4.0f, 0.0f, 3.5f};
  EXPECT_EQ(exactDistance(x, y, 3), 9.0f + 4.0f + 0.25f);
  // 0.1f squared in double, rounded once: not the single-precision square of 0.1f.
  const float tenth[] = {0.1f};
  const float zero[] = {0.0f};
  EXPECT_EQ(exactDistance(tenth, zero, 1),
            static_cast<float>(static_cast<double>(0.1f) * static_cast<double>(0.1f)));
  EXPECT_EQ(exactDistance(x, x, 3), 0.0f);
  EXPECT_FALSE(std::signbit(exactDistance(x, x, 3)));
}

// Values built so that a fused multiply-add in the second dimension moves the double sum from
// a single-precision rounding tie to just below it: the separately rounded sum gives
// 0x3F40001A, the fused one 0x3F400019.
TEST(ExactDistanceTest, IsNotContractedIntoFusedMultiplyAdd) {
  const float q[] = {0x1p-27f, 0x1.bb67ccp-1f};
  const float r[] = {0.0f, 0x1.13331ap-30f};
  double fused = 0.0;
  for (int d = 0; d < 2; ++d) {
    const double diff = static_cast<double>(q[d]) - static_cast<double>(r[d]);
    fused = std::fma(diff, diff, fused);
  }
  ASSERT_EQ(std::bit_cast<uint32_t>(static_cast<float>(fused)), 0x3F400019u);
  EXPECT_EQ(std::bit_cast<uint32_t>(exactDistance(q, r, 2)), 0x3F40001Au);
  float batched[4];
  const std::vector<float> base = {0.0f, 0x1.13331ap-30f};
  const int64_t rows[] = {0, 0, 0, 0};
  exactDistances(q, base.data(), rows, 2, batched);
  for (const float value : batched)
    EXPECT_EQ(std::bit_cast<uint32_t>(value), 0x3F40001Au);
}

// A distance in the subnormal range of single precision survives: nothing flushes it to 0.
TEST(ExactDistanceTest, KeepsSubnormalResultsAndInputs) {
  const float small[] = {1e-20f};
  const float zero[] = {0.0f};
  const float result = exactDistance(small, zero, 1);
  EXPECT_EQ(std::fpclassify(result), FP_SUBNORMAL);
  EXPECT_EQ(std::bit_cast<uint32_t>(result), 71362u);
  const float subnormal[] = {3e-39f, 1e-20f};
  const float other[] = {-2e-39f, 0.0f};
  EXPECT_EQ(std::bit_cast<uint32_t>(exactDistance(subnormal, other, 2)), 71362u);
}

TEST(ExactDistanceTest, BatchesGiveTheSameBitsAsSinglePairs) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  const int64_t dims = 37;
  const int64_t rows = 11;
  std::vector<float> base(static_cast<size_t>(rows * dims));
  for (float& v : base)
    v = value(random);
  const float* query = &base[5 * dims];
  const auto row = [&](size_t i) { return &base[i % rows * dims]; };
  // Groups of sixteen and of eight pairs, and a part of one, against one query and as unrelated
  // pairs; 37 values: four whole steps of eight and five more.
  for (size_t count = 0; count <= 33; ++count) {
    std::vector<int64_t> picked;
    std::vector<const float*> firsts;
    std::vector<const float*> seconds;
    for (size_t i = 0; i < count; ++i) {
      picked.push_back(static_cast<int64_t>((i * 7) % rows));
      firsts.push_back(row(i * 3));
      seconds.push_back(row(i * 5 + 1));
    }
    std::vector<float> out(count);
    exactDistances(query, base.data(), picked, dims, out);
    std::vector<float> pairs(count);
    exactDistances(firsts, seconds, dims, pairs);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::bit_cast<uint32_t>(out[i]),
                std::bit_cast<uint32_t>(exactDistance(query, &base[picked[i] * dims], dims)));
      EXPECT_EQ(std::bit_cast<uint32_t>(pairs[i]),
                std::bit_cast<uint32_t>(exactDistance(firsts[i], seconds[i], dims)));
    }
  }
}

}  // namespace
}  // namespace vecscan
