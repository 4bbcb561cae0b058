// AI objects on the demo world: what they copy from their entities, the Space entry, the light
// probe of dead bodies, events and the save record.
#include <gtest/gtest.h>

#include <cmath>

#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_Timer.h"
#include "AIObjectFixture.h"
#include "World/INodeRagdollController.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AIObjectTest;
using utility::Variant;

constexpr float kPi = 3.14159265f;

// A ragdoll (controller kind 3) that reports a reference point, or none.
class PointRagdoll : public INodeRagdollController
{
public:
    // The kind goes straight into the base's m_ClassID, so one class can stand for more than one
    // kind of controller: the default 3 is a ragdoll, while the sight-point test passes 6 to get a
    // controller that still offers a reference point but is not one.
    explicit PointRagdoll(int32_t kind = 3) { m_ClassID = kind; }
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0.0f, 0.0f, 0.0f); }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0.0f, 0.0f, 0.0f); }
    void Enable(bool) override {}
    bool IsDisabled() const override { return false; }
    void SyncSkeleton(bool) override {}
    void BlendSkeleton(const Matrix4*, const Matrix4*, const Matrix4*, float) override {}
    bool Initialize(const RagdollSetup&) override { return true; }
    bool IsLoadState() const override { return false; }
    bool IsInWater() const override { return false; }
    bool GetMeshTransform(int32_t, const Vector3&, Matrix4&) override { return false; }
    const void* GetSavedState() override { return nullptr; }
    int32_t GetNumInterpolated() const override { return 0; }
    void SaveInterpolated(RagdollInterpolationSnapshot*) override {}
    void LoadInterpolated(const RagdollInterpolationSnapshot*) override {}
    const Vector3* GetReferencePosition() const override { return reports ? &reference : nullptr; }

    Vector3 reference{0.0f, 0.0f, 0.0f};
    bool reports = true;
};

TEST_F(AIObjectTest, AnObjectMirrorsItsEntity)
{
    BaseEntity* crate = Place(InHall(), 77);
    Object* object = Objects().GetObject(Object::OBJECT_TYPE_SCRIPT, crate);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetEntityId(), 77u);
    EXPECT_NEAR(object->GetPositionRef().z, InHall().z, 1e-5f);
    EXPECT_EQ(object->GetSightPoint().z, object->GetPositionRef().z);
    // A plain node is filed in the world's tree, in no room.
    EXPECT_EQ(object->GetRoom(), -1);
    EXPECT_NE(object->GetSpaceFlags() & Object::SPACE_IN_WORLD, 0u);
    EXPECT_FLOAT_EQ(object->GetBox().max.y, InHall().y + 0.5f);
    EXPECT_STREQ(object->GetLogName(), "Script");
    EXPECT_EQ(object->GetTypeMagic(), Object::LUA_TYPE_ID);
    // A log line is the name, then each text that is given after its ";".
    const struct
    {
        const char* text1;
        const char* text2;
        const char* line;
    } logs[] = {{"a", "b", "Script;a;b"}, {"a", nullptr, "Script;a"}, {nullptr, "b", "Script;b"}, {nullptr, nullptr, "Script"}};
    for (const auto& l : logs)
    {
        ::Vesk::test::LogLines log;
        object->Log(l.text1, l.text2);
        ASSERT_EQ(log.lines.size(), 1u);
        // Trailing line breaks are cut before the compare. find_last_not_of gives the index of the
        // last other character, so one is added to turn it into a length; for an empty line it
        // gives npos, and npos + 1 wraps to 0, an empty text rather than an out-of-range call.
        EXPECT_EQ(log.lines[0].substr(0, log.lines[0].find_last_not_of("\r\n") + 1), l.line);
    }
}

