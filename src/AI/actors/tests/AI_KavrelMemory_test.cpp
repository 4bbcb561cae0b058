// The memory kinds read from "Memory" blocks, the game's 23 kinds bound over them, the game's
// memory records from their pool of 512, and the records' texts and point queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/tests/AITestData.h"
// After the data fixture, whose log lines are Vesk::test's.
#include "AI/tests/AIConfigTree.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "databuilder/AIMemoryDemo.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Dscr = MemoryManager::ObjectDscr;

// Writes the tree as a seed of the memory-block fuzzer; the loaded tree.
std::unique_ptr<test::LoadedTree> Seeded(const VScriptSave::Block& root, const char* name)
{
    // LoadConfig is given the block inside this tree, so a caller that loads from it keeps the
    // returned pointer until the load is done. A caller that only wants the seed file can drop the
    // result.
    auto tree = std::make_unique<test::LoadedTree>(root);
    Vesk::test::WriteFuzzSeed("ai_memory_block", name, tree->image);
    return tree;
}

// Goes from name to register through the name cache and then to the description. A name that no
// block or binding registered ends as null, which the tests check for.
const Dscr* ByName(const MemoryManager& kinds, const char* name)
{
    return kinds.Get(kinds.GetRegs()->GetCache().Find(name));
}

// Pins two things: the value a description gets when its block omits a key, and that each key
// given replaces just that value. "plain" has no keys, so its row in the table is the full set of
// loaded defaults.
TEST(MemoryKinds, BlocksReadTheirKeysOverTheLoadedDefaults)
{
    Manager manager;
    MemoryManager kinds(&manager);
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("Memory", "plain");
    VScriptSave::Block* full = root.NewBlock("Memory", "full");
    // The two false keys clear both bits of the default word 0x801. The three true keys below set
    // 0x002, 0x080 and 0x200, which add up to the expected 0x282.
    full->NewKey("HashObjects")->AddBool(false);
    full->NewKey("HashSort")->AddBool(false);
    full->NewKey("HasEntity")->AddBool(true);
    full->NewKey("Singleton")->AddBool(true);
    full->NewKey("ReplaceUniqueID")->AddBool(true);
    full->NewKey("DefaultStoreTime")->AddFloat(12.5f);
    full->NewKey("SynchronizeSpeed")->AddFloat(3.0f);
    full->NewKey("SynchronizeRadius")->AddFloat(40.0f);
    full->NewKey("UpdateInterval")->AddFloat(0.5f);
    full->NewKey("MaxObjects")->AddInt(6);
    // Both blocks land in one description and the later one wins, so the limit read back is 2 and
    // not 1.
    root.NewBlock("Memory", "twice")->NewKey("MaxObjects")->AddInt(1);
    root.NewBlock("Memory", "twice")->NewKey("MaxObjects")->AddInt(2);
    root.NewBlock("Other", "skipped");
    auto tree = Seeded(root, "keys");
    ASSERT_TRUE(kinds.LoadConfig(tree->block));

    struct Case
    {
        const char* name;
        uint32_t flags;
        float storeTime, speed, radius, interval;
        int32_t most;
    };
    const Case cases[] = {
        {"plain", 0x801, -1.0f, 10.0f, 100.0f, 0.1f, -1},
        {"full", 0x282, 12.5f, 3.0f, 40.0f, 0.5f, 6},
        {"twice", 0x801, -1.0f, 10.0f, 100.0f, 0.1f, 2},
    };
    for (const Case& c : cases)
    {
        const Dscr* d = ByName(kinds, c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->dwFlags, c.flags) << c.name;
        EXPECT_FLOAT_EQ(d->fDefaultStoreTime, c.storeTime) << c.name;
        EXPECT_FLOAT_EQ(d->fSynchronizeSpeed, c.speed) << c.name;
        EXPECT_FLOAT_EQ(d->fSynchronizeRadius, c.radius) << c.name;
        EXPECT_FLOAT_EQ(d->fUpdateInterval, c.interval) << c.name;
        EXPECT_EQ(d->nMaxObjects, c.most) << c.name;
        // Loading a block does not bind a game id. The field stays -1 until SetGameReg names the
        // kind.
        EXPECT_EQ(d->dwGameReg, -1) << c.name;
        EXPECT_STREQ(d->Name.Get(), c.name);
    }
    EXPECT_EQ(kinds.GetRegs()->GetCache().Size(), 3u) << "one register for the two blocks of a name";
    EXPECT_EQ(ByName(kinds, "skipped"), nullptr);
}

