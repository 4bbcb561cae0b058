// Actor templates through the "Actor" manager: the class, inheritance through "CopyFrom" (only of
// templates loaded before), the recomputed type word, drop velocities, collision shapes, the
// ragdoll bone table and its limit, sounds and step timings; the animation block against a test
// state machine (fallbacks, weapon events, notifies only with their block); the takedown and
// animation-task tables; characters made by the actor factory.
#include "Client/objects/AnimationStateMachine.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/ObjectClassFactories.h"
#include "Client/app/ObjectModelStartup.h"
#include "Client/objects/PendingTemplateManager.h"
#include "Client/tests/DemoSoundPresets.h"
#include "Client/tests/TemplateFiles.h"
#include "Core/RootServer.h"

#include "objects/ActorWriters.h"
#include "support/LogLines.h"
#include "game/DemoScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace Vesk::kavrel
{
namespace
{

using objwriters::AddBoolKey;
using objwriters::AddFloatKey;
using objwriters::AddIntKey;
using objwriters::AddStringKey;

// A state machine built in code: names map to indices (compared without case, as the real ones).
class TestStateMachine : public AnimationStateMachine
{
public:
    using Names = std::map<std::string, int32_t>;
    // Each map goes through Lower before it is stored and Look lowers the name it is asked for, so
    // "FALLBACK" and "fallback" meet on one key. The given indices are kept as they are and need
    // not start at 0 or be dense.
    TestStateMachine(const char* name, Names states, Names groups, Names events, Names notifys)
        : AnimationStateMachine(name), m_States(Lower(states)), m_Groups(Lower(groups)), m_Events(Lower(events)),
          m_Notifys(Lower(notifys))
    {
    }
    // The four look-ups share Look and differ only in the map they search. A name that is missing
    // gives -1, which the tests below see as 255 in the template's tables.
    int32_t FindState(const char* n) const override { return Look(m_States, n); }
    int32_t FindStateGroup(const char* n) const override { return Look(m_Groups, n); }
    int32_t FindEvent(const char* n) const override { return Look(m_Events, n); }
    int32_t FindNotification(const char* n) const override { return Look(m_Notifys, n); }

private:
    static std::string Low(const char* n)
    {
        // The name must not be null, because std::string can't be built from a null pointer.
        std::string s(n);
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // The cast to unsigned char above is needed because tolower is undefined for negative
        // values, which a plain char can hold for bytes above 127.
        return s;
    }
    // Builds a new map, since the keys of a std::map can't be changed in place. Two names that
    // differ only in case fall together and the later one in map order wins: of "Idle" and "idle"
    // the index of "idle" stays, as capitals sort first.
    static Names Lower(const Names& names)
    {
        Names out;
        for (const auto& [k, v] : names)
            out[Low(k.c_str())] = v;
        return out;
    }
    // Expects a map whose keys are already lower case; a key with a capital in it could never be
    // found here.
    static int32_t Look(const Names& names, const char* n)
    {
        auto it = names.find(Low(n));
        return it != names.end() ? it->second : -1;
    }
    Names m_States, m_Groups, m_Events, m_Notifys;
};

// gtest builds a new fixture object for each test, so the tree in root starts empty each time. The
// takedown and animation-task tables are static members of BaseActorTemplate instead and outlive
// the fixture, which is why both SetUp and TearDown free them.
class ActorTemplates : public test::TemplateFiles
{
protected:
    void SetUp() override
    {
        TemplateFiles::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // manager without checking it again.
        ASSERT_NE(GetActorTemplateManager(), nullptr);
        // The takedown tables are filled by the first template that brings them. Tables left by an
        // earlier test would make this test's own takedown blocks count as later ones and be
        // ignored.
        BaseActorTemplate::FreeProcessTables();
    }
    void TearDown() override
    {
        TemplateFiles::TearDown();
        // Done after the base class has finished, so that a following test, even one outside this
        // fixture, starts with empty tables.
        BaseActorTemplate::FreeProcessTables();
    }
    // Adds an actor block to the given tree and returns it for the test to fill. The tests never
    // delete the returned pointer; they only add keys and blocks through it.
    VScriptSave::Block* Actor(VScriptSave::Block& r, const char* name)
    {
        return objwriters::AddTemplate(r, "Actor", name);
    }

    // Made by a member initializer, so Root runs while the fixture is constructed and before
    // SetUp.
    std::unique_ptr<VScriptSave::Block> root = Root("Actor");
};

TEST_F(ActorTemplates, ClassAndLookupsThroughTheManager)
{
    // The class word decides the identifier checked below: "combat" gives BASEACTOR_CLASS_ID,
    // "Civil" gives 0x4143, and a template without the key gets 0x14143.
    AddStringKey(*Actor(*root, "Guard"), "Class", "combat");
    AddStringKey(*Actor(*root, "Civil"), "Class", "Civil");
    Actor(*root, "Plain");
    ASSERT_TRUE(Load(*root, "first"));
    auto again = Root("Actor");
    // Same name in another case but another class, so the class tells which of the two was found.
    // If the later file won, the look-up of "guard" below would give 0x4143.
    AddStringKey(*Actor(*again, "guard"), "Class", "Civil");
    ASSERT_TRUE(Load(*again, "second"));
    ASSERT_TRUE(Load(*again, "second")); // the same file twice: its templates stay behind the first

    // The identifier must be exactly the family's 0x4143 and the name must be known; the name is
    // compared without case. An unknown name and a null name both give null and do no harm.
    const struct
    {
        ObjectClassID id;
        const char* name;
        bool found;
    } lookups[] = {
        {ObjectClassID(0x4143u), "GUARD", true},
        {BASEACTOR_CLASS_ID, "Guard", false}, // only the manager's own identifier finds
        {ObjectClassID(0x4143u), "Nobody", false},
        {ObjectClassID(0x4143u), nullptr, false},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(GetActorTemplateManager()->FindTemplate(l.id, l.name) != nullptr, l.found)
            << l.id.GetValue() << " " << (l.name != nullptr ? l.name : "null");

    const BaseActorTemplate* guard = BaseActorTemplate::Find("guard");
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->GetClassID(), BASEACTOR_CLASS_ID); // the first loaded wins
    EXPECT_STREQ(guard->GetClassName(), "Actor");
    EXPECT_EQ(BaseActorTemplate::Find("Civil")->GetClassID(), ObjectClassID(0x4143u));
    // 0x14143 is the family code 0x4143 in the low 16 bits with sub-class 1 above it: 0x10000 +
    // 0x4143.
    EXPECT_EQ(BaseActorTemplate::Find("Plain")->GetClassID(), ObjectClassID(0x14143u));
    EXPECT_EQ(BaseActorTemplate::Find(nullptr), nullptr);
}

TEST(AnimationStateMachine, AMachineWhoseFileIsMissingIsNotMade)
{
    // The number of shared machines is compared with its value at the start and not with zero, so
    // machines held elsewhere in the test program don't matter. An equal count at the end shows
    // that the failed loads left no machine behind.
    const uint32_t before = AnimationStateMachine::GetNumShared();
    test::LogLines log;
    EXPECT_EQ(AnimationStateMachine::Load("Players\\unread.vsm"), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Can't load animation state machine <Players\\unread.vsm>"));
    EXPECT_EQ(AnimationStateMachine::Load(""), nullptr);
    EXPECT_EQ(AnimationStateMachine::Load(nullptr), nullptr);
    EXPECT_EQ(AnimationStateMachine::GetNumShared(), before);
}

TEST(TemplateManagers, FindClassIDByKeyword)
{
    // The five managers of the game are global objects of the test binary.
    const struct
    {
        const char* keyword;
        uint32_t id;
    } cases[] = {{"Actor", 0x4143},          {"weapon", 0x5750},         {"EQUIPMENT", 0x4551},
                 {"Container", 0x4354},     {"WeaponMagazine", 0x4D47}, {"Magazine", 0xFFFFFFFF},
                 {"", 0xFFFFFFFF}};
    for (const auto& c : cases)
    {
        ObjectClassID id;
        BaseTemplateManager* m = BaseTemplateManager::FindClassIDByKeyword(c.keyword, id);
        EXPECT_EQ(id.GetValue(), c.id) << c.keyword;
        EXPECT_EQ(m != nullptr, c.id != 0xFFFFFFFF) << c.keyword;
    }
    ASSERT_NE(GetContainerTemplateManager(), nullptr);
    // A null block is refused with false. The magazine look-up after it shows that asking a
    // manager for a template it doesn't hold gives null.
    EXPECT_FALSE(GetContainerTemplateManager()->Load(BaseTemplateManager::kOwnerBase, nullptr));
    EXPECT_EQ(GetWeaponMagazineTemplateManager()->FindTemplate(BASEMAGAZINE_CLASS_ID, "Clip"), nullptr);
}

TEST_F(ActorTemplates, PropertiesInheritanceAndTheTypeWord)
{
    VScriptSave::Block* early = Actor(*root, "Early");
    // "Early" sets many properties, "Copy" takes them over and "Late" stands behind both. Their
    // order in the file matters, since a copy can only be taken from a template that is already
    // loaded.
    VScriptSave::Block* ep = early->NewBlock("Properties");
    AddStringKey(*ep, "CopyFrom", "Late"); // defined later in the file: no effect
    AddStringKey(*ep, "Type", "Soldier");
    AddStringKey(*ep, "Nation", "German");
    AddBoolKey(*ep, "Female", true);
    AddBoolKey(*ep, "NoPickup", true);
    AddFloatKey(*ep, "DamageMul", {2.0f});
    // Three velocities for three cases. Zero stays zero instead of being divided by its length.
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). The knife's (0, 0, 5) is kept as given, so
    // it isn't scaled to length 1.
    AddFloatKey(*ep, "DropPistolVelocity", {0.0f, 0.0f, 0.0f});
    AddFloatKey(*ep, "DropMgVelocity", {3.0f, 0.0f, 4.0f});
    AddFloatKey(*ep, "DropKnifeVelocity", {0.0f, 0.0f, 5.0f});
    AddStringKey(*ep, "Class", "CivWoman");
    AddStringKey(*ep, "HudClothes", "");
    VScriptSave::Block* em = ep->NewBlock("Movement");
    // One key serves two fields: with no key for walking back, m_BodyWalkBack takes the 3.0 as
    // well. m_StandRun has no key here and stays at 2.0.
    AddFloatKey(*em, "Body.Walk", {3.0f});
    VScriptSave::Block* copy = Actor(*root, "Copy");
    VScriptSave::Block* cp = copy->NewBlock("Properties");
    // The source is found without regard to case, as "early" reaches "Early". Had the copy failed,
    // m_DamageMul would not be 2.0 below.
    AddStringKey(*cp, "CopyFrom", "early");
    // The block's own keys are applied on top of the copied values: the copy brings AF_FEMALE and
    // AF_NO_PICKUP, and this false clears the second and leaves the first.
    AddBoolKey(*cp, "NoPickup", false);
    VScriptSave::Block* late = Actor(*root, "Late");
    AddFloatKey(*late->NewBlock("Properties"), "DamageMul", {9.0f});
    ASSERT_TRUE(Load(*root, "properties"));

    const BaseActorTemplate* e = BaseActorTemplate::Find("Early");
    EXPECT_FLOAT_EQ(e->m_DamageMul, 2.0f);
    // The word comes from the "Type" and "Nation" keys of the template's own block. "Copy" has
    // neither key and ends with 0, although it inherits from a template that has both.
    EXPECT_EQ(e->m_TypeWord, 0x20001u);
    EXPECT_EQ(e->m_Flags, uint32_t(BaseActorTemplate::AF_FEMALE | BaseActorTemplate::AF_NO_PICKUP));
    EXPECT_EQ(e->m_CivilianClass, BaseActorTemplate::CIVCLASS_WOMAN);
    EXPECT_EQ(e->m_HudClothes, 0xFFFFFFFFu); // an empty name is none
    EXPECT_FLOAT_EQ(e->m_DropPistolVelocity.z, 0.0f);
    EXPECT_FLOAT_EQ(e->m_DropMgVelocity.x, 0.6f);
    EXPECT_FLOAT_EQ(e->m_DropMgVelocity.z, 0.8f);
    EXPECT_FLOAT_EQ(e->m_DropKnifeVelocity.z, 5.0f);
    EXPECT_FLOAT_EQ(e->m_Movement.m_BodyWalkBack, 3.0f);
    EXPECT_FLOAT_EQ(e->m_Movement.m_StandRun, 2.0f);
    EXPECT_STREQ(e->m_VoiceTemplate.Get(), "default");
    EXPECT_STREQ(e->m_GrenadeName.Get(), "GermanStick");

    const BaseActorTemplate* c = BaseActorTemplate::Find("Copy");
    EXPECT_FLOAT_EQ(c->m_DamageMul, 2.0f);
    EXPECT_EQ(c->m_TypeWord, 0u); // made anew, not copied
    EXPECT_EQ(c->m_Flags, uint32_t(BaseActorTemplate::AF_FEMALE));
    // 5.0 is the default; a copied movement block would have given Early's 3.0.
    EXPECT_FLOAT_EQ(c->m_Movement.m_BodyWalk, 5.0f); // movement is not copied with the properties
}

TEST_F(ActorTemplates, PhysicsShapesAndRagdollBones)
{
    VScriptSave::Block* a = Actor(*root, "Ragged");
    VScriptSave::Block* physics = a->NewBlock("Physics");
    AddFloatKey(*physics, "gravityMax", {7.0f});
    VScriptSave::Block* stair = physics->NewBlock("Collision")->NewBlock("stair");
    AddFloatKey(*stair, "radius", {4.0f, 8.0f, 6.0f});
    // The factor scales the dynamic radius: 6 * 2 gives the 12 expected below. The default shape
    // has no block here and keeps its 5.5 and its offset of 9.
    AddFloatKey(*stair, "dynfactor", {2.0f});
    VScriptSave::Block* ragdoll = physics->NewBlock("Ragdoll");
    AddStringKey(*ragdoll->NewBlock("Bones"), "Head", "head");
    VScriptSave::Block* interpolated = ragdoll->NewBlock("Interpolated");
    // Twelve bones, b0 to b11, are one more than the table holds, so b10 is the last one kept and
    // b11 is dropped. The load as a whole still succeeds.
    for (int i = 0; i < 12; ++i)
    {
        VScriptSave::Block* bone = interpolated->NewBlock("bone");
        AddStringKey(*bone, "name", ("b" + std::to_string(i)).c_str());
        // The stored factor is the inverse of the speed: 4 gives 0.25. The next bone's speed of 0
        // can't be divided by and gives 100, and a bone without the key gets 1.
        if (i == 0)
            AddFloatKey(*bone, "speed", {4.0f});
        if (i == 1)
            AddFloatKey(*bone, "speed", {0.0f});
    }
    VScriptSave::Block* user = Actor(*root, "User");
    // "User" has no bones of its own and names a template loaded before it. "NoBones" names one
    // that doesn't exist, which leaves its table pointer null without failing the load.
    AddStringKey(*user->NewBlock("Physics")->NewBlock("Ragdoll"), "ReferenceFrom", "Ragged");
    AddStringKey(*Actor(*root, "NoBones")->NewBlock("Physics")->NewBlock("Ragdoll"), "ReferenceFrom", "Nobody");
    test::LogLines log;
    ASSERT_TRUE(Load(*root, "physics"));

    const BaseActorTemplate* r = BaseActorTemplate::Find("Ragged");
    EXPECT_FLOAT_EQ(r->m_GravityMax, 7.0f);
    EXPECT_FLOAT_EQ(r->m_Collision[BaseActorTemplate::SHAPE_STAIR].m_DynRadius, 12.0f);
    EXPECT_FLOAT_EQ(r->m_Collision[BaseActorTemplate::SHAPE_STAIR].m_Offset.y, 0.0f);
    EXPECT_FLOAT_EQ(r->m_Collision[BaseActorTemplate::SHAPE_DEFAULT].m_Offset.y, 9.0f);
    EXPECT_FLOAT_EQ(r->m_Collision[BaseActorTemplate::SHAPE_DEFAULT].m_DynRadius, 5.5f);
    EXPECT_TRUE(r->m_Flags & BaseActorTemplate::AF_RAGDOLL);
    ASSERT_NE(r->m_RagdollBones, nullptr);
    EXPECT_STREQ(r->m_RagdollBones->m_Bones[1].Get(), "head");
    // Eleven bones kept, the twelfth dropped with a warning.
    EXPECT_EQ(r->m_RagdollBones->NumInterpolated, 11u);
    EXPECT_STREQ(r->m_RagdollBones->m_Interpolated[10].m_Name.Get(), "b10");
    EXPECT_TRUE(log.Contains("WARNING: Ragdoll of actor <Ragged> has more than 11 interpolated bones"));
    // The log carries the text of the checked condition itself, so renaming the member or the
    // constant in it changes the message and breaks this line.
    EXPECT_TRUE(log.Contains("(m_RagdollInfo.NumInterpolated < Init_HumanRagdoll::MAX_INTERPOLATED_BONES)"));
    EXPECT_FLOAT_EQ(r->m_RagdollBones->m_Interpolated[0].m_Factor, 0.25f);
    EXPECT_FLOAT_EQ(r->m_RagdollBones->m_Interpolated[1].m_Factor, 100.0f);
    EXPECT_FLOAT_EQ(r->m_RagdollBones->m_Interpolated[2].m_Factor, 1.0f);
    // Compares pointers, not contents: the referring template shares the table of "Ragged". The
    // table must therefore outlive both templates, and a change made through one shows in the
    // other.
    EXPECT_EQ(BaseActorTemplate::Find("User")->m_RagdollBones, r->m_RagdollBones);
    EXPECT_EQ(BaseActorTemplate::Find("NoBones")->m_RagdollBones, nullptr);
    EXPECT_FALSE(log.Contains("Bones not defined for ragdoll, actor <User>"));
}

// The states and groups of the machine of the fallback test.
TestStateMachine* FallbackMachine()
{
    // The caller holds the first reference and must give it back with Release. Several names are
    // left out to force fallbacks: there is no "Idle2", no "Crouch" group, no raise for the rifle
    // and no fast strafe to the left.
    return new TestStateMachine("fallback.vsm",
                                {{"Idle", 1}, {"Walk", 2}, {"Run", 3}, {"StrafeLeft", 4}, {"StrafeRight", 5},
                                 {"StrafeRightFast", 6}, {"RunBack", 7}},
                                {{"Stand", 3}, {"Body", 4}},
                                {{"Idle1", 10}, {"Idle3", 11}, {"TurnRight", 12}, {"Jump", 13}, {"Body", 14}, {"Drop_Anything", 15},
                                 {"MachineGun_Raise", 20}, {"MachineGun_Fire", 21}, {"Rifle_Fire", 22},
                                 {"HA_Raise", 23}, {"Raise_Bat", 24}, {"G2A", 25}, {"Knife_Raise", 26}},
                                {{"NotifyScript", 30}, {"Punch", 31}});
}

TEST_F(ActorTemplates, AnimationFallbacksAgainstATestStateMachine)
{
    // The machine must exist before the file is loaded. The loader finds it by its name, without
    // case, among the machines already in memory, so no state machine file has to be written.
    TestStateMachine* machine = FallbackMachine();
    VScriptSave::Block* anim = Actor(*root, "Agent")->NewBlock("Animation");
    AddStringKey(*anim, "StateMachine", "FALLBACK.vsm");
    // This state comes from its key, giving 7. ST_WALK_BACK has no such key and stays at 255
    // instead of borrowing from running or walking forward.
    AddStringKey(*anim, "RunBackState", "RunBack");
    AddBoolKey(*anim, "ReadyPose", true);
    VScriptSave::Block* events = anim->NewBlock("Events");
    AddStringKey(*events, "PickupBody", "NoSuchEvent");
    // The key names slot and action, the value names the event in the machine. Index 24 then also
    // serves the bat's close raise, which has no event of its own.
    AddStringKey(*events->NewBlock("Weapon"), "Bat.Raise", "Raise_Bat");
    // A copy: no "Notifys" block of its own, but the copied indices.
    AddStringKey(*Actor(*root, "Copy")->NewBlock("Animation"), "CopyFrom", "Agent");
    // Without any block "Notifys" the notify indices stay unset.
    AddStringKey(*Actor(*root, "Bare")->NewBlock("Animation"), "StateMachine", "fallback.vsm");
    test::LogLines log;
    ASSERT_TRUE(Load(*root, "animation"));

    const BaseActorTemplate* t = BaseActorTemplate::Find("Agent");
    ASSERT_EQ(t->m_StateMachine, machine);
    EXPECT_TRUE(t->m_Flags & BaseActorTemplate::AF_READY_POSE);
    using T = BaseActorTemplate;
    // A state the machine lacks takes the nearest one it has: the right-hand and stair states fall
    // back to idle, walk or run, and the fast strafe to the left to the normal one, 4. The fast
    // strafe to the right exists and keeps its own 6.
    const struct
    {
        uint32_t state;
        uint8_t index;
    } states[] = {{T::ST_IDLE, 1},        {T::ST_IDLE_RIGHT, 1},       {T::ST_WALK, 2},
                  {T::ST_WALK_RIGHT, 2},  {T::ST_RUN_RIGHT, 3},        {T::ST_STAIR_UP, 2},
                  {T::ST_STAIR_DOWN, 2},  {T::ST_STRAFE_LEFT_FAST, 4}, {T::ST_STRAFE_RIGHT_FAST, 6},
                  {T::ST_RUN_BACK, 7},    {T::ST_WALK_BACK, 255}};
    for (const auto& s : states)
        EXPECT_EQ(t->m_States[s.state], s.index) << "state " << s.state;
    // The idle events are packed without gaps: "Idle1" and "Idle3" exist and "Idle2" doesn't, so
    // the count is 2 and the second entry is the 11 of "Idle3".
    EXPECT_EQ(t->m_NumIdleEvents, 2u);
    EXPECT_EQ(t->m_IdleEvents[1], 11);
    EXPECT_EQ(t->m_StateGroups[T::SG_STAND], 3);
    EXPECT_EQ(t->m_StateGroups[T::SG_CROUCH], 3); // no "Crouch": the standing group
    EXPECT_EQ(t->m_StateGroups[T::SG_BODY], 4);
    EXPECT_EQ(t->m_Events[0], 255);
    EXPECT_EQ(t->m_Events[1], 12);
    EXPECT_EQ(t->m_Events[2], 255);
    // Slot 15 and index 15 are equal by chance here: the first is the place in the template's
    // table, the second the index the test machine gives "Drop_Anything".
    EXPECT_EQ(t->m_Events[15], 15); // by its default name
    EXPECT_EQ(t->m_Events[16], 255);
    EXPECT_EQ(t->m_Events[5], 13);
    EXPECT_EQ(t->m_Events[11], 255); // the key's name is not in the machine
    EXPECT_EQ(t->m_Events[23], 25);
    EXPECT_EQ(t->m_Events[24], 25); // PoseRChange falls back to PoseChange
    // Rifle raise not found: all nine Rifle entries are MachineGun's, even the Rifle fire found.
    EXPECT_EQ(t->m_WeaponEvents[T::WK_RIFLE][T::WA_FIRE], 21);
    // The fallback goes by the raise event. The machine does have "Rifle_Fire" as 22, but without
    // a rifle raise the set is taken from the machine gun as a whole, so a weapon never mixes
    // events of two sets.
    EXPECT_EQ(t->m_WeaponEvents[T::WK_RIFLE][T::WA_RAISE], 20);
    EXPECT_EQ(t->m_WeaponEvents[T::WK_MACHINEGUN][T::WA_RAISE_CLOSE], 20);
    // The pistol's events are found under the prefix "HA_", here 23. The right-hand raise has no
    // event of its own and uses the plain raise, as for the knife's 26.
    EXPECT_EQ(t->m_WeaponEvents[T::WK_PISTOL][T::WA_RAISE_RIGHT], 23);
    EXPECT_EQ(t->m_WeaponEvents[T::WK_KNIFE][T::WA_RAISE_RIGHT], 26);
    EXPECT_EQ(t->m_WeaponEvents[T::WK_BAT][T::WA_RAISE_CLOSE], 24);
    EXPECT_EQ(t->m_Notifys[4], 255); // no "Notifys" block
    // The machine has no animator: both blenders are reported.
    EXPECT_TRUE(log.Contains("WARNING: Blender <Tors> not found in animation <FALLBACK.vsm>, actor <Agent>"));
    EXPECT_EQ(t->m_BlenderTorso, 255);

    const BaseActorTemplate* copy = BaseActorTemplate::Find("Copy");
    EXPECT_EQ(copy->m_StateMachine, machine);
    EXPECT_EQ(copy->m_WeaponEvents[T::WK_RIFLE][T::WA_FIRE], 21);
    EXPECT_EQ(copy->m_States[T::ST_RUN_BACK], 7);
    EXPECT_EQ(machine->GetRefCount(), 3); // the test's, Agent's, Copy's and Bare's references beyond the first
    // Gives up only the reference that came with the machine's creation. The three templates still
    // hold theirs at this point, so the machine isn't destroyed by this call.
    machine->Release();
}

TEST_F(ActorTemplates, NotifysOnlyWithTheirBlockAndMachineWarnings)
{
    TestStateMachine* machine = FallbackMachine();
    VScriptSave::Block* anim = Actor(*root, "Notified")->NewBlock("Animation");
    AddStringKey(*anim, "StateMachine", "fallback.vsm");
    // The machine has a "Punch" of its own with index 31. The key asks for "NotifyScript", so the
    // slot must get 30, which shows that the key goes before the default name.
    AddStringKey(*anim->NewBlock("Notifys"), "Punch", "NotifyScript");
    // An animation block without a machine is reported but doesn't fail the load. The template
    // exists afterwards with its group indices at 255.
    Actor(*root, "NoMachine")->NewBlock("Animation");
    test::LogLines log;
    ASSERT_TRUE(Load(*root, "notifys"));
    const BaseActorTemplate* t = BaseActorTemplate::Find("Notified");
    EXPECT_EQ(t->m_Notifys[4], 30); // "Script" by its default name
    EXPECT_EQ(t->m_Notifys[12], 30); // "Punch" named by its key
    EXPECT_EQ(t->m_Notifys[0], 255);
    EXPECT_TRUE(log.Contains("WARNING: Animation state machine not defined for actor <NoMachine>"));
    EXPECT_EQ(BaseActorTemplate::Find("NoMachine")->m_StateGroups[BaseActorTemplate::SG_BODY], 255);
    machine->Release();
}

TEST_F(ActorTemplates, TheCameraKeyPoolIsBoundedWhateverTheFileAsks)
{
    AnimationStateMachine* machine = new TestStateMachine("any.vsm", {}, {}, {}, {});
    // A machine without any names is enough here: its look-ups give -1, and the test only needs
    // "any.vsm" to be found in memory.
    VScriptSave::Block* anim = Actor(*root, "Greedy")->NewBlock("Animation");
    AddStringKey(*anim, "StateMachine", "any.vsm");
    VScriptSave::Block* takedown = anim->NewBlock("Takedown");
    // 0x7FFFFFFF is 2147483647, the number in the warning. The size of the pool is cut to 4096
    // before use, so a file can't ask for an allocation of any size it likes.
    AddIntKey(*takedown, "NumCameraKeys", 0x7FFFFFFF);
    takedown->NewBlock("Anim", "Front");
    test::LogLines log;
    ASSERT_TRUE(Load(*root, "greedy"));
    EXPECT_EQ(BaseActorTemplate::s_NumAnimCameraKeys, 4096u);
    EXPECT_TRUE(log.Contains("WARNING: NumCameraKeys 2147483647 is more than 4096; 4096 kept"));
    machine->Release();
}

TEST_F(ActorTemplates, TakedownsAndAnimationTasksFromTheFirstTemplate)
{
    AnimationStateMachine* machine = new TestStateMachine("any.vsm", {}, {}, {}, {});
    VScriptSave::Block* anim = Actor(*root, "First")->NewBlock("Animation");
    AddStringKey(*anim, "StateMachine", "any.vsm");
    VScriptSave::Block* takedown = anim->NewBlock("Takedown");
    // The pool is shared by the cameras of the takedowns. "Front" takes two of the three keys and
    // leaves one, which is too few for the two keys of "TooManyKeys".
    AddIntKey(*takedown, "NumCameraKeys", 3);
    VScriptSave::Block* a = takedown->NewBlock("Anim", "Front");
    // These keys reach the special cases: "box" becomes type 3, a repeat limit of 0 is stored as
    // 0xFFFF, an offset as small as 0.0005 sets no offset flag, and a false "Pickup" sets the flag
    // F_NOPICKUP.
    AddBoolKey(*a, "FrontFace", true);
    AddStringKey(*a, "Type", "box");
    AddIntKey(*a, "MaxRepeats", 0);
    AddFloatKey(*a, "Offset", {0.0f, 0.0f, 0.0005f});
    AddBoolKey(*a, "Pickup", false);
    VScriptSave::Block* camera = a->NewBlock("camera");
    // A camera key holds three floats and a bool, and may end with another float. The 90 is in
    // degrees and is stored as half pi. The key without the last value gets a distance of -1.
    for (int k = 0; k < 2; ++k)
    {
        VScriptSave::Key* key = camera->NewKey("key");
        key->AddFloat(float(k));
        key->AddFloat(90.0f);
        key->AddFloat(0.0f);
        key->AddBool(k == 1);
        if (k == 0)
            key->AddFloat(12.0f); // a fifth value: the distance
    }
    // The blocking takedown goes into m_Block of its type instead of the front or back list, even
    // though it asks for "FrontFace".
    VScriptSave::Block* block = takedown->NewBlock("Anim", "Blocker");
    AddBoolKey(*block, "Block", true);
    AddBoolKey(*block, "FrontFace", true);
    AddStringKey(*block, "Type", "Garotte"); // misspelt: type 0
    // An identifier shorter than four characters is filled up with spaces: "BLK" is looked up
    // below as 0x424C4B20, whose last byte is a space.
    AddStringKey(*block, "UniqueId", "BLK");
    VScriptSave::Block* big = takedown->NewBlock("Anim", "TooManyKeys");
    VScriptSave::Block* bigCamera = big->NewBlock("camera");
    for (int k = 0; k < 2; ++k)
    {
        VScriptSave::Key* key = bigCamera->NewKey("key");
        for (float v : {0.5f, 0.0f, 0.0f})
            key->AddFloat(v);
        key->AddBool(false);
    }
    VScriptSave::Block* task = anim->NewBlock("AnimationTasks")->NewBlock("task", "Lever");
    // Angle and distance are converted on loading: 90 degrees to half pi, and the distance of 3 to
    // its square, 9, so that a test against it needs no square root.
    AddFloatKey(*task, "Angle", {90.0f});
    AddFloatKey(*task, "TestDist", {3.0f});
    // The name has 43 characters and is cut to 31 plus the terminating zero instead of running
    // past the field.
    AddStringKey(*task, "Anim", "Use_Lever_With_A_Name_Longer_Than_Its_Field");
    VScriptSave::Block* second = Actor(*root, "Second")->NewBlock("Animation");
    AddStringKey(*second, "StateMachine", "any.vsm");
    // The tables belong to the first template that brings takedowns, so this one is left out and
    // the count below stays at 3.
    second->NewBlock("Takedown")->NewBlock("Anim", "Ignored");
    test::LogLines log;
    ASSERT_TRUE(Load(*root, "takedowns"));

    using T = BaseActorTemplate;
    ASSERT_EQ(T::s_NumTakedownAnims, 3u);
    EXPECT_EQ(T::FindTakedownAnim(0x424C4B20u), &T::s_TakedownAnims[1]);
    // Positions used as identifiers start at 1, so the takedown at index 0 answers to 1.
    EXPECT_EQ(T::FindTakedownAnim(1), &T::s_TakedownAnims[0]); // its position when it has no id
    const T::TakedownAnim& front = T::s_TakedownAnims[0];
    EXPECT_EQ(front.Type, 3);
    EXPECT_EQ(front.m_MaxRepeats, 0xFFFF);
    EXPECT_EQ(front.m_Flags, uint16_t(T::F_FRONTFACE | T::F_NOPICKUP)); // no F_OFFSET for 0.0005
    ASSERT_EQ(front.m_NumCameras, 1u);
    EXPECT_FLOAT_EQ(front.m_Cameras[0].m_Keys[1].m_Yaw, float(3.14159265358979 / 2));
    EXPECT_EQ(front.m_Cameras[0].m_Keys[1].m_Blend, 1u);
    EXPECT_FLOAT_EQ(front.m_Cameras[0].m_Keys[0].m_Distance, 12.0f);
    EXPECT_FLOAT_EQ(front.m_Cameras[0].m_Keys[1].m_Distance, -1.0f);
    // The index starts at 9 so that the expected 0 can only come from the call. The camera is
    // found by its address, which gives back the takedown's identifier and the camera's place in
    // it.
    uint32_t uniqueId = 0, index = 9;
    EXPECT_TRUE(T::FindTakedownCamera(&front.m_Cameras[0], uniqueId, index));
    EXPECT_EQ(uniqueId, 1u);
    EXPECT_EQ(index, 0u);
    // Two keys used of three: the next two do not fit, and that camera gets none.
    EXPECT_EQ(T::s_TakedownAnims[2].m_NumCameras, 0u);
    EXPECT_TRUE(log.Contains("camera keys are all in use"));
    EXPECT_EQ(T::m_TakedownAnims[3].m_NumFront, 1u);
    // The lists by type point into s_TakedownAnims and hold no copies, so that array must stay in
    // place for as long as the lists are used.
    EXPECT_EQ(T::m_TakedownAnims[3].FrontAnims[0], &front);
    EXPECT_EQ(T::m_TakedownAnims[0].m_Block, &T::s_TakedownAnims[1]);
    EXPECT_EQ(T::m_TakedownAnims[0].m_NumFront, 0u); // the block takedown is in no list
    // The one entry is "TooManyKeys": it lost its camera but not its place, has no "FrontFace" and
    // has type 0 by default.
    EXPECT_EQ(T::m_TakedownAnims[0].m_NumBack, 1u);

    ASSERT_EQ(T::s_NumAnimationTasks, 1u);
    const T::AnimationTask* lever = T::FindAnimationTask("Lever");
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(T::FindAnimationTask("lever"), nullptr); // compared exactly
    EXPECT_FLOAT_EQ(lever->m_TestDist2, 9.0f);
    EXPECT_FLOAT_EQ(lever->m_Angle, float(3.14159265358979 / 2));
    EXPECT_EQ(std::strlen(lever->m_Anim), 31u);
    machine->Release();
}

// The takedowns' weapon animations go with the takedowns that point at them: the tables freed,
// the pool is empty again, so that a process that loads its templates anew (as every game started
// in one test program does) finds room for its own and not the full pool of the ones before.
TEST_F(ActorTemplates, FreeingTheTakedownsEmptiesTheirWeaponAnimationPool)
{
    AnimationStateMachine* machine = new TestStateMachine("any.vsm", {}, {}, {}, {});
    VScriptSave::Block* anim = Actor(*root, "First")->NewBlock("Animation");
    AddStringKey(*anim, "StateMachine", "any.vsm");
    // The weapon animation is nested in a takedown, which then points at its entry in the shared
    // pool. The entry can be reached through that pointer or by its identifier, and both must lead
    // to the same object.
    VScriptSave::Block* weapon =
        anim->NewBlock("Takedown")->NewBlock("Anim", "Knife")->NewBlock("WeaponAnim");
    AddFloatKey(*weapon, "endFrame", {10.0f});
    AddFloatKey(*weapon, "fps", {30.0f});
    AddStringKey(*weapon, "UniqueId", "KNFA");
    ASSERT_TRUE(Load(*root, "weapon_anims"));
    using T = BaseActorTemplate;
    ASSERT_EQ(T::s_NumTakedownAnims, 1u);
    EXPECT_EQ(T::s_NumWeaponAnims, 1u);
    EXPECT_NE(T::s_TakedownAnims[0].WeaponAnim, nullptr);
    EXPECT_EQ(T::FindWeaponAnim(StringToFourCC("KNFA")), T::s_TakedownAnims[0].WeaponAnim);
    // From here on pointers to takedowns or weapon animations are no longer valid, so the checks
    // that follow only use the counter and the look-up. TearDown frees the tables a second time,
    // which must work on empty ones.
    T::FreeProcessTables();
    EXPECT_EQ(T::s_NumWeaponAnims, 0u);
    EXPECT_EQ(T::FindWeaponAnim(StringToFourCC("KNFA")), nullptr);
    machine->Release();
}

TEST_F(ActorTemplates, SoundsAndStepTimingsFromThePresets)
{
    // Must come before the template file is loaded, because sound names are turned into preset
    // indices during the load.
    test::DemoSoundPresets presets(*files);
    const std::vector<objwriters::ObjectDemoFile> demo = objwriters::ActorDemoFiles();
    ASSERT_EQ(demo.size(), 1u);
    test::WriteSeed("templates", "actors_demo.bin", demo[0].bytes);
    const std::string path = files->Write("Actors.veskvs", demo[0].bytes);
    ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, path.c_str()));

    const BaseActorTemplate* player = BaseActorTemplate::Find("Player");
    const BaseActorTemplate* guard = BaseActorTemplate::Find("Guard");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(player->m_Sounds[BaseActorTemplate::ASND_RUN], int32_t(presets.Find("Steps")));
    // Needed beside the line before it: if the preset were missing, both sides there could be -1
    // and still be equal.
    EXPECT_NE(player->m_Sounds[BaseActorTemplate::ASND_RUN], -1);
    EXPECT_EQ(player->m_Sounds[BaseActorTemplate::ASND_DEATH], -1);
    EXPECT_EQ(player->m_Sounds[BaseActorTemplate::ASND_DAMAGE], int32_t(presets.Find("Hurt"))); // the pain cry
    EXPECT_NE(player->m_Sounds[BaseActorTemplate::ASND_DAMAGE], -1);
    EXPECT_EQ(player->m_StepSound, 0);
    EXPECT_EQ(player->m_MoveSoundTimes[BaseActorTemplate::MOVE_WALK].m_Count, 2u);
    EXPECT_EQ(guard->m_Sounds[BaseActorTemplate::ASND_RUN], player->m_Sounds[BaseActorTemplate::ASND_RUN]);
    EXPECT_EQ(guard->m_Sounds[BaseActorTemplate::ASND_DEATH], int32_t(presets.Find("Ambience")));
    EXPECT_EQ(guard->m_StepSound, 2);
    EXPECT_FLOAT_EQ(guard->m_MoveSoundTimes[BaseActorTemplate::MOVE_RUN].m_Times[1], 0.7f);
    // Beside "CopyFrom" the block's own keys are read too.
    EXPECT_EQ(guard->m_MoveSoundTimes[BaseActorTemplate::MOVE_STAIR].m_Count, 1u);
    EXPECT_EQ(player->m_MoveSoundTimes[BaseActorTemplate::MOVE_STAIR].m_Count, 0u);
    EXPECT_EQ(guard->m_TypeWord, 0x20001u);
    EXPECT_EQ(player->m_TypeWord, 0x60002u);
    EXPECT_EQ(player->m_HudClothes, 0x53554954u); // "SUIT"
    EXPECT_EQ(guard->m_HudClothes, player->m_HudClothes); // copied with the properties
    EXPECT_EQ(guard->m_UniqueId, 0x47524431u);
    EXPECT_EQ(guard->m_RagdollBones, player->m_RagdollBones);
    EXPECT_EQ(guard->FindSkin("Uniform"), 0);
    // Skin names are compared with case, unlike template names, and a miss gives -1.
    EXPECT_EQ(guard->FindSkin("uniform"), -1);
    EXPECT_EQ(guard->m_Skins[0].m_SkinRemap[0], 1);
    EXPECT_TRUE(player->m_HasNudeSkin);
    EXPECT_STREQ(player->m_NudeSkin.m_Name.Get(), "Nude");
    // The index is worked out from the skin's address, so the pointer must lead into the
    // template's own skins. The player's skin therefore gives -1 when the guard is asked, whatever
    // its name.
    EXPECT_EQ(player->GetSkinIndex(&player->m_Skins[0]), 0);
    EXPECT_EQ(guard->GetSkinIndex(&player->m_Skins[0]), -1);
}

