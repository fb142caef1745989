// Memory held per stored result: the growth of the resident set size while a search engine takes
// 1,000,000 results with realistic names and folders (some two thousand folders, each shared by
// hundreds to about a thousand results), divided by the count. Measured once for the set alone
// (as a local search holds it while running) and once more after BuildTopLevel adds the level a
// finished search shows. The results are made one at a time, so only the engine grows.
//
// Not a timing benchmark: one run, no repetitions (freed memory would hide the growth).
#include "RealisticNames.h"
#include "ResidentMemory.h"
#include "engine/SearchEngine.h"

#include <cstdio>

namespace {
constexpr int kResults = 1000000;
} // namespace

int main() {
    CResultStream stream(7, "/home/user");
    CResultItem item;
    stream.Next(item); // the generator's own buffers and tables exist before the first reading
    CSearchEngine engine;

    const long nBefore = ResidentBytes();
    std::size_t nNameBytes = 0;
    int nFolders = 0;
    std::string strLastFolder;
    for (int i = 0; i < kResults; ++i) {
        stream.Next(item);
        nNameBytes += item.m_strName.size();
        if (item.m_strFolder != strLastFolder) {
            ++nFolders;
            strLastFolder = item.m_strFolder;
        }
        engine.AddResult(item);
    }
    const long nSet = ResidentBytes();
    engine.BuildTopLevel();
    const long nWithLevel = ResidentBytes();

    std::printf("results:                     %d\n", engine.GetResultCount());
    std::printf("folders:                     %d\n", nFolders);
    std::printf("average name length:         %.1f bytes\n", double(nNameBytes) / kResults);
    std::printf("RSS growth, set:             %.1f MB, %.1f bytes per result\n",
                (nSet - nBefore) / 1e6, double(nSet - nBefore) / kResults);
    std::printf("RSS growth, set + top level: %.1f MB, %.1f bytes per result\n",
                (nWithLevel - nBefore) / 1e6, double(nWithLevel - nBefore) / kResults);
    return 0;
}
