// Tests of the step filter: every vector version gives the distances and bits of the plain one.
#include "neighbour-search/step_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace vecscan {
namespace {

constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

using Step = std::array<float, STEP_ROWS>;  // one step's values

// Runs of three steps whose distances sit on, around and beyond the limits and stored thresholds
// (NaN and infinities included), and whose group ids match the query's often, in the first, the
// second or both; each with and without old rows. Every version, given the run at once, gives
// the distances and bits of the plain one given each step alone. The distances come from scores
// of zero or a quarter and norms from the same values, so that they land on those values or
// beside them.
TEST(StepFilterTest, VectorVersionsAgreeWithThePlainOne) {
  constexpr int64_t STEPS = 3;
  constexpr int64_t ROWS = STEPS * STEP_ROWS;
  using Run = std::array<float, ROWS>;
  const std::vector<PassingSteps> versions = passingStepsVersions();
  ASSERT_FALSE(versions.empty());
  const std::array<float, 8> values = {0.5f, 1.0f, 2.0f, 3.0f, -1.0f, INF, -INF, NAN_VALUE};
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
  std::uniform_int_distribution<int32_t> group(0, 2);
  const auto randomRun = [&] {
    Run run{};
    for (float& value : run)
      value = values[pick(random)];
    return run;
  };
  std::uniform_int_distribution<int> quarter(0, 1);
  for (int trial = 0; trial < 2000; ++trial) {
    const Run norms = randomRun();
    Run scores{};
    for (float& score : scores)
      score = 0.25f * static_cast<float>(quarter(random));
    std::array<int32_t, 2 * ROWS> groups{};
    for (int32_t& id : groups)
      id = group(random);
    const std::array<Run, 3> worst = {randomRun(), randomRun(), randomRun()};
    const StepFilter filter{
        values[pick(random)], values[pick(random)], values[pick(random)], 1, 2, 0.0f};
    const float tolerance = values[pick(random)];
    const OldRowRun old{{worst[0].data(), worst[1].data(), worst[2].data()}, tolerance};
    for (const OldRowRun* oldRows : {static_cast<const OldRowRun*>(nullptr), &old}) {
      Run expectedDistances = scores;
      std::array<uint32_t, STEPS> expected{};
      for (int64_t s = 0; s < STEPS; ++s) {
        const int64_t first = s * STEP_ROWS;
        const OldRowRun oldRun{
            {worst[0].data() + first, worst[1].data() + first, worst[2].data() + first}, tolerance};
        versions.front()(expectedDistances.data() + first, norms.data() + first,
                         groups.data() + 2 * first, 1, filter,
                         oldRows != nullptr ? &oldRun : nullptr, &expected[s]);
      }
      for (const PassingSteps version : versions) {
        Run distances = scores;
        std::array<uint32_t, STEPS> masks{};
        version(distances.data(), norms.data(), groups.data(), STEPS, filter, oldRows,
                masks.data());
        ASSERT_EQ(masks, expected)
            << "trial " << trial << (oldRows != nullptr ? " with old rows" : "");
        for (int64_t i = 0; i < ROWS; ++i) {
          ASSERT_EQ(std::bit_cast<uint32_t>(distances[i]),
                    std::bit_cast<uint32_t>(expectedDistances[i]))
              << "trial " << trial << " row " << i;
        }
      }
    }
  }
}

// The plain version, row by row: the distances, the pool tests, the stored-list tests, and NaN,
// which passes them all. With a query norm of 1 and scores of 1, each distance is its row's norm
// less 1.
TEST(StepFilterTest, PlainVersionAppliesEveryTest) {
  Step e{};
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
  const PassingSteps plain = passingStepsVersions().front();
  // Runs the plain version on norms e + 1 and scores of 1, checking the distances it leaves.
  const auto bitsOf = [&](const StepFilter& filter, const OldRowRun* old) {
    Step norms{};
    Step distances{};
    for (int64_t i = 0; i < STEP_ROWS; ++i) {
      norms[i] = e[i] + 1.0f;
      distances[i] = 1.0f;
    }
    uint32_t bits = 0;
    plain(distances.data(), norms.data(), groups.data(), 1, filter, old, &bits);
    for (int64_t i = 0; i < STEP_ROWS; ++i) {
      if (std::isnan(e[i])) {
        EXPECT_TRUE(std::isnan(distances[i])) << "row " << i;
      } else {
        EXPECT_EQ(distances[i], e[i]) << "row " << i;
      }
    }
    return bits;
  };
  const StepFilter filter{1.0f, 2.0f, 3.0f, 1, 2, 1.0f};
  EXPECT_EQ(bitsOf(filter, nullptr), 0b101011u);
  const StepFilter unlimited{NAN_VALUE, NAN_VALUE, NAN_VALUE, 1, 2, 1.0f};
  EXPECT_EQ(bitsOf(unlimited, nullptr), 0xFFFFu);
  // Old rows, in the upper bits: row 6 lies below list 0's stored worst plus the tolerance; row
  // 7 below list 1's but outside the first group; row 8 below list 2's and in the second group;
  // rows 5 (NaN) and 9 (infinite) prove nothing and are kept.
  std::array<Step, 3> worst{};
  worst[0][6] = 5.0f;
  worst[1][7] = 5.0f;
  worst[2][8] = 5.0f;
  groups[2 * 8 + 1] = 2;
  e[9] = INF;
  const OldRowRun old{{worst[0].data(), worst[1].data(), worst[2].data()}, 0.5f};
  EXPECT_EQ(bitsOf(filter, &old), 0b101011u | 0b1101100000u << STEP_ROWS);
}

}  // namespace
}  // namespace vecscan