// A kind that is bound but never loaded has other defaults than a loaded one: speed 25 instead of
// 10 and flag word 0 instead of 0x801. Tests below use the 25 to tell which way a description was
// made.
TEST(MemoryKinds, GameBindingsDefaultsFlagsAndAGrownTable)
{
    Manager manager;
    MemoryManager kinds(&manager);
    kinds.SetGameReg("undescribed", 3);
    const Dscr* d = kinds.Get(kinds.GetGameRegister(3));
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->fSynchronizeSpeed, 25.0f);
    EXPECT_EQ(d->dwFlags, 0u);
    EXPECT_EQ(d->dwGameReg, 3);
    // Writes into the description that d already points to, so the new word is read through the
    // same pointer.
    kinds.SetGameRegFlags(3, 0x4408);
    EXPECT_EQ(d->dwFlags, 0x4408u);
    // Ids without a binding change nothing.
    kinds.SetGameRegFlags(2, 0x1);
    // Id 2 is a gap below the bound id 3, while 300 lies far above it. Both must be ignored by the
    // setter and read back as VESK_INVALID.
    kinds.SetGameRegFlags(300, 0x1);
    EXPECT_EQ(kinds.GetGameRegister(2), VESK_INVALID);
    EXPECT_EQ(kinds.GetGameRegister(300), VESK_INVALID);

    // "undescribed" holds register 0, so k1 to k40 take registers 1 to 40 and 41 stays free. The
    // pointer d is not read again after this loop, so the test does not depend on descriptions
    // keeping their address while the table grows.
    for (int32_t i = 1; i <= 40; ++i)
        ASSERT_NE(kinds.RegisterDefaultDscr(("k" + std::to_string(i)).c_str()), nullptr);
    const Dscr* fortieth = ByName(kinds, "k40");
    ASSERT_NE(fortieth, nullptr);
    EXPECT_EQ(fortieth->dwRegister, 40u);
    EXPECT_TRUE(kinds.Has(40));
    EXPECT_FALSE(kinds.Has(41));
    EXPECT_STREQ(kinds.Get(32)->Name.Get(), "k32");
}

// Gives each test a game memory manager over the data fixture and records every memory taken, so
// that a test which stops at a failed ASSERT still returns its records to the pool.
class GameMemoryTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        kinds = std::make_unique<KavrelMemoryManager>(&manager);
    }
    // The order matters: records go back through kinds, so they are released before kinds is
    // destroyed, and kinds goes before the base fixture is torn down. The pool's counter is
    // static, so a record kept here would still count in the next test.
    void TearDown() override
    {
        for (BaseMemory* m : taken)
            kinds->ReleaseMemory(m);
        taken.clear();
        kinds.reset();
        AIDataTest::TearDown();
    }
    // The base pointer is stored before the cast. If the manager handed out a record of another
    // class, the caller would get null but TearDown would still release the record.
    KavrelMemory* Take()
    {
        BaseMemory* m = kinds->NewMemory();
        taken.push_back(m);
        return dynamic_cast<KavrelMemory*>(m);
    }
    // Removes the record from taken as well, otherwise TearDown would release it a second time.
    // The erase compares pointer values only and does not touch the released record.
    void Give(BaseMemory* m)
    {
        kinds->ReleaseMemory(m);
        std::erase(taken, m);
    }
    uint32_t Reg(uint32_t kind) const { return kinds->GetGameRegister(kind); }
    // Stores one position with the channel as the first parameter. Store is given the game's kind
    // id here, whereas the text queries further down take the register that Reg returns.
    BaseMemory::Object* Point(KavrelMemory& m, uint32_t kind, const Vector3& at, uint32_t channel)
    {
        BaseMemory::ObjectData d;
        d.m_Positions.PushBack(at);
        d.m_Params.PushBack(channel);
        return m.Store(kind, &d);
    }

    // Declared before kinds, which is built with a pointer to it: members are destroyed in reverse
    // order, so the manager outlives kinds.
    Manager manager;
    std::unique_ptr<KavrelMemoryManager> kinds;
    std::vector<BaseMemory*> taken;
};

