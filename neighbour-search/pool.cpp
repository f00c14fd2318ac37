// The bounded max-heap of (distance, row) pairs.
#include "neighbour-search/pool.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "neighbour-search/selection.h"

namespace vecscan {
namespace {

// Keys and rows are parallel arrays: both halves of a pair must move together, or a distance would
// end up beside another pair's row.
void swapPairs(Pool& pool, size_t a, size_t b) {
  std::swap(pool.keys[a], pool.keys[b]);
  std::swap(pool.rows[a], pool.rows[b]);
}

bool pairBefore(const Pool& pool, size_t a, size_t b) {
  return before(pool.keys[a], pool.rows[a], pool.keys[b], pool.rows[b]);
}

void siftUp(Pool& pool, size_t position) {
  while (position > 0) {
    const size_t parent = (position - 1) / 2;
    // A NaN on either side makes this test false, so the climb ends there.
    if (!pairBefore(pool, parent, position)) return;
    swapPairs(pool, parent, position);
    position = parent;
  }
}

void siftDown(Pool& pool, size_t position) {
  const size_t size = pool.keys.size();
  while (true) {
    size_t worse = position;
    const size_t left = 2 * position + 1;
    const size_t right = left + 1;
    if (left < size && pairBefore(pool, worse, left)) worse = left;
    // Compared with the winner of the test above, so the worst of the three moves up; raising the
    // better child would leave it above a worse sibling.
    if (right < size && pairBefore(pool, worse, right)) worse = right;
    if (worse == position) return;
    swapPairs(pool, position, worse);
    position = worse;
  }
}

}  // namespace

Pool makePool(int64_t cap) {
  Pool pool;
  pool.cap = cap;
  const auto room = static_cast<size_t>(std::max<int64_t>(cap, 0));
  pool.keys.reserve(room);
  pool.rows.reserve(room);
  return pool;
}

void offer(Pool& pool, float key, int64_t row) {
  if (pool.cap <= 0) return;
  if (!full(pool)) {
    pool.keys.push_back(key);
    pool.rows.push_back(row);
    siftUp(pool, pool.keys.size() - 1);
    return;
  }
  // Equal distances are settled by row: with cap 2 and (3.0, 7) at the root, an offer of (3.0, 5)
  // replaces it, while (3.0, 9) is turned away.
  if (!before(key, row, pool.keys[0], pool.rows[0])) return;
  pool.keys[0] = key;
  pool.rows[0] = row;
  siftDown(pool, 0);
}

Pool poolOf(std::span<OrderedPair> pairs, int64_t cap) {
  Pool pool = makePool(cap);
  // A negative cap counts as 0 before the cast, which would otherwise turn it into a huge size.
  const auto kept = std::min(pairs.size(), static_cast<size_t>(std::max<int64_t>(cap, 0)));
  if (kept == 0) return pool;
  if (pairs.size() > kept) selectSmallest(pairs, kept);
  // The order of ordered pairs is that of `before` here, so their max-heap is the pool's.
  std::make_heap(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(kept));
  // Copying in array order keeps the heap valid, since std::make_heap places children at 2p + 1
  // and 2p + 2 too.
  for (const OrderedPair pair : pairs.first(kept)) {
    pool.keys.push_back(keyOf(pair));
    pool.rows.push_back(rowOf(pair));
  }
  return pool;
}

std::vector<size_t> sortedPositions(const Pool& pool) {
  std::vector<size_t> positions(pool.keys.size());
  std::iota(positions.begin(), positions.end(), size_t{0});
  // Only positions are sorted; the pool's own arrays stay a heap that can take further offers.
  std::stable_sort(positions.begin(), positions.end(), [&pool](size_t a, size_t b) {
    return sortsBefore(pool.keys[a], pool.rows[a], pool.keys[b], pool.rows[b]);
  });
  return positions;
}

}  // namespace vecscan
