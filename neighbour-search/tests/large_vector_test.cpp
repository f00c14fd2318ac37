// Tests of the large allocations: released memory is reused, cut and joined, and unmapped before
// fresh memory is mapped.
#include "neighbour-search/large_vector.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vecscan {
namespace {

constexpr size_t MIB = size_t{1} << 20;

std::byte* allocated(size_t bytes) {
  return static_cast<std::byte*>(allocateLarge(bytes));
}

// Whether every page of [memory, memory + bytes) is mapped.
bool mapped(const std::byte* memory, size_t bytes) {
  std::vector<unsigned char> resident(bytes / 4096);
  return ::mincore(const_cast<std::byte*>(memory), bytes, resident.data()) == 0 || errno != ENOMEM;
}

TEST(LargeVectorTest, ReleasedMemoryIsReusedBestFitFirstAndUnmappedWhenNothingFits) {
  // No memory kept by an earlier test is this large: it is all unmapped, and this becomes the one
  // range kept.
  std::byte* whole = allocated(1024 * MIB);
  ASSERT_NE(whole, nullptr);
  releaseLarge(whole, 1024 * MIB);

  std::byte* first = allocated(3 * MIB);  // two huge pages, cut from the start of the range
  std::byte* second = allocated(2 * MIB);
  EXPECT_EQ(first, whole);
  EXPECT_EQ(second, whole + 4 * MIB);
  std::memset(first, 7, 3 * MIB);
  releaseLarge(first, 3 * MIB);

  // The freed four mebibytes fit best, and keep what was written: the memory is not fresh.
  std::byte* third = allocated(4 * MIB);
  EXPECT_EQ(third, whole);
  EXPECT_EQ(std::to_integer<int>(third[3 * MIB - 1]), 7);

  // Released ranges join their neighbours again.
  releaseLarge(second, 2 * MIB);
  releaseLarge(third, 4 * MIB);
  std::byte* again = allocated(1024 * MIB);
  EXPECT_EQ(again, whole);
  releaseLarge(again, 1024 * MIB);

  // When nothing kept is large enough, the kept memory is unmapped before fresh memory is mapped:
  // either its addresses are free, or the fresh mapping took them.
  EXPECT_TRUE(mapped(whole, 1024 * MIB));
  std::byte* larger = allocated(2048 * MIB);
  ASSERT_NE(larger, nullptr);
  const bool takenAgain = whole >= larger && whole + 1024 * MIB <= larger + 2048 * MIB;
  EXPECT_TRUE(takenAgain || !mapped(whole, 1024 * MIB));
  releaseLarge(larger, 2048 * MIB);
}

}  // namespace
}  // namespace vecscan
