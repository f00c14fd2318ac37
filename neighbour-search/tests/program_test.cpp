// Black-box tests of the built vecscan: standard input, output lines, statuses, answer files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "neighbour-search/tests/test_data.h"
#include "platform/testing/run_program.h"

namespace vecscan {
namespace {

using testing::namesIn;

using platform::test_support::ProgramResult;
using platform::test_support::ProgramRun;
using testing::Dataset;
using testing::TempDir;

// Only a hung child waits this long. The slow jobs below take seconds to their first progress
// line in a plain build, but minutes in a sanitizer build on a busy machine.
constexpr double CHILD_TIMEOUT_SECONDS = 600;

// Runs the built vecscan on `run`, which names no path. Its standard input stays open until it
// exits, since closing it cancels the job, unless `closeInputAfter` says when to close it.
ProgramResult runVecscanWith(ProgramRun run,
                             std::optional<std::string> closeInputAfter = std::nullopt) {
  run.path = VECSCAN_PATH;
  run.closeInputAfter = std::move(closeInputAfter);
  return platform::test_support::runProgram(run);
}

ProgramResult runVecscan(const std::string& input,
                         std::optional<std::string> closeInputAfter = std::nullopt) {
  return runVecscanWith({.input = input, .timeoutSeconds = CHILD_TIMEOUT_SECONDS},
                        std::move(closeInputAfter));
}

// The address and thread sanitizers reserve terabytes of address space for their shadow
// memory. g++ says which one runs with a macro, clang++ through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_SHADOW_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool UNDER_SHADOW_SANITIZER =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool UNDER_SHADOW_SANITIZER = false;
#endif

constexpr std::string_view CANCELLED = "job cancelled: standard input closed\n";

const std::vector<std::string> DATASET_FILES = {"groups.bin", "lists.bin", "vectors.bin"};
const std::vector<std::string> DATASET_AND_ANSWER = {"groups.bin", "lists.bin", "out.bin",
                                                     "vectors.bin"};

// Identical vectors make every pool's bound fail, so each query scans all rows exactly: after
// the first block, seconds of work remain, from small files.
testing::Shape slowShape() {
  return {.rows = 6000,
          .dims = 64,
          .k = {5, 5, 5},
          .firstGroups = 1,
          .secondGroups = 1,
          .valueRange = 1,
          .seed = 23};
}

std::vector<int64_t> slowQueries() {
  std::vector<int64_t> queries;
  for (int64_t i = 0; i < 24000; ++i)
    queries.push_back(i % 6000);
  return queries;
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
  const ProgramResult result = runVecscan(testing::jobLineOf(dir, data, queries) + "\r\nmore\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "progress 256 257\nprogress 257 257\ndone\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::readFile(dir.file("out.bin")), testing::referenceAnswer(data, queries));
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
  const ProgramResult result = runVecscan(testing::jobLineOf(dir, data, queries) + "\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, progressLines(8) + "done\n");
  EXPECT_EQ(testing::readFile(dir.file("out.bin")), testing::referenceAnswer(data, queries));
}

TEST(ProgramTest, JobWithoutQueryRowsWritesTwelveBytes) {
  const TempDir dir;
  testing::writeFile(dir.file("v"), {});
  testing::writeFile(dir.file("g"), {});
  const std::string job = R"({"vectors":")" + dir.file("v") + R"(","groups":")" + dir.file("g") +
                          R"(","dims":3,"rows":0,"reverseUpTo":0,"k":[1,1,1],"out":")" +
                          dir.file("out") + R"("})";
  const ProgramResult result = runVecscan(job + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "done\n");
  const auto answer = testing::readFile(dir.file("out"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), 12u);
}