TEST_F(GameMemoryTest, EveryGameKindHasItsFlagWord)
{
    kinds->RegisterGameKinds();
    // By id; 14 shares 10's description, whose word 0 is set after 14's.
    const uint32_t words[MEMORY_KIND_NUMBER] = {0x4042, 0x4022, 0x0042, 0x4073, 0x4073, 0xE073, 0x4084, 0x4084,
                                                0x4408, 0x4408, 0x0000, 0x4408, 0x2819, 0x4008, 0x0000, 0x4408,
                                                0x6819, 0x0408, 0x4408, 0x0A11, 0x4080, 0x4080, 0x4088};
    for (uint32_t id = 0; id < MEMORY_KIND_NUMBER; ++id)
    {
        const Dscr* d = kinds->Get(Reg(id));
        ASSERT_NE(d, nullptr) << id;
        EXPECT_EQ(d->dwFlags, words[id]) << id;
        // Ids 10 and 14 lead to one description, and it can carry only one id, so id 14 reads back
        // 10. The same sharing makes 23 ids give 22 names in the cache.
        EXPECT_EQ(d->dwGameReg, int32_t(id == MEMORY_ALERT_2 ? MEMORY_ALERT : id)) << id;
    }
    EXPECT_EQ(kinds->GetRegs()->GetCache().Size(), 22u);
}

// Initialize both binds the game's kinds and reads the file's blocks over them. The test checks
// that the second step does not lose the ids and unkeyed bits set by the first.
TEST_F(GameMemoryTest, TheDemoKindsLoadOverTheGameKindsAndKeepTheirIds)
{
    ASSERT_TRUE(kinds->Initialize());
    uint32_t count = 0;
    const demo::DemoMemoryKind* demoKinds = demo::DemoMemoryKinds(&count);
    EXPECT_EQ(count, 22u);
    // Ids 10 and 14 share "alert", which ends with the id and word of 10.
    EXPECT_EQ(Reg(MEMORY_ALERT), Reg(MEMORY_ALERT_2));
    const Dscr* alert = kinds->Get(Reg(MEMORY_ALERT));
    ASSERT_NE(alert, nullptr);
    EXPECT_STREQ(alert->Name.Get(), "alert");
    EXPECT_EQ(alert->dwGameReg, 10);
    EXPECT_EQ(alert->dwFlags, 0u);
    for (uint32_t id = 0; id < MEMORY_KIND_NUMBER; ++id)
    {
        const Dscr* d = kinds->Get(Reg(id));
        ASSERT_NE(d, nullptr) << id;
        EXPECT_STREQ(d->Name.Get(), GetKavrelMemoryKindName(id));
        // Id 14 is left out because its description is the one of id 10, as checked above.
        if (id != MEMORY_ALERT_2)
        {
            EXPECT_EQ(d->dwGameReg, int32_t(id)) << "the file's description keeps the game's id " << id;
        }
    }
    // The file's keys decide the keyed bits; the bits without a key stay the game's.
    struct Case
    {
        uint32_t id;
        uint32_t flags;
        float storeTime;
    };
    // A store time of -1 is also what a block without DefaultStoreTime gets, as "plain" shows in
    // the first test.
    const Case cases[] = {
        {MEMORY_STRANGE_BODY, 0xE073, -1.0f},
        {MEMORY_SOUND, 0x4408, 10.0f},
        {MEMORY_INVESTIGATED_POINT, 0x2819, 120.0f},
        {MEMORY_SUSPECT_FORM, 0x0A11, -1.0f},
        {MEMORY_TURN_OFF_LIGHT, 0x4088, 60.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(kinds->Get(Reg(c.id))->dwFlags, c.flags) << c.id;
        EXPECT_FLOAT_EQ(kinds->Get(Reg(c.id))->fDefaultStoreTime, c.storeTime) << c.id;
    }
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_NE(ByName(*kinds, demoKinds[i].name), nullptr) << demoKinds[i].name;

    // The demo's block is a seed of the fuzzer.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // The tree is built only to write the seed, so the result of Seeded is dropped at once.
    demo::AddDemoMemoryKinds(root);
    Seeded(root, "demo");
}

TEST_F(GameMemoryTest, AKindTheFileLeavesOutKeepsItsDefaultDescription)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // In the game's file the kinds sit inside an outer "memory" block, unlike the trees above,
    // which hand their root straight to LoadConfig. The new file has to be written before
    // Initialize reads it.
    root.NewBlock("memory")->NewBlock("Memory", "sound")->NewKey("DefaultStoreTime")->AddFloat(4.0f);
    Write("ai.veskvs", root);
    ASSERT_TRUE(kinds->Initialize());
    const Dscr* body = kinds->Get(Reg(MEMORY_BODY));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->dwFlags, 0x4073u);
    // 25 is the speed of a default description. A loaded block without the key would have given
    // 10, so this shows that no block touched the body kind.
    EXPECT_FLOAT_EQ(body->fSynchronizeSpeed, 25.0f);
    const Dscr* sound = kinds->Get(Reg(MEMORY_SOUND));
    EXPECT_FLOAT_EQ(sound->fDefaultStoreTime, 4.0f);
    // The game's word for this kind is 0x4408. Loading replaces the bits that have keys, so 0x0400
    // and 0x0008 go and the defaults 0x0801 come in, while 0x4000 has no key and stays: 0x4801.
    EXPECT_EQ(sound->dwFlags, 0x4801u) << "loaded defaults 0x801 and the game's 16384";
    EXPECT_EQ(sound->dwGameReg, int32_t(MEMORY_SOUND));

    // Without the file the kinds stay bound and Initialize fails.
    KavrelMemoryManager other(&manager);
    std::filesystem::remove(m_Dir / "Scripts" / "ai.veskvs");
    EXPECT_FALSE(other.Initialize());
    // The game ids must resolve even when Initialize returns false, so binding cannot depend on
    // the file being read.
    EXPECT_NE(other.Get(other.GetGameRegister(MEMORY_HIT)), nullptr);
}

