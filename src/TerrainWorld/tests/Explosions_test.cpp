// Damage and breaking of breakable brushes, area explosions that queue them and push physics
// objects, impulses to single objects, and the dynamic brushes the parts become.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "BodyCollisionFixture.h"

namespace Vesk
{
namespace
{

// A scripted-motion controller that records the explosions and impulses it receives.
class RecordingController : public TWorldSimController
{
public:
    // The optional list is shared between controllers, so a test can read the order in which
    // several of them were pushed. It is not owned here, and null means that no order is kept.
    explicit RecordingController(std::vector<RecordingController*>* order = nullptr) : m_Order(order)
    {
        m_ClassID = 7;
    }
    Vector3& GetLinearVelocity(Vector3& out) const override
    {
        out = m_Velocity;
        return out;
    }
    Vector3& GetAngularVelocity(Vector3& out) const override
    {
        out = Vector3(0, 0, 0);
        return out;
    }
    void SetLinearVelocity(const Vector3& v) override { m_Velocity = v; }
    void Enable(bool on) override { m_Enabled = on; }
    bool IsDisabled() const override { return !m_Enabled; }
    // Counts the calls but keeps just the last arguments. Appending itself to the shared list is
    // what makes the order across controllers visible, which the separate counters could not show.
    void ApplyExplosion(const Vector3& centre, float radius, float force) override
    {
        ++m_Explosions;
        m_Centre = centre;
        m_Radius = radius;
        m_Force = force;
        if (m_Order != nullptr)
            m_Order->push_back(this);
    }
    // Overwrites the previous impulse and keeps no count, so a test that expects no second impulse
    // has to clear m_Impulse first.
    void ApplyImpulse(const Vector3& impulse, const Vector3& point) override
    {
        m_Impulse = impulse;
        m_Point = point;
    }

    std::vector<RecordingController*>* m_Order;
    Vector3 m_Velocity{0, 0, 0}, m_Centre{0, 0, 0}, m_Impulse{0, 0, 0}, m_Point{0, 0, 0};
    float m_Radius = 0.0f, m_Force = 0.0f;
    int32_t m_Explosions = 0;
    // Starts disabled, so a test that finds it true knows that the world switched the controller
    // on.
    bool m_Enabled = false;
};

class ExplosionTest : public test::BodyCollisionTest
{
protected:
    // Runs after the test body, when controllers that were locals of the test are already
    // destroyed. The loop therefore overwrites the pointers without following them, and it must
    // come before the base class takes the world down.
    void TearDown() override
    {
        // The controllers are the test's.
        for (int32_t i = 0; m_World != nullptr && i < m_World->m_NumBrushes; ++i)
            m_World->m_Brushes[i].m_PhysicsCtrl = nullptr;
        BodyCollisionTest::TearDown();
    }
    // An explosion model whose first part is the node's new model and whose further parts have
    // the given thresholds; the model's result value is 'brk'.
    void MakeModel(const std::vector<int32_t>& thresholds, int32_t explodeForce = 40)
    {
        m_Model.m_Name = "box.vmf";
        m_Model.m_ExplodeForce = explodeForce;
        m_Model.m_UniqueId = kResult;
        // One more than the thresholds, since part 0 stands for the broken node itself. An empty
        // list still gives a model with one part.
        m_Model.m_NumParts = int32_t(thresholds.size()) + 1;
        m_Model.m_Parts = new ExplosionDefines::Part[size_t(m_Model.m_NumParts)];
        m_Model.m_Parts[0].m_ModelName = "box.vmf";
        for (size_t i = 0; i < thresholds.size(); ++i)
        {
            // Shifted by one to leave part 0 alone: thresholds[0] belongs to part 1.
            ExplosionDefines::Part& p = m_Model.m_Parts[i + 1];
            p.m_ModelName = "box.vmf";
            p.m_DestroyForce = thresholds[i];
            p.m_Flags = 0; // a static part
            // Part k sits k units along x, so the position of a brush tells which part it came
            // from. For a node at x = 5, part 1 lands at 6 and part 3 at 8.
            p.m_Position[0] = float(i + 1);
        }
    }
    // The box must be loaded already. It gets both the flag and the model, and the model is the
    // fixture's single m_Model, so two breakable boxes in a test share the same thresholds and
    // result.
    TWorldModel* Breakable(uint32_t saveId)
    {
        TWorldModel* m = BySaveId(saveId);
        m->m_TMFlags |= TMF_EXPLOSION;
        m->m_ExplosionModel = &m_Model;
        return m;
    }
    // A dynamic model with the "Dynamic" template among the explosions' default kinds.
    TWorldModel* Pushable(uint32_t saveId, RecordingController* ctrl)
    {
        TWorldModel* m = BySaveId(saveId);
        MakeDynamic(*m);
        // The same category that a dynamic part receives when a node breaks. It is one of the two
        // bits in the default mask of 3 that the explosion tests set.
        m->m_QtreeData.m_Category = 2;
        // May be null, which gives a dynamic object whose physics has not been started yet.
        m->m_PhysicsCtrl = ctrl;
        return m;
    }

