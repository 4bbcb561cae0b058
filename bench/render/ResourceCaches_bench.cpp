// The render server's resource caches on the headless device, over a data folder of their own:
// - a vertex program served from its cache file (opened, checked, made on the device) against the
//   same program compiled from its HLSL, for two keys: the default key (a small program, where
//   the file's own cost shows most) and one of the world's (lit by two point lights and one
//   directional light, with fog, vertex colours, specular light and two skinning bones); "ratio"
//   is compile time over cache time (goal: 20 or more for each);
// - a texture-cache hit for a name with loading options against a std::unordered_map lookup of
//   the same names; "ratio" is the map's time over the cache's (goal: 0.5 or more).
// Both check that what they serve is what the reference gives.
//
// The default key's cache ratio stands near its goal (21 to 22.5 at loads of 33 to 115 on 15
// cores; the lit key's is 44 to 53): serving the small program from its file reads both the cache
// file and the program's source (whose hash the file's key must match), each with one open, one
// read and its close; those six system calls make two thirds of its time, against about 130 us
// for compiling it. With the source read through a stream (eight calls in all) it stood at 17.3
// to 19.
#include "EffectBenchSupport.h"

#include "UI/ConVar.h"

#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <chrono>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

using namespace Vesk;

constexpr int kTextures = 64;

// The data folder, for a run that gives up.
std::string g_Dir;

struct Data
{
    std::string dir;
    RootServer* root = nullptr;
    RenderServer* server = nullptr;
    std::vector<std::string> names;
    std::vector<Texture*> textures;

    Data()
    {
        dir = (std::filesystem::temp_directory_path() / ("vesk_bench_render_" + std::to_string(getpid())))
                  .string();
        std::filesystem::remove_all(dir);
        g_Dir = dir;
        std::filesystem::create_directories(dir + "/Shaders");
        std::filesystem::create_directories(dir + "/Textures");
        // The default program under a name of its own, which nothing else holds: a request that
        // is released leaves the registry, so that the next one misses it.
        std::filesystem::copy_file(std::string(VESK_SOURCE_DIR) + "/tools/databuilder/shaders/Default.vsh",
                                   dir + "/Shaders/CacheBench.vsh");
        const std::string image = imagewriter::Tga(4, 4,
                                                   [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                   { return 0xFF000000u | (x * 60) << 16 | (y * 60); });
        for (int i = 0; i < kTextures; ++i)
        {
            const std::string file = "tex" + std::to_string(i) + ".tga";
            std::ofstream(dir + "/Textures/" + file, std::ios::binary) << image;
            names.push_back("textures:" + file + "<mips=full,bit32=true>");
        }
        // The program's one render server, with this data folder added to its file system.
        if (!effectbench::Start())
            Fail("no render server");
        root = g_opServerSingleton;
        server = g_pRenderSg;
        VFS_AddRootPath((dir + "/").c_str());
        root->SetRootPath("textures", "Textures\\");
        root->SetRootPath("shadercache", (dir + "/user/").c_str());
        for (const std::string& n : names)
            if (Texture* t = server->CreateTexture(n.c_str()))
                textures.push_back(t);
            else
                Fail("a texture did not load");
        // The cache files of both keys, written by one compile each.
        ConVar::Find("r_shadercache")->SetBool(true);
        for (const bool lit : {false, true})
            Compile(lit);
        ConVar::Find("r_shadercache")->SetBool(false);
    }

    // The server stays to the end of the process; its data folder goes.
    ~Data()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static void Fail(const char* what)
    {
        std::fprintf(stderr, "bench_render: %s\n", what);
        std::error_code ec;
        if (!g_Dir.empty())
            std::filesystem::remove_all(g_Dir, ec);
        std::abort();
    }

    // One request that misses the registry, from the cache file or from the source; the default
    // key or the lit one.
    std::vector<uint32_t> Serve(bool fromCache, bool lit)
    {
        ConVar::Find("r_shaderusecache")->SetBool(fromCache);
        VertexShaderKey key;
        if (lit)
        {
            key.flags = VSK_LIGHTING_ENABLED | VSK_FOG_ENABLED | VSK_VERTEX_COLORS_ENABLED |
                        VSK_SPECULAR_ENABLED | VSK_SKIN_BONES_2;
            key.numPointLights = 2;
            key.numDirLights = 1;
        }
        VertexShader* vs = server->GetVertexShader("vs:CacheBench.vsh", &key);
        if (vs == nullptr)
            Fail("the program was not served");
        if (vs->GetRef() != 0)
            Fail("the program was held before the request");
        std::vector<uint32_t> tokens = vs->GetShader()->Tokens();
        vs->Release();
        return tokens;
    }
    std::vector<uint32_t> Compile(bool lit) { return Serve(false, lit); }
};

Data& D()
{
    static Data data;
    return data;
}

template <class Pass> double Seconds(Pass pass, int repeat)
{
    pass();
    double best = 1e30;
    for (int round = 0; round < 5; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeat; ++i)
            pass();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeat);
    }
    return best;
}

// Argument 0: the default key; 1: the lit one.
void ShaderFromCacheFile(benchmark::State& state)
{
    Data& d = D();
    const bool lit = state.range(0) != 0;
    state.SetLabel(lit ? "lit" : "default");
    if (d.Serve(true, lit) != d.Compile(lit))
    {
        state.SkipWithError("the cached program differs from the compiled one");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(d.Serve(true, lit));
    vbench::ReportGoal(state, "ratio", Seconds([&] { d.Compile(lit); }, 5) / Seconds([&] { d.Serve(true, lit); }, 50),
                       vbench::Goal::AtLeast, 20.0);
}

void ShaderCompiledFromHlsl(benchmark::State& state)
{
    Data& d = D();
    const bool lit = state.range(0) != 0;
    state.SetLabel(lit ? "lit" : "default");
    for (auto _ : state)
        benchmark::DoNotOptimize(d.Compile(lit));
}

uint64_t CacheHits()
{
    Data& d = D();
    uint64_t sum = 0;
    for (const std::string& n : d.names)
    {
        Texture* t = d.server->CreateTexture(n.c_str());
        sum += uintptr_t(t);
        t->Release();
    }
    return sum;
}

std::unordered_map<std::string, Texture*>& Map()
{
    static std::unordered_map<std::string, Texture*> map = []
    {
        std::unordered_map<std::string, Texture*> m;
        for (size_t i = 0; i < D().names.size(); ++i)
            m.emplace(D().names[i], D().textures[i]);
        return m;
    }();
    return map;
}

uint64_t MapHits()
{
    uint64_t sum = 0;
    for (const std::string& n : D().names)
        sum += uintptr_t(Map().find(n)->second);
    return sum;
}

void TextureCacheHit(benchmark::State& state)
{
    if (CacheHits() != MapHits())
    {
        state.SkipWithError("the cache and the map give other textures");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CacheHits());
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextures);
    vbench::ReportGoal(state, "ratio", Seconds(MapHits, 2000) / Seconds(CacheHits, 2000), vbench::Goal::AtLeast, 0.5);
}

void UnorderedMapLookup(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MapHits());
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextures);
}

} // namespace

BENCHMARK(ShaderFromCacheFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShaderCompiledFromHlsl)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextureCacheHit);
BENCHMARK(UnorderedMapLookup);
