// The rigid body on worlds of box brushes: crates activated at load fall on the floor
// and come to rest, the same on every run; their shape, mass and release; the contact joints'
// surfaces and the template rules; collision events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldPhysicsThread.h"
#include "World/ICollisionNotify.h"
#include "FallingCrateFixture.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

class NodeBodyTest : public test::FallingCrateTest
{
protected:
    // Positions of the crates after seconds of 60 Hz frames.
    std::vector<Vector3> Run(const std::vector<BrushDesc>& crates, float seconds)
    {
        std::vector<BrushDesc> all = {Floor()};
        all.insert(all.end(), crates.begin(), crates.end());
        Load(all);
        for (int32_t i = 0; i < int32_t(seconds * 60.0f); ++i)
            Frame(1.0f / 60.0f);
        std::vector<Vector3> at;
        for (const BrushDesc& c : crates)
            at.push_back(BySaveId(c.saveId)->GetWorldPosition());
        return at;
    }
    NodeBodyPhysicsController* Body(uint32_t saveId)
    {
        INodeController* c = BySaveId(saveId)->m_PhysicsCtrl;
        return c != nullptr && c->GetClassID() == 5 ? static_cast<NodeBodyPhysicsController*>(c) : nullptr;
    }
};

TEST_F(NodeBodyTest, CratesActivatedAtLoadFallOnTheFloorAndRestTheSameOnEveryRun)
{
    const std::vector<BrushDesc> crates = {Crate(2, {5, 3, 5}), Crate(3, {5.2f, 5.5f, 5.1f}), Crate(4, {2, 2, 7})};
    const std::vector<Vector3> first = Run(crates, 4.0f);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NEAR(first[0].y, 1.5f, 0.05f) << "on the floor";
    EXPECT_NEAR(first[1].y, 2.5f, 0.1f) << "on the first crate";
    EXPECT_NEAR(first[2].y, 1.5f, 0.05f);
    EXPECT_NEAR(first[2].x, 2.0f, 0.05f) << "a straight fall stays where it was";
    for (uint32_t id : {2u, 3u, 4u})
        EXPECT_EQ(Body(id), nullptr) << id << " settled: asleep for more than 100 passes, its model gives the body back";

    FreshWorld();
    const std::vector<Vector3> second = Run(crates, 4.0f);
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(first[i].x, second[i].x) << i;
        EXPECT_EQ(first[i].y, second[i].y) << i;
        EXPECT_EQ(first[i].z, second[i].z) << i;
    }
}

TEST_F(NodeBodyTest, ABodyIsShapedFromItsNodeAndLeavesWithIt)
{
    Load({Floor(), Crate(2, {5, 3, 5}, 0x4)});
    TWorldModel* crate = BySaveId(2);
    ASSERT_TRUE(crate->ActivatePhysics());
    NodeBodyPhysicsController* body = Body(2);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetFlags() & NodeBodyPhysicsController::FLAG_COUNT_PASSES, 0u)
        << "a record that asks for it sends no settle notice";
    body->Enable(false);
    body->ApplyEnableRequests();
    EXPECT_TRUE(body->IsDisabled());
    EXPECT_GT(body->GetMass(), 0.0f);
    ASSERT_NE(body->GetBody()->GetWorld(), nullptr);
    EXPECT_EQ(body->GetBody()->GetWorld(), m_World->m_WorldODE);
    EXPECT_EQ(body->GetBody()->GetPosition(), Vector3(5, 3, 5));
    ASSERT_NE(body->GetCollisionObject(), nullptr);
    ASSERT_EQ(body->GetCollisionObject()->Geom->ClassID, COLOBJ_CLASSID_BOX);
    EXPECT_EQ(static_cast<CollisionGeomBox*>(body->GetCollisionObject()->Geom)->Size, Vector3(1, 1, 1));

    // Disabled, it does not fall; woken through the frame list, it does.
    for (int32_t i = 0; i < 10; ++i)
        Frame(1.0f / 60.0f);
    EXPECT_EQ(crate->GetWorldPosition().y, 3.0f);
    m_World->MarkNodeFramePhysics(crate, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    for (int32_t i = 0; i < 10; ++i)
        Frame(1.0f / 60.0f);
    EXPECT_LT(crate->GetWorldPosition().y, 2.9f);

    // Deactivated, the controller leaves the list and the world and goes back to the manager.
    crate->DeactivatePhysics();
    EXPECT_EQ(crate->m_PhysicsCtrl, nullptr);
    EXPECT_TRUE(m_World->m_ControllerLists.IsEmpty(TWCL_BODY));
    EXPECT_EQ(m_World->m_WorldODE->GetNumBodies(), 0);
    EXPECT_EQ(TPhysicsManager::m_Sg->GetNumQueuedControllers(), 1u);
    TPhysicsManager::m_Sg->FlushReleases();
}