TEST(ActorFactory, MakesCombatActorsThatKeepTheirTemplate)
{
    ActorFactory factory; // the global one is registered first when it exists; this one serves the same
    EXPECT_EQ(factory.GetSuperClassID(), BASEACTOR_SUPER_CLASSID);
    // The argument is the sub-class. The two values tried on either side of the served one give
    // null instead of some default actor.
    EXPECT_EQ(factory.Allocate(0), nullptr);
    EXPECT_EQ(factory.Allocate(2), nullptr);
    std::unique_ptr<ObjectClass> made(factory.Allocate(BASEACTOR_SUB_CLASSID));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassID(), BASEACTOR_CLASS_ID);
    auto* actor = dynamic_cast<BaseCombatActor*>(made.get());
    ASSERT_NE(actor, nullptr);
    // The node pointer leads into the actor itself, so the object must not be moved or copied byte
    // by byte.
    EXPECT_EQ(actor->m_Node, &actor->GetModelNode());

    test::AudioFiles files("actor_factory"); // an empty folder to load the model from
    auto server = std::make_unique<RootServer>();
    test::LogLines log;
    // Without a template the call fails at once; the log is opened first so that the warning of
    // the second try is caught.
    EXPECT_FALSE(actor->Initialize(nullptr, nullptr, nullptr));
    BaseActorTemplate tmpl;
    tmpl.SetName("Walker");
    tmpl.m_Model = "models\\missing.vmf";
    // A failed start still leaves the template and the name set, which the next lines check. The
    // caller has to call Reset before it lets go of the template.
    EXPECT_FALSE(actor->Initialize(nullptr, nullptr, &tmpl)); // the model is not there
    EXPECT_EQ(actor->GetTemplate(), &tmpl);
    EXPECT_STREQ(actor->GetName(), "Walker");
    EXPECT_TRUE(log.Contains("WARNING: Actor <Walker>: can't load model <models\\missing.vmf>"));
    // The actor keeps a bare pointer to tmpl, which is destroyed before the actor because it was
    // declared later. Reset clears the pointer while the template still exists.
    actor->Reset();
    EXPECT_EQ(actor->GetTemplate(), nullptr);
}

