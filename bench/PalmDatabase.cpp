// Opening a 20 000-record database and reading every record: the mapped
// reader against the file-backed one (records read on demand, and all loaded
// at once), in one run, with a plain read of the file's bytes into memory as
// the floor. The "Ratio" benchmark times mapped and on-demand reading on the
// same file and reports file-backed time / mapped time as "ratio".
#include "foundation/files/File.h"
#include "foundation/palm/MappedPDB.h"
#include "foundation/palm/PDBFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace foundation;

namespace {

constexpr uint32_t kRecords = 20000;

void put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(v >> shift);
}

// The database is written once per run: records of 16 to 272 bytes.
struct BenchFile {
    std::string path;
    uint64_t bytes = 0;
    BenchFile()
    {
        std::random_device random;
        path = (std::filesystem::temp_directory_path() / ("pdb-bench-" + std::to_string(random()) + ".pdb")).string();
        std::mt19937 rng(7);
        std::vector<std::string> records(kRecords);
        for (auto& r : records)
            r.assign(16 + rng() % 257, char('a' + rng() % 26));
        std::string out(32, '\0');
        std::memcpy(out.data(), "bench", 5);
        out.append(28, '\0'); // attributes .. sort-info offset
        out += "DATATEST";
        put32(out, kRecords);
        put32(out, 0);
        out += char(kRecords >> 8);
        out += char(kRecords & 0xFF);
        uint32_t offset = 80 + 8 * kRecords;
        for (uint32_t i = 0; i < kRecords; ++i) {
            put32(out, offset);
            put32(out, i);
            offset += uint32_t(records[i].size());
        }
        out.append(2, '\0');
        for (const auto& r : records)
            out += r;
        std::ofstream(path, std::ios::binary) << out;
        bytes = out.size();
    }
    ~BenchFile()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const BenchFile& benchFile()
{
    static const BenchFile file;
    return file;
}

uint64_t readEvery(PalmDatabase& db)
{
    uint64_t sum = 0;
    const uint16_t count = db.recordCount();
    for (uint16_t i = 0; i < count; ++i) {
        PDBRecord* r = db.lockRecord(i);
        sum += r->size() + r->data()[r->size() - 1];
        db.releaseRecord(r, false);
    }
    return sum;
}

uint64_t mappedPass()
{
    MappedPDB* db = openMappedPDB(benchFile().path.c_str(), 41);
    const uint64_t sum = readEvery(*db);
    delete db;
    return sum;
}

uint64_t filePass(int32_t mode)
{
    PDBFile db(File(benchFile().path.c_str(), 41, FILE_ATTRIBUTES_NONE), mode);
    db.load();
    return readEvery(db);
}

void BM_MappedOpenAndReadAll(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(mappedPass());
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_MappedOpenAndReadAll)->Unit(benchmark::kMillisecond);

void BM_FileOnDemandOpenAndReadAll(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(filePass(PDB_MODE_ON_DEMAND));
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_FileOnDemandOpenAndReadAll)->Unit(benchmark::kMillisecond);

void BM_FileInMemoryOpenAndReadAll(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(filePass(PDB_MODE_IN_MEMORY));
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_FileInMemoryOpenAndReadAll)->Unit(benchmark::kMillisecond);

// The floor: the whole file read into memory in one call.
void BM_ReadWholeFile(benchmark::State& state)
{
    std::vector<uint8_t> buffer(benchFile().bytes);
    for (auto _ : state) {
        File file(benchFile().path.c_str(), 41, FILE_ATTRIBUTES_NONE);
        benchmark::DoNotOptimize(file.read(buffer.data(), uint32_t(buffer.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchFile().bytes));
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond);

void BM_FileOnDemandToMappedRatio(benchmark::State& state)
{
    double mapped = 0, file = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(mappedPass());
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(filePass(PDB_MODE_ON_DEMAND));
        auto t2 = std::chrono::steady_clock::now();
        mapped += std::chrono::duration<double>(t1 - t0).count();
        file += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = mapped > 0 ? file / mapped : 0;
}
BENCHMARK(BM_FileOnDemandToMappedRatio)->Unit(benchmark::kMillisecond);

} // namespace
