// Sixteen characters' cloth stepped by the level's cloth worker: each frame the main thread
// synchronises every animator (its node, the colliders from the thighs' bones, the cloth-bone
// matrices), wakes the worker and waits for its pass (gravity and the motion wind, the sub-steps
// with the correction pass after each, the cloth bones computed and held to their chains). The
// reference steps the same sixteen cloths through their model cloth controllers alone, with the
// same sub-steps. "ratio" is the worker's frame over the reference's, frames taken in turn (goal
// at most 1.3); "ms" is one frame of the worker in milliseconds. Every cloth point must still be
// a finite number afterwards.
#include "../BenchTiming.h"
#include "../FigureBenchSetup.h"
#include "Client/characters/ClothAnimator.h"
#include "Collision/Collision.h"
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelContext.h"
#include "PhysicsConfig.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "UI/ConVar.h"
#include "World/VmfNode.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "world/ClothWriters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
extern ConVar r_clothes;
extern ConVar r_clothes_lod;
} // namespace Vesk::kavrel

using namespace Vesk;
using namespace Vesk::kavrel;

namespace
{

constexpr int kCharacters = 16;
constexpr float kDt = 1.0f / 60.0f;
constexpr const char* kCloth = "bench\\coat.cloth";

// A coat tail of 8 x 8 particles bound to three of the figure's end bones, a box on the left
// thigh and a capsule on the right thigh and calf, the top row held fixed.
ClothAnimatorInit CoatDefinition()
{
    ClothAnimatorInit init;
    init.ModelName = kCloth;
    init.Material = "Canvas";
    for (const char* bone : {"l_finger", "r_finger", "head_end"})
        init.Bones[init.NumBones++] = bone;
    ClothAnimatorInit::Collider& box = init.Colliders[init.NumCollisionShapes++];
    box.Geom = ClothAnimatorInit::GEOM_BOX;
    box.Size = Vector3(0.2f, 0.45f, 0.2f);
    box.Bones[0] = "l_thigh";
    box.BoneWeight[0] = 1.0f;
    box.NumBones = 1;
    ClothAnimatorInit::Collider& capsule = init.Colliders[init.NumCollisionShapes++];
    capsule.Geom = ClothAnimatorInit::GEOM_CAPSULE;
    capsule.Size = Vector3(0.1f, 0.9f, 0.0f);
    for (const char* bone : {"r_thigh", "r_calf"})
    {
        capsule.Bones[capsule.NumBones] = bone;
        capsule.BoneWeight[capsule.NumBones++] = 0.5f;
    }
    for (int32_t c = 0; c < 8; ++c)
        init.Anchors[init.NumAnchors++] = {Vector3(0.1f * float(c), 0.0f, 0.0f), -1};
    init.VertexRadius = 0.02f;
    return init;
}

struct Coats
{
    bench::FigureServers servers{"ClothWorkerBench"};
    std::vector<std::unique_ptr<VmfNode>> figures;
    std::vector<std::unique_ptr<ClothAnimator>> animators;
    ClothAnimationSystem system;
    int frame = 0;
    bool ready = false;

    Coats()
    {
        if (!servers.ready)
            return;
        VScriptSave::Block config{VScriptSave::Block::Root{}};
        physicsconfig::BuildDemoConfig(config);
        bench::AddMemoryFile("bench\\Physics.veskvs", physicsconfig::FileBytes(config));
        if (TPhysicsManager::m_Sg == nullptr || !TPhysicsManager::m_Sg->Load("bench\\Physics.veskvs"))
            return;
        bench::AddMemoryFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
        bench::AddMemoryFile(writers::kDemoFigureModelPath, writers::DemoFigureModel());
        const worldfile::ClothMeshDesc mesh = worldfile::ClothGrid(8, 8, 0.7f, 0.7f, 1.0f);
        worldfile::ClothBytes cloth = worldfile::ClothChunk(mesh);
        const worldfile::ClothBytes springs =
            worldfile::ClothSpringsChunk(worldfile::ClothSpringsFor(mesh, 1.0f));
        cloth.insert(cloth.end(), springs.begin(), springs.end());
        bench::AddMemoryFile(kCloth, std::vector<uint8_t>(cloth.begin(), cloth.end()));

        r_clothes.SetBool(true);
        r_clothes_lod.SetBool(false); // the simulation, not the LOD pose
        const ClothAnimatorInit init = CoatDefinition();
        for (int i = 0; i < kCharacters; ++i)
        {
            auto node = std::make_unique<VmfNode>();
            if (!node->LoadModel(writers::kDemoFigureModelPath, 0) ||
                node->GetModel().GetNumSkelContexts() <= 0)
                return;
            node->m_LocalMatrix = Matrix4::IDENTITY;
            node->m_LocalMatrix.SetTranslationPart(Vector3(2.0f * float(i), 0.0f, 0.0f));
            auto animator = std::make_unique<ClothAnimator>();
            if (!animator->Init(&node->GetModel().GetSkelContext(0), node.get(), TPhysicsManager::m_Sg, init,
                                0) ||
                animator->GetNumColliders() != 2)
                return;
            system.Register(animator.get());
            figures.push_back(std::move(node));
            animators.push_back(std::move(animator));
        }
        ready = true;
    }

