// Contact joints and collision events: joints between two bodies come from the first body only,
// the surface modes, moving surfaces of nodes outside every template, the strongest event per
// source, destination and surface, and the delivery to the level's listener.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldPhysicsThread.h"
#include "Core/RootServer.h"
#include "World/ExplosionDefines.h"
#include "World/ICollisionNotify.h"
#include "World/IWorld.h"
#include "World/INode.h"
#include "FallingCrateFixture.h"
#include "PhysicsPassSupport.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

class Listener : public ICollisionNotify
{
public:
    void OnCollisions(const PhysicsCollisionInfo* records, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            m_Records.push_back(records[i]);
        ++m_Calls;
    }
    std::vector<PhysicsCollisionInfo> m_Records;
    int32_t m_Calls = 0;
};

// Records the strikes the world tells of ('EXCL').
class StrikeListener : public IMessageListener
{
public:
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        (void)value;
        if (message == TWorldTag("EXCL"))
            m_Strikes.push_back(*static_cast<const WorldStrike*>(sender));
    }
    std::vector<WorldStrike> m_Strikes;
};

class ContactsTest : public test::FallingCrateTest
{
protected:
    // The hand-off that activates and prepares, then the contacts of one main step (kept until
    // the caller releases them).
    void PrepareAndBuild()
    {
        m_World->m_PhysicsFrameTime = 1.0f / 60.0f;
        m_World->SyncPhysics();
        m_World->BuildBodyContacts(1.0f / 80.0f);
    }
    physics::Body* BodyOf(uint32_t saveId)
    {
        return static_cast<NodeBodyPhysicsController*>(BySaveId(saveId)->m_PhysicsCtrl)->GetBody();
    }
    // The contact joints attached to a body whose other body is other (null: the static world).
    static std::vector<physics::Joint*> JointsWith(physics::Body* body, physics::Body* other)
    {
        std::vector<physics::Joint*> out;
        for (int32_t i = 0; i < body->GetNumJoints(); ++i)
        {
            physics::Joint* j = body->GetJoint(i);
            if (j->GetType() != physics::JOINT_TYPE_CONTACT)
                continue;
            physics::Body* b0 = j->GetBody(0);
            physics::Body* b1 = j->GetBody(1);
            if ((b0 == body ? b1 : b0) == other)
                out.push_back(j);
        }
        return out;
    }
};

TEST_F(ContactsTest, TwoBodiesAreJointedOnceByTheFirstInListOrder)
{
    // Two crates on the floor, side by side and overlapping a little.
    Load({Floor(), Crate(2, {5, 1.45f, 5}), Crate(3, {5.95f, 1.45f, 5})});
    PrepareAndBuild();
    physics::Body* a = BodyOf(2);
    physics::Body* b = BodyOf(3);
    const std::vector<physics::Joint*> between = JointsWith(b, a);
    ASSERT_FALSE(between.empty());
    for (physics::Joint* j : between)
        EXPECT_EQ(j->GetBody(0), a) << "built by the first crate";
    EXPECT_EQ(JointsWith(a, b).size(), between.size()) << "and by no other";
    EXPECT_FALSE(JointsWith(b, nullptr).empty()) << "the second still has its floor";
    for (physics::Joint* j : JointsWith(a, nullptr))
        EXPECT_EQ(static_cast<physics::ContactJoint*>(j)->contact.surface.mode, 0x300C)
            << "a body always bounces";
    m_World->m_WorldODE->ReleaseContactJoints();
}

