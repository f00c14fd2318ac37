// Tests of the file access: the input files' reads, which files are refused, the answer's
// write through a temporary file of its own, and the table of guarded mappings.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <vector>

#include "neighbour-search/tests/test_data.h"

namespace vecscan {
namespace {

using testing::namesIn;

// More pieces than one batch of the ring takes, scattered, repeated, empty and at the very end
// of the file; each copied exactly.
TEST(FileBytesTest, CopiedPiecesHoldTheFileBytes) {
  const testing::TempDir dir;
  std::vector<std::byte> contents(100'000);
  std::mt19937 random(3);
  for (std::byte& value : contents)
    value = static_cast<std::byte>(random());
  testing::writeFile(dir.file("data.bin"), contents);
  const std::optional<platform::FileBytes> file = platform::FileBytes::open(dir.file("data.bin"));
  ASSERT_TRUE(file.has_value());
  std::vector<std::pair<int64_t, size_t>> spans = {{0, 0}, {99'990, 10}, {5, 5}};
  for (int i = 0; i < 200; ++i)
    spans.emplace_back(static_cast<int64_t>(random() % 99'000), 1 + random() % 1000);
  std::vector<std::vector<std::byte>> copies;
  for (const auto& [offset, size] : spans)
    copies.emplace_back(size);
  std::vector<platform::BytePiece> pieces;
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

// What is not a regular file is refused at once: a FIFO without a writer would block the open,
// a directory or a device is no data file. An empty regular file is a file.
TEST(FileBytesTest, OnlyRegularFilesOpen) {
  const testing::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  testing::writeFile(dir.file("empty"), {});
  testing::writeFile(dir.file("four"), std::vector<std::byte>(4, std::byte{7}));
  struct Case {
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {dir.file("fifo"), false},         {dir.path(), false},       {"/dev/zero", false},
      {dir.file("missing"), false},      {dir.file("empty"), true}, {dir.file("four"), true},
      {std::string("four\0", 5), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FileBytes::open(c.path).has_value(), c.opens) << c.path;
    EXPECT_EQ(platform::InputFile::open(c.path).has_value(), c.opens) << c.path;
  }
  const std::optional<platform::InputFile> four = platform::InputFile::open(dir.file("four"));
  ASSERT_TRUE(four);
  EXPECT_EQ(four->size(), 4);
  std::vector<std::byte> prefix(3);
  EXPECT_TRUE(four->readPrefix(prefix));
  EXPECT_EQ(prefix, std::vector<std::byte>(3, std::byte{7}));
  std::vector<std::byte> beyond(5);
  EXPECT_FALSE(four->readPrefix(beyond));
}

const std::vector<std::byte> OLD_BYTES(3, std::byte{1});
const std::vector<std::byte> NEW_BYTES(70'000, std::byte{2});

bool writeNew(const std::string& path, bool produceSucceeds = true) {
  return platform::writeFileReplacing(path, [produceSucceeds](const platform::ByteSink& sink) {
    return sink(std::span(NEW_BYTES).first(1000)) && sink(std::span(NEW_BYTES).subspan(1000)) &&
           produceSucceeds;
  });
}

TEST(WriteFileReplacingTest, ReplacesTheFileAndLeavesNoTemporary) {
  const testing::TempDir dir;
  testing::writeFile(dir.file("out"), OLD_BYTES);
  EXPECT_TRUE(writeNew(dir.file("out")));
  EXPECT_EQ(testing::readFile(dir.file("out")), NEW_BYTES);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out"});
}

// A link or FIFO at the old fixed temporary name is neither followed nor opened.
TEST(WriteFileReplacingTest, LeavesWhatSitsAtTheOldTemporaryNameAlone) {
  const testing::TempDir dir;
  testing::writeFile(dir.file("target"), OLD_BYTES);
  std::filesystem::create_symlink(dir.file("target"), dir.file("out.tmp"));
  ASSERT_EQ(::mkfifo(dir.file("out.bin.tmp").c_str(), 0600), 0);
  EXPECT_TRUE(writeNew(dir.file("out")));
  EXPECT_TRUE(writeNew(dir.file("out.bin")));
  EXPECT_EQ(testing::readFile(dir.file("target")), OLD_BYTES);
  EXPECT_EQ(testing::readFile(dir.file("out")), NEW_BYTES);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"out", "out.bin", "out.bin.tmp", "out.tmp", "target"}));
}

// Every failure keeps the old file at the path and removes the temporary file.
TEST(WriteFileReplacingTest, FailuresLeaveTheOldFileAndNoTemporary) {
  const testing::TempDir dir;
  testing::writeFile(dir.file("out"), OLD_BYTES);
  EXPECT_FALSE(writeNew(dir.file("out"), false));
  EXPECT_EQ(testing::readFile(dir.file("out")), OLD_BYTES);
  // Memory runs out while the answer is produced: the exception passes, the file goes.
  EXPECT_THROW(platform::writeFileReplacing(dir.file("out"),
                                            [](const platform::ByteSink& sink) -> bool {
                                              sink(OLD_BYTES);
                                              throw std::bad_alloc();
                                            }),
               std::bad_alloc);
  // The rename fails: a folder is in the way.
  std::filesystem::create_directories(dir.file("folder/inside"));
  EXPECT_FALSE(writeNew(dir.file("folder")));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "out"}));
  EXPECT_FALSE(writeNew(dir.file("no-such-folder/out")));
  EXPECT_FALSE(writeNew(dir.file(std::string(300, 'n'))));
  EXPECT_FALSE(writeNew(std::string("out\0", 4)));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "out"}));
}

TEST(MappingGuardTest, NamesTheMessageOfTheGuardedRangeWhileItLives) {
  const std::vector<std::byte> first(100);
  const std::vector<std::byte> second(10);
  {
    const platform::MappingGuard one(first, "first");
    const platform::MappingGuard two(std::span<const std::byte>(second).first(5), "second");
    EXPECT_STREQ(platform::faultMessageFor(first.data()), "first");
    EXPECT_STREQ(platform::faultMessageFor(first.data() + 99), "first");
    EXPECT_STREQ(platform::faultMessageFor(second.data() + 4), "second");
    EXPECT_EQ(platform::faultMessageFor(second.data() + 5), nullptr);
    EXPECT_EQ(platform::faultMessageFor(first.data() + 100), nullptr);
  }
  EXPECT_EQ(platform::faultMessageFor(first.data()), nullptr);
}

}  // namespace
}  // namespace vecscan
