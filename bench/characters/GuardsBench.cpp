// A frame of 100 guards on the demo figure: each character's Update (movement, state changes
// every half second between walking, running, strafing and standing, the speed ramps, the steps,
// the turn's step times) and its pose (the machine's animations applied to its own model, the
// torso following a raised aim and the head looking round), against the reference: the animator's
// Update and Apply of the same figures' contexts on the same models, which is the pose alone.
// "ratio" is the guards' frame over the reference's, frames taken in turn (goal at most 1.25); "ms"
// is one frame of the 100 guards in milliseconds (goal within 1.5 ms of one core).
#include "../BenchTiming.h"
#include "../FigureBenchSetup.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"
#include "resvault/resvault.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;

namespace
{

constexpr int kGuards = 100;
constexpr float kDt = 1.0f / 60.0f;

struct Guards
{
    bench::FigureServers servers{"GuardsBench"};
    BaseActorTemplate tmpl;
    std::vector<std::unique_ptr<BaseCombatActor>> guards;
    int frame = 0;
    bool ready = false;

    Guards()
    {
        if (!servers.ready)
            return;
        bench::AddMemoryFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
        bench::AddMemoryFile(writers::kDemoFigureModelPath, writers::DemoFigureModel());
        bench::AddMemoryFile(writers::kDemoFigureMachinePath,
                             writers::StateMachineFile(writers::DemoFigureMachineDesc()));
        using T = BaseActorTemplate;
        tmpl.SetName("Guard");
        tmpl.m_Model = writers::kDemoFigureModelPath;
        tmpl.m_StateMachine = AnimationStateMachine::Load(writers::kDemoFigureMachinePath);
        if (tmpl.m_StateMachine == nullptr)
            return;
        std::memset(tmpl.m_States, 255, sizeof(tmpl.m_States));
        tmpl.m_States[T::ST_IDLE] = tmpl.m_States[T::ST_IDLE_RIGHT] = writers::kStIdle;
        tmpl.m_States[T::ST_WALK] = tmpl.m_States[T::ST_WALK_RIGHT] = writers::kStWalk;
        tmpl.m_States[T::ST_RUN] = tmpl.m_States[T::ST_RUN_RIGHT] = writers::kStRun;
        tmpl.m_States[T::ST_STRAFE_LEFT] = tmpl.m_States[T::ST_STRAFE_LEFT_FAST] = writers::kStStrafeLeft;
        tmpl.m_States[T::ST_STRAFE_RIGHT] = tmpl.m_States[T::ST_STRAFE_RIGHT_FAST] = writers::kStStrafeRight;
        tmpl.m_States[T::ST_WALK_BACK] = writers::kStWalkBack;
        tmpl.m_StateGroups[T::SG_STAND] = 0;
        tmpl.m_StateGroups[T::SG_CROUCH] = 1;
        tmpl.m_StateGroups[T::SG_BODY] = 2;
        std::memset(tmpl.m_Events, 255, sizeof(tmpl.m_Events));
        tmpl.m_BlenderLegs = 0;
        tmpl.m_BlenderTorso = 1;
        tmpl.m_MoveSoundTimes[T::MOVE_WALK] = {{0.3f, 0.5f, 0.0f}, 2};
        tmpl.m_MoveSoundTimes[T::MOVE_RUN] = {{0.2f, 0.35f, 0.0f}, 2};
        tmpl.m_MoveSoundTimes[T::MOVE_STRAFE_WALK] = {{0.4f, 0.0f, 0.0f}, 1};
        guards.reserve(kGuards);
        for (int i = 0; i < kGuards; ++i)
        {
            auto guard = std::make_unique<BaseCombatActor>();
            if (!guard->Initialize(nullptr, nullptr, &tmpl))
                return;
            if (i == 0)
            {
                Skeleton* skeleton = guard->GetPoseSkeleton();
                tmpl.m_TorsoBone = skeleton != nullptr ? skeleton->FindBone("chest") : -1;
                tmpl.m_HeadBone = skeleton != nullptr ? skeleton->FindBone("head") : -1;
            }
            // Half of them aim, a third look round.
            guard->SetFlag(BaseActor::F_WEAPONUP, i % 2 == 0);
            guard->m_AimYaw = 0.4f;
            guard->m_AimPitch = 0.2f;
            guard->SetFlag(BaseActor::F_LOOKAT, i % 3 == 0);
            guard->m_LookRotation.SetAxisAngle(0.5f, Vector3(0.0f, 1.0f, 0.0f));
            guards.push_back(std::move(guard));
        }
        ready = tmpl.m_TorsoBone >= 0 && tmpl.m_HeadBone >= 0;
    }

