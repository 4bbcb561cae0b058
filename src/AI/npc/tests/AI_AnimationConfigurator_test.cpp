// The animation configurator on databases written with the VScript writer: records, masks and
// flags as the loader builds them, the limits of its fixed arrays, children appended while the
// database grows, selection by conditions, priority and weight, event answers, command texts and
// the saved references to records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// First: its helpers name the shared test namespace before the AI tests have one of their own.
#include "AI/tests/AITestData.h"

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AIConfigTree.h"
#include "databuilder/AIAnimationDemo.h"
#include "Core/BufString.h"
#include "Core/Rand.h"
#include "Core/VScriptSave.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Block = VScriptSave::Block;
using Config = AnimationConfigurator;

// The image of a tree (magic included), as the seeds of the database fuzzer.
std::string TreeImage(const Block& root)
{
    char* data = nullptr;
    size_t size = 0;
    // open_memstream grows its own buffer. The pointer and size are dependable only after a flush
    // or close, so fclose has to come before the string is built, and the buffer must then be
    // released with free.
    std::FILE* fp = open_memstream(&data, &size);
    root.Write(fp);
    std::fclose(fp);
    std::string bytes = "VDVS" + std::string(data, size);
    std::free(data);
    return bytes;
}

void WriteSeed(const char* target, const std::string& name, const std::string& bytes)
{
    // The error_code overload reports failure without throwing, and the stream below fails
    // silently too. A seed directory that can't be written therefore does not fail the test that
    // uses this helper.
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// A configurator loaded from a tree; the tree's image also becomes a fuzz seed.
struct Loaded
{
    explicit Loaded(const Block& root, const char* seed = nullptr) : tree(root), config(nullptr)
    {
        // The seed is written before the load, so the image is on disk even when loading it goes
        // wrong. The check below is an EXPECT because gtest's ASSERT macros can't be used in a
        // constructor.
        if (seed != nullptr)
            WriteSeed("ai_anim_database", seed, TreeImage(root));
        EXPECT_TRUE(config.LoadConfig(tree.block));
    }
    // The pointer is dereferenced without a check, so the id must be below GetNumAnimInfos().
    // Tests that probe ids out of range call the configurator directly.
    const AnimInfo& At(uint32_t id) const { return *config.GetAnimInfoAt(id); }
    // Matches are collected in ascending id order and with exact case. Tests rely on that order:
    // index 0 is the first record that the loader made for the name, index 1 the second.
    std::vector<const AnimInfo*> Named(const char* name) const
    {
        std::vector<const AnimInfo*> out;
        for (uint32_t i = 0; i < config.GetNumAnimInfos(); ++i)
            if (std::strcmp(At(i).Name.Get(), name) == 0)
                out.push_back(&At(i));
        return out;
    }
    // The tree is declared before the configurator, so it is built first, ready for LoadConfig,
    // and destroyed last.
    test::LoadedTree tree;
    Config config;
};

// Each call makes a further block, even for a name already used. Several tests call it twice with
// one name to get two records that share it.
Block* State(Block& root, const char* name)
{
    return root.NewBlock("AnimationState", name);
}

void Flag(Block* block, const char* key, bool value)
{
    block->NewKey(key)->AddBool(value);
}

uint32_t Code(const char* text)
{
    return StringToFourCC(text);
}

TEST(AnimationDatabase, NameHashIsFnv1OverSignedBytes)
{
    // An empty text leaves the starting value of the hash unchanged.
    EXPECT_EQ(AnimNameHash(""), 0x811C9DC5u);
    uint32_t h = 0x811C9DC5u;
    // FNV-1 multiplies first and then mixes in the byte. The FNV-1a variant does these two steps
    // the other way round and would give other hashes for the same names.
    for (const char c : std::string("Idle"))
        h = (h * 16777619u) ^ uint32_t(uint8_t(c));
    EXPECT_EQ(AnimNameHash("Idle"), h);
    // A byte above 127 widens with its sign.
    const uint32_t high = (0x811C9DC5u * 16777619u) ^ 0xFFFFFFE9u;
    // As a signed char 0xE9 is -23, which widens to 0xFFFFFFE9 and so flips the upper 24 bits as
    // well. Widening it unsigned would mix in 0x000000E9 and give a different hash.
    EXPECT_EQ(AnimNameHash("\xE9"), high);
}

TEST(AnimationDatabase, ConditionListsFillTheRequiredAndForbiddenMasks)
{
    struct Case
    {
        const char* text;
        uint32_t required;
        uint32_t forbidden;
    };
    // Words are matched without regard to case, repeated spaces are skipped, and an unknown word
    // adds no bit with or without its exclamation mark. In the third case Chair (0x200) and Item
    // (0x400) join to 0x600, and custom_3 lands in the forbidden mask as 0x100.
    const Case cases[] = {
        {"HasHat !AttentionAlarm", 0x1, 0x20},
        {"hashat", 0x1, 0},
        {"  Chair   Item !custom_3 Nonsense !Nothing", 0x600, 0x100},
        {"", 0, 0},
        {nullptr, 0, 0},
        {"!", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        // Both masks start at 7, not 0, so the cases with empty or null text prove that
        // ParseConditions clears them rather than adding bits to what the caller passed in.
        uint32_t required = 7;
        uint32_t forbidden = 7;
        ParseConditions(c.text, required, forbidden);
        EXPECT_EQ(required, c.required);
        EXPECT_EQ(forbidden, c.forbidden);
    }
}

TEST(AnimationDatabase, VariantsBecomeRecordsAndTheStateBlockOnlyWhenItHasMore)
{
    Block root(Block::Root{});
    Block* two = State(root, "Two");
    // The name of a Variant block is itself the condition list. Two holds nothing but variants, so
    // it yields exactly two records and none for the state block.
    two->NewBlock("Variant", "HasHat !AttentionAlarm");
    two->NewBlock("Variant", "hashat Unknown");
    Block* three = State(root, "Three");
    three->NewBlock("Variant", "Chair");
    three->NewBlock("Variant", "!Chair");
    // This key gives the state block content besides its variants, so Three gets a third record
    // behind the two of its variants. That record requires Item, which is 0x400.
    three->NewKey("Conditions")->AddString("Item");
    State(root, "Plain");
    Loaded db(root, "variants");

    const auto twos = db.Named("Two");
    ASSERT_EQ(twos.size(), 2u);
    EXPECT_EQ(twos[0]->RequiredConditions, 0x1u);
    EXPECT_EQ(twos[0]->ForbiddenConditions, 0x20u);
    EXPECT_EQ(twos[1]->RequiredConditions, 0x1u);
    EXPECT_EQ(twos[1]->ForbiddenConditions, 0u);
    const auto threes = db.Named("Three");
    ASSERT_EQ(threes.size(), 3u);
    EXPECT_EQ(threes[2]->RequiredConditions, 0x400u);
    ASSERT_EQ(db.Named("Plain").size(), 1u);
    // These rules hold for each record of the database: the id is its index, the hash belongs to
    // its name, and a state without Animation blocks gets one animation named after the state.
    for (uint32_t i = 0; i < db.config.GetNumAnimInfos(); ++i)
    {
        EXPECT_EQ(db.At(i).DatabaseId, int32_t(i));
        EXPECT_EQ(db.At(i).NameHash, AnimNameHash(db.At(i).Name.Get()));
        EXPECT_EQ(db.At(i).Flags, AnimInfo::DEFAULT_FLAGS);
        EXPECT_EQ(db.At(i).NumAnimations, 1);
        EXPECT_STREQ(db.At(i).Animations[0].Name.Get(), db.At(i).Name.Get());
    }
}

TEST(AnimationDatabase, FlagsKeysTransitionsAndTheirBits)
{
    Block root(Block::Root{});
    Block* body = State(root, "Body");
    Flag(body, "ProtectTurn", true);
    // ProtectBody decides the body bit in both states. Here it is false and the bit must be clear
    // although ProtectTurn is true; in the Protect state it is true and the bit must be set
    // although ProtectTorso is false.
    Flag(body, "ProtectBody", false);
    Flag(body, "Breakable", false);
    Flag(body, "UseBrush", true);
    Flag(body, "VirtualRagdoll", true);
    Block* out = State(root, "OutOnly");
    out->NewBlock("TransitionOut", "Out_A");
    Block* fast = State(root, "Fast");
    fast->NewBlock("TransitionIn", "In_A");
    fast->NewBlock("TransitionOutFast", "OutFast_A");
    Block* protect = State(root, "Protect");
    Flag(protect, "ProtectBody", true);
    Flag(protect, "ProtectTorso", false);
    Loaded db(root, "flags");

    const AnimInfo& b = *db.config.FindAnimInfo("Body");
    EXPECT_EQ(b.Flags & AnimInfo::F_PROTECT_BODY, 0u);
    EXPECT_EQ(b.Flags & AnimInfo::F_BREAKABLE, 0u);
    EXPECT_NE(b.Flags & AnimInfo::F_USE_BRUSH, 0u);
    EXPECT_EQ(b.SpecialFlags, uint32_t(AnimInfo::SF_VIRTUAL_RAGDOLL));
    // The first animation starts with the flags of its record. OutOnly below shows the exception,
    // where the transition-out-only bit is on the record alone.
    EXPECT_EQ(b.Animations[0].Flags, b.Flags);
    EXPECT_EQ(db.config.FindAnimInfo("Protect")->Flags & AnimInfo::F_PROTECT_BODY,
              uint32_t(AnimInfo::F_PROTECT_BODY));

    // A lone TransitionOut marks the record, not its first animation.
    const AnimInfo& o = *db.config.FindAnimInfo("OutOnly");
    EXPECT_EQ(o.NumTransitionOut, 1);
    EXPECT_NE(o.Flags & AnimInfo::F_TRANSITION_OUT_ONLY, 0u);
    EXPECT_EQ(o.Animations[0].Flags & AnimInfo::F_TRANSITION_OUT_ONLY, 0u);
    EXPECT_STREQ(o.TransitionOut[0].Name.Get(), "Out_A");
    // A transition carries the id of the record that owns it, so code that holds just the
    // animation can still get back to its record.
    EXPECT_EQ(o.TransitionOut[0].AnimInfoDatabaseId, o.DatabaseId);

    const AnimInfo& f = *db.config.FindAnimInfo("Fast");
    // Fast has a TransitionIn and a TransitionOutFast block, so it must not count as out-only. The
    // fast block sets a bit of its own instead.
    EXPECT_EQ(f.Flags & AnimInfo::F_TRANSITION_OUT_ONLY, 0u);
    EXPECT_NE(f.Flags & AnimInfo::F_FAST_TRANSITION_OUT, 0u);
    EXPECT_EQ(f.NumTransitionIn, 1);
    EXPECT_EQ(f.NumTransitionOutFast, 1);
}

TEST(AnimationDatabase, AnimationsTimesNotificationsAndSideBlocks)
{
    Block root(Block::Root{});
    Block* state = State(root, "Cascade");
    state->NewKey("Priority")->AddInt(3);
    state->NewKey("BlendTime")->AddFloat(0.5f);
    state->NewKey("VirtualRagdollName")->AddString("rag_a");
    Block* fire = state->NewBlock("FireInfo");
    fire->NewKey("PositionOffset")->AddFloat(1.0f);
    // FindKey returns the key made above, so the three calls build one key with three values,
    // which the loader reads as a vector.
    fire->FindKey("PositionOffset")->AddFloat(2.0f);
    fire->FindKey("PositionOffset")->AddFloat(3.0f);
    state->NewBlock("BodyInfo")->NewKey("MaxTorsoAngle")->AddFloat(1.0f);
    VScriptSave::Key* direction = state->NewBlock("HeadInfo")->NewKey("DirectionOffset");
    // Four values are given for an offset that is checked up to index 2. The third must still
    // arrive as 0.125, undisturbed by the 9.0 behind it.
    for (float v : {0.5f, 0.25f, 0.125f, 9.0f})
        direction->AddFloat(v);
    for (const char* name : {"A1", "A2", "A3"})
        state->NewBlock("Animation", name);
    // FindBlock returns the first Animation block, which is A1. The values set through this
    // pointer are therefore expected in Animations[0], while Animations[1] must show the defaults.
    Block* a2 = state->FindBlock("Animation");
    a2->NewKey("FadeInTime")->AddFloat(0.25f);
    // 0x102 is 258, and the record is expected to hold 2: just the low byte survives, as 258 - 256
    // = 2.
    a2->NewKey("Loops")->AddInt(0x102);
    Block* note = a2->NewBlock("Notification", "WA");
    note->NewKey("Time")->AddFloat(0.5f);
    Flag(note, "Repeat", true);
    Flag(note, "End", true);
    Block* params = a2->NewBlock("BrushParams");
    // The name of the Object block is the index into the arrays. Object 1 sets ShowTime[1], and
    // ShowTime[0] keeps -1, the mark for a time not given.
    params->NewBlock("Object", "1")->NewKey("ShowTime")->AddFloat(0.75f);
    Block* event = state->NewBlock("Event", "GO");
    event->NewKey("Command")->AddString("Cascade : time=2");
    event->NewKey("Conditions")->AddString("!Chair");
    Loaded db(root, "cascade");

    const AnimInfo& c = *db.config.FindAnimInfo("Cascade");
    EXPECT_EQ(c.Priority, 3);
    EXPECT_FLOAT_EQ(c.BlendTime, 0.5f);
    ASSERT_EQ(c.NumAnimations, 3);
    EXPECT_STREQ(c.Animations[2].Name.Get(), "A3");
    EXPECT_FLOAT_EQ(c.Animations[0].FadeInTime, 0.25f);
    EXPECT_EQ(c.Animations[0].Loops, 2);
    EXPECT_FLOAT_EQ(c.Animations[0].ForcePlayTime, 0.0f);
    EXPECT_FLOAT_EQ(c.Animations[1].FadeInTime, -1.0f);
    ASSERT_EQ(c.Animations[0].Notifications.Size(), 1u);
    // Short codes are filled up with spaces to four characters, so WA and WA with two spaces
    // behind it are the same id.
    EXPECT_EQ(c.Animations[0].Notifications[0].Id, Code("WA  "));
    EXPECT_EQ(c.Animations[0].Notifications[0].Flags,
              uint32_t(AnimNotification::F_REPEAT | AnimNotification::F_END));
    ASSERT_NE(c.Animations[0].pBrushParams, nullptr);
    EXPECT_FLOAT_EQ(c.Animations[0].pBrushParams->ShowTime[1], 0.75f);
    EXPECT_FLOAT_EQ(c.Animations[0].pBrushParams->ShowTime[0], -1.0f);
    ASSERT_NE(c.pFireInfo, nullptr);
    EXPECT_FLOAT_EQ(c.pFireInfo->PositionOffset[2], 3.0f);
    ASSERT_NE(c.pBodyInfo, nullptr);
    EXPECT_FLOAT_EQ(c.pBodyInfo->MaxTorsoAngle, 1.0f);
    // The state sets MaxTorsoAngle alone, so the lower limit has to come from the default, minus
    // pi.
    EXPECT_FLOAT_EQ(c.pBodyInfo->MinTorsoAngle, -3.14159265f);
    ASSERT_NE(c.pHeadInfo, nullptr);
    EXPECT_FLOAT_EQ(c.pHeadInfo->DirectionOffset[2], 0.125f);
    EXPECT_FLOAT_EQ(c.pHeadInfo->PositionOffset[0], 0.0f);
    EXPECT_STREQ(c.VirtualRagdollName, "rag_a");
    ASSERT_EQ(c.Events.Size(), 1u);
    EXPECT_EQ(c.Events[0].Id, Code("GO"));
    // The code packs its first character into the top byte: G is 0x47, O is 0x4F, and two filling
    // spaces of 0x20 follow.
    EXPECT_EQ(c.Events[0].Id, 0x474F2020u);
    EXPECT_STREQ(c.Events[0].Command.Get(), "Cascade : time=2");
    EXPECT_EQ(c.Events[0].ForbiddenConditions, uint32_t(ANIM_COND_CHAIR));
}

// What the loader keeps and drops at the fixed arrays' limits, each with its warning.
TEST(AnimationDatabase, BlocksPastTheFixedArraysAreDroppedWithAWarning)
{
    Block root(Block::Root{});
    Block* many = State(root, "Many");
    for (const char* name : {"M1", "M2", "M3", "M4", "M5"})
        many->NewBlock("Animation", name);
    for (const char* name : {"I1", "I2", "I3", "I4", "I5"})
        many->NewBlock("TransitionIn", name);
    Block* notes = many->FindBlock("Animation");
    for (const char* name : {"N1", "N2", "N3", "N4"})
        notes->NewBlock("Notification", name)->NewKey("Time")->AddFloat(0.1f);
    // ZERO comes after the list is already full, yet its expected warning names the time as the
    // reason. A notification at time 0 is refused for that, not for want of room.
    notes->NewBlock("Notification", "ZERO")->NewKey("Time")->AddFloat(0.0f);
    Block* child = many->NewBlock("Child", "ManyChild");
    VScriptSave::Key* events = child->NewKey("Events");
    events->AddString("EV1");
    // A value that is not a string does not use up an event place. EV1 and EV2 are kept, with EV2
    // at index 1, and EV3 is the one dropped.
    events->AddInt(7);
    events->AddString("EV2");
    events->AddString("EV3");
    Block* mate = many->NewBlock("Friend", "Mate");
    for (const char* name : {"T1", "T2", "T3"})
        mate->NewBlock("Transition", name);
    Block* params = many->FindBlock("Animation")->NewBlock("BrushParams");
    params->NewBlock("Object", "0")->NewKey("HideTime")->AddFloat(0.5f);
    // The invalid index stands between two valid ones so that stopping can be told from skipping.
    // A loader that merely skipped it would go on to set HideTime[1] to 0.5.
    params->NewBlock("Object", "7");
    params->NewBlock("Object", "1")->NewKey("HideTime")->AddFloat(0.5f);
    Block* brush = many->NewBlock("BrushInfo");
    for (const char* name : {"O1", "O2", "O3"})
        brush->NewBlock("Object", name);
    brush->NewKey("LevelObjectTag")->AddString("a_tag_longer_than_eight");

    // The log capture has to exist before the load, because the warnings checked at the end are
    // written while the database is being built.
    Vesk::test::LogLines log;
    Loaded db(root, "limits");
    const AnimInfo& m = *db.config.FindAnimInfo("Many");
    EXPECT_EQ(m.NumAnimations, 4);
    EXPECT_EQ(m.NumTransitionIn, 4);
    EXPECT_STREQ(m.TransitionIn[3].Name.Get(), "I4");
    EXPECT_EQ(m.Animations[0].Notifications.Size(), 3u);
    ASSERT_EQ(m.Children.Size(), 1u);
    EXPECT_EQ(m.Children[0].NumEvents, 2);
    EXPECT_EQ(m.Children[0].EventIds[1], Code("EV2"));
    ASSERT_EQ(m.Friends.Size(), 1u);
    EXPECT_EQ(m.Friends[0].NumTransitions, 2);
    EXPECT_STREQ(m.Friends[0].Transitions[1].Name.Get(), "T2");
    // Transitions inside a Friend block point back to the record of the owner, Many, since a
    // friend block has no record of its own here.
    EXPECT_EQ(m.Friends[0].Transitions[0].SpecialFlags, 0u);
    EXPECT_EQ(m.Friends[0].Transitions[0].AnimInfoDatabaseId, m.DatabaseId);
    // An invalid brush object index ends the reading of its Object blocks.
    EXPECT_FLOAT_EQ(m.Animations[0].pBrushParams->HideTime[0], 0.5f);
    EXPECT_FLOAT_EQ(m.Animations[0].pBrushParams->HideTime[1], -1.0f);
    // The child holds its own animation and three of the four of its owner.
    const AnimInfo* own = db.config.FindAnimInfo("ManyChild");
    ASSERT_NE(own, nullptr);
    // The child's own animation takes the first of four places, which leaves room for M1, M2 and
    // M3. M4 is dropped with a warning that names the child.
    EXPECT_EQ(own->NumAnimations, 4);
    EXPECT_STREQ(own->Animations[0].Name.Get(), "ManyChild");
    EXPECT_STREQ(own->Animations[3].Name.Get(), "M3");
    // The owner's first animation gives the child its times, not its notifications; the owner's
    // own animations behind the child's keep theirs.
    EXPECT_EQ(own->Animations[0].Notifications.Size(), 0u);
    EXPECT_EQ(own->Animations[1].Notifications.Size(), 3u);
    ASSERT_NE(m.pBrushInfo, nullptr);
    EXPECT_EQ(m.pBrushInfo->NumModels, 2);
    EXPECT_STREQ(m.pBrushInfo->ObjectNames[1].Get(), "O2");
    EXPECT_STREQ(m.pBrushInfo->ObjectTags[1].Get(), "");
    EXPECT_EQ(m.pBrushInfo->Hidden[0], 0) << "shown unless the object says Hidden";
    EXPECT_STREQ(m.pBrushInfo->LevelObjectTag.Get(), "a_tag_longer_than_eight");

    for (const char* text :
         {"only 4 animations are kept, <M5> dropped", "only 4 TransitionIn blocks are kept, <I5> dropped",
          "only 3 notifications of <M1> are kept, <N4> dropped",
          "notification <ZERO> of <M1> at time 0 dropped", "only 2 events are kept, <EV3> dropped",
          "only 2 Transition blocks are kept, <T3> dropped",
          "Invalid ExBrushParams object index [7] in animation configurator",
          "Child <ManyChild> of anim <Many>: only 4 animations are kept, <M4> dropped",
          "WARNING: BrushInfo holds 2 objects; <O3> ignored"})
        EXPECT_TRUE(log.Contains(text)) << text;
}

// Children are records of their own, appended after their owner by index while the database
// grows (and moves) many times over.
TEST(AnimationDatabase, ChildrenAreBuiltByIndexWhileTheDatabaseGrows)
{
    Block root(Block::Root{});
    for (int i = 0; i < 40; ++i)
    {
        const std::string name = "Owner" + std::to_string(i);
        Block* owner = State(root, name.c_str());
        owner->NewKey("Priority")->AddInt(i);
        owner->NewBlock("BrushInfo")->NewBlock("Object", "models\\cup.vmf");
        for (int k = 0; k < 2; ++k)
        {
            Block* child = owner->NewBlock("Child", (name + "_c" + std::to_string(k)).c_str());
            child->NewKey("Events")->AddString("PICK");
            child->NewKey("ChildBlendTime")->AddFloat(0.1f * float(k + 1));
            child->NewKey("FadeInTime")->AddFloat(0.2f);
        }
        owner->NewBlock("Event", "TICK")->NewKey("Command")->AddString(name.c_str());
    }
    Loaded db(root);
    // 40 owners with two children each give 40 * (1 + 2) = 120 records.
    ASSERT_EQ(db.config.GetNumAnimInfos(), 120u);
    for (int i = 0; i < 40; ++i)
    {
        const std::string name = "Owner" + std::to_string(i);
        const AnimInfo* owner = db.config.FindAnimInfo(name.c_str());
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(owner->Children.Size(), 2u);
        for (uint32_t k = 0; k < 2; ++k)
        {
            const AnimInfo::Child& child = owner->Children[k];
            // The owner refers to a child by its id in the database. An index stays good when the
            // growing storage moves, where a pointer taken during the load would not.
            const AnimInfo& own = db.At(uint32_t(child.DatabaseId));
            EXPECT_EQ(own.DatabaseId, child.DatabaseId);
            EXPECT_EQ(std::string(own.Name.Get()), name + "_c" + std::to_string(k));
            EXPECT_EQ(own.Priority, i);
            // Owner and child are compared by address: they share one BrushInfo, so a change made
            // through either record is seen by both.
            EXPECT_EQ(own.pBrushInfo, owner->pBrushInfo);
            EXPECT_EQ(own.Children.Size(), 0u);
            EXPECT_EQ(own.Animations[0].AnimInfoDatabaseId, own.DatabaseId);
            EXPECT_FLOAT_EQ(own.Animations[0].FadeInTime, 0.2f);
            // The child's own animation is at index 0 with its own FadeInTime. The owner's
            // animation, which bears the owner's name, follows at index 1.
            EXPECT_STREQ(own.Animations[1].Name.Get(), name.c_str());
            EXPECT_FLOAT_EQ(child.ChildBlendTime, 0.1f * float(k + 1));
            // FindChild must return the element inside the owner's array and not a copy, which is
            // why addresses are compared.
            EXPECT_EQ(owner->FindChild(child.Name.Get()), &child);
        }
        ASSERT_EQ(owner->Events.Size(), 1u);
        EXPECT_STREQ(owner->Events[0].Command.Get(), name.c_str());
    }
}

TEST(AnimationDatabase, ParentsAndVirtualGroupsSeeStatesDefinedLater)
{
    Block root(Block::Root{});
    root.NewKey("DynamicBrushPhysicsTemplate")->AddString("Crate");
    Block* late = root.NewBlock("AnimationGroup", "late");
    // This group comes first in the tree but is virtual, and its states are built after those of
    // the ordinary group. That is how Heir can find its parent Base, which is defined further
    // down.
    late->NewKey("Virtual")->AddBool(true);
    Block* heir = State(*late, "Heir");
    heir->NewKey("Parent")->AddString("Base");
    heir->NewKey("Conditions")->AddString("Chair");
    heir->NewBlock("TransitionIn", "Heir_In");
    // A parent that does not exist costs a warning and nothing more: the record is still made,
    // with default flags.
    State(*late, "Orphan")->NewKey("Parent")->AddString("Nobody");
    Block* early = root.NewBlock("AnimationGroup", "early");
    Block* base = State(*early, "Base");
    base->NewKey("Priority")->AddInt(2);
    base->NewKey("MoveSpeed")->AddFloat(3.0f);
    Flag(base, "NoLoop", true);
    base->NewBlock("TransitionIn", "Base_In");
    base->NewBlock("TransitionOut", "Base_Out");
    base->NewBlock("Animation", "Base_1");
    base->NewBlock("Animation", "Base_2");
    base->NewBlock("Child", "BaseChild");
    base->NewBlock("Event", "WAVE")->NewKey("Command")->AddString("Base");
    Vesk::test::LogLines log;
    Loaded db(root, "parents");

    EXPECT_STREQ(db.config.GetDynamicBrushPhysicsTemplate(), "Crate");
    const AnimInfo* h = db.config.FindAnimInfo("Heir");
    ASSERT_NE(h, nullptr);
    // The higher id proves the order of building, since Heir stands before Base in the tree.
    EXPECT_GT(h->DatabaseId, db.config.FindAnimInfo("Base")->DatabaseId);
    EXPECT_EQ(h->Priority, 2);
    EXPECT_FLOAT_EQ(h->MoveSpeed, 3.0f);
    EXPECT_NE(h->Flags & AnimInfo::F_NO_LOOP, 0u);
    EXPECT_EQ(h->RequiredConditions, uint32_t(ANIM_COND_CHAIR));
    EXPECT_EQ(h->NameHash, AnimNameHash("Heir"));
    // The transitions come from its own block, the cascade restarts with its own name.
    EXPECT_EQ(h->NumTransitionIn, 1);
    EXPECT_STREQ(h->TransitionIn[0].Name.Get(), "Heir_In");
    EXPECT_EQ(h->NumTransitionOut, 0);
    EXPECT_EQ(h->NumAnimations, 1);
    EXPECT_STREQ(h->Animations[0].Name.Get(), "Heir");
    EXPECT_EQ(h->Animations[0].AnimInfoDatabaseId, h->DatabaseId);
    // Children and events come from the parent, unlike the transitions and animations checked
    // above, which Heir does not take over from Base.
    EXPECT_EQ(h->Children.Size(), 1u);
    EXPECT_EQ(h->Events.Size(), 1u);
    EXPECT_TRUE(log.Contains("WARNING: Can't find parent state <Nobody> for anim <Orphan>"));
    EXPECT_EQ(db.config.FindAnimInfo("Orphan")->Flags, AnimInfo::DEFAULT_FLAGS);
}

TEST(AnimationDatabase, RecordLookupsByIdAndName)
{
    Block root(Block::Root{});
    State(root, "First");
    State(root, "Second");
    State(root, "Second")->NewKey("Priority")->AddInt(1);
    Loaded db(root);
    struct Case
    {
        uint32_t id;
        const char* name;
        int32_t expected; // -1: none
    };
    // The database holds First as 0 and Second as both 1 and 2. A null or empty name looks up by
    // id alone. Id 0 with the name Second leads to record 1, while id 2 with that name stays at 2.
    // An id past the end finds nothing, even together with a name that exists.
    const Case cases[] = {
        {0, nullptr, 0},
        {0, "", 0},
        {0, "First", 0},
        {0, "Second", 1},
        {2, "Second", 2},
        {1, "first", -1},
        {3, nullptr, -1},
        {3, "First", -1},
        {0xFFFFFFFFu, "First", -1},
        {0x80000000u, nullptr, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.id) + " " + (c.name != nullptr ? c.name : "(null)"));
        const AnimInfo* found = db.config.GetAnimInfo(c.id, c.name);
        EXPECT_EQ(found != nullptr ? found->DatabaseId : -1, c.expected);
    }
    // Of two records with one name the first is returned, and names are compared with their case.
    EXPECT_EQ(db.config.FindAnimInfo("Second")->DatabaseId, 1);
    EXPECT_EQ(db.config.FindAnimInfo("second"), nullptr);
}

// ---- selection -------------------------------------------------------------------------------

class Selection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixed seed makes the random draws repeat from run to run, so tests that count or
        // collect drawn results don't change their outcome by chance.
        SeedRand(7);
        Block* hat = State(root, "Hat");
        hat->NewBlock("Variant", "HasHat")->NewBlock("Animation", "Hat_On");
        hat->NewBlock("Variant", "!HasHat")->NewBlock("Animation", "Hat_Off");
        Block* prio = State(root, "Prio");
        // An empty variant name means no conditions, so this record accepts any NPC. The Item
        // variant below competes with it through priority 2.
        prio->NewBlock("Variant", "");
        prio->NewBlock("Variant", "Item")->NewKey("Priority")->AddInt(2);
        Block* chair = State(root, "Rejecting");
        chair->NewKey("Conditions")->AddString("Chair");
        chair->NewBlock("Animation", "R1");
        // A second block of the same name makes a second record. With no condition bits set, both
        // records called Rejecting refuse the NPC.
        State(root, "Rejecting")->NewKey("Conditions")->AddString("Item");
        Block* owner = State(root, "Owner");
        owner->NewBlock("Child", "Kid")->NewKey("Events")->AddString("PICK");
        Block* hatKid = owner->NewBlock("Child", "HatKid");
        hatKid->NewKey("Events")->AddString("PICK");
        owner->NewBlock("Event", "PICK")->NewKey("Command")->AddString("Hat");
        owner->NewBlock("Event", "DROP")->NewKey("Command")->AddString("Prio");
        // Processors are not states: their variants name the states or processors to go on with.
        // Odds leads to Hat and Prio with weights 3 and 1.
        Block* odds = root.NewBlock("Processor", "Odds");
        odds->NewBlock("Variant", "Hat")->NewKey("Probability")->AddFloat(3.0f);
        odds->NewBlock("Variant", "Prio")->NewKey("Probability")->AddFloat(1.0f);
        Block* gated = root.NewBlock("Processor", "Gated");
        gated->NewBlock("Variant", "Hat")->NewKey("Conditions")->AddString("Chair");
        gated->NewBlock("Variant", "Owner");
        gated->NewBlock("Variant", "Prio");
        Block* high = root.NewBlock("Processor", "High");
        // The priority belongs to the transition and asks for records of priority 5, which Owner
        // does not have.
        high->NewBlock("Variant", "Owner")->NewKey("Priority")->AddInt(5);
        // The variant names its own processor, so following it never reaches a state. The
        // processor Empty next to it names a target that does not exist.
        root.NewBlock("Processor", "Loop")->NewBlock("Variant", "Loop");
        root.NewBlock("Processor", "Empty")->NewBlock("Variant", "Nowhere");
        Block* shy = root.NewBlock("Processor", "Shy");
        shy->NewBlock("Variant", "Hat")->NewKey("Conditions")->AddString("Chair");
        // The database is loaded last, once the tree is complete, because blocks added after this
        // would not be in it.
        db = std::make_unique<Loaded>(root, "selection");
    }
    const AnimInfo* Variant(const char* name, uint32_t required) const
    {
        // Only the required mask is compared. For Hat, a mask of 0 therefore finds the record that
        // forbids the hat.
        for (const AnimInfo* info : db->Named(name))
            if (info->RequiredConditions == required)
                return info;
        return nullptr;
    }
    Config::AnimInfoResult Select(const char* name, uint32_t conditions, const AnimInfo* current = nullptr,
                                  int32_t variant = -1) const
    {
        Config::SelectionInput input;
        input.Conditions = conditions;
        input.CurrentAnimInfo = current;
        // A variant index of -1 leaves the choice among transitions to the weighted draw; 0 and
        // above picks one by its place.
        input.VariantIndex = variant;
        return db->config.SelectAnimInfo(name, &input);
    }

    Block root{Block::Root{}};
    std::unique_ptr<Loaded> db;
};

