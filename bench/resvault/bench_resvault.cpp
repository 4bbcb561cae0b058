// Reading through the file system library: 10,000 small entries from an archive against the same
// files on disk, and a large compressed entry against zlib's uncompress of the same bytes.
#include "resvault/resvault.h"

#include "../BenchTiming.h"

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

// The bytes of every small entry, one after another: through the library from the archive, or
// with plain stdio from the same files on disk.
struct SmallReads
{
    std::vector<uint8_t> buf = std::vector<uint8_t>(1024);
    uint64_t sum = 0;
    size_t bytes = 0;
    void Add(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            sum = sum * 131 + buf[i];
        bytes += n;
    }
};

bool ReadArchive(const Fixture& f, SmallReads& r)
{
    for (const std::string& name : f.names)
    {
        IFileStream* s = VFS_OpenFile(name.c_str(), VFS_OPEN_EXISTING);
        if (!s)
            return false;
        uint32_t n = s->GetSize();
        if (n > r.buf.size() || s->Read(r.buf.data(), n) <= 0)
        {
            VFS_CloseFile(s);
            return false;
        }
        VFS_CloseFile(s);
        r.Add(n);
    }
    return true;
}

bool ReadDisk(const std::vector<std::string>& paths, SmallReads& r)
{
    for (const std::string& path : paths)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return false;
        size_t n = std::fread(r.buf.data(), 1, r.buf.size(), file);
        std::fclose(file);
        r.Add(n);
    }
    return true;
}

// 10,000 small entries read from the archive through the library against the same files read
// from disk with fopen and fread, alternating which goes first; both read the same bytes. Figure:
// ratio = the archive's time / the files' (an archive is there to be at least as fast: at most 1).
void BM_SmallEntriesArchiveAgainstFiles(benchmark::State& state)
{
    Fixture& f = Data();
    VFS_Init();
    if (!VFS_AddResourceFile(f.archive.c_str(), 0, 0))
    {
        state.SkipWithError("the archive did not open");
        VFS_Shutdown();
        return;
    }
    VFS_GetResourceFile(0)->BuildBinarySearchTable();
    std::vector<std::string> paths;
    for (int i = 0; i < kSmallFiles; ++i)
    {
        char file[64];
        std::snprintf(file, sizeof(file), "f%d.txt", i);
        paths.push_back((f.dir / "disk/small" / file).string());
    }
    // The first pass of each warms it up and is checked.
    SmallReads archive, disk;
    if (!ReadArchive(f, archive) || !ReadDisk(paths, disk))
        state.SkipWithError("a small entry did not read");
    else if (archive.bytes != disk.bytes || archive.sum != disk.sum)
        state.SkipWithError("the archive's entries differ from the files");
    double tArchive = 0, tDisk = 0;
    bool ok = true;
    for (auto _ : state)
    {
        SmallReads a, d;
        const bool archiveFirst = (state.iterations() & 1) == 0;
        const auto t0 = std::chrono::steady_clock::now();
        ok = (archiveFirst ? ReadArchive(f, a) : ReadDisk(paths, d)) && ok;
        const auto t1 = std::chrono::steady_clock::now();
        ok = (archiveFirst ? ReadDisk(paths, d) : ReadArchive(f, a)) && ok;
        const auto t2 = std::chrono::steady_clock::now();
        tArchive += std::chrono::duration<double>(archiveFirst ? t1 - t0 : t2 - t1).count();
        tDisk += std::chrono::duration<double>(archiveFirst ? t2 - t1 : t1 - t0).count();
        benchmark::DoNotOptimize(a.sum + d.sum);
    }
    if (!ok)
        state.SkipWithError("a small entry did not read");
    const double files = double(kSmallFiles) * double(state.iterations());
    state.counters["archive_files_per_s"] = files / tArchive;
    state.counters["disk_files_per_s"] = files / tDisk;
    vbench::ReportGoal(state, "ratio", tArchive / tDisk, vbench::Goal::AtMost, 1.0);
    VFS_Shutdown();
}

// The large entry inflated through the archive (the lookup, reading its stored bytes, inflating)
// against zlib's uncompress of the same compressed bytes held in memory, alternating which goes
// first; both give back the entry's bytes. Figure: archive_over_zlib = the archive's time over
// zlib's (1.10 is 10 % overhead; the goal is at most that).
void BM_LargeEntryOverhead(benchmark::State& state)
{
    Fixture& f = Data();
    IResourceFile a;
    a.OpenResource(f.archive.c_str(), 1);
    a.BuildBinarySearchTable();
    std::vector<uint8_t> outArchive(f.large.size()), outZlib(f.large.size());
    auto archive = [&]
    {
        VFSR_NODEHDR* n = a.GetFile("large.bin");
        return n != nullptr && a.ExtractFile_ToMem(n, outArchive.data());
    };
    auto zlib = [&]
    {
        uLongf len = static_cast<uLongf>(outZlib.size());
        return uncompress(outZlib.data(), &len, f.largePacked.data(), static_cast<uLong>(f.largePacked.size())) ==
                   Z_OK &&
               len == outZlib.size();
    };
    // The first pass of each warms it up and is checked.
    if (!archive() || outArchive != f.large)
        state.SkipWithError("the archive's entry did not inflate to its bytes");
    else if (!zlib() || outZlib != f.large)
        state.SkipWithError("zlib did not inflate the entry's bytes");
    double archiveSeconds = 0, zlibSeconds = 0;
    bool ok = true;
    for (auto _ : state)
    {
        const bool archiveFirst = (state.iterations() & 1) == 0;
        auto t0 = std::chrono::steady_clock::now();
        ok = (archiveFirst ? archive() : zlib()) && ok;
        auto t1 = std::chrono::steady_clock::now();
        ok = (archiveFirst ? zlib() : archive()) && ok;
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(outArchive.data());
        benchmark::DoNotOptimize(outZlib.data());
        archiveSeconds += std::chrono::duration<double>(archiveFirst ? t1 - t0 : t2 - t1).count();
        zlibSeconds += std::chrono::duration<double>(archiveFirst ? t2 - t1 : t1 - t0).count();
    }
    if (!ok)
        state.SkipWithError("an inflate failed");
    vbench::ReportGoal(state, "archive_over_zlib", zlibSeconds > 0 ? archiveSeconds / zlibSeconds : 0.0,
                       vbench::Goal::AtMost, 1.10);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * f.large.size()));
}

} // namespace

BENCHMARK(BM_SmallEntriesArchiveAgainstFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeEntryOverhead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
