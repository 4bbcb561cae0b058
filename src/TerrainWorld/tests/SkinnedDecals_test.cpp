// Skinned decals after a saved game was loaded: each finds its model through the load's pointer
// table and is hung back on it only while the model's mesh still has the saved skin signature.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/ILoad.h"
#include "ImageWriter.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/VmfNode.h"

namespace Vesk::test
{
namespace
{

using TWorldUtility::DecalSkinned;

class SkinnedDecalsTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        AddSkeleton("chain.skl", 3);
        m_World = new TerrainWorld();
    }
    void TearDown() override
    {
        ILoad::ClearPointers();
        m_Nodes.clear();
        m_World->Shutdown();
        delete m_World;
        ModelTest::TearDown();
    }
    // A node with a skinned strip of three bones; lean moves its third vertex in depth.
    VmfNode& Figure(float lean)
    {
        ModelDesc desc;
        ModelMeshDesc strip = SkinnedStrip("strip", "chain.skl", 3);
        strip.vertices[2][2] += lean;
        desc.meshes = {strip};
        desc.hasBox = true;
        desc.box = {0.0f, 0.0f, 0.0f, 1.0f, 0.3f, 0.1f};
        VmfModelRef* model = FromDesc(desc, MESHLOAD_KEEP_POSITIONS | MESHLOAD_KEEP_SKIN);
        EXPECT_NE(model, nullptr);
        m_Nodes.push_back(std::make_unique<VmfNode>());
        EXPECT_TRUE(m_Nodes.back()->GetModel().Bind(model, 0));
        return *m_Nodes.back();
    }
    static uint32_t Signature(VmfNode& node, int32_t mesh = 0)
    {
        return TerrainWorld::ComputeSkinSignature(*node.GetModel().GetModel()->GetMesh(0, mesh), mesh);
    }
    // A saved skinned decal of the model saved under id, with the signature given.
    DecalSkinned* Saved(uint32_t id, uint32_t signature, int32_t mesh = 0, int32_t vertices = 4)
    {
        DecalSkinned* d = m_World->GetDecalState().Skinned().New();
        EXPECT_NE(d, nullptr);
        d->m_SavedModel = id;
        d->m_MeshIndex = mesh;
        d->m_PlacementKey = signature;
        const float v[40] = {}; // room for 8 vertices
        const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(d->SetGeometry(v, vertices, i, 6));
        return d;
    }
    static int32_t CountSkinned(VmfNode& node)
    {
        int32_t n = 0;
        for (DecalManager* m = node.GetModel().GetDecals().GetFirst(); m != nullptr; m = m->m_Next)
            n += m->m_OwnerWord == DecalSkinned::kUserId ? 1 : 0;
        return n;
    }

    TerrainWorld* m_World = nullptr;
    std::vector<std::unique_ptr<VmfNode>> m_Nodes;
};

TEST_F(SkinnedDecalsTest, OnlyDecalsWhoseMeshKeptItsSignatureAreRestored)
{
    VmfNode& figure = Figure(0.0f);
    VmfNode& changed = Figure(2.0f);
    const uint32_t signature = Signature(figure);
    ASSERT_NE(signature, Signature(changed)) << "a moved vertex changes the signature";
    ILoad::RegisterPointer(&figure, 7);
    ILoad::RegisterPointer(&changed, 8);

    DecalSkinned* kept = Saved(7, signature);
    Saved(8, signature);                            // its model's mesh changed
    Saved(7, DecalSkinned::kNoSignature);           // saved without a signature
    Saved(7, signature, 1);                         // no such mesh
    Saved(9, signature);                            // its model is not in this load
    Saved(7, signature, 0, 6);                      // the same texture and mesh again
    const std::string tga = imagewriter::Tga(2, 2, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFF808080u; });
    AddFile("blood.tga", Bytes(tga.begin(), tga.end()));
    Texture* blood = g_pRenderSg->CreateTexture("blood.tga");
    ASSERT_NE(blood, nullptr);
    Saved(7, signature, 0, 3)->m_Texture = blood;   // another texture on the same mesh
    TWorldSkinnedDecals& skinned = m_World->GetDecalState().Skinned();
    ASSERT_EQ(skinned.NumInUse(), 7);

    m_World->RestoreSkinnedDecals();
    EXPECT_EQ(skinned.NumInUse(), 2);
    EXPECT_EQ(CountSkinned(figure), 2);
    EXPECT_EQ(CountSkinned(changed), 0);
    EXPECT_EQ(skinned.m_NumVertices, 4 + 3);
    EXPECT_EQ(kept->m_Model, &figure);
    EXPECT_EQ(kept->GetTransform(), &figure.GetModel().GetWorldMatrix(0));
    EXPECT_NE(m_World->GetFlags() & TWF_NO_SKINNED_DECALS, 0u) << "the projection shaders are missing here";

    // The model empties its decal list: the decal leaves the world's list and its count.
    figure.GetModel().GetDecals().DeleteAll();
    EXPECT_EQ(skinned.NumInUse(), 0);
    EXPECT_EQ(skinned.m_NumVertices, 0);
    blood->Release();
}

TEST_F(SkinnedDecalsTest, TimesAreRebasedAndTheSignatureIsDefinedForAnyPosition)
{
    DecalSkinned* d = Saved(1, 5);
    d->m_Time = 2.5f;
    m_World->RebaseDecalTimes(10.0f);
    EXPECT_FLOAT_EQ(d->m_Time, 7.5f);

    // Positions out of the integer range or not numbers convert by the one rule: the same mesh
    // gives the same signature every time.
    for (float odd : {std::numeric_limits<float>::quiet_NaN(), 3.0e38f, -3.0e38f})
    {
        VmfNode& a = Figure(odd);
        VmfNode& b = Figure(odd);
        EXPECT_EQ(Signature(a), Signature(b)) << odd;
    }
}

} // namespace
} // namespace Vesk::test
