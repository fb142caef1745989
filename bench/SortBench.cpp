// SortByColumn over 1,000,000 results in the order a walk found them: on the level a finished
// local search builds (BuildTopLevel), by each column (0 name, 1 folder, 2 size, 3 type,
// 4 modified), and on the whole set (no level) by name. Each iteration starts from a freshly
// filled engine, so every sort is a first click on the column.
#include "RealisticNames.h"
#include "engine/SearchEngine.h"

#include <benchmark/benchmark.h>

namespace {
constexpr int kResults = 1000000;

void Fill(CSearchEngine& engine) {
    engine.Reset(false);
    CResultStream stream(7, "/home/user");
    CResultItem item;
    for (int i = 0; i < kResults; ++i) {
        stream.Next(item);
        engine.AddResult(item);
    }
}

void RunSortBenchmark(benchmark::State& state, bool bLevel, int nColumn) {
    CSearchEngine engine;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(engine);
        if (bLevel)
            engine.BuildTopLevel();
        state.ResumeTiming();
        if (!engine.SortByColumn(nColumn))
            state.SkipWithError("SortByColumn refused");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kResults);
}

void BM_SortLevel(benchmark::State& state) {
    RunSortBenchmark(state, true, int(state.range(0)));
}

void BM_SortWholeSet(benchmark::State& state) {
    RunSortBenchmark(state, false, int(state.range(0)));
}

BENCHMARK(BM_SortLevel)
    ->ArgName("column")
    ->DenseRange(COLUMN_NAME, kColumnCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_SortWholeSet)
    ->ArgName("column")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