TEST_F(ActorTemplates, ThePlayersRagdollTemplateComesFromItsRagdollBlock)
{
    const std::vector<objwriters::ObjectDemoFile> demo = objwriters::ActorDemoFiles();
    const std::string path = files->Write("Actors.veskvs", demo[0].bytes);
    test::LogLines log;
    ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, path.c_str()));
    // The anchors are printed in the demo's lengths: neck (0, 0.33, 0.01), left shoulder (0.15, 0.26, 0).
    char anchors[128];
    // The expected line is built from the unscaled lengths times kDemoScale, so the test holds for
    // any scale. Two decimals must match the format of the logged line, since the text is compared
    // as a whole.
    std::snprintf(anchors, sizeof(anchors),
                  "Objects: ragdoll of <Player>: neck (0.00, %.2f, %.2f), left shoulder (%.2f, %.2f, 0.00)",
                  double(0.33f * kDemoScale), double(0.01f * kDemoScale), double(0.15f * kDemoScale),
                  double(0.26f * kDemoScale));
    EXPECT_TRUE(log.Contains(anchors)) << anchors;
    // The guard refers to the player's ragdoll and builds none, so there is one such line in the
    // log and not two.
    EXPECT_FALSE(log.Contains("Objects: ragdoll of <Guard>")) << "the guard takes the player's";
    const BaseActorTemplate* player = BaseActorTemplate::Find("Player");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->m_RagdollBones, nullptr);
    const RagdollTemplate& r = player->m_RagdollBones->m_RagdollInfo;
    EXPECT_FLOAT_EQ(r.TorsoMass, 30.0f);
    EXPECT_FLOAT_EQ(r.Torso.Sides.y, 0.65f * kDemoScale) << "in the figure's scale";
    EXPECT_STREQ(player->m_RagdollBones->m_Bones[0].Get(), "spine2");
    EXPECT_EQ(r.HipLeft.Axis, 1);
    EXPECT_FLOAT_EQ(r.Anchors[RAGDOLL_JOINT_NECK].z, 0.01f * kDemoScale) << "given, not computed";
    EXPECT_EQ(r.AutoDisableSteps, 8);
    EXPECT_FLOAT_EQ(r.PutRagdollFrame, 12.0f);
    // The number of interpolated bones is kept in two places, in the bone table and in the ragdoll
    // data inside it, and the two must agree.
    EXPECT_EQ(r.NumInterpolated, int32_t(player->m_RagdollBones->NumInterpolated));
    EXPECT_EQ(r.NumInterpolated, 1);
}

} // namespace
} // namespace Vesk::kavrel