TEST(ProgramTest, FailuresGiveTheirMessageAndStatus) {
  const TempDir dir;
  const Dataset data = testing::generate({.rows = 4, .dims = 2, .oldRows = 1});
  testing::writeDataset(dir, data);
  const std::string base = R"({"vectors":")" + dir.file("vectors.bin") + R"(","groups":")" +
                           dir.file("groups.bin") + R"(","out":")" + dir.file("out.bin") + "\",";
  struct Case {
    std::string input;
    std::string err;
    int status;
  };
  // Standard input that ends before any line.
  const ProgramResult empty = runVecscan("", "");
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
    const ProgramResult result = runVecscan(c.input);
    EXPECT_EQ(result.exitStatus, c.status) << c.input;
    EXPECT_EQ(result.err, c.err) << c.input;
    EXPECT_EQ(result.out, "") << c.input;
    EXPECT_FALSE(testing::fileExists(dir.file("out.bin"))) << c.input;
  }
}

// The cancellation is said on standard error: `vecscan < job` ends this way too.
TEST(ProgramTest, ClosingStandardInputEndsTheJobAtOnceWithStatusZero) {
  const Dataset data = testing::generate(slowShape());
  const TempDir dir;
  testing::writeDataset(dir, data);
  const ProgramResult result =
      runVecscan(testing::jobLineOf(dir, data, slowQueries()) + "\n", "progress 256 24000\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("progress 256 24000\n"));
  EXPECT_EQ(result.out.find("done"), std::string::npos);
  EXPECT_EQ(result.err, CANCELLED);
  EXPECT_EQ(namesIn(dir.path()), DATASET_FILES);
}

// A vectors file cut short while the search reads it ends the run as a short file does, and
// the answer already at out stays.
TEST(ProgramTest, VectorsFileCutShortDuringTheJobEndsItWithItsMessage) {
  const Dataset data = testing::generate(slowShape());
  const TempDir dir;
  testing::writeDataset(dir, data);
  const std::vector<std::byte> previous(12, std::byte{9});
  testing::writeFile(dir.file("out.bin"), previous);
  const ProgramResult result = runVecscanWith({
      .input = testing::jobLineOf(dir, data, slowQueries()) + "\n",
      .timeoutSeconds = CHILD_TIMEOUT_SECONDS,
      .actAfter = "progress 256 24000\n",
      .action = [&dir] { std::filesystem::resize_file(dir.file("vectors.bin"), 0); },
  });
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.err, "vectors file too short\n");
  EXPECT_EQ(result.out.find("done"), std::string::npos);
  EXPECT_EQ(testing::readFile(dir.file("out.bin")), previous);
  EXPECT_EQ(namesIn(dir.path()), DATASET_AND_ANSWER);
}

// Input files that are not regular files are refused at once: a FIFO without a writer would
// hold the job forever.
TEST(ProgramTest, InputFilesThatAreNotRegularFilesAreRefused) {
  const TempDir dir;
  const Dataset data = testing::generate({.rows = 4, .dims = 2, .oldRows = 1});
  testing::writeDataset(dir, data);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string err;
  };
  const Case cases[] = {
      {"vectors.bin", "vectors file too short\n"},
      {"groups.bin", "groups file too short\n"},
      {"lists.bin", "lists file too short\n"},
  };
  for (const Case& c : cases) {
    std::string job = testing::jobLineOf(dir, data, {0, 3});
    const std::string named = dir.file(c.file);
    job.replace(job.find(named), named.size(), dir.file("fifo"));
    const ProgramResult result = runVecscanWith({.input = job + "\n", .timeoutSeconds = 20});
    EXPECT_EQ(result.exitStatus, 3) << c.file;
    EXPECT_EQ(result.err, c.err) << c.file;
    EXPECT_FALSE(testing::fileExists(dir.file("out.bin"))) << c.file;
  }
}

// An empty out would name the temporary file "./.tmp" and the answer nothing: a bad job, and a
// file of that name is left alone.
TEST(ProgramTest, EmptyAnswerPathIsABadJob) {
  const TempDir dir;
  const Dataset data = testing::generate({.rows = 4, .dims = 2});
  testing::writeDataset(dir, data);
  const std::vector<std::byte> mine(5, std::byte{3});
  testing::writeFile(dir.file(".tmp"), mine);
  std::string job = testing::jobLineOf(dir, data, {0});
  const std::string out = dir.file("out.bin");
  job.replace(job.find(out), out.size(), "");
  const ProgramResult result =
      runVecscanWith({.input = job + "\n", .workingDirectory = dir.path()});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err, "bad job\n");
  EXPECT_EQ(testing::readFile(dir.file(".tmp")), mine);
}

