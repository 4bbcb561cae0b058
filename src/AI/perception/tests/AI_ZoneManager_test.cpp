// The zone manager: zones, forms, reaction types and rules read from their blocks (defaults,
// masks, limits, a second file), the reaction lookups on real visitors, the decamouflage filter
// through the camouflage set, and the save of zones and forms by name.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_Template.h"
#include "AI/perception/AI_ZoneManager.h"
// The data folder first: the configuration tree opens a namespace of the same name.
#include "AI/tests/AITestData.h"
#include "AIZoneDemo.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "Core/VScriptSave.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Block = VScriptSave::Block;
using ZM = ZoneManager;

// The manager owns the zone component and m_Zones merely points to it, so the pointer is good from
// SetUp until the reset in TearDown. The reset comes before the base's TearDown, the reverse of
// the order in SetUp, so the manager is destroyed while what the base set up still exists.
class ZoneManagerTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        SetAITime(10.0f);
        m_Manager = std::make_unique<Manager>();
        m_Zones = static_cast<ZM*>(m_Manager->GetComponentSlot(COMPONENT_ZONE_MANAGER));
    }
    void TearDown() override
    {
        m_Manager.reset();
        AIDataTest::TearDown();
    }
    // Reads the tree into the manager's zone component (and keeps it as a fuzz seed).
    bool Read(const Block& root, const char* seed)
    {
        // The tree is a local and is gone when Read returns; the tests then look at the zone
        // manager's own tables. The seed is written before the load, so configurations that are
        // refused are kept too.
        test::LoadedTree tree(root);
        ::Vesk::test::WriteFuzzSeed("ai_zones", seed, tree.image);
        return m_Zones->LoadConfig(tree.block);
    }
    // A rule: reaction type at [zone][actor form][player form].
    static void Rule(Block* rules, const char* actor, const char* player, const char* zone, const char* reaction)
    {
        // Names are written as given and resolved when the configuration is read, so a rule may
        // name a form that does not exist. The arguments run actor, player, zone, while
        // GetReactionAt takes zone, actor, player.
        Block* r = rules->NewBlock("Reaction");
        r->NewKey("ActorForm")->AddString(actor);
        r->NewKey("PlayerForm")->AddString(player);
        r->NewKey("PlayerZone")->AddString(zone);
        r->NewKey("Reaction")->AddString(reaction);
    }
    static Block* Type(Block* types, const char* name, const char* uid, int32_t priority = 0)
    {
        Block* t = types->NewBlock("ReactionType", name);
        t->NewKey("ReactionUID")->AddString(uid);
        // A priority of 0 leaves the key out, so types made without one run on the manager's
        // default. The block is returned for tests that add further keys.
        if (priority != 0)
            t->NewKey("ReactionPriority")->AddInt(priority);
        return t;
    }
    std::vector<uint8_t> Saved()
    {
        test::MemorySave save;
        EXPECT_TRUE(m_Zones->Save(&save));
        return save.bytes;
    }

    std::unique_ptr<Manager> m_Manager;
    ZM* m_Zones = nullptr;
};

// The visitor in the zones, each held by an identifier of its own.
void Visit(ZoneVisitor& visitor, ZM& zones, const std::vector<const char*>& names)
{
    uint32_t id = 1;
    for (const char* name : names)
        visitor.Enter(name, {id++, ZoneVisitor::ZoneObject::KIND_ID}, &zones);
}

