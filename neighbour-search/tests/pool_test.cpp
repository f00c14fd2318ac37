// Tests of the (distance, row) order and the bounded pool.
#include "neighbour-search/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <utility>

namespace vecscan {
namespace {

// Checks that a pool ends up holding the smallest (distance, row) pairs up to its cap. A pool is
// two parallel arrays, keys and rows, laid out as a binary heap with the worst held pair at
// position 0, so a newcomer to a full pool has to beat only that pair. The tests fill it through
// offer, then compare the arrays, full, worst and sortedPositions with a plain sort or a
// hand-traced layout. The order is tested first by itself, as a comparison and packed into an
// OrderedPair, because the heap depends on it.
const float NAN_VALUE = std::nanf("");
const float INF = std::numeric_limits<float>::infinity();

TEST(BeforeTest, OrdersByDistanceThenRowAndNeverWithNan) {
  struct Case {
    float a;
    int64_t ra;
    float b;
    int64_t rb;
    bool expected;
  };
  // The two zeros compare equal, so rows 1 and 2 decide that case. Against INF the distance
  // decides, although row 0 is the smaller row.
  const Case cases[] = {
      {1.0f, 9, 2.0f, 1, true},
      {2.0f, 1, 1.0f, 9, false},
      {1.0f, 3, 1.0f, 7, true},
      {1.0f, 7, 1.0f, 3, false},
      {1.0f, 5, 1.0f, 5, false},
      {-0.0f, 1, 0.0f, 2, true},
      {NAN_VALUE, 1, 1.0f, 2, false},
      {1.0f, 1, NAN_VALUE, 2, false},
      {NAN_VALUE, 1, NAN_VALUE, 2, false},
      {1.0f, 1, INF, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(before(c.a, c.ra, c.b, c.rb), c.expected)
        << c.a << "," << c.ra << " vs " << c.b << "," << c.rb;
  }
}

TEST(OrderedPairTest, OrdersAsSortsBeforeAndKeepsTheDistance) {
  const float values[] = {-INF, -3.5f, -1e-40f, -0.0f,     0.0f,      1e-40f,
                          1.0f, 2.0f,  INF,     NAN_VALUE, -NAN_VALUE};
  for (const float a : values) {
    for (const float b : values) {
      // The row pairs cover a smaller, a larger and an equal row, so ties are tried in both
      // directions.
      for (const auto& [ra, rb] : {std::pair<uint32_t, uint32_t>{1, 2}, {2, 1}, {3, 3}}) {
        EXPECT_EQ(orderedPair(a, ra) < orderedPair(b, rb), sortsBefore(a, ra, b, rb))
            << a << "," << ra << " vs " << b << "," << rb;
      }
    }
    const float back = keyOf(orderedPair(a, 7));
    // Only a NaN differs from itself. Its bits may change in the round trip, so just its being NaN
    // is checked.
    if (a != a) {
      EXPECT_TRUE(back != back);
    } else {
      // Adding +0 turns -0 into +0 and leaves the other values as they are. The bit comparison
      // therefore demands that -0 comes back as +0 and that the tiny 1e-40 is not flushed to zero.
      EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(a + 0.0f)) << a;
    }
    // This row is above the largest signed 32-bit value, so it survives only if all 32 bits are
    // kept unsigned.
    EXPECT_EQ(rowOf(orderedPair(a, 4'000'000'000u)), 4'000'000'000u);
  }
}

// Tests each child against its parent at (child - 1) / 2; a parent that sorts before its child
// breaks the heap. Pools of zero or one pair pass without a comparison.
bool isMaxHeap(const Pool& pool) {
  for (size_t child = 1; child < pool.keys.size(); ++child) {
    const size_t parent = (child - 1) / 2;
    if (before(pool.keys[parent], pool.rows[parent], pool.keys[child], pool.rows[child])) {
      return false;
    }
  }
  return true;
}

TEST(PoolTest, KeepsTheBestCapPairsAsAMaxHeap) {
  std::mt19937 random(7);
  for (const int64_t cap : {1, 2, 3, 7, 16}) {
    Pool pool = makePool(cap);
    std::vector<std::pair<float, int64_t>> offered;
    for (int64_t row = 0; row < 200; ++row) {
      const auto key = static_cast<float>(random() % 23);  // many equal distances
      // 37 shares no factor with 200, so each row from 0 to 199 comes up once, out of order: 0,
      // 37, 74, 111, 148, 185, 22.
      const int64_t shuffledRow = (row * 37) % 200;
      offer(pool, key, shuffledRow);
      offered.emplace_back(key, shuffledRow);
      ASSERT_TRUE(isMaxHeap(pool));
      ASSERT_LE(static_cast<int64_t>(pool.keys.size()), cap);
    }
    std::sort(offered.begin(), offered.end());
    std::vector<std::pair<float, int64_t>> held;
    for (size_t i = 0; i < pool.keys.size(); ++i)
      held.emplace_back(pool.keys[i], pool.rows[i]);
    std::sort(held.begin(), held.end());
    // With 200 pairs offered and caps of at most 16, this cuts the sorted list to the best cap
    // pairs, and its last one is what worst must report.
    offered.resize(static_cast<size_t>(cap));
    EXPECT_EQ(held, offered) << "cap " << cap;
    EXPECT_EQ(worst(pool), offered.back().first);
    EXPECT_TRUE(full(pool));
  }
}

// The pool built by one selection is the pool that offers build, heap included, when many
// distances are equal; from fewer pairs than its cap, from exactly as many, and from more.
TEST(PoolTest, PoolOfPairsEqualsThePoolOfTheirOffers) {
  std::mt19937 random(11);
  for (const size_t count : {0, 5, 16, 300}) {
    std::vector<OrderedPair> pairs;
    Pool offered = makePool(16);
    for (size_t i = 0; i < count; ++i) {
      const auto key = static_cast<float>(random() % 9) - 4.0f;  // -0 and +0 among them
      const auto row = static_cast<uint32_t>((i * 37) % 1000);
      pairs.push_back(orderedPair(key, row));
      offer(offered, keyOf(pairs.back()), row);
    }
    const Pool selected = poolOf(pairs, 16);
    // The comparison below sorts both sides and so hides the layout, which is why the heap is
    // checked here.
    ASSERT_TRUE(isMaxHeap(selected)) << count;
    std::vector<std::pair<float, int64_t>> want;
    std::vector<std::pair<float, int64_t>> got;
    for (size_t i = 0; i < offered.keys.size(); ++i)
      want.emplace_back(offered.keys[i], offered.rows[i]);
    for (size_t i = 0; i < selected.keys.size(); ++i)
      got.emplace_back(selected.keys[i], selected.rows[i]);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << count;
    EXPECT_EQ(worst(selected), worst(offered)) << count;
    EXPECT_EQ(full(selected), full(offered)) << count;
  }
}

TEST(PoolTest, EqualDistanceToTheWorstPrefersTheSmallerRow) {
  Pool pool = makePool(2);
  offer(pool, 1.0f, 4);
  offer(pool, 5.0f, 7);
  ASSERT_EQ(pool.rows[0], 7);
  offer(pool, 5.0f, 9);  // not before (5, 7): dropped
  EXPECT_EQ(pool.rows[0], 7);
  offer(pool, 5.0f, 3);  // before (5, 7): replaces it
  EXPECT_EQ(pool.rows[0], 3);
  EXPECT_EQ(pool.keys[0], 5.0f);
  EXPECT_EQ(pool.rows[1], 4);
}

TEST(PoolTest, SiftsUpThroughBetterParentsAndDownThroughTheWorseChild) {
  Pool pool = makePool(4);
  offer(pool, 2.0f, 1);
  offer(pool, 5.0f, 2);  // parent (2, 1) is before it: swapped to the top
  offer(pool, 3.0f, 3);
  offer(pool, 4.0f, 4);  // under (2, 1) at position 3: swapped with it, stops below (5, 2)
  // The fourth offer lands at position 3, whose parent is position 1: 4 swaps with 2 there and
  // stays under 5.
  EXPECT_EQ(pool.keys, (std::vector<float>{5.0f, 4.0f, 3.0f, 2.0f}));
  EXPECT_EQ(pool.rows, (std::vector<int64_t>{2, 4, 3, 1}));
  offer(pool, 1.0f, 5);  // replaces the top and sinks through the worse child each time
  // With 5 gone, 4 rises rather than 3, then 2 rises from position 3, which leaves 1 at the
  // bottom. Lifting 3 instead would put it above the worse 4.
  EXPECT_EQ(pool.keys, (std::vector<float>{4.0f, 2.0f, 3.0f, 1.0f}));
  EXPECT_EQ(pool.rows, (std::vector<int64_t>{4, 1, 3, 5}));
}

TEST(PoolTest, CapZeroIgnoresEveryOfferAndIsFull) {
  for (const int64_t cap : {0, -3}) {
    Pool pool = makePool(cap);
    offer(pool, 1.0f, 1);
    EXPECT_TRUE(pool.keys.empty());
    EXPECT_TRUE(full(pool));
    // A pool can be full and still report infinity, so an infinite worst does not mean there is
    // room.
    EXPECT_EQ(worst(pool), INF);
  }
}

TEST(PoolTest, EmptyPoolIsNotFullAndItsWorstIsInfinite) {
  const Pool pool = makePool(3);
  EXPECT_FALSE(full(pool));
  EXPECT_EQ(worst(pool), INF);
  EXPECT_GE(pool.keys.capacity(), 3u);
  EXPECT_GE(pool.rows.capacity(), 3u);
}

TEST(PoolTest, SortedPositionsRankBestFirstWithTiesByRow) {
  Pool pool = makePool(5);
  offer(pool, 2.0f, 9);
  offer(pool, 1.0f, 8);
  offer(pool, 2.0f, 3);
  offer(pool, 0.5f, 4);
  std::vector<int64_t> rows;
  // Positions index the heap arrays and are not rows themselves, hence the lookup.
  for (const size_t position : sortedPositions(pool))
    rows.push_back(pool.rows[position]);
  EXPECT_EQ(rows, (std::vector<int64_t>{4, 8, 3, 9}));
}

TEST(PoolTest, NanDistancesNeitherCrashNorEnterAFullPool) {
  Pool pool = makePool(2);
  offer(pool, 1.0f, 1);
  offer(pool, 2.0f, 2);
  offer(pool, NAN_VALUE, 3);
  EXPECT_EQ(pool.rows.size(), 2u);
  EXPECT_EQ(std::count(pool.rows.begin(), pool.rows.end(), 3), 0);
  Pool open = makePool(3);
  offer(open, NAN_VALUE, 1);
  offer(open, 1.0f, 2);
  // Below its cap the pool keeps the NaN pair too, so both offers are counted. Their order is not
  // checked, since before puts neither ahead of the other.
  EXPECT_EQ(sortedPositions(open).size(), 2u);
}

}  // namespace
}  // namespace vecscan
