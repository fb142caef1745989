// Replays the fuzzers' corpora (seeds and the inputs that once made a reader fail) through the
// same readers, so that every build checks them.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../../fuzz/FuzzReaders.h"

namespace {

const std::filesystem::path kCorpus =
    std::filesystem::path(TRAWLEX_TEST_SUPPORT_DIR) / "../../fuzz/corpus";

TEST(FuzzCorpus, EveryReaderSurvivesItsCorpus) {
    for (const fuzz::Reader& reader : fuzz::kReaders) {
        std::filesystem::path folder = kCorpus / reader.name;
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        int nFiles = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            EXPECT_NO_THROW(fuzz::Read(reader.read, entry.path().string()));
            ++nFiles;
        }
        EXPECT_GT(nFiles, 0) << folder;
    }
}

} // namespace
