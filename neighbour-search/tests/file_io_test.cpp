// Tests of the input files' reads: pieces copied together give the file's bytes.
#include "neighbour-search/file_io.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "neighbour-search/tests/test_data.h"

namespace vecscan {
namespace {

// More pieces than one batch of the ring takes, scattered, repeated, empty and at the very end
// of the file; each copied exactly.
TEST(FileBytesTest, CopiedPiecesHoldTheFileBytes) {
  const testing::TempDir dir;
  std::vector<std::byte> contents(100'000);
  std::mt19937 random(3);
  for (std::byte& value : contents)
    value = static_cast<std::byte>(random());
  testing::writeFile(dir.path("data.bin"), contents);
  const std::optional<FileBytes> file =
      FileBytes::open(dir.path("data.bin"), static_cast<int64_t>(contents.size()));
  ASSERT_TRUE(file.has_value());
  std::vector<std::pair<int64_t, size_t>> spans = {{0, 0}, {99'990, 10}, {5, 5}};
  for (int i = 0; i < 200; ++i)
    spans.emplace_back(static_cast<int64_t>(random() % 99'000), 1 + random() % 1000);
  std::vector<std::vector<std::byte>> copies;
  for (const auto& [offset, size] : spans)
    copies.emplace_back(size);
  std::vector<BytePiece> pieces;
  for (size_t i = 0; i < spans.size(); ++i)
    pieces.push_back({spans[i].first, copies[i]});
  file->copyPieces(pieces);
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto first = contents.begin() + spans[i].first;
    EXPECT_EQ(copies[i],
              std::vector<std::byte>(first, first + static_cast<ptrdiff_t>(spans[i].second)))
        << "piece " << i;
  }
}

}  // namespace
}  // namespace vecscan
