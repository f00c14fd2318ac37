// Tests of the worker pool's parallel loop.
#include "neighbour-search/worker_pool.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace vecscan {
namespace {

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

TEST(WorkerPoolTest, HandsAFailedIterationsExceptionToTheCaller) {
  WorkerPool workers(4);
  EXPECT_THROW(workers.parallelFor(100,
                                   [](int64_t i) {
                                     if (i == 37) throw std::bad_alloc();
                                   }),
               std::bad_alloc);
  std::vector<int> runs(10, 0);  // the pool still works afterwards
  workers.parallelFor(10, [&runs](int64_t i) { ++runs[static_cast<size_t>(i)]; });
  EXPECT_EQ(runs, std::vector<int>(10, 1));
}

}  // namespace
}  // namespace vecscan
