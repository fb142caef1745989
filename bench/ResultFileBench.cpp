// Saving and opening a result file of 1,000,000 FTP results from ten servers, each measured
// against writing or reading the same bytes with plain buffered stdio in the same run.
//
// Save: CSearchEngine::SaveResultFile from a loaded result (level 1), including the flush to
// the disk and the rename over the old file. Open: OpenResultFile (the reset, the load and level
// 1), as Open Result runs them. The stdio baselines write the identical bytes from items already in
// memory (fwrite per field, then fclose) and read them back into a vector of items (fread per
// field); they check nothing and keep nothing else.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "RealisticNames.h"
#include "engine/SearchEngine.h"
#include "results/ResultFileFormat.h"
#include "results/ResultFileWriter.h"

namespace {

// kItems divides evenly by kServers, so each server fills exactly 100,000 consecutive items and
// servers ends up holding one index per item, in item order.
constexpr int kItems = 1000000;
constexpr int kServers = 10;

// The data shared by all four benchmarks: the items and server indexes the stdio baselines write,
// the context they carry, and an engine holding the loaded result that the save benchmarks write
// out.
struct Fixture {
    std::filesystem::path folder;
    std::vector<CResultItem> items;
    CResultContext context;
    std::vector<uint16_t> servers;
    CSearchEngine engine; // holds the result as Open Result leaves it

