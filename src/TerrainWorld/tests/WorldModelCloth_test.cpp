// A world model with cloth: a brush of a skinned model whose record carries a cloth init gets,
// when its physics is activated, a model cloth set up from the record and the brush's material,
// beside the collision controller that answers the node's rays; deactivated, both go back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MeshSystem/tests/ModelTestSupport.h"
#include "TerrainWorld/NodeModelClothController.h"
#include "TerrainWorld/TWorldModelsPhysicsInit.h"
#include "BodyCollisionFixture.h"
#include "world/ClothWriters.h"
#include "world/WorldModelWriters.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

std::string Joined(const test::LogLines& log)
{
    std::string all;
    for (const std::string& line : log.lines)
        all += line + "\n";
    return all;
}

class WorldModelClothTest : public test::BodyCollisionTest
{
protected:
    void SetUp() override
    {
        BodyCollisionTest::SetUp();
        AddFile("wmcloth.skl", writers::SkeletonFile(test::Chain(3)));
        writers::ModelDesc model;
        model.meshes = {test::SkinnedStrip("strip", "wmcloth.skl", 3)};
        AddFile("wmcloth.vmf", writers::ModelFile(model));
        const ClothMeshDesc mesh = ClothGrid(3, 3, 2.0f, 2.0f, 1.0f);
        ClothBytes file = ClothChunk(mesh);
        const ClothBytes springs = ClothSpringsChunk(ClothSpringsFor(mesh, 1.0f));
        file.insert(file.end(), springs.begin(), springs.end());
        AddFile("wmcloth.cloth", Bytes(file.begin(), file.end()));
        // A state file that loads into the cloth cache but is no cloth state.
        const std::string notAState = "not a state";
        AddFile("wmcloth_bad.state", Bytes(notAState.begin(), notAState.end()));
    }

    // A record asking for every setting the set-up hands on.
    static ClothInitDesc FullInit()
    {
        ClothInitDesc d;
        d.version = 4098;
        d.name = "wmcloth.cloth";
        // Switch bits 0, 1, 4, 7; world gravity (0x40); m_TMState 0x80 (0x20); sphere and box.
        d.flags = 0x1 | 0x2 | 0x10 | 0x80 | 0x20 | 0x40 | 0x100 | 0x200;
        d.a = 7.5f;
        d.b = 30.0f;
        d.c = 1;
        d.d = 4; // wave 3
        d.wind = {1.0f, 0.0f, 0.0f};
        d.e = 0.05f;
        d.f = 2;
        d.countA = 2;
        d.attachments = {{2, 3, 77, {0.5f, 0.25f, -0.75f}}, {9, 3, 1, {}}}; // the second past the mesh
        d.countB = 2;
        ClothInitDesc::Collider sphere;
        sphere.kind = 1;
        sphere.size = {0.4f, 0.0f, 0.0f};
        sphere.matrix[12] = 1.0f; // at (1, -1, 0.5) in the cloth's frame
        sphere.matrix[13] = -1.0f;
        sphere.matrix[14] = 0.5f;
        ClothInitDesc::Collider unknown;
        unknown.kind = 9;
        d.colliders = {sphere, unknown};
        d.sphereRadius = 4.0f;
        d.boxMin = {-10.0f, -10.0f, -10.0f};
        d.boxMax = {10.0f, 10.0f, 10.0f};
        d.stateName = "wmcloth_bad.state";
        return d;
    }
    static BrushDesc ClothBrush(const ClothInitDesc& init, uint8_t material)
    {
        BrushDesc b;
        b.saveId = 82;
        b.name = "wmcloth.vmf";
        b.position = {5.0f, 2.0f, 5.0f};
        b.hasPhysics = true;
        b.physics.a = material;
        b.physics.templateIndex = 0;
        const Bytes record = ClothInitBytes(init);
        BrushSubChunk sub;
        sub.tag = ChunkTag("CLTH");
        sub.payload = record;
        b.subChunks.push_back(sub);
        return b;
    }
    static NodeModelClothController* Cloth(TWorldModel& m)
    {
        return m.m_PhysicsCtrl != nullptr &&
                       m.m_PhysicsCtrl->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_CLOTH)
                   ? dynamic_cast<NodeModelClothController*>(m.m_PhysicsCtrl)
                   : nullptr;
    }
};

