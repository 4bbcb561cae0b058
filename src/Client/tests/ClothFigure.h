// Cloth on a small figure: a chain of five bones "b0".."b4" skinning a strip, a 3 x 3 cloth grid
// with its springs, the process's physics manager with the demo configuration (its "Canvas"
// material), and a definition whose cloth bones are b2 to b4, with a box on b0 and a capsule on
// b0 and b1. Shared by the animator's tests, its threading tests and its benchmark.
#pragma once

#include "Client/characters/ClothAnimator.h"
#include "Collision/Collision.h"
#include "Core/RootServer.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "PhysicsConfig.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/VmfNode.h"
#include "world/ClothWriters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vesk::test
{

using kavrel::ClothAnimatorInit;

inline constexpr const char* kFigureModel = "clothfigure.vmf";
inline constexpr const char* kFigureCloth = "clothfigure.cloth";

class ClothFigureTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        InitCollisionTables();
        VScriptSave::Block config{VScriptSave::Block::Root{}};
        physicsconfig::BuildDemoConfig(config);
        AddFile("scripts\\Physics.veskvs", physicsconfig::FileBytes(config));
        ASSERT_NE(TPhysicsManager::m_Sg, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->Load("scripts\\Physics.veskvs"));
        AddSkeleton("clothfigure.skl", 5);
        ModelDesc desc;
        desc.meshes = {SkinnedStrip("strip", "clothfigure.skl", 5)};
        AddFile(kFigureModel, writers::ModelFile(desc));
        const worldfile::ClothMeshDesc mesh = worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f);
        worldfile::ClothBytes file = worldfile::ClothChunk(mesh);
        const worldfile::ClothBytes springs =
            worldfile::ClothSpringsChunk(worldfile::ClothSpringsFor(mesh, 1.0f));
        file.insert(file.end(), springs.begin(), springs.end());
        AddFile(kFigureCloth, Bytes(file.begin(), file.end()));
    }

    void TearDown() override
    {
        // The cloths and shapes the test gave back go now: the manager's pools are the process's,
        // and a test that sets many cloths up would find them taken.
        if (TPhysicsManager::m_Sg != nullptr)
            TPhysicsManager::m_Sg->FlushReleases();
        ModelTest::TearDown();
        m_Root.reset();
    }

    // The definition: the cloth bones b2 to b4, a box (1, 2, 3) on b0 and a capsule of radius 0.5
    // and length 4 on b0 and b1 at half weight each, in "Canvas".
    static ClothAnimatorInit Definition()
    {
        ClothAnimatorInit init;
        init.ModelName = kFigureCloth;
        init.Material = "Canvas";
        for (int32_t i = 2; i < 5; ++i)
            init.Bones[init.NumBones++] = ("b" + std::to_string(i)).c_str();
        ClothAnimatorInit::Collider& box = init.Colliders[init.NumCollisionShapes++];
        box.Geom = ClothAnimatorInit::GEOM_BOX;
        box.Size = Vector3(1.0f, 2.0f, 3.0f);
        box.Offset = Vector3(0.0f, 0.5f, 0.0f);
        box.Bones[0] = "b0";
        box.BoneWeight[0] = 1.0f;
        box.NumBones = 1;
        ClothAnimatorInit::Collider& capsule = init.Colliders[init.NumCollisionShapes++];
        capsule.Geom = ClothAnimatorInit::GEOM_CAPSULE;
        capsule.Size = Vector3(0.5f, 4.0f, 0.0f);
        capsule.Priority = 3;
        for (const char* b : {"b0", "b1"})
        {
            capsule.Bones[capsule.NumBones] = b;
            capsule.BoneWeight[capsule.NumBones++] = 0.5f;
        }
        return init;
    }

    // A figure node of the model, placed at the translation.
    std::unique_ptr<VmfNode> NewFigure(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        auto node = std::make_unique<VmfNode>();
        EXPECT_TRUE(node->LoadModel(kFigureModel, 0));
        node->m_LocalMatrix = Matrix4::IDENTITY;
        node->m_LocalMatrix.SetTranslationPart(at);
        return node;
    }
    static SkeletonContext* SkeletonOf(VmfNode& node)
    {
        return node.GetModel().GetNumSkelContexts() > 0 ? &node.GetModel().GetSkelContext(0) : nullptr;
    }

    std::unique_ptr<RootServer> m_Root;
};

} // namespace Vesk::test
