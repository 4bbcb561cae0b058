// Loading a large VScript image (checked, then built into nodes) and looking keys up by their
// full path, against a std::unordered_map holding the same keys.
#include <benchmark/benchmark.h>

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

void BM_VScriptLoadImage(benchmark::State& state)
{
    const Sample& s = GetSample();
    for (auto _ : state)
    {
        Vesk::VScript script;
        benchmark::DoNotOptimize(script.Load(s.image.data(), uint32_t(s.image.size()), "bench"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.image.size()));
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
}
BENCHMARK(BM_VScriptGetKeyByPath);

// Settings read in order through the path cache: the directory is resolved once per block.
void BM_VScriptPathCacheInOrder(benchmark::State& state)
{
    const Sample& s = GetSample();
    Vesk::VScript script;
    script.Load(s.image.data(), uint32_t(s.image.size()), "bench");
    Vesk::VScriptPathCache cache(script.GetRootBlock());
    size_t i = 0;
    for (auto _ : state)
    {
        int32_t value = 0;
        benchmark::DoNotOptimize(cache.GetInt(s.paths[i].c_str(), value));
        benchmark::DoNotOptimize(value);
        if (++i == s.paths.size())
            i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations())); // lookups per second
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
    {
        std::unordered_map<std::string, int32_t> map;
        for (const auto& [path, value] : s.map)
            map.emplace(path, value);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.map.size())); // keys per second
}
BENCHMARK(BM_UnorderedMapBuild);

} // namespace
