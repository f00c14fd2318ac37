// End-to-end tests of run() in process: answers compared byte for byte with the brute-force
// reference across thread counts and block sizes, progress lines, and every failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "neighbour-search/tests/test_data.h"
#include "neighbour-search/vecscan.h"

namespace vecscan {
namespace {

using testing::Dataset;
using testing::Shape;
using testing::TempDir;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  bool watcherStarted = false;
};

RunResult runLine(std::optional<std::string> line, const SearchOptions& options = {}) {
  platform::StringSink out;
  platform::StringSink err;
  platform::Streams io{out, err};
  RunResult result;
  std::optional<std::string_view> view;
  if (line) view = *line;
  result.status = run(
      view, io, [&result] { result.watcherStarted = true; }, options);
  result.out = out.text();
  result.err = err.text();
  return result;
}

std::vector<int64_t> someQueries(int64_t rows, uint32_t seed) {
  std::vector<int64_t> queries;
  if (rows == 0) return queries;
  for (int64_t i = 0; i < rows; i += 2)
    queries.push_back(i);
  queries.push_back((seed * 7) % rows);  // a repeated query row
  queries.push_back((seed * 7) % rows);
  queries.push_back(rows - 1);
  return queries;
}

struct ExactCase {
  const char* name;
  Shape shape;
};

const ExactCase EXACT_CASES[] = {
    {"ties from duplicate vectors",
     {.rows = 40,
      .dims = 3,
      .k = {3, 2, 2},
      .valueRange = 3,
      .duplicates = 12,
      .oldRows = 15,
      .seed = 11}},
    {"tiny and singleton groups",
     {.rows = 30,
      .dims = 2,
      .k = {4, 5, 5},
      .firstGroups = 25,
      .secondGroups = 30,
      .valueRange = 6,
      .oldRows = 30,
      .seed = 12}},
    {"real values, full pools",
     {.rows = 260,
      .dims = 9,
      .k = {10, 5, 5},
      .firstGroups = 4,
      .secondGroups = 3,
      .valueRange = 0,
      .oldRows = 90,
      .seed = 13}},
    {"lists longer than their groups",
     {.rows = 12, .dims = 4, .k = {20, 9, 9}, .oldRows = 12, .seed = 14}},
    {"one dimension",
     {.rows = 120, .dims = 1, .k = {2, 3, 1}, .valueRange = 9, .oldRows = 60, .seed = 15}},
    {"large common offset",
     {.rows = 150,
      .dims = 5,
      .k = {3, 2, 2},
      .valueRange = 0,
      .oldRows = 40,
      .offset = 1000.0f,
      .seed = 16}},
    // Distances of about 1e-42 lie in the subnormal range: nothing may flush them to 0.
    {"subnormal distances",
     {.rows = 60,
      .dims = 3,
      .k = {4, 2, 2},
      .valueRange = 5,
      .oldRows = 30,
      .scale = 1e-21f,
      .seed = 19}},
    {"single row", {.rows = 1, .dims = 3, .k = {1, 1, 1}, .oldRows = 1, .seed = 17}},
    {"longest lists",
     {.rows = 300,
      .dims = 2,
      .k = {255, 1, 255},
      .firstGroups = 2,
      .valueRange = 5,
      .oldRows = 3,
      .seed = 18}},
};

struct OptionsCase {
  const char* name;
  SearchOptions options;
};

const OptionsCase OPTIONS_CASES[] = {
    {"defaults, one thread", {.threads = 1}},
    {"ragged blocks, three threads",
     {.queryBlock = 7, .rowChunk = 5, .normChunk = 3, .threads = 3}},
    {"unit blocks, eight threads", {.queryBlock = 1, .rowChunk = 1, .normChunk = 1, .threads = 8}},
    {"passes of two ragged blocks, products of three queries",
     {.queryBlock = 7,
      .rowChunk = 5,
      .normChunk = 3,
      .threads = 3,
      .passBlocks = 2,
      .productQueries = 3}},
    {"defaults, all CPUs", {}},
    // The first pass assumes twice the norm of row 0 as the largest: where a row lies beyond it,
    // the pass is scanned again.
    {"a norm sample of one row", {.threads = 3, .normSample = 1}},
};

// The answer of every options case for the query rows of `data`, compared with the reference.
void expectReferenceAnswers(const char* name, const Dataset& data,
                            const std::vector<int64_t>& queries) {
  const std::vector<std::byte> expected = testing::referenceAnswer(data, queries);
  for (const OptionsCase& optionsCase : OPTIONS_CASES) {
    const TempDir dir;
    testing::writeDataset(dir, data);
    const RunResult result = runLine(testing::jobLineOf(dir, data, queries), optionsCase.options);
    ASSERT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_TRUE(result.out.ends_with("done\n"));
    EXPECT_EQ(testing::readFile(dir.file("out.bin")), expected)
        << name << " with " << optionsCase.name;
    EXPECT_FALSE(testing::fileExists(dir.file("out.bin.tmp")));
  }
}

TEST(SearchTest, AnswersEqualTheBruteForceReference) {
  for (const ExactCase& exactCase : EXACT_CASES) {
    const Dataset data = testing::generate(exactCase.shape);
    expectReferenceAnswers(exactCase.name, data, someQueries(data.rows, exactCase.shape.seed));
  }
}

// Rows whose values reach 1e19 and more: their squared norms, and the products with other such
// rows, overflow single precision, while the rows near them are still near in double precision.
// Every third row is scaled so; the stored lists are measured again after.
Dataset withHugeRows(const Shape& shape, float scale) {
  Dataset data = testing::generate(shape);
  for (int64_t row = 0; row < data.rows; row += 3) {
    for (int64_t d = 0; d < data.dims; ++d)
      data.vectors[static_cast<size_t>(row * data.dims + d)] *= scale;
  }
  for (size_t old = 0; old < data.records.size(); ++old) {
    for (std::vector<testing::StoredEntry>& list : data.records[old].lists) {
      for (testing::StoredEntry& entry : list)
        entry.dist = testing::referenceDistance(data, static_cast<int64_t>(old), entry.row);
    }
  }
  return data;
}

TEST(SearchTest, RowsWithOverflowingNormsAreFoundExactly) {
  struct HugeCase {
    const char* name;
    Shape shape;
    float scale;
  };
  const HugeCase cases[] = {
      // Huge rows close to one another, and at infinite distance from the small ones.
      {"integers times 1e19",
       {.rows = 90,
        .dims = 3,
        .k = {4, 2, 2},
        .valueRange = 5,
        .duplicates = 10,
        .oldRows = 40,
        .seed = 21},
       1e19f},
      // Distances among huge rows beyond single precision too.
      {"reals times 3e37",
       {.rows = 70, .dims = 2, .k = {6, 3, 3}, .valueRange = 0, .oldRows = 70, .seed = 22},
       3e37f},
      // Norms just below the largest finite float, sums of two of them above.
      {"reals times 1e19, one dimension",
       {.rows = 60, .dims = 1, .k = {3, 2, 2}, .valueRange = 0, .oldRows = 20, .seed = 23},
       1.5e19f},
      // More huge rows than a list takes beside its pool: full scans.
      {"84 huge rows",
       {.rows = 250,
        .dims = 4,
        .k = {5, 3, 3},
        .firstGroups = 2,
        .valueRange = 0,
        .oldRows = 100,
        .seed = 24},
       1e19f},
  };
  for (const HugeCase& hugeCase : cases) {
    const Dataset data = withHugeRows(hugeCase.shape, hugeCase.scale);
    std::vector<int64_t> queries(static_cast<size_t>(data.rows));
    for (int64_t row = 0; row < data.rows; ++row)
      queries[static_cast<size_t>(row)] = row;
    expectReferenceAnswers(hugeCase.name, data, queries);
  }
}

// NaN and infinite values have NaN or infinite distances, which the definitions leave unordered;
// the answer orders them last, by row, and so is the same whatever the threads and block sizes.
TEST(SearchTest, NanAndInfiniteValuesGiveOneAnswerWhateverTheOptions) {
  Dataset data = testing::generate({.rows = 120,
                                    .dims = 2,
                                    .k = {6, 3, 3},
                                    .firstGroups = 2,
                                    .valueRange = 5,
                                    .oldRows = 40,
                                    .seed = 25});
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  for (size_t i = 0; i < data.vectors.size(); i += 7)
    data.vectors[i] = specials[i % 3];
  std::vector<int64_t> queries(static_cast<size_t>(data.rows));
  for (int64_t row = 0; row < data.rows; ++row)
    queries[static_cast<size_t>(row)] = row;
  std::optional<std::vector<std::byte>> first;
  for (const OptionsCase& optionsCase : OPTIONS_CASES) {
    const TempDir dir;
    testing::writeDataset(dir, data);
    const RunResult result = runLine(testing::jobLineOf(dir, data, queries), optionsCase.options);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::optional<std::vector<std::byte>> answer = testing::readFile(dir.file("out.bin"));
    ASSERT_TRUE(answer);
    if (!first) first = answer;
    EXPECT_EQ(answer, first) << optionsCase.name;
  }
}

// So few query rows over so large a file that their contenders' rows are read one by one rather
// than by a sweep over the file.
TEST(SearchTest, FewQueryRowsOverALargeFileGatherTheirRows) {
  const Dataset data = testing::generate({.rows = 1500,
                                          .dims = 128,
                                          .k = {5, 3, 3},
                                          .firstGroups = 30,
                                          .valueRange = 0,
                                          .oldRows = 500,
                                          .seed = 20});
  expectReferenceAnswers("few query rows", data, {0, 749, 1499, 749});
}

// Row 0 at the origin, sampled alone, bounds the largest norm by 0, so the first pass records
// old-row candidates against the query's tolerance only (about 0.0015). Query row 2's approximate
// distance to old row 1 comes out 1 above the exact one, which ties the worst entry of row 1's
// lists (row 3): the candidate is missed, and only the second scan, with the true largest norm,
// finds the splices that the smaller row wins.
TEST(SearchTest, AFirstPassThatAssumedTooSmallANormIsScannedAgain) {
  Dataset data;
  data.dims = 1;
  data.rows = 4;
  data.vectors = {0.0f, 3023.6433f, 1.9256955f, 5000.0f};
  data.groups.assign(8, 0);
  const float tie = testing::referenceDistance(data, 2, 1);
  testing::StoredRecord stored;
  stored.present = 1;
  for (std::vector<testing::StoredEntry>& list : stored.lists)
    list = {{3, tie}};
  data.records = {testing::StoredRecord{}, stored};
  const std::vector<int64_t> queries = {2};
  const std::vector<std::byte> expected = testing::referenceAnswer(data, queries);
  const TempDir dir;
  testing::writeDataset(dir, data);
  const RunResult result =
      runLine(testing::jobLineOf(dir, data, queries), {.threads = 2, .normSample = 1});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(testing::readFile(dir.file("out.bin")), expected);
}

TEST(SearchTest, ReportsProgressAfterEachBlock) {
  const Dataset data = testing::generate({.rows = 20, .dims = 2});
  const TempDir dir;
  testing::writeDataset(dir, data);
  std::vector<int64_t> queries(20);
  for (int64_t i = 0; i < 20; ++i)
    queries[static_cast<size_t>(i)] = i;
  // One pass of three blocks, or passes of two blocks and of one.
  for (const int64_t passBlocks : {0, 2}) {
    const RunResult result = runLine(testing::jobLineOf(dir, data, queries),
                                     {.queryBlock = 7, .threads = 2, .passBlocks = passBlocks});
    EXPECT_EQ(result.out, "progress 7 20\nprogress 14 20\nprogress 20 20\ndone\n");
    EXPECT_EQ(result.err, "");
  }
}

// A job line for files in dir with the given keys replacing or adding to the defaults.
std::string line(const TempDir& dir, const std::string& keys) {
  return R"({"vectors":")" + dir.file("vectors.bin") + R"(","groups":")" + dir.file("groups.bin") +
         R"(","lists":")" + dir.file("lists.bin") + R"(","out":")" + dir.file("out.bin") +
         R"(","k":[2,1,1],)" + keys + "}";
}

