// World objects moving between the rooms and the quad tree, removal and unplacement, the
// placement stamp, the matrix queue, the transform queries and physics pushes.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "Collision/Collision.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/VisPortal.h"
#include "World/INodePhysicsController.h"
#include "BrushWorldFixture.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

// Fixture for crates whose room is decided by where they stand: each test loads them outdoors and
// moves them by save id. In the tests, points near x 5 are in the hall for z up to 9.8 and in the
// cellar at z 15, while x 50 and beyond is outdoors.
class PlacementTest : public test::BrushWorldTest
{
protected:
    // Crates outdoors along x = 50, one per save id from 1.
    void LoadCrates(int32_t count, uint32_t flags = 0)
    {
        std::vector<BrushDesc> b;
        for (int32_t i = 0; i < count; ++i)
        {
            // Save ids count from 1 and neighbours stand 4 apart, so id 1 is at z 30 and id 3 at z
            // 38, with no two touching at the start.
            b.push_back(Crate(uint32_t(i + 1), {50, 2, 30.0f + 4.0f * float(i)}));
            b.back().flags = flags;
        }
        ASSERT_TRUE(LoadRooms(BrushesPayload(b)));
        ASSERT_EQ(m_World->m_NumBrushes, count);
    }
    WorldObject Obj(uint32_t saveId) { return m_World->GetObjectHandle(BySaveId(saveId)); }
    // Takes effect at once, without the matrix queue, so a test can check lists and tree entries
    // on the next line. The null scale and rotation keep the node's own.
    void MoveNow(uint32_t saveId, const Vector3& at) { m_World->SetObjectTransformNow(Obj(saveId), &at, nullptr, nullptr); }
    VisibleArea& Hall() { return m_World->m_VisAreas[0]; }
    VisibleArea& Cellar() { return m_World->m_VisAreas[1]; }
    // A pure translation: rotation is none and scale is 1, whatever the object had before.
    static Matrix4 At(const Vector3& p)
    {
        Matrix4 m = Matrix4::IDENTITY;
        m.SetTranslationPart(p);
        return m;
    }
};

// The moves build on each other: outdoors to hall, hall straight to cellar, cellar to outdoors,
// then outdoors to outdoors. Reordering them changes which transition each check covers.
TEST_F(PlacementTest, ObjectsMoveBetweenTheQuadTreeAndRooms)
{
    LoadCrates(2, 0x8);
    TWorldModel* crate = BySaveId(1);
    ASSERT_NE(crate->m_QtreeData.m_Tree, nullptr);
    ASSERT_NE(crate->m_ShadowData.m_Tree, nullptr);

    MoveNow(1, Vector3(5, 2, 5));
    EXPECT_EQ(crate->m_VisArea, &Hall());
    EXPECT_TRUE(Lists(Hall(), crate));
    EXPECT_EQ(crate->m_QtreeData.m_Tree, nullptr) << "a room's object leaves the quad tree";
    EXPECT_EQ(crate->m_ShadowData.m_Tree, nullptr);
    EXPECT_EQ(crate->GetWorldPosition().z, 5.0f);
    EXPECT_NE(crate->m_TMState & 0x1A, 0u) << "placed, moved and changed";

    MoveNow(1, Vector3(5, 2, 15));
    EXPECT_FALSE(Lists(Hall(), crate));
    EXPECT_TRUE(Lists(Cellar(), crate));
    EXPECT_EQ(crate->m_VisArea, &Cellar());

    MoveNow(1, Vector3(70, 2, 15));
    EXPECT_EQ(crate->m_VisArea, nullptr);
    // Zero is right because crate 1 is the only one that has entered a room; crate 2 is still
    // outdoors.
    EXPECT_EQ(CountBrushes(Cellar()), 0);
    EXPECT_NE(crate->m_QtreeData.m_Tree, nullptr);
    EXPECT_NE(crate->m_ShadowData.m_Tree, nullptr) << "back outdoors with its sun shadow";
    // The crate reaches 0.5 to each side in x, so 70 - 0.5 = 69.5. A box left over from the load
    // position would start at 49.5.
    EXPECT_FLOAT_EQ(crate->m_ShadowBox.min.x, 69.5f) << "the shadow box is where the object is now";
    // Moving outdoors keeps the one entry and moves it along.
    MoveNow(1, Vector3(80, 2, 15));
    // Four slots for one expected hit, so a second entry for the same crate would show up as a
    // count of 2.
    QTreeData* found[4];
    EXPECT_EQ(m_World->GetQuadTree()->GetDataAtPoint(Vector3(80, 2, 15), found, 4, 0, 0xFFFFFFFFu), 1);

    // The rooms' point query finds the rooms the placement finds.
    EXPECT_EQ(m_World->GetPointArea(Vector3(5, 2, 15)), m_World->GetRoomHandle(&Cellar()));
    EXPECT_EQ(m_World->GetPointArea(Vector3(80, 2, 15)), VESK_INVALID);

    // A model placed only by its matrix or never by its position.
    TWorldModel* fixed = BySaveId(2);
    fixed->m_TMFlags |= 0x2;
    // The target is the very point that took crate 1 into the hall, and both crates were loaded
    // with the same flags, so the bit set above is what keeps this one outdoors.
    MoveNow(2, Vector3(5, 2, 5));
    EXPECT_EQ(fixed->m_VisArea, nullptr);
    EXPECT_NE(fixed->m_QtreeData.m_Tree, nullptr);
}

