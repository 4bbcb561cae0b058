// The sound type manager: descriptions from "sound_types" blocks (defaults, flags, sources, gaps,
// order, duplicates, the 128-type limit), the demo configuration with its attention logic run for
// a guard, and the propagation stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AI/actors/AI_Actor.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/logic/AI_Logic.h"
#include "AI/manager/AI_AttentionNames.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "Client/characters/BaseCombatActor.h"
// The data folder first: the configuration tree opens a namespace of the same name.
#include "AI/tests/AITestData.h"
#include "AI/tests/AIConfigTree.h"
#include "Core/VScriptSave.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Block = VScriptSave::Block;
using STM = SoundTypeManager;

// Inherits Actor's constructors and makes its m_Conditions public, so that the fixture can install
// conditions on a guard by plain assignment.
class GuardActor : public Actor
{
public:
    using Actor::Actor;
    using Actor::m_Conditions;
};

// Each test gets a fresh Manager. Configuration tests build their own SoundTypeManager through
// Read, while the demo test uses the one that belongs to the Manager.
class SoundTypes : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        // The logic manager is shared by all tests in the process, so creators are registered only
        // when it holds none. This works whether or not an earlier test left some behind.
        if (logic::LogicManager::GetSg().NumCreators() == 0)
            logic::RegisterLogicClasses();
        m_Manager = std::make_unique<Manager>();
        // Needed before Guard(), which asks this system for an actor's conditions. The manager's
        // own sound type component is left uninitialized, and the demo test initializes it itself.
        ASSERT_TRUE(m_Manager->GetComponent<ConditionsSystem>()->Initialize());
    }
    void TearDown() override
    {
        // Order matters here: the guard was built on raw pointers to the manager and the entity,
        // so it is detached and destroyed while both still exist. Only then does the manager go,
        // and the shared logic manager is cleared after it. Tests that never called Guard() skip
        // this step.
        if (m_Guard != nullptr)
        {
            m_Guard->Detach();
            m_Guard.reset();
        }
        m_Manager.reset();
        logic::LogicManager::GetSg().Clear();
        AIDataTest::TearDown();
    }
    // A fresh manager component that has registered its names and read the tree.
    std::unique_ptr<STM> Read(const Block& root, const char* seed, bool expected = true)
    {
        // The tree is a local and is destroyed on return, while the tests go on reading names and
        // values from the returned manager. Descriptions therefore must not point into the tree.
        test::LoadedTree tree(root);
        ::Vesk::test::WriteFuzzSeed("ai_sound_types", seed, tree.image);
        auto types = std::make_unique<STM>(m_Manager.get());
        // Initialize registers the kinds; with no configuration file there it reads nothing.
        m_Server->SetRootPath("scripts", (m_Dir.string() + "/none/").c_str());
        EXPECT_FALSE(types->Initialize());
        // The root is put back before LoadConfig, so that a "scripts:" logic path named by the
        // tree is looked up in the usual test data folder.
        m_Server->SetRootPath("scripts", (m_Dir.string() + "/Scripts/").c_str());
        // A failed load still returns the manager, which lets a test check what was kept; the seed
        // name tells which tree failed.
        EXPECT_EQ(types->LoadConfig(tree.block), expected) << seed;
        return types;
    }
    GuardActor& Guard()
    {
        m_Guard = std::make_unique<GuardActor>(m_Manager.get(), &m_Entity);
        // The conditions come from the same manager that the guard was built with, so both end
        // together in TearDown.
        m_Guard->m_Conditions =
            m_Manager->GetComponent<ConditionsSystem>()->NewConditions(ConditionsSystem::ACTOR_CONDITIONS);
        return *m_Guard;
    }

    std::unique_ptr<Manager> m_Manager;
    std::unique_ptr<GuardActor> m_Guard;
    // The guard holds this object's address. Members are destroyed in reverse order, so the entity
    // would go first if TearDown did not reset the guard beforehand.
    BaseCombatActor m_Entity;
};

