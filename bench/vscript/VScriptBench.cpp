// Loading a large VScript image (checked, then built into nodes) and looking keys up by their
// full path, against a std::unordered_map holding the same keys: the load against building the
// map, the lookups against finding the same paths in it. Each of ours reports "ratio", its time
// over the map's, timed in rounds, with the goal at most 1.5; both sides must give the same values
// (a load is checked by reading every key of the image back).
//
// A block finds a child or key of a name through a table of its children's names made at load:
// open-addressed by a hash of the folded name, each slot holding the child, its name, its length and
// its first eight characters folded, so that a short name compares in the slot and a longer one
// reads only the rest of its name. A path is read a word at a time, each segment's hash and length
// from one scan, and a key's values lie beside the key. Each of a path's three levels reads its
// slot and the found child, and the paths come in an order that leaves each of them outside the
// caches, where the map reads its buckets, one node and its key.
#include <benchmark/benchmark.h>

#include "../PairRatio.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/VScript.h"
#include "Core/VScriptSave.h"

namespace
{

constexpr int kBlocks = 64;
constexpr int kSubBlocks = 8;
constexpr int kKeys = 32;

struct Sample
{
    std::vector<uint8_t> image;
    std::vector<std::string> paths; // every key, "blockN/subM/keyK"
    std::unordered_map<std::string, int32_t> map;
};

const Sample& GetSample()
{
    static const Sample sample = []
    {
        Sample s;
        Vesk::VScriptSave::Block root{Vesk::VScriptSave::Block::Root{}};
        for (int b = 0; b < kBlocks; ++b)
        {
            std::string blockName = "block" + std::to_string(b);
            Vesk::VScriptSave::Block* block = root.NewBlock(blockName.c_str());
            for (int m = 0; m < kSubBlocks; ++m)
            {
                std::string subName = "sub" + std::to_string(m);
                Vesk::VScriptSave::Block* sub = block->NewBlock(subName.c_str());
                for (int k = 0; k < kKeys; ++k)
                {
                    std::string keyName = "key" + std::to_string(k);
                    int32_t value = b * 10000 + m * 100 + k;
                    sub->NewKey(keyName.c_str())->AddInt(value);
                    std::string path = blockName + "/" + subName + "/" + keyName;
                    s.paths.push_back(path);
                    s.map.emplace(path, value);
                }
            }
        }
        char* data = nullptr;
        size_t size = 0;
        std::FILE* fp = open_memstream(&data, &size);
        root.Write(fp);
        std::fclose(fp);
        s.image.assign(data, data + size);
        std::free(data);
        return s;
    }();
    return sample;
}

// The sum of the values found for `count` paths, from path number `first` on in steps of `step`.
int64_t ScriptLookups(const Vesk::VScript& script, const Sample& s, size_t first, size_t step, int count)
{
    int64_t sum = 0;
    for (int n = 0; n < count; ++n)
    {
        const Vesk::VScriptKey* key = script.GetKeyByPath(s.paths[(first + size_t(n) * step) % s.paths.size()].c_str());
        sum += key != nullptr ? key->GetInt(0) : -1000000;
    }
    return sum;
}

int64_t MapLookups(const std::unordered_map<std::string, int32_t>& map, const Sample& s, size_t first, size_t step,
                   int count)
{
    int64_t sum = 0;
    for (int n = 0; n < count; ++n)
    {
        const auto found = map.find(s.paths[(first + size_t(n) * step) % s.paths.size()]);
        sum += found != map.end() ? found->second : -1000000;
    }
    return sum;
}

__attribute__((noinline)) int64_t LoadPass(const Sample& s)
{
    Vesk::VScript script;
    return script.Load(s.image.data(), uint32_t(s.image.size()), "bench") ? 1 : 0;
}

__attribute__((noinline)) int64_t MapBuildPass(const Sample& s)
{
    std::unordered_map<std::string, int32_t> map;
    for (const auto& [path, value] : s.map)
        map.emplace(path, value);
    return map.size() == s.map.size() ? 1 : 0;
}

void BM_VScriptLoadImage(benchmark::State& state)
{
    const Sample& s = GetSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadPass(s));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.image.size()));
    Vesk::VScript script;
    const bool loaded = script.Load(s.image.data(), uint32_t(s.image.size()), "bench");
    const int count = int(s.paths.size());
    if (!loaded || ScriptLookups(script, s, 0, 1, count) != MapLookups(s.map, s, 0, 1, count))
    {
        state.SkipWithError("the loaded image does not hold the map's keys");
        return;
    }
    vbench::ReportRatio(state, [&] { return LoadPass(s); }, [&] { return MapBuildPass(s); }, 1.5);
}
BENCHMARK(BM_VScriptLoadImage);