TEST_F(PlacementTest, APortalSpanningObjectJoinsTheRoomBehindEvenAClosedDoor)
{
    LoadCrates(1, 0x4000);
    m_World->m_Portals[0].m_Flags &= ~VisPortal::F_OPEN;
    TWorldModel* door = BySaveId(1);
    // At z 9.8 the centre is still on the hall's side while the crate's body reaches through the
    // portal, hence the two lists.
    MoveNow(1, Vector3(5, 1.5f, 9.8f));
    EXPECT_TRUE(Lists(Hall(), door));
    EXPECT_TRUE(Lists(Cellar(), door));
    // Staying in the hall changes nothing; moving out of it leaves both rooms.
    MoveNow(1, Vector3(5, 2, 2));
    EXPECT_TRUE(Lists(Hall(), door));
    // At z 2 the crate is well clear of the portal, yet the cellar still lists it: the room its
    // centre is in has not changed, so its lists are left alone.
    EXPECT_TRUE(Lists(Cellar(), door));
    MoveNow(1, Vector3(60, 2, 2));
    EXPECT_EQ(CountBrushes(Hall()), 0);
    EXPECT_EQ(CountBrushes(Cellar()), 0);
}

// After a move the stamp is expected to be neither 0 nor 0xFFFFFFFF. Copies set to 0 at the wrap
// therefore match no later stamp, whereas an old 77 would match again once the counter came round
// to it.
TEST_F(PlacementTest, ThePlacementStampWrapsToOneAndClearsTheProjectorsCopies)
{
    LoadCrates(1);
    const uint32_t before = m_World->GetPlacementStamp();
    MoveNow(1, Vector3(5, 2, 5));
    EXPECT_EQ(m_World->GetPlacementStamp(), before + 1);

    ProjectorLight projector;
    projector.m_PlacementStamp = 77;
    m_World->m_ProjectorList.AddTail(&projector);
    m_World->m_PlacementStamp = 0xFFFFFFFEu;
    // One move from 0xFFFFFFFE lands on 1, not on 0xFFFFFFFF. The move further down, from
    // 0xFFFFFFFD, gives 0xFFFFFFFE and is the last step before the wrap.
    MoveNow(1, Vector3(6, 2, 5));
    EXPECT_EQ(m_World->GetPlacementStamp(), 1u);
    EXPECT_EQ(projector.m_PlacementStamp, 0u);
    m_World->m_PlacementStamp = 0xFFFFFFFDu;
    // Not 0, so that a clearing without a wrap would be noticed.
    projector.m_PlacementStamp = 5;
    MoveNow(1, Vector3(7, 2, 5));
    EXPECT_EQ(m_World->GetPlacementStamp(), 0xFFFFFFFEu);
    EXPECT_EQ(projector.m_PlacementStamp, 5u);
    // The list holds the address of a local, which has to come out before the test returns.
    m_World->m_ProjectorList.Remove(&projector);
}