TEST_F(AIObjectTest, FacingAnglesFromTheNodesZAxis)
{
    struct Case
    {
        Vector3 facing;
        float angle;
    };
    // The angle starts at 0 for minus Z and grows towards minus X: half pi there, pi at plus Z,
    // one and a half pi at plus X. The last one shows the range, since plus X comes out as 1.5 pi
    // and not as minus 0.5 pi.
    const Case cases[] = {
        {{0.0f, 0.0f, -1.0f}, 0.0f},
        {{1.0f, 0.0f, 0.0f}, 1.5f * kPi},
        {{-1.0f, 0.0f, 0.0f}, 0.5f * kPi},
        {{0.0f, 0.0f, 1.0f}, kPi},
    };
    BaseEntity* e = Place(InHall());
    Object* object = Objects().GetObject(Object::OBJECT_TYPE_GRENADE, e);
    ASSERT_NE(object, nullptr);
    for (const Case& c : cases)
    {
        // The node's third row is minus the facing.
        Matrix4& m = e->m_Node->m_LocalMatrix;
        // Facing plus X, (1, 0, 0), is stored as a row of (-1, 0, 0). The first two rows are left
        // alone, so the matrix need not stay a rotation; the expected angle and direction hold
        // because they depend on this row.
        m.m[2][0] = -c.facing.x;
        m.m[2][1] = -c.facing.y;
        m.m[2][2] = -c.facing.z;
        object->UpdateFromEntity();
        EXPECT_NEAR(object->GetAngle(), c.angle, 1e-5f) << c.facing.x << "," << c.facing.z;
        EXPECT_NEAR(object->GetDirection().x, c.facing.x, 1e-6f);
    }
}

TEST_F(AIObjectTest, ADroppedEntityKeepsThePlaceAndLosesRoomAndVelocity)
{
    BaseEntity* e = Place(InHall());
    Object* object = Objects().GetObject(Object::OBJECT_TYPE_KNIFE, e);
    ASSERT_NE(object, nullptr);
    const Box3 box = object->GetBox();
    // Another object's departure does not drop this one's entity.
    BaseEntity* other = Place(InStore());
    Object* second = Objects().GetObject(Object::OBJECT_TYPE_KNIFE, other);
    // Kind 0 says that the object named in the first value goes away. The receiver compares that
    // pointer with itself, so an event that names the second knife leaves this one's entity in
    // place, and the same kind naming the object clears it.
    object->OnEvent(0, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, second), Variant::MakeDWORD(0));
    EXPECT_EQ(object->GetEntity(), e);
    object->OnEvent(0, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, object), Variant::MakeDWORD(0));
    EXPECT_EQ(object->GetEntity(), nullptr);
    // The entity is moved after it was dropped, so a remaining link would show up as the store's
    // place. The refresh without an entity resets room and velocity but leaves position and box as
    // they were, and it must not reach through the null entity.
    MoveTo(e, InStore());
    object->UpdateFromEntity();
    EXPECT_EQ(object->GetRoom(), -1);
    EXPECT_EQ(object->GetVelocity().x, 0.0f);
    EXPECT_NEAR(object->GetPositionRef().z, InHall().z, 1e-5f);
    EXPECT_EQ(object->GetBox().min.z, box.min.z);
}

TEST_F(AIObjectTest, ACarriedBodyKeepsThePlaceWhereItWasPickedUp)
{
    BaseEntity* body = Place(InHall());
    BaseEntity* carrier = Place(InHall() + Vector3(1.0f, 0.0f, 0.0f));
    Object* object = Objects().GetObject(Object::OBJECT_TYPE_BODY, body);
    ASSERT_NE(object, nullptr);
    // While the body's node has a parent the refresh leaves the object's position alone: the
    // carrier goes to the store and takes the node along, yet the object still reports the hall.
    // Once the node is detached, the next refresh follows it again.
    ASSERT_TRUE(carrier->m_Node->AttachChild(body->m_Node, -1));
    carrier->m_Node->m_LocalMatrix.SetTranslationPart(InStore());
    carrier->m_Node->UpdateLocalTransform();
    object->UpdateFromEntity();
    EXPECT_NEAR(object->GetPositionRef().z, InHall().z, 1e-5f);
    body->m_Node->DetachFromParent();
    MoveTo(body, InStore());
    object->UpdateFromEntity();
    EXPECT_NEAR(object->GetPositionRef().z, InStore().z, 1e-5f);
}

