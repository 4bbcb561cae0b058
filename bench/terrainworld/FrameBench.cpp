// One frame of the world renderer (TerrainWorld::Render) in a generated level against the plain
// way: every brush and entity of the level queued with its lights each frame and drawn, without
// the cull, stamps or caches. The level: 16 rooms in a row along z, joined by doors, 25 brushes in
// each room (400), 100 entities (model nodes, 6 or 7 a room) and a sun light. The camera walks the
// row looking ahead, so the cull keeps the rooms it sees through the doors. Both draw on the
// software device in a 64 x 48 window. The "ratio" counter is the plain way's time over the
// frame's (goal: at least 1, the cull and its caches cost less than they save); "queued" and
// "plain_queued" the model contexts each queues a frame, "draws" and "plain_draws" their draw calls.
// The crates carry a skin of one material, so that both ways draw what they queue: the frame must
// draw, and no more than the plain way.
// The frame draws 37 groups where the plain way draws 500, but both wait on the device's drawing
// threads: on a machine busier than its cores the frame's waits weigh most (0.85 at a load of 16,
// 2.2 on its own), so the figure is one for a quiet machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../BenchTiming.h"
#include "../render/EffectBenchSupport.h"
#include "BrushFieldWorld.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/RenderManager.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldModel.h"
#include "World/VmfNode.h"
#include "mesh/ModelWriters.h"
#include "world/SmallLevelWriters.h"
#include "world/VisAreaWriters.h"

namespace
{

using namespace Vesk;

constexpr const char* kBench = "frame bench";
constexpr int32_t kRooms = 16;
constexpr int32_t kBrushesPerRoom = 25;
constexpr int32_t kEntities = 100;
constexpr float kRoomLength = 10.0f;
constexpr int32_t kFrames = 64;

struct Level
{
    TerrainWorld* world = nullptr;
    std::vector<std::unique_ptr<VmfNode>> entities;
    std::vector<Camera> cameras = std::vector<Camera>(kFrames);
    int32_t frame = 0;
    Light sun;
    ShaderVector sunColor{{0.8f, 0.8f, 0.7f, 1.0f}};
    ShaderVector attenuation{{0.0f, 0.0f, 0.0f, 0.0f}};
    LightList lights;

    Level()
    {
        if (!effectbench::Start())
            vbench::Fail(kBench, "no render server");
        // The models draw with the default effect's vertex program, in an opaque state of their key.
        effectbench::AddFile("Shaders\\Default.vsh",
                             effectbench::ReadFile(std::filesystem::path(VESK_SOURCE_DIR) /
                                                   "tools/databuilder/shaders/Default.vsh"));
        Shader::Effect* def = g_pRenderSg->GetDefaultEffect();
        for (uint32_t key = 0; key < 0x40u; ++key)
        {
            auto* rs = new Shader::RenderState; // kept for the life of the process
            Shader::Pass* pass = rs->CreatePass();
            pass->AddRenderState(D3DRS_CULLMODE, D3DCULL_CCW, false);
            pass->AddRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, false);
            pass->SetPixelShader(nullptr, int32_t(D3DPS_VERSION(0, 0)), nullptr);
            pass->SetVertexShader("vs:Default.vsh", int32_t(D3DVS_VERSION(1, 1)), nullptr);
            pass->Compile();
            def->m_StateMap[key] = rs;
        }
        vbench::AddMemoryFile(kBench, "benchcrate.vmf",
                              worldfile::SkinnedBoxModelFile({-0.4f, 0.0f, -0.4f}, {0.4f, 0.8f, 0.4f}));
        std::vector<worldfile::RoomDesc> rooms;
        std::vector<worldfile::PortalDesc> doors;
        std::vector<worldfile::BrushDesc> brushes;
        for (int32_t r = 0; r < kRooms; ++r)
        {
            const float z0 = float(r) * kRoomLength;
            rooms.push_back(worldfile::BoxRoomDesc("room" + std::to_string(r), {0, 0, z0}, {10, 4, z0 + kRoomLength}));
            if (r + 1 < kRooms)
                doors.push_back(worldfile::DoorPortalDesc(uint32_t(r + 1), uint32_t(r), uint32_t(r + 1), 3.0f, 0.0f, 7.0f,
                                                          3.0f, z0 + kRoomLength));
            for (int32_t b = 0; b < kBrushesPerRoom; ++b)
            {
                worldfile::BrushDesc d;
                d.saveId = uint32_t(r * kBrushesPerRoom + b + 1);
                d.name = "benchcrate.vmf";
                d.position = {1.0f + 2.0f * float(b % 5), 0.0f, z0 + 1.0f + 2.0f * float(b / 5)};
                brushes.push_back(d);
            }
        }
        worldfile::WorldComposer file;
        file.AddChunk(worldfile::ChunkTag("PROP"), worldfile::QuadTreePropertiesChunk());
        file.AddChunk(worldfile::ChunkTag("VISA"), worldfile::VisAreasPayload(rooms));
        file.AddChunk(worldfile::ChunkTag("PRTL"), worldfile::PortalsPayload(doors));
        file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload(brushes));
        vbench::AddMemoryFile(kBench, "benchframe.vwd", file.Build());
        if (!g_TWorldGlobals.Initialized)
            g_TerrainWorldCreator.InitWorldGlobals();
        world = new TerrainWorld();
        if (!world->Load("benchframe.vwd", nullptr) || world->m_NumBrushes != kRooms * kBrushesPerRoom)
            vbench::Fail(kBench, "the world did not load");
        world->Update(0.0f, 0.0f, 0);
        for (int32_t e = 0; e < kEntities; ++e)
        {
            auto node = std::make_unique<VmfNode>();
            if (!node->LoadModel("benchcrate.vmf", 0))
                vbench::Fail(kBench, "an entity's model did not load");
            // An entity draws in its skin, as the brushes do.
            node->GetModel().SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
            const int32_t room = e % kRooms;
            node->m_Position = Vector3(1.5f + float(e % 4) * 2.0f, 1.0f, float(room) * kRoomLength + 5.0f + float(e / kRooms) * 0.5f);
            node->UpdateLocalTransform();
            node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
            world->AddNode(node.get(), 0);
            entities.push_back(std::move(node));
        }
        world->Update(0.0f, 0.016f, 0);
        for (int32_t f = 0; f < kFrames; ++f)
        {
            Camera& c = cameras[size_t(f)];
            c.SetProjection(1.2f, 4.0f / 3.0f, 0.5f, 4000.0f);
            const float z = 2.0f + float(f) * (float(kRooms) * kRoomLength - 4.0f) / float(kFrames);
            c.SetPosition(Vector3(5.0f, 1.7f, z));
            c.SetTarget(Vector3(5.0f + 2.0f * float((f % 8) - 4) / 4.0f, 1.7f, z + 10.0f));
        }
        sun.Type = Light::DIRECTIONAL;
        sun.Position[1] = -1.0f;
        lights.Lights[0] = &sun;
        lights.NumLights = 1;
        lights.Colors = &sunColor;
        lights.Attenuation = &attenuation;
    }

    Camera& Next() { return cameras[size_t(frame++ % kFrames)]; }
};