    // Every half second each guard takes the next of its moves.
    void Steer()
    {
        static constexpr uint32_t kMoves[] = {MOVE_FORWARD, MOVE_FORWARD, MOVE_LEFT,
                                              MOVE_IDLE,    MOVE_BACK,    MOVE_RIGHT};
        if (frame % 30 != 0)
            return;
        const int beat = frame / 30;
        for (int i = 0; i < kGuards; ++i)
        {
            BaseCombatActor& g = *guards[size_t(i)];
            g.m_NextMove = kMoves[(beat + i) % 6];
            g.SetRunning((beat + i) % 6 == 1);
        }
    }

    // The guards' frame: their update and their pose.
    float GuardsFrame()
    {
        Steer();
        ++frame;
        for (auto& g : guards)
        {
            g->Update(kDt);
            g->m_NodeAnimator.Update(kDt);
        }
        return guards.back()->m_MoveController.m_Motion.z;
    }

    // The reference: the animator's update and apply of the same figures.
    float AnimatorFrame()
    {
        for (auto& g : guards)
        {
            VmfAnimator::Context& ac = g->GetAnimContext().m_AnimatorContext;
            VmfModelContext& model = g->GetModelNode().GetModel();
            ac.Update(kDt);
            model.ResetTrackState();
            ac.Apply(g->m_BlenderContainers.get(), model.GetModel());
            model.SetRestPose();
        }
        return float(guards.size());
    }

    // Whether a guard posed again at once (the figures share the skeleton's bones) leaves the
    // bone and skinning matrices a whole pass over its pose gives.
    bool PosesWhole(BaseCombatActor& guard)
    {
        guard.m_NodeAnimator.Update(0.0f);
        SkeletonContext& context = guard.GetModelNode().GetModel().GetSkelContext(0);
        Skeleton* skeleton = guard.GetPoseSkeleton();
        std::vector<Matrix4> bones, skin;
        for (int32_t i = 0; i < context.GetNumMatrices(); ++i)
        {
            bones.push_back(skeleton->GetBone(i)->m_Matrix);
            skin.push_back(context.m_BonesTM[i]);
        }
        context.UpdateFromCurrentPose();
        for (int32_t i = 0; i < context.GetNumMatrices(); ++i)
            if (std::memcmp(&bones[size_t(i)], &skeleton->GetBone(i)->m_Matrix, sizeof(Matrix4)) != 0 ||
                std::memcmp(&skin[size_t(i)], &context.m_BonesTM[i], sizeof(Matrix4)) != 0)
                return false;
        return true;
    }
};

Guards& Scene()
{
    static Guards* guards = new Guards(); // kept for the process
    return *guards;
}

void GuardsFrame(benchmark::State& state)
{
    Guards& s = Scene();
    if (!s.ready)
    {
        state.SkipWithError("the demo figure's guards could not be made");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.GuardsFrame());
    state.SetItemsProcessed(state.iterations() * kGuards);
    const double guards = vbench::SecondsPerPass([&] { return s.GuardsFrame(); });
    // The two frames in turn on the same figures: timed on its own after the guards, the
    // reference would pose figures whose crossfades have all ended, a lighter pose than the
    // guards' own frame ever has.
    vbench::ReportGoal(state, "ratio",
                       vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(s.GuardsFrame()); },
                                             [&] { benchmark::DoNotOptimize(s.AnimatorFrame()); }),
                       vbench::Goal::AtMost, 1.25);
    vbench::ReportGoal(state, "ms", guards * 1000.0, vbench::Goal::AtMost, 1.5);
    // Guards that aim and look, only aim, only look and do neither.
    for (int i : {0, 2, 3, 1})
        if (!s.PosesWhole(*s.guards[size_t(i)]))
        {
            state.SkipWithError("a guard's pose differs from a whole pass over it");
            break;
        }
}

void AnimatorFrame(benchmark::State& state)
{
    Guards& s = Scene();
    if (!s.ready)
    {
        state.SkipWithError("the demo figure's guards could not be made");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.AnimatorFrame());
    state.SetItemsProcessed(state.iterations() * kGuards);
}

} // namespace

BENCHMARK(GuardsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(AnimatorFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