TEST_F(SoundTypes, KeysFlagsAndSourcesAreReadWithTheirDefaults)
{
    Block root{Block::Root{}};
    Block* hit = root.NewBlock("Sound", "hit"); // block names match without regard to case
    hit->NewKey("DefaultRadius")->AddFloat(60.0f);
    // The suffix picks one element of the radius array. The plain key sets element 0 only, so
    // element 1 keeps its default of 50 while element 3 becomes 90.
    hit->NewKey("DefaultRadius_3")->AddFloat(90.0f);
    hit->NewKey("SoundVelocity")->AddFloat(1000.0f);
    hit->NewKey("Priority")->AddInt(3);
    hit->NewKey("PortalDampFactor")->AddFloat(0.25f);
    hit->NewKey("ThreatRadiusCoeff")->AddFloat(2.0f);
    // Written in lower case on purpose: source names match without regard to case.
    hit->NewKey("AttentionSource")->AddString("source_combat_action");
    for (const char* flag : {"Combat", "UseThreat", "InformPlayerPosition"})
        hit->NewKey(flag)->AddBool(true);
    // A flag key that is present but false must add no bit; the exact comparison of dwFlags below
    // would show one.
    hit->NewKey("OutdoorOnly")->AddBool(false);
    root.NewBlock("sound", "whistle");
    root.NewBlock("sound", "glass")->NewKey("AttentionSource")->AddString("SOURCE_LOUD_BANG");
    root.NewBlock("noise", "item"); // not a sound block
    std::unique_ptr<STM> types = Read(root, "keys");

    const STM::Description& h = types->GetDescription(STM::SOUND_HIT);
    EXPECT_STREQ(h.name.Get(), "hit");
    EXPECT_FLOAT_EQ(h.fDefaultRadius[0], 60.0f);
    EXPECT_FLOAT_EQ(h.fDefaultRadius[1], 50.0f);
    EXPECT_FLOAT_EQ(h.fDefaultRadius[3], 90.0f);
    EXPECT_FLOAT_EQ(h.fSoundVelocity, 1000.0f);
    EXPECT_EQ(h.iPriority, 3);
    EXPECT_FLOAT_EQ(h.fPortalDampFactor, 0.25f);
    EXPECT_FLOAT_EQ(h.fThreatRadiusCoeff, 2.0f);
    EXPECT_EQ(h.dwAttentionSource, uint32_t(STM::SOURCE_COMBAT_ACTION));
    EXPECT_EQ(h.dwFlags, STM::FLAG_COMBAT | STM::FLAG_USE_THREAT | STM::FLAG_INFORM_PLAYER_POSITION);

    const STM::Description& w = types->GetDescription(STM::SOUND_WHISTLE);
    EXPECT_EQ(w.iPriority, 0);
    EXPECT_FLOAT_EQ(w.fPortalDampFactor, 0.5f);
    EXPECT_FLOAT_EQ(w.fThreatRadiusCoeff, 1.5f);
    EXPECT_FLOAT_EQ(w.fSoundVelocity, 3600.0f);
    EXPECT_EQ(w.dwFlags, 0u);
    EXPECT_EQ(w.dwAttentionSource, uint32_t(STM::SOURCE_STRANGE_SOUND)) << "no key: the strange sound";

    // An unknown source name gives the same fallback as a missing key, but also logs a warning
    // that quotes the name.
    EXPECT_EQ(types->GetDescription(STM::SOUND_GLASS).dwAttentionSource, uint32_t(STM::SOURCE_STRANGE_SOUND));
    EXPECT_TRUE(Logged("Warning: Incorrect attention source name <SOURCE_LOUD_BANG>"));
    EXPECT_FALSE(types->HasDescription(STM::SOUND_ITEM));
    EXPECT_FALSE(types->HasAttentionLogic());
    STM::AttentionResult result;
    // An arbitrary value set beforehand, so that a write by the failed evaluation would be
    // noticed.
    result.attention = 7;
    EXPECT_FALSE(types->EvaluateAttention(&Guard(), w, result)) << "no logic";
    EXPECT_EQ(result.attention, 7) << "the result is left alone";
}

