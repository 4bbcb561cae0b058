// The objects manager: one object per type and entity, dead-body records, the removal with its
// event, and the saved records ('DBST' ... 'OBST'), which also seed the save-record fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AIObjectFixture.h"
#include "support/FatalTrap.h"
#include "support/LogLines.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AIObjectTest;
using utility::Variant;

void WriteSeed(const std::vector<uint8_t>& bytes, const char* name)
{
    Vesk::test::WriteFuzzSeed("ai_object_records", name, bytes);
}

// Counts the events that reach a component.
class EventCounter : public IComponent
{
public:
    explicit EventCounter(Manager* m) : IComponent(m) {}
    uint32_t GetClassId() const override { return COMPONENT_TACTICAL_LEVEL; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    bool OnEvent(int32_t kind, Variant first, Variant) override
    {
        kinds.push_back(kind);
        // The address is stored for comparison and is not followed: by the time a test looks at
        // it, the object it named has been removed.
        named.push_back(first.GetPointer());
        return true;
    }
    std::vector<int32_t> kinds;
    std::vector<void*> named;
};

class CountingFactory : public testkit::StandInFactory
{
public:
    IComponent* CreateComponent(Manager* manager, uint32_t classId) override
    {
        if (classId == COMPONENT_TACTICAL_LEVEL)
            return new EventCounter(manager);
        return StandInFactory::CreateComponent(manager, classId);
    }
};

class ObjectsManagerTest : public AIObjectTest
{
protected:
    void SetUp() override
    {
        // Calls AIWorldTest's step and passes over that of AIObjectTest, the direct base, then
        // makes the manager with m_Counting. The factory has to be given here, since Events casts
        // the slot's component to EventCounter without a check, which holds because this factory
        // made it.
        AIWorldTest::SetUp();
        TheManager(&m_Counting);
    }
    EventCounter& Events()
    {
        return *static_cast<EventCounter*>(m_Manager->GetComponentSlot(COMPONENT_TACTICAL_LEVEL));
    }
    CountingFactory m_Counting;
};

TEST_F(ObjectsManagerTest, OneObjectPerTypeAndEntity)
{
    BaseEntity* e = Place(InHall(), 4);
    Object* grenade = Objects().GetObject(Object::OBJECT_TYPE_GRENADE, e);
    EXPECT_EQ(Objects().GetObject(Object::OBJECT_TYPE_GRENADE, e), grenade);
    Object* script = Objects().GetObject(Object::OBJECT_TYPE_SCRIPT, e);
    EXPECT_NE(script, grenade);
    EXPECT_EQ(Objects().GetNumObjects(), 2u);
    // Two objects now share the entity, and a search by entity or by id answers with the one made
    // first.
    EXPECT_EQ(Objects().FindObjectByEntity(e), grenade);
    EXPECT_EQ(Objects().FindObjectById(4), grenade);
    EXPECT_EQ(Objects().FindObjectByLuaObject(script), script);
    EXPECT_EQ(Objects().GetObjectIndex(script), 1);
    EXPECT_EQ(Objects().GetObjectByIndex(1), script);
    // Two objects give the indexes 0 and 1, so 2 is the first one past the end. The invalid index
    // has a check of its own, and the quoted text is the condition that failed.
    EXPECT_FATAL(Objects().GetObjectByIndex(2), "ptrId < m_Objects.Size()");
    EXPECT_FATAL(Objects().GetObjectByIndex(VESK_INVALID), "ptrId != VESK_INVALID");
}

TEST_F(ObjectsManagerTest, PlayersAndNpcsAreNotMadeHere)
{
    BaseEntity* e = Place(InHall());
    // Players and NPCs carry the manual-manage flag in their type info, and asking for one stops
    // at that check; LAST is stopped by the range check. No object is left behind by the three
    // refused calls.
    EXPECT_FATAL(Objects().GetObject(Object::OBJECT_TYPE_PLAYER, e), "F_MANUALMANAGE) == FALSE");
    EXPECT_FATAL(Objects().GetObject(Object::OBJECT_TYPE_NPC, e), "F_MANUALMANAGE) == FALSE");
    EXPECT_FATAL(Objects().GetObject(Object::OBJECT_TYPE_LAST, e), "type < OBJECT_TYPE_LAST");
    EXPECT_EQ(Objects().GetNumObjects(), 0u);
}

TEST_F(ObjectsManagerTest, ABodyIsLinkedToItsRecordMadeBeforeOrAfterIt)
{
    BaseEntity* early = Place(InHall());
    BaseEntity* late = Place(InStore());
    DeadBodyInfo* record = Objects().AddDeadBody(early);
    Object* linked = Objects().GetObject(Object::OBJECT_TYPE_BODY, early);
    Object* first = Objects().GetObject(Object::OBJECT_TYPE_BODY, late);
    EXPECT_EQ(first->GetDeadBodyObject(), nullptr);
    // AddDeadBody also looks for a body object that already exists for the entity and links it, so
    // the order of the two calls does not matter; until then the body's record is null.
    DeadBodyInfo* later = Objects().AddDeadBody(late);
    EXPECT_EQ(linked->GetDeadBodyObject(), record);
    EXPECT_EQ(first->GetDeadBodyObject(), later) << "a body that came first takes its record when it is made";
    EXPECT_EQ(Objects().FindDeadBody(early), record);
    EXPECT_EQ(Objects().GetDeadBodyIndex(record), 0);
    EXPECT_EQ(record->ParentActor, early);
    EXPECT_FLOAT_EQ(record->light, 1.0f);
    EXPECT_EQ(record->index, -1);
    EXPECT_FATAL(Objects().AddDeadBody(early), "m_DeadBodies[i]->ParentActor != entity");
    EXPECT_EQ(Objects().GetNumDeadBodies(), 2u);
}

TEST_F(ObjectsManagerTest, RemovingAnEntityTakesItsObjectAndRecordWithOneEvent)
{
    BaseEntity* a = Place(InHall());
    BaseEntity* b = Place(InStore());
    Objects().AddDeadBody(a);
    Object* body = Objects().GetObject(Object::OBJECT_TYPE_BODY, a);
    Objects().GetObject(Object::OBJECT_TYPE_KNIFE, b);
    Events().kinds.clear();
    Objects().RemoveObject(a);
    EXPECT_EQ(Objects().GetNumObjects(), 1u);
    EXPECT_EQ(Objects().GetNumDeadBodies(), 0u);
    EXPECT_EQ(Objects().FindDeadBody(a), nullptr);
    ASSERT_EQ(Events().kinds.size(), 1u);
    EXPECT_EQ(Events().kinds[0], 0);
    EXPECT_EQ(Events().named[0], body);
    EXPECT_EQ(Objects().GetObjectByIndex(0)->GetEntity(), b);

    // An entity with two objects loses both, each with its event, and the rest can be saved.
    Objects().GetObject(Object::OBJECT_TYPE_SCRIPT, b);
    Objects().GetObject(Object::OBJECT_TYPE_KNIFE, a);
    Events().kinds.clear();
    // The array now holds the knife of b, the script of b and the knife of a. The two that go are
    // neighbours, the case in which a removal that closes the gap and then steps on would skip the
    // second.
    Objects().RemoveObject(b);
    EXPECT_EQ(Events().kinds, (std::vector<int32_t>{0, 0}));
    ASSERT_EQ(Objects().GetNumObjects(), 1u);
    EXPECT_EQ(Objects().GetObjectByIndex(0)->GetEntity(), a);
    testkit::IdSave save;
    EXPECT_TRUE(Objects().Save(&save));
}

TEST_F(ObjectsManagerTest, ASaveRestoresObjectsInOrderWithTheirRecords)
{
    SetAITime(3.0f);
    BaseEntity* entities[3] = {Place(InHall(), 1), Place(InStore(), 2),
                               Place(InHall() + Vector3(1, 0, 0), 3)};
    DeadBodyInfo* record = Objects().AddDeadBody(entities[2]);
    // The values differ from those of a new record, which has light 1.0 and index -1, so a field
    // that the load misses cannot pass by keeping its default.
    record->flags = DeadBodyInfo::F_HIDDEN;
    record->light = 0.25f;
    record->index = 6;
    record->timer.Start();
    Objects().GetObject(Object::OBJECT_TYPE_SCRIPT, entities[0]);
    Objects().GetObject(Object::OBJECT_TYPE_KNIFE, entities[1]);
    Objects().GetObject(Object::OBJECT_TYPE_BODY, entities[2]);
    testkit::IdSave save;
    ASSERT_TRUE(Objects().Save(&save));
    WriteSeed(save.bytes, "three_objects");

    // A fresh manager on the same world reads it back.
    DropManager();
    // The world and its entities stay when the manager is replaced, which is why the loaded
    // objects can be compared with the same entity pointers.
    TheManager(&m_Counting);
    RegisterIds(save);
    test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(Objects().Load(&load));
    SyncTimers();
    EXPECT_EQ(load.Position(), save.bytes.size());
    ASSERT_EQ(Objects().GetNumObjects(), 3u);
    const uint32_t types[3] = {Object::OBJECT_TYPE_SCRIPT, Object::OBJECT_TYPE_KNIFE,
                               Object::OBJECT_TYPE_BODY};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Objects().GetObjectByIndex(i)->GetEntity(), entities[i]) << i;
        EXPECT_EQ(Objects().GetObjectByIndex(i)->GetType(), types[i]) << i;
        EXPECT_EQ(Objects().GetObjectByIndex(i)->GetEntityId(), i + 1) << i;
    }
    ASSERT_EQ(Objects().GetNumDeadBodies(), 1u);
    DeadBodyInfo* loaded = Objects().GetDeadBodyByIndex(0);
    EXPECT_EQ(loaded->ParentActor, entities[2]);
    EXPECT_EQ(loaded->flags, uint32_t(DeadBodyInfo::F_HIDDEN));
    EXPECT_FLOAT_EQ(loaded->light, 0.25f);
    EXPECT_EQ(loaded->index, 6);
    EXPECT_TRUE(loaded->timer.IsActive());
    // The body must point at the record that was loaded, not at one from the manager before; the
    // hidden flag is then visible through the object.
    EXPECT_EQ(Objects().GetObjectByIndex(2)->GetDeadBodyObject(), loaded);
    EXPECT_TRUE(Objects().GetObjectByIndex(2)->IsBodyHidden());
}