TEST_F(GameMemoryTest, ThePoolHandsOutGameRecordsAndThe513thComesFromTheStaticSpace)
{
    kinds->RegisterGameKinds();
    // The count is shared by all managers, so the test starts from whatever is in use and expects
    // the same number at its end instead of zero.
    const uint32_t before = KavrelMemoryManager::NumPooledMemories();
    std::vector<KavrelMemory*> records;
    for (uint32_t i = before; i < KavrelMemoryManager::MEMORY_POOL_SIZE; ++i)
    {
        records.push_back(Take());
        ASSERT_NE(records.back(), nullptr);
    }
    EXPECT_EQ(KavrelMemoryManager::NumPooledMemories(), KavrelMemoryManager::MEMORY_POOL_SIZE);
    KavrelMemory* extra = Take();
    ASSERT_NE(extra, nullptr) << "past the pool the record is still the game's";
    EXPECT_EQ(KavrelMemoryManager::NumPooledMemories(), KavrelMemoryManager::MEMORY_POOL_SIZE);
    // The game's operations work on it.
    EXPECT_NE(Point(*extra, MEMORY_INTERESTING_POINT, {1.0f, 2.0f, 3.0f}, 0), nullptr);
    ASSERT_NE(extra->GetInterestingPoint(), nullptr);
    EXPECT_FLOAT_EQ(extra->GetInterestingPoint()->z, 3.0f);
    // The extra record never took a pool slot, so releasing it must leave the count at 512.
    // Lowering it here would make the pool seem to have a free record while all are out.
    Give(extra);
    EXPECT_EQ(KavrelMemoryManager::NumPooledMemories(), KavrelMemoryManager::MEMORY_POOL_SIZE);

    // The most recently released record is handed out first.
    KavrelMemory* a = records[3];
    KavrelMemory* b = records[7];
    Give(a);
    Give(b);
    EXPECT_EQ(KavrelMemoryManager::NumPooledMemories(), KavrelMemoryManager::MEMORY_POOL_SIZE - 2);
    // a was released first and b second, so b comes back first and a after it.
    EXPECT_EQ(Take(), b);
    EXPECT_EQ(Take(), a);
    // Iterates over a copy because Give erases from taken, which would invalidate the iterators of
    // a loop over the vector itself.
    for (BaseMemory* m : std::vector<BaseMemory*>(taken))
        Give(m);
    EXPECT_EQ(KavrelMemoryManager::NumPooledMemories(), before);
}

