// Class identifiers, the factory registry with the game's factories, and the object save record
// with its ids taken from the writer's pointer table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Client/app/BaseEntity.h"
#include "Client/objects/BaseItemContainer.h"
#include "Client/objects/BaseWeaponMagazine.h"
#include "Client/app/ObjectClass.h"
#include "Client/objects/ObjectClassFactories.h"
#include "Client/objects/TagPoint.h"
#include "World/tests/WorldTestSupport.h"
#include "tests/support/LogLines.h"

using namespace Vesk;
using namespace Vesk::kavrel;

namespace
{

class TestObject : public ObjectClass
{
public:
    explicit TestObject(ObjectClassID id) { m_ClassID = id; }
};

class TestEntity : public BaseEntity
{
public:
    explicit TestEntity(ObjectClassID id) { m_ClassID = id; }
};

// Makes test objects of every sub-class of its code.
class TestFactory : public ObjectClassFactory
{
public:
    explicit TestFactory(uint16_t code) : m_Code(code) { Register(); }
    ObjectClass* Allocate(uint16_t subClass) override
    {
        ++allocations;
        return new TestObject(ObjectClassID(m_Code, subClass));
    }
    uint16_t GetSuperClassID() const override { return m_Code; }
    int allocations = 0;

private:
    uint16_t m_Code;
};

// The game's six factories, registered for one test (the program builds them as global objects).
struct GameFactories
{
    ActorFactory actors;
    WeaponFactory weapons;
    EquipmentFactory equipment;
    ContainerFactory containers;
    WeaponMagazineFactory magazines;
    TagPointFactory tagPoints;
};

std::vector<uint8_t> Bytes(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

} // namespace

TEST(ObjectClassID, HalvesCodesAndStoredBytes)
{
    struct Case
    {
        ObjectClassID id;
        uint32_t value;
        uint16_t super, sub;
        std::vector<uint8_t> stored;
    };
    const Case cases[] = {
        {BASEACTOR_CLASS_ID, 0x00014143, 0x4143, 1, {0x43, 0x41, 0x01, 0x00}},
        {BASEWEAPON_CLASS_ID, 0x00005750, 0x5750, 0, {0x50, 0x57, 0x00, 0x00}},
        {BASEEQUIPMENT_CLASSID_WEARFORM, 0x57464551, 0x4551, 0x5746, {0x51, 0x45, 0x46, 0x57}},
        {BASEBODYHIDE_CLASS_ID, 0x4248414D, 0x414D, 0x4248, {0x4D, 0x41, 0x48, 0x42}},
        {ObjectClassID(TAGPOINT_SUPER_CLASSID, 7), 0x00070010, 0x0010, 7, {0x10, 0x00, 0x07, 0x00}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.id.GetValue(), c.value);
        EXPECT_EQ(c.id.SuperClassID(), c.super);
        EXPECT_EQ(c.id.SubClassID(), c.sub);
        EXPECT_EQ(ObjectClassID(c.value), c.id);
        EXPECT_EQ(Bytes(c.id.GetValue()), c.stored);
    }
    EXPECT_EQ(ClassCode('A', 'C'), 0x4143);
    EXPECT_EQ(ClassCode('W', 'F'), 0x5746);

    // Written through the chunk writer, a character's identifier is the bytes 43 41 01 00.
    TestObject actor(BASEACTOR_CLASS_ID);
    const std::vector<uint8_t> file = test::SaveRecords(test::TempPath("classid.sav"), [&](ISave* s) { actor.SaveState(s); });
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 12), (std::vector<uint8_t>{0x43, 0x41, 0x01, 0x00}));
}

TEST(ObjectClassID, IsClassIDComparesAllBits)
{
    TestObject wearForm(BASEEQUIPMENT_CLASSID_WEARFORM);
    struct Case
    {
        ObjectClassID id;
        bool match;
    };
    const Case cases[] = {
        {BASEEQUIPMENT_CLASSID_WEARFORM, true},
        {ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, 0), false}, // the bare family
        {ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_WIRECUT), false},
        {ObjectClassID(BASEWEAPON_SUPER_CLASSID, EQUIPMENT_WEARFORM), false}, // same sub-class, other family
    };
    for (const Case& c : cases)
        EXPECT_EQ(wearForm.IsClassID(c.id), c.match) << std::hex << c.id.GetValue();
}