    std::string Path(const char* name) const { return (folder / name).string(); }
};

// Built on the first call and kept for the rest of the process; later calls return the same
// fixture.
Fixture& Data() {
    static Fixture* pFixture = [] {
        auto* p = new Fixture;
        // The process id in the folder name keeps two runs at once from sharing files.
        p->folder = std::filesystem::temp_directory_path() /
                    ("trawlex-result-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(p->folder);
        p->context.m_nTarget = TARGET_FTP;
        for (int s = 0; s < kServers; ++s) {
            // Odd servers get a user, a password and logon flag 1; even servers get empty strings
            // and flag 0; ports run from 21 to 30.
            p->context.m_arrUsers.push_back(s % 2 ? "user" + std::to_string(s) : "");
            p->context.m_arrPasswords.push_back(s % 2 ? "secret" + std::to_string(s) : "");
            p->context.m_arrLogonFlags.push_back(s % 2);
            p->context.m_arrPorts.push_back(21 + s);
        }
        p->items.resize(kItems);
        for (int s = 0; s < kServers; ++s) {
            CResultStream stream(7 + s, "ftp://server" + std::to_string(s) + ".example.net");
            for (int i = s * (kItems / kServers); i < (s + 1) * (kItems / kServers); ++i) {
                stream.Next(p->items[i]);
                p->servers.push_back(uint16_t(s));
            }
        }
        // The seed file is written by the program's own writer and then opened into the engine, so
        // the save benchmark starts from a loaded result.
        CResultFileWriter file(p->Path("seed.sr"), kFileFormatVersion, p->context, p->servers,
                               kItems);
        for (const CResultItem& item : p->items)
            file.WriteItem(item);
        file.Commit();
        p->engine.OpenResultFile(p->Path("seed.sr"));
        return p;
    }();
    return *pFixture;
}

// --- plain stdio, the same layout ---

void PutU16(std::FILE* f, uint16_t n) {
    // Little-endian: 0x1234 is written as the bytes 0x34, 0x12.
    uint8_t b[2] = {uint8_t(n), uint8_t(n >> 8)};
    std::fwrite(b, 1, 2, f);
}
void PutU32(std::FILE* f, uint32_t n) {
    uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    std::fwrite(b, 1, 4, f);
}
void PutString(std::FILE* f, const std::string& str) {
    // The length prefix is one byte below 255; otherwise it is 0xFF followed by a 16-bit length,
    // so a 300-byte string starts FF 2C 01.
    if (str.size() < 255) {
        std::fputc(int(str.size()), f);
    } else {
        std::fputc(0xFF, f);
        PutU16(f, uint16_t(str.size())); // the benchmark's strings are shorter than 65534
    }
    std::fwrite(str.data(), 1, str.size(), f);
}

// Writes the same sequence of fields as the saved file: version, target, four counted lists, the
// server indexes, then each item's fixed block followed by its name and folder.
void StdioWrite(const Fixture& d, const std::string& strPath) {
    std::FILE* f = std::fopen(strPath.c_str(), "wb");
    PutU32(f, kFileFormatVersion);
    PutU32(f, uint32_t(d.context.m_nTarget));
    PutU32(f, kServers);
    for (const std::string& s : d.context.m_arrUsers)
        PutString(f, s);
    PutU32(f, kServers);
    for (const std::string& s : d.context.m_arrPasswords)
        PutString(f, s);
    PutU32(f, kServers);
    for (int32_t n : d.context.m_arrLogonFlags)
        PutU32(f, uint32_t(n));
    PutU32(f, kServers);
    for (int32_t n : d.context.m_arrPorts)
        PutU32(f, uint32_t(n));
    // 0xFFFF in the 16-bit count slot signals that a 32-bit count follows, which is how StdioRead
    // decodes it.
    PutU16(f, 0xFFFF);
    PutU32(f, kItems);
    for (uint16_t n : d.servers)
        PutU16(f, n);
    PutU32(f, kItems);
    // One buffer of kResultBlockSize bytes is reused for every item's EncodeBlock output.
    uint8_t block[kResultBlockSize];
    for (const CResultItem& item : d.items) {
        item.EncodeBlock(block);
        std::fwrite(block, 1, sizeof block, f);
        PutString(f, item.m_strName);
        PutString(f, item.m_strFolder);
    }
    std::fclose(f);
}

uint32_t GetU32(std::FILE* f) {
    // Zero-filled first, so any bytes a short read leaves unread come back as zeros.
    uint8_t b[4] = {};
    std::fread(b, 1, 4, f);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
uint16_t GetU16(std::FILE* f) {
    uint8_t b[2] = {};
    std::fread(b, 1, 2, f);
    return uint16_t(b[0] | b[1] << 8);
}
void GetString(std::FILE* f, std::string& str) {
    std::size_t n = std::size_t(std::fgetc(f));
    if (n == 0xFF)
        n = GetU16(f);
    str.resize(n);
    std::fread(str.data(), 1, n, f);
}

void StdioRead(const std::string& strPath, std::vector<CResultItem>& items, CResultContext& ctx) {
    std::FILE* f = std::fopen(strPath.c_str(), "rb");
    // The version is read only to skip past it.
    GetU32(f);
    ctx.m_nTarget = int32_t(GetU32(f));
    std::string str;
    // Users, then passwords, each as a count followed by that many strings, in the order
    // StdioWrite puts them.
    for (auto* list : {&ctx.m_arrUsers, &ctx.m_arrPasswords}) {
        for (uint32_t n = GetU32(f); n > 0; --n) {
            GetString(f, str);
            list->push_back(str);
        }
    }
    for (auto* list : {&ctx.m_arrLogonFlags, &ctx.m_arrPorts}) {
        for (uint32_t n = GetU32(f); n > 0; --n)
            list->push_back(int32_t(GetU32(f)));
    }
    // The same 16-bit slot that StdioWrite fills with 0xFFFF before its 32-bit count.
    uint32_t nServers = GetU16(f);
    if (nServers == 0xFFFF)
        nServers = GetU32(f);
    for (uint32_t i = 0; i < nServers; ++i)
        ctx.m_arrServerIndex.push_back(GetU16(f));
    uint32_t nItems = GetU32(f);
    CResultItem item;
    uint8_t block[kResultBlockSize];
    // One item is reused: DecodeBlock fills its fixed fields, GetString resizes its name and
    // folder buffers, and push_back stores a copy.
    for (uint32_t i = 0; i < nItems; ++i) {
        std::fread(block, 1, sizeof block, f);
        item.DecodeBlock(block);
        GetString(f, item.m_strName);
        GetString(f, item.m_strFolder);
        items.push_back(item);
    }
    std::fclose(f);
}

// --- the benchmarks ---

std::string ReadAll(const std::string& strPath) {
    std::string bytes(std::filesystem::file_size(strPath), '\0');
    std::FILE* f = std::fopen(strPath.c_str(), "rb");
    std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return bytes;
}

// Throughput is the file's size times the iteration count; the items counter is the fixed kItems.
void SetBytes(benchmark::State& state, const std::string& strPath) {
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(strPath)));
    state.counters["items"] = kItems;
}

void BM_SaveResultFile(benchmark::State& state) {
    Fixture& d = Data();
    std::string strPath = d.Path("saved.sr");
    // Every iteration saves over the same path.
    for (auto _ : state)
        d.engine.SaveResultFile(strPath);
    SetBytes(state, strPath);
}

void BM_StdioWriteSameBytes(benchmark::State& state) {
    Fixture& d = Data();
    std::string strPath = d.Path("stdio.sr");
    for (auto _ : state)
        StdioWrite(d, strPath);
    // After timing, the engine saves check.sr so the two files can be compared byte for byte; the
    // baseline only counts if it wrote exactly the bytes the engine saves.
    d.engine.SaveResultFile(d.Path("check.sr"));
    if (ReadAll(strPath) != ReadAll(d.Path("check.sr")))
        state.SkipWithError("the stdio file differs from the saved one");
    SetBytes(state, strPath);
}

void BM_OpenResultFile(benchmark::State& state) {
    Fixture& d = Data();
    std::string strPath = d.Path("seed.sr");
    // A separate engine, so the fixture's engine keeps the result the save benchmarks write.
    CSearchEngine engine;
    for (auto _ : state) {
        engine.OpenResultFile(strPath);
    }
    // The count is checked once, after the last open.
    if (engine.GetResultCount() != kItems)
        state.SkipWithError("items lost");
    SetBytes(state, strPath);
}

void BM_StdioReadSameBytes(benchmark::State& state) {
    Fixture& d = Data();
    std::string strPath = d.Path("seed.sr");
    for (auto _ : state) {
        // A fresh vector and context each iteration, so the items never pile up across runs and
        // the size check sees a single load.
        std::vector<CResultItem> items;
        CResultContext context;
        StdioRead(strPath, items, context);
        benchmark::DoNotOptimize(items.data());
        if (items.size() != std::size_t(kItems))
            state.SkipWithError("items lost");
    }
    SetBytes(state, strPath);
}

// MinTime(2) has each benchmark repeat for at least two seconds.
BENCHMARK(BM_SaveResultFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_StdioWriteSameBytes)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OpenResultFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_StdioReadSameBytes)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The temporary folder with every file the benchmarks wrote is removed once all of them have
    // run.
    std::filesystem::remove_all(Data().folder);
    return 0;
}
