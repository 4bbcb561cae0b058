// Ragdolls in the world: the candidates collected around a ragdoll from its node's room, and the
// contact joints of its bones (real ODE bodies in the ragdoll world) with the world's surfaces,
// their friction factors, the per-bone contact counts, idle ragdolls and the bones' impacts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/ICollisionNotify.h"
#include "World/VmfNode.h"
#include "FallingCrateFixture.h"
#include "PhysicsPassSupport.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

// A ragdoll of unit box bones that enter the ragdoll world with the controller.
class BoneRagdoll : public test::TestRagdoll
{
public:
    // Takes at most four bones, the size of m_Bones, and does not check. Each Object points at the
    // geometry, matrix and body inside its own Bone, so a ragdoll must stay where it was built; a
    // copy would still point into the first one.
    BoneRagdoll(const std::vector<Vector3>& bones, PhysicsMaterialParams* material, PhysicsTemplateParams* t)
        : m_Count(int32_t(bones.size()))
    {
        m_Material = material;
        m_Template = t;
        for (int32_t i = 0; i < m_Count; ++i)
        {
            Bone& b = m_Bones[i];
            InitCollisionGeom(&b.Geom);
            b.Geom.Size = Vector3(1, 1, 1);
            b.Matrix.SetTranslationPart(bones[size_t(i)]);
            b.Object = CollisionObject{&b.Geom, &b.Matrix, nullptr, &b.Body};
        }
    }
    // Each body joins the world first and then gets its mass, its pose from the bone's matrix and
    // this ragdoll as owner.
    void EnterPhysicsWorld(physics::World* world) override
    {
        for (int32_t i = 0; i < m_Count; ++i)
        {
            Bone& b = m_Bones[i];
            world->AddBody(b.Body);
            physics::Mass mass;
            mass.SetBoxTotal(1.0f, 1.0f, 1.0f, 1.0f);
            b.Body.SetMass(mass);
            b.Body.SetTransform(b.Matrix);
            b.Body.SetOwner(this);
        }
    }
    void LeavePhysicsWorld(physics::World* world) override
    {
        // Testing each body's world first makes the call harmless for bones that never entered or
        // have already left.
        for (int32_t i = 0; i < m_Count; ++i)
            if (m_Bones[i].Body.GetWorld() == world)
                world->RemoveBody(m_Bones[i].Body);
    }
    // A fixed box, independent of the bones. It starts at y = 0.5, below the floor's top at y = 1,
    // so the floor falls inside it and is collected.
    void GetBox(Box3& out) const override
    {
        out = Box3{{0.0f, 0.5f, 0.0f}, {10.0f, 3.0f, 10.0f}};
    }
    bool IsIdle() const override { return m_Idle; }
    int32_t GetNumBones() const override { return m_Count; }
    physics::Body* GetBoneBody(int32_t bone) override { return &m_Bones[bone].Body; }
    const CollisionObject* GetBoneCollision(int32_t bone) override { return &m_Bones[bone].Object; }
    // Writes only the second bone's factor. The others keep what the caller put there, so the
    // caller has to fill the array beforehand and give it at least two elements.
    void GetBoneFrictions(float factors[]) const override { factors[1] = 0.5f; }
    void SetBoneContacts(int32_t bone, int32_t count) override { m_BoneContacts[bone] = count; }
    // The pointer is only kept, not owned: the material must outlive its use here.
    void UseMaterial(PhysicsMaterialParams* material) { m_Material = material; }

    struct Bone
    {
        physics::Body Body;
        CollisionGeomBox Geom{};
        Matrix4 Matrix = Matrix4::IDENTITY;
        CollisionObject Object{};
    };
    Bone m_Bones[4];
    int32_t m_Count;
    // -1 means no count was ever reported, which a plain 0 could not tell from a bone without
    // contacts.
    int32_t m_BoneContacts[4] = {-1, -1, -1, -1};
    bool m_Idle = false;
};

class Listener : public ICollisionNotify
{
public:
    void OnCollisions(const PhysicsCollisionInfo* records, int32_t count) override
    {
        // Copied so that a test can read them after the call. Each delivery replaces the one
        // before.
        m_Records.assign(records, records + count);
    }
    std::vector<PhysicsCollisionInfo> m_Records;
};