TEST_F(ObjectsManagerTest, BrokenRecordsAreRefused)
{
    BaseEntity* e = Place(InHall(), 1);
    Objects().AddDeadBody(e);
    Objects().GetObject(Object::OBJECT_TYPE_BODY, e);
    testkit::IdSave save;
    ASSERT_TRUE(Objects().Save(&save));
    WriteSeed(save.bytes, "one_body");
    // The byte offsets after the pass's head: the code, then the record count.
    size_t code = 0;
    // The code is searched as T, S, B, D because 'DBST' is written low byte first. The search
    // keeps four bytes in reach, and the check after it makes sure that the four bytes of the
    // count follow.
    while (code + 4 <= save.bytes.size() && !(save.bytes[code] == 'T' && save.bytes[code + 1] == 'S' &&
                                              save.bytes[code + 2] == 'B' && save.bytes[code + 3] == 'D'))
        ++code;
    ASSERT_LT(code + 8, save.bytes.size());
    struct Case
    {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The count is one, stored low byte first as 01 00 00 00 after the four bytes of the code.
    // Setting its top byte to 0x80 sets the sign bit, so the count is negative; setting the next
    // lower one to 0x7F gives 0x007F0001, over eight million records.
    const Case cases[] = {
        {"the code", code, 'X'},
        {"a negative record count", code + 7, 0x80},
        {"a huge record count", code + 6, 0x7F},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = save.bytes;
        bytes[c.at] = c.value;
        DropManager();
        TheManager(&m_Counting);
        RegisterIds(save);
        ::Vesk::test::LogLines log;
        test::MemoryLoad load(bytes);
        EXPECT_FALSE(Objects().Load(&load)) << c.what;
        SyncTimers();
        EXPECT_EQ(Objects().GetNumDeadBodies(), 0u) << c.what;
        EXPECT_EQ(Objects().GetNumObjects(), 0u) << c.what;
    }
    // Cut anywhere: refused, never read past the end.
    for (size_t cut = 0; cut < save.bytes.size(); cut += 3)
    {
        // Each cut starts with a fresh manager, so no result depends on the load before. The cuts
        // run from 0, an empty record, in steps of three and stay below the full size, so every
        // one of them lacks at least the last byte.
        DropManager();
        TheManager(&m_Counting);
        RegisterIds(save);
        test::MemoryLoad load(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut)));
        EXPECT_FALSE(Objects().Load(&load)) << cut;
        SyncTimers();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