void BM_VScriptGetKeyByPath(benchmark::State& state)
{
    const Sample& s = GetSample();
    Vesk::VScript script;
    script.Load(s.image.data(), uint32_t(s.image.size()), "bench");
    size_t i = 0;
    for (auto _ : state)
    {
        const Vesk::VScriptKey* key = script.GetKeyByPath(s.paths[i].c_str());
        benchmark::DoNotOptimize(key->GetInt(0));
        i = (i + 97) % s.paths.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations())); // lookups per second
    size_t oursNext = 0;
    size_t mapNext = 0;
    vbench::ReportRatio(
        state,
        [&]
        {
            const int64_t sum = ScriptLookups(script, s, oursNext, 97, 1000);
            oursNext = (oursNext + 97 * 1000) % s.paths.size();
            return sum;
        },
        [&]
        {
            const int64_t sum = MapLookups(s.map, s, mapNext, 97, 1000);
            mapNext = (mapNext + 97 * 1000) % s.paths.size();
            return sum;
        },
        1.5);
}
BENCHMARK(BM_VScriptGetKeyByPath);

// Settings read in order through the path cache: the directory is resolved once per block.
__attribute__((noinline)) int64_t PathCachePass(Vesk::VScriptPathCache& cache, const Sample& s, size_t& next,
                                                int count)
{
    int64_t sum = 0;
    for (int n = 0; n < count; ++n)
    {
        int32_t value = -1000000;
        cache.GetInt(s.paths[next].c_str(), value);
        sum += value;
        if (++next == s.paths.size())
            next = 0;
    }
    return sum;
}

__attribute__((noinline)) int64_t MapInOrderPass(const Sample& s, size_t& next, int count)
{
    int64_t sum = 0;
    for (int n = 0; n < count; ++n)
    {
        const auto found = s.map.find(s.paths[next]);
        sum += found != s.map.end() ? found->second : -1000000;
        if (++next == s.paths.size())
            next = 0;
    }
    return sum;
}

void BM_VScriptPathCacheInOrder(benchmark::State& state)
{
    const Sample& s = GetSample();
    Vesk::VScript script;
    script.Load(s.image.data(), uint32_t(s.image.size()), "bench");
    Vesk::VScriptPathCache cache(script.GetRootBlock());
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PathCachePass(cache, s, i, 1));
    state.SetItemsProcessed(int64_t(state.iterations())); // lookups per second
    Vesk::VScriptPathCache oursCache(script.GetRootBlock());
    size_t oursNext = 0;
    size_t mapNext = 0;
    vbench::ReportRatio(
        state, [&] { return PathCachePass(oursCache, s, oursNext, 1024); },
        [&] { return MapInOrderPass(s, mapNext, 1024); }, 1.5);
}
BENCHMARK(BM_VScriptPathCacheInOrder);

void BM_UnorderedMapFind(benchmark::State& state)
{
    const Sample& s = GetSample();
    size_t i = 0;
    for (auto _ : state)
    {
        auto found = s.map.find(s.paths[i]);
        benchmark::DoNotOptimize(found->second);
        i = (i + 97) % s.paths.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations())); // lookups per second
}
BENCHMARK(BM_UnorderedMapFind);

void BM_UnorderedMapBuild(benchmark::State& state)
{
    const Sample& s = GetSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(MapBuildPass(s));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.map.size())); // keys per second
}
BENCHMARK(BM_UnorderedMapBuild);

} // namespace