TEST(ObjectClassFactory, GameFactoriesMakeTheirSubClassesOrSayNotYet)
{
    GameFactories factories;
    struct Case
    {
        ObjectClassID id;
        bool made;        // an object of that identifier comes back
        bool notYet;      // reported as a kind not made yet (no family does so now)
        bool unknownKind; // an unknown equipment kind is reported
    };
    const Case cases[] = {
        {ObjectClassID(BASEACTOR_SUPER_CLASSID, 0), false, false, false}, // only sub-class 1 is made
        {BASEWEAPON_CLASS_ID, true, false, false},
        {ObjectClassID(BASEWEAPON_SUPER_CLASSID, 1), false, false, false}, // weapons accept only sub-class 0
        {BASEEQUIPMENT_CLASSID_WEARFORM, false, false, false}, // no dynamic-object memory: no wear form
        {ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_FOTOCAMERA), true, false, false},
        {ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE), true, false, false},
        {ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, ClassCode('M', 'T')), false, false, true},
        {ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, ClassCode('X', 'X')), false, false, true},
        {BASECONTAINER_CLASS_ID, true, false, false},
        {ObjectClassID(BASECONTAINER_SUPER_CLASSID, 2), false, false, false},
        {BASEMAGAZINE_CLASS_ID, true, false, false},
        {ObjectClassID(BASEMAGAZINE_SUPER_CLASSID, 0x10), false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id.GetValue());
        test::LogLines log;
        EXPECT_NE(ObjectClass::FindFactory(c.id), nullptr);
        ObjectClass* made = ObjectClass::Create(c.id);
        EXPECT_EQ(made != nullptr, c.made);
        if (made != nullptr)
        {
            EXPECT_EQ(made->GetClassID(), c.id);
            made->DeleteThis();
        }
        EXPECT_EQ(log.Contains("not made yet"), c.notYet);
        EXPECT_EQ(log.Contains("no such equipment kind"), c.unknownKind);
    }
    // Families made by their owners directly have no factory.
    for (ObjectClassID id : {BASEDOOR_CLASS_ID, BASEBODYHIDE_CLASS_ID, CAMERAOBJECT_CLASS_ID, ObjectClassID(0u)})
    {
        EXPECT_EQ(ObjectClass::FindFactory(id), nullptr);
        EXPECT_EQ(ObjectClass::Create(id), nullptr);
    }
}

TEST(ObjectClassFactory, FirstFactoryOfACodeIsKept)
{
    const uint16_t code = ClassCode('T', 'S');
    auto first = std::make_unique<TestFactory>(code);
    {
        test::LogLines log;
        auto second = std::make_unique<TestFactory>(code);
        EXPECT_FALSE(second->IsRegistered());
        EXPECT_EQ(ObjectClass::FindFactory(ObjectClassID(code, 0)), first.get());

        std::unique_ptr<ObjectClass> made(ObjectClass::Create(ObjectClassID(code, 9)));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetClassID(), ObjectClassID(code, 9));
        EXPECT_EQ(first->allocations, 1);
        EXPECT_EQ(second->allocations, 0);

        // The second factory going reports that the entry is not its own and leaves it.
        second.reset();
        EXPECT_TRUE(log.Contains("it->second == this"));
    }
    EXPECT_EQ(ObjectClass::FindFactory(ObjectClassID(code, 0)), first.get());
    first.reset();
    EXPECT_EQ(ObjectClass::FindFactory(ObjectClassID(code, 0)), nullptr);
}