TEST_F(Selection, ConditionsPriorityCurrentRecordAndChildren)
{
    const AnimInfo* owner = db->config.FindAnimInfo("Owner");
    const AnimInfo* kid = db->config.FindAnimInfo("Kid");
    struct Case
    {
        const char* name;
        uint32_t conditions;
        const AnimInfo* current;
        const AnimInfo* info;
        const Animation* animation;
        int32_t status;
    };
    // With Item set, both Prio records accept the NPC and the one of priority 2 wins. Kid gives
    // two results: while Owner plays, the answer is Owner's record with Kid's animation, and with
    // nothing playing it is Kid's own record with no animation singled out.
    const Case cases[] = {
        {"Hat", ANIM_COND_HAS_HAT, nullptr, Variant("Hat", 1), nullptr, 1},
        {"Hat", 0, nullptr, db->Named("Hat")[1], nullptr, 1},
        {"Prio", ANIM_COND_ITEM, nullptr, Variant("Prio", ANIM_COND_ITEM), nullptr, 1},
        {"Prio", 0, nullptr, Variant("Prio", 0), nullptr, 1},
        // The record being played is kept even when it rejects the NPC now.
        {"Rejecting", 0, db->Named("Rejecting")[0], db->Named("Rejecting")[0], nullptr, 1},
        // Only records that reject: the last of them, refused.
        {"Rejecting", 0, nullptr, db->Named("Rejecting")[1], nullptr, -1},
        {"Nowhere", 0, nullptr, nullptr, nullptr, 1},
        {"Kid", 0, owner, owner, &kid->Animations[0], 1},
        {"Kid", 0, nullptr, kid, nullptr, 1},
        // A processor whose only transition rejects the NPC: nothing, refused.
        {"Shy", 0, nullptr, nullptr, nullptr, -1},
        {"Shy", ANIM_COND_CHAIR, nullptr, db->Named("Hat")[1], nullptr, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.conditions));
        // One draw could hit the expected record by luck. If two candidates were wrongly left with
        // equal weight, 20 draws would hide it about once in a million.
        for (int draw = 0; draw < 20; ++draw)
        {
            const Config::AnimInfoResult r = Select(c.name, c.conditions, c.current);
            EXPECT_EQ(r.pInfo, c.info);
            EXPECT_EQ(r.pAnimation, c.animation);
            EXPECT_EQ(r.Status, c.status);
        }
    }
    // Without input: the first record of the name.
    EXPECT_EQ(db->config.SelectAnimInfo("Prio", nullptr).pInfo, db->Named("Prio")[0]);
}