// Jobs whose numbers ask for far more memory than their files hold get the file's message
// before anything is allocated for them, inside a small address space.
TEST(ProgramTest, JobsNamingHugeSizesGetTheirFileMessageInLittleMemory) {
  if (UNDER_SHADOW_SANITIZER) GTEST_SKIP() << "a sanitizer's shadow memory needs the space";
  const TempDir dir;
  const std::string tail =
      R"(,"reverseUpTo":0,"k":[255,255,255],"out":")" + dir.file("out.bin") + "\"}\n";
  const std::string jobs[] = {
      // A missing vectors file, and a range of a hundred million query rows.
      R"({"vectors":")" + dir.file("missing") + R"(","groups":")" + dir.file("missing") +
          R"(","dims":1,"rows":4294967295,"from":0,"to":1e8)" + tail,
      // Rows of half a gibibyte each from a device that never ends.
      R"({"vectors":"/dev/zero","groups":"/dev/zero","dims":134217728,"rows":3,"queries":[0,1,2])" +
          tail,
  };
  for (const std::string& job : jobs) {
    const ProgramResult result = runVecscanWith(
        {.input = job, .timeoutSeconds = 60, .addressSpaceLimit = uint64_t{600} << 20});
    EXPECT_EQ(result.exitStatus, 3) << job;
    EXPECT_EQ(result.err, "vectors file too short\n") << job;
  }
}

// A job whose files hold what it names but whose tables do not fit its address space ends with
// "out of memory" and status 3: here the groups of a hundred million rows (sparse files).
TEST(ProgramTest, AJobBeyondItsMemoryEndsWithOutOfMemory) {
  if (UNDER_SHADOW_SANITIZER) GTEST_SKIP() << "a sanitizer's shadow memory needs the space";
  constexpr int64_t ROWS = 100'000'000;
  const TempDir dir;
  testing::writeFile(dir.file("vectors.bin"), {});
  testing::writeFile(dir.file("groups.bin"), {});
  std::filesystem::resize_file(dir.file("vectors.bin"), ROWS * 4);
  std::filesystem::resize_file(dir.file("groups.bin"), ROWS * 8);
  const std::string job = R"({"vectors":")" + dir.file("vectors.bin") + R"(","groups":")" +
                          dir.file("groups.bin") + R"(","dims":1,"rows":)" + std::to_string(ROWS) +
                          R"(,"from":0,"to":1,"reverseUpTo":0,)" + R"("k":[1,1,1],"out":")" +
                          dir.file("out.bin") + "\"}\n";
  const ProgramResult result = runVecscanWith(
      {.input = job, .timeoutSeconds = 60, .addressSpaceLimit = uint64_t{768} << 20});
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_EQ(result.err, "out of memory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
}

// A job of a few very wide rows, on two CPUs, fits in an address space of the mapped file and a
// few hundred mebibytes more (mostly the threads' own reservations): no buffer holds a fixed
// number of rows whatever the rows present (a chunk of rows, a tile per worker, the rows a query
// row is measured against), and wide rows are read in place rather than copied for every worker,
// every query row and every row it is measured against. It took some 1.4 GiB.
TEST(ProgramTest, WideRowsNeedLittleMoreMemoryThanTheirFile) {
  if (UNDER_SHADOW_SANITIZER) GTEST_SKIP() << "a sanitizer's shadow memory needs the space";
  constexpr int64_t DIMS = int64_t{1} << 24;  // rows of 64 MiB: the file takes 192 MiB
  const TempDir dir;
  const Dataset data = testing::generate(
      {.rows = 3, .dims = DIMS, .k = {2, 1, 1}, .valueRange = 0, .oldRows = 3, .seed = 6});
  testing::writeDataset(dir, data);
  const std::vector<int64_t> queries = {0, 1, 2, 1};
  const ProgramResult result =
      runVecscanWith({.input = testing::jobLineOf(dir, data, queries) + "\n",
                      .timeoutSeconds = 60,
                      .addressSpaceLimit = uint64_t{768} << 20,
                      .cpus = 2});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "progress 4 4\ndone\n");
  EXPECT_EQ(testing::readFile(dir.file("out.bin")), testing::referenceAnswer(data, queries));
}

