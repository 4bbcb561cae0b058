// The demo effects loaded from the shader arena against the same effects compiled from their
// effect text (the shader list, its common parameters, and every effect the arena holds: the
// cube's effect with its render-state file, lod and condition shader, the figure's effect in its
// skinning variants, the world's and the plants' effects), each followed by the shutdown sweep.
// Shader programs and the texture stay in their caches, so both measure the effect system alone.
// The "ratio" counter is the text's time over the arena's (goal: 10 or more).
#include "EffectBenchSupport.h"

#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"

#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

using namespace Vesk;

const std::string& ArenaBytes()
{
    static const std::string bytes = demoeffects::ArenaBytes();
    return bytes;
}

void FromArena()
{
    Shader::LoadShaderArena(ArenaBytes().data(), ArenaBytes().size());
}

// The effects the arena holds under an alias, with their variant keys: the text side asks for
// the same ones (their lods and condition shaders come with them).
std::vector<std::pair<std::string, uint32_t>>& AliasedEffects()
{
    static std::vector<std::pair<std::string, uint32_t>> list;
    return list;
}

void FromText()
{
    Shader::Initialize("Shaders\\shaders.veskvs", "shaders");
    for (const auto& [alias, key] : AliasedEffects())
        if (Shader::Effect* e = Shader::FindEffect(alias.c_str(), key))
            e->Release();
}

// What a load gave: every loaded effect's name and key with its render states' and passes'
// counts (the default, the keyed and the special render states).
using Summary = std::set<std::tuple<std::string, uint32_t, int32_t, int32_t>>;

template <class Visit> void ForEachRenderState(Shader::Effect* e, Visit visit)
{
    std::vector<Shader::RenderState*> states;
    auto add = [&states](Shader::RenderState* rs)
    {
        while (rs != nullptr && std::find(states.begin(), states.end(), rs) == states.end())
        {
            states.push_back(rs);
            for (int32_t m = 0; m < Shader::RenderState::NUM_BLEND_STATES; ++m)
                if (Shader::RenderState* b = rs->GetBlendState(m))
                    if (std::find(states.begin(), states.end(), b) == states.end())
                        states.push_back(b);
            rs = nullptr;
        }
    };
    add(e->GetDefaultRenderState());
    for (const auto& [key, rs] : e->m_StateMap)
        add(rs);
    for (Shader::RenderState* rs : e->m_SpecialRenderStates)
        add(rs);
    for (Shader::RenderState* rs : states)
        visit(rs);
}

Summary Summarise()
{
    Summary summary;
    for (int32_t i = 0; i < Shader::GetNumLoadedEffects(); ++i)
    {
        Shader::Effect* e = Shader::GetLoadedEffect(i);
        int32_t states = 0, passes = 0;
        ForEachRenderState(e, [&](Shader::RenderState* rs)
                           {
                               ++states;
                               passes += rs->GetNumPasses();
                           });
        summary.emplace(e->GetName(), e->GetKey(), states, passes);
    }
    return summary;
}

// Every program of the loaded effects gets a reference that is never dropped.
void HoldPrograms()
{
    for (int32_t i = 0; i < Shader::GetNumLoadedEffects(); ++i)
        ForEachRenderState(Shader::GetLoadedEffect(i), [](Shader::RenderState* rs)
                           {
                               for (int32_t p = 0; p <= rs->GetNumPasses(); ++p)
                                   if (Shader::Pass* pass = p < rs->GetNumPasses() ? rs->GetPass(p)
                                                                                   : rs->GetRestorePass())
                                   {
                                       if (VertexShader* vs = pass->GetVertexShader())
                                           vs->AddRef();
                                       if (PixelShader* ps = pass->GetPixelShader())
                                           ps->AddRef();
                                   }
                           });
}

// Made once: the list of aliased effects, the programs of both loads held, and both loads
// compared. Empty when they differ (the message says how).
const std::string& Prepare()
{
    static const std::string error = []() -> std::string
    {
        // Both start from an empty registry, as every pass of the benchmark does after its sweep.
        Shader::ClearAll();
        FromArena();
        for (int32_t i = 0; i < Shader::GetNumLoadedEffects(); ++i)
        {
            Shader::Effect* e = Shader::GetLoadedEffect(i);
            if (e->GetAliasIndex() >= 0)
                AliasedEffects().emplace_back(Shader::GetShaderAlias(e->GetAliasIndex())->Alias, e->GetKey());
        }
        HoldPrograms();
        const Summary arena = Summarise();
        Shader::ClearAll();
        FromText();
        HoldPrograms();
        const Summary text = Summarise();
        Shader::Effect* cube = Shader::FindEffect("Cube", 0);
        const bool cubeOk = cube != nullptr && cube->GetNumLods() == 1 &&
                            cube->GetConditionShader(0x20000) != nullptr &&
                            cube->GetDefaultRenderState() != nullptr &&
                            cube->GetDefaultRenderState()->GetPass(0)->GetVertexShader() != nullptr;
        if (cube != nullptr)
            cube->Release();
        Shader::ClearAll();
        if (!cubeOk)
            return "the cube's effect did not load from its text";
        if (AliasedEffects().size() < 4)
            return "the arena holds " + std::to_string(AliasedEffects().size()) + " aliased effects";
        if (arena != text)
            return "the arena gives " + std::to_string(arena.size()) + " effects, the text " +
                   std::to_string(text.size()) + ", or their render states differ";
        return std::string();
    }();
    return error;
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

void Run(benchmark::State& state, void (*load)())
{
    if (!effectbench::Start())
    {
        state.SkipWithError("no device");
        return;
    }
    if (!Prepare().empty())
    {
        state.SkipWithError(Prepare().c_str());
        return;
    }
    // Both sides warmed alike: one load and sweep each.
    FromText();
    Shader::ClearAll();
    FromArena();
    Shader::ClearAll();
    for (auto _ : state)
    {
        load();
        Shader::ClearAll();
    }
    state.counters["effects"] = double(AliasedEffects().size());
    vbench::ReportGoal(state, "ratio", Seconds(FromText, 10) / Seconds(FromArena, 100), vbench::Goal::AtLeast, 10.0);
}

void DemoEffectsFromText(benchmark::State& state)
{
    Run(state, FromText);
}

void DemoEffectsFromArena(benchmark::State& state)
{
    Run(state, FromArena);
}

} // namespace

BENCHMARK(DemoEffectsFromText)->Unit(benchmark::kMicrosecond);
BENCHMARK(DemoEffectsFromArena)->Unit(benchmark::kMicrosecond);