TEST_F(AIObjectTest, TheBodysLightIsProbedAfterMovesOfMoreThanATenthAndAtMostOnceASecond)
{
    SetAITime(10.0f);
    BaseEntity* e = Place(InHall());
    DeadBodyInfo* record = Objects().AddDeadBody(e);
    Object* body = Objects().GetObject(Object::OBJECT_TYPE_BODY, e);
    ASSERT_EQ(body->GetDeadBodyObject(), record);
    // The first refresh (at construction the record was not linked yet) probes above the body.
    body->UpdateFromEntity();
    EXPECT_EQ(Vision().probes, 1);
    EXPECT_EQ(Vision().lastMode, Object::LIGHT_PROBE_MODE);
    EXPECT_NEAR(Vision().lastPoint.y, body->GetPositionRef().y + 4.0f, 1e-5f);
    EXPECT_FLOAT_EQ(record->light, 0.5f) << "0.625 maps to 0.5";
    EXPECT_NE(record->flags & DeadBodyInfo::F_LIGHT_VALID, 0u);

    Vision().level = 1.0f;
    struct Step
    {
        float dx;
        float time;
        int probes;
        float light;
        bool valid;
    };
    // The tenth is a squared distance, about 0.32 units: the first step's 0.2 gives 0.04 and is
    // too small, though the last probe is two seconds old. The third step moves 0.4, squared 0.16,
    // but just half a second after the probe at 12.5, so the light loses its valid flag and keeps
    // its old value. The fourth does not move at all; at 13.6 the second is over and the missing
    // probe is made up.
    const Step steps[] = {
        {0.2f, 12.0f, 1, 0.5f, true},  // squared move 0.04: the level stays
        {0.6f, 12.5f, 2, 1.0f, true},  // 0.4 further, the timer older than 1 s: probed again
        {1.0f, 13.0f, 2, 1.0f, false}, // moved again within the second: cleared, not probed
        {1.0f, 13.6f, 3, 1.0f, true},  // the second has passed
    };
    for (const Step& s : steps)
    {
        SetAITime(s.time);
        MoveTo(e, InHall() + Vector3(s.dx, 0.0f, 0.0f));
        body->UpdateFromEntity();
        EXPECT_EQ(Vision().probes, s.probes) << s.dx;
        EXPECT_FLOAT_EQ(record->light, s.light) << s.dx;
        EXPECT_EQ((record->flags & DeadBodyInfo::F_LIGHT_VALID) != 0, s.valid) << s.dx;
    }
    EXPECT_NEAR(record->position.x, InHall().x + 1.0f, 1e-5f);
}

// A body is seen at its ragdoll's reference point (a human ragdoll's head); without one, or
// with a controller of another kind, at its position.
TEST_F(AIObjectTest, ABodyIsSeenAtItsRagdollsReferencePoint)
{
    BaseEntity* e = Place(InHall());
    ASSERT_NE(Objects().AddDeadBody(e), nullptr);
    Object* body = Objects().GetObject(Object::OBJECT_TYPE_BODY, e);
    ASSERT_NE(body, nullptr);
    PointRagdoll ragdoll;
    ragdoll.reference = InHall() + Vector3(2.0f, 1.0f, -3.0f);
    e->m_Node->m_PhysicsController = &ragdoll;
    body->UpdateFromEntity();
    EXPECT_NEAR(body->GetSightPoint().x, ragdoll.reference.x, 1e-5f);
    EXPECT_NEAR(body->GetSightPoint().y, ragdoll.reference.y, 1e-5f);
    EXPECT_NEAR(body->GetSightPoint().z, ragdoll.reference.z, 1e-5f);
    EXPECT_NEAR(body->GetPositionRef().x, InHall().x, 1e-5f);

    ragdoll.reports = false;
    body->UpdateFromEntity();
    EXPECT_NEAR(body->GetSightPoint().x, InHall().x, 1e-5f);
    PointRagdoll cloth(6);
    cloth.reference = ragdoll.reference;
    e->m_Node->m_PhysicsController = &cloth;
    body->UpdateFromEntity();
    EXPECT_NEAR(body->GetSightPoint().x, InHall().x, 1e-5f);

    // Not a body: the position.
    BaseEntity* crate = Place(InStore());
    Object* object = Objects().GetObject(Object::OBJECT_TYPE_SCRIPT, crate);
    ASSERT_NE(object, nullptr);
    crate->m_Node->m_PhysicsController = &ragdoll;
    ragdoll.reports = true;
    object->UpdateFromEntity();
    EXPECT_NEAR(object->GetSightPoint().x, InStore().x, 1e-5f);
    // Both ragdolls are locals of this test, while the nodes stay in the demo world. The pointers
    // are cleared so that no node is left with a dangling controller when the world is taken down.
    e->m_Node->m_PhysicsController = nullptr;
    crate->m_Node->m_PhysicsController = nullptr;
}