TEST(ObjectClassFactory, ClearAllEmptiesTheRegistry)
{
    const uint16_t a = ClassCode('T', 'A'), b = ClassCode('T', 'B');
    auto fa = std::make_unique<TestFactory>(a);
    auto fb = std::make_unique<TestFactory>(b);
    ObjectClass::FactoryClearAll();
    for (ObjectClassID id : {ObjectClassID(a, 0), ObjectClassID(b, 3)})
    {
        EXPECT_EQ(ObjectClass::FindFactory(id), nullptr);
        EXPECT_EQ(ObjectClass::Create(id), nullptr);
    }
    EXPECT_EQ(fa->allocations + fb->allocations, 0);
    // Destroying the factories afterwards finds no registry and reports nothing.
    test::LogLines log;
    fa.reset();
    fb.reset();
    EXPECT_TRUE(log.lines.empty());
    // A later registration starts a new registry.
    TestFactory again(a);
    EXPECT_EQ(ObjectClass::FindFactory(ObjectClassID(a, 0)), &again);
    // The program's own factories come back for an application started again in the process
    // (the game's start-up asks for them); a factory kept meanwhile stays.
    EXPECT_EQ(ObjectClass::FindFactory(ObjectClassID(BASEACTOR_SUPER_CLASSID, 1)), nullptr);
    ObjectClass::FactoryRestoreAll();
    for (ObjectClassID id :
         {ObjectClassID(BASEACTOR_SUPER_CLASSID, 1), BASEWEAPON_CLASS_ID, BASEMAGAZINE_CLASS_ID})
        EXPECT_NE(ObjectClass::FindFactory(id), nullptr) << id.GetValue();
    EXPECT_EQ(ObjectClass::FindFactory(ObjectClassID(a, 0)), &again);
}

// What an emptied registry held comes back with the restore, with nothing registered meanwhile
// too (an application started again); a factory of a code taken meanwhile keeps it, and the
// factory that lost it to that one is not made the registered one on its going.
TEST(ObjectClassFactory, RestoreBringsBackWhatTheEmptiedRegistryHeld)
{
    const uint16_t code = ClassCode('T', 'R');
    auto mine = std::make_unique<TestFactory>(code);
    ObjectClass::FactoryClearAll();
    EXPECT_FALSE(mine->IsRegistered());
    EXPECT_EQ(ObjectClass::FindFactory(BASEWEAPON_CLASS_ID), nullptr);
    ObjectClass::FactoryRestoreAll();
    EXPECT_TRUE(mine->IsRegistered());
    EXPECT_NE(ObjectClass::FindFactory(BASEWEAPON_CLASS_ID), nullptr);

    ObjectClass::FactoryClearAll();
    TestFactory meanwhile(code);
    ObjectClass::FactoryRestoreAll();
    EXPECT_EQ(ObjectClass::FindFactory(ObjectClassID(code, 0)), &meanwhile);
    EXPECT_NE(ObjectClass::FindFactory(BASEWEAPON_CLASS_ID), nullptr);
    test::LogLines log;
    mine.reset();
    EXPECT_TRUE(log.Contains("it->second == this"));
    EXPECT_EQ(ObjectClass::FindFactory(ObjectClassID(code, 0)), &meanwhile);
}

TEST(ObjectClassSave, DoorRecordIsEighteenBytes)
{
    TestObject door(BASEDOOR_CLASS_ID);
    door.SetName("Door1");
    uint32_t id = 0;
    const std::vector<uint8_t> file = test::SaveRecords(test::TempPath("door.sav"), [&](ISave* s) {
        EXPECT_TRUE(door.SaveState(s));
        id = ObjectClass::SaveIdOf(s, &door);
    });
    ASSERT_EQ(file.size(), 8u + 18u);
    std::vector<uint8_t> expect = Bytes(0x4452);
    for (uint8_t c : Bytes(id))
        expect.push_back(c);
    for (uint8_t c : Bytes(6))
        expect.push_back(c);
    for (char c : std::string("Door1"))
        expect.push_back(uint8_t(c));
    expect.push_back(0);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.end()), expect);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(door.GetSaveID(), id);
}

