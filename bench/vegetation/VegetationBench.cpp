// 10,000 trees of a 12-copy batched model through the vegetation's cull, batches and pipes
// (Vegetation::Cull and Render), against one DrawIndexedPrimitive per tree with its own
// constants, on the software device at 320 x 240 with the plants' effect and program. Both draw
// every tree; both check how many they drew. The "ratio" counter is the trees per second of the
// batched draw over those of the plain one (goal: at least 4): the two take turns in rounds, each
// warmed by an untimed pass before its timed ones, the medians compared.
// On the software device both sides run every tree's vertices through the plants' program and
// set up its triangles, which batching leaves as they are; what batching saves is the plain
// draw's own cost, about a tenth of a tree's. Each side presents its frame, so that its pixels
// are drawn (and its draws do not pile up from pass to pass).
//
// The figure stays under its goal on the software device (1.62 in warmed rounds at load 55 on 15
// cores; 1.1 to 1.4 before, timed one side after the other): the vertex and triangle work both
// sides share is most of a tree's time, and batching cannot take it away. A profile of the plain
// side puts about two thirds of its time in work the batched side does alike (the stamps and
// tiles of the rasteriser 35%, the vertex program 14%, triangle set-up 6.5%) and about a quarter
// in the draws' own cost (the draw call's set-up 10%, the rasteriser's start of a draw 6%, the
// pixel pipeline made for each draw 5%). With a share s of shared work the ratio cannot pass
// 1 / s, about 1.5 here; 4 needs the shared work under a quarter of a plain tree's time, so the
// goal is met only where a draw's own cost outweighs its vertices and pixels, which this
// device's is not.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "../BenchTiming.h"
#include "../PairRatio.h"
#include "../render/EffectBenchSupport.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRegistry.h"
#include "RenderSystem/ShaderRenderState.h"
#include "TerrainWorld/Vegetation.h"
#include "Visibility/Camera.h"
#include "support/VegetationMapWriter.h"
#include "world/DemoVegetation.h"

namespace
{

using namespace Vesk;

constexpr int32_t kSide = 100; // trees along each side of the field
constexpr int32_t kTrees = kSide * kSide;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "vegetation bench: %s\n", what);
    std::exit(1);
}

struct Field
{
    Vegetation veg;
    Vegetation::CullFrame frame;
    Camera camera;
    RenderServer* server = nullptr;

    Field()
    {
        InstallRenderManagerHooks(); // the server makes its main manager, which the plants' draw reads
        if (!effectbench::Start(320, 240))
            Fail("no render server");
        server = g_pRenderSg;
        // The demo's shader list: the "plants" alias and the common parameters its effect reads
        // (the server's start gave the effect files and the programs).
        if (!Shader::Initialize("Shaders\\shaders.veskvs", "shaders"))
            Fail("the shader list did not load");
        std::vector<worldfile::WorldDemoFile> files;
        worldfile::AppendDemoVegetationFiles(files);
        for (const worldfile::WorldDemoFile& f : files)
            effectbench::AddFile(f.path.c_str(), std::string(f.bytes.begin(), f.bytes.end()));

        // The demo's tree, far enough to see the whole field, on a grid of 1.5 units.
        vegmap::Map m = worldfile::DemoVegetationMap();
        m.objects.resize(1);
        m.objects[0].viewDistance = 100.0f;
        m.objects[0].lodDistance = 100.0f;
        m.instances.clear();
        for (int32_t i = 0; i < kTrees; ++i)
            m.instances.push_back(vegmap::Place(0, 1.5f * float(i % kSide), 0.0f, 1.5f * float(i / kSide), 1.0f,
                                                uint8_t(i * 37)));
        const std::vector<uint8_t> bytes = vegmap::Write(m);
        effectbench::AddFile("bench\\trees.vveg", std::string(bytes.begin(), bytes.end()));
        if (!veg.OpenMap("bench\\trees.vveg") || veg.m_Objects[0].Lods[0].NumGroups != 1)
            Fail("the map or the tree's model did not load");
        if (!veg.Initialize(1024.0f, 1024.0f, 64, nullptr, nullptr, 2))
            Fail("the vegetation did not initialise");
        veg.BindThreadFrame(0, frame);
        veg.UpdateWind(0.1f);

        // A camera aimed at a point leaves free-axes mode (else it keeps its up axis and a
        // pitched view is skewed); the aspect is height over width.
        camera.SetFreeAxes(false);
        camera.SetProjection(1.2f, 240.0f / 320.0f, 1.0f, 2000.0f);
        camera.SetPosition(Vector3(75.0f, 40.0f, -150.0f));
        camera.SetTarget(Vector3(75.0f, 0.0f, 75.0f));
        camera.Update();
    }

