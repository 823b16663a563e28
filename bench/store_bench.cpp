// In-process timings of the log store's heavy operations on the generated bench data
// (ZL_BENCH_DATA, default bench/data): latest values of one 1M-sample run, its summary,
// one thinned series, and the latest values of a 100-run project listing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "storage/storage.hpp"

namespace {

std::string dataDir() {
  const char* d = std::getenv("ZL_BENCH_DATA");
  return d ? d : "bench/data";
}

std::string bigRunId() {
  std::ifstream in(dataDir() + "/bench-big-run-id.txt");
  std::string id;
  in >> id;
  return id;
}

zl::storage::Storage& store() {
  static auto s = std::move(*zl::storage::Storage::New(dataDir()));
  return *s;
}

// Cold: the database cache is emptied first, so the values are scanned, not remembered.
void BM_LatestMetrics1M(benchmark::State& state) {
  auto id = bigRunId();
  for (auto _ : state) {
    state.PauseTiming();
    store().Close();
    state.ResumeTiming();
    benchmark::DoNotOptimize(store().GetLatestMetrics(zl::Context::background(), id));
  }
}

void BM_Summary1M(benchmark::State& state) {
  auto id = bigRunId();
  for (auto _ : state) benchmark::DoNotOptimize(store().GetMetricsSummary(zl::Context::background(), id));
}

void BM_Names1M(benchmark::State& state) {
  auto id = bigRunId();
  for (auto _ : state) benchmark::DoNotOptimize(store().GetMetricNames(zl::Context::background(), id));
}

void BM_Series1M(benchmark::State& state) {
  auto id = bigRunId();
  zl::storage::MetricSeriesOptions o{.MaxPoints = 1000, .Limit = 10000};
  auto names = store().GetMetricNames(zl::Context::background(), id);
  std::string name = (names && *names) ? (**names)[0] : "loss";
  for (auto _ : state) benchmark::DoNotOptimize(store().GetMetricSeries(zl::Context::background(), id, name, o));
}

void BM_ListRuns100WithLatestCold(benchmark::State& state) {
  zl::storage::ListRunsOptions o{.Limit = 100};
  for (auto _ : state) {
    state.PauseTiming();
    store().Close();
    state.ResumeTiming();
    benchmark::DoNotOptimize(store().ListRuns(zl::Context::background(), "bench", o));
  }
}

// Polled again with no new samples: the remembered latest values are used.
void BM_ListRuns100WithLatestUnchanged(benchmark::State& state) {
  zl::storage::ListRunsOptions o{.Limit = 100};
  (void)store().ListRuns(zl::Context::background(), "bench", o);
  for (auto _ : state) benchmark::DoNotOptimize(store().ListRuns(zl::Context::background(), "bench", o));
}

}  // namespace

BENCHMARK(BM_LatestMetrics1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Names1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Series1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRuns100WithLatestCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListRuns100WithLatestUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
