// A cloth of 64 x 64 points over a rippled square (4,096 vertices, 7,938 triangles). Timed: the
// controller's normals and tangents (faces, then the area-weighted vertex sums) and its box,
// against a plain loop on the same positions that sums the unnormalised face normals into the
// vertices and normalises them. Both give the same vertex normals (the face normal's length is
// twice the face's area), which is checked, and the eight-lane pass gives the four-lane pass's
// bits. The "ratio" counter is the controller's time over the loop's, the median of passes run
// in turn, with the goal at most 1.5 (the controller does more: tangents and the box too).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../BenchTiming.h"
#include "Core/GlobalObject.h"
#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/NodeClothControllerInternal.h"

using namespace Vesk;

namespace
{

constexpr uint32_t kSide = 64;

class BenchCloth : public NodeClothController
{
public:
    int32_t GetClothClassID() const override { return 0; }
};

struct Mesh
{
    std::vector<NodeClothController::RenderVertex> vertices;
    std::vector<uint16_t> indices;

    Mesh()
    {
        for (uint32_t r = 0; r < kSide; ++r)
            for (uint32_t c = 0; c < kSide; ++c)
            {
                const float x = float(c) * 0.1f, y = -float(r) * 0.1f;
                const float z = 0.3f * std::sin(x * 2.0f) * std::cos(y * 3.0f);
                vertices.push_back({{x, y, z}, {1, 0, 0}, {0, 0, 1}, float(c) / kSide, float(r) / kSide});
            }
        for (uint32_t r = 0; r + 1 < kSide; ++r)
            for (uint32_t c = 0; c + 1 < kSide; ++c)
            {
                const uint16_t a = uint16_t(r * kSide + c), b = uint16_t(a + 1), d = uint16_t(a + kSide),
                               e = uint16_t(d + 1);
                indices.insert(indices.end(), {a, b, d, b, e, d});
            }
    }
};

// The frames the normal pass writes: the render vertices' and the triangles'.
std::vector<float> Frames(const NodeClothController& cloth)
{
    std::vector<float> out;
    for (uint32_t v = 0; v < cloth.GetNumVertexes(); ++v)
    {
        const auto& r = cloth.GetRenderVertexes()[v];
        out.insert(out.end(),
                   {r.Tangent[0], r.Tangent[1], r.Tangent[2], r.Normal[0], r.Normal[1], r.Normal[2]});
    }
    for (uint32_t t = 0; t < cloth.GetNumTriangles(); ++t)
    {
        const auto& tri = cloth.GetTriangles()[t];
        out.insert(out.end(), {tri.Normal[0], tri.Normal[1], tri.Normal[2], tri.Tangent[0], tri.Tangent[1],
                               tri.Tangent[2]});
    }
    return out;
}

// The reference: face normals summed into the vertices, then normalised.
void PlainNormals(const Mesh& mesh, std::vector<float>& normals)
{
    normals.assign(mesh.vertices.size() * 3, 0.0f);
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
    {
        const float* p1 = mesh.vertices[mesh.indices[t]].Position;
        const float* p2 = mesh.vertices[mesh.indices[t + 1]].Position;
        const float* p3 = mesh.vertices[mesh.indices[t + 2]].Position;
        const float e1[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const float e2[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        for (size_t k = 0; k < 3; ++k)
        {
            float* v = &normals[size_t(mesh.indices[t + k]) * 3];
            v[0] += n[0];
            v[1] += n[1];
            v[2] += n[2];
        }
    }
    for (size_t v = 0; v < normals.size(); v += 3)
    {
        const float len = std::sqrt(normals[v] * normals[v] + normals[v + 1] * normals[v + 1] +
                                    normals[v + 2] * normals[v + 2]);
        if (len > 1e-6f)
            for (size_t k = 0; k < 3; ++k)
                normals[v + k] /= len;
    }
}

void ClothNormalsAndBoxes(benchmark::State& state)
{
    const Mesh mesh;
    BenchCloth cloth;
    if (!cloth.Create(4.0f, mesh.vertices.data(), uint32_t(mesh.vertices.size()), mesh.indices.data(),
                      uint32_t(mesh.indices.size())))
    {
        state.SkipWithError("the cloth was not created");
        return;
    }
    std::vector<float> plain;
    PlainNormals(mesh, plain);
    ClothSetWideNormals(false);
    cloth.UpdateNormals();
    const std::vector<float> narrow = Frames(cloth);
    ClothSetWideNormals(true);
    cloth.UpdateNormals();
    const std::vector<float> wide = Frames(cloth);
    if (std::memcmp(narrow.data(), wide.data(), narrow.size() * sizeof(float)) != 0)
    {
        state.SkipWithError("the eight-lane pass differs from the four-lane pass");
        return;
    }
    for (uint32_t v = 0; v < cloth.GetNumVertexes(); ++v)
    {
        const float* n = cloth.GetRenderVertexes()[v].Normal;
        // The cloth's faces point the other way round ((P3 - P1) x (P2 - P1) along the vertex
        // normals, the input's +z): the same line either way.
        const float dot = n[0] * plain[v * 3] + n[1] * plain[v * 3 + 1] + n[2] * plain[v * 3 + 2];
        if (std::fabs(dot) < 0.9999f)
        {
            state.SkipWithError("the normals differ from the plain loop's");
            return;
        }
    }

    for (auto _ : state)
    {
        cloth.UpdateNormals();
        cloth.UpdateBoundingBox();
        benchmark::DoNotOptimize(cloth.GetRenderVertexes()[kSide].Normal[2]);
    }
    const auto ours = [&]
    {
        cloth.UpdateNormals();
        cloth.UpdateBoundingBox();
        benchmark::DoNotOptimize(cloth.GetBoundingBox()[0]);
    };
    const auto reference = [&]
    {
        PlainNormals(mesh, plain);
        benchmark::DoNotOptimize(plain[kSide * 3 + 2]);
    };
    vbench::ReportGoal(state, "ratio", vbench::RatioOfPasses(ours, reference), vbench::Goal::AtMost, 1.5);
    state.counters["vertices"] = double(cloth.GetNumVertexes());
    state.counters["plain_us"] = vbench::SecondsPerPass(reference) * 1e6;
    state.counters["wide"] = ClothWideNormalsAvailable() ? 1.0 : 0.0;
}

} // namespace

BENCHMARK(ClothNormalsAndBoxes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    GlobalObjectManager::Build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
