// The world frame (TerrainWorld::Render) with the sun's three cascades and two shadow-casting
// lamps against the same frame with shadows off (r_csmsplits 0, r_shadowmaps off: the lamps add
// their light unshadowed), in one run on the same level and cameras. The level: a field of
// 12 x 12 skinned boxes outdoors that cast the sun's and the lamps' shadows and receive them, two
// lamps among them, seen by a camera turning over them; both frames draw on the software device
// in a 640 x 480 window. The "ratio" counter is the shadowed frame's time over the plain one's
// (goal: at most 2.5), each frame timed until the device has drawn all of it (the software
// device draws what a frame recorded on its own threads, and would otherwise finish it inside the
// next frame's timing or after it); "splits_cast" the splits whose depth maps got casters a frame,
// "receiver_draws" the splits' receiver draws a frame, "lamp_maps" the lamps' cube shadows a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "../BenchTiming.h"
#include "../render/EffectBenchSupport.h"
#include "BrushFieldWorld.h"
#include "Core/VScriptSave.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "world/SmallLevelWriters.h"

namespace
{

using namespace Vesk;

constexpr const char* kBench = "cascade bench";
constexpr int32_t kSide = 12;
constexpr int32_t kFrames = 32;
// A window of 640 x 480: the shadow maps' size does not follow the window, so a tiny window
// would weigh the maps far above what a frame costs in play.
constexpr uint32_t kWindowWidth = 640, kWindowHeight = 480;

struct Level
{
    TerrainWorld* world = nullptr;
    RenderManager* shadow = nullptr;
    std::vector<Camera> cameras = std::vector<Camera>(kFrames);
    int32_t frame = 0;

    Level()
    {
        if (!effectbench::Start(kWindowWidth, kWindowHeight))
            vbench::Fail(kBench, "no render server");
        effectbench::AddFile("Shaders\\Default.vsh",
                             effectbench::ReadFile(std::filesystem::path(VESK_SOURCE_DIR) /
                                                   "tools/databuilder/shaders/Default.vsh"));
        Shader::Effect* def = g_pRenderSg->GetDefaultEffect();
        auto state = [] {
            auto* rs = new Shader::RenderState; // kept for the life of the process
            Shader::Pass* pass = rs->CreatePass();
            pass->AddRenderState(D3DRS_CULLMODE, D3DCULL_CCW, false);
            pass->AddRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, false);
            pass->SetPixelShader(nullptr, int32_t(D3DPS_VERSION(0, 0)), nullptr);
            pass->SetVertexShader("vs:Default.vsh", int32_t(D3DVS_VERSION(1, 1)), nullptr);
            pass->Compile();
            return rs;
        };
        for (uint32_t key = 0; key < 0x40u; ++key)
        {
            def->m_StateMap[key] = state();
            def->m_StateMap[key | 0x80000000u] = state(); // the receivers' keys
        }
        // The lamps' passes, plain and with their cube shadow bound.
        def->m_StateMap[0x2000001u] = state();
        def->m_StateMap[0x82000001u] = state();
        def->m_SpecialRenderStates[Shader::Effect::SPECIAL_SHADOWMAP] = state();
        // What the lamps' shadows need of the parameter table: the faces' depth range, the shadow
        // map and the indirection cube in entries of their own.
        Shader::Parameters* params = Shader::g_pShaderParameters;
        const float zero[4] = {0, 0, 0, 0};
        if (params->FindIndex("LightParamsQ") < 0)
            params->AddFloat4("LightParamsQ", zero);
        if (params->FindSamplerIndex("ShadowBuffer") < 0)
            params->AddSampler("ShadowBuffer", -1, 1 << 16, nullptr);
        if (params->FindSamplerIndex("IndirectionMap") < 0)
            params->AddSampler("IndirectionMap", -1, 2 << 16, nullptr);