// The world interface's physics switch: on, the object's body is made and the object waits on
// the frame list to be woken at the next hand-off; an object without physics is not listed.
TEST_F(NodeBodyTest, ObjectPhysicsSwitchedOnListsTheObjectForTheNextHandOff)
{
    Load({Floor(), Crate(2, {5, 3, 5}, 0x4)});
    TWorldModel* crate = BySaveId(2);
    ASSERT_EQ(crate->m_PhysicsCtrl, nullptr);
    ASSERT_EQ(m_World->m_FramePhysicsHead, nullptr);

    m_World->SetObjectPhysicsEnabled(m_World->GetObjectHandle(crate), true);
    EXPECT_NE(Body(2), nullptr);
    EXPECT_EQ(crate->m_FramePhysicsFlags, INode::FRAME_PHYSICS_ATLIST | INode::FRAME_PHYSICS_ACTIVATE);
    EXPECT_EQ(m_World->m_FramePhysicsHead, crate);

    TWorldModel* floor = &m_World->m_Brushes[0];
    ASSERT_NE(floor, crate);
    m_World->SetObjectPhysicsEnabled(m_World->GetObjectHandle(floor), true);
    EXPECT_EQ(floor->m_FramePhysicsFlags, 0) << "no physics: nothing to wake";

    m_World->SetObjectPhysicsEnabled(m_World->GetObjectHandle(crate), false);
    EXPECT_EQ(Body(2), nullptr);
    TPhysicsManager::m_Sg->FlushReleases();

    // The template by name; an unknown name keeps the one it has.
    TPhysicsManager& manager = *TPhysicsManager::m_Sg;
    const uint8_t before = crate->m_PhysicsTemplate;
    int32_t staticIndex = -1;
    for (int32_t i = 0; i < manager.GetNumTemplates(); ++i)
        if (manager.GetTemplate(i) == manager.FindTemplate("Static"))
            staticIndex = i;
    ASSERT_GE(staticIndex, 0);
    ASSERT_NE(int32_t(before), staticIndex);
    m_World->SetObjectPhysicsTemplate(m_World->GetObjectHandle(crate), "Static");
    EXPECT_EQ(crate->m_PhysicsTemplate, uint8_t(staticIndex));
    m_World->SetObjectPhysicsTemplate(m_World->GetObjectHandle(crate), "NoSuchTemplate");
    EXPECT_EQ(crate->m_PhysicsTemplate, uint8_t(staticIndex));
}

