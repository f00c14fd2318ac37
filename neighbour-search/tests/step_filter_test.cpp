// Tests of the step filter: every vector version gives the bits of the plain one.
#include "neighbour-search/step_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>

namespace vecscan {
namespace {

constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Steps whose distances sit on, around and beyond the limits (NaN and infinities included),
// and whose group ids match the query's often, in the first, the second or both.
TEST(StepFilterTest, VectorVersionsAgreeWithThePlainOne) {
  const std::vector<PassingRows> versions = passingRowsVersions();
  ASSERT_FALSE(versions.empty());
  const std::array<float, 8> values = {0.5f, 1.0f, 2.0f, 3.0f, -1.0f, INF, -INF, NAN_VALUE};
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
  std::uniform_int_distribution<int32_t> group(0, 2);
  for (int trial = 0; trial < 2000; ++trial) {
    std::array<float, STEP_ROWS> e{};
    std::array<int32_t, 2 * STEP_ROWS> groups{};
    for (float& value : e)
      value = values[pick(random)];
    for (int32_t& id : groups)
      id = group(random);
    const StepFilter filter{values[pick(random)], values[pick(random)], values[pick(random)], 1, 2};
    const uint32_t expected = versions.front()(e.data(), groups.data(), filter);
    for (const PassingRows version : versions)
      ASSERT_EQ(version(e.data(), groups.data(), filter), expected) << "trial " << trial;
  }
}

// The plain version, row by row: the three tests and NaN, which passes every test.
TEST(StepFilterTest, PlainVersionAppliesTheThreeTests) {
  std::array<float, STEP_ROWS> e{};
  std::array<int32_t, 2 * STEP_ROWS> groups{};
  e.fill(5.0f);
  e[0] = 0.5f;        // below limit 0
  e[1] = 1.5f;        // below limit 1 only, first group matches
  e[2] = 1.5f;        // below limit 1 only, first group differs
  e[3] = 2.5f;        // below limit 2 only, second group matches
  e[4] = 1.0f;        // equal to limit 0: fails it
  e[5] = NAN_VALUE;   // NaN passes
  groups[2 * 1] = 1;  // row 1 shares the first group
  groups[2 * 3 + 1] = 2;
  const StepFilter filter{1.0f, 2.0f, 3.0f, 1, 2};
  EXPECT_EQ(passingRowsVersions().front()(e.data(), groups.data(), filter), 0b101011u);
  const StepFilter unlimited{NAN_VALUE, NAN_VALUE, NAN_VALUE, 1, 2};
  EXPECT_EQ(passingRowsVersions().front()(e.data(), groups.data(), unlimited), 0xFFFFu);
}

}  // namespace
}  // namespace vecscan