        // A box with a skin, so that its groups are queued and drawn.
        vbench::AddMemoryFile(kBench, "benchpillar.vmf",
                              worldfile::SkinnedBoxModelFile({-0.4f, 0.0f, -0.4f}, {0.4f, 1.6f, 0.4f}));
        std::vector<worldfile::BrushDesc> brushes;
        for (int32_t i = 0; i < kSide * kSide; ++i)
        {
            worldfile::BrushDesc b;
            b.saveId = uint32_t(i + 1);
            b.name = "benchpillar.vmf";
            b.flags = 0x8 | 0x20; // casts the sun's and the lamps' shadows
            b.position = {100.0f + 3.0f * float(i % kSide), 0.0f, 100.0f + 3.0f * float(i / kSide)};
            brushes.push_back(b);
        }
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* qt = root.NewBlock("QuadTree");
        qt->NewKey("AreaWidth")->AddFloat(256.0f);
        qt->NewKey("AreaLength")->AddFloat(256.0f);
        qt->NewKey("MinHeight")->AddFloat(-10.0f);
        qt->NewKey("MaxHeight")->AddFloat(50.0f);
        qt->NewKey("Subdiv")->AddInt(32);
        worldfile::WorldComposer file;
        file.AddChunk(worldfile::ChunkTag("PROP"), worldfile::PropertiesChunk(root));
        file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload(brushes));
        std::vector<worldfile::LightDesc> lamps(2);
        for (int32_t i = 0; i < 2; ++i)
        {
            lamps[size_t(i)].flags = 0x1 | 0x2 | 0xFC00; // on, casting shadows, all six faces
            lamps[size_t(i)].position = {110.0f + 16.0f * float(i), 2.5f, 114.0f + 8.0f * float(i)};
            lamps[size_t(i)].radius = 8.0f;
        }
        file.AddChunk(worldfile::ChunkTag("LITS"), worldfile::LightsChunk(lamps, 0));
        vbench::AddMemoryFile(kBench, "benchcascades.vwd", file.Build());
        if (!g_TWorldGlobals.Initialized)
            g_TerrainWorldCreator.InitWorldGlobals();
        world = new TerrainWorld();
        if (!world->Load("benchcascades.vwd", nullptr) || world->m_NumBrushes != kSide * kSide ||
            world->m_NumLights != 2 || !InitShadowIndirectionMaps())
            vbench::Fail(kBench, "the world did not load");
        // The handles the world's start takes from the table.
        world->m_ShaderHandles[SHADERH_LIGHTPARAMS_Q] = uint32_t(params->FindIndex("LightParamsQ"));
        world->m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER] = uint32_t(params->FindSamplerIndex("ShadowBuffer"));
        world->m_ShaderHandles[SHADERH_INDIRECTIONMAP] = uint32_t(params->FindSamplerIndex("IndirectionMap"));
        for (int32_t i = 0; i < world->m_NumLights; ++i)
            world->UpdateShadowLight(&world->m_Lights[i], false);
        world->m_SunDirection = Vector3(0.3f, -0.8f, 0.52f);
        world->m_SunLightVector = Vector3(-0.3f, 0.8f, -0.52f);
        shadow = new RenderManager(true); // the world's casters' manager, as its start gives it
        world->m_ShadowManager = shadow;
        world->Update(0.0f, 0.016f, 0);
        for (int32_t f = 0; f < kFrames; ++f)
        {
            Camera& c = cameras[size_t(f)];
            c.SetProjection(1.2f, 0.75f, 0.5f, 1000.0f);
            const float a = float(f) * 6.2831853f / float(kFrames);
            c.SetPosition(Vector3(118.0f - 14.0f * std::cos(a), 6.0f, 118.0f - 14.0f * std::sin(a)));
            c.SetTarget(Vector3(118.0f, 0.0f, 118.0f));
        }
    }

    Camera& Next() { return cameras[size_t(frame++ % kFrames)]; }
};

Level& TheLevel()
{
    static Level level;
    return level;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_CascadedFrame(benchmark::State& state)
{
    Level& level = TheLevel();
    RenderServer* rs = g_pRenderSg;
    const int32_t splits = r_csmsplits.GetInt();
    const int32_t size = r_shadowmapsize.GetInt();
    r_shadowmapsize.SetInt(1024);
    const bool lampShadows = r_shadowmaps.GetBool();
    double shadowedSeconds = 0.0, plainSeconds = 0.0;
    uint64_t frames = 0, splitsCast = 0, receiverDraws = 0, lampMaps = 0;
    for (auto _ : state)
    {
        Camera& camera = level.Next();
        Camera copy = camera;
        r_csmsplits.SetInt(3);
        r_shadowmaps.SetBool(true);
        const uint32_t drawsBefore = level.world->m_CascadeReceiverDraws;
        rs->BeginFrame();
        const double t0 = Now();
        level.world->Render(float(frames) * 0.016f, 0.016f, &camera, 0);
        Gpu::FinishDeferredDrawing(rs->GetDevice());
        const double t1 = Now();
        rs->EndFrame();
        splitsCast += uint64_t(level.world->m_CascadeSplitsCast);
        receiverDraws += level.world->m_CascadeReceiverDraws - drawsBefore;
        lampMaps += uint64_t(level.world->m_LampStats.ShadowMaps);
        r_csmsplits.SetInt(0);
        r_shadowmaps.SetBool(false);
        rs->BeginFrame();
        const double t2 = Now();
        level.world->Render(float(frames) * 0.016f, 0.016f, &copy, 0);
        Gpu::FinishDeferredDrawing(rs->GetDevice());
        const double t3 = Now();
        rs->EndFrame();
        shadowedSeconds += t1 - t0;
        plainSeconds += t3 - t2;
        ++frames;
        state.SetIterationTime(t1 - t0);
    }
    r_csmsplits.SetInt(splits);
    r_shadowmapsize.SetInt(size);
    r_shadowmaps.SetBool(lampShadows);
    if (frames == 0 || splitsCast == 0 || receiverDraws == 0)
        vbench::Fail(kBench, "the cascades drew nothing");
    if (lampMaps == 0)
        vbench::Fail(kBench, "the lamps drew no cube shadow");
    vbench::ReportGoal(state, "ratio", shadowedSeconds / plainSeconds, vbench::Goal::AtMost, 2.5);
    state.counters["splits_cast"] = double(splitsCast) / double(frames);
    state.counters["receiver_draws"] = double(receiverDraws) / double(frames);
    state.counters["lamp_maps"] = double(lampMaps) / double(frames);
}
BENCHMARK(BM_CascadedFrame)->UseManualTime()->Iterations(128)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