TEST(ObjectClassSave, ReferencesAndIdentitiesAgreeWhateverTheOrder)
{
    // A refers to B before B is written; both ids come from the writer's table, so the saved
    // reference names B's saved identity. Entities also save their listener identity.
    TestObject a(BASEDOOR_CLASS_ID);
    TestEntity b(BASEWEAPON_CLASS_ID);
    a.SetName("a");
    b.SetName("b");
    b.m_UniqueID = StringToFourCC("GUN1");
    uint32_t refToB = 0, refToBListener = 0;
    const std::string path = test::TempPath("refs.sav");
    test::SaveRecords(path, [&](ISave* s) {
        a.SaveState(s);
        refToB = ObjectClass::SaveIdOf(s, &b);
        refToBListener = BaseEntity::ListenerSaveIdOf(s, &b);
        s->WriteDword(refToB);
        s->WriteDword(refToBListener);
        b.SaveState(s);
    });
    EXPECT_EQ(b.GetSaveID(), refToB);
    EXPECT_NE(refToB, refToBListener);
    EXPECT_NE(a.GetSaveID(), refToB);
    EXPECT_EQ(ObjectClass::SaveIdOf(nullptr, &b), 0u);

    ILoad::ClearPointers();
    TestObject a2(BASEDOOR_CLASS_ID);
    TestEntity b2(BASEWEAPON_CLASS_ID);
    uint32_t savedRef = 0, savedListenerRef = 0, classId = 0; // the chunk reader reads the identifier first
    ASSERT_TRUE(test::LoadRecords(path, [&](ILoad* l) {
        uint32_t aClass = 0;
        return l->ReadDword(aClass) && a2.LoadState(l) && l->ReadDword(savedRef) && l->ReadDword(savedListenerRef) &&
               l->ReadDword(classId) && b2.LoadState(l);
    }));
    a2.RegisterLoadPointer();
    b2.RegisterLoadPointer();
    EXPECT_STREQ(a2.GetName(), "a");
    EXPECT_STREQ(b2.GetName(), "b");
    EXPECT_EQ(b2.m_UniqueID, StringToFourCC("GUN1"));
    EXPECT_EQ(ILoad::GetRegisteredPointer(savedRef), static_cast<ObjectClass*>(&b2));
    EXPECT_EQ(ILoad::GetRegisteredPointer(savedListenerRef), static_cast<IMessageListener*>(&b2));
    ILoad::ClearPointers();
}

// A stored name longer than a name can be is a broken record: the load stops there instead of
// reading the rest of the name as the next fields.
TEST(ObjectClassSave, AnOverlongNameFailsToLoad)
{
    const std::string path = test::TempPath("longname.sav");
    test::SaveRecords(path, [](ISave* s) {
        s->WriteDword(BASEDOOR_CLASS_ID.GetValue());
        s->WriteDword(77);
        s->WriteString("a_name_of_thirty_characters_x");
    });
    TestEntity loaded(BASEDOOR_CLASS_ID);
    EXPECT_FALSE(test::LoadRecords(path, [&](ILoad* l) {
        uint32_t classId = 0;
        return l->ReadDword(classId) && loaded.LoadState(l);
    }));
    EXPECT_STREQ(loaded.GetName(), "");
}

TEST(ObjectClassSave, TruncatedRecordFailsToLoad)
{
    TestEntity e(BASEDOOR_CLASS_ID);
    e.SetName("entity");
    const std::string path = test::TempPath("short.sav");
    const std::vector<uint8_t> file = test::SaveRecords(path, [&](ISave* s) { e.SaveState(s); });
    // Each cut inside the record: after the save id, inside the name, after the unique id.
    for (size_t keep : {size_t(4), size_t(4 + 4 + 2), size_t(4 + 4 + 7 + 4)})
    {
        SCOPED_TRACE(keep);
        std::vector<uint8_t> cut(file.begin(), file.begin() + 8 + 4 + keep);
        const uint32_t size = uint32_t(cut.size() - 8);
        std::memcpy(cut.data() + 4, &size, 4);
        const std::string cutPath = test::TempPath("short_cut.sav");
        std::ofstream(cutPath, std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
        TestEntity loaded(BASEDOOR_CLASS_ID);
        EXPECT_FALSE(test::LoadRecords(cutPath, [&](ILoad* l) {
            uint32_t classId = 0;
            return l->ReadDword(classId) && loaded.LoadState(l);
        }));
    }
}