    // The vegetation's own way: cull, batches, pipes.
    int32_t Batched()
    {
        veg.Cull(camera, 0, nullptr, nullptr, 0, true, false, false, frame);
        veg.SetFrame(frame);
        server->BeginFrame();
        veg.Render(&camera, server, server->GetRenderManager(), nullptr, nullptr, false, false, -1);
        server->EndFrame();
        server->Present(nullptr);
        int32_t drawn = 0;
        for (const Vegetation::RenderObject* r = frame.RenderObjects; r != nullptr; r = r->Next)
            drawn += r->NumLod0;
        return veg.m_DrawCalls == (drawn + 11) / 12 ? drawn : -1;
    }

    // One draw of one copy per tree, its rows and bend set before each.
    int32_t Plain()
    {
        const Vegetation::BatchGroup& g = veg.m_Objects[0].Lods[0].Groups[0];
        Shader::Pass* pass = g.NormalState->GetPass(0);
        IDirect3DDevice9* device = server->GetDevice();
        server->BeginFrame();
        pass->Apply();
        const VertexShader* vs = pass->GetVertexShader();
        Matrix4 vp;
        camera.GetView().Multiply(camera.GetProjection(), vp);
        vp.Transpose();
        const Vector3 eye = camera.GetPosition();
        const float eyeV[4] = {eye.x, eye.y, eye.z, 1.0f};
        const float fog[4] = {1000.0f, 2000.0f, 1.0f / 1000.0f, 0.0f};
        const uint16_t world = vs->GetRegister(VertexShader::R_WORLD);
        const uint16_t bend = vs->GetRegister(VertexShader::R_DEFORMFACTOR1);
        const uint16_t camera = vs->GetRegister(VertexShader::R_CAMERAVIEWPROJ);
        const uint16_t at = vs->GetRegister(VertexShader::R_CAMERAWORLDPOS);
        const uint16_t fogAt = vs->GetRegister(VertexShader::R_FOGPARAMETERS);
        if (world == 0xFFFF || bend == 0xFFFF || camera == 0xFFFF || at == 0xFFFF || fogAt == 0xFFFF)
            Fail("the plants' program lacks a constant");
        device->SetVertexShaderConstantF(camera, &vp.m[0][0], 4);
        device->SetVertexShaderConstantF(at, eyeV, 1);
        device->SetVertexShaderConstantF(fogAt, fog, 1);
        const Vegetation::Object& o = veg.m_Objects[0];
        int32_t drawn = 0;
        for (int32_t i = 0; i < veg.m_NumInstances; ++i)
        {
            const Vegetation::Instance& inst = veg.m_Instances[i];
            float rows[12];
            for (int32_t c = 0; c < 3; ++c)
                for (int32_t r = 0; r < 4; ++r)
                    rows[c * 4 + r] = inst.World.m[r][c];
            const Vector3& wind = veg.m_WindVectors[inst.WindIndex & (Vegetation::NUM_WIND_VECTORS - 1)];
            const float params[4] = {wind.x * o.BendScale, o.BendParam, wind.z * o.BendScale, inst.Variation()};
            device->SetVertexShaderConstantF(world, rows, 3);
            device->SetVertexShaderConstantF(bend, params, 1);
            g.Buffer->SetPrimitive(D3DPT_TRIANGLELIST, uint32_t(g.NumPrimitives));
            g.Buffer->m_DrawVertexCount = uint32_t(g.NumVertices);
            g.Buffer->Render();
            ++drawn;
        }
        server->EndFrame();
        server->Present(nullptr);
        return drawn;
    }
};

Field& TheField()
{
    static Field field;
    return field;
}

void BM_VegetationBatched(benchmark::State& state)
{
    Field& f = TheField();
    for (auto _ : state)
        if (const int32_t n = f.Batched(); n != kTrees)
        {
            std::fprintf(stderr, "drawn %d in %d draws\n", n, f.veg.m_DrawCalls);
            Fail("the batched draw did not draw every tree in batches of 12");
        }
    if (f.Plain() != kTrees)
        Fail("the plain draw missed trees");
    const double batched = vbench::SecondsPerPass([&] { return f.Batched(); });
    const double plain = vbench::SecondsPerPass([&] { return f.Plain(); });
    state.counters["trees_per_s"] = double(kTrees) / batched;
    state.counters["plain_trees_per_s"] = double(kTrees) / plain;
    // Both sides in rounds, each warmed by an untimed pass of its own before its timed ones.
    const double ratio = vbench::RatioOfWarmPasses([&] { benchmark::DoNotOptimize(f.Plain()); },
                                                   [&] { benchmark::DoNotOptimize(f.Batched()); }, 2);
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtLeast, 4.0);
}
BENCHMARK(BM_VegetationBatched)->Unit(benchmark::kMillisecond);

void BM_VegetationPlain(benchmark::State& state)
{
    Field& f = TheField();
    for (auto _ : state)
        if (f.Plain() != kTrees)
            Fail("the plain draw missed trees");
}
BENCHMARK(BM_VegetationPlain)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
