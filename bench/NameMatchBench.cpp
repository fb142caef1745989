// Name matching: CNamePattern::Match (names already lower-cased, as its callers hand them) and
// CListingPattern::Match (names as listed) over typical names, one pattern per benchmark and a
// mix of them. items_per_second is matches per second.
#include "RealisticNames.h"
#include "search/NamePattern.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr int kNames = 4096;

const std::array<const char*, 6> kPatterns = {"*.txt",      "play*.mp3", "*abc*",
                                              "readme.txt", "*.*",       "IMG_*.jpg"};

const std::vector<std::string>& Names(bool bLowerCased) {
    static const auto make = [](bool bLower) {
        CBenchRandom rnd(42);
        std::vector<std::string> names;
        for (int i = 0; i < kNames; ++i) {
            // One in sixteen is an exact name, so the exact pattern hits now and then.
            std::string name = rnd.Below(16) == 0 ? "readme.txt" : MakeRealisticName(rnd);
            names.push_back(bLower ? LowerAscii(name) : name);
        }
        return names;
    };
    static const std::vector<std::string> mixed = make(false), lower = make(true);
    return bLowerCased ? lower : mixed;
}

// One benchmark iteration matches one pattern against every name; the patterns take turns.
template <typename Pattern>
void RunMatches(benchmark::State& state, const std::vector<Pattern>& patterns,
                const std::vector<std::string>& names) {
    std::size_t nTurn = 0;
    int64_t nHits = 0;
    for (auto _ : state) {
        const Pattern& pattern = patterns[nTurn++ % patterns.size()];
        for (const std::string& name : names)
            nHits += pattern.Match(name);
    }
    benchmark::DoNotOptimize(nHits);
    const int64_t nMatches = int64_t(state.iterations()) * int64_t(names.size());
    state.SetItemsProcessed(nMatches);
    state.counters["hit_ratio"] = double(nHits) / double(nMatches);
}

std::vector<int> PatternIndexes(int nPattern) {
    if (nPattern >= 0)
        return {nPattern};
    std::vector<int> all;
    for (int p = 0; p < int(kPatterns.size()); ++p)
        all.push_back(p);
    return all;
}

void BM_NamePatternMatch(benchmark::State& state) {
    std::vector<CNamePattern> patterns;
    for (int p : PatternIndexes(int(state.range(0)))) {
        patterns.emplace_back();
        patterns.back().Compile(kPatterns[p]);
    }
    state.SetLabel(state.range(0) < 0 ? "mixed" : kPatterns[state.range(0)]);
    RunMatches(state, patterns, Names(true));
}

void BM_ListingPatternMatch(benchmark::State& state) {
    std::vector<CListingPattern> patterns;
    for (int p : PatternIndexes(int(state.range(0))))
        patterns.emplace_back(kPatterns[p]);
    state.SetLabel(state.range(0) < 0 ? "mixed" : kPatterns[state.range(0)]);
    RunMatches(state, patterns, Names(false));
}

BENCHMARK(BM_NamePatternMatch)->DenseRange(-1, int(kPatterns.size()) - 1);
BENCHMARK(BM_ListingPatternMatch)->DenseRange(-1, int(kPatterns.size()) - 1);
} // namespace

BENCHMARK_MAIN();
