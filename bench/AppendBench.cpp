// Appending 1,000,000 results from 10 threads at once: through the FTP path (AddFtpResult: the
// date and size tests, then the set, the current level and the server index list under the view
// lock) and through the local path (AddResult: the set alone). items_per_second is the total
// number of appends per second over the wall-clock time from the first append to the last.
#include "RealisticNames.h"
#include "engine/SearchEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace {
constexpr int kThreads = 10;
constexpr int kPerThread = 100000;
constexpr int kPoolSize = 10000; // distinct items per thread, appended in turn

// Each thread has its own server and its own stream of folders, as FTP workers do.
const std::vector<std::vector<CResultItem>>& ItemPools() {
    static const auto pools = [] {
        std::vector<std::vector<CResultItem>> all(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            CResultStream stream(1000 + t, "ftp://server" + std::to_string(t) + ".example.net");
            all[t].resize(kPoolSize);
            for (CResultItem& item : all[t])
                stream.Next(item);
        }
        return all;
    }();
    return pools;
}

// Runs the appends of every thread, started together; returns the seconds they took.
template <typename AppendFn> double TimeParallelAppends(AppendFn append) {
    const auto& pools = ItemPools();
    std::latch ready(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i)
                append(pools[t][i % kPoolSize], t);
        });
    ready.arrive_and_wait();
    const auto start = std::chrono::steady_clock::now();
    for (std::thread& thread : threads)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename AppendFn, typename MakeEngine>
void RunAppendBenchmark(benchmark::State& state, MakeEngine makeEngine, AppendFn append) {
    for (auto _ : state) {
        auto pEngine = makeEngine();
        state.SetIterationTime(TimeParallelAppends(
            [&](const CResultItem& item, int t) { append(*pEngine, item, t); }));
        if (pEngine->GetResultCount() != kThreads * kPerThread)
            state.SkipWithError("lost appends");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kThreads * kPerThread);
}

void BM_AppendFtpResults(benchmark::State& state) {
    RunAppendBenchmark(
        state,
        [] {
            auto pEngine = std::make_unique<CSearchEngine>();
            CSearchCriteria criteria;
            criteria.m_nTarget = TARGET_FTP;
            pEngine->SetCriteria(criteria);
            pEngine->Start(); // no servers: leaves one empty level for the results
            return pEngine;
        },
        [](CSearchEngine& engine, const CResultItem& item, int t) {
            engine.AddFtpResult(item, t);
        });
}

void BM_AppendLocalResults(benchmark::State& state) {
    RunAppendBenchmark(
        state, [] { return std::make_unique<CSearchEngine>(); },
        [](CSearchEngine& engine, const CResultItem& item, int) { engine.AddResult(item); });
}

BENCHMARK(BM_AppendFtpResults)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AppendLocalResults)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