// The fixture's members are public: the failure table's set-up steps work on them.
class JobFilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    data_ = testing::generate({.rows = 6, .dims = 2, .k = {2, 1, 1}, .oldRows = 2});
    testing::writeDataset(dir_, data_);
  }
  std::string path(const char* name) const { return dir_.file(name); }
  void truncate(const char* name, std::uintmax_t size) {
    std::filesystem::resize_file(dir_.file(name), size);
  }

  TempDir dir_;
  Dataset data_;
};

TEST_F(JobFilesTest, RangeAndDefaultsPickTheQueryRows) {
  struct Case {
    const char* keys;
    std::vector<int64_t> rows;
  };
  const Case cases[] = {
      {R"("dims":2,"rows":6,"reverseUpTo":2)", {}},
      {R"("dims":2,"rows":6,"reverseUpTo":2,"from":1,"to":4)", {1, 2, 3}},
      {R"("dims":2,"rows":6,"reverseUpTo":2,"from":5,"to":5)", {}},
      {R"("dims":2,"rows":6,"reverseUpTo":2,"from":1,"to":4,"queries":[5,0])", {5, 0}},
      {R"("dims":2,"rows":6,"reverseUpTo":2,"to":2,"queries":null)", {0, 1}},
  };
  for (const Case& c : cases) {
    const RunResult result = runLine(line(dir_, c.keys));
    ASSERT_EQ(result.status, 0) << c.keys << result.err;
    EXPECT_EQ(testing::readFile(path("out.bin")), testing::referenceAnswer(data_, c.rows))
        << c.keys;
  }
}