TEST_F(ZoneManagerTest, ZoneAndFormKeysWithTheirDefaults)
{
    testkit::ZoneTree config({"yard", "hall"}, {"guard", "civil", "officer"});
    Block* yard = config.Zone(0);
    yard->NewKey("DecamouflageTimeCoeff")->AddFloat(2.5f);
    yard->NewKey("Priority")->AddInt(0x103); // low 8 bits
    yard->NewKey("StopMoveLimit")->AddInt(7);
    yard->NewKey("LightActorColor")->AddBool(true);
    yard->NewKey("StopMoveBlock")->AddBool(true);
    yard->NewKey("DontRaiseWeapon")->AddBool(false);
    // State keys have three outcomes. True puts the state into requiredMask, false puts it into
    // forbiddenMask and an absent key leaves it in neither, so KnowPlayer and Wait here end up in
    // different masks.
    yard->NewKey("KnowPlayer")->AddBool(true);
    yard->NewKey("Wait")->AddBool(false);
    yard->NewKey("Custom3")->AddInt(1); // another type: absent
    // The presence of this block sets F_HAS_DC_INFO. Two of its values are given and the other two
    // fall back to defaults, 150 for potentialRadius and 5 for minReactionTime.
    Block* info = yard->NewBlock("dcInfo");
    info->NewKey("CriticRadius")->AddFloat(4.0f);
    info->NewKey("MaxReactionTime")->AddFloat(12.0f);
    Block* guard = config.Form(0);
    guard->NewKey("Guard")->AddBool(true);
    // The key is stored inverted: it is the value false that sets a bit, F_NOT_FOR_PLAYER.
    guard->NewKey("CanUsedByPlayer")->AddBool(false);
    guard->NewKey("VisionLightFactor")->AddFloat(0.5f);
    guard->NewKey("ToolTipId")->AddString("GRD");
    // A mask may name a form defined after it; a name that is no form is skipped.
    guard->NewKey("SynchroNotAggrFormMask")->AddString("officer|nobody");
    guard->NewKey("AttractMask")->AddString("civil | officer");
    guard->NewKey("FuckAnimFormMask")->AddString("civil");
    config.Form(1)->NewKey("ToolTipId")->AddString("TOOLONG");
    ASSERT_TRUE(Read(config.root, "keys"));

    ASSERT_EQ(m_Zones->GetNumZones(), 2);
    const ZM::Zone& y = *m_Zones->GetZone(0);
    EXPECT_STREQ(y.name.Get(), "yard");
    EXPECT_FLOAT_EQ(y.decamouflageTimeCoeff, 2.5f);
    EXPECT_EQ(y.priority, 3);
    EXPECT_EQ(y.stopMoveLimit, 7);
    EXPECT_EQ(y.flags, ZM::Zone::F_LIGHT_ACTOR_COLOR | ZM::Zone::F_STOP_MOVE_BLOCK | ZM::Zone::F_HAS_DC_INFO);
    EXPECT_EQ(y.requiredMask, ZM::STATE_KNOW_PLAYER);
    EXPECT_EQ(y.forbiddenMask, ZM::STATE_WAIT);
    EXPECT_FLOAT_EQ(y.criticRadius, 4.0f);
    EXPECT_FLOAT_EQ(y.potentialRadius, 150.0f);
    EXPECT_FLOAT_EQ(y.minReactionTime, 5.0f);
    EXPECT_FLOAT_EQ(y.maxReactionTime, 12.0f);
    const ZM::Zone& h = *m_Zones->GetZone(1);
    EXPECT_EQ(h.priority, 255);
    EXPECT_EQ(h.stopMoveLimit, 255);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.dcFilter, -1);
    EXPECT_FLOAT_EQ(h.decamouflageTimeCoeff, 1.0f);

    const ZM::Form& g = *m_Zones->GetForm(0);
    EXPECT_EQ(g.flags, ZM::Form::F_GUARD | ZM::Form::F_NOT_FOR_PLAYER);
    EXPECT_FLOAT_EQ(g.visionLightFactor, 0.5f);
    EXPECT_EQ(g.toolTipId, int32_t(StringToFourCC("GRD")));
    EXPECT_EQ(g.synchroNotAggrFormMask, 0b101u) << "its own bit and the officer's";
    EXPECT_EQ(g.attractMask, 0b110u);
    EXPECT_EQ(g.fuckAnimFormMask, 0b010u);
    EXPECT_TRUE(Logged("WARNING: Can't find form <nobody> in form mask <officer|nobody>"));
    const ZM::Form& c = *m_Zones->GetForm(1);
    EXPECT_EQ(c.toolTipId, -1) << "more than four characters";
    // The three masks differ in what an absent key means: this one holds the form's own bit (form
    // 1, 0b010), the animation mask holds every bit and the attract mask holds none.
    EXPECT_EQ(c.synchroNotAggrFormMask, 0b010u);
    EXPECT_EQ(c.fuckAnimFormMask, 0xFFFFFFFFu);
    EXPECT_EQ(c.attractMask, 0u);
    EXPECT_FLOAT_EQ(c.playerVisionPersent, 100.0f);
    EXPECT_TRUE(m_Zones->IsAttractForm(2, 0)) << "the player's guard form attracts officers";
    EXPECT_FALSE(m_Zones->IsAttractForm(0, 2));
    // The owner of the mask is not the same argument in these calls. IsAttractForm(2, 0) looks for
    // bit 2 in the mask of form 0, its second argument, while IsSynchroNotAggrForm(0, 2) looks for
    // bit 2 in the mask of form 0, its first argument.
    EXPECT_TRUE(m_Zones->IsSynchroNotAggrForm(0, 2));
    EXPECT_FALSE(m_Zones->IsFuckAnimForm(0, 2));
    EXPECT_FALSE(m_Zones->IsAttractForm(-1, 0));
    EXPECT_FALSE(m_Zones->IsSynchroNotAggrForm(5, 0));

    EXPECT_EQ(m_Zones->GetZoneId("hall"), 1);
    EXPECT_EQ(m_Zones->GetZoneId("Hall"), -1) << "case-sensitive";
    EXPECT_EQ(m_Zones->GetFormId("officer"), 2);
    EXPECT_STREQ(m_Zones->GetZoneName(1), "hall");
    EXPECT_EQ(m_Zones->GetZoneName(2), nullptr);
    EXPECT_EQ(m_Zones->GetFormName(-1), nullptr);
}

