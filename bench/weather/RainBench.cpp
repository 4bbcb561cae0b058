// One rain step with the cloud full (29,999 live streaks of 30,000), against a plain loop that
// moves as many particles by a velocity and a random triple from a table and ages them. Both
// check their particle count; the "ratio" counter is the rain step's time over the loop's,
// measured in turn in the same run (goal: at most 2: the streaks live in the engine's particle
// records, three times the loop's, on the emitter's list, and cost at most twice the bare loop).
#include "Core/Rand.h"
#include "TerrainWorld/TerrainEffect.h"

#include "../BenchTiming.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

using namespace Vesk;

constexpr int32_t kStreaks = 29999;
constexpr float kStep = 1.0f / 30.0f;

struct Plain
{
    Vector3 pos, render;
    float life;
};

struct Scene
{
    std::unique_ptr<RainEffect> rain = std::make_unique<RainEffect>(nullptr, nullptr);
    std::vector<Plain> plain;
    float table[1024];
    bool ok = false;

    Scene()
    {
        SeedRand(1);
        rain->Initialize();
        const float rate = 1.0e7f, life = 1.0e9f;
        rain->SetValues("EmitNumber", &rate, 1);
        rain->SetValues("Lifetime", &life, 1);
        rain->UpdateWeather({0, 0, 0}, 0.25f, nullptr);
        ok = rain->m_RainEmitter.GetNumParticles() == kStreaks;
        for (float& v : table)
            v = float(Rand()) / 32767.0f - float(Rand()) / 32767.0f;
        plain.resize(kStreaks);
        for (Plain& p : plain)
            p = {{0, 100, 0}, {0, 0, 0}, 1.0e9f};
    }
    int32_t Rain()
    {
        rain->UpdateWeather({0, 0, 0}, kStep, nullptr);
        return rain->m_RainEmitter.GetNumParticles();
    }
    int32_t Loop()
    {
        int32_t k = 0, alive = 0;
        const Vector3 v(1.0f, -150.0f, 1.0f), d(0.0f, 20.0f, 0.0f), centre(0, 0, 0);
        for (Plain& p : plain)
        {
            p.life -= kStep;
            if (p.life < 0.0f)
                continue;
            if (k + 3 > 1024)
                k = 0;
            p.pos.x += (d.x * table[k] + v.x) * kStep;
            p.pos.y += (d.y * table[k + 1] + v.y) * kStep;
            p.pos.z += (d.z * table[k + 2] + v.z) * kStep;
            k += 3;
            p.render = centre + p.pos;
            ++alive;
        }
        return alive;
    }
};

Scene& S()
{
    static Scene scene;
    return scene;
}

void RainStepOf30000Streaks(benchmark::State& state)
{
    Scene& s = S();
    if (!s.ok)
    {
        state.SkipWithError("the rain did not fill its streaks");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Rain());
    if (s.rain->m_RainEmitter.GetNumParticles() != kStreaks || s.Loop() != kStreaks)
    {
        state.SkipWithError("streaks or particles were lost");
        return;
    }
    state.SetItemsProcessed(state.iterations() * kStreaks);
    vbench::ReportGoal(state, "ratio",
                       vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(s.Rain()); },
                                             [&] { benchmark::DoNotOptimize(s.Loop()); }),
                       vbench::Goal::AtMost, 2.0);
}

void PlainLoopOfAsManyParticles(benchmark::State& state)
{
    Scene& s = S();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Loop());
    if (s.Loop() != kStreaks)
        state.SkipWithError("particles were lost");
    state.SetItemsProcessed(state.iterations() * kStreaks);
}

BENCHMARK(RainStepOf30000Streaks);
BENCHMARK(PlainLoopOfAsManyParticles);

} // namespace

BENCHMARK_MAIN();
