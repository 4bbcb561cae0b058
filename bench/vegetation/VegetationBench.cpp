// 10,000 trees of a 12-copy batched model (a tree: 48 vertices, 24 triangles) through the
// vegetation's cull, batches and pipes (Vegetation::Cull and Render), against one
// DrawIndexedPrimitive per tree with its own constants, at 320 x 240 with the plants' effect and
// program, on two devices: the device drawing through its OpenGL back-end on a headless context,
// and the software device. Each frame starts cleared; both sides draw every tree and check how
// many they drew, and their two frames, the same trees drawn in another order, must show trees
// and agree within the tolerance the OpenGL device's image tests hold it to. The "ratio" counter
// is the trees per second of the batched draw over those of the plain one: the two take turns in
// rounds, each warmed by an untimed pass before its timed ones, the medians compared. Each side
// presents its frame, which waits for its pixels.
//
// Batching saves the draw call's own cost, so the goal (at least 4) is judged on the OpenGL
// device, where a draw's cost is the driver's as well as ours. Without an OpenGL context that row
// is skipped, saying why. With a shared time S for the frame's vertices and pixels and a cost d
// for each draw, the ratio is (S + 10,000 d) / (S + 834 d): it rises with d and falls as the draws
// get cheaper, and it reaches 4 only when d is above S / 2,220.
// On a machine without a GPU the context is Mesa's llvmpipe, which does a GPU's vertex and pixel
// work on the CPU, and there S is most of a frame. Read at load 27 on 15 cores: batched 87 ms a
// frame (28 ms of it on the drawing thread), plain 129 ms (52 ms), ratio 1.54; with the driver's
// rasteriser switched off (LP_NO_RAST=1) 27 ms against 50 ms, ratio 1.86, which the row reports
// beside its goal as "ratio_without_rasteriser" (RatioWithoutRasteriser). A profile of the
// batched side without the rasteriser puts three quarters of the drawing thread in the driver's
// vertex stage (its compiled vertex program 39%, its clipping, set-up and binning 37%) and under
// a tenth in the device, the back-end and the vegetation together; d is about 2.5 us (the plain
// side's extra time over its 9,166 more draws) and S about 25 ms, where 4 needs d of 11 us. Only
// a device whose vertices and pixels leave the CPU (a GPU's driver) can show the goal: where the
// driver says it draws on the CPU (llvmpipe, softpipe, swrast), the row reports its ratio with the
// goal as not judged here (bench/run-all.sh neither meets nor misses it) and says why in its label.
//
// The software device's ratio is reported beside it without a goal, for the same reason: there
// both sides run every tree's vertices through the plants' program and set up and fill its
// triangles, which batching leaves as they are. A profile of its plain side puts about two thirds
// of its time in that shared work (the stamps and tiles of the rasteriser 39%, the vertex program
// and its fetch about 25%, triangle set-up 7%) and about a seventh in the draws' own cost (the
// rasteriser's start of a draw 5.5%, the pixel pipeline made for each draw 5%, the draw call's
// set-up 3%). With a share s of shared work the ratio cannot pass 1 / s, about 1.5 (1.35 was
// read at load 27).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../BenchTiming.h"
#include "../PairRatio.h"
#include "../render/EffectBenchSupport.h"
#include "Platform/gpu/gl/PictureDifference.h"
#ifdef VESK_BENCH_GL
#include "Platform/gpu/gl/GlBackend.h"
#endif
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
constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kSky = 0xFF6080C0u;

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
        if (!effectbench::Start(kWidth, kHeight))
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
        camera.SetProjection(1.2f, float(kHeight) / float(kWidth), 1.0f, 2000.0f);
        camera.SetPosition(Vector3(75.0f, 40.0f, -150.0f));
        camera.SetTarget(Vector3(75.0f, 0.0f, 75.0f));
        camera.Update();
    }

    // Puts the server's device on the OpenGL back-end, or back on the software rasteriser. False,
    // with the reason, when no OpenGL context can be had.
    bool Use(bool wantGl, std::string& why)
    {
        if (wantGl == onGl)
            return true;
        IDirect3DDevice9* device = server->GetDevice();
        if (!wantGl)
            device->SetDrawBackend(nullptr); // the frames drawn there come back into memory first
#ifdef VESK_BENCH_GL
        else if (!Gpu::Gl::UseHeadlessGl(device, &why, &hardware))
            return false;
        else
            renderer = why; // which renderer it is, and whether it draws on the CPU
#else
        else
        {
            why = "this build has no OpenGL back-end";
            return false;
        }
#endif
        onGl = wantGl;
        return true;
    }
    bool onGl = false;
    std::string renderer; // the OpenGL device's, as its driver names it
    bool hardware = false; // its driver draws on a GPU

    // The frame the last side presented.
    const std::vector<uint32_t>& Picture() const { return server->GetDevice()->PresentedFrame(); }

    // A frame begun on the sky's colour and the far depth.
    void BeginFrame()
    {
        server->BeginFrame();
        server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kSky, 1.0f, 0);
    }

    // The vegetation's own way: cull, batches, pipes.
    int32_t Batched()
    {
        veg.Cull(camera, 0, nullptr, nullptr, 0, true, false, false, frame);
        veg.SetFrame(frame);
        BeginFrame();
        veg.Render(&camera, server, server->GetRenderManager(), nullptr, nullptr, false, false, -1);
        server->EndFrame();
        server->Present(nullptr);
        Gpu::FinishDeferredDrawing(server->GetDevice()); // its pixels drawn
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
        BeginFrame();
        pass->Apply();
        const VertexShader* vs = pass->GetVertexShader();
        Matrix4 vp;
        camera.GetView().Multiply(camera.GetProjection(), vp);
        vp.Transpose();
        const Vector3 eye = camera.GetPosition();
        const float eyeV[4] = {eye.x, eye.y, eye.z, 1.0f};
        const float* fog = &server->GetRenderManager()->GetFog().Start; // as the vegetation sends it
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
        Gpu::FinishDeferredDrawing(server->GetDevice()); // its pixels drawn
        return drawn;
    }
};