TEST_F(ZoneManagerTest, RecordsPastTheLimitsStopThereWithAWarning)
{
    Block root{Block::Root{}};
    Block* zones = root.NewBlock("Zones");
    for (int i = 0; i < 50; ++i)
        zones->NewBlock("Zone", ("z" + std::to_string(i)).c_str())->NewKey("Priority")->AddInt(i);
    Block* forms = root.NewBlock("Forms");
    for (int i = 0; i < 34; ++i)
        forms->NewBlock("Form", ("f" + std::to_string(i)).c_str());
    // The last form names forms beyond the table: none of them is a shift past 31.
    forms->GetBlock(31)->NewKey("AttractMask")->AddString("f0|f32|f33");
    Block* types = root.NewBlock("ReactionTypes");
    for (int i = 0; i < 17; ++i)
        Type(types, ("t" + std::to_string(i)).c_str(), "REACTION_ALERT");
    ASSERT_TRUE(Read(root, "limits"));
    EXPECT_EQ(m_Zones->GetNumZones(), ZM::MAX_ZONES);
    // Indices run from 0 to 47, so z47 is the last zone kept, and z48 and z49 are dropped.
    // Dropping records does not fail the load: Read above returned true.
    EXPECT_EQ(m_Zones->GetZone(47)->priority, 47);
    EXPECT_EQ(m_Zones->GetZoneId("z48"), -1);
    EXPECT_EQ(m_Zones->GetNumForms(), ZM::MAX_FORMS);
    // f32 and f33 were not stored, so the lookup by name fails for them and f0's bit 0 is what
    // remains.
    EXPECT_EQ(m_Zones->GetForm(31)->attractMask, 1u);
    EXPECT_EQ(m_Zones->GetNumReactionTypes(), ZM::MAX_REACTION_TYPES) << "Default and fifteen more";
    // Default holds entry 0, which shifts the names by one: t0 is entry 1, t14 is entry 15 and the
    // table of 16 is then full.
    EXPECT_EQ(m_Zones->GetReactionTypeId("t14"), 15);
    EXPECT_EQ(m_Zones->GetReactionTypeId("t15"), -1);
    EXPECT_TRUE(Logged("WARNING: Too many zones: <z48> and the ones after it are ignored (at most 48)"));
    EXPECT_TRUE(Logged("WARNING: Too many forms: <f32> and the ones after it are ignored (at most 32)"));
    EXPECT_TRUE(Logged("WARNING: Too many reaction types: <t15> is ignored (at most 16)"));
    EXPECT_TRUE(Logged("WARNING: Can't find form <f32> in form mask <f0|f32|f33>"));
}

