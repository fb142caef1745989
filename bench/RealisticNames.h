#pragma once
// Deterministic, realistic file names and folders for the benchmarks: the same seed gives the
// same sequence on every machine (no standard-library distributions, whose output may differ).
#include <array>
#include <cstdint>
#include <string>

#include "results/ResultItem.h"

// splitmix64: small, fast and fully specified.
class CBenchRandom {
public:
    explicit CBenchRandom(uint64_t nSeed) : m_nState(nSeed) {}
    uint64_t Next() {
        uint64_t z = (m_nState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }

private:
    uint64_t m_nState;
};

// Names of 10 to 40 characters in the shapes people and cameras give files: one to three words
// in mixed case joined by '_', '-' or ' ', often a number, usually an extension (some upper-case,
// some double like ".tar.gz").
inline std::string MakeRealisticName(CBenchRandom& rnd) {
    static constexpr std::array<const char*, 24> kWords = {
        "report",  "IMG",  "Photo", "setup",  "readme",  "Backup", "invoice", "song",
        "Track",   "play", "data",  "Thesis", "draft",   "video",  "notes",   "Budget",
        "archive", "scan", "DSC",   "Letter", "holiday", "abc",    "Summary", "config"};
    static constexpr std::array<const char*, 20> kExtensions = {
        ".txt", ".mp3", ".jpg",  ".JPG", ".pdf", ".docx", ".zip", ".tar.gz", ".png", ".cpp",
        ".h",   ".log", ".html", ".MP3", ".avi", ".iso",  ".TXT", ".xlsx",   ".c",   ""};
    static constexpr std::array<char, 3> kJoins = {'_', '-', ' '};
    std::string name;
    do {
        name.clear();
        const uint32_t nWords = 1 + rnd.Below(3);
        for (uint32_t w = 0; w < nWords; ++w) {
            if (w > 0)
                name += kJoins[rnd.Below(kJoins.size())];
            name += kWords[rnd.Below(kWords.size())];
        }
        if (rnd.Below(4) != 0) {
            name += kJoins[rnd.Below(kJoins.size())];
            name += std::to_string(rnd.Below(rnd.Below(2) ? 100 : 100000000));
        }
        name += kExtensions[rnd.Below(kExtensions.size())];
    } while (name.size() < 10 || name.size() > 40);
    return name;
}

// A folder path under strRoot, two to four levels deep, from the same words.
inline std::string MakeRealisticFolder(CBenchRandom& rnd, const std::string& strRoot) {
    static constexpr std::array<const char*, 12> kParts = {
        "pub",  "music", "Documents", "incoming", "mirror",  "photos",
        "2019", "2021",  "Projects",  "software", "archive", "Backup"};
    std::string folder = strRoot;
    const uint32_t nLevels = 2 + rnd.Below(3);
    for (uint32_t l = 0; l < nLevels; ++l) {
        folder += '/';
        folder += kParts[rnd.Below(kParts.size())];
    }
    folder += '/';
    folder += std::to_string(rnd.Below(1000000));
    return folder;
}

// A stream of results as a walk finds them: runs of 1 to 999 entries in one folder (about 500
// on average, so a million results fall into some two thousand folders), sizes and times
// spread out, about one in twenty a folder.
class CResultStream {
public:
    CResultStream(uint64_t nSeed, std::string strRoot)
        : m_rnd(nSeed), m_strRoot(std::move(strRoot)) {}

    // Fills item with the next result, reusing its string buffers.
    void Next(CResultItem& item) {
        if (m_nLeftInFolder == 0) {
            m_strFolder = MakeRealisticFolder(m_rnd, m_strRoot);
            m_nLeftInFolder = 1 + m_rnd.Below(999);
        }
        --m_nLeftInFolder;
        item.m_strName = MakeRealisticName(m_rnd);
        item.m_strFolder = m_strFolder;
        const bool bFolder = m_rnd.Below(20) == 0;
        item.m_dwAttributes = bFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
        item.SetSize(bFolder ? 0 : m_rnd.Below(1u << 30));
        // Around 2015 to 2024 as 100 ns units since 1601.
        item.m_ftLastWrite = 130645440000000000ull + m_rnd.Next() % 3000000000000000ull;
        item.m_ftCreation = item.m_ftLastWrite;
        item.m_ftLastAccess = item.m_ftLastWrite;
    }

private:
    CBenchRandom m_rnd;
    std::string m_strRoot;
    std::string m_strFolder;
    uint32_t m_nLeftInFolder = 0;
};