    // Positive as an int32_t, so the casts in the tests keep its value, and nonzero, so it differs
    // from the 0 returned while a node is whole.
    static constexpr uint32_t kResult = 0x62726B00u;
    // A member rather than a local, because loaded nodes point to it until the base TearDown has
    // run.
    ExplosionDefines::ExplosionModel m_Model;
};

TEST_F(ExplosionTest, DamageAccumulatesAndTheHitThatReachesTheThresholdQueuesTheNodeOnce)
{
    Load({Box(1, {5, 2, 5})});
    MakeModel({});
    TWorldModel* box = Breakable(1);
    const Vector3 hit(5, 2.5f, 5);
    // The explode force is 40. The sums are 15, 30 and then 40, so the third hit reaches it and
    // returns the model's value. The fourth finds the node already queued: it returns 0 and the
    // queue stays at one.
    struct Hit
    {
        int32_t damage;
        int32_t result;
        int32_t queued;
    } hits[] = {{15, 0, 0}, {15, 0, 0}, {10, int32_t(kResult), 1}, {50, 0, 1}};
    for (const Hit& h : hits)
    {
        EXPECT_EQ(m_World->AddObjectDamage(box, h.damage, &hit), h.result) << h.damage;
        EXPECT_EQ(m_World->GetNumExplodedNodes(), h.queued);
    }
    // 40 and not 90: a hit on a node that is already queued adds nothing.
    EXPECT_EQ(box->m_Damage, 40);
    ASSERT_EQ(m_World->GetNumExplosionInfo(), 1);
    const ExplosionInfo& info = m_World->GetExplosionInfo(0);
    // The record holds the damage of the hit that broke the node, not the accumulated 40.
    EXPECT_EQ(info.Value, 10);
    EXPECT_TRUE(info.HasHitPoint);
    EXPECT_FLOAT_EQ(info.HitPoint.y, 2.5f);
    EXPECT_EQ(info.Force, 0.0f);
    EXPECT_EQ(info.Model, &m_Model);

    // Without an explosion model or as another class of node: nothing.
    VmfNode plain;
    EXPECT_EQ(m_World->AddObjectDamage(&plain, 100, nullptr), 0);
    EXPECT_EQ(m_World->AddObjectDamage(nullptr, 100, nullptr), 0);
}

TEST_F(ExplosionTest, DamageThatTheFullQueueCannotTakeReportsTheNodeWhole)
{
    Load({Box(1, {5, 2, 5})});
    MakeModel({});
    TWorldModel* box = Breakable(1);
    // Only the count is raised; the slots behind it are not filled. That is enough to make the
    // queue refuse the node.
    m_World->m_NumExplodedNodes = MAX_EXPLODED_NODES;
    EXPECT_EQ(m_World->AddObjectDamage(box, 100, nullptr), 0);
    // 0xFFFF marks a node that is not in the queue.
    EXPECT_EQ(box->m_ExpodeInfoIndex, 0xFFFF);
    // Put back before teardown, so that nothing walks the slots that were never filled.
    m_World->m_NumExplodedNodes = 0;
}

TEST_F(ExplosionTest, ANodeThatLeavesTheWorldLeavesTheQueue)
{
    Load({Box(1, {5, 2, 5}), Box(2, {7, 2, 5})});
    MakeModel({});
    TWorldModel* first = Breakable(1);
    TWorldModel* second = Breakable(2);
    ASSERT_NE(m_World->AddObjectDamage(first, 40, nullptr), 0);
    ASSERT_NE(m_World->AddObjectDamage(second, 40, nullptr), 0);
    // Removes the entry at the front, the case in which the remaining node has to move down to
    // slot 0.
    m_World->ForgetExplodedNode(first);
    EXPECT_EQ(m_World->GetNumExplodedNodes(), 1);
    EXPECT_EQ(m_World->m_ExplodedNodes[0], second);
    EXPECT_EQ(first->m_ExpodeInfoIndex, 0xFFFF);
    // Processing after the removal shows that the forgotten node is really out of reach and that
    // the moved one is still handled.
    m_World->ProcessExplodedNodes();
    EXPECT_FALSE(first->m_TMState & TMS_EXPLODED);
    EXPECT_TRUE(second->m_TMState & TMS_EXPLODED);
}

TEST_F(ExplosionTest, BreakingReplacesTheNodeAndMakesThePartsTheDamageAllows)
{
    Load({Box(1, {5, 2, 5})});
    // A further part is made when its threshold is at least the damage. Against 80, the 100
    // passes, the 50 does not, and the 80 passes because equality counts.
    MakeModel({100, 50, 80});
    TWorldModel* box = Breakable(1);
    ASSERT_EQ(m_World->AddObjectDamage(box, 80, nullptr), int32_t(kResult));
    m_World->ProcessExplodedNodes();

    // Processing empties the queue and the records together and clears the node's index, so no
    // stale index is left pointing into them.
    EXPECT_EQ(m_World->GetNumExplodedNodes(), 0);
    EXPECT_EQ(m_World->GetNumExplosionInfo(), 0);
    EXPECT_EQ(box->m_ExpodeInfoIndex, 0xFFFF);
    EXPECT_TRUE(box->m_TMState & TMS_EXPLODED);
    ASSERT_EQ(m_World->GetNumDynamicBrushes(), 2); // thresholds 100 and 80, not 50
    for (int32_t i = 0; i < 2; ++i)
    {
        TWorldModel* part = m_World->GetDynamicBrush(i);
        EXPECT_EQ(part->m_TWorld, m_World);
        EXPECT_EQ(part->m_VisArea, &Hall());
        EXPECT_EQ(part->m_ExplosionModel, nullptr); // not breakable again
        EXPECT_EQ(part->m_TypeMask, 1u);
        EXPECT_GT(part->m_NumCollisionMeshes, 0);
    }
    // Parts at their local offsets from the broken node.
    EXPECT_FLOAT_EQ(m_World->GetDynamicBrush(0)->GetWorldPosition().x, 6.0f);
    // The second brush comes from part 3, at 5 + 3 = 8. Part 2 would have been at 7, so this also
    // proves which one was left out.
    EXPECT_FLOAT_EQ(m_World->GetDynamicBrush(1)->GetWorldPosition().x, 8.0f);
}

TEST_F(ExplosionTest, ADynamicPartGetsABodyAndFliesAlongItsImpulseDirection)
{
    Load({Box(1, {5, 2, 5})});
    MakeModel({100});
    ExplosionDefines::Part& part = m_Model.m_Parts[1];
    part.m_Flags = 0x1; // dynamic
    part.m_PhysicsTemplate = "Dynamic";
    part.m_PhysicsShape = "box";
    part.m_PhysicsMass = 2.0f;
    // Strength times direction is the expected velocity: 3 along x. With a mass of 2 the test
    // still expects 3 and not 1.5, so the mass does not divide it.
    part.m_ForceStrength = 3.0f;
    part.m_Force[0] = 1.0f; // along the broken node's x
    TWorldModel* box = Breakable(1);
    ASSERT_EQ(m_World->AddObjectDamage(box, 80, nullptr), int32_t(kResult));
    m_World->ProcessExplodedNodes();

    ASSERT_EQ(m_World->GetNumDynamicBrushes(), 1);
    TWorldModel* brush = m_World->GetDynamicBrush(0);
    EXPECT_EQ(brush->m_TypeMask, 2u);
    EXPECT_EQ(brush->m_QtreeData.m_Category, 2u);
    EXPECT_NE(brush->m_TMFlags & TMF_PHYSICS, 0u);
    // Has to be an ASSERT: the static_cast below is unchecked and relies on the controller being a
    // simulated one.
    ASSERT_TRUE(TerrainWorld::IsSimulatedController(brush->m_PhysicsCtrl));
    // A damage record has no force: the part moves by its impulse alone.
    Vector3 v;
    static_cast<INodePhysicsController*>(brush->m_PhysicsCtrl)->GetLinearVelocity(v);
    EXPECT_NEAR(v.x, 3.0f, 1e-4f);
    EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
}

TEST_F(ExplosionTest, APartThatBreaksAgainTakesTheDefinitionOfItsModelsBaseName)
{
    Load({Box(1, {5, 2, 5})});
    MakeModel({100, 100});
    m_Model.m_Parts[1].m_Flags = 0x8; // breakable again; the second further part is not
    // The world's explosion definitions: one for the model "box".
    physicsconfig::Block root = test::NewRoot();
    // Named without the extension: the part's model is "box.vmf" and the lookup goes by "box".
    root.NewBlock("ExplosionObject", "box");
    const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
    VScript script;
    const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "test");
    ASSERT_NE(block, nullptr);
    ExplosionDefines defines;
    ASSERT_TRUE(defines.Load(*block));
    ASSERT_NE(defines.Find("box"), nullptr);
    m_World->m_ExplosionDefines = &defines;