class RagdollContactsTest : public test::FallingCrateTest
{
protected:
    void TearDown() override
    {
        // The order matters: the controller is taken off its node, then the node leaves the world,
        // and only then does the base class tear down. The ragdoll and the node are members and
        // are destroyed after all that. Both checks cover a test that ends before MakeRagdoll.
        if (m_Ragdoll != nullptr && m_Node != nullptr)
            m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, m_Ragdoll.get());
        if (m_Node != nullptr)
            m_World->RemoveNode(m_Node.get());
        FallingCrateTest::TearDown();
    }
    // Two bones resting 0.05 deep in the floor (its top at y = 1), on a model node in the hall.
    BoneRagdoll& MakeRagdoll()
    {
        // Call it after Load, as the tests do. A unit bone centred at y = 1.45 has its underside
        // at 0.95, which gives the 0.05 overlap with the floor.
        TPhysicsManager& manager = *TPhysicsManager::m_Sg;
        m_Ragdoll = std::make_unique<BoneRagdoll>(std::vector<Vector3>{{3, 1.45f, 5}, {6, 1.45f, 5}},
                                                  manager.GetMaterial(0), manager.GetTemplate(1));
        m_Node = std::make_unique<VmfNode>();
        const Box3 box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        m_Node->SetLocalBox(&box);
        m_Node->m_Position = Vector3(4.5f, 2.0f, 5.0f);
        m_Node->UpdateLocalTransform();
        m_Node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        m_Node->TransformChanged(3);
        m_Node->m_TypeMask = 2;
        m_World->AddNode(m_Node.get(), 0);
        m_World->SetNodeController_Impl(0, m_Node.get(), m_Ragdoll.get(), nullptr);
        return *m_Ragdoll;
    }
    void Prepare()
    {
        // Stands in for a frame's physics hand-off. It collects the candidates that
        // BuildRagdollContacts then works from and delivers the impacts of the previous pass, so
        // it comes before a contact pass and again after it when impacts are to be read.
        m_World->m_PhysicsFrameTime = 1.0f / 60.0f;
        m_World->SyncPhysics();
    }
    // The contact joints of a bone with the static world.
    static std::vector<physics::ContactJoint*> FloorJoints(physics::Body& bone)
    {
        std::vector<physics::ContactJoint*> out;
        for (int32_t i = 0; i < bone.GetNumJoints(); ++i)
        {
            physics::Joint* j = bone.GetJoint(i);
            // No second body means the joint holds the bone to the static world; joints between
            // two bodies are left out.
            if (j->GetType() == physics::JOINT_TYPE_CONTACT && j->GetBody(1) == nullptr)
                out.push_back(static_cast<physics::ContactJoint*>(j));
        }
        return out;
    }

    std::unique_ptr<VmfNode> m_Node;
    std::unique_ptr<BoneRagdoll> m_Ragdoll;
};

TEST_F(RagdollContactsTest, TheRagdollCollectsTheWorldAroundItFromItsRoomButNotItself)
{
    Load({Floor()});
    BoneRagdoll& ragdoll = MakeRagdoll();
    TWorldNodeData* record = m_World->GetNodeData(m_Node.get());
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->Area, nullptr) << "a model node in the hall";
    // Kept for comparison, because the collection changes the category of the ragdoll's own node
    // for a while to leave it out. If it were not put back, other queries would go on missing the
    // node.
    const uint32_t category = record->Item.m_Category;
    Prepare();
    EXPECT_EQ(m_World->GetNumActiveRagdolls(), 1);
    const CollisionCandidates& set = ragdoll.GetCandidates();
    ASSERT_EQ(set.NumStaticModels, 1);
    EXPECT_EQ(set.StaticModels[0], BySaveId(1)) << "the floor";
    EXPECT_EQ(set.NumNodes, 0);
    EXPECT_EQ(record->Item.m_Category, category) << "restored after the collection";

    // The candidates of the first pass are still in the set, so the next one has to clear it and
    // not merely skip the ragdoll.
    ragdoll.m_Disabled = true;
    Prepare();
    EXPECT_EQ(ragdoll.GetCandidates().NumStaticModels, 0) << "a disabled ragdoll collects nothing";
    EXPECT_EQ(m_World->GetNumActiveRagdolls(), 0);
}

TEST_F(RagdollContactsTest, EachBoneIsJointedToTheFloorWithTheRagdollsMaterialAndItsFrictionFactor)
{
    Load({Floor()});
    BoneRagdoll& ragdoll = MakeRagdoll();
    Prepare();
    m_World->BuildRagdollContacts(1.0f / 65.0f);
    const PhysicsMaterialParams& wood = *TPhysicsManager::m_Sg->GetMaterial(0);
    for (int32_t bone = 0; bone < 2; ++bone)
    {
        const std::vector<physics::ContactJoint*> joints = FloorJoints(ragdoll.m_Bones[bone].Body);
        ASSERT_FALSE(joints.empty()) << bone;
        EXPECT_EQ(ragdoll.m_BoneContacts[bone], int32_t(joints.size()));
        for (physics::ContactJoint* j : joints)
        {
            EXPECT_EQ(j->GetBody(0), &ragdoll.m_Bones[bone].Body);
            EXPECT_EQ(j->contact.surface.mode, 0x300C) << "the wood bounces";
            // The material's friction times the bone's factor: bone 1 gets half, and bone 0, which
            // GetBoneFrictions leaves alone, the full value.
            EXPECT_FLOAT_EQ(j->contact.surface.mu, wood.Friction * (bone == 1 ? 0.5f : 1.0f));
            EXPECT_EQ(j->contact.surface.soft_erp, wood.SoftErp);
            // The normal points up, from the floor towards the bone.
            EXPECT_GT(j->contact.geom.normal.y, 0.9f);
        }
    }
    EXPECT_GT(m_World->m_WorldODE_Ragdoll->GetNumContactJoints(), 0);
    // Without this the joints just built would still be counted in the loop below, which expects
    // none.
    m_World->m_WorldODE_Ragdoll->ReleaseContactJoints();

    // Idle or disabled ragdolls build nothing.
    const bool states[][2] = {{true, false}, {false, true}};
    for (const auto& s : states)
    {
        ragdoll.m_Disabled = s[0];
        ragdoll.m_Idle = s[1];
        // Set back to -1 so that any report shows; a skipped ragdoll does not even report 0. Its
        // candidates are still there from Prepare, so the state alone stops the contacts.
        ragdoll.m_BoneContacts[0] = -1;
        m_World->BuildRagdollContacts(1.0f / 65.0f);
        EXPECT_EQ(m_World->m_WorldODE_Ragdoll->GetNumContactJoints(), 0);
        EXPECT_EQ(ragdoll.m_BoneContacts[0], -1);
    }
}

