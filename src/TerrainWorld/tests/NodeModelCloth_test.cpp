// Model cloth: the manager's pool of 32, the second work slot, binding to a model node's skeleton
// (and the refusals), the bones posed after each step, and the ray queries of the node's
// collision controller (within their range, the triangle's own normal).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MeshSystem/tests/ModelTestSupport.h"
#include "TerrainWorld/NodeModelClothController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/tests/PhysicsTestSupport.h"
#include "World/VmfNode.h"
#include "world/ClothWriters.h"

namespace Vesk
{
namespace
{

using RenderVertex = NodeClothController::RenderVertex;

// A 3 x 3 grid, 1 apart: x 0..2, y 0..-2, z 0, facing +z.
void MakeGrid(NodeClothController& cloth)
{
    const worldfile::ClothMeshDesc desc = worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f);
    std::vector<RenderVertex> v;
    std::vector<uint16_t> idx;
    for (const auto& d : desc.vertices)
    {
        RenderVertex r{};
        for (int32_t a = 0; a < 3; ++a)
        {
            r.Position[a] = d.position[size_t(a)];
            r.Normal[a] = d.normal[size_t(a)];
            r.Tangent[a] = d.tangent[size_t(a)];
        }
        r.U = d.u;
        r.V = d.v;
        v.push_back(r);
    }
    for (const auto& t : desc.triangles)
        idx.insert(idx.end(), t.index.begin(), t.index.end());
    // The literal 9 is the 3 x 3 vertex count and must change with the grid above. A failed ASSERT
    // here ends only this helper, because gtest's fatal checks return from the function they stand
    // in; the calling test runs on.
    ASSERT_TRUE(cloth.Create(1.0f, v.data(), 9, idx.data(), uint32_t(idx.size())));
}

TEST(ModelCloth, TheManagerMakesThirtyTwoOnTheSecondSlot)
{
    std::vector<INodePhysicsController*> made;
    // One attempt more than the pool holds. The 33rd request has to return null and end the loop;
    // were it served too, the count below would be 33.
    for (int32_t i = 0; i < 33; ++i)
    {
        INodePhysicsController* c = test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, 1, true);
        if (c == nullptr)
            break;
        auto* cloth = dynamic_cast<NodeModelClothController*>(c);
        ASSERT_NE(cloth, nullptr);
        EXPECT_EQ(cloth->GetClothClassID(), CLOTH_CLASSID_WORLD);
        EXPECT_EQ(cloth->GetThreadSlot(), 1u);
        made.push_back(c);
    }
    EXPECT_EQ(made.size(), 32u) << "a full pool makes none";
    // With the last argument false the same class ID gives another kind of cloth, with cloth class
    // 0. It is still handed out while all 32 model cloths are taken, so the two kinds do not
    // compete for places.
    auto* spring = test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, 0, false);
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->GetClothClassID(), 0);
    // Slots 0 and 1 are served in this test; an index of 2 is refused with null.
    EXPECT_EQ(test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, 2, false), nullptr);
    made.push_back(spring);
    made.push_back(test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, 1, false));
    // Disposes of all 34: the 32 model cloths and the two others, one on each slot.
    for (INodePhysicsController* c : made)
        test::Manager().DisposeController_Impl(c);
    INodePhysicsController* again = test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, 1, true);
    ASSERT_NE(again, nullptr) << "slots come back";
    // Its contacts come from the second slot's pool.
    auto* cloth = static_cast<NodeModelClothController*>(again);
    NodeClothController::Contact* k = cloth->NewContact();
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(NodeClothController::GetContactPool(1)->Contains(k));
    EXPECT_FALSE(NodeClothController::GetContactPool(0)->Contains(k));
    // The contact goes back through the cloth that handed it out, before that cloth itself is
    // disposed of.
    cloth->FreeContact(k);
    test::Manager().DisposeController_Impl(again);
}

