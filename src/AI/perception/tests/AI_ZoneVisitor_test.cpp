// The zone visitor (sources entering and leaving, the zone list and its flags, the entry timers,
// the save of nine zones, rooms saved in one run of the level and loaded in the next, broken saves) and the wear form manager (records, names, actors, the
// save of its records by form name).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/perception/AI_WearFormManager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Client/characters/BaseCombatActor.h"
// The data folder first: the configuration tree opens a namespace of the same name.
#include "AI/tests/AITestData.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_BoxWorld.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Object = ZoneVisitor::ZoneObject;

const Object A{1, Object::KIND_ID};
const Object B{2, Object::KIND_ID};
const Object C{3, Object::KIND_ID};
// The room of persistent id 7 in the fixture's run of the level.
const Object ROOM{0x107, Object::KIND_ROOM};

// A world whose area handles are those of one run of the level: each room keeps its persistent id
// from run to run, its handle is the run's base plus that id.
class RunWorld : public testkit::BoxWorld
{
public:
    RunWorld(uint32_t base, std::initializer_list<uint32_t> ids) : m_Base(base)
    {
        for (uint32_t id : ids)
            rooms[base + id] = Box3{Vector3(float(id), 0.0f, 0.0f), Vector3(float(id) + 1.0f, 1.0f, 1.0f)};
    }
    int32_t GetAreaID(WorldHandle area) override { return rooms.count(area) != 0 ? int32_t(area - m_Base) : -1; }
    WorldHandle FindAreaByID(int32_t id) override
    {
        return id >= 0 && rooms.count(m_Base + uint32_t(id)) != 0 ? m_Base + uint32_t(id) : WorldHandle(VESK_INVALID);
    }

private:
    uint32_t m_Base;
};

class LevelManager : public Manager
{
public:
    void SetLevel(ILevel* level) { m_Level = level; }
};

class VisitorTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        SetAITime(50.0f);
        m_Manager = std::make_unique<LevelManager>();
        m_Level.world = &m_World;
        m_Manager->SetLevel(&m_Level);
        // Loaded running timers wait in the set of connected timers.
        utility::Timer::ResetConnectedTimers();
        testkit::ZoneTree config({}, {"guard", "civil"});
        Block* zones = config.root.NewBlock("Zones");
        for (int i = 0; i < 12; ++i)
            zones->NewBlock("Zone", ("z" + std::to_string(i)).c_str());
        m_Zones = &testkit::ConfigureZones(*m_Manager, config.root);
        m_Visitor.SetManager(m_Zones);
    }
    void TearDown() override
    {
        if (utility::Timer::HasConnectedTimers())
            utility::Timer::SyncConnectedTimers();
        m_Manager->SetLevel(nullptr);
        m_Manager.reset();
        AIDataTest::TearDown();
    }
    using Block = VScriptSave::Block;
    std::vector<int32_t> List() const
    {
        std::vector<int32_t> list;
        for (uint32_t i = 0; i < m_Visitor.GetNumZones(); ++i)
            list.push_back(m_Visitor.GetZone(i));
        return list;
    }
    std::vector<uint8_t> Saved(ZoneVisitor& visitor)
    {
        test::MemorySave save;
        EXPECT_TRUE(visitor.Save(&save, m_Zones));
        return save.bytes;
    }

    RunWorld m_World{0x100, {7, 8}};
    testkit::BoxLevel m_Level;
    std::unique_ptr<LevelManager> m_Manager;
    ZoneManager* m_Zones = nullptr;
    ZoneVisitor m_Visitor;
};