TEST_F(RagdollContactsTest, BonesBounceOnlyWithABounceAndAreCarriedByAMovingFloor)
{
    Load({Floor()});
    BoneRagdoll& ragdoll = MakeRagdoll();
    TWorldModel* floor = BySaveId(1);
    ASSERT_EQ(TerrainWorld::GetModelTemplateID(floor), 0u) << "outside every template";
    struct Case
    {
        float bounce;
        Vector3 floorVelocity;
        int32_t mode;
    };
    // The first two modes differ only in bit 0x004, present when the material has a bounce. The
    // third adds 0xA2 to the plain mode, giving 0x30AA, because the floor under the bone moves.
    const Case cases[] = {
        {0.0f, {0.0f, 0.0f, 0.0f}, 0x3008},
        {0.3f, {0.0f, 0.0f, 0.0f}, 0x300C},
        {0.0f, {3.0f, 0.0f, 0.0f}, 0x3008 | 0xA2}, // sliding with the floor
    };
    for (const Case& c : cases)
    {
        PhysicsMaterialParams own{0.5f, 0.2f, c.bounce, 0.7f, 5.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
        ragdoll.UseMaterial(&own);
        m_World->SetNodeLinearVelocity(floor, c.floorVelocity);
        // Run for each case, after the floor's velocity is set and before the contacts are built.
        Prepare();
        m_World->BuildRagdollContacts(1.0f / 65.0f);
        const std::vector<physics::ContactJoint*> joints = FloorJoints(ragdoll.m_Bones[0].Body);
        ASSERT_FALSE(joints.empty());
        for (physics::ContactJoint* j : joints)
            EXPECT_EQ(j->contact.surface.mode, c.mode) << c.bounce << " " << c.floorVelocity.x;
        // Otherwise the next case would find this one's joints on the bone and compare them with
        // the wrong mode.
        m_World->m_WorldODE_Ragdoll->ReleaseContactJoints();
    }
    // The materials of the loop are gone by now, so the ragdoll gets one that lasts before
    // TearDown works with it.
    ragdoll.UseMaterial(TPhysicsManager::m_Sg->GetMaterial(0));
}

TEST_F(RagdollContactsTest, AFallingBoneRecordsAnImpactOfTheRagdollsNode)
{
    Load({Floor()});
    BoneRagdoll& ragdoll = MakeRagdoll();
    Listener listener;
    m_World->SetCollisionListener(&listener);
    Prepare();
    // Only the first bone falls. Both touch the floor, so the single record expected below shows
    // that contact alone is no impact.
    ragdoll.m_Bones[0].Body.SetLinearVel(Vector3(0.0f, -3.0f, 0.0f));
    m_World->BuildRagdollContacts(1.0f / 65.0f);
    m_World->m_WorldODE_Ragdoll->ReleaseContactJoints();
    Prepare(); // the hand-off delivers the pass's events
    // The listener is a local, so it is taken off before the first ASSERT that could leave the
    // test early with the world still pointing at it.
    m_World->SetCollisionListener(nullptr);
    ASSERT_EQ(listener.m_Records.size(), 1u) << "the resting bone makes none";
    const PhysicsCollisionInfo& info = listener.m_Records[0];
    EXPECT_EQ(info.Source, m_Node.get());
    EXPECT_EQ(info.SourceController, &ragdoll);
    EXPECT_EQ(info.Dest, BySaveId(1));
    // The speed of approach is positive: the bone moves at -3 along y against an upward normal and
    // the floor is at rest, which gives 3.
    EXPECT_NEAR(info.NormRelVelocity, 3.0f, 1e-4f);
    EXPECT_EQ(info.SourceMaterial, TPhysicsManager::m_Sg->GetMaterial(0));
}

} // namespace
} // namespace Vesk