// The old fixed temporary name is never opened: a link there is not followed (its target
// stays), and a FIFO there does not hold the job.
TEST(ProgramTest, WhatSitsAtTheOldTemporaryNameIsLeftAlone) {
  const TempDir dir;
  const Dataset data = testing::generate({.rows = 4, .dims = 2, .oldRows = 1});
  testing::writeDataset(dir, data);
  const std::vector<std::byte> precious(7, std::byte{5});
  testing::writeFile(dir.file("precious"), precious);
  std::filesystem::create_symlink(dir.file("precious"), dir.file("out.bin.tmp"));
  ASSERT_EQ(::mkfifo(dir.file("fifo.bin.tmp").c_str(), 0600), 0);
  std::string job = testing::jobLineOf(dir, data, {0, 3});
  const ProgramResult linked = runVecscanWith({.input = job + "\n", .timeoutSeconds = 20});
  EXPECT_EQ(linked.exitStatus, 0) << linked.err;
  EXPECT_EQ(testing::readFile(dir.file("precious")), precious);
  EXPECT_EQ(testing::readFile(dir.file("out.bin")), testing::referenceAnswer(data, {0, 3}));
  const std::string out = dir.file("out.bin");
  job.replace(job.find(out), out.size(), dir.file("fifo.bin"));
  const ProgramResult fifo = runVecscanWith({.input = job + "\n", .timeoutSeconds = 20});
  EXPECT_EQ(fifo.exitStatus, 0) << fifo.err;
  EXPECT_EQ(testing::readFile(dir.file("fifo.bin")), testing::referenceAnswer(data, {0, 3}));
}

// Two runs with the same out, at once: each writes a temporary file of its own, so whichever
// renames last leaves its whole answer, and no temporary file stays.
TEST(ProgramTest, ConcurrentRunsOnOneAnswerPathLeaveOneWholeAnswer) {
  const Dataset data =
      testing::generate({.rows = 2000, .dims = 2, .k = {40, 40, 40}, .valueRange = 0, .seed = 24});
  const TempDir dir;
  testing::writeDataset(dir, data);
  std::vector<int64_t> first;
  std::vector<int64_t> second;
  for (int64_t i = 0; i < 20000; ++i) {
    first.push_back(i % 2000);
    second.push_back(1999 - i % 2000);
  }
  const std::string jobs[] = {testing::jobLineOf(dir, data, first) + "\n",
                              testing::jobLineOf(dir, data, second) + "\n"};
  std::vector<std::vector<std::byte>> answers;
  for (const std::string& job : jobs) {
    ASSERT_EQ(runVecscan(job).exitStatus, 0);
    answers.push_back(*testing::readFile(dir.file("out.bin")));
  }
  ASSERT_NE(answers[0], answers[1]);
  constexpr int TRIALS = 4;
  for (int trial = 0; trial < TRIALS; ++trial) {
    std::filesystem::remove(dir.file("out.bin"));
    auto one = std::async(std::launch::async, [&] { return runVecscan(jobs[0]); });
    auto two = std::async(std::launch::async, [&] { return runVecscan(jobs[1]); });
    for (const ProgramResult& result : {one.get(), two.get()}) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_TRUE(result.out.ends_with("done\n")) << trial;
    }
    const std::optional<std::vector<std::byte>> left = testing::readFile(dir.file("out.bin"));
    ASSERT_TRUE(left) << trial;
    EXPECT_TRUE(*left == answers[0] || *left == answers[1]) << "trial " << trial;
    EXPECT_EQ(namesIn(dir.path()), DATASET_AND_ANSWER) << trial;
  }
}

}  // namespace
}  // namespace vecscan
