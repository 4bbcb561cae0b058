// Actor properties: kind bits, masks, flags, the default record and look-ups, from small trees and
// from the demo configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>

#include "AI/actors/AI_ActorProperties.h"
#include "AI/logic/AI_Logic.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/RefPointer.h"
// The data folder first: the configuration tree opens a namespace of the same name.
#include "AI/tests/AITestData.h"
#include "AI/tests/AIConfigTree.h"
#include "Core/VScriptSave.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Block = VScriptSave::Block;

// Adds a "Logic" block to the root and returns it, so that the caller can hang more keys on the
// same record. A null mask leaves the Mask key out altogether, and the loader reports such a
// record as an error.
Block* Record(Block& root, const char* name, const char* mask)
{
    Block* b = root.NewBlock("Logic", name);
    if (mask != nullptr)
        b->NewKey("Mask")->AddString(mask);
    return b;
}

// Puts all the values under one key, in order. An empty string is still added as a value, so the
// key is present even when it names no kind.
void Strings(Block* b, const char* key, std::initializer_list<const char*> values)
{
    VScriptSave::Key* k = b->NewKey(key);
    for (const char* v : values)
        k->AddString(v);
}

// Writes the tree's image as a seed of the properties fuzzer, then loads it into a manager.
struct Loaded
{
    // The tree is declared before the manager, so it is built first and destroyed last: the block
    // that LoadConfig reads stays alive as long as the manager does.
    explicit Loaded(const Block& root, const char* seed) : tree(root)
    {
        const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_actor_properties";
        // The error code keeps a failed folder creation from throwing, and a stream that can't
        // open writes nothing, so the load below is still tested where the seed folder can't be
        // written.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::ofstream(dir / seed, std::ios::binary)
            .write(reinterpret_cast<const char*>(tree.image.data()), std::streamsize(tree.image.size()));
        EXPECT_TRUE(props.LoadConfig(tree.block));
    }
    test::LoadedTree tree;
    ActorPropertiesManager props{nullptr};
};

// A's list names y before record B declares it, and y still resolves to 0x2. The kinds therefore
// have to be gathered from the Mask keys of all records before the other mask keys are turned into
// bits.
TEST(ActorProperties, KindNamesGetBitsInOrderOfFirstDeclaration)
{
    Block root{Block::Root{}};
    Strings(Record(root, "A", "x"), "SynchronizeMask", {"y", ""});
    Record(root, "B", "y");
    Strings(Record(root, "C", "x"), "SeeBodyMask", {"x", "y"});
    Loaded l(root, "masks");
    EXPECT_EQ(l.props.GetNumKinds(), 2u);
    EXPECT_EQ(l.props.FindMask("x"), 0x1u);
    EXPECT_EQ(l.props.FindMask("y"), 0x2u);
    EXPECT_EQ(l.props.FindMask("z"), VESK_INVALID);
    ASSERT_EQ(l.props.GetNumRecords(), 3u);
    // Record indexes follow the order of the blocks. An absent key gives 0xFFFFFFFF, which is
    // every kind. The empty string in A's list adds no bit, so A has 0x2 alone, and C joins x and
    // y: 0x1 | 0x2 = 0x3.
    struct Case
    {
        uint32_t record;
        uint32_t mask, synchronize, seeBody;
    } cases[] = {{0, 0x1, 0x2, 0xFFFFFFFF}, {1, 0x2, 0xFFFFFFFF, 0xFFFFFFFF}, {2, 0x1, 0xFFFFFFFF, 0x3}};
    for (const Case& c : cases)
    {
        const ActorProperties* p = l.props.GetRecord(c.record);
        EXPECT_EQ(p->m_Mask, c.mask) << c.record;
        EXPECT_EQ(p->m_SynchronizeMask, c.synchronize) << c.record;
        EXPECT_EQ(p->m_SeeBodyMask, c.seeBody) << c.record;
    }
}