TEST_F(GameMemoryTest, ChannelAndFlagTextsOfTheGamesKinds)
{
    kinds->RegisterGameKinds();
    KavrelMemory* m = Take();
    ASSERT_NE(m, nullptr);
    struct Case
    {
        uint32_t kind;
        uint32_t flags;
        const char* text;
    };
    // Names are joined with "; " from the lowest bit up, and a zero word gives an empty text. For
    // damage, 7 adds just F_LEG_SHOOT to the text of 1, with no number for the rest. A kind
    // without flag names prints its word in binary, so 5 becomes 101.
    const Case flagCases[] = {
        {MEMORY_SOUND, 3, "F_SEE_SOURCE; F_RAYTRACED"},
        {MEMORY_COMBAT_SOUND, 2, "F_RAYTRACED"},
        {MEMORY_ALERT, 1, "F_SEE_SOURCE"},
        {MEMORY_SOUND, 0, ""},
        {MEMORY_DAMAGE, 1, "F_PLAYER_SHOOT"},
        {MEMORY_DAMAGE, 7, "F_PLAYER_SHOOT; F_LEG_SHOOT"},
        {MEMORY_BODY, 5, "flags: 101"},
    };
    for (const Case& c : flagCases)
        EXPECT_STREQ(m->GetFlagsText(Reg(c.kind), c.flags).Get(), c.text) << c.kind << " " << c.flags;

    // For an interesting point the channel is itself a memory kind id, so it prints that kind's
    // name, and 14 gives "alert" like 10. Values outside the 23 ids, such as 99 and -1, fall back
    // to the number. These cases must run before the sound types are loaded below.
    const struct
    {
        uint32_t kind;
        int32_t channel;
        const char* text;
    } channelCases[] = {
        {MEMORY_INTERESTING_POINT, int32_t(MEMORY_BODY), "body"},
        {MEMORY_INTERESTING_POINT, int32_t(MEMORY_ALERT_2), "alert"},
        {MEMORY_INTERESTING_POINT, 99, "channel: 99"},
        {MEMORY_INTERESTING_POINT, -1, "channel: -1"},
        {MEMORY_BODY, 4, "channel: 4"},
        // No sound type with a name here: the sound's type goes by number.
        {MEMORY_SOUND, 2, "channel: 2"},
    };
    for (const auto& c : channelCases)
        EXPECT_STREQ(m->GetChannelText(Reg(c.kind), c.channel).Get(), c.text) << c.kind << " " << c.channel;

    // With the sound types loaded, the channel of a sound, a combat sound or an alert is named by
    // its type; a type past the loaded ones still goes by number.
    ASSERT_TRUE(GetComponent<ConditionsSystem>(&manager)->Initialize());
    auto* types = GetComponent<SoundTypeManager>(&manager);
    ASSERT_NE(types, nullptr);
    ASSERT_TRUE(types->Initialize());
    // Two types are needed so that the last one differs from type 0, which has a case of its own.
    ASSERT_GE(types->NumSoundTypes(), 2u);
    const std::string last = types->GetSoundTypeName(types->NumSoundTypes() - 1);
    ASSERT_FALSE(last.empty());
    // The first index without a type. With 5 types loaded, 4 is the last that has a name and 5
    // must print as "channel: 5".
    const int32_t past = int32_t(types->NumSoundTypes());
    const struct
    {
        uint32_t kind;
        int32_t channel;
        std::string text;
    } namedCases[] = {
        {MEMORY_SOUND, 0, types->GetSoundTypeName(0)},
        {MEMORY_COMBAT_SOUND, past - 1, last},
        {MEMORY_ALERT, past - 1, last},
        {MEMORY_ALERT_2, past - 1, last},
        {MEMORY_SOUND, past, "channel: " + std::to_string(past)},
        {MEMORY_SOUND, -1, "channel: -1"},
        {MEMORY_DAMAGE, 0, "channel: 0"},
    };
    for (const auto& c : namedCases)
        EXPECT_EQ(m->GetChannelText(Reg(c.kind), c.channel).Get(), c.text) << c.kind << " " << c.channel;
}