TEST_F(Selection, ProcessorsDrawByWeightAndVariantIndex)
{
    int hats = 0;
    const int draws = 4000;
    for (int i = 0; i < draws; ++i)
    {
        const Config::AnimInfoResult r = Select("Odds", 0);
        ASSERT_NE(r.pInfo, nullptr);
        hats += std::strcmp(r.pInfo->Name.Get(), "Hat") == 0 ? 1 : 0;
    }
    // Weights 3 and 1 make the expected share 3 / 4. Over 4000 draws the standard deviation is
    // about 0.007, so a tolerance of 0.03 is more than four of them wide.
    EXPECT_NEAR(double(hats) / draws, 0.75, 0.03);

    // The n-th applicable transition: the Chair-gated one does not count without the bit.
    EXPECT_EQ(Select("Gated", 0, nullptr, 0).pInfo, db->config.FindAnimInfo("Owner"));
    // Without the Chair bit the list is Owner, Prio, and index 1 is Prio. With the bit it is Hat,
    // Owner, Prio, and index 0 becomes Hat.
    EXPECT_STREQ(Select("Gated", 0, nullptr, 1).pInfo->Name.Get(), "Prio");
    EXPECT_STREQ(Select("Gated", ANIM_COND_CHAIR, nullptr, 0).pInfo->Name.Get(), "Hat");
    // An index past the applicable transitions gives no record; it is neither clamped nor wrapped
    // round.
    EXPECT_EQ(Select("Gated", 0, nullptr, 5).pInfo, nullptr);
}