TEST_F(PlacementTest, RemovalTakesObjectsOutAndMarksTheLightsTheyTouch)
{
    LoadCrates(2);
    MoveNow(1, Vector3(5, 2, 5));
    TWorldModel* crate = BySaveId(1);
    TWorldLight near, far;
    // The crate at (5, 2, 5) lies inside this box, while the other begins at x 8 and z 8. Both
    // lights are in the same room, so overlap and not room membership decides the mark.
    near.m_Box = Box3{{4, 0, 4}, {6, 4, 6}};
    far.m_Box = Box3{{8, 0, 8}, {9, 4, 9}};
    TLightAreaProxy nearLink, farLink;
    nearLink.Light = &near;
    farLink.Light = &far;
    // Linked only after the crate was moved in, so the marks checked below are not left from that
    // move.
    Hall().AddLight(&nearLink);
    Hall().AddLight(&farLink);

    const uint32_t stamp = m_World->GetPlacementStamp();
    // True removes and false restores. The stamp counts real changes only: +1 here, nothing for
    // the repeated calls, +1 more for the restore.
    m_World->RemoveWorldModel(crate, true);
    EXPECT_FALSE(Lists(Hall(), crate));
    EXPECT_EQ(crate->m_VisArea, nullptr);
    EXPECT_NE(crate->m_TMState & 0x8000, 0u);
    EXPECT_NE(near.m_Flags & 0x10000000u, 0u);
    EXPECT_EQ(far.m_Flags & 0x10000000u, 0u);
    EXPECT_EQ(m_World->GetPlacementStamp(), stamp + 1);
    // A second removal and a restore of a kept object change nothing; a restore clears the mark
    // and leaves the placing to the next move.
    m_World->RemoveWorldModel(crate, true);
    m_World->RemoveWorldModel(BySaveId(2), false);
    EXPECT_EQ(m_World->GetPlacementStamp(), stamp + 1);
    m_World->RemoveWorldModel(crate, false);
    EXPECT_EQ(crate->m_TMState & 0x8000, 0u);
    EXPECT_EQ(m_World->GetPlacementStamp(), stamp + 2);
    EXPECT_FALSE(Lists(Hall(), crate));
    MoveNow(1, Vector3(5, 2, 6));
    EXPECT_TRUE(Lists(Hall(), crate));
    // The links and their lights are locals, so the hall's list must drop them before they go.
    Hall().m_Lists[VisibleArea::LIST_LIGHTS].Remove(&nearLink);
    Hall().m_Lists[VisibleArea::LIST_LIGHTS].Remove(&farLink);

    // Outdoors: the entries leave the quad tree.
    TWorldModel* outdoor = BySaveId(2);
    m_World->RemoveWorldModel(outdoor, true);
    EXPECT_EQ(outdoor->m_QtreeData.m_Tree, nullptr);
}

TEST_F(PlacementTest, UnplacingLeavesRoomsAndTheTree)
{
    LoadCrates(2, 0x8);
    MoveNow(1, Vector3(5, 2, 5));
    m_World->UnplaceWorldModel(BySaveId(1));
    EXPECT_FALSE(Lists(Hall(), BySaveId(1)));
    // Compared with the whole mask, so both bits have to be set.
    EXPECT_EQ(BySaveId(1)->m_TMState & 0x30, 0x30u);
    TWorldModel* outdoor = BySaveId(2);
    m_World->UnplaceWorldModel(outdoor);
    EXPECT_EQ(outdoor->m_QtreeData.m_Tree, nullptr);
    EXPECT_EQ(outdoor->m_ShadowData.m_Tree, nullptr);
    // Placed again it goes back in.
    m_World->PlaceWorldModel(outdoor, false);
    EXPECT_NE(outdoor->m_QtreeData.m_Tree, nullptr);
    EXPECT_NE(outdoor->m_ShadowData.m_Tree, nullptr);
}

TEST_F(PlacementTest, TheMatrixQueueKeepsOneRecordPerObjectAndAppliesEveryOne)
{
    LoadCrates(9);
    // A copy, not a reference, so it still holds the load position after the queue has been
    // applied.
    const Matrix4 start = BySaveId(1)->GetWorldMatrix();
    m_World->SetObjectMatrix(Obj(1), At(Vector3(1, 2, 3)));
    // Replaces the matrix in the existing record but not its old matrix: reading back gives (5, 2,
    // 5), and the old one stays at the load position instead of becoming (1, 2, 3).
    m_World->SetObjectMatrix(Obj(1), At(Vector3(5, 2, 5)));
    EXPECT_EQ(m_World->GetNumQueuedMatrices(), 1);
    Matrix4 got;
    // Answers from the queue, while GetWorldMatrix on the model keeps giving the placed matrix
    // until the queue is applied.
    m_World->GetObjectMatrix(Obj(1), got);
    EXPECT_EQ(got, At(Vector3(5, 2, 5)));
    ASSERT_TRUE(m_World->GetQueuedOldMatrix(BySaveId(1), got));
    EXPECT_EQ(got, start) << "the world matrix of before the first change";
    EXPECT_FALSE(m_World->GetQueuedOldMatrix(BySaveId(2), got));
    EXPECT_EQ(BySaveId(1)->GetWorldMatrix(), start) << "nothing moves before the queue is applied";

    for (uint32_t id = 2; id <= 9; ++id)
        m_World->SetObjectMatrix(Obj(id), At(Vector3(float(id), 2, 5)));
    EXPECT_EQ(m_World->GetNumQueuedMatrices(), 9);
    EXPECT_TRUE(m_World->m_SynchroChangeTransforms.IsReserved());
    m_World->ApplyPendingObjectMatrices(true);
    EXPECT_EQ(m_World->GetNumQueuedMatrices(), 0);
    // The crates stand at x 2 to 9 with z 5, all within the hall. Crates 1 and 5 end on the same
    // point, which placement allows.
    EXPECT_EQ(CountBrushes(Hall()), 9) << "all nine moved into the hall";
    for (uint32_t id = 1; id <= 9; ++id)
        EXPECT_EQ(BySaveId(id)->m_PhysicsFlags & TMP_PENDING_MATRIX, 0) << id;
    EXPECT_EQ(BySaveId(5)->GetWorldPosition(), Vector3(5, 2, 5));

    // Applied without clearing, the records stay for the next pass.
    m_World->SetObjectMatrix(Obj(2), At(Vector3(5, 2, 15)));
    m_World->ApplyPendingObjectMatrices(false);
    // The crate is already in the cellar, but its record is still there to be applied again.
    EXPECT_EQ(m_World->GetNumQueuedMatrices(), 1);
    EXPECT_TRUE(Lists(Cellar(), BySaveId(2)));
}