TEST_F(ZoneManagerTest, ReactionTypesAndTheirTable)
{
    testkit::ZoneTree config({"yard", "hall"}, {"guard", "civil"});
    Block* types = config.root.NewBlock("ReactionTypes");
    // The values given here must not survive: a later block with the same name starts the entry
    // again from defaults, so priority 3 and the Searching requirement are gone in the checks
    // below.
    Block* stop = Type(types, "stop", "REACTION_STOPMOVE", 3);
    stop->NewKey("StopMove")->AddBool(true);
    stop->NewKey("Aggression")->AddBool(false);
    stop->NewKey("Searching")->AddBool(true);
    Type(types, "custom", "REACTION_WAVE");
    Type(types, "Default", "REACTION_IGNORE"); // overwrites entry 0
    // A type without ReactionUID is passed over and the load goes on, unlike one whose ReactionUID
    // has the wrong type, which makes LoadConfig return false in the next test.
    types->NewBlock("ReactionType", "nouid")->NewKey("Alert")->AddBool(true);
    Type(types, "stop", "REACTION_ALERT"); // the same name again: the entry is replaced
    Block* rules = config.root.NewBlock("Reactions");
    Rule(rules, "guard", "civil", "hall", "custom");
    Rule(rules, "guard", "civil", "hall", "stop"); // a later rule for the triple wins
    Rule(rules, "guard", "nobody", "hall", "stop");
    Rule(rules, "civil", "guard", "yard", "stop");
    ASSERT_TRUE(Read(config.root, "reactions"));

    // Five blocks leave three entries: Default is overwritten in place, nouid gets none and the
    // second stop reuses entry 1. custom is therefore entry 2.
    ASSERT_EQ(m_Zones->GetNumReactionTypes(), 3);
    const ZM::ReactionType& d = *m_Zones->GetReactionType(0);
    EXPECT_STREQ(d.name.Get(), "Default");
    EXPECT_EQ(d.kind, ZM::REACTION_IGNORE);
    EXPECT_EQ(d.flags, ZM::ReactionType::F_AGGRESSION | ZM::ReactionType::F_DECAMOUFLAGE_ON_MOVE |
                           ZM::ReactionType::F_DECAMOUFLAGE_ON_STAND | ZM::ReactionType::F_POTENTIAL_DANGER);
    const ZM::ReactionType& s = *m_Zones->GetReactionType(1);
    EXPECT_EQ(s.kind, ZM::REACTION_ALERT);
    EXPECT_EQ(s.reactionPriority, 0) << "the second block starts the entry afresh";
    EXPECT_EQ(s.requiredMask, 0);
    EXPECT_EQ(m_Zones->GetReactionType(2)->kind, 6) << "the first further UID";
    EXPECT_EQ(m_Zones->GetReactionTypeId("nouid"), -1);
    // custom is entry 2 and stop is entry 1; the rule read last for hall, guard and civil is the
    // one in the table. Positions not named by a rule stay 0, which is Default.
    EXPECT_EQ(m_Zones->GetReactionAt(1, 0, 1), 1);
    EXPECT_EQ(m_Zones->GetReactionAt(0, 0, 1), 0);
    EXPECT_EQ(m_Zones->GetReactionAt(1, 1, 0), 0);
    EXPECT_TRUE(Logged("WARNING: Reaction rule skipped: r != VESK_INVALID && dwActorFormIndex != VESK_INVALID"));

    // Indices outside the tables are no reaction.
    const int32_t guard = 0, civil = 1, none = -1, far = 40;
    EXPECT_TRUE(m_Zones->HasActiveReaction(1, &guard, &civil));
    EXPECT_FALSE(m_Zones->HasActiveReaction(0, &guard, &civil));
    EXPECT_TRUE(m_Zones->HasActiveReaction(0, &civil, &guard)) << "the first zone and the first form";
    // A null form is not looked up. Zone 0 has no rule toward civil, so the table would say no for
    // either actor form, yet the answer is yes.
    EXPECT_TRUE(m_Zones->HasActiveReaction(0, nullptr, &civil));
    EXPECT_FALSE(m_Zones->HasActiveReaction(1, &none, &civil));
    EXPECT_FALSE(m_Zones->HasActiveReaction(1, &guard, &far));
    EXPECT_FALSE(m_Zones->HasActiveReaction(48, &guard, &civil));
    // Indices past the tables of 48 zones and 32 forms read as 0, the Default entry, and not as an
    // error value such as -1.
    EXPECT_EQ(m_Zones->GetReactionAt(60, 0, 1), 0);
    EXPECT_EQ(m_Zones->GetReactionAt(1, 33, 1), 0);
}

TEST_F(ZoneManagerTest, AMalformedReactionIdStopsTheConfiguration)
{
    Block root{Block::Root{}};
    Block* types = root.NewBlock("ReactionTypes");
    Type(types, "first", "REACTION_ALERT");
    // The key is present but holds an integer instead of a string. Reading stops at this block,
    // which leaves Default and first in the table and does not reach after.
    types->NewBlock("ReactionType", "broken")->NewKey("ReactionUID")->AddInt(3);
    Type(types, "after", "REACTION_ALERT");
    EXPECT_FALSE(Read(root, "bad_uid"));
    EXPECT_TRUE(Logged("WARNING: Bad reaction id for reaction <broken>"));
    EXPECT_EQ(m_Zones->GetNumReactionTypes(), 2) << "the types read before it stay";
    EXPECT_EQ(m_Zones->GetReactionTypeId("after"), -1);

    // A block without reaction types still has "Default"; a file without the block keeps them.
    Block empty{Block::Root{}};
    empty.NewBlock("ReactionTypes");
    ASSERT_TRUE(Read(empty, "no_types"));
    EXPECT_EQ(m_Zones->GetNumReactionTypes(), 1);
    Block other{Block::Root{}};
    other.NewBlock("Zones")->NewBlock("Zone", "gate");
    ASSERT_TRUE(Read(other, "zones_only"));
    EXPECT_EQ(m_Zones->GetNumReactionTypes(), 1);
    EXPECT_EQ(m_Zones->GetNumZones(), 1);
}