TEST(ActorProperties, FlagsAndBitSetsReadTheirKeys)
{
    Block root{Block::Root{}};
    Record(root, "Plain", "k");
    Block* notEnemy = Record(root, "NotEnemy", "k");
    notEnemy->NewKey("PlayerIsEnemy")->AddBool(false);
    Block* all = Record(root, "AllFlags", "k");
    for (const char* key : {"SoundCondCivilian", "IgnoreMood", "HudCheckThreat"})
        all->NewKey(key)->AddBool(true);
    Block* off = Record(root, "NoDecamouflage", "k");
    off->NewKey("DecamouflagePlayer")->AddBool(false);
    Block* info = Record(root, "Info", "k");
    Strings(info, "SynchInfoMask", {"F_SYNCH_BODIES", "F_SYNCH_DANGER_POINTS"});
    info->NewKey("HudColor")->AddString("NEUTRAL");
    // Reasons are bit numbers, and 0 and 31 are the two ends of the range: (1 << 0) | (1 << 31) =
    // 0x80000001.
    VScriptSave::Key* reasons = info->NewKey("DecamouflageMask");
    reasons->AddInt(0);
    reasons->AddInt(31);
    Strings(info, "AttentionSourceMask", {"SOURCE_DEAD_BODY", "SOURCE_HIT_DAMAGE"});
    Loaded l(root, "flags");
    struct Case
    {
        // The flags are best read against Plain's 0x67, which a record without flag keys gets.
        // PlayerIsEnemy false clears 0x4 (0x63), DecamouflagePlayer false clears 0x1 (0x66), and
        // the three keys of AllFlags add 0x98 (0xFF).
        const char* name;
        uint32_t flags, synchInfo, decamouflage, sources, hud;
    } cases[] = {
        {"Plain", 0x67, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {"NotEnemy", 0x63, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {"AllFlags", 0xFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {"NoDecamouflage", 0x66, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {"Info", 0x67, 0x48, 0x80000001, (1u << 3) | (1u << 12), ActorProperties::HUD_COLOR_NEUTRAL},
    };
    for (const Case& c : cases)
    {
        const ActorProperties* p = l.props.GetActorProperties(c.name);
        // A failed look-up returns the default record and not null, so the name is checked first.
        // Otherwise the numbers of another record would be compared.
        ASSERT_STREQ(p->m_Name.Get(), c.name);
        EXPECT_EQ(p->m_Flags, c.flags) << c.name;
        EXPECT_EQ(p->m_SynchInfoMask, c.synchInfo) << c.name;
        EXPECT_EQ(p->m_DecamouflageMask, c.decamouflage) << c.name;
        EXPECT_EQ(p->m_AttentionSourceMask, c.sources) << c.name;
        EXPECT_EQ(p->m_HudColor, c.hud) << c.name;
        EXPECT_STREQ(p->m_LogicFile.Get(), "scripts:logic\\default.veskvs");
        EXPECT_STREQ(p->m_TaskFile.Get(), "scripts:tasks.veskvs");
    }
}

TEST(ActorProperties, BrokenValuesAreSkippedWithAWarning)
{
    Block root{Block::Root{}};
    // Kinds 0 to 31 use up the 32 bits of a mask, so kind32, the 33rd, has none left. The record
    // Bad reuses kind0 and needs no new bit.
    for (int i = 0; i < 33; ++i)
        Record(root, ("R" + std::to_string(i)).c_str(), ("kind" + std::to_string(i)).c_str());
    Block* bad = Record(root, "Bad", "kind0");
    Strings(bad, "DeadBodyAttentionMask", {"kind1", "nobody"});
    VScriptSave::Key* reasons = bad->NewKey("DecamouflageMask");
    // Only 2 is a usable reason, so the mask comes out as 1 << 2 = 0x4. The string "7" added below
    // is not read as a number, or 0x80 would be set too.
    for (int32_t v : {2, 32, -1, 1000})
        reasons->AddInt(v);
    reasons->AddString("7");
    Strings(bad, "SynchInfoMask", {"F_SYNCH_FORM", "F_SYNCH_EVERYTHING"});
    Strings(bad, "AttentionSourceMask", {"SOURCE_NOWHERE", "SOURCE_TASK"});
    // The key is present but its value has the wrong type. The result is 0, not the 0xFFFFFFFF of
    // an absent key.
    bad->NewKey("ConferenceMask")->AddInt(3);
    Record(root, "NoMask", nullptr)->NewKey("Logic")->AddString("scripts:logic\\x.veskvs");
    ::Vesk::test::LogLines log;
    // The log catcher has to exist before this line, because the warnings are written while the
    // tree loads.
    Loaded l(root, "broken");

    EXPECT_EQ(l.props.GetNumKinds(), ActorProperties::MAX_KINDS);
    EXPECT_TRUE(log.Contains("WARNING: Actor kind <kind32> refused"));
    EXPECT_EQ(l.props.FindMask("kind31"), 0x80000000u);
    EXPECT_EQ(l.props.FindMask("kind32"), VESK_INVALID);
    const ActorProperties* refused = l.props.GetActorProperties("R32");
    EXPECT_EQ(refused->m_Mask, 0u) << "a record whose kind has no bit loads as the default";
    EXPECT_TRUE(log.Contains("Can't load actor properties: R32... Assign soldier properties..."));

    const ActorProperties* p = l.props.GetActorProperties("Bad");
    // kind1 still gives its bit 1, 0x2: an unknown name is dropped without spoiling the rest of
    // its list.
    EXPECT_EQ(p->m_DeadBodyAttentionMask, 0x2u);
    EXPECT_EQ(p->m_DecamouflageMask, 0x4u);
    EXPECT_EQ(p->m_SynchInfoMask, uint32_t(ActorProperties::F_SYNCH_FORM));
    EXPECT_EQ(p->m_AttentionSourceMask, 1u << 7);
    EXPECT_EQ(p->m_ConferenceMask, 0u);
    for (const char* text :
         {"undeclared kind <nobody>", "DecamouflageMask takes reasons 0 to 31",
          "unknown information <F_SYNCH_EVERYTHING>", "unknown attention source <SOURCE_NOWHERE>",
          "a value of ConferenceMask is not a string"})
        EXPECT_TRUE(log.Contains(text)) << text;

    // Without Mask: all numbers 0, the default files, its own name.
    const ActorProperties* none = l.props.GetActorProperties("NoMask");
    EXPECT_STREQ(none->m_Name.Get(), "NoMask");
    // A record without Mask does not get the usual starting values: its flags are 0 and not 0x67,
    // its masks 0 and not all ones, and its own Logic key is passed over for the default file.
    EXPECT_EQ(none->m_Flags, 0u);
    EXPECT_EQ(none->m_SynchronizeMask, 0u);
    EXPECT_STREQ(none->m_LogicFile.Get(), "scripts:logic\\default.veskvs");
    EXPECT_TRUE(log.Contains("Error: No actor property mask <NoMask>"));
}

class ActorPropertiesData : public testkit::AIDataTest
{
};

TEST_F(ActorPropertiesData, TheFirstRecordIsTheDefaultAndNamesMatchExactly)
{
    ActorPropertiesManager props(nullptr);
    ASSERT_TRUE(props.Initialize());
    EXPECT_EQ(props.GetClassId(), 26u);
    EXPECT_STREQ(props.GetName(), "actor properties manager");
    // An empty name and a null name both ask for the default. Here that is a copy of the first
    // record, with the same name but at its own address.
    const ActorProperties* def = props.GetActorProperties("");
    EXPECT_EQ(def, &props.GetDefault());
    EXPECT_STREQ(def->m_Name.Get(), "Guard");
    EXPECT_STREQ(props.GetActorProperties(nullptr)->m_Name.Get(), "Guard");

    const ActorProperties* guard = props.GetActorProperties("Guard");
    const ActorProperties* player = props.GetActorProperties("Player");
    ASSERT_NE(guard, def) << "the record itself, not the copy";
    EXPECT_STREQ(guard->m_LogicFile.Get(), "scripts:logic\\guard.veskvs");
    EXPECT_EQ(guard->m_SynchronizeMask, guard->m_Mask);
    EXPECT_EQ(guard->m_SeeBodyMask, guard->m_Mask | player->m_Mask);
    EXPECT_TRUE(guard->HasFlag(ActorProperties::F_HUD_CHECK_THREAT | ActorProperties::F_PLAYER_IS_ENEMY));
    // The player lacks the low three bits of the 0x67 that a record without flag keys gets: 0x67 &
    // ~0x7 = 0x60.
    EXPECT_EQ(player->m_Flags, 0x60u);
    EXPECT_EQ(player->m_HudColor, ActorProperties::HUD_COLOR_NEUTRAL);
    EXPECT_EQ(player->m_SynchronizeMask, 0u) << "an empty name only";
    EXPECT_FALSE(Logged("WARNING: "));

    // A name in the wrong case counts as not found and falls back to the default, with a warning
    // in the log.
    EXPECT_EQ(props.GetActorProperties("guard"), def) << "case counts";
    EXPECT_TRUE(Logged("Warning: Can't find actor property with name guard"));
}

TEST_F(ActorPropertiesData, EveryKindsLogicMachineLoads)
{
    ActorPropertiesManager props(nullptr);
    ASSERT_TRUE(props.Initialize());
    // The logic manager is shared by the whole process, and another test may have registered the
    // classes already, so this is done only while it has no creators.
    if (logic::LogicManager::GetSg().NumCreators() == 0)
        logic::RegisterLogicClasses();
    // The RefPointer holds a reference of its own, so the one that came with New is given back on
    // the next line. The cache then lives as long as something still refers to it.
    RefPointer<StateRegCache> states(StateRegCache::New());
    states->Release();
    RefPointer<ConditionsRegCache> conds(ConditionsRegCache::New());
    conds->Release();
    const logic::LogicCache cache{states.Get(), conds.Get()};
    for (const char* name : {"", "Guard", "Player"})
    {
        const ActorProperties* p = props.GetActorProperties(name);
        logic::ILogic* machine = logic::LogicManager::GetSg().GetLogic(p->m_LogicFile.Get(), cache, 0);
        ASSERT_NE(machine, nullptr) << p->m_LogicFile.Get();
        // GetLogic hands the caller a reference, which has to be released for each machine asked
        // for.
        machine->Release();
    }
    ActorProperties fallback;
    logic::ILogic* machine = logic::LogicManager::GetSg().GetLogic(fallback.m_LogicFile.Get(), cache, 0);
    ASSERT_NE(machine, nullptr) << "the default kind's file";
    machine->Release();
    // The shared manager outlives this test, so it is emptied while the two register caches its
    // machines were loaded with still exist.
    logic::LogicManager::GetSg().Clear();
}

TEST_F(ActorPropertiesData, TheDemoMemoryKindsAreTheGamesAndAFileMayDescribeMore)
{
    Manager manager;
    KavrelMemoryManager kinds(&manager);
    ASSERT_TRUE(kinds.Initialize());
    const MemoryManager::ObjectDscr* body = kinds.Get(kinds.GetGameRegister(MEMORY_BODY));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->dwFlags, 0x4073u);

    // A described kind replaces the game's description of the same name; keys left out keep
    // the loaded defaults, and the game's id and its unkeyed bits (16384 here) stay.
    Block root{Block::Root{}};
    Block* memory = root.NewBlock("memory");
    Block* sound = memory->NewBlock("Memory", "sound");
    sound->NewKey("DefaultStoreTime")->AddFloat(12.0f);
    sound->NewKey("HashSort")->AddBool(false);
    sound->NewKey("MaxObjects")->AddInt(3);
    memory->NewBlock("Memory", "scripted");
    memory->NewBlock("Memory", "scripted")->NewKey("Singleton")->AddBool(true);
    Write("ai.veskvs", root);
    // The first manager read the file before it was overwritten, so a second one is needed to see
    // the new blocks.
    KavrelMemoryManager described(&manager);
    ASSERT_TRUE(described.Initialize());
    const MemoryManager::ObjectDscr* s = described.Get(described.GetGameRegister(MEMORY_SOUND));
    ASSERT_NE(s, nullptr);
    // 0x4001 is the kept 16384 (0x4000) plus bit 0x1.
    EXPECT_EQ(s->dwFlags, 0x4001u);
    EXPECT_EQ(s->dwGameReg, int32_t(MEMORY_SOUND));
    EXPECT_FLOAT_EQ(s->fDefaultStoreTime, 12.0f);
    EXPECT_EQ(s->nMaxObjects, 3);
    EXPECT_FLOAT_EQ(s->fSynchronizeSpeed, 10.0f);
    // This kind is not one of the game's, so it is looked up by name in the register cache and not
    // through a game id.
    const uint32_t scripted = described.GetRegs()->GetCache().Find("scripted");
    ASSERT_NE(described.Get(scripted), nullptr);
    EXPECT_EQ(described.Get(scripted)->dwFlags, 0x881u) << "the later block of a name";
}

TEST_F(ActorPropertiesData, AFileWithoutRecordsKeepsTheBuiltDefault)
{
    Block root{Block::Root{}};
    // The block's type is Other and not Logic, so it is not counted as a record although it has a
    // name and a Mask.
    root.NewBlock("logic")->NewBlock("Other", "Guard")->NewKey("Mask")->AddString("x");
    Write("ai.veskvs", root);
    ActorPropertiesManager props(nullptr);
    ASSERT_TRUE(props.Initialize());
    // Starting without records succeeds. The built default then answers for every name asked,
    // Guard included.
    EXPECT_STREQ(props.GetDefault().m_Name.Get(), "default");
    EXPECT_EQ(props.GetNumRecords(), 0u);
    EXPECT_STREQ(props.GetActorProperties("Guard")->m_LogicFile.Get(), "scripts:logic\\default.veskvs");
    EXPECT_TRUE(Logged("WARNING: No actor properties in <scripts:ai.veskvs#logic>"));

    // No file, no component.
    std::error_code ec;
    // Unlike a file without records, an absent file makes Initialize fail. A fresh manager is used
    // because the first has already loaded.
    std::filesystem::remove(m_Dir / "Scripts" / "ai.veskvs", ec);
    ActorPropertiesManager missing(nullptr);
    EXPECT_FALSE(missing.Initialize());
}

} // namespace
} // namespace Vesk::kavrel::ai
