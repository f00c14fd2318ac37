// Micro-benchmarks of vecscan's kernels: the pool, the shortlists' cut, the exact distance, the
// per-query scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "neighbour-search/exact.h"
#include "neighbour-search/kernel.h"
#include "neighbour-search/pool.h"
#include "neighbour-search/selection.h"

namespace {

std::vector<float> randomValues(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal;
  std::vector<float> values(count);
  for (float& value : values)
    value = normal(random);
  return values;
}

// A stream of distances through a pool of K + 64, with the scan's pre-check in front.
void BM_Pool_OfferStream(benchmark::State& state) {
  const std::vector<float> keys = randomValues(1 << 16, 1);
  for (auto _ : state) {
    vecscan::Pool pool = vecscan::makePool(state.range(0) + 64);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] < vecscan::worst(pool) || !vecscan::full(pool)) {
        vecscan::offer(pool, keys[i], static_cast<int64_t>(i));
      }
    }
    benchmark::DoNotOptimize(pool.keys.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_Pool_OfferStream)->Arg(10)->Arg(255);

// The cut of a shortlist of 2 · cap pairs to its best cap, as the scan makes it: fresh pairs each
// time (from 4096 sets), so that the branch predictor cannot learn them.
void BM_SelectSmallest_Cut(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  constexpr size_t SETS = 4096;
  std::mt19937_64 random(5);
  std::vector<vecscan::OrderedPair> sets(SETS * size);
  for (vecscan::OrderedPair& pair : sets)
    pair = random();
  std::vector<vecscan::OrderedPair> work(size);
  size_t set = 0;
  for (auto _ : state) {
    std::copy_n(sets.begin() + static_cast<std::ptrdiff_t>(set * size), size, work.begin());
    vecscan::selectSmallest(work, size / 2);
    benchmark::DoNotOptimize(work.data());
    set = (set + 1) % SETS;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectSmallest_Cut)->Arg(28)->Arg(56)->Arg(208);

// Exact distances of one query to 128 rows, batched across pairs.
void BM_ExactDistances_Batch(benchmark::State& state) {
  const int64_t dims = state.range(0);
  const int64_t rows = 128;
  const std::vector<float> base = randomValues(static_cast<size_t>(rows * dims), 2);
  std::vector<int64_t> picked(rows);
  for (int64_t i = 0; i < rows; ++i)
    picked[static_cast<size_t>(i)] = (i * 37) % rows;
  std::vector<float> out(rows);
  for (auto _ : state) {
    vecscan::exactDistances(base.data(), base.data(), picked, dims, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * rows * dims);
}
BENCHMARK(BM_ExactDistances_Batch)->Arg(128)->Arg(384)->Arg(1536);

// Exact distances of 128 unrelated pairs, each a row of one table and a row of another, as the
// exact steps measure them.
void BM_ExactDistances_Pairs(benchmark::State& state) {
  const int64_t dims = state.range(0);
  const int64_t rows = 128;
  const std::vector<float> left = randomValues(static_cast<size_t>(rows * dims), 3);
  const std::vector<float> right = randomValues(static_cast<size_t>(rows * dims), 4);
  std::vector<const float*> firsts(rows);
  std::vector<const float*> seconds(rows);
  for (int64_t i = 0; i < rows; ++i) {
    firsts[static_cast<size_t>(i)] = left.data() + (i * 37) % rows * dims;
    seconds[static_cast<size_t>(i)] = right.data() + (i * 11) % rows * dims;
  }
  std::vector<float> out(rows);
  for (auto _ : state) {
    vecscan::exactDistances(firsts, seconds, dims, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * rows * dims);
}
BENCHMARK(BM_ExactDistances_Pairs)->Arg(128)->Arg(384)->Arg(1536);

// One block scan: 256 queries against N rows of D values, matrix products included.
void BM_ScanBlock_Rows(benchmark::State& state) {
  vecscan::SearchInput input;
  input.N = state.range(0);
  input.D = state.range(1);
  input.K = {10, 5, 5};
  const std::vector<float> vectors = randomValues(static_cast<size_t>(input.N * input.D), 3);
  std::vector<int32_t> groups(static_cast<size_t>(2 * input.N));
  for (int64_t r = 0; r < input.N; ++r) {
    groups[static_cast<size_t>(2 * r)] = static_cast<int32_t>(r % (input.N / 100 + 1));
    groups[static_cast<size_t>(2 * r + 1)] = static_cast<int32_t>(r % (input.N / 1000 + 1));
  }
  input.vectors = vectors;
  input.groups = groups;
  const vecscan::SearchOptions options;
  vecscan::WorkerPool workers;
  const vecscan::Norms norms = vecscan::computeNorms(input, options, workers);
  const vecscan::OldRowTables tables = *vecscan::readOldRowTables(input, workers);
  vecscan::ScanBuffers buffers = vecscan::makeScanBuffers(input, 256);
  std::vector<int64_t> block(256);
  for (int64_t j = 0; j < 256; ++j)
    block[static_cast<size_t>(j)] = (j * 7919) % input.N;
  for (auto _ : state) {
    vecscan::scanPass(input, norms, tables, options, block, buffers, workers);
    for (size_t j = 0; j < block.size(); ++j) {
      const vecscan::QueryCandidates found = vecscan::candidatesOf(input, buffers, j);
      benchmark::DoNotOptimize(found.pools.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 256 * input.N);
}
BENCHMARK(BM_ScanBlock_Rows)
    ->Args({100000, 128})
    ->Args({100000, 384})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