TEST_F(ZoneManagerTest, TheLevelsZoneFileReplacesTheBlocksItHas)
{
    testkit::ZoneTree base({"yard"}, {"guard", "civil"});
    ASSERT_TRUE(Read(base.root, "base"));
    const std::string path = "scripts:level_zones.veskvs";
    testkit::ZoneTree level({"dock", "pier"}, {});
    Write("level_zones.veskvs", level.root);
    ::Vesk::test::WriteFuzzSeed("ai_zone_file", "level", test::LoadedTree(level.root).image);
    ASSERT_TRUE(m_Manager->LoadZones(path.c_str()));
    // Two and not three: the level's zones take the place of the earlier table and are not
    // appended to it, and their indices start at 0 again.
    EXPECT_EQ(m_Zones->GetNumZones(), 2);
    EXPECT_EQ(m_Zones->GetZoneId("pier"), 1);
    EXPECT_EQ(m_Zones->GetFormId("civil"), 1) << "the forms stay as the first file made them";
    EXPECT_FALSE(m_Manager->LoadZones("scripts:missing_zones.veskvs"));
}

struct ReactionCase
{
    const char* what;
    std::vector<const char*> zones; // entered in this order; the list keeps index order
    // For FindZoneReaction -1 means that the form is not known, and the rules are left out of the
    // choice. Other indices outside the table, such as -5 or 3 with three forms loaded, give no
    // zone. GetReaction gives 0 for either.
    int32_t actor;
    int32_t player;
    uint32_t state;
    int32_t zone; // FindZoneReaction
};

TEST_F(ZoneManagerTest, FindZoneReactionPicksTheZoneWhoseRulesApply)
{
    // Zones: a (priority 1, coeff 2), b (priority 2), c (priority 2, coeff 3), d (disabled),
    // e (needs Searching), f (priority 1, coeff -1), g (equal to b).
    testkit::ZoneTree config({"a", "b", "c", "d", "e", "f", "g"}, {"guard", "civil", "officer"});
    const int prio[7] = {1, 2, 2, 1, 1, 1, 2};
    const float coeff[7] = {2.0f, 1.0f, 3.0f, 9.0f, 9.0f, -1.0f, 1.0f};
    for (int i = 0; i < 7; ++i)
    {
        config.Zone(i)->NewKey("Priority")->AddInt(prio[i]);
        config.Zone(i)->NewKey("DecamouflageTimeCoeff")->AddFloat(coeff[i]);
    }
    config.Zone(4)->NewKey("Searching")->AddBool(true);
    Block* types = config.root.NewBlock("ReactionTypes");
    Type(types, "high", "REACTION_DECAMOUFLAGE", 5);
    Type(types, "low", "REACTION_DECAMOUFLAGE", 1);
    // KnowPlayer set to false forbids that state. In zones b and c, which share priority 2, an
    // officer meets low with priority 1 and quiet with priority 2, so c wins at state 0. With
    // STATE_KNOW_PLAYER quiet refuses and b is chosen.
    Type(types, "quiet", "REACTION_DECAMOUFLAGE", 2)->NewKey("KnowPlayer")->AddBool(false);
    Block* rules = config.root.NewBlock("Reactions");
    for (const char* z : {"a", "c", "d", "e"})
        Rule(rules, "guard", "civil", z, "low");
    Rule(rules, "guard", "civil", "b", "high");
    Rule(rules, "officer", "civil", "c", "quiet");
    Rule(rules, "officer", "civil", "b", "low");
    // No rule covers civil toward civil, which leaves Default with priority 0 in b, f and g.
    // Between b and g nothing differs and the earlier one stays, so a later zone must be strictly
    // better to take over.
    ASSERT_TRUE(Read(config.root, "find"));
    // Zones are switched off by a call after the configuration is read, by name here and by index
    // further down. A name that is not in the table is ignored.
    m_Zones->EnableZone("d", false);
    m_Zones->EnableZone("nowhere", false);

    const ReactionCase cases[] = {
        {"in no zone", {}, 0, 1, 0, -1},
        {"one zone: its own rules only", {"a"}, 0, 2, 0, 0},
        {"one disabled zone", {"d"}, 0, 1, 0, -1},
        {"one zone whose masks refuse the state", {"e"}, 0, 1, 0, -1},
        {"one zone whose masks take the state", {"e"}, 0, 1, ZM::STATE_SEARCHING, 4},
        {"no actor form: the first listed zone, even disabled", {"d", "c"}, -1, 1, 0, 2},
        {"no player form", {"d", "c"}, 0, -1, 0, 2},
        {"the higher reaction priority wins over the zone's", {"a", "b", "c"}, 0, 1, 0, 1},
        {"equal reaction priority: the greater coefficient", {"a", "c"}, 0, 1, 0, 2},
        {"equal everything: the earlier zone", {"b", "g"}, 1, 1, 0, 1},
        {"a first candidate with priority 0 and coefficient -1 is not taken", {"f", "g"}, 1, 1, 0, 6},
        {"disabled and refusing zones are skipped", {"a", "d", "e"}, 0, 1, 0, 0},
        {"the reaction's masks refuse the state", {"b", "c"}, 2, 1, ZM::STATE_KNOW_PLAYER, 1},
        {"a greater zone priority wins first", {"a", "b"}, 2, 1, 0, 1},
        {"the reaction's masks take the state", {"b", "c"}, 2, 1, 0, 2},
        {"forms outside the table: no reaction", {"a", "b"}, 3, 1, 0, -1},
        {"a player form just past the table", {"a", "b"}, 0, 3, 0, -1},
        {"negative forms: no reaction", {"a", "b"}, -5, 1, 0, -1},
    };
    for (const ReactionCase& c : cases)
    {
        ZoneVisitor visitor;
        // Enter is given the manager as well, but the case with no zones never calls it, so the
        // visitor gets it here.
        visitor.SetManager(m_Zones);
        Visit(visitor, *m_Zones, c.zones);
        EXPECT_EQ(m_Zones->FindZoneReaction(visitor, c.actor, c.player, c.state), c.zone) << c.what;
        const int32_t reaction = m_Zones->GetReaction(visitor, c.actor, c.player, c.state);
        // The reaction is the table entry at the zone FindZoneReaction chose. It is 0 when no zone
        // was found, and also for a missing form, even though -1 does find a zone.
        const int32_t expected =
            c.actor < 0 || c.player < 0 || c.zone < 0 ? 0 : m_Zones->GetReactionAt(c.zone, c.actor, c.player);
        EXPECT_EQ(reaction, expected) << c.what;
    }
    EXPECT_FALSE(m_Zones->IsZoneEnabled("d"));
    EXPECT_FALSE(m_Zones->IsZoneEnabled("nowhere"));
    m_Zones->EnableZone(3, true);
    EXPECT_TRUE(m_Zones->IsZoneEnabled(3));
    EXPECT_FALSE(m_Zones->IsZoneEnabled(48));
}

