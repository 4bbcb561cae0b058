// The human ragdoll on the demo figure's skeleton (sized to the ragdoll template's units, a figure
// about 18 tall), over the floor of the falling-crate world: the character's record with the
// figure's bone links, a model context whose first skeleton is the figure's, and a node in the
// hall that the ragdoll controls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Animation/Skeleton.h"
#include "Animation/tests/MeshTestSupport.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/VmfNode.h"
#include "game/DemoScale.h"
#include "FallingCrateFixture.h"
#include "mesh/MeshDemo.h"

namespace Vesk::test
{

// Stands the demo figure up as a ragdoll and takes it down again in an order that suits the
// pointers between its parts. SetUp builds the skeleton, record, context and node; a test then
// loads the hall, may edit m_Info or call UseMeshes, and calls Make and Attach. m_Attached and
// m_InWorld tell TearDown what is left to undo, so a test that detaches the ragdoll itself must
// clear m_Attached.
inline writers::SkeletonDesc ScaledFigure(float scale)
{
    writers::SkeletonDesc desc = writers::DemoFigure();
    for (writers::BoneDesc& b : desc.bones)
    {
        for (float& v : b.position)
            v *= scale;
        // Entry 0 of a key is left as it is; the entries after it grow with the figure.
        for (auto& k : b.positionKeys)
            for (size_t i = 1; i < k.size(); ++i)
                k[i] *= scale;
    }
    return desc;
}

class HumanRagdollTest : public FallingCrateTest
{
protected:
    void SetUp() override
    {
        FallingCrateTest::SetUp();
        // The skeleton is loaded by this name, so the file must exist first; TearDown drops it
        // after the skeleton.
        m_File = std::make_unique<MemoryFile>("hr_figure.skel",
                                              writers::SkeletonFile(ScaledFigure(10.0f / kDemoScale)));
        m_Skeleton = Skeleton::LoadSkeleton("hr_figure.skel");
        ASSERT_NE(m_Skeleton, nullptr);
        // The template lands in m_Info, where a test can change sizes and offsets before Make.
        LoadRagdollTemplate(m_Info.m_RagdollInfo, nullptr);
        // This order is not the bodies' numbering: link 3 is the right upper arm, body 3 the left
        // forearm. A null name becomes link -1, no bone.
        const char* names[Init_HumanRagdoll::NUM_BONE_LINKS] = {
            "spine2",  "head",    "l_upperarm", "r_upperarm", "l_forearm", "r_forearm", "l_thigh", "r_thigh",
            "l_calf",  "r_calf",  "pelvis",     nullptr,      nullptr,     "l_hand",    "r_hand"};
        for (int32_t i = 0; i < Init_HumanRagdoll::NUM_BONE_LINKS; ++i)
            m_Info.BoneLinks[i] = names[i] != nullptr ? m_Skeleton->FindBone(names[i]) : -1;
        m_Context = std::make_unique<VmfModelContext>();
        m_Context->m_NumSkelContexts = 1;
        ASSERT_TRUE(m_Context->GetSkelContext(0).Initialize(m_Skeleton));
        m_Context->GetSkelContext(0).Animate(0.0f);
        m_Node = std::make_unique<VmfNode>();
        const Box3 box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        m_Node->SetLocalBox(&box);
        m_Node->m_Position = Vector3(5.0f, 1.0f, 5.0f);
        m_Node->UpdateLocalTransform();
        m_Node->m_TypeMask = 2;
    }
    void TearDown() override
    {
        // The world lets go of the controller and the node before either is destroyed.
        if (m_Attached)
            m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, m_Ragdoll.get());
        if (m_InWorld)
            m_World->RemoveNode(m_Node.get());
        m_Ragdoll.reset();
        // The context only borrows the model, which m_Model owns, so the pointer is cleared before
        // the context goes.
        if (m_Context != nullptr)
            m_Context->m_ModelRef = nullptr;
        m_Context.reset();
        if (m_Model != nullptr)
        {
            // UseMeshes allocated this array; the null pointer leaves the model's destructor
            // nothing to free twice.
            delete[] m_Model->m_Meshes;
            m_Model->m_Meshes = nullptr;
            m_Model.reset();
        }
        if (m_Skeleton != nullptr)
            m_Skeleton->Release();
        m_File.reset();
        FallingCrateTest::TearDown();
    }

