// Tests of the job line: its framing, decoding, limits and query rows.
#include "neighbour-search/job.h"

#include <gtest/gtest.h>

namespace vecscan {
namespace {

// The cut falls at the first line feed, and just one carriage return directly before it goes too,
// so "abc\r\r\n" keeps its first one. Input without a line feed is a whole line, and an empty line
// or empty input gives an empty result.
TEST(FirstLineTest, EndsAtTheFirstLineFeedWithoutACarriageReturn) {
  EXPECT_EQ(firstLine("abc\ndef\n"), "abc");
  EXPECT_EQ(firstLine("abc\r\ndef"), "abc");
  EXPECT_EQ(firstLine("abc\r\r\n"), "abc\r");
  EXPECT_EQ(firstLine("abc"), "abc");
  EXPECT_EQ(firstLine("\n"), "");
  EXPECT_EQ(firstLine(""), "");
}

// Exactly the keys a job must have, without the braces so that jobWith can append more.
// RejectsWhatIsNotAJob drops each of them in turn.
const std::string BASE_KEYS =
    R"("vectors":"v","groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o")";

// `extra` is a run of JSON members without a leading comma. The comma is added only when there is
// something to add, since a trailing one would make the line invalid JSON and spoil every test
// that starts from jobWith("").
std::string jobWith(const std::string& extra) {
  return "{" + BASE_KEYS + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(DecodeJobTest, ReadsEveryKeyAndDefaults) {
  const std::optional<Job> job = decodeJob(jobWith(""));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->vectors, "v");
  EXPECT_EQ(job->groups, "g");
  EXPECT_FALSE(job->lists);
  EXPECT_EQ(job->dims, 4);
  EXPECT_EQ(job->rows, 10);
  EXPECT_EQ(job->from, 0);
  EXPECT_EQ(job->to, 0);
  EXPECT_FALSE(job->queries);
  EXPECT_EQ(job->k, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(job->out, "o");
  // The unknown key "extra", nested value included, does not spoil the job, and the query rows
  // keep their order and repeats.
  const std::optional<Job> full =
      decodeJob(jobWith(R"("lists":"l","from":2,"to":5,"queries":[3,3,1],"extra":{"x":[1]})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->lists, "l");
  EXPECT_EQ(full->from, 2);
  EXPECT_EQ(full->to, 5);
  EXPECT_EQ(full->queries, (std::vector<int64_t>{3, 3, 1}));
}

// Null stands for absence only with these four keys. The same null at a required key such as
// "vectors", "dims" or "k" makes the line no job, as the next but one test checks.
TEST(DecodeJobTest, NullOptionalKeysCountAsAbsent) {
  const std::optional<Job> job =
      decodeJob(jobWith(R"("lists":null,"from":null,"to":null,"queries":null)"));
  ASSERT_TRUE(job);
  EXPECT_FALSE(job->lists);
  EXPECT_FALSE(job->queries);
  EXPECT_EQ(job->from, 0);
  EXPECT_EQ(job->to, 0);
}

// The value decides, not the spelling: 4.0, 1e1 and -0.0 become 4, 10 and 0, while 4.5 and 1e300
// are refused below.
TEST(DecodeJobTest, IntegralNumbersInAnyNotationAreIntegers) {
  const std::optional<Job> job = decodeJob(
      R"({"vectors":"v","groups":"g","dims":4.0,"rows":1e1,"reverseUpTo":-0.0,"k":[1,2,3],"out":"o"})");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->dims, 4);
  EXPECT_EQ(job->rows, 10);
  EXPECT_EQ(job->reverseUpTo, 0);
}

// The lines go from broken framing (no object, or text after it) through missing, misspelt and
// null required keys to values of the wrong type. The rows value 9223372036854775808 is 2^63, one
// more than int64_t holds. The last line is an ordinary literal because a raw one would not turn
// \xff into a byte; that byte never occurs in valid UTF-8.
TEST(DecodeJobTest, RejectsWhatIsNotAJob) {
  const std::string lines[] = {
      "",
      "not json",
      "[1,2]",
      "null",
      jobWith("") + "x",
      jobWith("") + "{}",
      R"({"groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","dims":4,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":10,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":10,"reverseUpTo":0,"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":[1,2,3]})",
      R"({"Vectors":"v","groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":null,"groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":null,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":null,"out":"o"})",
      R"({"vectors":1,"groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":"4","rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4.5,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":true,"rows":10,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":9223372036854775808,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":1e300,"reverseUpTo":0,"k":[1,2,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":[1,2.5,3],"out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":"123","out":"o"})",
      R"({"vectors":"v","groups":"g","dims":4,"rows":10,"reverseUpTo":0,"k":[1,null,3],"out":"o"})",
      jobWith(R"("lists":5)"),
      jobWith(R"("from":"1")"),
      jobWith(R"("to":1.5)"),
      jobWith(R"("queries":[1,"2"])"),
      jobWith(R"("queries":3)"),
      "{\"vectors\":\"\xff\",\"groups\":\"g\",\"dims\":4,\"rows\":10,\"reverseUpTo\":0,"
      "\"k\":[1,2,3],\"out\":\"o\"}",
  };
  for (const std::string& line : lines)
    EXPECT_FALSE(decodeJob(line)) << line;
}

// The smallest job within the limits: no lists, no queries and an empty range. The limit tests
// change a fresh copy for each case, so a refusal comes from that case's change alone.
Job validJob() {
  Job job;
  job.vectors = "v";
  job.groups = "g";
  job.dims = 4;
  job.rows = 10;
  job.k = {1, 2, 3};
  job.out = "o";
  return job;
}