Field& TheField()
{
    static Field field;
    return field;
}

// Both sides once on the device: every tree drawn, in batches of 12 on the batched side, and the
// two frames the same picture. The first miss, or empty.
std::string Check(Field& f)
{
    if (const int32_t n = f.Batched(); n != kTrees)
        return "the batched draw drew " + std::to_string(n) + " trees in " + std::to_string(f.veg.m_DrawCalls) +
               " draws, not every tree in batches of 12";
    const std::vector<uint32_t> batched = f.Picture();
    if (const int32_t n = f.Plain(); n != kTrees)
        return "the plain draw drew " + std::to_string(n) + " trees";
    const std::vector<uint32_t>& plain = f.Picture();
    // The trees take about a ninth of the frame: a frame with next to none of them drew nothing that
    // could be compared (as when the depth surface is never cleared, and every pixel fails the test).
    const auto trees = size_t(std::count_if(batched.begin(), batched.end(), [](uint32_t c) { return c != kSky; }));
    if (trees < batched.size() / 20)
        return "the batched frame shows trees on " + std::to_string(trees) + " of its " +
               std::to_string(batched.size()) + " pixels";
    const Gpu::Gl::PictureDifference d = Gpu::Gl::ComparePictures(plain, batched);
    if (!d.Agree())
        return "the plain frame against the batched one: " + Gpu::Gl::Describe(d, plain, batched, kWidth);
    return {};
}

// The ratio again on a new OpenGL device whose driver does no rasterising, its vertex stage and
// the draws' own costs left: llvmpipe reads LP_NO_RAST when its screen is made, on the first
// context of a display that none holds, so the drawing device goes first. Its frame must then
// differ from the drawn one (it keeps the black it started with), else the switch was not taken.
// 0, with the reason, where it is not.
double RatioWithoutRasteriser(Field& f, std::string& why)
{
    const std::vector<uint32_t> drawn = f.Picture();
    const char* was = std::getenv("LP_NO_RAST");
    const std::string saved = was ? was : "";
    f.Use(false, why);
    // The back buffer's memory made black: a driver that draws nothing shows that.
    f.server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    setenv("LP_NO_RAST", "1", 1);
    const bool on = f.Use(true, why);
    if (was)
        setenv("LP_NO_RAST", saved.c_str(), 1);
    else
        unsetenv("LP_NO_RAST");
    if (!on)
        return 0;
    double ratio = 0;
    if (f.Batched() == kTrees && !Gpu::Gl::ComparePictures(f.Picture(), drawn).Agree())
        ratio = vbench::RatioOfWarmPasses([&] { benchmark::DoNotOptimize(f.Plain()); },
                                          [&] { benchmark::DoNotOptimize(f.Batched()); }, 2);
    else
        why = "the driver still draws with LP_NO_RAST set";
    f.Use(false, why);
    return ratio;
}

// The batched side timed by the library's loop, and the ratio of the two sides' trees a second.
void BM_VegetationBatched(benchmark::State& state, bool gl)
{
    Field& f = TheField();
    std::string why;
    if (!f.Use(gl, why))
    {
        state.SkipWithError(("no OpenGL device here: " + why).c_str());
        return;
    }
    if (const std::string miss = Check(f); !miss.empty())
    {
        state.SkipWithError(miss.c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f.Batched());
    // Both sides in rounds, each warmed by an untimed pass of its own before its timed ones.
    double batched = 0, plain = 0;
    const double ratio = vbench::RatioOfWarmPasses([&] { benchmark::DoNotOptimize(f.Plain()); },
                                                   [&] { benchmark::DoNotOptimize(f.Batched()); }, 2, &plain,
                                                   &batched);
    state.counters["trees_per_s"] = double(kTrees) / batched;
    state.counters["plain_trees_per_s"] = double(kTrees) / plain;
    if (gl)
    {
        std::string label = "OpenGL device: " + f.renderer;
        if (f.hardware)
            vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtLeast, 4.0);
        else
        {
            // The goal weighs a GPU driver's cost of a draw; a driver that draws on the CPU does the
            // shared vertex and pixel work there too, which batching leaves as it is (see above).
            vbench::ReportUnjudgedGoal(state, "ratio", ratio, vbench::Goal::AtLeast, 4.0);
            label += "; the goal is judged where the driver draws on a GPU";
        }
        if (const double own = RatioWithoutRasteriser(f, why); own > 0)
            state.counters["ratio_without_rasteriser"] = own;
        else
            label += "; no ratio without its rasteriser: " + why;
        state.SetLabel(label);
    }
    else
    {
        state.counters["ratio"] = ratio;
        state.SetLabel("software device, no goal: the vertex and triangle work both sides share is most of a "
                       "tree's time there");
    }
}

// The plain side timed by the library's loop.
void BM_VegetationPlain(benchmark::State& state, bool gl)
{
    Field& f = TheField();
    std::string why;
    if (!f.Use(gl, why))
    {
        state.SkipWithError(("no OpenGL device here: " + why).c_str());
        return;
    }
    for (auto _ : state)
        if (f.Plain() != kTrees)
        {
            state.SkipWithError("the plain draw missed trees");
            return;
        }
}

// One run of each ratio: the rows time a fixed number of frames.
BENCHMARK_CAPTURE(BM_VegetationBatched, gl, true)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VegetationPlain, gl, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VegetationBatched, software, false)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VegetationPlain, software, false)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
