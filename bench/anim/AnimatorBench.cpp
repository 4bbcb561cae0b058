// A frame of a crowd: Update and Apply of 100 characters, each bound to an animator of three
// blenders (40 bones between them, two running slots each) on a shared 40-bone skeleton whose
// curves carry a key every 1 to 3 frames, as reduced curves do. The characters with a hint
// buffer are measured against the same characters without one (bone curves then start from the
// frame before the time), in the same run on the same slots; both must pose the skeleton alike.
// "ratio" is the time of a frame with hints over the time without (goal: at most 1, the hints
// make the frame faster); "ms" is the
// time of one frame of 100 hinted characters in milliseconds.
#include "../BenchTiming.h"
#include "Animation/Skeleton.h"
#include "Animation/VmfAnimator.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "MeshSystem/VmfModelRef.h"
#include "mesh/AnimatorWriters.h"
#include "mesh/MeshWriters.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Vesk;

namespace
{

constexpr int kBones = 40;
constexpr int kCharacters = 100;
constexpr float kSpan = 600.0f; // frames of the curves
constexpr float kDt = 1.0f / 60.0f;

std::string BoneName(int i)
{
    char name[16];
    std::snprintf(name, sizeof(name), "b%d", i);
    return name;
}

struct Crowd
{
    Skeleton skeleton;
    SkeletonContext pose;
    VScript script;
    writers::Bytes image;
    VmfAnimator animator;
    VmfAnimator::BlenderContainer containers[3];
    VmfModelRef model; // no meshes: the blenders drive bones only
    std::unique_ptr<VmfAnimator::Context[]> hinted{new VmfAnimator::Context[kCharacters]};
    std::unique_ptr<VmfAnimator::Context[]> plain{new VmfAnimator::Context[kCharacters]};
    bool agree = true;

    Crowd()
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> step(1.0f, 3.0f), angle(-0.3f, 0.3f), offset(-0.1f, 0.1f);
        writers::SkeletonDesc desc;
        for (int b = 0; b < kBones; ++b)
        {
            writers::BoneDesc bone;
            bone.name = BoneName(b);
            bone.parent = b - 1;
            bone.position = {0.0f, 0.1f, 0.0f};
            for (float t = 0.0f; t < kSpan; t += step(rng))
            {
                bone.positionKeys.push_back({t, offset(rng), 0.1f + offset(rng), offset(rng)});
                const float a = angle(rng);
                bone.rotationKeys.push_back({t, 0.0f, 0.0f, std::sin(a), std::cos(a)});
            }
            bone.positionKeys.push_back({kSpan, 0.0f, 0.1f, 0.0f});
            bone.rotationKeys.push_back({kSpan, 0.0f, 0.0f, 0.0f, 1.0f});
            desc.bones.push_back(bone);
        }
        const writers::Bytes body = writers::SkeletonBody(desc);
        skeleton.Load(body.data(), body.size(), "crowd");
        pose.Initialize(&skeleton);

        // Blenders over bones 0-19, 20-39 and 10-29; two looped animations.
        writers::AnimatorDesc a;
        for (int k = 0; k < 3; ++k)
        {
            writers::AnimatorDesc::Skeleton bones{"body", {}};
            const int first = k == 0 ? 0 : k == 1 ? 20 : 10;
            for (int b = first; b < first + 20; ++b)
                bones.bones.push_back(BoneName(b));
            a.blenders.push_back({BoneName(k), {}, {bones}, ""}); // blenders b0, b1, b2
        }
        a.animations = {{"run", 0, kSpan, 0, kSpan, 25}, {"sway", 0, kSpan, 100, 500, 20}};
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        writers::AppendAnimator(root, a);
        const writers::Bytes file = writers::VScriptFile(root);
        image.assign(file.begin() + 4, file.end());
        animator.Load(script.Load(image.data(), uint32_t(image.size()), "crowd"));
        // The containers as a model with this skeleton would map them.
        for (int k = 0; k < 3; ++k)
        {
            VmfAnimator::Blender& blender = animator.GetBlender(k);
            blender.InitContainers(containers[k]);
            VmfAnimator::BlenderContainer::SkeletonEntry& entry = containers[k].m_Skeletons[0];
            entry.m_Skeleton = &skeleton;
            entry.m_BoneIDs = containers[k].m_BoneIDPool;
            for (int b = 0; b < blender.GetEntity(0).NumBones; ++b)
                entry.m_BoneIDs[entry.m_NumBones++] =
                    uint16_t(skeleton.FindBone(blender.GetEntity(0).BoneNames[b].Get()));
            containers[k].m_NumSkeletons = 1;
            blender.m_Active = 1;
        }
        std::uniform_real_distribution<float> phase(0.0f, 1.0f);
        for (int c = 0; c < kCharacters; ++c)
        {
            const float p0 = phase(rng), p1 = phase(rng);
            for (int k = 0; k < 2; ++k)
            {
                VmfAnimator::Context& context = k == 0 ? hinted[c] : plain[c];
                animator.InitializeContext(context, containers, k == 0);
                for (int b = 0; b < 3; ++b)
                {
                    context.PlayAnimation(b, 0, 0.0f, 0, 1.0f, 0, 0.0f, p0);
                    context.PlayAnimation(b, 1, 0.0f, 0, 0.6f, 0, 0.0f, p1);
                }
            }
        }
        // Both kinds pose alike, frame after frame.
        for (int f = 0; f < 30 && agree; ++f)
        {
            std::vector<Vector3> positions[2];
            for (int k = 0; k < 2; ++k)
            {
                Character(k == 0 ? hinted[0] : plain[0]);
                for (int b = 0; b < kBones; ++b)
                    positions[k].push_back(skeleton.GetBone(b)->m_Position);
            }
            for (int b = 0; b < kBones; ++b)
                agree = agree && positions[0][size_t(b)].x == positions[1][size_t(b)].x &&
                        positions[0][size_t(b)].z == positions[1][size_t(b)].z;
        }
    }

    void Character(VmfAnimator::Context& context)
    {
        context.Update(kDt);
        pose.ResetBlend();
        context.Apply(containers, &model);
    }

    float Frame(VmfAnimator::Context* contexts)
    {
        for (int c = 0; c < kCharacters; ++c)
            Character(contexts[c]);
        return skeleton.GetBone(kBones - 1)->m_Position.x;
    }
};

Crowd& Scene()
{
    static Crowd* crowd = new Crowd(); // kept for the process
    return *crowd;
}

void CrowdFrameHinted(benchmark::State& state)
{
    Crowd& s = Scene();
    if (!s.agree)
    {
        state.SkipWithError("the hinted and plain characters pose differently");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Frame(s.hinted.get()));
    state.SetItemsProcessed(state.iterations() * kCharacters);
    const double hinted = vbench::SecondsPerPass([&] { return s.Frame(s.hinted.get()); });
    const double plain = vbench::SecondsPerPass([&] { return s.Frame(s.plain.get()); });
    vbench::ReportGoal(state, "ratio", hinted / plain, vbench::Goal::AtMost, 1.0);
    state.counters["ms"] = hinted * 1000.0;
}

void CrowdFramePlain(benchmark::State& state)
{
    Crowd& s = Scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Frame(s.plain.get()));
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

} // namespace

BENCHMARK(CrowdFrameHinted)->Unit(benchmark::kMicrosecond);
BENCHMARK(CrowdFramePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