TEST_F(Selection, APriorityThatNoTargetHasKeepsEveryCandidateAndLoopsEnd)
{
    // The transition's priority 5 matches no record: the candidates stay.
    EXPECT_EQ(Select("High", 0).pInfo, db->config.FindAnimInfo("Owner"));
    Vesk::test::LogLines log;
    // The selection gives up after eight processors with no record and a warning, where it would
    // otherwise follow the loop without end.
    EXPECT_EQ(Select("Loop", 0).pInfo, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Animation processor <Loop> leads on more than 8 processors"));
    EXPECT_EQ(Select("Empty", 0).pInfo, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Animation processor <Empty> leads to no state <Nowhere>"));
}

TEST_F(Selection, EventsAreAnsweredByHandlersAndChildren)
{
    const AnimInfo* owner = db->config.FindAnimInfo("Owner");
    Config::SelectionInput input;
    input.CurrentAnimInfo = owner;
    std::set<std::string> seen;
    // One call returns one of several answers, so many are collected into a set. PICK is answered
    // by the handler with its command, Hat, and by the two children that list the event with their
    // names.
    for (int i = 0; i < 300; ++i)
    {
        const char* text = db->config.ChooseEventCommand(Code("PICK"), input);
        ASSERT_NE(text, nullptr);
        seen.insert(text);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"Hat", "Kid", "HatKid"}));
    // DROP has a handler but no child that lists it, so its answer does not depend on the draw. An
    // event that nobody answers gives null.
    EXPECT_STREQ(db->config.ChooseEventCommand(Code("DROP"), input), "Prio");
    EXPECT_EQ(db->config.ChooseEventCommand(Code("NONE"), input), nullptr);
}