TEST_F(WorldModelClothTest, TheRecordSetsUpTheModelsClothAndItsCollision)
{
    test::LogLines log;
    Load({ClothBrush(FullInit(), 0)});
    TWorldModel* model = BySaveId(82);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->m_TMState & TMS_CLOTH, 0u);
    ASSERT_GT(model->GetModel().GetNumSkelContexts(), 0);
    ASSERT_TRUE(model->ActivatePhysics()) << Joined(log);
    NodeModelClothController* cloth = Cloth(*model);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->GetTransformer().GetNumEntries(), 3) << "bound to the model's bones";
    EXPECT_EQ(cloth->GetTemplate()->TemplateMaskID, TPhysicsManager::m_Sg->GetTemplate(0)->TemplateMaskID);

    const uint32_t f = cloth->GetFlags();
    using C = NodeClothController;
    EXPECT_NE(f & C::FLAG_WORLD_TRIANGLES, 0u);
    EXPECT_NE(f & C::FLAG_WIND, 0u);
    EXPECT_EQ(f & C::FLAG_STEP_10, 0u) << "bit 2 clear";
    EXPECT_EQ(f & C::FLAG_STEP_20, 0u) << "bit 3 clear";
    EXPECT_NE(f & C::FLAG_STEP_100, 0u);
    EXPECT_NE(f & C::FLAG_WIND_ACTIVE, 0u);
    EXPECT_NE(f & C::FLAG_SPHERE_CONSTRAINT, 0u);
    EXPECT_NE(f & C::FLAG_SIMULATE_BOX, 0u);
    const Vector3 g = TPhysicsManager::m_Sg->GetGravity(NODECTRL_CLASSID_PHYSICS_CLOTH);
    EXPECT_EQ(cloth->GetGravity().y, g.y);
    EXPECT_NE(model->m_TMState & TMS_PHYSICS_INIT, 0u);

    EXPECT_EQ(cloth->GetWindRadius(), 30.0f);
    EXPECT_EQ(cloth->GetWindMode(), 1u);
    EXPECT_EQ(cloth->GetWindWave(), 3u);
    EXPECT_EQ(cloth->GetWindDirection()->x, 1.0f);
    EXPECT_FLOAT_EQ(cloth->GetCollisionMargin(), 0.05f);
    EXPECT_EQ(cloth->GetIntegrationMethod(), 2);
    EXPECT_EQ(cloth->GetIterations(), 5);
    EXPECT_EQ(cloth->GetStepLimit(), 7.5f);

    // The first attachment reaches vertex 2; the one past the mesh is refused with a warning.
    const NodeClothController::VertexConfig& attached = *cloth->GetVertexesData()[2].pConfig;
    EXPECT_EQ(attached.AttachKind, 3u);
    EXPECT_EQ(attached.AttachData, 77u);
    EXPECT_EQ(attached.AttachPosLS[0], 0.5f);
    EXPECT_EQ(attached.AttachPosLS[1], 0.25f);
    EXPECT_EQ(attached.AttachPosLS[2], -0.75f);
    EXPECT_TRUE(log.Contains("index < m_NumVertexes")) << Joined(log);
    // The sphere is the cloth's own collider; the unknown kind is refused.
    ASSERT_EQ(cloth->GetNumStaticColliders(), 1u);
    ASSERT_GE(cloth->GetNumColliders(), 1u);
    const NodeClothController::Collider& own = cloth->GetCollider(0);
    ASSERT_NE(own.Object, nullptr);
    ASSERT_EQ(own.Object->Geom->ClassID, COLOBJ_CLASSID_SPHERE);
    EXPECT_FLOAT_EQ(static_cast<const CollisionGeomSphere*>(own.Object->Geom)->Radius, 0.4f);
    EXPECT_EQ(own.CurTransform.GetTranslation().x, 1.0f) << "placed by the record's matrix";
    EXPECT_EQ(own.CurTransform.GetTranslation().y, -1.0f);
    EXPECT_EQ(own.CurTransform.GetTranslation().z, 0.5f);
    EXPECT_EQ(own.CurTransform.m[0][0], 1.0f);
    EXPECT_TRUE(log.Contains("WARNING: Cloth physics of <wmcloth.vmf>: collider 1 (kind 9) refused"))
        << Joined(log);
    EXPECT_TRUE(log.Contains("WARNING: Can't load cloth state: <wmcloth_bad.state>")) << Joined(log);

    // The brush's material: its wind factor and density, the mass from the density.
    const TPhysicsManager::Material* wood = TPhysicsManager::m_Sg->GetMaterial(0);
    EXPECT_EQ(cloth->GetClothMaterial().Coeff[11], wood->WindFactor);
    EXPECT_EQ(cloth->GetClothMaterial().Coeff[ClothMaterial::COEFF_AREA_DENSITY], wood->ClothDensity);
    EXPECT_NEAR(cloth->GetMass(), wood->ClothDensity * 4.0f, 1e-5f) << "the grid is 2 x 2";
    EXPECT_EQ(cloth->GetWorldTransform().GetTranslation().x, 5.0f);

    // The node answers rays with the cloth: it hangs from (5, 2, 5) down to y = 0, x 5..7.
    auto* collision = dynamic_cast<NodeModelClothCollisionController*>(model->m_CollisionCtrl);
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(model->m_CollisionController, collision);
    EXPECT_EQ(collision->GetCloth(), cloth);
    EXPECT_NE(model->m_ClothData, nullptr);
    EXPECT_TRUE(collision->TestSegment(Vector3(5.5f, 1.5f, 6.0f), Vector3(5.5f, 1.5f, 4.0f), 0.0f));
    EXPECT_FALSE(collision->TestSegment(Vector3(8.5f, 1.5f, 6.0f), Vector3(8.5f, 1.5f, 4.0f), 0.0f));

    model->DeactivatePhysics();
    EXPECT_EQ(model->m_PhysicsCtrl, nullptr);
    EXPECT_EQ(model->m_CollisionCtrl, nullptr);
    EXPECT_EQ(model->m_CollisionController, nullptr);
    EXPECT_EQ(model->m_ClothData, nullptr);
    EXPECT_EQ(TPhysicsManager::m_Sg->GetNumQueuedControllers(), 1u);
    TPhysicsManager::m_Sg->FlushReleases();

    // Activated again, it is set up anew.
    ASSERT_TRUE(model->ActivatePhysics());
    EXPECT_NE(Cloth(*model), nullptr);
}