TEST_F(SoundTypes, GapsOrderDuplicatesAndNamesWithoutAKind)
{
    Block root{Block::Root{}};
    root.NewBlock("sound", "boom")->NewKey("Priority")->AddInt(4); // index 11 read first
    // A name without a kind goes after the twelve fixed kinds, in reading order: rattle takes
    // index 12 and Whistle 13. The second boom reuses index 11 and takes no new place.
    root.NewBlock("sound", "rattle")->NewKey("Priority")->AddInt(9);
    root.NewBlock("sound", "whistle")->NewKey("Priority")->AddInt(1);
    root.NewBlock("sound", "boom")->NewKey("Priority")->AddInt(5); // the later one wins
    root.NewBlock("sound", "Whistle")->NewKey("Priority")->AddInt(2); // names keep their case
    std::unique_ptr<STM> types = Read(root, "gaps");

    EXPECT_EQ(types->GetDescription(STM::SOUND_BOOM).iPriority, 5);
    EXPECT_EQ(types->GetDescription(STM::SOUND_WHISTLE).iPriority, 1);
    // Indexes 1 and 7 are gaps: they still map to their kind but have no description. The loop
    // skips the last two columns for such rows, so -1 and "undefined" are never compared.
    struct Case
    {
        uint32_t index;
        bool present;
        int32_t kind;
        int32_t priority;
        const char* name;
    } cases[] = {
        {0, true, 0, 1, "whistle"},   {1, false, 1, -1, "undefined"}, {7, false, 7, -1, "undefined"},
        {11, true, 11, 5, "boom"},    {12, true, -1, 9, "rattle"},    {13, true, -1, 2, "Whistle"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(types->HasDescriptionByIndex(c.index), c.present) << c.index;
        EXPECT_EQ(types->GetKindOfIndex(c.index), c.kind) << c.index;
        if (!c.present)
            continue;
        const STM::Description& d = types->GetDescriptionByIndex(c.index);
        EXPECT_EQ(d.iPriority, c.priority) << c.index;
        EXPECT_STREQ(d.name.Get(), c.name) << c.index;
    }
    // The guard's choice of sound ranks by these priorities; gaps and strangers as the default.
    EXPECT_EQ(STM::PriorityOf(types.get(), 11), 5);
    EXPECT_EQ(STM::PriorityOf(types.get(), 12), 9);
    // Three ways to have no description: a gap, a negative index and an index past the end. All
    // fall back to the default description, and a null manager gives 0.
    EXPECT_EQ(STM::PriorityOf(types.get(), 1), types->GetDefaultDescription().iPriority);
    EXPECT_EQ(STM::PriorityOf(types.get(), -1), types->GetDefaultDescription().iPriority);
    EXPECT_EQ(STM::PriorityOf(types.get(), 200), types->GetDefaultDescription().iPriority);
    EXPECT_EQ(STM::PriorityOf(nullptr, 11), 0);
    // Gaps count too: 12 kinds plus rattle and Whistle make 14.
    EXPECT_EQ(types->NumSoundTypes(), 14u);
    EXPECT_EQ(types->FindKind("boom"), int32_t(STM::SOUND_BOOM));
    EXPECT_EQ(types->FindKind("rattle"), -1) << "no kind: scripts cannot post it";
    EXPECT_EQ(types->FindSoundType("rattle"), 12);
    EXPECT_EQ(types->FindSoundType("BOOM"), -1);

    // Each name is in the state cache once, after the three attention states.
    const RegCache& states = types->GetStateCache()->GetCache();
    EXPECT_EQ(states.Find("ATTENTION_ALARM"), 2u);
    const uint32_t boom = states.Find("boom");
    EXPECT_EQ(uint32_t(types->GetDescription(STM::SOUND_BOOM).iStateIndex), boom);
    // States are added per name read, not per index: the repeated boom adds one entry and the gaps
    // add none.
    EXPECT_EQ(states.Size(), 3u + 4u) << "boom, rattle, whistle and Whistle";
    EXPECT_FALSE(types->HasDescription(STM::SOUND_ITEM));
    EXPECT_FALSE(types->HasDescription(99));
}

TEST_F(SoundTypes, MoreThan128TypesStopAtTheLimitWithAWarning)
{
    Block root{Block::Root{}};
    // With 12 places taken by the kinds, 116 remain, so extra0 to extra115 fit and extra116 is the
    // first one refused.
    for (int i = 0; i < 130; ++i)
        root.NewBlock("sound", ("extra" + std::to_string(i)).c_str())->NewKey("Priority")->AddInt(i);
    // Read after the list is full, yet accepted, because whistle already owns a place among the
    // kinds.
    root.NewBlock("sound", "whistle")->NewKey("Priority")->AddInt(77); // a known name still reads
    std::unique_ptr<STM> types = Read(root, "many");
    EXPECT_EQ(types->NumSoundTypes(), STM::MAX_SOUND_TYPES);
    // 12 kinds, then extra0 .. extra115 fill the list.
    EXPECT_EQ(types->FindSoundType("extra115"), 127);
    EXPECT_EQ(types->FindSoundType("extra116"), -1);
    // Index 127 less the 12 kinds is 115, which is also the priority that extra115 was given.
    EXPECT_EQ(types->GetDescriptionByIndex(127).iPriority, 115);
    EXPECT_EQ(types->GetDescription(STM::SOUND_WHISTLE).iPriority, 77);
    EXPECT_EQ(CountLogged("WARNING: Too many sound types: <extra116>"), 1u);
}

TEST_F(SoundTypes, TheDemoConfigurationAndItsAttentionLogic)
{
    auto& types = *m_Manager->GetComponent<STM>();
    // Here Initialize finds a configuration and succeeds, unlike in Read, where the root points at
    // a folder without one.
    ASSERT_TRUE(types.Initialize());
    ASSERT_TRUE(types.HasAttentionLogic());
    for (uint32_t kind = 0; kind < STM::NUM_KINDS; ++kind)
        EXPECT_TRUE(types.HasDescription(kind)) << kind;
    EXPECT_EQ(types.NumSoundTypes(), 12u);
    EXPECT_TRUE(types.GetDescription(STM::SOUND_PLAYER_SHOOTING).Has(STM::FLAG_COMBAT));
    EXPECT_EQ(types.GetDescription(STM::SOUND_EXPLOSION).dwAttentionSource,
              uint32_t(STM::SOURCE_GRENADE_EXPLOSION));

    GuardActor& guard = Guard();
    // Alarm and informing are separate outcomes: shooting and an explosion both raise the alarm,
    // but only shooting reports the player's position.
    struct Case
    {
        uint32_t kind;
        int32_t attention;
        const char* source;
        bool inform;
    } cases[] = {
        {STM::SOUND_WHISTLE, STM::ATTENTION_GUARDER, "SOURCE_STRANGE_SOUND", false},
        {STM::SOUND_PLAYER_SHOOTING, STM::ATTENTION_ALARM, "SOURCE_COMBAT_ACTION", true},
        {STM::SOUND_EXPLOSION, STM::ATTENTION_ALARM, "SOURCE_GRENADE_EXPLOSION", false},
        {STM::SOUND_ITEM, STM::ATTENTION_GUARDER, "SOURCE_STRANGE_SOUND", false},
    };
    for (const Case& c : cases)
    {
        // Declared inside the loop so that no value from the previous sound can satisfy the next
        // check.
        STM::AttentionResult result;
        ASSERT_TRUE(types.EvaluateAttention(&guard, types.GetDescription(c.kind), result)) << c.kind;
        EXPECT_EQ(result.attention, c.attention) << c.kind;
        EXPECT_EQ(result.source, GetSourceByName(c.source)) << c.kind;
        // Guards the comparison above, which would also hold if the name lookup and the result
        // were both -1.
        EXPECT_NE(result.source, -1) << c.kind;
        EXPECT_EQ(result.informPlayerPosition, c.inform) << c.kind;
    }
}

TEST_F(SoundTypes, AnAttentionLogicThatCannotBeHadFailsTheLoadAndKeepsTheDescriptions)
{
    Block root{Block::Root{}};
    // The logic key sits at the root beside the sound blocks, so one logic serves all types. Its
    // failure makes the load return false, but the hit block is still read.
    root.NewKey("AttentionLogic")->AddString("scripts:logic\\missing.veskvs");
    root.NewBlock("sound", "hit")->NewKey("Priority")->AddInt(3);
    std::unique_ptr<STM> types = Read(root, "missing_logic", false);
    EXPECT_TRUE(Logged("WARNING: Can't load conditions logic <scripts:logic\\missing.veskvs>"));
    EXPECT_FALSE(types->HasAttentionLogic());
    EXPECT_EQ(types->GetDescription(STM::SOUND_HIT).iPriority, 3);
}

TEST(SoundTypePropagation, StopsAtOnceWhateverThePoints)
{
    for (bool portal : {false, true})
    {
        // The radius is passed by reference and set to zero by the call, so it is reset for each
        // portal value.
        float radius = 120.0f;
        // The points are about 3.7 apart, far inside the radius of 120, so distance is not what
        // ends the sound. The call returns false, and the stop shows in the radius instead.
        EXPECT_FALSE(STM::StopSoundPropagation({0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, portal, 0.5f, radius));
        EXPECT_EQ(radius, 0.0f);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