TEST_F(ContactsTest, SurfaceModesAndMaterials)
{
    struct Case
    {
        bool body;
        float bounce;
        int32_t mode;
    };
    const Case cases[] = {
        {true, 0.0f, 0x300C}, {false, 0.0f, 0x3008}, {false, 0.5f, 0x300C}, {false, 1e-7f, 0x3008}};
    for (const Case& c : cases)
    {
        // A private block: its own friction and bounce.
        PhysicsMaterialParams m{0.5f, 0.2f, c.bounce, 0.7f, 5.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
        physics::ContactJoint joint;
        WorldContact w;
        w.Position = Vector3(1, 2, 3);
        w.Normal = Vector3(0, 1, 0);
        w.Depth = 0.05f;
        m_World->SetContactSurface(joint, w, &m, c.body);
        EXPECT_EQ(joint.contact.surface.mode, c.mode) << c.body << " " << c.bounce;
        EXPECT_EQ(joint.contact.geom.pos, w.Position);
        EXPECT_EQ(joint.contact.geom.depth, 0.05f);
        EXPECT_EQ(joint.contact.surface.soft_erp, 0.2f);
        EXPECT_EQ(joint.contact.surface.bounce_vel, 5.0f);
        EXPECT_EQ(joint.contact.surface.mu, 0.7f);
        EXPECT_EQ(joint.contact.surface.bounce, c.bounce);
    }
}

TEST_F(ContactsTest, AMovingPlatformOutsideEveryTemplateCarriesWhatRestsOnIt)
{
    Load({Floor(), Crate(2, {5, 1.45f, 5})});
    TWorldModel* floor = BySaveId(1);
    ASSERT_EQ(TerrainWorld::GetModelTemplateID(floor), 0u);
    struct Case
    {
        Vector3 velocity;
        int32_t extraMode;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0},    // at rest: plain contacts
        {{0.02f, 0.0f, 0.0f}, 0},   // below 0.001 squared
        {{3.0f, 0.0f, 0.0f}, 0xA2}, // sliding: a tangential motion
        {{0.0f, 2.0f, 0.0f}, 0x80}, // along the normal only
    };
    for (const Case& c : cases)
    {
        m_World->SetNodeLinearVelocity(floor, c.velocity);
        PrepareAndBuild();
        const std::vector<physics::Joint*> joints = JointsWith(BodyOf(2), nullptr);
        ASSERT_FALSE(joints.empty());
        for (physics::Joint* j : joints)
        {
            const physics::Contact& contact = static_cast<physics::ContactJoint*>(j)->contact;
            EXPECT_EQ(contact.surface.mode, 0x300C | c.extraMode) << c.velocity.x << " " << c.velocity.y;
            if (c.extraMode == 0xA2)
            {
                EXPECT_FLOAT_EQ(contact.surface.motion1, 3.0f);
                EXPECT_FLOAT_EQ(contact.fdir1.x, 1.0f);
            }
            if (c.extraMode == 0x80)
            {
                EXPECT_FLOAT_EQ(contact.surface.motionN, 2.0f);
            }
        }
        m_World->m_WorldODE->ReleaseContactJoints();
        BodyOf(2)->Enable();
    }
    m_World->SetNodeLinearVelocity(floor, Vector3(0, 0, 0));
}

TEST_F(ContactsTest, ImpactsBecomeOneEventPerPairAndAreDelivered)
{
    Listener listener;
    m_World->SetCollisionListener(&listener);
    Load({Floor(), Crate(2, {5, 3, 5})});
    for (int32_t i = 0; i < 40 && listener.m_Records.empty(); ++i)
        Frame(1.0f / 60.0f);
    ASSERT_FALSE(listener.m_Records.empty()) << "the landing";
    const PhysicsCollisionInfo& landing = listener.m_Records[0];
    EXPECT_EQ(landing.Source, BySaveId(2));
    EXPECT_EQ(landing.Dest, BySaveId(1));
    EXPECT_GT(landing.NormRelVelocity, 5.0f);
    // Without model parameters of its own the crate sounds as its material.
    ASSERT_NE(landing.SourceSoundTag, nullptr);
    EXPECT_STREQ(landing.SourceSoundTag, "Wood");
    EXPECT_EQ(listener.m_Calls, 1) << "one delivery per hand-off";
    EXPECT_EQ(BySaveId(2)->m_CollisionInfoIndex, 0xFFFF) << "indices reset after the delivery";
    m_World->SetCollisionListener(nullptr);
}