TEST_F(WorldModelClothTest, ADeactivatedClothComesBackWithItsPoints)
{
    Load({ClothBrush(FullInit(), 0)});
    TWorldModel* model = BySaveId(82);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->ActivatePhysics());
    NodeModelClothController* cloth = Cloth(*model);
    ASSERT_NE(cloth, nullptr);
    // The cloth's first point is moved half a unit along z through a state of its own.
    std::vector<uint8_t> state(size_t(cloth->GetStateSize()));
    ASSERT_TRUE(cloth->SaveState(state.data()));
    float z = 0.0f;
    std::memcpy(&z, state.data() + 4 + 8, 4);
    z += 0.5f;
    std::memcpy(state.data() + 4 + 8, &z, 4);
    ASSERT_TRUE(cloth->LoadState(state.data(), uint32_t(state.size())));
    const float moved[3] = {cloth->GetVertexesData()[0].Position[0], cloth->GetVertexesData()[0].Position[1],
                            cloth->GetVertexesData()[0].Position[2]};

    model->DeactivatePhysics();
    ASSERT_NE(model->m_PhysicsState, nullptr);
    EXPECT_EQ(model->m_PhysicsStateSize, state.size());
    TPhysicsManager::m_Sg->FlushReleases();
    ASSERT_TRUE(model->ActivatePhysics());
    NodeModelClothController* again = Cloth(*model);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(model->m_PhysicsState, nullptr) << "handed over and freed";
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(again->GetVertexesData()[0].Position[k], moved[k]) << k;
}

TEST_F(WorldModelClothTest, DefaultsAndRefusals)
{
    // A bare record: no gravity, no switches, no mass factor (the cloth keeps its mass), method 1.
    ClothInitDesc bare;
    bare.version = 4098;
    bare.flags = 0;
    bare.name = "wmcloth.cloth";
    bare.d = 0; // a random wave
    bare.f = 1;
    Load({ClothBrush(bare, 255)});
    TWorldModel* model = BySaveId(82);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->ActivatePhysics());
    NodeModelClothController* cloth = Cloth(*model);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->GetGravity().GetLength(), 0.0f);
    EXPECT_EQ(cloth->GetFlags() & (NodeClothController::FLAG_WIND | NodeClothController::FLAG_SIMULATE_BOX),
              0u);
    EXPECT_EQ(cloth->GetIterations(), 8);
    EXPECT_LT(cloth->GetWindWave(), 16u);
    EXPECT_NEAR(cloth->GetMass(), 1.0f, 1e-5f);
    EXPECT_EQ(model->m_TMState & TMS_PHYSICS_INIT, 0u);

    // A cloth file that is not there: the record is refused when the brush is loaded, so the
    // model has no cloth to make.
    ClothInitDesc missing = bare;
    missing.name = "wmcloth_missing.cloth";
    FreshWorld();
    test::LogLines log;
    Load({ClothBrush(missing, 0)});
    model = BySaveId(82);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->ActivatePhysics());
    EXPECT_EQ(model->m_PhysicsCtrl, nullptr);
    EXPECT_EQ(model->m_CollisionCtrl, nullptr);
    EXPECT_TRUE(
        log.Contains("WARNING: Failed to load cloth wmcloth_missing.cloth"))
        << Joined(log);

    // A model without a skeleton refuses the cloth.
    FreshWorld();
    BrushDesc box = ClothBrush(bare, 0);
    box.name = "box.vmf";
    Load({box});
    model = BySaveId(82);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->ActivatePhysics());
    EXPECT_EQ(model->m_PhysicsCtrl, nullptr);
}

} // namespace
} // namespace Vesk
