// Black-box tests of the built vecscan: standard input, output lines, statuses, answer files.
#include <gtest/gtest.h>

#include <filesystem>

#include "neighbour-search/tests/child_process.h"
#include "neighbour-search/tests/test_data.h"

namespace vecscan {
namespace {

using testing::ChildResult;
using testing::Dataset;
using testing::TempDir;

ChildResult runVecscan(const std::string& input,
                       std::optional<std::string> closeInputAfter = std::nullopt) {
  return testing::runChild({.path = VECSCAN_PATH,
                            .input = input,
                            .closeInputAfter = std::move(closeInputAfter),
                            .timeoutSeconds = 120});
}

std::string progressLines(int64_t total) {
  std::string lines;
  for (int64_t done = 256; done < total; done += 256) {
    lines += "progress " + std::to_string(done) + " " + std::to_string(total) + "\n";
  }
  return lines + "progress " + std::to_string(total) + " " + std::to_string(total) + "\n";
}

TEST(ProgramTest, TwoBlocksOfQueriesGiveTwoProgressLinesAndTheExactAnswer) {
  const Dataset data = testing::generate({.rows = 300,
                                          .dims = 4,
                                          .k = {5, 3, 3},
                                          .firstGroups = 20,
                                          .secondGroups = 3,
                                          .valueRange = 0,
                                          .oldRows = 100,
                                          .seed = 21});
  const TempDir dir;
  testing::writeDataset(dir, data);
  std::vector<int64_t> queries;
  for (int64_t i = 0; i < 257; ++i)
    queries.push_back((i * 13) % 300);
  // The job line may end with a carriage return and line feed; more input follows.
  const ChildResult result = runVecscan(testing::jobLineOf(dir, data, queries) + "\r\nmore\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "progress 256 257\nprogress 257 257\ndone\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::readFile(dir.path("out.bin")), testing::referenceAnswer(data, queries));
}

TEST(ProgramTest, ThirdRowChunkOfFiveRowsIsScannedExactly) {
  const int64_t rows = 2 * 8192 + 5;
  const Dataset data = testing::generate({.rows = rows,
                                          .dims = 2,
                                          .k = {4, 2, 2},
                                          .firstGroups = 100,
                                          .secondGroups = 1000,
                                          .valueRange = 0,
                                          .oldRows = 40,
                                          .seed = 22});
  const TempDir dir;
  testing::writeDataset(dir, data);
  const std::vector<int64_t> queries = {0, rows - 1, rows - 3, 8191, 8192, 16384, 17, 0};
  const ChildResult result = runVecscan(testing::jobLineOf(dir, data, queries) + "\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, progressLines(8) + "done\n");
  EXPECT_EQ(testing::readFile(dir.path("out.bin")), testing::referenceAnswer(data, queries));
}

TEST(ProgramTest, JobWithoutQueryRowsWritesTwelveBytes) {
  const TempDir dir;
  testing::writeFile(dir.path("v"), {});
  testing::writeFile(dir.path("g"), {});
  const std::string job = R"({"vectors":")" + dir.path("v") + R"(","groups":")" + dir.path("g") +
                          R"(","dims":3,"rows":0,"reverseUpTo":0,"k":[1,1,1],"out":")" +
                          dir.path("out") + R"("})";
  const ChildResult result = runVecscan(job + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "done\n");
  const auto answer = testing::readFile(dir.path("out"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), 12u);
}

TEST(ProgramTest, FailuresGiveTheirMessageAndStatus) {
  const TempDir dir;
  const Dataset data = testing::generate({.rows = 4, .dims = 2, .oldRows = 1});
  testing::writeDataset(dir, data);
  const std::string base = R"({"vectors":")" + dir.path("vectors.bin") + R"(","groups":")" +
                           dir.path("groups.bin") + R"(","out":")" + dir.path("out.bin") + "\",";
  struct Case {
    std::string input;
    std::string err;
    int status;
  };
  // Standard input that ends before any line.
  const ChildResult empty = runVecscan("", "");
  EXPECT_EQ(empty.exitStatus, 2);
  EXPECT_EQ(empty.err, "bad job\n");
  const Case cases[] = {
      {"\n", "bad job\n", 2},
      {"{\"dims\":\n", "bad job\n", 2},
      {base + R"("dims":0,"rows":4,"reverseUpTo":0,"k":[1,1,1]})"
              "\n",
       "bad job\n", 2},
      {base + R"("dims":2,"rows":4,"reverseUpTo":0,"k":[1,1]})"
              "\n",
       "bad job\n", 2},
      {base + R"("dims":3,"rows":4,"reverseUpTo":0,"k":[1,1,1]})"
              "\n",
       "vectors file too short\n", 3},
      {base + R"("dims":1,"rows":5,"reverseUpTo":0,"k":[1,1,1]})"
              "\n",
       "groups file too short\n", 3},
      {base + R"("dims":2,"rows":4,"reverseUpTo":1,"k":[1,1,1]})"
              "\n",
       "lists file too short\n", 3},
  };
  for (const Case& c : cases) {
    const ChildResult result = runVecscan(c.input);
    EXPECT_EQ(result.exitStatus, c.status) << c.input;
    EXPECT_EQ(result.err, c.err) << c.input;
    EXPECT_EQ(result.out, "") << c.input;
    EXPECT_FALSE(testing::fileExists(dir.path("out.bin"))) << c.input;
  }
}

TEST(ProgramTest, ClosingStandardInputEndsTheJobAtOnceWithStatusZero) {
  // Identical vectors make every pool's bound fail, so each query scans all rows exactly:
  // after the first block, seconds of work remain, from small files.
  const testing::Shape shape{.rows = 6000,
                             .dims = 64,
                             .k = {5, 5, 5},
                             .firstGroups = 1,
                             .secondGroups = 1,
                             .valueRange = 1,
                             .seed = 23};
  const Dataset data = testing::generate(shape);
  const TempDir dir;
  testing::writeDataset(dir, data);
  std::vector<int64_t> queries;
  for (int64_t i = 0; i < 24000; ++i)
    queries.push_back(i % 6000);
  const ChildResult result =
      runVecscan(testing::jobLineOf(dir, data, queries) + "\n", "progress 256 24000\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("progress 256 24000\n"));
  EXPECT_EQ(result.out.find("done"), std::string::npos);
  EXPECT_FALSE(testing::fileExists(dir.path("out.bin")));
  EXPECT_FALSE(testing::fileExists(dir.path("out.bin.tmp")));
}

}  // namespace
}  // namespace vecscan