TEST(JobLimitsTest, AcceptsJobsInsideTheDataModel) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(Job&);
  };
  const Case cases[] = {
      {"plain", [](Job&) {}},
      {"no rows at all", [](Job& j) { j.rows = 0; }},
      {"longest lists",
       [](Job& j) {
         // The longest length allowed; 256 is refused in the next test.
         j.k = {255, 255, 255};
       }},
      {"range",
       [](Job& j) {
         // The range excludes its end, so `to` may equal the 10 rows: the last row queried is 9.
         j.from = 0;
         j.to = 10;
       }},
      {"empty range anywhere",
       [](Job& j) {
         // With `from` equal to `to` no row is queried, so it does not matter that 50 lies beyond
         // the 10 rows.
         j.from = 50;
         j.to = 50;
       }},
      {"queries at both ends",
       [](Job& j) {
         j.queries = std::vector<int64_t>{0, 9, 9};
       }},
      {"queries override a bad range",
       [](Job& j) {
         // A range running from 9 down to 2 would be refused alone. A query list that is present,
         // even an empty one, takes its place.
         j.from = 9;
         j.to = 2;
         j.queries = std::vector<int64_t>{};
       }},
      {"largest dims",
       [](Job& j) {
         // A single row keeps the vector data small, so only the limit on dims itself is tried.
         j.dims = MAX_DIMS;
         j.rows = 1;
       }},
      {"largest rows",
       [](Job& j) {
         j.rows = ROW_LIMIT - 1;
         j.dims = 1;
       }},
      {"old rows beyond rows", [](Job& j) { j.reverseUpTo = 20; }},
  };
  for (const Case& c : cases) {
    Job job = validJob();
    c.change(job);
    EXPECT_TRUE(jobWithinLimits(job)) << c.name;
  }
}

TEST(JobLimitsTest, RejectsJobsOutsideTheDataModel) {
  struct Case {
    const char* name;
    void (*change)(Job&);
  };
  const Case cases[] = {
      {"dims 0", [](Job& j) { j.dims = 0; }},
      {"dims negative", [](Job& j) { j.dims = -1; }},
      {"rows negative", [](Job& j) { j.rows = -1; }},
      {"two lengths",
       [](Job& j) {
         // The count of lengths must be exactly three, one for each list.
         j.k = {1, 2};
       }},
      {"four lengths",
       [](Job& j) {
         j.k = {1, 2, 3, 4};
       }},
      {"length 0",
       [](Job& j) {
         j.k = {1, 0, 3};
       }},
      {"length 256",
       [](Job& j) {
         j.k = {1, 2, 256};
       }},
      {"negative length",
       [](Job& j) {
         j.k = {-1, 2, 3};
       }},
      {"negative reverseUpTo", [](Job& j) { j.reverseUpTo = -1; }},
      {"from above to",
       [](Job& j) {
         j.from = 5;
         j.to = 4;
       }},
      {"range below 0",
       [](Job& j) {
         j.from = -1;
         j.to = 3;
       }},
      {"range beyond rows",
       [](Job& j) {
         // The start lies inside the 10 rows, but the last row asked for would be 10, one too
         // many.
         j.from = 5;
         j.to = 11;
       }},
      {"query row negative",
       [](Job& j) {
         // A valid first row does not cover for a bad one after it.
         j.queries = std::vector<int64_t>{1, -1};
       }},
      {"query row at rows", [](Job& j) { j.queries = std::vector<int64_t>{10}; }},
      {"dims too large",
       [](Job& j) {
         // One past the largest dims, again with one row, so the refusal cannot come from the size
         // of the data.
         j.dims = MAX_DIMS + 1;
         j.rows = 1;
       }},
      {"rows at 2^32",
       [](Job& j) {
         j.rows = ROW_LIMIT;
         j.dims = 1;
       }},
      {"vector bytes overflow",
       [](Job& j) {
         // Each value alone is accepted in the test above; only their product is too large.
         j.rows = ROW_LIMIT - 1;
         j.dims = MAX_DIMS;
       }},
      {"lists bytes overflow", [](Job& j) { j.reverseUpTo = int64_t{1} << 60; }},
      {"empty answer path", [](Job& j) { j.out = ""; }},
  };
  for (const Case& c : cases) {
    Job job = validJob();
    c.change(job);
    EXPECT_FALSE(jobWithinLimits(job)) << c.name;
  }
}

// queryCountOf must agree with the length of queryRowsOf at every step here.
TEST(QueryRowsTest, QueriesWinOverTheRange) {
  Job job = validJob();
  EXPECT_TRUE(queryRowsOf(job).empty());
  EXPECT_EQ(queryCountOf(job), 0);
  job.from = 2;
  job.to = 5;
  EXPECT_EQ(queryRowsOf(job), (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(queryCountOf(job), 3);
  // The range 2 to 5 is still set but no longer counts, and the listed rows come back unsorted
  // with their repeats.
  job.queries = std::vector<int64_t>{7, 7, 1};
  EXPECT_EQ(queryRowsOf(job), (std::vector<int64_t>{7, 7, 1}));
  EXPECT_EQ(queryCountOf(job), 3);
  job.to = 0;  // only `to` is missing: still no rows from a range
  // Without this reset the listed rows would still win and the range would not be looked at.
  job.queries.reset();
  job.from = 0;
  EXPECT_TRUE(queryRowsOf(job).empty());
  EXPECT_EQ(queryCountOf(job), 0);
}

}  // namespace
}  // namespace vecscan
