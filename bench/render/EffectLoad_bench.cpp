// The demo effects loaded from the shader arena against the same effects compiled from their
// effect text (the shader list, its common parameters, the cube's effect with its render-state
// file, lod and condition shader), each followed by the shutdown sweep. Shader programs and the
// texture stay in their caches, so both measure the effect system alone. The "ratio" counter is
// the text's time over the arena's (goal: 10 or more).
#include "EffectBenchSupport.h"

#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{

using namespace Vesk;

const std::string& ArenaBytes()
{
    static const std::string bytes = demoeffects::ArenaBytes();
    return bytes;
}

void FromText()
{
    Shader::Initialize("Shaders\\shaders.veskvs", "shaders");
    if (Shader::Effect* e = Shader::FindEffect("Cube", 0))
        e->Release();
}

void FromArena()
{
    Shader::LoadShaderArena(ArenaBytes().data(), ArenaBytes().size());
}

// Both give the cube's effect with its lod, its condition shader and its drawable passes.
void Check(const char* what)
{
    Shader::Effect* cube = Shader::FindEffect("Cube", 0);
    const bool ok = cube != nullptr && cube->GetNumLods() == 1 && cube->GetConditionShader(0x20000) != nullptr &&
                    cube->GetDefaultRenderState() != nullptr &&
                    cube->GetDefaultRenderState()->GetPass(0)->GetVertexShader() != nullptr &&
                    Shader::GetNumLoadedEffects() >= 3;
    if (cube != nullptr)
        cube->Release();
    if (!ok)
    {
        std::fprintf(stderr, "%s: the demo effects did not load (%d effects)\n", what, Shader::GetNumLoadedEffects());
        std::abort();
    }
}

double Seconds(void (*load)(), int rounds)
{
    double best = 1e30;
    for (int r = 0; r < 5; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
        {
            load();
            Shader::ClearAll();
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds);
    }
    return best;
}

void Run(benchmark::State& state, void (*load)(), const char* what)
{
    if (!effectbench::Start())
    {
        state.SkipWithError("no device");
        return;
    }
    load();
    Check(what);
    Shader::ClearAll();
    for (auto _ : state)
    {
        load();
        Shader::ClearAll();
    }
    state.counters["ratio"] = Seconds(FromText, 20) / Seconds(FromArena, 200);
}

void DemoEffectsFromText(benchmark::State& state)
{
    Run(state, FromText, "text");
}

void DemoEffectsFromArena(benchmark::State& state)
{
    Run(state, FromArena, "arena");
}

} // namespace

BENCHMARK(DemoEffectsFromText)->Unit(benchmark::kMicrosecond);
BENCHMARK(DemoEffectsFromArena)->Unit(benchmark::kMicrosecond);