TEST_F(ZoneManagerTest, DecamouflageTimeCoefficientOfTheTopZones)
{
    testkit::ZoneTree config({"a", "b", "c", "d"}, {"guard", "civil"});
    const int prio[4] = {1, 3, 3, 5};
    const float coeff[4] = {4.0f, 2.0f, 2.5f, 6.0f};
    for (int i = 0; i < 4; ++i)
    {
        config.Zone(i)->NewKey("Priority")->AddInt(prio[i]);
        config.Zone(i)->NewKey("DecamouflageTimeCoeff")->AddFloat(coeff[i]);
    }
    Block* types = config.root.NewBlock("ReactionTypes");
    Type(types, "see", "REACTION_DECAMOUFLAGE");
    Block* rules = config.root.NewBlock("Reactions");
    for (const char* z : {"a", "b", "c", "d"})
        Rule(rules, "guard", "civil", z, "see");
    ASSERT_TRUE(Read(config.root, "coeff"));
    m_Zones->EnableZone("d", false);
    const int32_t guard = 0, civil = 1;
    struct Case
    {
        std::vector<const char*> zones;
        const int32_t* actor;
        // 1.0 is the answer when no zone counts. In {a, b, c} the top priority is 3, shared by b
        // and c, so the result is the greater of 2.0 and 2.5; zone a's 4.0 is left out because its
        // priority is 1.
        float coeff;
    };
    const Case cases[] = {
        {{}, &guard, 1.0f},
        {{"a"}, &guard, 4.0f},
        {{"d"}, &guard, 1.0f},           // one disabled zone
        {{"a", "b", "c"}, &guard, 2.5f}, // the greatest among the top priority
        {{"a", "c", "d"}, &guard, 1.0f}, // the disabled d sets the top, and nothing reaches it
        {{"a", "b"}, nullptr, 2.0f},     // no forms: every zone reacts
        {{"a", "b"}, &civil, 1.0f},      // no rule for civil toward civil
    };
    for (const Case& c : cases)
    {
        ZoneVisitor visitor;
        Visit(visitor, *m_Zones, c.zones);
        EXPECT_FLOAT_EQ(m_Zones->GetDecamouflageTimeCoeff(visitor, c.actor, &civil), c.coeff) << c.zones.size();
    }
}

