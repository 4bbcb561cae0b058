// The std physics controller's own rules: triggers, shift, dynamic position, carry velocity,
// push fading, boxes, blockers, shape changes and its collider.
#include <gtest/gtest.h>

#include <cmath>

#include "support/FatalTrap.h"
#include "UI/ConVar.h"
#include "World/INode.h"
#include "World/NodePhysicsController.h"

namespace Vesk::test
{
namespace
{

using F = NodePhysicsFlags;

// Makes a pointer from a plain number. There is no object behind it, so it serves only in calls
// that store, compare or sum trigger addresses.
IAreaTrigger* FakeTrigger(uintptr_t v)
{
    return reinterpret_cast<IAreaTrigger*>(v);
}

TEST(NodePhysicsController, StartsAsASimulatedYieldingColliderOfKindOne)
{
    NodePhysicsController c;
    EXPECT_EQ(1, c.GetClassID());
    EXPECT_EQ(0x207u, c.m_Flags);
    EXPECT_EQ(0xFFFFFFFFu, c.m_StepState);
    EXPECT_FLOAT_EQ(4.0f, c.GetCylinder().Radius);
    EXPECT_FLOAT_EQ(20.0f, c.GetCylinder().Length);
    EXPECT_EQ(1, c.GetCylinder().Axis);
    EXPECT_EQ(COLOBJ_CLASSID_CYLINDER, c.GetCylinder().ClassID);
}

TEST(NodePhysicsController, TriggersKeepOrderSumAndAtMostEight)
{
    NodePhysicsController c;
    // Fills the list to its limit of eight. The addresses 16, 32 up to 128 add up to 16 * 36 =
    // 576.
    for (uintptr_t i = 1; i <= 8; ++i)
        ASSERT_TRUE(c.AddTrigger(FakeTrigger(i * 16)));
    const uintptr_t sum = c.GetTriggerSum();
    EXPECT_EQ(16u * 36u, sum);
    // A ninth trigger and a null one are both fatal errors, and the checks after them show that
    // neither changed the count or the sum.
    EXPECT_FATAL(c.AddTrigger(FakeTrigger(1000)), "(0)");
    EXPECT_FATAL(c.AddTrigger(nullptr), "(trigger)");
    EXPECT_EQ(8, c.GetNumTriggers());
    EXPECT_EQ(sum, c.GetTriggerSum());

    c.ClearTriggers();
    c.AddTrigger(FakeTrigger(16));
    c.AddTrigger(FakeTrigger(32));
    c.AddTrigger(FakeTrigger(48));
    // The result matches the number of entries behind the removed one, not the number left.
    // Removing the first of three gives 2; removing the last of two gives 0 although one remains.
    // The later entries move down and keep their order.
    EXPECT_EQ(2, c.RemoveTrigger(0));
    ASSERT_EQ(2, c.GetNumTriggers());
    EXPECT_EQ(FakeTrigger(32), c.GetTrigger(0));
    EXPECT_EQ(FakeTrigger(48), c.GetTrigger(1));
    EXPECT_EQ(80u, c.GetTriggerSum());
    EXPECT_EQ(0, c.RemoveTrigger(1));
    EXPECT_FATAL(c.RemoveTrigger(5), "index >= 0 && index < m_NumTriggers");
    EXPECT_EQ(1, c.GetNumTriggers());
}

TEST(NodePhysicsController, ShiftNeedsAHorizontalPart)
{
    NodePhysicsController c;
    c.SetShift({3.0f, 1.0f, 0.0f});
    EXPECT_TRUE(c.m_Flags & F::Shifted);
    EXPECT_FLOAT_EQ(1.0f, c.m_Shift.y);
    // Without a horizontal part the whole shift is dropped, its height of 5 included, and the flag
    // goes too.
    c.SetShift({0.0f, 5.0f, 0.0f});
    EXPECT_FALSE(c.m_Flags & F::Shifted);
    EXPECT_FLOAT_EQ(0.0f, c.m_Shift.y);
    // 0.0999^2 < 0.01 <= 0.1^2
    c.SetShift({0.0999f, 0.0f, 0.0f});
    EXPECT_FALSE(c.m_Flags & F::Shifted);
    c.SetShift({0.1f, 0.0f, 0.0f});
    EXPECT_TRUE(c.m_Flags & F::Shifted);
}

TEST(NodePhysicsController, DynamicPositionIsHorizontalAndLimited)
{
    NodePhysicsController c;
    c.SetPosition({10.0f, 0.0f, 0.0f});
    // Puts the controller to sleep first, to show that a purely vertical request is ignored and
    // does not wake it, while a horizontal one does.
    c.m_Flags |= F::SimulateDisabled;
    c.ChangeDynamicPosition({0.0f, 7.0f, 0.0f});
    EXPECT_FALSE(c.m_Flags & F::ChangeDynamicPosition);
    EXPECT_TRUE(c.m_Flags & F::SimulateDisabled);

    c.ChangeDynamicPosition({10.0f, 0.0f, 0.0f}); // ph_vs_max 3
    EXPECT_TRUE(c.m_Flags & F::ChangeDynamicPosition);
    EXPECT_FALSE(c.m_Flags & F::SimulateDisabled);
    // The request of 10 is cut to the maximum of 3, so x goes from 10 to 13.
    EXPECT_NEAR(13.0f, c.m_DynamicPosition.x, 1e-5f);

    // The limit holds from the unshifted position.
    c.SetShift({2.0f, 0.0f, 0.0f});
    c.ChangeDynamicPosition({0.0f, 0.0f, 4.0f});
    // Position 10 less the shift of 2 gives 8 as the point to measure from. A limit taken from 10
    // instead would allow (10, 0, 3), which lies about 3.61 from there.
    const Vector3 fromUnshifted = c.m_DynamicPosition - Vector3(8.0f, 0.0f, 0.0f);
    EXPECT_NEAR(3.0f, fromUnshifted.GetLength(), 1e-5f);

    // Drops the requested move: the dynamic position returns to the controller's own position.
    c.SyncDynamicPosition();
    EXPECT_FALSE(c.m_Flags & F::ChangeDynamicPosition);
    EXPECT_FLOAT_EQ(10.0f, c.m_DynamicPosition.x);
    c.ResetShift();
    EXPECT_FALSE(c.m_Flags & F::Shifted);
}

// With a maximum of 3 the squared length is compared with 3 * 3 - 1 = 8, so the limit lies near
// 2.828 and not at 2.
TEST(NodePhysicsController, ShiftLimitIsTheSquareOfTheMaximumLessOne)
{
    NodePhysicsController c;
    c.SetShift({2.8f, 0.0f, 0.0f}); // 7.84 < 8
    EXPECT_FALSE(c.IsShiftBeyondLimit());
    c.SetShift({2.83f, 0.0f, 0.0f}); // 8.0089 > 8
    EXPECT_TRUE(c.IsShiftBeyondLimit());
}

TEST(NodePhysicsController, CarryVelocityKeepsTheLargerAndNeverALowerUpward)
{
    NodePhysicsController c;
    c.AddCarryVelocity({1.0f, 1.0f, -3.0f});
    // Each axis is decided on its own. On x, -2 is larger in size than 1 and replaces it; on z, 2
    // is smaller than 3 and -3 stays. On y the sign counts, so -5 does not replace 1.
    c.AddCarryVelocity({-2.0f, -5.0f, 2.0f});
    EXPECT_FLOAT_EQ(-2.0f, c.m_CarryVelocity.x);
    EXPECT_FLOAT_EQ(1.0f, c.m_CarryVelocity.y);
    EXPECT_FLOAT_EQ(-3.0f, c.m_CarryVelocity.z);
    c.AddCarryVelocity({0.0f, 2.0f, 0.0f});
    EXPECT_FLOAT_EQ(2.0f, c.m_CarryVelocity.y);
}

TEST(NodePhysicsController, PushFadesOverItsDurationOrRunsUntilZero)
{
    NodePhysicsController c;
    Vector3 out;
    c.StartPush({10.0f, 0.0f, 0.0f}, 1.0f);
    // The strength is taken at the end of the step: 10 * (1 - 0.5) = 5, and over half a second
    // that moves 2.5. The second half ends at strength 0, which also clears the flag.
    c.GetPushOffset(out, 0.5f);
    EXPECT_NEAR(2.5f, out.x, 1e-5f); // half strength over half a second
    EXPECT_TRUE(c.m_Flags & F::Impulse);
    c.GetPushOffset(out, 0.5f);
    EXPECT_FLOAT_EQ(0.0f, out.x);
    EXPECT_FALSE(c.m_Flags & F::Impulse);

    // A duration of 0 means no fading. Each call returns the offset of its own step, 4 * 0.1 =
    // 0.4, without adding up, and the push goes on until its velocity is zero.
    c.StartPush({4.0f, 0.0f, 0.0f}, 0.0f);
    for (int i = 0; i < 100; ++i)
        c.GetPushOffset(out, 0.1f);
    EXPECT_NEAR(0.4f, out.x, 1e-5f);
    EXPECT_TRUE(c.m_Flags & F::Impulse);
    c.m_ImpulseVelocity = Vector3(0.0f, 0.0f, 0.0f);
    c.GetPushOffset(out, 0.1f);
    EXPECT_FALSE(c.m_Flags & F::Impulse);
}

TEST(NodePhysicsController, BoxesGrowWithPreciseTestingPendingShapeAndMotion)
{
    NodePhysicsController c;
    c.SetPosition({0.0f, 0.0f, 0.0f});
    c.m_Extents = Vector3(1.0f, 2.0f, 1.0f);
    c.m_ShapeOffset = Vector3(0.0f, 2.0f, 0.0f);
    c.m_CenterOffset = Vector3(0.0f, 1.0f, 0.0f);
    Box3 plain, precise;
    c.GetShapeBox(plain);
    // Both offsets add to the centre: 2 + 1 = 3, and the extent of 2 gives the box from 1 to 5.
    EXPECT_FLOAT_EQ(1.0f, plain.min.y);
    EXPECT_FLOAT_EQ(5.0f, plain.max.y);
    c.m_Flags |= F::PressizeTesting;
    c.GetShapeBox(precise);
    // Precise testing widens the box by 0.3 in total on an axis, not by 0.3 on each side.
    EXPECT_NEAR(0.3f, (precise.max.x - precise.min.x) - (plain.max.x - plain.min.x), 1e-5f);
    EXPECT_NEAR(0.3f, (precise.max.y - precise.min.y) - (plain.max.y - plain.min.y), 1e-5f);
    c.m_Flags &= ~F::PressizeTesting;

    // While a size is pending, the box takes the larger extent on each axis, so it covers the
    // shape before and after the change: 3 on x from the new size, 2 on y from the current one.
    c.SetSize({3.0f, 1.0f, 1.0f}, 2.0f, nullptr, false);
    c.GetShapeBox(plain);
    EXPECT_FLOAT_EQ(-3.0f, plain.min.x); // the pending extent where larger
    EXPECT_FLOAT_EQ(1.0f, plain.min.y);  // the current one where larger

    // Motion stretches the box only on the side it points to. Here max x goes from 3 to 5 and min
    // y from 1 to 0, while the opposite sides stay.
    c.m_Motion = Vector3(2.0f, -1.0f, 0.0f);
    Box3 swept;
    c.GetBoundingBox(swept);
    EXPECT_FLOAT_EQ(5.0f, swept.max.x);
    EXPECT_FLOAT_EQ(-3.0f, swept.min.x);
    EXPECT_FLOAT_EQ(0.0f, swept.min.y);
    EXPECT_FLOAT_EQ(5.0f, swept.max.y);
}

TEST(NodePhysicsController, PendingShapeAppliesNowOrLater)
{
    NodePhysicsController c;
    const Vector3 centre(0.0f, 3.0f, 0.0f);
    c.SetSize({1.0f, 2.5f, 1.0f}, 1.5f, &centre, false);
    EXPECT_TRUE(c.m_Flags & F::PendingShape);
    // Until the pending size is applied, the current extents keep their old value.
    EXPECT_FLOAT_EQ(0.0f, c.m_Extents.y);
    c.ApplyPendingSize();
    EXPECT_FALSE(c.m_Flags & F::PendingShape);
    EXPECT_FLOAT_EQ(2.5f, c.m_Extents.y);
    EXPECT_FLOAT_EQ(3.0f, c.m_ShapeOffset.y);
    EXPECT_FLOAT_EQ(1.5f, c.GetCylinder().Radius);
    // 2.16 times the vertical extent of 2.5.
    EXPECT_FLOAT_EQ(5.4f, c.GetCylinder().Length);
    c.SetSize({2.0f, 1.0f, 2.0f}, 3.0f, nullptr, true);
    EXPECT_FALSE(c.m_Flags & F::PendingShape);
    EXPECT_FLOAT_EQ(3.0f, c.m_ShapeOffset.y); // kept without a new centre
}

TEST(NodePhysicsController, BlockersAreDistinctAndAtMostFour)
{
    NodePhysicsController c;
    INode nodes[5];
    c.AddBlocker(&nodes[0]);
    c.AddBlocker(&nodes[0]);
    // The loop offers the first node a third time and then four new ones. Repeats are skipped and
    // the fifth distinct node finds the list full, so the first four stay in the order they came.
    for (INode& n : nodes)
        c.AddBlocker(&n);
    ASSERT_EQ(4, c.GetNumBlockers());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(&nodes[i], c.GetBlocker(i));
    c.ClearBlockers(nullptr, 0);
    EXPECT_EQ(0, c.GetNumBlockers());
}

TEST(NodePhysicsController, TransformMovesTheColliderAndDirtiesTriggers)
{
    NodePhysicsController c;
    c.m_Extents = Vector3(1.0f, 10.0f, 1.0f);
    c.m_ShapeOffset = Vector3(0.0f, 10.0f, 0.0f);
    // Cleared first, so that the check below can only pass if SetTransform sets it.
    c.m_Flags &= ~F::TriggersDirty;
    Matrix4 m;
    m.SetRotationY(0.5f);
    m.SetTranslationPart({5.0f, 0.0f, -2.0f});
    c.SetTransform(m);
    EXPECT_TRUE(c.m_Flags & F::TriggersDirty);
    EXPECT_FLOAT_EQ(5.0f, c.m_NewPosition.x);

    c.m_DynamicOffset = Vector3(0.0f, 0.0f, 1.0f);
    CollisionObject o;
    Matrix4 scratch;
    c.GetDynamicCollisionObject(o, scratch);
    // The object points at the caller's matrix, so scratch has to live as long as the object is
    // used.
    EXPECT_EQ(&scratch, o.Transform);
    EXPECT_EQ(COLOBJ_CLASSID_CYLINDER, o.Geom->ClassID);
    const Vector3 t = scratch.GetTranslation();
    EXPECT_NEAR(5.0f, t.x, 1e-5f);
    EXPECT_NEAR(10.8f, t.y, 1e-5f); // offset + 0.08 x the vertical extent
    // The dynamic offset is added along the world axes: -2 + 1 = -1, with x still 5. Turned by the
    // rotation, it would have moved x as well.
    EXPECT_NEAR(-1.0f, t.z, 1e-5f);
    EXPECT_NEAR(m.m[0][0], scratch.m[0][0], 1e-5f);
    EXPECT_NEAR(m.m[0][2], scratch.m[0][2], 1e-5f);
}

TEST(NodePhysicsController, OthersCollideWithItUnlessItsColliderIsOff)
{
    // The collision tables are set up before Collide has to handle a sphere against the
    // controller's cylinder.
    InitCollisionTables();
    NodePhysicsController c;
    c.SetPosition({0.0f, 0.0f, 0.0f});
    CollisionGeomSphere sphere;
    InitCollisionGeom(&sphere);
    sphere.Radius = 1.0f;
    Matrix4 at = Matrix4::IDENTITY;
    // The radii of 4 and 1 reach 5 together, so at a distance of 4.5 the two overlap by 0.5.
    at.SetTranslationPart({4.5f, 0.0f, 0.0f});
    int body = 0;
    const CollisionObject other{&sphere, &at, nullptr, &body};
    CollisionContact contacts[4];
    const int32_t n = c.Collide(&other, 4, contacts);
    ASSERT_GT(n, 0);
    // The other object's body comes first in the contact. The second is null here, where the
    // controller has been given no node.
    EXPECT_EQ(&body, contacts[0].body1);
    EXPECT_EQ(nullptr, contacts[0].body2);
    // The sphere stays where it is, so the missing contacts come from the flag alone.
    c.m_Flags |= F::DisabledDynamicCollider;
    EXPECT_EQ(0, c.Collide(&other, 4, contacts));
}

TEST(NodePhysicsController, WakingClearsSleep)
{
    NodePhysicsController c;
    c.m_Flags |= F::SimulateDisabled;
    EXPECT_TRUE(c.ActivatePhysics());
    EXPECT_FALSE(c.m_Flags & F::SimulateDisabled);
}

} // namespace
} // namespace Vesk::test