    TWorldModel* box = Breakable(1);
    ASSERT_EQ(m_World->AddObjectDamage(box, 80, nullptr), int32_t(kResult));
    m_World->ProcessExplodedNodes();
    ASSERT_EQ(m_World->GetNumDynamicBrushes(), 2);
    EXPECT_EQ(m_World->GetDynamicBrush(0)->m_ExplosionModel, defines.Find("box"));
    EXPECT_EQ(m_World->GetDynamicBrush(1)->m_ExplosionModel, nullptr);
    EXPECT_EQ(box->m_ExplosionModel, nullptr) << "the broken node's own first part does not break again";
    // The definitions are a local of this test and the world outlives it, so the pointer is
    // cleared before they go away.
    m_World->m_ExplosionDefines = nullptr;
}

TEST_F(ExplosionTest, AreaExplosionBreaksQueuedNodesWithTheirOwnModelAndItsValueAsANumber)
{
    Load({Box(1, {5, 2, 5}), Box(2, {5, 2, 15})});
    // The force 60.9 is cut to 60, not rounded. Thresholds 60 and 61 then pass and 59 fails;
    // rounding up to 61 would leave a single part.
    MakeModel({60, 59, 61});
    Breakable(1);
    Breakable(2); // in the other room, out of range
    m_World->SetDefaultMask(3);
    // Box 1 is one unit from the centre and box 2 is nine, against a radius of 3.
    m_World->ApplyExplosion(Vector3(5, 2, 6), 3.0f, 60.9f);

    ASSERT_EQ(m_World->GetNumExplodedNodes(), 1);
    ASSERT_EQ(m_World->GetNumExplosionInfo(), 1);
    const ExplosionInfo& info = m_World->GetExplosionInfo(0);
    EXPECT_EQ(info.Value, 60);
    EXPECT_FLOAT_EQ(info.Radius, 3.0f);
    // A fixed force, independent of the 60.9 passed in, which ends up in Value.
    EXPECT_EQ(info.Force, EXPLOSION_FORCE);
    EXPECT_FALSE(info.HasHitPoint);
    // One area record can serve several nodes, so it names no model and the node's own is used.
    EXPECT_EQ(info.Model, nullptr);

    m_World->ProcessExplodedNodes();
    EXPECT_TRUE(BySaveId(1)->m_TMState & TMS_EXPLODED);
    EXPECT_FALSE(BySaveId(2)->m_TMState & TMS_EXPLODED);
    EXPECT_EQ(m_World->GetNumDynamicBrushes(), 2); // thresholds 60 and 61
}

TEST_F(ExplosionTest, ModelWithoutPartsIsRemoved)
{
    Load({Box(1, {5, 2, 5})});
    // Filled by hand because MakeModel always creates at least part 0.
    m_Model.m_ExplodeForce = 1;
    m_Model.m_UniqueId = kResult;
    TWorldModel* box = Breakable(1);
    // Checked beforehand, so that the box missing from the list at the end is due to the breaking.
    ASSERT_TRUE(Lists(Hall(), box));
    ASSERT_EQ(m_World->AddObjectDamage(box, 1, nullptr), int32_t(kResult));
    m_World->ProcessExplodedNodes();
    EXPECT_EQ(box->m_ExplosionModel, nullptr);
    EXPECT_FALSE(Lists(Hall(), box));
}

TEST_F(ExplosionTest, ExplosionPushesTheNearestReachableTargetsFirstAtMostThirtyThree)
{
    std::vector<worldfile::BrushDesc> boxes;
    for (int32_t i = 0; i < 40; ++i)
        boxes.push_back(Box(uint32_t(i + 1), {1.0f + 0.2f * float(i % 40), 2, 1.0f + 0.2f * float(i)}));
    Load(boxes);
    std::vector<RecordingController*> order;
    std::vector<std::unique_ptr<RecordingController>> ctrls;
    for (int32_t i = 0; i < 40; ++i)
    {
        ctrls.push_back(std::make_unique<RecordingController>(&order));
        // The boxes lie on a diagonal leading away from the centre, so a higher save id is farther
        // off. Handing out controllers in reverse keeps creation order from passing for distance
        // order: controller 39 gets id 1, the nearest.
        Pushable(uint32_t(40 - i), ctrls.back().get()); // the nearest get the last controllers
    }
    m_World->SetDefaultMask(3);
    const Vector3 centre(0.5f, 2, 0.5f);
    m_World->ApplyExplosion(centre, 20.0f, 10.0f);

    EXPECT_EQ(m_World->GetNumExplosionInfo(), 0); // nothing breakable in range
    EXPECT_EQ(m_World->m_NumNodePhysicsInit, 1);
    // Forty are in range, so the seven farthest get no push.
    ASSERT_EQ(order.size(), size_t(MAX_EXPLOSION_PUSHED));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], ctrls[39 - i].get()) << i; // save id 1 first
    // The controllers receive a centre ten units below the real one, so a push away from it points
    // upwards.
    EXPECT_FLOAT_EQ(order[0]->m_Centre.y, 2.0f - 10.0f);
    EXPECT_FLOAT_EQ(order[0]->m_Force, EXPLOSION_FORCE);
    EXPECT_FLOAT_EQ(order[0]->m_Radius, 20.0f);
}