TEST_F(AIObjectTest, LightValuesMapOntoTheBodysLevel)
{
    struct Case
    {
        float probe;
        float level;
    };
    // The level is (probe - 0.25) / 0.75, held between 0 and 1: 0.4 gives 0.15 / 0.75 = 0.2 and
    // 0.625 gives 0.375 / 0.75 = 0.5, while 0.1 falls below the range and 3.0 above it.
    const Case cases[] = {{0.25f, 0.0f}, {0.1f, 0.0f}, {1.0f, 1.0f}, {3.0f, 1.0f}, {0.625f, 0.5f}, {0.4f, 0.2f}};
    for (const Case& c : cases)
    {
        Vision().level = c.probe;
        // A new entity for each row: a second record for the same one is refused with a fatal
        // check, and a fresh body's first refresh probes at once, without waiting for a move or
        // for the one-second limit.
        BaseEntity* e = Place(InHall());
        DeadBodyInfo* record = Objects().AddDeadBody(e);
        Objects().GetObject(Object::OBJECT_TYPE_BODY, e)->UpdateFromEntity();
        EXPECT_NEAR(record->light, c.level, 1e-6f) << c.probe;
    }
}

TEST_F(AIObjectTest, AKindZeroEventAndALoadPutTheObjectIntoTheSpaceAgain)
{
    BaseEntity* e = Place(InHall());
    Object* object = Objects().GetObject(Object::OBJECT_TYPE_GRENADE, e);
    object->UpdateSpace();
    const int32_t first = object->GetSpaceId();
    EXPECT_NE(first, -1);
    EXPECT_EQ(Space().inserts, 1);
    object->UpdateSpace();
    EXPECT_EQ(Space().updates, 1) << "moved stays set: updated every step";

    BaseEntity* other = Place(InStore());
    Object* second = Objects().GetObject(Object::OBJECT_TYPE_GRENADE, other);
    // The event goes through the manager and names the second grenade, yet the first one loses its
    // Space entry. Losing the entity depends on who is named; leaving the Space does not. The id
    // falls back to -1 and the next UpdateSpace inserts again, so the insert count goes from 1 to
    // 2.
    Objects().OnEvent(0, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, second), Variant::MakeDWORD(0));
    EXPECT_EQ(object->GetSpaceId(), -1);
    EXPECT_EQ(Space().entries.count(first), 0u);
    object->UpdateSpace();
    EXPECT_NE(object->GetSpaceId(), -1);
    EXPECT_EQ(Space().inserts, 2);

    testkit::IdSave save;
    ASSERT_TRUE(object->Save(&save));
    RegisterIds(save);
    test::MemoryLoad load(save.bytes);
    // The object loads its own record. The entity comes back, but the Space id does not: it is -1
    // after the load, so the next UpdateSpace makes a third insert instead of updating by an old
    // id.
    ASSERT_TRUE(object->Load(&load));
    SyncTimers();
    EXPECT_EQ(object->GetSpaceId(), -1);
    EXPECT_EQ(object->GetEntity(), e);
    object->UpdateSpace();
    EXPECT_EQ(Space().inserts, 3);

    // A body's type is kept in the Space too, a player's is not (made by hand).
    EXPECT_NE(Objects().GetInfo(Object::OBJECT_TYPE_BODY).flags & ObjectsManager::F_IN_SPACE, 0u);
    EXPECT_EQ(Objects().GetInfo(Object::OBJECT_TYPE_PLAYER).flags & ObjectsManager::F_IN_SPACE, 0u);
}

