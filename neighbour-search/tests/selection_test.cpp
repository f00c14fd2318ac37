// Tests of the selection of the smallest ordered pairs: every version leaves the pairs that
// std::nth_element leaves in front, for every position, whatever the order of the input.
#include "neighbour-search/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace vecscan {
namespace {

struct Input {
  const char* name;
  std::vector<OrderedPair> pairs;
};

std::vector<Input> inputs() {
  std::mt19937_64 random(5);
  const auto randomPairs = [&](size_t count, uint64_t range) {
    std::vector<OrderedPair> pairs(count);
    for (OrderedPair& pair : pairs)
      pair = random() % range;
    return pairs;
  };
  std::vector<OrderedPair> ascending(300);
  std::iota(ascending.begin(), ascending.end(), OrderedPair{1});
  std::vector<OrderedPair> descending(ascending.rbegin(), ascending.rend());
  std::vector<OrderedPair> organ(ascending);  // rising, then falling: bad for a middle pivot
  std::reverse(organ.begin() + 150, organ.end());
  return {{"one pair", {42}},
          {"random, a shortlist's size", randomPairs(148, ~uint64_t{0})},
          {"random, above the side buffer", randomPairs(2500, ~uint64_t{0})},
          {"few distinct values", randomPairs(200, 3)},
          {"all equal", std::vector<OrderedPair>(100, 7)},
          {"ascending", ascending},
          {"descending", descending},
          {"organ pipe", organ}};
}

TEST(SelectionTest, EveryVersionSelectsAsNthElementDoes) {
  for (const SelectSmallest select : selectSmallestVersions()) {
    for (const Input& input : inputs()) {
      std::vector<OrderedPair> sorted = input.pairs;
      std::sort(sorted.begin(), sorted.end());
      for (size_t n = 1; n <= input.pairs.size(); n += 1 + n / 4) {
        std::vector<OrderedPair> pairs = input.pairs;
        select(pairs, n);
        ASSERT_EQ(pairs[n - 1], sorted[n - 1]) << input.name << " n=" << n;
        EXPECT_TRUE(std::all_of(pairs.begin(), pairs.begin() + static_cast<ptrdiff_t>(n),
                                [&](OrderedPair p) { return p <= sorted[n - 1]; }))
            << input.name << " n=" << n;
        std::sort(pairs.begin(), pairs.end());
        EXPECT_EQ(pairs, sorted) << input.name << " n=" << n;  // nothing lost or doubled
      }
    }
  }
}

}  // namespace
}  // namespace vecscan