TEST(ModelCloth, RaysThroughTheCollisionControllerCountWithinTheirRange)
{
    NodeModelClothController cloth;
    MakeGrid(cloth);
    Matrix4 at = Matrix4::IDENTITY;
    // The grid now covers x 10..12 and y 0..-2 at z 0. A ray at (10.5, -0.7) meets it at local
    // (0.5, -0.7), which is off both diagonals of its cell, so it falls inside one triangle
    // however the cell is split.
    at.SetTranslationPart(Vector3(10.0f, 0.0f, 0.0f));
    cloth.SetWorldTransform(at);
    NodeModelClothCollisionController collision(&cloth);
    EXPECT_EQ(collision.GetClassID(), NODECTRL_CLASSID_COLLISION);
    // The order of casts matters: the data is the address of the ICustomTrace base, which can
    // differ from the address of the whole object. A plain void pointer to the cloth need not
    // compare equal.
    EXPECT_EQ(cloth.GetClothData(), static_cast<void*>(static_cast<ICustomTrace*>(&cloth)));

    struct Case
    {
        const char* name;
        Vector3 from, to;
        bool hit;
    };
    // The two in-range rays are 6 long and cross z 0 halfway. The third stops 0.5 before the
    // cloth, and the fourth ends at z 0 and still misses, so the end of the range is exclusive.
    // The last passes 2 beyond the edge at x 12.
    const Case cases[] = {
        {"front, in range", Vector3(10.5f, -0.7f, 3.0f), Vector3(10.5f, -0.7f, -3.0f), true},
        {"from behind", Vector3(10.5f, -0.7f, -3.0f), Vector3(10.5f, -0.7f, 3.0f), true},
        {"short of the cloth", Vector3(10.5f, -0.7f, 3.0f), Vector3(10.5f, -0.7f, 0.5f), false},
        {"ends exactly on it", Vector3(10.5f, -0.7f, 3.0f), Vector3(10.5f, -0.7f, 0.0f), false},
        {"beside it", Vector3(14.0f, -0.7f, 3.0f), Vector3(14.0f, -0.7f, -3.0f), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collision.TestSegment(c.from, c.to, 0.0f), c.hit);
        NodeTraceResult r{};
        // Preset to a value no trace should leave, so the -1 expected below has to be written by
        // the trace itself.
        r.BoneId = 7;
        ASSERT_EQ(collision.TraceSegment(c.from, c.to, 0.0f, r), c.hit);
        if (c.hit)
        {
            EXPECT_NEAR(r.Point.x, 10.5f, 1e-5f);
            EXPECT_NEAR(r.Point.z, 0.0f, 1e-5f);
            EXPECT_EQ(r.BoneId, -1);
        }
        // The cloth's own query: the triangle's normal as it is, whichever side the ray comes from.
        Vector3 hit, normal;
        // Not normalised: the first case passes the direction (0, 0, -6) along with the range 6.
        const Vector3 d = c.to - c.from;
        EXPECT_EQ(cloth.TraceRay(c.from, d, d.GetLength(), &hit, &normal), c.hit);
        if (c.hit)
        {
            EXPECT_NEAR(normal.z, 1.0f, 1e-5f);
        }
        else
        {
            // A miss also writes both outputs: the point becomes the translation set above, x 10,
            // and the normal becomes zero.
            EXPECT_EQ(hit.x, 10.0f) << "no hit: the cloth's origin";
            EXPECT_EQ(normal.GetLength(), 0.0f);
        }
    }
    NodeModelClothCollisionController orphan(nullptr);
    NodeTraceResult r{};
    // A collision controller without a cloth reports a miss, even for the ray that hit above.
    EXPECT_FALSE(orphan.TraceSegment(Vector3(10.5f, -0.7f, 3.0f), Vector3(10.5f, -0.7f, -3.0f), 0.0f, r));
}

class ModelClothBinding : public test::ModelTest
{
protected:
    // Registers three files that refer to each other by name: a skeleton of 3 bones, a model with
    // a strip skinned to that skeleton, and a cloth.
    void SetUp() override
    {
        ModelTest::SetUp();
        AddSkeleton("modelcloth.skl", 3);
        test::ModelDesc desc;
        desc.meshes = {test::SkinnedStrip("strip", "modelcloth.skl", 3)};
        AddFile("modelcloth.vmf", writers::ModelFile(desc));
        const worldfile::ClothMeshDesc mesh = worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f);
        worldfile::ClothBytes file = worldfile::ClothChunk(mesh);
        const worldfile::ClothBytes springs =
            worldfile::ClothSpringsChunk(worldfile::ClothSpringsFor(mesh, 1.0f));
        // The springs follow the mesh in the same file. Both chunks are built from one
        // description, so they speak of the same 9 vertices.
        file.insert(file.end(), springs.begin(), springs.end());
        AddFile("modelcloth.cloth", test::Bytes(file.begin(), file.end()));
    }
};

