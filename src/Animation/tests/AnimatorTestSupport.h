// What the animator's tests share: a small rigged model from the model writer (a skinned body on a
// three-bone skeleton with curves over frames 0 to 30, and a lamp mesh moved by a position track),
// an animator configuration of two blenders over it, and the bound context.
#pragma once

#include "Animation/VmfAnimator.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "mesh/AnimatorWriters.h"

#include <memory>
#include <string>
#include <vector>

namespace Vesk::test
{

inline constexpr const char* kRigPath = "anim\\rig.skel";

// Bones "hip" (moves along x), "spine" (turns about z by 90 degrees) and "arm" (moves along z),
// keyed at frames 0 and 30.
inline writers::SkeletonDesc Rig()
{
    writers::SkeletonDesc s;
    writers::BoneDesc hip{"hip", {0, 0, 0}, {0, 0, 0, 1}, -1, {{0, 0, 0, 0}, {30, 3, 0, 0}}, {}};
    const float h = 0.70710678f;
    writers::BoneDesc spine{"spine", {0, 0.1f, 0}, {0, 0, 0, 1}, 0, {}, {{0, 0, 0, 0, 1}, {30, 0, 0, h, h}}};
    writers::BoneDesc arm{"arm", {0, 0.1f, 0}, {0, 0, 0, 1}, 1, {{0, 0, 0.1f, 0}, {30, 0, 0.1f, 3}}, {}};
    s.bones = {hip, spine, arm};
    return s;
}

// A mesh moved by a linear position track from (0, 0, 0) at frame 0 to (30, 0, 0) at frame 30.
inline writers::ModelMeshDesc TrackedBox(const std::string& name)
{
    writers::ModelMeshDesc m = Box(name, 0.1f);
    writers::TrackRecord track;
    track.type = 2;
    track.keys = {{0.0f, {0, 0, 0, 0}}, {30.0f, {30, 0, 0, 0}}};
    m.tracks.push_back({"APOS", writers::TrackRecordBytes(track, false)});
    return m;
}

// The animator configuration of the tests (the writer's rig animator).
inline void RigAnimator(VScriptSave::Block& root)
{
    writers::AppendAnimator(root, writers::RigAnimatorDesc());
}

class AnimatorTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        AddFile(kRigPath, writers::SkeletonFile(Rig()));
        ModelDesc desc;
        desc.meshes = {SkinnedStrip("body", kRigPath, 3), TrackedBox("lamp")};
        m_Model = FromDesc(desc);
        ASSERT_NE(nullptr, m_Model);
        m_Model->AddRef();
        ASSERT_TRUE(m_Instance.Bind(m_Model, 0));
        m_Skeleton = m_Model->GetMesh(0, 0)->m_Skeleton;
        ASSERT_NE(nullptr, m_Skeleton);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        RigAnimator(root);
        LoadAnimator(root);
    }
    void TearDown() override
    {
        m_Context.ClearAll();
        m_Containers.reset();
        m_Animator.ClearAll();
        m_Instance.ClearAll();
        if (m_Model != nullptr)
            m_Model->Release();
        ModelTest::TearDown();
    }

    // Loads the animator from the tree, sets up its containers on the model and binds the context.
    void LoadAnimator(const VScriptSave::Block& root, bool hints = true)
    {
        m_Context.ClearAll();
        m_Containers.reset();
        const VScriptBlock* block = LoadTree(m_Script, root, m_Image);
        ASSERT_NE(nullptr, block);
        ASSERT_TRUE(m_Animator.Load(block));
        m_Containers = std::make_unique<VmfAnimator::BlenderContainer[]>(size_t(m_Animator.GetNumBlenders()));
        for (int32_t b = 0; b < m_Animator.GetNumBlenders(); ++b)
            if (m_Animator.GetBlender(b).InitContainers(m_Containers[size_t(b)]))
                m_Animator.GetBlender(b).SetupContainer(m_Model, m_Containers[size_t(b)]);
        ASSERT_TRUE(m_Animator.InitializeContext(m_Context, m_Containers.get(), hints));
    }

    int32_t Anim(const char* name) const { return m_Animator.FindAnimation(name); }
    Skeleton::Bone& Bone(const char* name) { return *m_Skeleton->GetBone(m_Skeleton->FindBone(name)); }
    Mesh& Lamp() { return *m_Model->GetMesh(0, 1); }
    // One frame of the owner: Update, ResetTrackState, Apply.
    void Frame(float dt)
    {
        m_Context.Update(dt);
        m_Instance.ResetTrackState();
        m_Context.Apply(m_Containers.get(), m_Model);
    }

    VmfModelRef* m_Model = nullptr;
    VmfModelContext m_Instance;
    Skeleton* m_Skeleton = nullptr;
    VScript m_Script;
    Bytes m_Image;
    VmfAnimator m_Animator;
    std::unique_ptr<VmfAnimator::BlenderContainer[]> m_Containers;
    VmfAnimator::Context m_Context;
};

// Records the callbacks of a context.
struct CallbackLog
{
    struct Stop
    {
        int32_t animation;
        int32_t parameter;
    };
    struct Event
    {
        int32_t id;
        int32_t blender;
        float past;
    };
    std::vector<Stop> stops;
    std::vector<Event> events;

    static void OnStop(VmfAnimator::Context*, int32_t animation, void* user, int32_t parameter)
    {
        static_cast<CallbackLog*>(user)->stops.push_back({animation, parameter});
    }
    static void OnEvent(VmfAnimator::Context*, int32_t id, int32_t blender, float past, void* user)
    {
        static_cast<CallbackLog*>(user)->events.push_back({id, blender, past});
    }
};

} // namespace Vesk::test