TEST_F(PlacementTest, ThreadsQueueMatricesTogether)
{
    LoadCrates(12);
    // Handles are looked up before the threads start, so the workers only queue matrices. Slot 0
    // is unused because ids begin at 1.
    WorldObject handles[13] = {};
    for (uint32_t id = 1; id <= 12; ++id)
        handles[id] = Obj(id);
    std::vector<std::thread> threads;
    // Each thread owns three ids (thread 0 has 1 to 3, thread 3 has 10 to 12). No object has two
    // writers, so its last matrix is certain: round 199 gives z = 199 % 8 = 7.
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([this, t, &handles] {
            for (int32_t round = 0; round < 200; ++round)
                for (uint32_t id = 1 + t * 3; id <= 3 + t * 3; ++id)
                    m_World->SetObjectMatrix(handles[id], At(Vector3(0.7f * float(id), 2.0f, float(round % 8))));
        });
    // The main thread reads the queue meanwhile.
    Matrix4 seen;
    // The value read depends on timing and is not checked; the loop is there to read while records
    // are being added and replaced.
    for (int32_t i = 0; i < 400; ++i)
        m_World->GetObjectMatrix(handles[1 + i % 12], seen);
    for (std::thread& t : threads)
        t.join();
    // The 4 * 200 * 3 = 2400 calls leave one record per object. The count is taken after the
    // joins, when no writer is left.
    EXPECT_EQ(m_World->GetNumQueuedMatrices(), 12);
    m_World->ApplyPendingObjectMatrices(true);
    for (uint32_t id = 1; id <= 12; ++id)
        EXPECT_EQ(BySaveId(id)->GetWorldPosition(), Vector3(0.7f * float(id), 2.0f, 7.0f)) << id;
    EXPECT_EQ(CountBrushes(Hall()), 12);
}

TEST_F(PlacementTest, TransformsOfQueuedAndPlacedObjects)
{
    LoadCrates(1);
    const WorldObject o = Obj(1);
    struct Case
    {
        const char* what;
        Vector3 scale;
        float angle; // about y
        bool queue;
    } cases[] = {
        {"queued, unit scale", {1, 1, 1}, 0.0f, true},
        {"queued, scaled", {2, 3, 4}, 0.0f, true}, // the scale is read from the rows
        {"placed, scaled and turned", {2, 3, 4}, 0.5f, false},
        {"placed, unit scale, turned", {1, 1, 1}, 1.0f, false},
    };
    // All cases use the same crate, so each one starts from the transform the previous case left.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Quaternion q;
        q.SetAxisAngle(c.angle, Vector3(0, 1, 0));
        const Vector3 at(100, 0, 0);
        if (c.queue)
            m_World->SetObjectPlacement(o, &at, &c.scale, &q);
        else
        {
            // Empties the queue first, otherwise the record left by the queued, scaled case would
            // still answer the queries below in place of the direct transform.
            m_World->ApplyPendingObjectMatrices(true);
            m_World->SetObjectTransformNow(o, &at, &c.scale, &q);
        }
        Vector3 p, s;
        Quaternion r;
        m_World->GetObjectPlacement(o, &p, &s, &r);
        EXPECT_NEAR(p.x, 100.0f, 1e-4f);
        EXPECT_NEAR(s.x, c.scale.x, 1e-4f);
        EXPECT_NEAR(s.y, c.scale.y, 1e-4f);
        EXPECT_NEAR(s.z, c.scale.z, 1e-4f);
        // Leaves out just one case, the queued one with scale 2, 3, 4.
        if (!c.queue || c.scale.x == 1.0f) // a queued matrix's rotation is read with its scale in it
        {
            // A quaternion and its negative are the same rotation, so a dot product of -1 is as
            // good as 1.
            EXPECT_NEAR(std::fabs(r.Dot(q)), 1.0f, 1e-4f);
        }
        Matrix4 m;
        m_World->GetObjectMatrix(o, m);
        // For scale 2, 3, 4 the length is 3, turned or not, since a turn about y leaves the y axis
        // where it is.
        EXPECT_NEAR(m.GetColumn(1).GetLength(), c.scale.y, 1e-4f) << "the y components carry the y scale";
    }
    // Given nothing, the node's own parts are kept.
    m_World->ApplyPendingObjectMatrices(true);
    const Matrix4 before = BySaveId(1)->GetWorldMatrix();
    m_World->SetObjectTransformNow(o, nullptr, nullptr, nullptr);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(BySaveId(1)->GetWorldMatrix().m[r][k], before.m[r][k], 1e-4f);
}

