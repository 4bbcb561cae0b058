// The level's objects: characters and items made from templates, the two ways an item leaves the
// level (and the refusal of items that are not the level's), and the look-ups.
#include "Client/app/Level.h"
#include "Client/characters/BaseActor.h"
#include "Client/app/WorldObjects.h"
#include "Client/characters/BaseDoor.h"
#include "Client/tests/LevelTestSupport.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

using gamechunks::Tag;

constexpr uint16_t kItemCode = ClassCode('T', 'I');

// An item that keeps its creation record; an identifier of 'FAIL' refuses.
class TestItem : public BaseEntity
{
public:
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate*) override
    {
        m_Level = level;
        m_UniqueID = params->m_UniqueID;
        return params->m_UniqueID != Tag("FAIL");
    }
};

class ItemFactory : public ObjectClassFactory
{
public:
    ItemFactory() { Register(); }
    ObjectClass* Allocate(uint16_t subClass) override
    {
        auto* item = new TestItem();
        item->m_ClassID = ObjectClassID(kItemCode, subClass);
        return item;
    }
    uint16_t GetSuperClassID() const override { return kItemCode; }
};

class LevelObjects : public ::testing::Test
{
protected:
    void SetUp() override { gadgets.Add(std::make_unique<test::TestTemplate>("Lamp", ObjectClassID(kItemCode, 1))); }
    ObjectClass* MakeItem(Level& level, uint32_t id)
    {
        ItemInitParams params;
        params.m_UniqueID = id;
        return level.CreateItemFromTemplate("lamp", "gadget", &params);
    }

    ItemFactory factory;
    test::TestManager gadgets{"Gadget", ObjectClassID(kItemCode, 0)};
    Level level;
};

TEST_F(LevelObjects, ItemsFromTemplates)
{
    test::LogLines log;
    ObjectClass* lamp = MakeItem(level, Tag("LMP1"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(level.m_GeneralItems.BeginIt, static_cast<ListStruct*>(lamp));
    EXPECT_TRUE(level.HasItem(lamp));
    EXPECT_EQ(static_cast<BaseEntity*>(lamp)->m_Level, &level);
    EXPECT_TRUE(log.lines.empty());

    // An unknown class keyword: null without a word; an unknown template of a known class warns.
    EXPECT_EQ(level.CreateItemFromTemplate("lamp", "NoSuchClass", nullptr), nullptr);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(level.CreateItemFromTemplate("Chair", "Gadget", nullptr), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Unknown item template <Chair,Gadget>"));
    // An item that refuses to initialise is deleted; no list holds it.
    EXPECT_EQ(MakeItem(level, Tag("FAIL")), nullptr);
    EXPECT_EQ(level.m_GeneralItems.BeginIt, level.m_GeneralItems.EndIt);
    EXPECT_EQ(level.CreateItem(nullptr, nullptr), nullptr);
    // Without a record the item gets an empty one.
    ObjectClass* plain = level.CreateItemFromTemplate("Lamp", "Gadget", nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<BaseEntity*>(plain)->m_UniqueID, 0u);
}

TEST_F(LevelObjects, ItemsLeaveAtOnceOrAtTheNextUpdate)
{
    ObjectClass* deleted = MakeItem(level, Tag("DEL1"));
    ObjectClass* released = MakeItem(level, Tag("REL1"));
    ASSERT_NE(deleted, nullptr);
    ASSERT_NE(released, nullptr);
    level.DeleteItem(deleted);
    EXPECT_FALSE(level.HasItem(deleted));

    level.ReleaseItem(released);
    EXPECT_FALSE(level.HasItem(released));
    EXPECT_EQ(level.m_ReleasedItems.BeginIt, static_cast<ListStruct*>(released));
    EXPECT_EQ(static_cast<BaseEntity*>(released)->m_Level, nullptr); // still valid, level cleared

    // What is not an item of this level is reported and left alone: a released item, another
    // level's item, none.
    Level other;
    ObjectClass* foreign = MakeItem(other, Tag("OTH1"));
    for (ObjectClass* item : {released, foreign, static_cast<ObjectClass*>(nullptr)})
    {
        test::LogLines log;
        level.DeleteItem(item);
        level.ReleaseItem(item);
        EXPECT_TRUE(log.Contains("WARNING: DeleteItem: not an item of this level"));
        EXPECT_TRUE(log.Contains("WARNING: ReleaseItem: not an item of this level"));
    }
    EXPECT_TRUE(other.HasItem(foreign));
    EXPECT_EQ(level.m_ReleasedItems.BeginIt, level.m_ReleasedItems.EndIt); // only the one
}

TEST_F(LevelObjects, LookUpsTakeTheFirstMatch)
{
    BaseDoor first, second, third;
    first.m_UniqueID = second.m_UniqueID = Tag("DOOR");
    third.m_UniqueID = Tag("GATE");
    second.m_WorldObjectID = 7;
    third.m_WorldObjectHandle = 7;
    for (BaseDoor* d : {&first, &second, &third})
        level.m_Doors.Add(d);
    EXPECT_EQ(level.FindDoorById(Tag("DOOR")), &first);
    EXPECT_EQ(level.FindDoorById(Tag("NONE")), nullptr);
    EXPECT_EQ(level.FindDoorByObject(7, false), &second);
    EXPECT_EQ(level.FindDoorByObject(7, true), &third);
    EXPECT_TRUE(level.HasDoor(&third));
    EXPECT_FALSE(level.HasDoor(nullptr));
    level.m_Doors.Clear();

    auto* a = new BaseActor();
    auto* b = new BaseActor();
    a->m_UniqueID = b->m_UniqueID = Tag("TWIN");
    level.m_Actors.AddTail(a);
    level.m_Actors.AddTail(b);
    EXPECT_EQ(level.FindActorById(Tag("TWIN")), a);
    EXPECT_EQ(level.FindActor(b), b);
    int notAnActor = 0;
    EXPECT_EQ(level.FindActor(&notAnActor), nullptr);

    Level::Flare flares[] = {{3, 30}, {4, 40}, {3, 31}};
    level.m_Flares = new Level::Flare[3];
    std::copy(std::begin(flares), std::end(flares), level.m_Flares);
    level.m_NumFlares = 3;
    EXPECT_EQ(level.FindFlare(3), 30);
    EXPECT_EQ(level.FindFlare(5), VESK_INVALID);
}

} // namespace
} // namespace Vesk::kavrel