    // Gives the context a model of meshes, each bound rigidly to the bone (-1: unbound).
    void UseMeshes(const std::vector<int32_t>& bones)
    {
        m_Model = std::make_unique<VmfModelRef>();
        m_Model->m_NumMeshes = int32_t(bones.size());
        m_Model->m_NumLODs = 1;
        m_Model->m_Meshes = new Mesh[bones.size()];
        for (size_t i = 0; i < bones.size(); ++i)
        {
            // The bone sits in the upper 16 bits and the skeleton context, here 0, in the lower:
            // bone 5 gives 0x50000.
            m_Model->m_Meshes[i].m_ParentBoneID = bones[i] < 0 ? -1 : bones[i] << 16;
            // A different x for each mesh tells them apart: mesh 3 is at 0.3.
            m_Model->m_Meshes[i].m_Position = Vector3(0.1f * float(i), 0.0f, 0.0f);
        }
        m_MeshMatrices.assign(bones.size(), Matrix4::IDENTITY);
        m_Context->m_ModelRef = m_Model.get();
        // The context points into m_MeshMatrices, which must keep its size while the model is in
        // use.
        m_Context->m_WorldTransforms = m_MeshMatrices.data();
    }

    RagdollSetup Setup(const RagdollInitializeState* state = nullptr)
    {
        RagdollSetup s;
        s.TemplateName = "Dynamic";
        s.MaterialName = "Wood";
        s.Node = m_Node.get();
        s.World = m_World;
        s.Context = m_Context.get();
        s.Info = &m_Info;
        s.InitializeState = state;
        return s;
    }
    NodeHumanRagdollCtrl& Make(const RagdollInitializeState* state = nullptr, bool expectOk = true)
    {
        // This destroys the previous ragdoll: detach it from the world first, and do not use a
        // reference from an earlier Make afterwards.
        m_Ragdoll = std::make_unique<NodeHumanRagdollCtrl>();
        const bool ok = m_Ragdoll->Initialize(Setup(state));
        EXPECT_EQ(ok, expectOk);
        return *m_Ragdoll;
    }
    // Into the world as the node's physics controller (the world enters it in its ragdoll world).
    void Attach()
    {
        // The node enters the world once; a later Attach just hands it the new controller.
        if (!m_InWorld)
        {
            m_Node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
            m_Node->TransformChanged(3);
            m_World->AddNode(m_Node.get(), 0);
        }
        m_InWorld = true;
        m_World->SetNodeController_Impl(0, m_Node.get(), m_Ragdoll.get(), nullptr);
        m_Attached = true;
    }
    // A hall 70 wide and 40 high with the wide floor.
    void LoadHall()
    {
        ASSERT_TRUE(LoadRooms(worldfile::BrushesPayload({WideFloor()}),
                              worldfile::BoxRoomDesc("hall", {-30, 0, -30}, {40, 40, 40})));
    }
    // A floor 24 wide whose top is at y = 1.
    static worldfile::BrushDesc WideFloor()
    {
        worldfile::BrushDesc b = Box(1, {5, 0.5f, 5});
        // Centred at x = z = 5, the floor spans -7 to 17, with the node over its middle.
        b.scale = {24, 1, 24};
        return b;
    }
    physics::World* RagdollWorld() { return m_World->m_WorldODE_Ragdoll; }

    std::unique_ptr<MemoryFile> m_File;
    Skeleton* m_Skeleton = nullptr;
    Init_HumanRagdoll m_Info{};
    std::unique_ptr<VmfModelContext> m_Context;
    std::unique_ptr<VmfModelRef> m_Model;
    std::vector<Matrix4> m_MeshMatrices;
    std::unique_ptr<VmfNode> m_Node;
    std::unique_ptr<NodeHumanRagdollCtrl> m_Ragdoll;
    bool m_Attached = false;
    bool m_InWorld = false;
};

} // namespace Vesk::test