TEST_F(ZoneManagerTest, DecamouflageFiltersNameTheCamouflageSetsMethods)
{
    TemplateManager::Create();
    Block templ{Block::Root{}};
    Block* methods = templ.NewBlock("camouflage")->NewBlock("Method");
    // The order in this block does not give the bit numbers: Firing comes first and is bit 3,
    // TransportationBody comes second and is bit 1.
    methods->NewBlock("Firing");
    methods->NewBlock("TransportationBody");
    const std::string path = Write("zone_camouflage.veskvs", templ);
    // The attribute mask has a single bit, so just the camouflage set is asked for. This must come
    // before filters are parsed, since the method names are looked up in that set.
    ASSERT_TRUE(TemplateManager::Get()->Rebuild(path.c_str(), 1u << ATTRIBUTES_CAMOUFLAGE));
    // A filter starts with all bits set and each known method clears its own, so Firing gives ~8 =
    // -9 and the two known names give ~(8 | 2) = -11. An unknown name clears nothing, and -1 means
    // that no method is filtered out.
    EXPECT_EQ(m_Zones->ParseDcFilter("Firing"), int32_t(~(1u << 3)));
    EXPECT_EQ(m_Zones->ParseDcFilter("Firing|TransportationBody|Sneezing"), int32_t(~((1u << 3) | (1u << 1))));
    EXPECT_TRUE(Logged("WARNING: Can't find dcmethod <Sneezing>"));
    testkit::ZoneTree config({"yard"}, {"guard"});
    config.Zone(0)->NewKey("DC_Filter")->AddString("Firing");
    config.Form(0)->NewKey("Player_DC_Filter")->AddString("TransportationBody");
    ASSERT_TRUE(Read(config.root, "filters"));
    EXPECT_EQ(m_Zones->GetZone(0)->dcFilter, int32_t(~(1u << 3)));
    EXPECT_EQ(m_Zones->GetForm(0)->playerDcFilter, int32_t(~(1u << 1)));
    EXPECT_EQ(m_Zones->GetForm(0)->actorDcFilter, -1);
    // A list the parser refuses passes every method.
    const std::string longList(600, 'x');
    EXPECT_EQ(m_Zones->ParseDcFilter(longList.c_str()), -1);
    EXPECT_TRUE(Logged("WARNING: Can't parse dcFilter <"));
    TemplateManager::Destroy();
}

