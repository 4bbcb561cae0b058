// The render queue: Pipeline::Sort in mode 10 of 4,096 groups against std::sort of the same
// index list with the same comparison (goal: 1 or more), and a frame of 2,000 queued groups
// through the draw loop against a loop that applies the pass, every object constant of the
// default vertex program and the material's states and parameters for every group, once with only
// the device calls (goal: at most half the reference's time, a ratio of 2 or more) and once with
// the groups rasterised (goal: a ratio of 1 or more, the queue never slower). The "ratio" counter
// is the reference's time over the queue's.
//
// Why the rasterised rows are held to 1 and not 2: both loops draw the same 2,000 groups, and the
// software device's drawing of them (vertex program, set-up and binning of each draw, about
// 1.4 ms a frame) is the same work on both sides and most of the frame. What the queue saves is in
// the calls around the draws (about 50 against 150 us a frame, the calls-only rows), so that the
// rasterised ratio comes out at about (150 + 1400) / (50 + 1400), about 1.07, and could not pass
// (150 + 1400) / 1400, about 1.1, were the queue's calls free. Those rows show that the saving
// survives the drawing; the calls-only rows judge the saving itself.
#include "EffectBenchSupport.h"

#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"

#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace
{

using namespace Vesk;

template <class F> double Seconds(F&& run, int reps = 9)
{
    double best = 1e30;
    for (int r = 0; r < reps; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// ---- Sorting ----

struct SortSet
{
    SortSet() : materials(64), pipeline(*manager.GetPipeline(PIPELINE_OPAQUE))
    {
        std::mt19937 rng(11);
        manager.Clear();
        for (int32_t i = 0; i < 4096; ++i)
        {
            RenderGroup* g = pipeline.Append();
            g->RenderState = reinterpret_cast<Shader::RenderState*>(uintptr_t(0x1000 + 0x100 * (rng() % 24)));
            g->Material = &materials[rng() % materials.size()];
            g->Depth = float(rng() % 1000);
        }
    }
    RenderManager manager{false};
    std::vector<Material> materials;
    RenderManager::Pipeline& pipeline;
};

SortSet& Sorts()
{
    static SortSet* set = new SortSet;
    return *set;
}

void SortQueue()
{
    Sorts().pipeline.Sort(10);
}

std::vector<uint16_t>& ReferenceList()
{
    static std::vector<uint16_t> list(4096);
    return list;
}

void SortReference()
{
    RenderManager::Pipeline& p = Sorts().pipeline;
    std::vector<uint16_t>& list = ReferenceList();
    for (int32_t i = 0; i < p.m_NumGroups; ++i)
        list[size_t(i)] = uint16_t(i);
    const RenderGroup* groups = p.m_RenderGroups;
    std::sort(list.begin(), list.end(),
              [groups](uint16_t a, uint16_t b) { return RenderGroupLess(groups[a], groups[b], 10); });
}

bool SortedBoth()
{
    RenderManager::Pipeline& p = Sorts().pipeline;
    SortQueue();
    SortReference();
    const RenderGroup* g = p.m_RenderGroups;
    auto less = [g](uint16_t a, uint16_t b) { return RenderGroupLess(g[a], g[b], 10); };
    return p.m_NumSorted == 4096 && std::is_sorted(p.m_SortedIndices, p.m_SortedIndices + p.m_NumSorted, less) &&
           std::is_sorted(ReferenceList().begin(), ReferenceList().end(), less);
}

void RunSort(benchmark::State& state, void (*sort)())
{
    if (!effectbench::Start() || !SortedBoth())
    {
        state.SkipWithError("no device, or a list out of order");
        return;
    }
    for (auto _ : state)
        sort();
    vbench::ReportGoal(state, "ratio",
                       Seconds([] { for (int i = 0; i < 20; ++i) SortReference(); }) /
                           Seconds([] { for (int i = 0; i < 20; ++i) SortQueue(); }),
                       vbench::Goal::AtLeast, 1.0);
}

void PipelineSortMode10(benchmark::State& state)
{
    RunSort(state, SortQueue);
}

void StdSortMode10(benchmark::State& state)
{
    RunSort(state, SortReference);
}

// ---- The draw loop ----

// 200 instances of a model of one mesh and ten groups (twenty materials between the instances'
// skins: two skins), drawn with two render states of the default effect.
struct Scene
{
    static constexpr int32_t kInstances = 200;
    static constexpr int32_t kGroups = 10;

    Scene() : materials(2 * kGroups), groups(kGroups), contexts(kInstances), worlds(kInstances)
    {
        IndexBubble* bubble = g_pRenderSg->NewIndexBubble(RenderServer::BUBBLE_DYNAMIC, 10);
        if (bubble != nullptr)
            bubble->GetIndexPool()->ReleaseBubble(bubble);
        RenderableBuffer* quad = g_pRenderSg->GetQuadBuffer();
        for (int32_t i = 0; i < kGroups; ++i)
        {
            groups[size_t(i)].m_MaterialID = uint16_t(i);
            groups[size_t(i)].m_RenderBuffer = quad;
        }
        for (size_t i = 0; i < materials.size(); ++i)
            materials[i].m_AlphaRef = uint16_t(16 * (i % 8));
        mesh.m_MeshGroups = groups.data();
        mesh.m_NumMeshGroups = kGroups;
        for (int32_t s = 0; s < 2; ++s)
        {
            skins[s].m_Materials = &materials[size_t(s * kGroups)];
            skins[s].m_NumMaterials = kGroups;
        }
        model.m_Meshes = &mesh;
        model.m_NumMeshes = 1;
        model.m_NumLODs = 1;
        model.m_Skins = skins;
        model.m_NumSkins = 2;
        for (int32_t i = 0; i < kInstances; ++i)
        {
            worlds[size_t(i)].SetIdentity();
            worlds[size_t(i)].SetTranslationPart(Vector3(float(i % 20), 0.0f, float(i / 20)));
            contexts[size_t(i)].m_ModelRef = &model;
            contexts[size_t(i)].m_Skin = i % 2;
            contexts[size_t(i)].m_WorldTransforms = &worlds[size_t(i)];
        }
        // The passes draw with the default vertex program, whose object constants the draw loop
        // sets from the register map.
        effectbench::AddFile("Shaders\\Default.vsh",
                             effectbench::ReadFile(std::filesystem::path(VESK_SOURCE_DIR) /
                                                   "tools/databuilder/shaders/Default.vsh"));
        Shader::Effect* def = g_pRenderSg->GetDefaultEffect();
        for (uint32_t key : {0x10u, 0x20u})
        {
            auto* rs = new Shader::RenderState;
            Shader::Pass* pass = rs->CreatePass();
            pass->AddRenderState(D3DRS_CULLMODE, key == 0x10u ? D3DCULL_CCW : D3DCULL_NONE, false);
            pass->AddRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, false);
            pass->SetPixelShader(nullptr, int32_t(D3DPS_VERSION(0, 0)), nullptr);
            pass->SetVertexShader("vs:Default.vsh", int32_t(D3DVS_VERSION(1, 1)), nullptr);
            pass->Compile();
            program = pass->GetVertexShader();
            def->m_StateMap[key] = rs;
            states.push_back(rs);
        }
        view.SetIdentity();
        projection.SetIdentity();
    }

    RenderManager& Manager() const { return *g_pRenderSg->GetRenderManager(); }

    void Queue()
    {
        RenderManager& m = Manager();
        m.Clear();
        m.SetCamera(&view, &projection, nullptr);
        for (int32_t i = 0; i < kInstances; ++i)
        {
            ModelRenderParams params;
            params.RenderStateKey = i % 3 == 0 ? 0x20u : 0x10u;
            m.AddModelContext(&contexts[size_t(i)], params, nullptr, 0);
        }
        m.SortPipelines(PIPELINE_OPAQUE, 10);
    }

    std::vector<Material> materials;
    std::vector<Mesh::Group> groups;
    Mesh mesh;
    Skin skins[2];
    VmfModelRef model;
    std::vector<VmfModelContext> contexts;
    std::vector<Matrix4> worlds;
    std::vector<Shader::RenderState*> states;
    VertexShader* program = nullptr;
    Matrix4 view, projection;
};

Scene& TheScene()
{
    static Scene* scene = new Scene;
    return *scene;
}

void DrawQueue()
{
    TheScene().Manager().Render(PIPELINE_OPAQUE);
}

// Every group on its own: the pass, every object constant of the program, the material's states
// and parameters.
void DrawEveryGroup()
{
    RenderManager& m = TheScene().Manager();
    RenderManager::Pipeline& p = *m.GetPipeline(PIPELINE_OPAQUE);
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    const VertexShader* vs = TheScene().program;
    auto reg = [vs](uint32_t slot) { return vs->GetRegister(slot); };
    for (int32_t k = 0; k < p.m_NumSorted; ++k)
    {
        const RenderGroup& g = p.m_RenderGroups[p.m_SortedIndices[k]];
        Shader::Pass* pass = g.RenderState->m_Passes[0];
        pass->Apply();
        Matrix4 wvp;
        g.World->Multiply(*m.camViewProjection, wvp);
        wvp.Transpose();
        device->SetVertexShaderConstantF(reg(VertexShader::R_WORLDVIEWPROJ), &wvp.m[0][0], 4);
        Matrix4 world = *g.World;
        world.Transpose();
        device->SetVertexShaderConstantF(reg(VertexShader::R_WORLD), &world.m[0][0], 3);
        const float camera[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        device->SetVertexShaderConstantF(reg(VertexShader::R_CAMERAWORLDPOS), camera, 1);
        const FogRecord& fog = m.GetFog();
        const float fogValues[4] = {fog.Start, fog.End, fog.Scale, fog.Value};
        device->SetVertexShaderConstantF(reg(VertexShader::R_FOGPARAMETERS), fogValues, 1);
        const float color[4] = {float((g.Color >> 16) & 0xFF) / 255.0f, float((g.Color >> 8) & 0xFF) / 255.0f,
                                float(g.Color & 0xFF) / 255.0f, float(g.Color >> 24) / 255.0f};
        device->SetVertexShaderConstantF(reg(VertexShader::R_AMBIENTCOLOR), color, 1);
        device->SetRenderState(D3DRS_ALPHAREF, g.Material->m_AlphaRef);
        Texture* textures[Material::MAX_NUM_TEXTURES];
        for (int32_t s = 0; s < Material::MAX_NUM_TEXTURES; ++s)
            textures[s] = g.Material->GetTexture(s);
        pass->ApplyMaterialParameters(&g.Material->m_Constants[0][0], textures);
        g.Buffer->Render();
    }
}

uint32_t Draws(void (*draw)())
{
    Gpu::ResetDeviceCallCounts();
    draw();
    return Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
}

// With raster false the groups' buffer draws no primitives (the device takes the call and
// returns), so that only the work around the draws is compared.
void RunFrame(benchmark::State& state, void (*draw)(), bool raster)
{
    if (!effectbench::Start() || g_pRenderSg->GetRenderManager() == nullptr || TheScene().program == nullptr)
    {
        state.SkipWithError("no device, no render manager or no vertex program");
        return;
    }
    Scene& scene = TheScene();
    scene.Queue();
    RenderableBuffer* quad = g_pRenderSg->GetQuadBuffer();
    const uint32_t primitives = quad->m_PrimitiveCount;
    if (!raster)
        quad->m_PrimitiveCount = 0;
    // One pixel of viewport: both loops draw the same groups, and what is compared is the work
    // around the draws rather than the rasteriser's.
    D3DVIEWPORT9 viewport = {0, 0, 1, 1, 0.0f, 1.0f};
    g_pRenderSg->GetDevice()->SetViewport(&viewport);
    const uint32_t groups = uint32_t(scene.Manager().GetPipeline(PIPELINE_OPAQUE)->m_NumSorted);
    if (groups != uint32_t(Scene::kInstances * Scene::kGroups) || Draws(DrawQueue) != groups ||
        Draws(DrawEveryGroup) != groups)
    {
        quad->m_PrimitiveCount = primitives;
        state.SkipWithError("the frame does not draw every group once");
        return;
    }
    // The device draws what a loop recorded on its own threads: each pass waits until it has, so
    // that no pass's drawing falls into the other's timing.
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    auto drawn = [device](void (*loop)())
    {
        return [device, loop]
        {
            loop();
            Gpu::FinishDeferredDrawing(device);
        };
    };
    for (auto _ : state)
        drawn(draw)();
    state.counters["groups"] = double(groups);
    vbench::ReportGoal(state, "ratio", Seconds(drawn(DrawEveryGroup)) / Seconds(drawn(DrawQueue)),
                       vbench::Goal::AtLeast, raster ? 1.0 : 2.0);
    quad->m_PrimitiveCount = primitives;
}

void DrawLoopFrame(benchmark::State& state)
{
    RunFrame(state, DrawQueue, true);
}

void EveryGroupFrame(benchmark::State& state)
{
    RunFrame(state, DrawEveryGroup, true);
}

void DrawLoopFrameCallsOnly(benchmark::State& state)
{
    RunFrame(state, DrawQueue, false);
}

void EveryGroupFrameCallsOnly(benchmark::State& state)
{
    RunFrame(state, DrawEveryGroup, false);
}

} // namespace

BENCHMARK(PipelineSortMode10);
BENCHMARK(StdSortMode10);
BENCHMARK(DrawLoopFrame);
BENCHMARK(EveryGroupFrame);
BENCHMARK(DrawLoopFrameCallsOnly);
BENCHMARK(EveryGroupFrameCallsOnly);