TEST_F(VisitorTest, SourcesHoldTheVisitorInAZoneUntilTheLastLeaves)
{
    EXPECT_TRUE(m_Visitor.IsInNoZone());
    EXPECT_EQ(m_Visitor.GetSingleZone(), -1);
    m_Visitor.Enter("z3", A, m_Zones);
    m_Visitor.Enter("z3", A, m_Zones); // the same object again changes nothing
    m_Visitor.Enter("nowhere", B, m_Zones);
    EXPECT_EQ(m_Visitor.GetEntry(3).count, 1);
    EXPECT_EQ(m_Visitor.GetFlags(), uint32_t(ZoneVisitor::F_SINGLE_ZONE));
    EXPECT_EQ(m_Visitor.GetSingleZone(), 3);
    m_Visitor.Enter("z3", ROOM, m_Zones);
    m_Visitor.Enter("z3", Object{1, Object::KIND_ROOM}, m_Zones); // same id, other kind: another object
    EXPECT_EQ(m_Visitor.GetEntry(3).count, 3);
    m_Visitor.Enter("z1", B, m_Zones);
    EXPECT_EQ(List(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(m_Visitor.GetFlags(), 0u) << "in several zones";
    m_Visitor.Leave("z3", C, m_Zones); // never entered
    m_Visitor.Leave("z3", A, m_Zones);
    m_Visitor.Leave("z3", ROOM, m_Zones);
    EXPECT_EQ(m_Visitor.GetEntry(3).count, 1);
    EXPECT_EQ(m_Visitor.GetEntry(3).objects[0], (Object{1, Object::KIND_ROOM}));
    EXPECT_FALSE(m_Visitor.GetEntry(3).objects.IsReserved()) << "back inline at two or fewer";
    m_Visitor.Leave("z1", B, m_Zones);
    EXPECT_EQ(m_Visitor.GetSingleZone(), 3);
    m_Visitor.Leave("z3", Object{1, Object::KIND_ROOM}, m_Zones);
    EXPECT_EQ(m_Visitor.GetFlags(), uint32_t(ZoneVisitor::F_NO_ZONE));
    EXPECT_EQ(m_Visitor.GetSingleZone(), 3) << "the last single zone stays";
    EXPECT_EQ(m_Visitor.GetNumZones(), 0u);
    // The room flag is kept beside the zone flags.
    m_Visitor.SetRoomZoneFlag();
    EXPECT_EQ(m_Visitor.GetFlags(), uint32_t(ZoneVisitor::F_NO_ZONE | ZoneVisitor::F_ROOM_ZONE));
    m_Visitor.ClearRoomZoneFlag();
    EXPECT_EQ(m_Visitor.GetFlags(), uint32_t(ZoneVisitor::F_NO_ZONE));
}

TEST_F(VisitorTest, TheEntryTimerRunsSinceTheFirstSourceArrived)
{
    m_Visitor.Enter("z2", A, m_Zones);
    SetAITime(53.0f);
    m_Visitor.Enter("z2", B, m_Zones);
    EXPECT_FLOAT_EQ(m_Visitor.GetEntry(2).timer.GetTime(), 3.0f);
    m_Visitor.Leave("z2", A, m_Zones);
    m_Visitor.Leave("z2", B, m_Zones);
    EXPECT_FALSE(m_Visitor.GetEntry(2).timer.IsActive());
    SetAITime(60.0f);
    m_Visitor.Enter("z2", A, m_Zones);
    SetAITime(61.0f);
    EXPECT_FLOAT_EQ(m_Visitor.GetEntry(2).timer.GetTime(), 1.0f) << "restarted";
}

TEST_F(VisitorTest, NineZonesSaveAndComeBackInOrderWithTheirTimers)
{
    const char* order[9] = {"z9", "z0", "z4", "z11", "z1", "z7", "z2", "z8", "z5"};
    for (int i = 0; i < 9; ++i)
    {
        SetAITime(50.0f + float(i));
        m_Visitor.Enter(order[i], Object{uint32_t(100 + i), Object::KIND_ID}, m_Zones);
    }
    m_Visitor.Enter("z4", ROOM, m_Zones);
    m_Visitor.Enter("z4", C, m_Zones); // three objects: the reserved array
    m_Visitor.SetRoomZoneFlag();
    SetAITime(70.0f);
    const std::vector<uint8_t> first = Saved(m_Visitor);
    ::Vesk::test::WriteFuzzSeed("ai_zone_visitor", "nine_zones", first);

    ZoneVisitor loaded;
    loaded.Enter("z10", A, m_Zones); // replaced by the load
    test::MemoryLoad load(first);
    utility::Timer::ResetConnectedTimers();
    ASSERT_TRUE(loaded.Load(&load, m_Zones));
    utility::Timer::SyncConnectedTimers();
    std::vector<int32_t> list;
    for (uint32_t i = 0; i < loaded.GetNumZones(); ++i)
        list.push_back(loaded.GetZone(i));
    EXPECT_EQ(list, (std::vector<int32_t>{0, 1, 2, 4, 5, 7, 8, 9, 11}));
    EXPECT_EQ(loaded.GetFlags(), uint32_t(ZoneVisitor::F_ROOM_ZONE));
    EXPECT_EQ(loaded.GetEntry(10).count, 0);
    EXPECT_EQ(loaded.GetEntry(4).count, 3);
    EXPECT_EQ(loaded.GetEntry(4).objects[1], ROOM);
    EXPECT_FLOAT_EQ(loaded.GetEntry(9).timer.GetTime(), 20.0f);
    EXPECT_FLOAT_EQ(loaded.GetEntry(5).timer.GetTime(), 12.0f);
    EXPECT_EQ(Saved(loaded), first) << "save, load, save: the same bytes";
    // The zone manager reads the loaded visitor as it read the saved one.
    EXPECT_EQ(m_Zones->FindZoneReaction(loaded, -1, 0, 0), 0);
}

TEST_F(VisitorTest, ARoomComesBackAsTheSameRoomInTheNextRunOfTheLevel)
{
    const Object eight{0x108, Object::KIND_ROOM};
    const Object noRoom{0, Object::KIND_ROOM};
    m_Visitor.Enter("z3", ROOM, m_Zones);
    m_Visitor.Enter("z3", A, m_Zones);
    m_Visitor.Enter("z3", Object{0, Object::KIND_ID}, m_Zones); // an identifier 0 is no room
    m_Visitor.Enter("z6", eight, m_Zones);
    m_Visitor.Enter("z6", noRoom, m_Zones);
    const std::vector<uint8_t> first = Saved(m_Visitor);
    // A room object: the item's mark, kind 0, the room's tag, then its persistent id (none: -1),
    // not this run's handle.
    const auto holds = [&first](const std::vector<uint8_t>& part) {
        return std::search(first.begin(), first.end(), part.begin(), part.end()) != first.end();
    };
    EXPECT_TRUE(holds({'z', 0, 0, 0, 0, 'T', 'W', 'V', 'A', 7, 0, 0, 0}));
    EXPECT_TRUE(holds({'z', 0, 0, 0, 0, 'T', 'W', 'V', 'A', 0xFF, 0xFF, 0xFF, 0xFF}));

    // The next run of the level has other handles for the same rooms.
    RunWorld next(0x900, {7, 8});
    m_Level.world = &next;
    ZoneVisitor loaded;
    test::MemoryLoad load(first);
    utility::Timer::ResetConnectedTimers();
    ASSERT_TRUE(loaded.Load(&load, m_Zones));
    utility::Timer::SyncConnectedTimers();
    const Object seven{0x907, Object::KIND_ROOM};
    ASSERT_EQ(loaded.GetEntry(3).count, 3);
    EXPECT_EQ(loaded.GetEntry(3).objects[0], seven);
    EXPECT_EQ(loaded.GetEntry(3).objects[1], A);
    EXPECT_EQ(loaded.GetEntry(3).objects[2], (Object{0, Object::KIND_ID}));
    ASSERT_EQ(loaded.GetEntry(6).count, 2);
    EXPECT_EQ(loaded.GetEntry(6).objects[0], (Object{0x908, Object::KIND_ROOM}));
    EXPECT_EQ(loaded.GetEntry(6).objects[1], (Object{0xFFFFFFFFu, Object::KIND_ROOM})) << "none stays none";
    EXPECT_EQ(Saved(loaded), first) << "save, load, save: the same bytes";
    // The player's room tracking leaves the room by this run's handle.
    loaded.Leave("z3", seven, m_Zones);
    EXPECT_EQ(loaded.GetEntry(3).count, 2);
    m_Level.world = &m_World;
}

TEST_F(VisitorTest, EveryZoneAtOnceSavesAndLoads)
{
    testkit::ZoneTree config({}, {"guard"});
    Block* zones = config.root.NewBlock("Zones");
    for (int i = 0; i < ZoneVisitor::MAX_ZONES; ++i)
        zones->NewBlock("Zone", ("z" + std::to_string(i)).c_str());
    testkit::ConfigureZones(*m_Manager, config.root);
    for (int i = 0; i < ZoneVisitor::MAX_ZONES; ++i)
        m_Visitor.Enter(("z" + std::to_string(i)).c_str(), A, m_Zones);
    ASSERT_EQ(m_Visitor.GetNumZones(), 48u);
    ZoneVisitor loaded;
    test::MemoryLoad load(Saved(m_Visitor));
    ASSERT_TRUE(loaded.Load(&load, m_Zones));
    ASSERT_EQ(loaded.GetNumZones(), 48u);
    EXPECT_EQ(loaded.GetZone(47), 47);
    EXPECT_EQ(loaded.GetEntry(47).count, 1);
}

TEST_F(VisitorTest, BrokenSavesFailTheLoad)
{
    m_Visitor.Enter("z5", A, m_Zones);
    const std::vector<uint8_t> good = Saved(m_Visitor);
    ZoneVisitor inRoom;
    inRoom.Enter("z5", ROOM, m_Zones);
    const std::vector<uint8_t> room = Saved(inRoom);
    test::MemorySave head;
    {
        utility::SerializerEx pass;
        ASSERT_TRUE(pass.Begin(nullptr, &head, 0x1000, 0));
    }
    const size_t h = head.bytes.size();
    // head, byte 48, DWORD 1, int 5, timer (8), DWORD 1, 'z', kind, id, '$' ...
    const size_t indexAt = h + 1 + 4;
    const size_t markAt = indexAt + 4 + 8 + 4;
    // ... then the zone references: 'ZONE', a present flag, the name.
    const uint32_t zoneTag = 0x5A4F4E45u;
    const auto tagAt = std::search(good.begin(), good.end(), reinterpret_cast<const uint8_t*>(&zoneTag),
                                   reinterpret_cast<const uint8_t*>(&zoneTag) + 4);
    ASSERT_NE(tagAt, good.end());
    const size_t zoneAt = size_t(tagAt - good.begin());
    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* record;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"not 48 entries", &good, h, {47}},
        {"zone index 48", &good, indexAt, {48, 0, 0, 0}},
        {"negative zone index", &good, indexAt, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"more occupied zones than entries", &good, h + 1, {49, 0, 0, 0}},
        {"not a zone object", &good, markAt, {'y'}},
        {"a zone object of kind 2", &good, markAt + 1, {2, 0, 0, 0}},
        {"a zone reference without its tag", &good, zoneAt, {'X'}},
        // ... 'z', kind 0, 'AVWT', the room's id
        {"a room reference without its tag", &room, markAt + 5, {'X'}},
        {"a room the world does not have", &room, markAt + 9, {9, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = *c.record;
        std::memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
        ZoneVisitor visitor;
        test::MemoryLoad load(bad);
        EXPECT_FALSE(visitor.Load(&load, m_Zones)) << c.what;
        EXPECT_TRUE(visitor.IsInNoZone()) << c.what << ": the record's zone list is not taken";
        EXPECT_EQ(visitor.GetNumZones(), 0u) << c.what;
    }
    // The untouched room record loads.
    {
        ZoneVisitor visitor;
        test::MemoryLoad load(room);
        EXPECT_TRUE(visitor.Load(&load, m_Zones));
        EXPECT_EQ(visitor.GetNumZones(), 1u);
    }
    // A zone the configuration no longer has.
    testkit::ZoneTree fewer({"z0", "z1"}, {});
    ZoneManager& other = testkit::ConfigureZones(*m_Manager, fewer.root);
    ZoneVisitor visitor;
    test::MemoryLoad load(good);
    EXPECT_FALSE(visitor.Load(&load, &other));
    EXPECT_TRUE(Logged("Can't find zone: z5"));
    for (size_t cut = 0; cut < good.size(); cut += 3)
    {
        test::MemoryLoad shorter(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        EXPECT_FALSE(visitor.Load(&shorter, m_Zones)) << cut;
    }
}

// ---- wear forms ---------------------------------------------------------------------------

class FormedActor : public Actor
{
public:
    using Actor::Actor;
    void SetForms(int32_t form, int32_t body)
    {
        m_Form = form;
        m_BodyForm = body;
    }
};

class WearTest : public VisitorTest
{
protected:
    WearFormManager& Wear()
    {
        return *static_cast<WearFormManager*>(m_Manager->GetComponentSlot(COMPONENT_WEAR_FORM_MANAGER));
    }
};

TEST_F(WearTest, ClothesKeepOneRecordWithTheLaterForm)
{
    WearFormManager& wear = Wear();
    EXPECT_EQ(wear.GetZoneFormId(5), -1);
    EXPECT_TRUE(wear.RegisterWearForm(5, 0));
    EXPECT_TRUE(wear.RegisterWearForm(5, "civil"));
    EXPECT_EQ(wear.GetNumRecords(), 1u);
    EXPECT_EQ(wear.GetZoneFormId(5), 1);
    EXPECT_FALSE(wear.RegisterWearForm(6, "nobody"));
    EXPECT_TRUE(Logged("Can't find form nobody"));
    EXPECT_EQ(wear.FindWearForm(6), nullptr);
    EXPECT_TRUE(wear.RegisterWearForm(6, "guard")) << "the first form is a form";
    EXPECT_EQ(wear.GetZoneFormId(6), 0);
    wear.SetZoneFormId(6, 0);
    wear.SetZoneFormId(VESK_INVALID, 0); // clothes without an id
    EXPECT_EQ(wear.GetNumRecords(), 2u);
    // Past the inline records, the 257th and later are stored and found alike.
    for (uint32_t id = 100; id < 398; ++id)
        wear.RegisterWearForm(id, int32_t(id % 2));
    EXPECT_EQ(wear.GetNumRecords(), 300u);
    EXPECT_EQ(wear.GetZoneFormId(100 + 256), 0);
    EXPECT_EQ(wear.GetZoneFormId(397), 1);

    test::MemorySave save;
    ASSERT_TRUE(wear.Save(&save));
    ::Vesk::test::WriteFuzzSeed("ai_wear_forms", "three_hundred", save.bytes);
    WearFormManager loaded(m_Manager.get());
    loaded.RegisterWearForm(1, 0);
    test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(loaded.Load(&load));
    ASSERT_EQ(loaded.GetNumRecords(), 300u);
    for (uint32_t i = 0; i < 300; ++i)
    {
        EXPECT_EQ(loaded.GetRecord(i).wearFormId, wear.GetRecord(i).wearFormId);
        EXPECT_EQ(loaded.GetRecord(i).zoneFormId, wear.GetRecord(i).zoneFormId);
    }
    test::MemorySave again;
    ASSERT_TRUE(loaded.Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);
    // A form reference without its tag is refused.
    {
        std::vector<uint8_t> bad = save.bytes;
        const uint32_t tag = 0x464F524Du; // 'FORM'
        const auto at = std::search(bad.begin(), bad.end(), reinterpret_cast<const uint8_t*>(&tag),
                                    reinterpret_cast<const uint8_t*>(&tag) + 4);
        ASSERT_NE(at, bad.end());
        *at = 'X';
        WearFormManager other(m_Manager.get());
        test::MemoryLoad badLoad(bad);
        EXPECT_FALSE(other.Load(&badLoad));
    }

    // A form the zone manager no longer has fails the load; the clothes stay without a form.
    testkit::ZoneTree fewer({}, {"guard"});
    testkit::ConfigureZones(*m_Manager, fewer.root);
    test::MemoryLoad load2(save.bytes);
    EXPECT_FALSE(loaded.Load(&load2));
    EXPECT_TRUE(Logged("Can't find form: civil"));
    EXPECT_EQ(loaded.GetZoneFormId(5), -1);
    // A form index the zone manager does not name cannot be saved.
    loaded.RegisterWearForm(9, 7);
    test::MemorySave refused;
    EXPECT_FALSE(loaded.Save(&refused));
    EXPECT_TRUE(Logged("WARNING: can't find form name <0x7>"));
}

TEST_F(WearTest, ActorsRegisterTheirClothesWithTheirBodyForm)
{
    struct Case
    {
        int32_t form;
        int32_t body;
        uint16_t wearId;
        bool registered;
        int32_t zoneForm;
    };
    const Case cases[] = {
        {0, 1, 11, true, 1},       // the body form first
        {0, -1, 12, true, 0},      // else the form
        {-1, -1, 13, false, -1},   // neither: nothing, silently
        {1, 1, 0xFFFF, false, -1}, // clothes without an id
    };
    for (const Case& c : cases)
    {
        BaseCombatActor entity;
        entity.m_WearFormId = c.wearId;
        FormedActor actor(m_Manager.get(), &entity);
        actor.SetForms(c.form, c.body);
        EXPECT_EQ(Wear().RegisterActor(&actor), c.registered) << c.wearId;
        EXPECT_EQ(Wear().GetZoneFormId(c.wearId), c.zoneForm) << c.wearId;
        actor.Detach();
    }
    EXPECT_TRUE(Logged("Can't identify wearformId for actor: "));
}

TEST_F(WearTest, AnActorsFormsComeFromItsParametersByName)
{
    struct Case
    {
        const char* form;
        const char* body;
        int32_t formId;
        int32_t bodyId;
    };
    const Case cases[] = {
        {"civil", nullptr, 1, 1},  // the body form defaults to the form
        {"civil", "guard", 1, 0},
        {"nobody", nullptr, -1, -1}, // an unknown form: a warning, no form
        {nullptr, nullptr, -1, -1},
    };
    for (const Case& c : cases)
    {
        BaseCombatActor entity;
        FormedActor actor(m_Manager.get(), &entity);
        utility::VariantTableParams params;
        if (c.form != nullptr)
            params.Set("AI_Form", utility::Variant::MakeString(c.form));
        if (c.body != nullptr)
            params.Set("AI_BodyForm", utility::Variant::MakeString(c.body));
        EXPECT_TRUE(actor.InitializeCustomParams(&params));
        EXPECT_EQ(actor.GetForm(), c.formId) << (c.form != nullptr ? c.form : "-");
        EXPECT_EQ(actor.GetBodyForm(), c.bodyId);
        actor.Detach();
    }
    EXPECT_TRUE(Logged("WARNING: Can't find form nobody. Actor <"));
}

} // namespace
} // namespace Vesk::kavrel::ai