TEST_F(ExplosionTest, AStaticBrushShieldsATargetAndTheTargetNeverShieldsItself)
{
    for (const bool wallBetween : {true, false})
    {
        SCOPED_TRACE(wallBetween);
        FreshWorld();
        // Box 2 stands at x = 3 on the line from the centre at 0.5 to the target at 6, or at z =
        // 15, well off that line. In the second case the target's own brush is still on the line
        // and must not count as a shield.
        Load({Box(1, {6, 2, 5}), Box(2, {3, 2, wallBetween ? 5.0f : 15.0f})});
        RecordingController ctrl;
        Pushable(1, &ctrl);
        m_World->SetDefaultMask(3);
        m_World->ApplyExplosion(Vector3(0.5f, 2, 5), 20.0f, 10.0f);
        EXPECT_EQ(ctrl.m_Explosions, wallBetween ? 0 : 1);
        // The controller ends with this pass of the loop, so it is detached before the next pass
        // replaces the world.
        BySaveId(1)->m_PhysicsCtrl = nullptr;
    }
}

TEST_F(ExplosionTest, ImpulsesGoToBulletDynamicObjectsOrWaitForTheirPhysics)
{
    Load({Box(1, {5, 2, 5}), Box(2, {7, 2, 5}), Box(3, {9, 2, 5})});
    RecordingController ctrl;
    TWorldModel* active = Pushable(1, &ctrl);
    TWorldModel* dormant = Pushable(2, nullptr);
    const Vector3 point(5, 2.5f, 5);
    m_World->ApplyObjectImpulse(active, point, Vector3(0, 0, 1), 4.0f);
    EXPECT_TRUE(ctrl.m_Enabled);
    EXPECT_FLOAT_EQ(ctrl.m_Impulse.z, 4.0f);
    EXPECT_FLOAT_EQ(ctrl.m_Point.y, 2.5f);

    // Without a controller the impulse is stored in the first init slot and the object is flagged
    // for activation; Values[3] holds the strength.
    m_World->ApplyObjectImpulse(dormant, point, Vector3(1, 0, 0), 2.0f);
    EXPECT_EQ(m_World->m_NumNodePhysicsInit, 1);
    EXPECT_EQ(dormant->m_PhysicsInitIndex, 0);
    EXPECT_TRUE(dormant->m_FramePhysicsFlags & INode::FRAME_PHYSICS_ACTIVATE);
    EXPECT_FLOAT_EQ(m_World->m_NodePhysicsInit[0].Values[3], 2.0f);

    // A static object, or a template without bullet dynamics: nothing.
    m_World->ApplyObjectImpulse(BySaveId(3), point, Vector3(1, 0, 0), 2.0f);
    EXPECT_EQ(m_World->m_NumNodePhysicsInit, 1);
    active->m_PhysicsTemplate = 0;
    // Clears the 4 left by the first impulse, which would otherwise look like a new one.
    ctrl.m_Impulse = Vector3(0, 0, 0);
    m_World->ApplyObjectImpulse(active, point, Vector3(0, 0, 1), 4.0f);
    EXPECT_FLOAT_EQ(ctrl.m_Impulse.z, 0.0f);
}

} // namespace
} // namespace Vesk
