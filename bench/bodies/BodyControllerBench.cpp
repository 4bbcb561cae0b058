// 1,000 awake box bodies resting on a floor slab, in one physics world. Each frame: the floor's
// contacts from the collision library (not timed), then the controllers' own work of a frame,
// timed on its own: the pre-step pass of every body (requests, sleep test, springs, swept box),
// BuildContacts (impacts, speed shaping, wind) and Step (the published node transform); and the
// dynamics library's step of the same bodies, timed in the same run. The "ratio" counter is the
// controllers' time over the step's (the goal: at most 1.5, the controllers' work of a frame no
// dearer than half again the step it prepares); "updates_per_ms" counts controller frames per
// millisecond. Every body must still be awake after the frames.
#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <chrono>
#include <memory>
#include <vector>

#include "Collision/Collision.h"
#include "Core/GlobalObject.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "World/INode.h"

using namespace Vesk;

namespace
{

constexpr int kBodies = 1000;
constexpr float kStep = 1.0f / 80.0f;
constexpr int kFrames = 50;

struct Scene
{
    physics::World world;
    std::vector<std::unique_ptr<INode>> nodes;
    std::vector<NodeBodyPhysicsController*> bodies;
    CollisionGeomBox slab;
    Matrix4 slabTransform = Matrix4::IDENTITY;
    double controllerSeconds = 0.0;
    double stepSeconds = 0.0;

    Scene()
    {
        world.SetGravity(0.0f, -98.1f, 0.0f);
        InitCollisionGeom(&slab);
        slab.Size = Vector3(400.0f, 2.0f, 400.0f);
        slabTransform.SetTranslationPart(Vector3(0.0f, -1.0f, 0.0f));
        PhysicsMaterialParams material{1.0f, 0.2f, 0.3f, 1.0f, 1.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
        const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        for (int i = 0; i < kBodies; ++i)
        {
            nodes.push_back(std::make_unique<INode>());
            nodes.back()->m_LocalMatrix.SetTranslationPart(
                Vector3(float(i % 32) * 3.0f - 48.0f, 0.5f, float(i / 32) * 3.0f - 48.0f));
            auto* c = static_cast<NodeBodyPhysicsController*>(
                TPhysicsManager::m_Sg->CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, false));
            if (c == nullptr || !c->Initialize(&material, PHYSICS_SHAPE_BOX, nullptr, 1.0f, nodes.back().get(), box))
                std::abort();
            // Wind keeps them awake and busy.
            c->SetWindAffected(true);
            c->AttachToWorld(&world);
            bodies.push_back(c);
        }
    }
    ~Scene()
    {
        for (NodeBodyPhysicsController* c : bodies)
            TPhysicsManager::m_Sg->DisposeController_Impl(c);
        TPhysicsManager::m_Sg->FlushReleases();
    }

    void Frame()
    {
        using Clock = std::chrono::steady_clock;
        // The world's contact generation: each body against the floor.
        CollisionContact contacts[4];
        physics::SurfaceParameters surface{};
        surface.mode = physics::CONTACT_APPROX1 | physics::CONTACT_SOFT_ERP | physics::CONTACT_BOUNCE;
        surface.mu = 1.0f;
        surface.soft_erp = 0.2f;
        const CollisionObject floor{&slab, &slabTransform, nullptr, nullptr};
        for (NodeBodyPhysicsController* c : bodies)
        {
            const int n = Collide(c->GetCollisionObject(), &floor, 4, contacts, c->GetBody(), nullptr);
            for (int k = 0; k < n; ++k)
                c->AddContactHistory(contacts[k].position, contacts[k].normal, -1.0f);
            physics::AddContactJoints(world, contacts, n, c->GetBody(), nullptr, surface);
        }

        auto start = Clock::now();
        for (NodeBodyPhysicsController* c : bodies)
        {
            c->PrepareFrame();
            c->QueryPreStep(kStep);
            c->AdvanceTime(kStep);
            if (c->IsDisabled() || c->SkipStep(kStep))
                continue;
            c->UpdateRest(kStep);
            c->PreStep(kStep);
            Box3 box;
            c->GetSweptBox(kStep, box);
            benchmark::DoNotOptimize(box);
        }
        for (NodeBodyPhysicsController* c : bodies)
            c->BuildContacts(kStep);
        controllerSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        world.Step(kStep, 0);
        stepSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        for (NodeBodyPhysicsController* c : bodies)
        {
            c->RecordPose();
            c->Step(kStep);
            benchmark::DoNotOptimize(c->GetNodeTransform());
        }
        controllerSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        world.ReleaseContactJoints();
    }
};

void BodyControllerPasses(benchmark::State& state)
{
    Scene scene;
    int awake = 0;
    for (auto _ : state)
    {
        const double before = scene.controllerSeconds;
        for (int f = 0; f < kFrames; ++f)
            scene.Frame();
        state.SetIterationTime(scene.controllerSeconds - before);
    }
    for (NodeBodyPhysicsController* c : scene.bodies)
        awake += c->IsDisabled() ? 0 : 1;
    if (awake != kBodies)
        state.SkipWithError("bodies fell asleep");
    const double frames = double(state.iterations()) * kFrames;
    vbench::ReportGoal(state, "ratio", scene.controllerSeconds / scene.stepSeconds, vbench::Goal::AtMost, 1.5);
    state.counters["updates_per_ms"] = frames * kBodies / (scene.controllerSeconds * 1000.0);
    state.counters["step_ms"] = scene.stepSeconds * 1000.0 / frames;
}

} // namespace

BENCHMARK(BodyControllerPasses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv)
{
    GlobalObjectManager::Build();
    InitCollisionTables();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