Level& TheLevel()
{
    static Level level;
    return level;
}

// The plain way: every brush and entity with its light, then the draw.
void PlainFrame(Level& level, Camera& camera)
{
    RenderServer* rs = g_pRenderSg;
    RenderManager& manager = *rs->GetRenderManager();
    camera.Update();
    Matrix4 viewProjection;
    camera.GetView().Multiply(camera.GetProjection(), viewProjection);
    const Vector3 eye = camera.GetPosition();
    rs->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    manager.Clear();
    manager.SetCamera(&camera.GetView(), &camera.GetProjection(), &viewProjection);
    manager.m_CameraPosition = &eye;
    manager.m_LightList = &level.lights;
    ModelRenderParams params;
    TerrainWorld& w = *level.world;
    for (int32_t i = 0; i < w.m_NumBrushes; ++i)
        manager.AddModelContext(&w.m_Brushes[i].GetModel(), params, nullptr, 0);
    for (auto& e : level.entities)
        manager.AddModelContext(&e->GetModel(), params, nullptr, 0);
    manager.SortScenePipelines();
    manager.Render(0xFFFFFFFFu);
    manager.m_LightList = nullptr;
    manager.m_CameraPosition = nullptr;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint32_t Draws()
{
    return Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive) +
           Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawPrimitive);
}

int32_t Queued()
{
    return g_pRenderSg->GetRenderManager()->GetNumModelContexts();
}

void BM_WorldFrame(benchmark::State& state)
{
    Level& level = TheLevel();
    RenderServer* rs = g_pRenderSg;
    double frameSeconds = 0.0, plainSeconds = 0.0;
    uint64_t frames = 0, draws = 0, plainDraws = 0, queued = 0, plainQueued = 0;
    for (auto _ : state)
    {
        Camera& camera = level.Next();
        Camera copy = camera;
        rs->BeginFrame();
        Gpu::ResetDeviceCallCounts();
        const double t0 = Now();
        level.world->Render(float(frames) * 0.016f, 0.016f, &camera, 0);
        // Each way is timed until the device has drawn it (it draws on its own threads), so that
        // neither's drawing falls into the other's timing.
        Gpu::FinishDeferredDrawing(rs->GetDevice());
        const double t1 = Now();
        draws += Draws();
        queued += uint64_t(Queued());
        Gpu::ResetDeviceCallCounts();
        const double t2 = Now();
        PlainFrame(level, copy);
        Gpu::FinishDeferredDrawing(rs->GetDevice());
        const double t3 = Now();
        plainDraws += Draws();
        plainQueued += uint64_t(Queued());
        rs->EndFrame();
        frameSeconds += t1 - t0;
        plainSeconds += t3 - t2;
        ++frames;
        state.SetIterationTime(t1 - t0);
    }
    // The cull keeps part of the level; the plain way queues all of it.
    if (frames == 0 || queued == 0 || queued >= plainQueued)
    {
        state.SkipWithError("the frame queued nothing, or no less than the plain way");
        return;
    }
    if (draws == 0 || plainDraws < draws)
    {
        state.SkipWithError("the frame drew nothing, or more than the plain way");
        return;
    }
    vbench::ReportGoal(state, "ratio", plainSeconds / frameSeconds, vbench::Goal::AtLeast, 1.0);
    state.counters["draws"] = double(draws) / double(frames);
    state.counters["plain_draws"] = double(plainDraws) / double(frames);
    state.counters["queued"] = double(queued) / double(frames);
    state.counters["plain_queued"] = double(plainQueued) / double(frames);
}
BENCHMARK(BM_WorldFrame)->UseManualTime()->Iterations(256)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