TEST_F(Selection, FindAnimationByRecordOrByName)
{
    const AnimInfo* hat = db->Named("Hat")[0];
    // The result points into the record itself. When a record is given the search stays inside it:
    // Hat_Off belongs to the other Hat record and is not found.
    EXPECT_EQ(db->config.FindAnimation(hat, "Hat_On"), &hat->Animations[0]);
    EXPECT_EQ(db->config.FindAnimation(hat, "Hat_Off"), nullptr);
    // An empty name finds the first slot of TransitionIn that holds nothing.
    EXPECT_EQ(db->config.FindAnimation(hat, ""), &hat->TransitionIn[0]);
    // Without a record the name is that of a state. Rejecting leads to the first animation of its
    // first record, which is called R1.
    EXPECT_EQ(db->config.FindAnimation(nullptr, "Rejecting"), &db->Named("Rejecting")[0]->Animations[0]);
    EXPECT_EQ(db->config.FindAnimation(nullptr, "Nowhere"), nullptr);
}

// ---- command texts ---------------------------------------------------------------------------

TEST_F(Selection, CommandTextsSetTheOptionsTheyName)
{
    const AnimInfo* owner = db->config.FindAnimInfo("Owner");
    struct Case
    {
        const char* text;
        int32_t result;
        const char* record; // null: none
        const char* name;
        uint32_t policy;
        uint16_t flags;
        uint32_t levelObject;
        float time;
        uint8_t soundIndex;
    };
    // All bits set mark a policy or level object that the text did not name. The matching marks in
    // the table are -1 for the time and 255 for the sound index.
    const uint32_t none = 0xFFFFFFFFu;
    // Option values follow fixed rules here. TRUE sets full_anim but yes does not, and
    // can_fiber=False sets bit 0x4. A sound index of 258 keeps its low byte, 2; CHR1xx keeps its
    // first four characters; of two times the last wins. An unknown key or policy name does not
    // make the command fail.
    const Case cases[] = {
        {"Prio", 1, "Prio", "Prio", none, 0, none, -1.0f, 255},
        {"Prio : policy=NO_SUCH_POLICY", 1, "Prio", "Prio", none, 0, none, -1.0f, 255},
        {"Prio : policy=MOVE_POLICY_WALK", 1, "Prio", "Prio", BaseNPC::MOVE_POLICY_WALK, 0, none, -1.0f, 255},
        {"Prio : full_anim=TRUE", 1, "Prio", "Prio", none, 0x1, none, -1.0f, 255},
        {"Prio : full_anim=yes, can_fiber=False", 1, "Prio", "Prio", none, 0x4, none, -1.0f, 255},
        {"Prio:time=1.5,snd_index=258, lvl_obj=CHR1xx, snd='a b'", 1, "Prio", "Prio", none, 0, Code("CHR1"),
         1.5f, 2},
        {"Prio : time=1, time=2.5", 1, "Prio", "Prio", none, 0, none, 2.5f, 255},
        {"Prio : await=0.5, unknown=3", 1, "Prio", "Prio", none, 0x2, none, -1.0f, 255},
        {"Rejecting", -1, "Rejecting", "Rejecting", none, 0, none, -1.0f, 255},
        {"Nowhere", 1, nullptr, "Nowhere", none, 0, none, -1.0f, 255},
        {"", 1, nullptr, "", none, 0, none, -1.0f, 255},
        {" : time=3", 1, nullptr, "", none, 0, none, 3.0f, 255},
        // The variant index from the text: 1.9 is the second applicable transition.
        {"Gated : animId=1.9", 1, "Prio", "Prio", none, 0, none, -1.0f, 255},
        // Selected as though a parent played: its child's animation.
        {"Kid : parent=Owner", 1, "Owner", "Owner", none, 0, none, -1.0f, 255},
        {"Owner : event=DROP", 1, "Prio", "Prio", none, 0, none, -1.0f, 255},
        {"Owner : event=NONE", 1, nullptr, "Owner", none, 0, none, -1.0f, 255},
    };
    int seed = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        WriteSeed("ai_anim_commands", "case" + std::to_string(seed++), std::string(4, '\0') + c.text);
        // Command and input are made anew for each case, so no option carries over from the text
        // before.
        Config::AnimCommand command;
        // No text in the table names an effect, chair or light. These values are set beforehand to
        // show that ProcessCommand leaves the effect and chair ids as it found them.
        command.EffectId = 1;
        command.ChairId = 2;
        command.LightId = 3;
        Config::SelectionInput input;
        EXPECT_EQ(db->config.ProcessCommand(c.text, command, &input), c.result);
        // Null becomes a readable word on both sides, so a mismatch prints two names instead of
        // comparing or dereferencing a null pointer.
        EXPECT_EQ(command.pInfo != nullptr ? std::string(command.pInfo->Name.Get()) : std::string("(none)"),
                  c.record != nullptr ? std::string(c.record) : std::string("(none)"));
        // The name follows the record that was chosen. When no record is found it stays what the
        // text asked for, as with Nowhere.
        EXPECT_STREQ(command.Name.Get(), c.name);
        EXPECT_EQ(command.Policy, c.policy);
        EXPECT_EQ(command.CommandFlags, c.flags);
        EXPECT_EQ(command.LevelObjectId, c.levelObject);
        EXPECT_FLOAT_EQ(command.Time, c.time);
        EXPECT_EQ(command.SoundIndex, c.soundIndex);
        // This also covers the case with snd='a b': the quoted value is parsed without error, but
        // SoundName stays empty.
        EXPECT_STREQ(command.SoundName.Get(), "");
        EXPECT_EQ(command.EffectId, 1u);
        EXPECT_EQ(command.ChairId, 2u);
    }
    Config::AnimCommand command;
    // The input is optional. With null, the parent named in the text still steers the selection to
    // Owner's record and Kid's animation.
    EXPECT_EQ(db->config.ProcessCommand("Kid : parent=Owner", command, nullptr), 1);
    EXPECT_EQ(command.pInfo, owner);
    EXPECT_EQ(command.pAnimation, &db->config.FindAnimInfo("Kid")->Animations[0]);
    EXPECT_EQ(db->config.ProcessCommand("Owner : effect=LAMP, light=SUN1x, chair=GuardChair, await=2",
                                        command, nullptr),
              1);
    EXPECT_EQ(command.EffectId, Code("LAMP"));
    EXPECT_EQ(command.LightId, Code("SUN1"));
    // Ids are cut to four characters and keep their case, so GuardChair becomes Guar and SUN1x
    // becomes SUN1.
    EXPECT_EQ(command.ChairId, Code("Guar"));
    EXPECT_FLOAT_EQ(command.AwaitTime, 2.0f);
}