TEST_F(AIObjectTest, TheSaveRecordRestoresTheObject)
{
    SetAITime(5.0f);
    BaseEntity* e = Place(InHall(), 9);
    DeadBodyInfo* record = Objects().AddDeadBody(e);
    Object* body = Objects().GetObject(Object::OBJECT_TYPE_BODY, e);
    body->UpdateFromEntity();
    body->OnEvent(1, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, body), Variant::MakeDWORD(0));
    ASSERT_TRUE(body->IsDead());
    testkit::IdSave save;
    ASSERT_TRUE(body->Save(&save));

    // Into a fresh object of another entity: every field comes from the record.
    BaseEntity* other = Place(InStore(), 3);
    // The target differs from the source in type, entity, id and place, so a field that the load
    // leaves out keeps a wrong value and fails below: type grenade instead of body, id 3 instead
    // of 9.
    Object* copy = Objects().GetObject(Object::OBJECT_TYPE_GRENADE, other);
    RegisterIds(save);
    test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(copy->Load(&load));
    SyncTimers();
    EXPECT_EQ(load.Position(), save.bytes.size());
    EXPECT_EQ(copy->GetType(), uint32_t(Object::OBJECT_TYPE_BODY));
    EXPECT_EQ(copy->GetEntity(), e);
    EXPECT_EQ(copy->GetEntityId(), 9u);
    EXPECT_EQ(copy->GetDeadBodyObject(), record);
    EXPECT_TRUE(copy->IsDead());
    EXPECT_EQ(copy->GetRoom(), body->GetRoom());
    EXPECT_NEAR(copy->GetPositionRef().z, InHall().z, 1e-5f);
    EXPECT_FLOAT_EQ(copy->GetLightTimer().GetLimit(), 1.0f);
    EXPECT_TRUE(copy->GetLightTimer().IsActive());
}

TEST_F(AIObjectTest, ObjectReferenceItemsRefuseABadPresenceByteAndFindObjectsByIndex)
{
    Object* a = Objects().GetObject(Object::OBJECT_TYPE_KNIFE, Place(InHall()));
    Object* b = Objects().GetObject(Object::OBJECT_TYPE_KNIFE, Place(InStore()));
    testkit::IdSave save;
    {
        utility::SerializerEx pass(m_Manager);
        ASSERT_TRUE(pass.Begin(nullptr, &save, AI_DATA_VERSION, 0));
        Object* refs[3] = {b, nullptr, a};
        for (Object*& r : refs)
            pass.Save(utility::ObjectItem{&r});
        ASSERT_FALSE(pass.HasError());
    }
    {
        test::MemoryLoad load(save.bytes);
        utility::SerializerEx pass(&load, AI_DATA_VERSION, 0, m_Manager);
        Object* refs[3] = {a, a, b};
        for (Object*& r : refs)
        {
            utility::ObjectItem item{&r};
            pass.Load(item);
        }
        EXPECT_FALSE(pass.HasError()) << pass.GetErrorText();
        EXPECT_EQ(refs[0], b);
        EXPECT_EQ(refs[1], nullptr);
        EXPECT_EQ(refs[2], a);
    }
    // The presence byte of the first item set to 2.
    std::vector<uint8_t> bytes = save.bytes;
    size_t mark = 0;
    // The item is written as the mark 'o' followed by its presence byte. If no mark is found, mark
    // ends at the size and the check below stops the test before a write past the end.
    while (mark < bytes.size() && bytes[mark] != 'o')
        ++mark;
    ASSERT_LT(mark + 1, bytes.size());
    bytes[mark + 1] = 2;
    test::MemoryLoad load(bytes);
    utility::SerializerEx pass(&load, AI_DATA_VERSION, 0, m_Manager);
    Object* r = nullptr;
    utility::ObjectItem item{&r};
    pass.Load(item);
    EXPECT_TRUE(pass.HasError());
}

} // namespace
} // namespace Vesk::kavrel::ai