TEST_F(JobFilesTest, NoQueryRowsGiveATwelveByteAnswerAndNoProgress) {
  const RunResult result = runLine(line(dir_, R"("dims":2,"rows":6,"reverseUpTo":0)"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "done\n");
  const auto answer = testing::readFile(path("out.bin"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), 12u);
}

TEST_F(JobFilesTest, AcceptsLongerFilesEmptyVectorsAndUnusedListsPaths) {
  testing::writeFile(path("empty.bin"), {});
  const std::string cases[] = {
      R"("dims":2,"rows":5,"reverseUpTo":2,"queries":[4])",  // every file longer than needed
      R"("dims":3,"rows":0,"reverseUpTo":0,"vectors":")" + path("empty.bin") + R"(")",
      R"("dims":2,"rows":6,"reverseUpTo":0,"lists":")" + path("missing.bin") + R"(")",
      R"("dims":2,"rows":6,"reverseUpTo":0,"lists":null)",
  };
  for (const std::string& keys : cases) {
    const RunResult result = runLine(line(dir_, keys));
    EXPECT_EQ(result.status, 0) << keys << result.err;
    EXPECT_EQ(result.err, "");
  }
}

struct FailureCase {
  const char* name;
  std::string keys;  // with the defaults of line()
  std::function<void(JobFilesTest&)> prepare;
  std::string message;
  int status;
};

TEST_F(JobFilesTest, EveryFailureHasItsMessageStatusAndNoAnswer) {
  const std::string fine = R"("dims":2,"rows":6,"reverseUpTo":2,"queries":[1])";
  std::vector<FailureCase> cases = {
      {"dims 0", R"("dims":0,"rows":6,"reverseUpTo":2)", nullptr, "bad job", 2},
      {"rows negative", R"("dims":2,"rows":-1,"reverseUpTo":2)", nullptr, "bad job", 2},
      {"k with two elements", R"("dims":2,"rows":6,"reverseUpTo":2,"k":[1,1])", nullptr, "bad job",
       2},
      {"k with four elements", R"("dims":2,"rows":6,"reverseUpTo":2,"k":[1,1,1,1])", nullptr,
       "bad job", 2},
      {"k value 0", R"("dims":2,"rows":6,"reverseUpTo":2,"k":[1,0,1])", nullptr, "bad job", 2},
      {"k value 256", R"("dims":2,"rows":6,"reverseUpTo":2,"k":[256,1,1])", nullptr, "bad job", 2},
      {"query row at rows", R"("dims":2,"rows":6,"reverseUpTo":2,"queries":[6])", nullptr,
       "bad job", 2},
      {"query row negative", R"("dims":2,"rows":6,"reverseUpTo":2,"queries":[-1])", nullptr,
       "bad job", 2},
      {"from above to", R"("dims":2,"rows":6,"reverseUpTo":2,"from":3,"to":2)", nullptr, "bad job",
       2},
      {"range beyond rows", R"("dims":2,"rows":6,"reverseUpTo":2,"from":3,"to":7)", nullptr,
       "bad job", 2},
      {"reverseUpTo negative", R"("dims":2,"rows":6,"reverseUpTo":-1)", nullptr, "bad job", 2},
      {"dims above 2^31 - 1", R"("dims":2147483648,"rows":0,"reverseUpTo":0)", nullptr, "bad job",
       2},
      {"rows at 2^32", R"("dims":1,"rows":4294967296,"reverseUpTo":0)", nullptr, "bad job", 2},
      {"sizes overflowing", R"("dims":2147483647,"rows":4294967295,"reverseUpTo":0)", nullptr,
       "bad job", 2},
      {"lists size overflowing", R"("dims":2,"rows":6,"reverseUpTo":4611686018427387904)", nullptr,
       "bad job", 2},
      {"vectors missing", fine + R"(,"vectors":")" + path("nothing") + R"(")", nullptr,
       "vectors file too short", 3},
      {"vectors a directory", fine + R"(,"vectors":")" + path("") + R"(")", nullptr,
       "vectors file too short", 3},
      {"vectors path with NUL", fine + R"(,"vectors":")" + path("vectors.bin") + R"(\u0000x")",
       nullptr, "vectors file too short", 3},
      {"vectors one byte short", fine,
       [](JobFilesTest& t) { t.truncate("vectors.bin", 6 * 2 * 4 - 1); }, "vectors file too short",
       3},
      {"groups missing", fine + R"(,"groups":")" + path("nothing") + R"(")", nullptr,
       "groups file too short", 3},
      {"groups one byte short", fine, [](JobFilesTest& t) { t.truncate("groups.bin", 6 * 8 - 1); },
       "groups file too short", 3},
      {"lists not named", fine + R"(,"lists":null)", nullptr, "lists file too short", 3},
      {"lists missing", fine + R"(,"lists":")" + path("nothing") + R"(")", nullptr,
       "lists file too short", 3},
      {"lists one byte short", fine, [](JobFilesTest& t) { t.truncate("lists.bin", 2 * 40 - 1); },
       "lists file too short", 3},
      {"lists count above its length", fine,
       [](JobFilesTest& t) {
         t.data_.records[1].present = 1;
         t.data_.records[1].rawCounts = std::array<uint8_t, 3>{3, 0, 0};
         testing::writeDataset(t.dir_, t.data_);
       },
       "lists file has a count above its list length", 3},
      {"answer folder missing", fine + R"(,"out":")" + path("no/such/out.bin") + R"(")", nullptr,
       "can't write the answer", 3},
      {"answer cannot be renamed", fine,
       [](JobFilesTest& t) { std::filesystem::create_directory(t.path("out.bin")); },
       "can't write the answer", 3},
  };
  for (const FailureCase& c : cases) {
    SetUp();  // fresh files for each case
    std::filesystem::remove_all(path("out.bin"));
    if (c.prepare) c.prepare(*this);
    const RunResult result = runLine(line(dir_, c.keys));
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.err, c.message + "\n") << c.name;
    EXPECT_EQ(result.out.find("done"), std::string::npos) << c.name;
    EXPECT_TRUE(result.watcherStarted) << c.name;
    EXPECT_FALSE(std::filesystem::is_regular_file(path("out.bin"))) << c.name;
    EXPECT_FALSE(testing::fileExists(path("out.bin.tmp"))) << c.name;
  }
}

TEST(RunTest, UndecodableJobsFailBeforeTheWatcherStarts) {
  const std::optional<std::string> lines[] = {std::nullopt, "", "{", "[]", R"({"dims":2})"};
  for (const std::optional<std::string>& jobLine : lines) {
    const RunResult result = runLine(jobLine);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "bad job\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(result.watcherStarted);
  }
}

}  // namespace
}  // namespace vecscan
