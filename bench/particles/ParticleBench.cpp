// One frame of particles: three emitters of 3,333 particles (9,999 in all, the most the arena
// gives out at once) with colour, size and velocity tracks are updated and their quads written
// into a vertex array, against a memcpy of the same number of vertex bytes (four 32-byte
// vertices a particle) from one array into another. The "ratio" counter is our time per frame
// over the memcpy's, measured in turn in the same run.
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/ParticleRender.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "effects/ParticleWriters.h"

#include "../BenchTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using namespace Vesk;
namespace ew = Vesk::effectwriters;

constexpr int kEmitters = 3;
constexpr int kPerEmitter = 3333;
constexpr int kParticles = kEmitters * kPerEmitter;

struct Scene
{
    ParticleSystemStd system;
    std::vector<IParticleEmitter*> emitters;
    std::vector<ParticleRender::Vertex> vertices, source, copy;
    Matrix4 world = Matrix4::IDENTITY;
    float time = 0;
    bool ok = false;

    Scene()
    {
        EffectInitRandomTable();
        Init_PSystemStdPools();
        ew::ParticleSystemDesc d;
        d.numParticles = kPerEmitter;
        d.flags = ParticleSystemStd::PSF_BURST;
        d.shape = ParticleSystemStd::SHAPE_SPHERE;
        d.shapeA = 2;
        d.lifeBase = 1e9f;
        const uint8_t spread[4] = {0, 40, 0, 0};
        d.colour = ew::ParticleTrack{{ew::ColorKey(0, 255, 0, 0, 255), ew::ColorKey(1, 0, 0, 255, 0, spread, EFFECT_KEY_RANDOM)}};
        d.size = ew::ParticleTrack{{ew::ScalarKey(0, 0.2f), ew::ScalarKey(1, 0.6f)}};
        d.size->keys[1].flags = EFFECT_KEY_RANDOM;
        d.size->keys[1].range[0] = 0.2f;
        d.velocity = ew::ParticleTrack{{ew::VectorKey(0, 0, 0.05f, 0), ew::VectorKey(1, 0.01f, 0.02f, 0)}};
        d.velocity->keys[0].flags = EFFECT_KEY_RANDOM_TWO;
        d.velocity->keys[0].range[0] = d.velocity->keys[0].range[2] = 0.02f;
        const ew::Bytes data = ew::ParticleSystemData(d);
        if (system.Load(data.data(), data.data() + data.size()) == nullptr)
            return;
        for (int i = 0; i < kEmitters; ++i)
            emitters.push_back(system.CreateEmitter(0));
        vertices.resize(size_t(kParticles) * 4);
        source.resize(vertices.size());
        copy.resize(vertices.size());
        for (size_t i = 0; i < source.size(); ++i)
            source[i].x = float(i);
        // One frame fills every emitter; the check: every particle written, all finite.
        const uint32_t written = Frame();
        ok = written == uint32_t(kParticles);
        for (const ParticleRender::Vertex& v : vertices)
            ok = ok && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.cornerX);
    }

    // Updates every emitter and writes its quads; the number of quads written.
    uint32_t Frame()
    {
        time += 1.0f;
        uint32_t total = 0;
        ParticleRender::Vertex* out = vertices.data();
        for (IParticleEmitter* e : emitters)
        {
            if (e == nullptr)
                return 0;
            e->Update(&world, time, 1.0f);
            uint32_t quads = 0;
            ParticleRender::WriteQuads(*e, e->GetParticles(), Vector3(0, 0, -10), out, uint32_t(kPerEmitter), &quads);
            out += quads * 4;
            total += quads;
        }
        return total;
    }
    size_t Memcpy()
    {
        std::memcpy(copy.data(), source.data(), source.size() * sizeof(ParticleRender::Vertex));
        return copy.size();
    }
};

Scene& S()
{
    static Scene scene;
    return scene;
}

void UpdateAndBuildQuads(benchmark::State& state)
{
    Scene& s = S();
    if (!s.ok)
        state.SkipWithError("the particles were not all written");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Frame());
    state.SetItemsProcessed(state.iterations() * kParticles);
    state.counters["ratio"] =
        vbench::SecondsPerPass([&] { return s.Frame(); }) / vbench::SecondsPerPass([&] { return s.Memcpy(); });
}
void MemcpyOfTheVertexBytes(benchmark::State& state)
{
    Scene& s = S();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.Memcpy());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.source.size() * sizeof(ParticleRender::Vertex)));
}

BENCHMARK(UpdateAndBuildQuads);
BENCHMARK(MemcpyOfTheVertexBytes);

} // namespace

BENCHMARK_MAIN();
