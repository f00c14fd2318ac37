// Tests of the background page toucher.
#include "neighbour-search/page_toucher.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace vecscan {
namespace {

// Three pieces of 2 MiB and a partial fourth.
constexpr int64_t PIECE = int64_t{1} << 21;
constexpr int64_t SIZE = 3 * PIECE + 1000;

TEST(PageToucherTest, ReportsARangeOnlyOnceEveryPieceUnderItIsTouched) {
  const std::vector<std::byte> bytes(static_cast<size_t>(SIZE));
  for (const unsigned threads : {1u, 2u}) {
    const PageToucher toucher(bytes, threads);
    EXPECT_TRUE(toucher.touched(5, 0));      // an empty range needs no piece
    EXPECT_FALSE(toucher.touched(SIZE, 1));  // beyond the bytes: never touched
    while (!toucher.touched(0, SIZE))
      std::this_thread::yield();
    EXPECT_TRUE(toucher.touched(PIECE - 1, 2));  // across a piece boundary
    EXPECT_TRUE(toucher.touched(SIZE - 1, 1));
    EXPECT_FALSE(toucher.touched(SIZE - 1, 2));
  }
}

TEST(PageToucherTest, StopsWhenDestroyedEarlyAndHandlesNoBytes) {
  const std::vector<std::byte> bytes(static_cast<size_t>(SIZE));
  { const PageToucher early(bytes, 2); }  // joins without waiting for every piece
  const PageToucher empty(std::span<const std::byte>{}, 2);
  EXPECT_TRUE(empty.touched(0, 0));
  EXPECT_FALSE(empty.touched(0, 1));
}

}  // namespace
}  // namespace vecscan
