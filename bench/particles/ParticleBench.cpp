// One frame of particles: three emitters of 3,333 particles (9,999 in all, the most the arena
// gives out at once) with colour, size and velocity tracks are updated and their quads written
// into a vertex array, against the plain way of the same frame: the same particles in one array,
// each aged, its size, colour and velocity read from the same tracks with its own random inputs,
// moved, and its billboard quad written, in one straightforward loop. Both start from the same
// particles and must write the same vertices. The "ratio" counter is our time per frame over the
// plain loop's, measured in turn in the same run (goal: at most 1.5, the emitters' lists, pools
// and placement cost at most half again as much as the bare loop). "ratio_memcpy" is our time
// over a memcpy of the vertex bytes the frame writes, the floor of any way of writing them.
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/ParticleMaterial.h"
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

// The plain way: the particles copied into one array, the system's tracks and the emitters'
// placement (the world matrix is the identity: the drawn position is the simulated one).
struct PlainParticles
{
    std::vector<Particle> particles;
    const EffectAnimTrack* size = nullptr;
    const EffectAnimTrack* colour = nullptr;
    const EffectAnimTrack* velocity = nullptr;
    const ParticleMaterial* material = nullptr;

    uint32_t Frame(ParticleRender::Vertex* out)
    {
        constexpr float step = 1.0f;
        for (Particle& p : particles)
        {
            p.Life -= step;
            const float a = p.LifeTotal > 0.0f ? 1.0f - p.Life / p.LifeTotal : 1.0f;
            const float* row = EffectAnimTrack::RandomRow(p.RandRow);
            size->EvaluateRandomRow(a, p.Size, p.Rand1, p.Rand2, row);
            colour->EvaluateRandomRow(a, p.Color, p.Rand1, p.Rand2, row);
            Vector3 v(0.0f, 0.0f, 0.0f);
            velocity->EvaluateRandomRow(a, v, p.Rand1, p.Rand2, row);
            p.Pos += v * step;
            p.RenderPos = p.Pos + Vector3(0.0f, 0.0f, 0.0f);
            const ParticleFrame& f = material->GetFrame(p.Frame);
            const uint32_t c = uint32_t(p.Color[3]) << 24 | uint32_t(p.Color[0]) << 16 | uint32_t(p.Color[1]) << 8 |
                               uint32_t(p.Color[2]);
            const float half = p.Size;
            const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
            for (int k = 0; k < 4; ++k)
            {
                ParticleRender::Vertex& o = out[k];
                o.x = p.RenderPos.x;
                o.y = p.RenderPos.y;
                o.z = p.RenderPos.z;
                o.color = c;
                o.u = f.uv[k][0];
                o.v = f.uv[k][1];
                o.cornerX = corners[k][0];
                o.cornerY = corners[k][1];
            }
            out += 4;
        }
        return uint32_t(particles.size());
    }
};

struct Scene
{
    ParticleSystemStd system;
    std::vector<IParticleEmitter*> emitters;
    std::vector<ParticleRender::Vertex> vertices, source, copy, plainVertices;
    PlainParticles plain;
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
        // The plain way takes the same particles, in the order the emitters write them; then both
        // step one frame and must write the same bytes.
        plain.size = system.m_SizeTrack;
        plain.colour = system.m_ColorTrack;
        plain.velocity = system.m_VelocityTrack;
        plain.material = emitters.empty() || emitters[0] == nullptr ? nullptr : emitters[0]->GetMaterial();
        if (!ok || plain.size == nullptr || plain.colour == nullptr || plain.velocity == nullptr ||
            plain.material == nullptr)
        {
            ok = false;
            return;
        }
        for (IParticleEmitter* e : emitters)
            for (Particle* p = e->GetParticles(); p != nullptr; p = p->Next)
                plain.particles.push_back(*p);
        plainVertices.resize(vertices.size());
        ok = Frame() == uint32_t(kParticles) && Plain() == uint32_t(kParticles) &&
             std::memcmp(vertices.data(), plainVertices.data(), vertices.size() * sizeof(ParticleRender::Vertex)) == 0;
    }

    uint32_t Plain() { return plain.Frame(plainVertices.data()); }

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
    {
        state.SkipWithError("the particles were not all written, or not as the plain way writes them");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Frame());
    state.SetItemsProcessed(state.iterations() * kParticles);
    vbench::ReportGoal(state, "ratio",
                       vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(s.Frame()); },
                                             [&] { benchmark::DoNotOptimize(s.Plain()); }),
                       vbench::Goal::AtMost, 1.5);
    state.counters["ratio_memcpy"] =
        vbench::SecondsPerPass([&] { return s.Frame(); }) / vbench::SecondsPerPass([&] { return s.Memcpy(); });
}
void PlainLoopOfTheSameParticles(benchmark::State& state)
{
    Scene& s = S();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Plain());
    state.SetItemsProcessed(state.iterations() * kParticles);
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
BENCHMARK(PlainLoopOfTheSameParticles);
BENCHMARK(MemcpyOfTheVertexBytes);

} // namespace

BENCHMARK_MAIN();