TEST_F(ModelClothBinding, InitializeBindsTheModelsSkeletonOrRefuses)
{
    PhysicsTemplateParams params{};
    params.Flags = 0x5u;
    params.TemplateMaskID = 7u;
    {
        NodeModelClothController cloth;
        EXPECT_FALSE(cloth.Initialize(nullptr, "modelcloth.cloth", &params));
    }
    {
        NodeModelClothController cloth;
        VmfNode other;
        // The C++ type is still VmfNode, so the refusal comes from the class ID the node reports.
        other.m_ClassID = 3;
        EXPECT_FALSE(cloth.Initialize(&other, "modelcloth.cloth", &params));
        // The node is checked after the file is read, so a refused controller is left holding the
        // 9 vertices.
        EXPECT_EQ(cloth.GetNumVertexes(), 9u) << "refused after the cloth was loaded";
    }
    {
        NodeModelClothController cloth;
        VmfNode bare; // no model, no skeleton
        EXPECT_FALSE(cloth.Initialize(&bare, "modelcloth.cloth", &params));
        VmfNode node;
        ASSERT_TRUE(node.LoadModel("modelcloth.vmf", 0));
        // This time the node is a good one, so the absent cloth file alone must cause the refusal.
        EXPECT_FALSE(cloth.Initialize(&node, "modelcloth_missing.cloth", &params));
    }
    NodeModelClothController cloth;
    VmfNode node;
    ASSERT_TRUE(node.LoadModel("modelcloth.vmf", 0));
    ASSERT_GT(node.GetModel().GetNumSkelContexts(), 0);
    ASSERT_TRUE(cloth.Initialize(&node, "modelcloth.cloth", &params));
    EXPECT_GT(cloth.GetNumConnections(), 0u);
    ASSERT_NE(cloth.GetTemplate(), nullptr);
    // The record passed in is a local variable here; with its own copy the controller does not
    // depend on how long the caller's one lives.
    EXPECT_NE(cloth.GetTemplate(), &params) << "a copy of its own";
    EXPECT_EQ(cloth.GetTemplate()->Flags, 0x5u);
    EXPECT_EQ(cloth.GetTemplate()->TemplateMaskID, 7u);
    // One entry for each of the skeleton's 3 bones.
    EXPECT_EQ(cloth.GetTransformer().GetNumEntries(), 3);

    // After a step the bones follow the cloth: moved as a whole, every bone moves with it.
    SkeletonContext& skeleton = node.GetModel().GetSkelContext(0);
    // No gravity and steps of zero length, so the shift of 2 along z is the only thing the bones
    // can pick up. PostStep comes after Step because it carries the finished cloth over to the
    // skeleton.
    cloth.Translate(Vector3(0.0f, 0.0f, 2.0f));
    cloth.SetGravityEnabled(false);
    cloth.Step(0.0f);
    cloth.PostStep(0.0f);
    for (int32_t b = 0; b < 3; ++b)
    {
        SCOPED_TRACE(b);
        EXPECT_NEAR(skeleton.m_BonesTM[b].GetTranslation().z, 2.0f, 1e-4f);
    }

    // Its debug boxes stand at the bones: rest matrix, bone matrix, then the cloth's frame; none
    // while the cloth is disabled.
    Matrix4 frame = Matrix4::IDENTITY;
    // Set after the bones were posed, so the 100 along x can show up in the boxes only through the
    // cloth's frame, while the 2 along z can come only from the bone matrices.
    frame.SetTranslationPart(Vector3(100.0f, 0.0f, 0.0f));
    cloth.SetWorldTransform(frame);
    cloth.Enable(true);
    ASSERT_EQ(cloth.GetNumBoneBoxes(), 3);
    for (int32_t b = 0; b < 3; ++b)
    {
        SCOPED_TRACE(b);
        Matrix4 model;
        skeleton.m_Skeleton->GetBone(b)->m_RestMatrix.Multiply(skeleton.m_BonesTM[b], model);
        const Vector3 at = cloth.GetBoneBox(b).GetTranslation();
        EXPECT_NEAR(at.x, model.GetTranslation().x + 100.0f, 1e-4f);
        EXPECT_NEAR(at.z, model.GetTranslation().z, 1e-4f);
        // Checks the same height without the product computed above: the rest position plus the
        // shift of 2.
        EXPECT_NEAR(at.z, skeleton.m_Skeleton->GetBone(b)->m_RestMatrix.GetTranslation().z + 2.0f, 1e-4f);
    }
    cloth.DebugDraw();
    cloth.Enable(false);
    EXPECT_EQ(cloth.GetNumBoneBoxes(), 0);
}

} // namespace
} // namespace Vesk
