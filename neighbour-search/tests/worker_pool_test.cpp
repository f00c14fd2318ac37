// Tests of the worker pool's parallel loop.
#include "neighbour-search/worker_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace vecscan {
namespace {

// Each iteration increments its own slot, so the threads need no lock, and comparing with all ones
// catches skipped as well as repeated iterations; a count of 0 must leave the vector empty.
TEST(WorkerPoolTest, RunsEveryIterationOnceForAnyThreadCount) {
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    WorkerPool workers(threads);
    EXPECT_EQ(workers.threadCount(), threads);
    for (const int64_t count : {0, 1, 2, 7, 1000}) {
      std::vector<int> runs(static_cast<size_t>(count), 0);
      workers.parallelFor(count, [&runs](int64_t i) { ++runs[static_cast<size_t>(i)]; });
      EXPECT_EQ(runs, std::vector<int>(static_cast<size_t>(count), 1)) << threads << " " << count;
    }
  }
}

}  // namespace
}  // namespace vecscan