TEST_F(Selection, BrokenAndOverlongTextsAndEventLoopsAreRefused)
{
    Vesk::test::LogLines log;
    Config::AnimCommand command;
    // A syntax error: one warning and -2, whatever else the text holds.
    EXPECT_EQ(db->config.ProcessCommand("Prio : time", command, nullptr), 1);
    // A key without a value is no syntax error: the command is carried out with result 1, and the
    // key gets a warning.
    EXPECT_TRUE(log.Contains("WARNING: Animation command <Prio : time>: the key <time> has no value"));
    EXPECT_EQ(db->config.ProcessCommand("Prio : time=='1", command, nullptr), -2);
    // The same command object is used throughout. The call before left Prio in it, so null here
    // shows that a refused text clears the record and leaves no stale one behind.
    EXPECT_EQ(command.pInfo, nullptr);
    EXPECT_EQ(db->config.ProcessCommand("Prio extra", command, nullptr), -2);
    EXPECT_TRUE(log.Contains("; symbol: "));
    // The 13 characters taken off are the 12 of the text up to and including the opening quote,
    // plus the closing quote. That makes 242 of x and a text of exactly 255, the longest allowed.
    const std::string fits = "Prio : snd='" + std::string(255 - 13, 'x') + "'";
    ASSERT_EQ(fits.size(), 255u);
    EXPECT_EQ(db->config.ProcessCommand(fits.c_str(), command, nullptr), 1);
    // One space at the end changes nothing in the meaning, so the refusal of this text can be due
    // to its length of 256 alone.
    const std::string overlong = fits + " ";
    EXPECT_EQ(db->config.ProcessCommand(overlong.c_str(), command, nullptr), -2);
    EXPECT_EQ(command.pInfo, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Animation command of 256 characters refused (at most 255)"));
    // A null text is treated as an empty command and not as an error.
    EXPECT_EQ(db->config.ProcessCommand(nullptr, command, nullptr), 1);
}

TEST(AnimationCommands, EventContinuationsEndAfterEightSteps)
{
    Block root(Block::Root{});
    // Each step's event answers with the next step and its event; Step9's answers with End.
    for (int i = 0; i < 10; ++i)
    {
        const std::string name = "Step" + std::to_string(i);
        const std::string next =
            i < 9 ? "Step" + std::to_string(i + 1) + " : event=NEXT" : std::string("End");
        State(root, name.c_str())->NewBlock("Event", "NEXT")->NewKey("Command")->AddString(next.c_str());
    }
    State(root, "End");
    // Ring answers its event with itself and the same event, an endless chain that the limit on
    // continuations has to break.
    State(root, "Ring")->NewBlock("Event", "NEXT")->NewKey("Command")->AddString("Ring : event=NEXT");
    Loaded db(root, "events");
    Vesk::test::LogLines log;
    struct Case
    {
        const char* text;
        int32_t result;
        const char* record;
    };
    // Step2 needs the events of Step2 to Step9, eight in all, and still arrives at End. Step1
    // needs nine and is refused with -2, the same result as the endless Ring.
    const Case cases[] = {
        {"Step9 : event=NEXT", 1, "End"},
        {"Step2 : event=NEXT", 1, "End"}, // eight continuations
        {"Step1 : event=NEXT", -2, nullptr},
        {"Ring : event=NEXT", -2, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Config::AnimCommand command;
        const int32_t result = db.config.ProcessCommand(c.text, command, nullptr);
        EXPECT_EQ(result, c.result);
        if (c.record != nullptr)
        {
            // The ASSERT has to stop the test on null, because the next line reads the record's
            // name through the pointer.
            ASSERT_NE(command.pInfo, nullptr);
            EXPECT_STREQ(command.pInfo->Name.Get(), c.record);
        }
    }
    EXPECT_TRUE(log.Contains("events lead on more than 8 commands"));
}

// ---- the demo database -----------------------------------------------------------------------

TEST(AnimationDatabase, TheDemoGuardsDatabaseHoldsItsStates)
{
    Block root(Block::Root{});
    demo::AddDemoAnimations(root);
    Loaded db(root, "demo");
    for (const char* name : {"Idle", "Walk", "Run", "Crouch", "StrafeLeft", "StrafeRight", "TNRT", "TNLF",
                             "Custom_Danger1_Walk", "Wave", demo::kDemoChairSitState})
        EXPECT_NE(db.config.FindAnimInfo(name), nullptr) << name;
    EXPECT_EQ(db.Named("Idle").size(), 2u);
    const AnimInfo* sit = db.config.FindAnimInfo(demo::kDemoChairSitState);
    ASSERT_NE(sit->pBrushInfo, nullptr);
    EXPECT_EQ(sit->pBrushInfo->NumModels, 1);
    EXPECT_NE(sit->SpecialFlags & AnimInfo::SF_CHAIR, 0u);
    Config::SelectionInput relaxed;
    relaxed.Conditions = ANIM_COND_ATTENTION_RELAX;
    // The input has no current record while this selection runs. The Idle record it finds is then
    // stored as the one being played, and its handler for WAVE is what answers the command below.
    relaxed.CurrentAnimInfo = db.config.SelectAnimInfo("Idle", &relaxed).pInfo;
    ASSERT_NE(relaxed.CurrentAnimInfo, nullptr);
    Config::AnimCommand command;
    EXPECT_EQ(db.config.ProcessCommand("Idle : event=WAVE", command, &relaxed), 1);
    ASSERT_NE(command.pInfo, nullptr);
    EXPECT_STREQ(command.pInfo->Name.Get(), "Wave");
}

// ---- the level's database and chairs from their files ---------------------------------------

class ConfiguratorFiles : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the next line uses the server and the directory.
        // It maps the game root to that directory, where the chair file is looked up under
        // Scripts.
        AIDataTest::SetUp();
        m_Server->SetRootPath("game", (m_Dir.string() + "/").c_str());
    }
};

