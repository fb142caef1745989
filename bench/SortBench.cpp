// SortByColumn(0), by name, over 1,000,000 results in the order a walk found them: once on the
// level a finished local search builds (BuildTopLevel), once on the whole set (no level). Each
// iteration starts from a freshly filled engine, so every sort is a first click on "Name".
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

void RunSortBenchmark(benchmark::State& state, bool bLevel) {
    CSearchEngine engine;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(engine);
        if (bLevel)
            engine.BuildTopLevel();
        state.ResumeTiming();
        if (!engine.SortByColumn(0))
            state.SkipWithError("SortByColumn refused");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kResults);
}

void BM_SortLevelByName(benchmark::State& state) {
    RunSortBenchmark(state, true);
}

void BM_SortWholeSetByName(benchmark::State& state) {
    RunSortBenchmark(state, false);
}

BENCHMARK(BM_SortLevelByName)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SortWholeSetByName)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
