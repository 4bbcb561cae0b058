// Reading through the file system library: 10,000 small entries from an archive against the same
// files on disk, and a large compressed entry against zlib's uncompress of the same bytes.
#include "resvault/resvault.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{
constexpr int kSmallFiles = 10000;

std::vector<uint8_t> Bytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> out(n);
    static const char words[] = "patrol guard door lock stairs window roof alarm shadow ";
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i)
    {
        s = s * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(words[(i + (s >> 29)) % (sizeof(words) - 1)]);
    }
    return out;
}

struct Fixture
{
    std::filesystem::path dir;
    std::string archive;
    std::vector<std::string> names;
    std::vector<uint8_t> large;
    std::vector<uint8_t> largePacked;

    Fixture()
    {
        dir = std::filesystem::temp_directory_path() / ("bench_resvault_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "disk/small");
        archive = (dir / "bench.vfsr").string();
        IResourceFile a;
        a.CreateResource(archive.c_str());
        for (int i = 0; i < kSmallFiles; ++i)
        {
            char name[64], file[64];
            std::snprintf(name, sizeof(name), "small\\f%d.txt", i);
            std::snprintf(file, sizeof(file), "f%d.txt", i);
            std::vector<uint8_t> data = Bytes(200 + i % 300, static_cast<uint32_t>(i));
            std::ofstream((dir / "disk/small" / file), std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            a.CreateFileA(name, data.data(), static_cast<uint32_t>(data.size()));
            names.push_back(name);
        }
        large = Bytes(16 * 1024 * 1024, 99);
        std::string largeDisk = (dir / "large.bin").string();
        std::ofstream(largeDisk, std::ios::binary)
            .write(reinterpret_cast<const char*>(large.data()), static_cast<std::streamsize>(large.size()));
        a.AddFile(largeDisk.c_str(), "large.bin", 6);
        a.CloseResource();
        uLongf n = compressBound(static_cast<uLong>(large.size()));
        largePacked.resize(n);
        compress2(largePacked.data(), &n, large.data(), static_cast<uLong>(large.size()), 6);
        largePacked.resize(n);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

void ReadAll(benchmark::State& state, bool fromArchive)
{
    Fixture& f = Data();
    VFS_Init();
    if (fromArchive)
    {
        VFS_AddResourceFile(f.archive.c_str(), 0, 0);
        VFS_GetResourceFile(0)->BuildBinarySearchTable();
    }
    else
    {
        VFS_AddRootPath((f.dir / "disk").string().c_str());
    }
    std::vector<uint8_t> buf(1024);
    size_t bytes = 0;
    for (auto _ : state)
    {
        for (const std::string& name : f.names)
        {
            IFileStream* s = VFS_OpenFile(name.c_str(), VFS_OPEN_EXISTING);
            if (!s)
            {
                state.SkipWithError("open failed");
                break;
            }
            uint32_t n = s->GetSize();
            s->Read(buf.data(), n);
            bytes += n;
            VFS_CloseFile(s);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
    VFS_Shutdown();
}

void BM_SmallEntriesFromArchive(benchmark::State& state)
{
    ReadAll(state, true);
}
void BM_SmallFilesFromDisk(benchmark::State& state)
{
    ReadAll(state, false);
}

void BM_LargeEntryThroughArchive(benchmark::State& state)
{
    Fixture& f = Data();
    IResourceFile a;
    a.OpenResource(f.archive.c_str(), 1);
    a.BuildBinarySearchTable();
    std::vector<uint8_t> out(f.large.size());
    for (auto _ : state)
    {
        VFSR_NODEHDR* n = a.GetFile("large.bin");
        if (!n || !a.ExtractFile_ToMem(n, out.data()))
            state.SkipWithError("extract failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.large.size()));
}

void BM_LargeEntryPlainZlib(benchmark::State& state)
{
    Fixture& f = Data();
    std::vector<uint8_t> out(f.large.size());
    for (auto _ : state)
    {
        uLongf n = static_cast<uLongf>(out.size());
        uncompress(out.data(), &n, f.largePacked.data(), static_cast<uLong>(f.largePacked.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.large.size()));
}

// Both ways in one loop, with the archive's time over zlib's as a ratio.
void BM_LargeEntryOverhead(benchmark::State& state)
{
    Fixture& f = Data();
    IResourceFile a;
    a.OpenResource(f.archive.c_str(), 1);
    a.BuildBinarySearchTable();
    std::vector<uint8_t> out(f.large.size());
    double archiveSeconds = 0, zlibSeconds = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        VFSR_NODEHDR* n = a.GetFile("large.bin");
        if (!n || !a.ExtractFile_ToMem(n, out.data()))
            state.SkipWithError("extract failed");
        auto t1 = std::chrono::steady_clock::now();
        uLongf len = static_cast<uLongf>(out.size());
        uncompress(out.data(), &len, f.largePacked.data(), static_cast<uLong>(f.largePacked.size()));
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        archiveSeconds += std::chrono::duration<double>(t1 - t0).count();
        zlibSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // The time through the archive over plain zlib's (1.10 is 10 % overhead), and the bytes of
    // the entry inflated per second both ways.
    state.counters["archive_over_zlib"] = zlibSeconds > 0 ? archiveSeconds / zlibSeconds : 0.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * f.large.size()));
}

} // namespace

BENCHMARK(BM_SmallEntriesFromArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFilesFromDisk)->Unit(benchmark::kMillisecond);
// Compare these two: the archive's overhead over zlib (reading the stored bytes, the lookup) is
// the ratio of their times; it should stay under 10 %.
BENCHMARK(BM_LargeEntryThroughArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeEntryPlainZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeEntryOverhead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