TEST_F(ConfiguratorFiles, TheLevelsDatabaseAndChairsLoadThroughTheirRoots)
{
    const std::string chairs = demo::DemoChairFile();
    WriteSeed("ai_anim_chairs", "demo", chairs);
    Config config(nullptr);
    // Initialize reads both files, the animation database and the chairs, and the log line checked
    // at the end counts what came from each.
    ASSERT_TRUE(config.Initialize());
    EXPECT_NE(config.FindAnimInfo("Idle"), nullptr);
    EXPECT_EQ(config.GetNumChairs(), 2u);
    // Chair names are found without regard to case, unlike the names of animation records.
    const Config::ChairInfo* chair = config.FindChair("GUARDchair");
    ASSERT_NE(chair, nullptr);
    EXPECT_STREQ(chair->Name.Get(), demo::kDemoChairName);
    EXPECT_FLOAT_EQ(chair->z, 1.0f);
    EXPECT_FLOAT_EQ(config.FindChair("YardBench")->y, 0.0f);
    EXPECT_EQ(config.FindChair("Nothing"), nullptr);
    EXPECT_TRUE(Logged("AI: the animation configurator holds " + std::to_string(config.GetNumAnimInfos()) +
                       " records, 1 processors and 2 chairs"));
}

TEST_F(ConfiguratorFiles, AMissingChairFileGivesAnEmptyTableAndAMissingDatabaseFails)
{
    std::error_code ec;
    // The file has to be gone before Initialize runs. The missing chairs then give a warning and
    // an empty table, and the call still succeeds.
    std::filesystem::remove(m_Dir / "Scripts" / "chair.veskvs", ec);
    Config config(nullptr);
    EXPECT_TRUE(config.Initialize());
    EXPECT_EQ(config.GetNumChairs(), 0u);
    EXPECT_TRUE(Logged("WARNING: Can't load chair file <game:Scripts\\chair.veskvs>; no chairs"));

    // The scripts root now points to a directory called Nowhere, which puts the database out of
    // reach. A new configurator is used so that records loaded by the first can't hide the
    // failure, which is a false result here and not just a warning.
    m_Server->SetRootPath("scripts", (m_Dir.string() + "/Nowhere/").c_str());
    Config empty(nullptr);
    EXPECT_FALSE(empty.Initialize());
    EXPECT_EQ(empty.GetNumAnimInfos(), 0u);
    EXPECT_TRUE(Logged("WARNING: Can't load animation database <scripts:ai.veskvs#animations>"));
}