TEST_F(ZoneManagerTest, SavedZonesAndFormsComeBackByName)
{
    testkit::ZoneTree config({"yard", "hall"}, {"guard", "civil"});
    config.Zone(1)->NewKey("Priority")->AddInt(4);
    config.Zone(1)->NewBlock("dcInfo")->NewKey("PotentialRadius")->AddFloat(80.0f);
    config.Form(1)->NewKey("AttractMask")->AddString("guard");
    ASSERT_TRUE(Read(config.root, "save"));
    m_Zones->EnableZone("hall", false);
    const std::vector<uint8_t> first = Saved();
    ::Vesk::test::WriteFuzzSeed("ai_zone_manager_save", "two_zones", first);

    // A fresh configuration: the load brings the disabled zone and the saved values back.
    ZoneManager fresh(m_Manager.get());
    {
        test::LoadedTree tree(config.root);
        ASSERT_TRUE(fresh.LoadConfig(tree.block));
    }
    test::MemoryLoad load(first);
    // Load fills in zones and forms that already exist and finds them by name, so the
    // configuration has to be read first.
    ASSERT_TRUE(fresh.Load(&load));
    EXPECT_FALSE(fresh.IsZoneEnabled("hall"));
    EXPECT_FLOAT_EQ(fresh.GetZone(1)->potentialRadius, 80.0f);
    EXPECT_EQ(fresh.GetForm(1)->attractMask, 1u);
    test::MemorySave again;
    ASSERT_TRUE(fresh.Save(&again));
    EXPECT_EQ(again.bytes, first) << "save, load, save: the same bytes";

    // A configuration without the hall: the hall's values are dropped, the rest loads.
    testkit::ZoneTree smaller({"yard"}, {"civil"});
    ZoneManager other(m_Manager.get());
    {
        test::LoadedTree tree(smaller.root);
        ASSERT_TRUE(other.LoadConfig(tree.block));
    }
    test::MemoryLoad load2(first);
    EXPECT_TRUE(other.Load(&load2));
    EXPECT_TRUE(Logged("Error: Can't find zone: hall"));
    EXPECT_TRUE(Logged("Error: Can't find form: guard"));
    // civil was form 1 when saved and is form 0 here; it is found by name. Its mask comes back as
    // the stored number 1 and is not rebuilt from form names.
    EXPECT_EQ(other.GetForm(0)->attractMask, 1u);

    // A level without forms saves and loads its zones alone.
    testkit::ZoneTree zonesOnly({"yard"}, {});
    ZoneManager bare(m_Manager.get());
    {
        test::LoadedTree tree(zonesOnly.root);
        ASSERT_TRUE(bare.LoadConfig(tree.block));
    }
    bare.EnableZone("yard", false);
    test::MemorySave bareSave;
    ASSERT_TRUE(bare.Save(&bareSave));
    // Enabled again after the save, so the disabled state seen at the end can come from the stream
    // alone.
    bare.EnableZone("yard", true);
    test::MemoryLoad bareLoad(bareSave.bytes);
    EXPECT_TRUE(bare.Load(&bareLoad));
    EXPECT_FALSE(bare.IsZoneEnabled("yard"));

    // Cut short, or with a zone count past the table: the load fails.
    for (size_t cut : {size_t(6), first.size() / 2, first.size() - 1})
    {
        test::MemoryLoad shorter(std::vector<uint8_t>(first.begin(), first.begin() + long(cut)));
        EXPECT_FALSE(fresh.Load(&shorter)) << cut;
    }
    // The zone count follows the pass head.
    test::MemorySave head;
    {
        // A pass that is begun and given no items writes just its head, which measures the offset
        // of the zone count instead of fixing it as a number here.
        utility::SerializerEx pass;
        ASSERT_TRUE(pass.Begin(nullptr, &head, 0x1000, 3));
    }
    std::vector<uint8_t> bad = first;
    // One more than MAX_ZONES, the smallest count that has to be refused.
    const int32_t huge = 49;
    std::memcpy(bad.data() + head.bytes.size(), &huge, 4);
    test::MemoryLoad badLoad(bad);
    EXPECT_FALSE(fresh.Load(&badLoad));
}

TEST_F(ZoneManagerTest, TheDemoGuardsJudgeAPlayerInTheGuardedZone)
{
    // The level's blocks are read on top of the base configuration, so the forms and zones below
    // are looked up by name after both loads; indices taken earlier could point at other records.
    ASSERT_TRUE(m_Zones->Initialize()) << "the base configuration's zones";
    Block level{Block::Root{}};
    demo::FillDemoLevelZones(level);
    {
        test::LoadedTree tree(level);
        ::Vesk::test::WriteFuzzSeed("ai_zone_file", "demo_level", tree.image);
        ASSERT_TRUE(m_Zones->LoadConfig(tree.block));
    }
    const int32_t guard = m_Zones->GetFormId(demo::kDemoGuardForm);
    const int32_t plain = m_Zones->GetFormId(demo::kDemoPlayerForm);
    const int32_t post = m_Zones->GetZoneId(demo::kDemoGuardedZone);
    ASSERT_GE(guard, 0);
    ASSERT_GE(plain, 0);
    ASSERT_GE(post, 0);
    EXPECT_NE(m_Zones->GetZone(post)->flags & ZM::Zone::F_HAS_DC_INFO, 0u);
    ZoneVisitor visitor;
    EXPECT_EQ(m_Zones->GetReaction(visitor, guard, guard, 0), 0) << "outside: no reaction";
    visitor.Enter(demo::kDemoGuardedZone, {StringToFourCC(demo::kDemoGuardedZoneTrigger), 1}, m_Zones);
    EXPECT_EQ(m_Zones->FindZoneReaction(visitor, guard, guard, 0), post);
    const ZM::ReactionType* suspect = m_Zones->GetReactionType(m_Zones->GetReaction(visitor, guard, guard, 0));
    ASSERT_NE(suspect, nullptr);
    EXPECT_EQ(suspect->kind, ZM::REACTION_DECAMOUFLAGE);
    // The two lookups differ in the player's form alone. In the guarded zone the guard form brings
    // a decamouflage reaction and the plain form an alert.
    const ZM::ReactionType* alarm = m_Zones->GetReactionType(m_Zones->GetReaction(visitor, guard, plain, 0));
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(alarm->kind, ZM::REACTION_ALERT);
    EXPECT_FLOAT_EQ(m_Zones->GetDecamouflageTimeCoeff(visitor, &guard, &guard), 1.0f);
}

} // namespace
} // namespace Vesk::kavrel::ai
