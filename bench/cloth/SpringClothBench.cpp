// A spring cloth of 64 x 64 points (4,096 particles, its springs built from the grid), its top row
// fixed, hanging under gravity. Timed: one frame of the cloth's step with ten Euler sub-steps (the
// pre-step, the force pass, the sub-steps over the springs, the write-back, normals and box),
// against a plain Verlet loop over the same springs with the same ten sub-steps (per sub-step one
// pass over the springs adding their forces and one update per particle, with the cloth's bound on
// the acceleration). Both must keep the
// fixed row and pull the bottom row down. The "ratio" counter is the cloth's time over the loop's,
// each timed in rounds of its own passes; the midpoint and Runge-Kutta steps are reported against
// the same loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../PairRatio.h"
#include "Core/GlobalObject.h"
#include "TerrainWorld/NodeSpringClothController.h"

using namespace Vesk;

namespace
{

constexpr uint32_t kSide = 64;
constexpr float kFrame = 1.0f / 80.0f;
constexpr int32_t kSubSteps = 10;

struct Mesh
{
    std::vector<NodeClothController::RenderVertex> vertices;
    std::vector<uint16_t> indices;

    Mesh()
    {
        for (uint32_t r = 0; r < kSide; ++r)
            for (uint32_t c = 0; c < kSide; ++c)
                vertices.push_back({{float(c) * 0.1f, -float(r) * 0.1f, 0.0f}, {1, 0, 0}, {0, 0, 1},
                                    float(c) / (kSide - 1), float(r) / (kSide - 1)});
        for (uint32_t r = 0; r + 1 < kSide; ++r)
            for (uint32_t c = 0; c + 1 < kSide; ++c)
            {
                const uint16_t a = uint16_t(r * kSide + c), b = uint16_t(a + 1), d = uint16_t(a + kSide),
                               e = uint16_t(d + 1);
                indices.insert(indices.end(), {a, b, d, b, e, d});
            }
    }
};

// The reference: positions and previous positions, the springs' rest lengths and constants.
struct Verlet
{
    std::vector<float> x, prev, force, invMass;
    const NodeSpringClothController::Connection* springs = nullptr;
    uint32_t numSprings = 0;

    void Step(float dt, float gravity)
    {
        const float h = dt / float(kSubSteps);
        const size_t n = invMass.size();
        for (int32_t s = 0; s < kSubSteps; ++s)
        {
            for (size_t i = 0; i < n; ++i)
            {
                force[3 * i] = 0.0f;
                force[3 * i + 1] = invMass[i] > 0.0f ? gravity / invMass[i] : 0.0f;
                force[3 * i + 2] = 0.0f;
            }
            for (uint32_t k = 0; k < numSprings; ++k)
            {
                const auto& c = springs[k];
                const float* p = &x[3 * size_t(c.Index1)];
                const float* q = &x[3 * size_t(c.Index2)];
                const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 0.000001f;
                const float strain = (l - c.InitialLength) * c.InvInitialLength;
                const float f = (strain < 0.0f ? c.Compression : c.Stiffness) * strain;
                for (int32_t a = 0; a < 3; ++a)
                {
                    force[3 * size_t(c.Index1) + size_t(a)] += d[a] * f;
                    force[3 * size_t(c.Index2) + size_t(a)] -= d[a] * f;
                }
            }
            for (size_t i = 0; i < n; ++i)
            {
                // The acceleration bound the cloth keeps (5000 under this gravity).
                float acc[3] = {force[3 * i] * invMass[i], force[3 * i + 1] * invMass[i], force[3 * i + 2] * invMass[i]};
                const float len2 = acc[0] * acc[0] + acc[1] * acc[1] + acc[2] * acc[2];
                if (len2 > 5000.0f * 5000.0f)
                {
                    const float scale = 5000.0f / std::sqrt(len2);
                    acc[0] *= scale, acc[1] *= scale, acc[2] *= scale;
                }
                for (size_t a = 0; a < 3; ++a)
                {
                    const float now = x[3 * i + a];
                    x[3 * i + a] = 2.0f * now - prev[3 * i + a] + acc[a] * h * h;
                    prev[3 * i + a] = now;
                }
            }
        }
    }
};

bool MakeCloth(NodeSpringClothController& cloth, const Mesh& mesh, int32_t method)
{
    if (!cloth.Create(4.0f, mesh.vertices.data(), uint32_t(mesh.vertices.size()), mesh.indices.data(),
                      uint32_t(mesh.indices.size())))
        return false;
    for (uint32_t c = 0; c < kSide; ++c)
        cloth.AttachVertex(c, 0, 0, Vector3(0, 0, 0));
    cloth.SetIntegrationMethod(method);
    cloth.SetIterations(kSubSteps);
    return true;
}

void Reference(const NodeSpringClothController& cloth, Verlet& v)
{
    const uint32_t n = cloth.GetNumVertexes();
    v.x.resize(3 * n);
    v.force.assign(3 * n, 0.0f);
    v.invMass.resize(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        for (uint32_t a = 0; a < 3; ++a)
            v.x[3 * i + a] = cloth.GetVertexesData()[i].Position[a];
        v.invMass[i] = i < kSide ? 0.0f : cloth.GetConfigs()[i].InvMass;
    }
    v.prev = v.x;
    v.springs = cloth.GetConnections();
    v.numSprings = cloth.GetNumConnections();
}

void SpringClothStep(benchmark::State& state)
{
    const Mesh mesh;
    NodeSpringClothController cloth;
    if (!MakeCloth(cloth, mesh, int32_t(state.range(0))))
    {
        state.SkipWithError("the cloth was not created");
        return;
    }
    Verlet plain;
    Reference(cloth, plain);
    const float bottom = cloth.GetVertexesData()[kSide * kSide - 1].Position[1];
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        cloth.Step(kFrame);
        plain.Step(kFrame, -98.1f);
    }
    const float clothBottom = cloth.GetVertexesData()[kSide * kSide - 1].Position[1];
    const float plainBottom = plain.x[3 * (kSide * kSide - 1) + 1];
    if (!(clothBottom < bottom) || !(plainBottom < bottom) || cloth.GetVertexesData()[5].Position[1] != 0.0f ||
        plain.x[3 * 5 + 1] != 0.0f)
    {
        state.SkipWithError("the cloth or the plain loop did not hang from its fixed row");
        return;
    }

    for (auto _ : state)
    {
        cloth.Step(kFrame);
        benchmark::DoNotOptimize(cloth.GetVertexesData()[kSide].Position[1]);
    }
    const auto ours = [&]
    {
        cloth.Step(kFrame);
        benchmark::DoNotOptimize(cloth.GetVertexesData()[kSide].Position[1]);
    };
    const auto referenceStep = [&]
    {
        plain.Step(kFrame, -98.1f);
        benchmark::DoNotOptimize(plain.x[3 * kSide + 1]);
    };
    const double ratio = vbench::RatioOfWarmPasses(ours, referenceStep);
    const double reference = vbench::SecondsPerPass(referenceStep);
    // The Euler step has the goal; the midpoint and Runge-Kutta steps evaluate the forces two and
    // four times per sub-step and are shown beside it.
    if (state.range(0) == 0)
        vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.5);
    else
        state.counters["ratio"] = ratio;
    state.counters["springs"] = double(cloth.GetNumConnections());
    state.counters["plain_us"] = reference * 1e6;
}

} // namespace

// 0 Euler (the goal: at most 1.5 times the plain loop), 1 midpoint, 2 Runge-Kutta.
BENCHMARK(SpringClothStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    GlobalObjectManager::Build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