TEST_F(ContactsTest, TheStrongestEventPerSourceDestinationAndSurfaceIsKept)
{
    Load({Floor(), Box(2, {5, 2, 5}), Box(3, {7, 2, 5})});
    INode* source = BySaveId(2);
    auto info = [&](INode* dest, float speed, const void* surface)
    {
        PhysicsCollisionInfo i;
        i.Source = source;
        i.Dest = dest;
        i.DestSurface = surface;
        i.NormRelVelocity = speed;
        return i;
    };
    static const int surfaceA = 0, surfaceB = 0;
    m_World->AddCollisionInfo(info(BySaveId(1), 2.0f, &surfaceA));
    m_World->AddCollisionInfo(info(BySaveId(1), 5.0f, &surfaceA));
    m_World->AddCollisionInfo(info(BySaveId(1), 3.0f, &surfaceA));
    m_World->AddCollisionInfo(info(BySaveId(1), 1.0f, &surfaceB));
    m_World->AddCollisionInfo(info(BySaveId(3), 1.0f, &surfaceA));
    ASSERT_EQ(m_World->GetNumCollisionInfo(), 3);
    EXPECT_EQ(m_World->GetCollisionInfo(0).NormRelVelocity, 5.0f) << "the larger speed replaces";
    EXPECT_EQ(m_World->GetCollisionInfo(0).Next, &m_World->GetCollisionInfo(1)) << "the chain link is kept";
    EXPECT_EQ(m_World->GetCollisionInfo(1).Next, &m_World->GetCollisionInfo(2));
    EXPECT_EQ(source->m_CollisionInfoIndex, 0);

    // At most 256 records a pass: further sources are dropped.
    std::vector<std::unique_ptr<INode>> sources;
    for (int32_t i = 0; i < 300; ++i)
    {
        sources.push_back(std::make_unique<INode>());
        PhysicsCollisionInfo more;
        more.Source = sources.back().get();
        more.NormRelVelocity = 1.0f;
        m_World->AddCollisionInfo(more);
    }
    EXPECT_EQ(m_World->GetNumCollisionInfo(), MAX_COLLISION_INFO);
    EXPECT_EQ(sources.back()->m_CollisionInfoIndex, 0xFFFF);
    // So is a new surface of a source that has records already; its chain stays as it was.
    static const int surfaceC = 0;
    m_World->AddCollisionInfo(info(BySaveId(1), 9.0f, &surfaceC));
    EXPECT_EQ(m_World->GetNumCollisionInfo(), MAX_COLLISION_INFO);
    EXPECT_EQ(m_World->GetCollisionInfo(2).Next, nullptr);

    // A removed node leaves the events; the delivery resets every index.
    m_World->ForgetCollisionEvents(BySaveId(3));
    EXPECT_EQ(m_World->GetCollisionInfo(2).Dest, nullptr);
    m_World->DeliverCollisionEvents();
    EXPECT_EQ(m_World->GetNumCollisionInfo(), 0);
    EXPECT_EQ(source->m_CollisionInfoIndex, 0xFFFF);
    EXPECT_EQ(sources.front()->m_CollisionInfoIndex, 0xFFFF);
}

// Two crates fall on the floor, the second from higher up; the world tells its message listener
// of strikes on a breakable model only: nothing while the floor is plain, the second landing once
// it is breakable.
TEST_F(ContactsTest, ABodyStrikingABreakableModelIsToldToTheMessageListener)
{
    Listener events;
    StrikeListener strikes;
    m_World->SetCollisionListener(&events);
    m_World->SetMessageListener(&strikes);
    Load({Floor(), Crate(2, {5, 3, 5}), Crate(3, {8, 8, 8})});
    auto landed = [&](uint32_t saveId)
    {
        for (const PhysicsCollisionInfo& r : events.m_Records)
            if (r.Source == BySaveId(saveId) || r.Dest == BySaveId(saveId))
                return true;
        return false;
    };
    for (int32_t i = 0; i < 40 && !landed(2); ++i)
        Frame(1.0f / 60.0f);
    ASSERT_TRUE(landed(2));
    ASSERT_FALSE(landed(3)) << "the second crate is still falling";
    EXPECT_TRUE(strikes.m_Strikes.empty()) << "a plain floor";

    ExplosionDefines::ExplosionModel model;
    BySaveId(1)->m_ExplosionModel = &model;
    for (int32_t i = 0; i < 120 && strikes.m_Strikes.empty(); ++i)
        Frame(1.0f / 60.0f);
    ASSERT_FALSE(strikes.m_Strikes.empty()) << "the second landing";
    bool second = false;
    for (const WorldStrike& s : strikes.m_Strikes)
    {
        EXPECT_EQ(s.Object, m_World->NodeToObject(BySaveId(1)));
        second = second || s.Node == BySaveId(3);
    }
    EXPECT_TRUE(second);
    BySaveId(1)->m_ExplosionModel = nullptr;
    m_World->SetMessageListener(nullptr);
    m_World->SetCollisionListener(nullptr);
}