// A simulated controller that records its pushes.
class PushRecorder : public INodePhysicsController
{
public:
    // The class id is what tells the world which kind of physics it is pushing, so one recorder
    // can stand for all of them.
    explicit PushRecorder(int32_t kind) { m_ClassID = kind; }
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
    void Enable(bool) override {}
    bool IsDisabled() const override { return false; }
    // Not 1, so that scaling by mass shows: a push of (1, 2, 3) arrives as the force (2, 4, 6).
    float GetMass() const override { return 2.0f; }
    // Keeps the last push and does not add up, so a test needs a fresh recorder for each push it
    // checks.
    void AddForce(const Vector3& f) override { Force = f; }
    void AddTorque(const Vector3& t) override { Torque = t; }
    Vector3 Force{0, 0, 0};
    Vector3 Torque{0, 0, 0};
};

TEST_F(PlacementTest, ForcesAndMomentsGoToTheActivePhysics)
{
    LoadCrates(1);
    TWorldModel* crate = BySaveId(1);
    const WorldObject o = Obj(1);
    Matrix4 bodyMatrix;
    // A quarter turn about y plus a shift, so a moment taken through the body's matrix differs
    // clearly from the one given.
    bodyMatrix.SetRotationY(1.5707963f);
    bodyMatrix.SetTranslationPart(Vector3(0, 0, 5));
    CollisionObject body{nullptr, &bodyMatrix, nullptr, nullptr};

    struct Case
    {
        int32_t kind;
        bool physics;
        // What should arrive for a push of (1, 2, 3). The body gets its moment through its matrix
        // and the ragdoll gets it unchanged; the virtual kind gets the moment but no force;
        // without the physics flag nothing arrives.
        Vector3 force, moment;
    } cases[] = {
        {NODECTRL_CLASSID_PHYSICS_BODY, true, {2, 4, 6}, bodyMatrix.TransformPoint(Vector3(1, 2, 3))},
        {NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL, true, {2, 4, 6}, {1, 2, 3}},
        {NODECTRL_CLASSID_PHYSICS_VIRTUAL, true, {0, 0, 0}, {1, 2, 3}},
        {NODECTRL_CLASSID_PHYSICS_BODY, false, {0, 0, 0}, {0, 0, 0}}, // its physics cannot start
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        PushRecorder ctrl(c.kind);
        ctrl.SetCollision(&body);
        crate->m_PhysicsCtrl = &ctrl;
        // Sets or clears the flag in every case, so none depends on the state the one before it
        // left.
        crate->m_TMFlags = c.physics ? (crate->m_TMFlags | TMF_PHYSICS) : (crate->m_TMFlags & ~TMF_PHYSICS);
        m_World->AddObjectForce(o, Vector3(1, 2, 3));
        m_World->AddObjectMoment(o, Vector3(1, 2, 3));
        // The controller is a local of this iteration, so the crate must let go of it before it is
        // destroyed.
        crate->m_PhysicsCtrl = nullptr;
        EXPECT_EQ(ctrl.Force, c.force);
        EXPECT_NEAR(ctrl.Torque.x, c.moment.x, 1e-4f);
        EXPECT_NEAR(ctrl.Torque.y, c.moment.y, 1e-4f);
        EXPECT_NEAR(ctrl.Torque.z, c.moment.z, 1e-4f);
    }
}

} // namespace
} // namespace Vesk