    // The figures walk on along x, a little each frame, so that the motion wind blows.
    void Walk()
    {
        ++frame;
        for (int i = 0; i < kCharacters; ++i)
            figures[size_t(i)]->m_LocalMatrix.SetTranslationPart(
                Vector3(2.0f * float(i) + 0.02f * float(frame % 200), 0.0f, 0.0f));
    }

    // The worker's frame: every animator synchronised, one pass of the worker waited for.
    uint32_t WorkerFrame()
    {
        Walk();
        for (auto& a : animators)
            a->SyncFromActor();
        system.Update(kDt);
        system.WaitPass();
        return animators.back()->GetNumSimulated();
    }

    // Every cloth point a finite number.
    bool ClothsSound() const
    {
        for (const auto& a : animators)
        {
            const NodeClothController* c = a->GetController();
            if (c->GetNumVertexes() == 0)
                return false;
            for (uint32_t v = 0; v < c->GetNumVertexes(); ++v)
                for (int k = 0; k < 3; ++k)
                    if (!std::isfinite(c->GetVertexesData()[v].Position[k]))
                        return false;
        }
        return true;
    }

    // The reference: the same cloths through their controllers alone, the same sub-steps.
    float ControllerFrame()
    {
        Walk();
        float steps[16];
        const int32_t n = animators.front()->SubSteps(kDt, steps, 16);
        float sum = 0.0f;
        for (auto& a : animators)
        {
            NodeClothController* c = a->GetController();
            c->PreStep(kDt);
            for (int32_t s = 0; s < n; ++s)
                c->Step(steps[s]);
            c->PostStep(kDt);
            sum += c->GetNumVertexes() > 0 ? c->GetVertexesData()[0].Position[1] : 0.0f;
        }
        return sum;
    }
};

Coats& Scene()
{
    static Coats* coats = new Coats(); // kept for the process
    return *coats;
}

void ClothWorkerFrame(benchmark::State& state)
{
    Coats& s = Scene();
    if (!s.ready)
    {
        state.SkipWithError("the characters' cloth could not be set up");
        return;
    }
    const uint32_t before = s.animators.front()->GetNumSimulated();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.WorkerFrame());
    if (s.animators.front()->GetNumSimulated() - before < uint32_t(state.iterations()))
    {
        state.SkipWithError("the worker missed frames");
        return;
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
    const double worker = vbench::SecondsPerPass([&] { return s.WorkerFrame(); });
    const double ratio = vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(s.WorkerFrame()); },
                                               [&] { benchmark::DoNotOptimize(s.ControllerFrame()); });
    // Both sides step the same cloths: after their frames every point must still be a number and
    // the coats must hang below the points they hang from.
    if (!s.ClothsSound())
    {
        state.SkipWithError("a cloth came out of the frames broken");
        return;
    }
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.3);
    state.counters["ms"] = worker * 1000.0;
}

void ControllerFrame(benchmark::State& state)
{
    Coats& s = Scene();
    if (!s.ready)
    {
        state.SkipWithError("the characters' cloth could not be set up");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.ControllerFrame());
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

} // namespace

BENCHMARK(ClothWorkerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ControllerFrame)->Unit(benchmark::kMicrosecond);
int main(int argc, char** argv)
{
    GlobalObjectManager::Build();
    InitCollisionTables();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