// A scripted mover: a unit box at a point, moving at its velocity, that counts its contacts.
class ScriptedBox : public test::TestScript
{
public:
    explicit ScriptedBox(const Vector3& at, const PhysicsTemplateParams* t)
    {
        InitCollisionGeom(&m_Geom);
        m_Geom.Size = Vector3(1, 1, 1);
        m_Matrix.SetTranslationPart(at);
        m_Object = CollisionObject{&m_Geom, &m_Matrix, nullptr, nullptr};
        m_Collision = &m_Object;
        m_Template = const_cast<PhysicsTemplateParams*>(t);
        m_ScriptFlags = SCRIPT_COLLIDES;
    }
    void GetSweptBox(float h, Box3& out) override
    {
        (void)h;
        const Vector3 p = m_Matrix.GetTranslation();
        out = Box3{p - Vector3(0.6f, 0.6f, 0.6f), p + Vector3(0.6f, 0.6f, 0.6f)};
    }
    void BeginContacts() override { ++m_Phases; }
    void OnBlockingContact(const WorldContact& contact) override { m_Blocked.push_back(contact.TouchedNode); }

    CollisionGeomBox m_Geom{};
    Matrix4 m_Matrix = Matrix4::IDENTITY;
    CollisionObject m_Object{};
    int32_t m_Phases = 0;
    std::vector<INode*> m_Blocked;
};

TEST_F(ContactsTest, AScriptedBodyIsBlockedByWhatItsTemplateBlocksAndPushesWhatItPushes)
{
    Load({Floor(), Crate(2, {5, 1.5f, 5})});
    // Against the crate's -z face, moving into it.
    ScriptedBox mover(Vector3(5, 1.5f, 4.1f), TPhysicsManager::m_Sg->GetTemplate(1));
    mover.m_Velocity = Vector3(0, 0, 3);
    INode node;
    node.m_LocalMatrix.SetTranslationPart(Vector3(5, 1.5f, 4.1f));
    mover.SetNode(&node);
    m_World->m_ControllerLists.Get(TWCL_SCRIPT).AddTail(&mover.m_WorldLink);

    m_World->m_PhysicsFrameTime = 1.0f / 60.0f;
    m_World->SyncPhysics(); // wakes the crate and collects the mover's candidates
    m_World->SyncPhysics(); // the mover collides with the crate that now has its body
    EXPECT_EQ(m_World->GetNumScriptColliders(), 1);
    EXPECT_EQ(mover.m_Phases, 2);
    ASSERT_FALSE(mover.m_Blocked.empty());
    for (INode* n : mover.m_Blocked)
        EXPECT_EQ(n, BySaveId(2)) << "the floor is outside every template: not a blocker";
    auto* crate = static_cast<NodeBodyPhysicsController*>(BySaveId(2)->m_PhysicsCtrl);
    ASSERT_GT(crate->GetNumImpacts(), 0) << "the push waits for the crate's next step";
    EXPECT_GT(crate->GetImpact(0).Normal.z, 0.5f) << "pushed along the mover's motion";
    EXPECT_GT(crate->GetImpact(0).VelN, 0.0f);

    mover.m_Disabled = true;
    m_World->SyncPhysics();
    EXPECT_EQ(m_World->GetNumScriptColliders(), 0);
    EXPECT_EQ(mover.m_Phases, 2) << "a disabled mover does not collide";
    m_World->m_ControllerLists.Get(TWCL_SCRIPT).Remove(&mover.m_WorldLink);
}

} // namespace
} // namespace Vesk