// A crate whose world file gives it a rotation or a place that is not a number gets no body, with
// one warning naming its model (the body's rotation ended the game, or its place spoiled every
// step); the other crates fall on.
TEST_F(NodeBodyTest, ACrateOfARotationOrPlaceThatIsNotANumberGetsNoBodyAndTheOthersFallOn)
{
    const float nan = std::nanf("");
    for (bool rotation : {true, false})
    {
        SCOPED_TRACE(rotation ? "rotation" : "place");
        worldfile::BrushDesc spoiled = Crate(3, {2, 3, 2}, 0x4);
        if (rotation)
            spoiled.rotation = {nan, 0.0f, 0.0f, 1.0f};
        else
            spoiled.position = {2.0f, nan, 2.0f};
        FreshWorld();
        Load({Floor(), Crate(2, {5, 3, 5}, 0x4), spoiled});
        test::LogLines log;
        ASSERT_TRUE(BySaveId(2)->ActivatePhysics());
        EXPECT_FALSE(BySaveId(3)->ActivatePhysics());
        EXPECT_EQ(Body(3), nullptr);
        const auto count = [&log](const char* text)
        {
            return std::count_if(log.lines.begin(), log.lines.end(),
                                 [text](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        EXPECT_EQ(
            1, count("WARNING: Body physics refused: <box.vmf> has a place or rotation that is not finite"));
        EXPECT_EQ(1, count("WARNING: "));
        for (int32_t i = 0; i < 30; ++i)
            Frame(1.0f / 60.0f);
        EXPECT_LT(BySaveId(2)->GetWorldPosition().y, 2.9f);
        EXPECT_EQ(m_World->m_WorldODE->GetNumBodies(), 1);
    }
}

TEST_F(NodeBodyTest, ADeferredImpulseReachesTheBodyMadeByTheActivation)
{
    // Above the floor: a crate pressed onto the floor is held there by its sweep sphere, which
    // starts in contact with the floor.
    Load({Floor(), Crate(2, {5, 3.5f, 5}, 0)});
    TWorldModel* crate = BySaveId(2);
    EXPECT_EQ(crate->m_PhysicsCtrl, nullptr) << "not woken at load";
    const uint16_t index = m_World->AddNodePhysicsInit(1, Vector3(5, 3.5f, 5), Vector3(0, 0, 40), 0.0f, 0.0f);
    m_World->MarkNodeFramePhysics(crate, INode::FRAME_PHYSICS_ACTIVATE, index);
    Frame(1.0f / 60.0f);
    ASSERT_NE(Body(2), nullptr);
    for (int32_t i = 0; i < 10; ++i)
        Frame(1.0f / 60.0f);
    EXPECT_GT(crate->GetWorldPosition().z, 5.05f) << "pushed along +z";
}

TEST_F(NodeBodyTest, AFastBodyThroughAThinFloorIsPulledBackAboveIt)
{
    // A floor a twentieth of a unit thick; the crate falls at 400 units a second, more than six
    // units a step: without its sweep sphere it would pass the floor between two steps.
    BrushDesc thin = Floor();
    thin.scale = {9, 0.05f, 9};
    Load({thin, Crate(2, {5, 4, 5})});
    Frame(1.0f / 60.0f);
    NodeBodyPhysicsController* body = Body(2);
    ASSERT_NE(body, nullptr);
    ASSERT_GT(body->GetNumSweepTests(), 0);
    body->SetLinearVelocity(Vector3(0, -400, 0));
    float lowest = 4.0f;
    for (int32_t i = 0; i < 30; ++i)
    {
        Frame(1.0f / 60.0f);
        lowest = std::min(lowest, BySaveId(2)->GetWorldPosition().y);
    }
    const float top = 0.5f + 0.025f;
    EXPECT_GT(lowest, top) << "never below the floor's top";
    EXPECT_NEAR(BySaveId(2)->GetWorldPosition().y, top + 0.5f, 0.1f) << "it ends resting on the floor";
}

TEST_F(NodeBodyTest, ADeactivatedModelKeepsItsMotionForItsNextBody)
{
    Load({Floor(), Crate(2, {5, 6, 5}, 0x4)});
    TWorldModel* crate = BySaveId(2);
    crate->DeactivatePhysics(); // without a controller: nothing to keep
    EXPECT_EQ(crate->m_PhysicsState, nullptr);
    ASSERT_TRUE(crate->ActivatePhysics());
    Body(2)->SetAngularVelocity(Vector3(0, 3, 0));
    for (int32_t i = 0; i < 12; ++i)
        Frame(1.0f / 60.0f);
    Vector3 v, w;
    Body(2)->GetLinearVelocity(v);
    Body(2)->GetAngularVelocity(w);
    ASSERT_LT(v.y, -1.0f) << "falling";
    const Vector3 at = crate->GetWorldPosition();

    // Put to sleep in mid-air: the model keeps the body's state (flags and both velocities).
    crate->DeactivatePhysics();
    ASSERT_EQ(crate->m_PhysicsCtrl, nullptr);
    ASSERT_NE(crate->m_PhysicsState, nullptr);
    EXPECT_EQ(crate->m_PhysicsStateSize, 28u);
    TPhysicsManager::m_Sg->FlushReleases();

    // Woken again, the new body starts where the old one was, with its motion; the state is used up.
    ASSERT_TRUE(crate->ActivatePhysics());
    NodeBodyPhysicsController* body = Body(2);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(crate->m_PhysicsState, nullptr);
    EXPECT_EQ(crate->m_PhysicsStateSize, 0u);
    Vector3 v2, w2;
    body->GetLinearVelocity(v2);
    body->GetAngularVelocity(w2);
    EXPECT_FLOAT_EQ(v2.y, v.y);
    EXPECT_FLOAT_EQ(w2.y, w.y);
    EXPECT_EQ(crate->GetWorldPosition(), at);
    for (int32_t i = 0; i < 2; ++i)
        Frame(1.0f / 60.0f);
    Vector3 v3;
    body->GetLinearVelocity(v3);
    EXPECT_LT(v3.y, v.y) << "it goes on falling from its speed";
    EXPECT_LT(crate->GetWorldPosition().y, at.y + v.y / 60.0f) << at.y;

    // A disabled body is woken by the activation, not replaced.
    body->Enable(false);
    body->ApplyEnableRequests();
    ASSERT_TRUE(body->IsDisabled());
    ASSERT_TRUE(crate->ActivatePhysics());
    EXPECT_EQ(Body(2), body);
    body->ApplyEnableRequests();
    EXPECT_FALSE(body->IsDisabled());

    // At rest it has only its flags word to keep.
    body->SetLinearVelocity(Vector3(0, 0, 0));
    body->SetAngularVelocity(Vector3(0, 0, 0));
    crate->DeactivatePhysics();
    ASSERT_NE(crate->m_PhysicsState, nullptr);
    EXPECT_EQ(crate->m_PhysicsStateSize, 4u);
    TPhysicsManager::m_Sg->FlushReleases();
}

} // namespace
} // namespace Vesk