// ---- saved references ------------------------------------------------------------------------

TEST(AnimationReferences, RecordsAndAnimationsAreSavedByIdAndNameAndFoundAgain)
{
    Block root(Block::Root{});
    State(root, "Alpha");
    Block* beta = State(root, "Beta");
    beta->NewBlock("Animation", "Beta_1");
    beta->NewBlock("Animation", "Beta_2");
    beta->NewBlock("TransitionOut", "Beta_Out");
    test::LoadedTree tree(root);
    Manager manager;
    // The configurator is the manager's own component, because the serializer passes below are
    // given the manager and resolve saved references through it.
    Config* config = manager.GetComponent<Config>();
    ASSERT_TRUE(config->LoadConfig(tree.block));
    const AnimInfo* b = config->FindAnimInfo("Beta");

    // The list has a null in the middle, to show that an empty reference is stored as such and
    // does not shift the items behind it.
    const AnimInfo* infos[3] = {b, nullptr, config->FindAnimInfo("Alpha")};
    // One animation is from the cascade and one from TransitionOut, so the loader has to find an
    // animation by name in both arrays.
    const Animation* animations[2] = {&b->Animations[1], &b->TransitionOut[0]};
    test::MemorySave save;
    {
        utility::SerializerEx pass(&manager);
        ASSERT_TRUE(pass.Begin(nullptr, &save, 0x1000, 0));
        // The item holds the address of the pointer, not the pointer. The same type can then serve
        // loading, where the record found is written through that address.
        for (const AnimInfo*& info : infos)
            pass.Save(utility::AnimInfoItem{&info});
        for (const Animation*& animation : animations)
            pass.Save(utility::AnimationItem{&animation});
        ASSERT_FALSE(pass.HasError()) << pass.GetErrorText();
    }
    test::MemoryLoad load(save.bytes);
    utility::SerializerEx pass(&load, 0x1000, 0, &manager);
    // The starting values are wrong on purpose. The second one is set but has to come back as
    // null, so a load that left the variable alone would be noticed.
    const AnimInfo* read[3] = {infos[2], infos[2], nullptr};
    const Animation* readAnimations[2] = {nullptr, nullptr};
    // The items must be read in the order in which they were saved, records first and then
    // animations, since the stream is read straight through.
    for (const AnimInfo*& info : read)
    {
        utility::AnimInfoItem item{&info};
        pass.Load(item);
    }
    for (const Animation*& animation : readAnimations)
    {
        utility::AnimationItem item{&animation};
        pass.Load(item);
    }
    ASSERT_FALSE(pass.HasError()) << pass.GetErrorText();
    EXPECT_EQ(read[0], b);
    EXPECT_EQ(read[1], nullptr);
    EXPECT_EQ(read[2], infos[2]);
    EXPECT_EQ(readAnimations[0], animations[0]);
    EXPECT_EQ(readAnimations[1], animations[1]);

    // One item alone, cut anywhere after the pass's head: the item fails and the pass reports it.
    const auto saved = [&manager](const auto& item)
    {
        test::MemorySave one;
        utility::SerializerEx pass(&manager);
        pass.Begin(nullptr, &one, 0x1000, 0);
        if (item.has_value())
            pass.Save(*item);
        return one.bytes;
    };
    // An empty optional writes no item, so the size is that of the head which Begin puts in front.
    const size_t head = saved(std::optional<utility::AnimInfoItem>()).size();
    const std::vector<uint8_t> record =
        saved(std::optional<utility::AnimInfoItem>(utility::AnimInfoItem{&infos[0]}));
    const std::vector<uint8_t> anim =
        saved(std::optional<utility::AnimationItem>(utility::AnimationItem{&animations[0]}));
    // The cuts run from one byte of the item up to all but its last byte, so a loss at any place
    // in it has to be reported, the very last byte included.
    for (size_t cut = head + 1; cut < record.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        test::MemoryLoad shortLoad(std::vector<uint8_t>(record.begin(), record.begin() + cut));
        utility::SerializerEx shortPass(&shortLoad, 0x1000, 0, &manager);
        const AnimInfo* info = nullptr;
        utility::AnimInfoItem item{&info};
        shortPass.Load(item);
        EXPECT_TRUE(shortPass.HasError());
    }
    for (size_t cut = head + 1; cut < anim.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        test::MemoryLoad shortLoad(std::vector<uint8_t>(anim.begin(), anim.begin() + cut));
        utility::SerializerEx shortPass(&shortLoad, 0x1000, 0, &manager);
        const Animation* animation = nullptr;
        utility::AnimationItem item{&animation};
        shortPass.Load(item);
        EXPECT_TRUE(shortPass.HasError());
    }
}

TEST(AnimationReferences, ASavedIdPastTheDatabaseResolvesToNoRecord)
{
    Block root(Block::Root{});
    State(root, "Alpha");
    test::LoadedTree tree(root);
    Manager manager;
    Config* config = manager.GetComponent<Config>();
    ASSERT_TRUE(config->LoadConfig(tree.block));
    struct Case
    {
        uint32_t id;
        const char* name;
        bool found;
    };
    // The database has one record, id 0, so id 1 is already past its end. An empty name lets the
    // id decide alone, while a name that fits no record fails even with a valid id.
    const Case cases[] = {{0, "Alpha", true},
                          {0, "", true},
                          {1, "Alpha", false},
                          {0xFFFFFFFFu, "Alpha", false},
                          {0, "Gamma", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.name);
        test::MemorySave save;
        {
            utility::SerializerEx pass(&manager);
            ASSERT_TRUE(pass.Begin(nullptr, &save, 0x1000, 0));
            // The item is written by hand behind the head from Begin, because a saving pass starts
            // from a real record and could not produce these ids. The order of char, bool, id and
            // name has to match what the item's Load reads, so a change of that layout must be
            // made here too.
            save.WriteChar('a');
            save.WriteBool(true);
            save.WriteDword(c.id);
            save.WriteString(c.name);
        }
        test::MemoryLoad load(save.bytes);
        utility::SerializerEx pass(&load, 0x1000, 0, &manager);
        const AnimInfo* info = nullptr;
        utility::AnimInfoItem item{&info};
        pass.Load(item);
        EXPECT_EQ(info != nullptr, c.found);
        // A reference that can't be resolved is an error of the whole pass. This differs from a
        // reference saved as null, which loads as null without an error.
        EXPECT_EQ(pass.HasError(), !c.found);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