TEST_F(GameMemoryTest, InvestigatedPointsNearByChannelAndTheInterestingPoint)
{
    kinds->RegisterGameKinds();
    KavrelMemory* m = Take();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetInterestingPoint(), nullptr);
    // With nothing stored, even a mask with every bit set finds no point.
    EXPECT_FALSE(m->IsNearInvestigatedPoint({0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu));
    ASSERT_NE(Point(*m, MEMORY_INVESTIGATED_POINT, {0.0f, 0.0f, 0.0f}, 1), nullptr);
    // The three points lie 1000 apart, far beyond the limit of 40, so each query below can be near
    // only one of them and its result belongs to one channel.
    ASSERT_NE(Point(*m, MEMORY_INVESTIGATED_POINT, {1000.0f, 0.0f, 0.0f}, 32), nullptr);
    ASSERT_NE(Point(*m, MEMORY_INVESTIGATED_POINT, {2000.0f, 0.0f, 0.0f}, 33), nullptr);

    struct Case
    {
        const char* what;
        Vector3 point;
        uint32_t mask;
        bool near;
    };
    // Height is y. Up to a difference of about 30 only the horizontal distance counts: 39 away and
    // 25 higher is 46 in 3D and still near. Above that the 3D distance must be below 40. Channel n
    // matches bit n of the mask, so channel 1 needs 0x2. A 32-bit shift by 32 or 33 is undefined
    // and may wrap to bit 0 or 1, hence the last two cases.
    const Case cases[] = {
        {"39 away, 25 higher", {39.0f, 25.0f, 0.0f}, 0x2, true},
        {"41 away", {41.0f, 0.0f, 0.0f}, 0x2, false},
        {"exactly 40 away is not below 40", {0.0f, 29.0f, 40.0f}, 0x2, false},
        {"35 away, 31 higher: 47 in 3D", {35.0f, 31.0f, 0.0f}, 0x2, false},
        {"20 away, 31 higher: 37 in 3D", {20.0f, 31.0f, 0.0f}, 0x2, true},
        {"39 away, 29 lower", {0.0f, -29.0f, 39.0f}, 0x2, true},
        {"the channel not in the mask", {0.0f, 0.0f, 0.0f}, 0x1, false},
        {"channel 32 is in no mask (never shifted to bit 0)", {1000.0f, 0.0f, 0.0f}, 0x1, false},
        {"channel 33 is in no mask (never shifted to bit 1)", {2000.0f, 0.0f, 0.0f}, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m->IsNearInvestigatedPoint(c.point, c.mask), c.near) << c.what;

    // The best interesting point is the latest (the kind sorts by time).
    SetAITime(1.0f);
    ASSERT_NE(Point(*m, MEMORY_INTERESTING_POINT, {5.0f, 0.0f, 0.0f}, 0), nullptr);
    // Both points use channel 0 and differ in time and place, so the x of 6 read below can come
    // only from the later one.
    SetAITime(2.0f);
    ASSERT_NE(Point(*m, MEMORY_INTERESTING_POINT, {6.0f, 0.0f, 0.0f}, 0), nullptr);
    ASSERT_NE(m->GetInterestingPoint(), nullptr);
    EXPECT_FLOAT_EQ(m->GetInterestingPoint()->x, 6.0f);
    // Puts the time back to 0 before TearDown releases the record.
    SetAITime(0.0f);
}

} // namespace
} // namespace Vesk::kavrel::ai
