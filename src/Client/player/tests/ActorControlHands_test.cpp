// The player's hands through his control, on the demo figure with the demo's weapons: the weapon
// keys, drawing and holstering, the scope and the stance toggle; the weapon model's animations,
// the HUD's weapon choice and reloading; the gadget bar, pickups and their ammunition; instinct
// mode, the whistle and the scope's breath; placing the player, leaving cover and the view tests;
// the auto target and the aim ray.
#include "AI/tests/AI_TestManager.h"
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlHands.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GeomHelper.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudKeyHints.h"
#include "Client/app/GameConfig.h"
#include "Client/app/SoundManager.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Core/Timer.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Script/ScriptManager.h"
#include "Client/tests/PlayerFixture.h"
#include "Client/tests/WalkerTemplate.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Platform/input/InputSource.h"
#include "UI/ConVar.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"
#include "game/DemoScale.h"

#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"
#include "objects/ActorWriters.h"
#include "objects/TemplateWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace Vesk
{
extern ConVar r_lodfactor; // the world renderer's level of detail, which the scope refines
}

namespace Vesk::kavrel
{
// Global to the process, like the level of detail above, so a value set by one test would reach
// the next. SetUp and TearDown both put it back to false.
extern ConVar cl_noammo;

namespace
{

using T = BaseCombatWeaponTemplate;
using C = ActorControl;

// A trace service of scripted answers: rays hit the listed faces along +z in order of distance;
// sweeps up stop at the ceiling.
class HandsTrace : public ITraceCollision
{
public:
    // A plane across the z axis, endless in x and bounded in y by bottom and top. With both
    // surface and node null it is still a hit, and the sight tests use that as something solid.
    struct Face
    {
        float z;
        const SurfaceDesc::Material* surface;
        INode* node = nullptr;
        float bottom = -1e9f, top = 1e9f; // the heights a ray meets it at
    };
    // Answers from the list of faces alone: the trace flags, the filter and the nodes to ignore
    // play no part, so a test has to list just what its rays may meet. With a unit direction, t is
    // the distance. From z 10 along +z a face at 40 gives t = 30 and is hit with a length of 30 or
    // more.
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t, TraceResult& result,
                  const TraceFilter*, INode* const*) override
    {
        ++rays;
        const Face* best = nullptr;
        for (const Face& f : faces)
        {
            // Rays that do not run towards +z meet nothing, which also keeps the division below
            // from dividing by zero. The height is compared at the ray's start and not where it
            // meets the face, so a climbing ray still counts as passing at the height it left
            // from.
            if (direction.z <= 0.0f || start.y < f.bottom || start.y > f.top)
                continue;
            const float t = (f.z - start.z) / direction.z;
            if (t < 0.0f || t > length)
                continue;
            // All the rays that get here run towards +z, so the smaller z is the nearer face. Of
            // two faces at the same z the first listed wins.
            if (best == nullptr || f.z < best->z)
                best = &f;
        }
        // Both fields are emptied before the miss returns, so a result reused from an earlier ray
        // cannot carry an old hit. The position is left untouched on a miss.
        result.Surface = nullptr;
        result.HitNode = nullptr;
        if (best == nullptr)
            return false;
        result.Position = start + direction * ((best->z - start.z) / direction.z);
        result.Surface = best->surface;
        result.HitNode = best->node;
        return true;
    }
    // Models a flat ceiling and nothing else: the radius plays no part, and walls do not stop a
    // sweep. The out point is the end with its height cut to the ceiling. The sweep is free when
    // both ends lie at or below it, so a ceiling 12 above the feet refuses a sweep that ends
    // higher than that.
    bool CheckSphere(float, const Vector3& start, const Vector3& end, Vector3* out, int32_t, ISweepTouchCallback*,
                     const TraceFilter*) override
    {
        if (out != nullptr)
            *out = Vector3(end.x, std::fmin(end.y, ceiling), end.z);
        return end.y <= ceiling && start.y <= ceiling;
    }
    std::vector<Face> faces;
    // High enough by default that no sweep is stopped; the stance test lowers it to keep the
    // character crouched and then puts it back.
    float ceiling = 1e9f;
    int rays = 0;
};

// Hands out the same scripted trace whatever context is asked for, and writes down the world
// parameters in the order they are set. Tests can therefore compare a whole sequence, as for
// instinct mode, or just the last entry, as for the scope.
class HandsWorld : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    void SetParam(int32_t number, float value) override { params.push_back({number, value}); }
    HandsTrace trace;
    std::vector<std::pair<int32_t, float>> params;
};

// The level's AI as far as the control reaches it: it keeps the noises it hears.
class HearingAI : public ai::testkit::TestManager
{
public:
    void AddSoundEvent(const Vector3& at, float radius, uint32_t type) override
    {
        noises.push_back({at, radius, type});
    }
    struct Noise
    {
        Vector3 at;
        float radius;
        uint32_t type;
    };
    std::vector<Noise> noises;
};

// Builds a level with one controlled player, a scripted world and a listening AI for each test.
// The tests reach into the control's and the actor's fields to set up a situation and then call
// one action, so what they change in globals, statics or shared templates has to be put back, by
// the test itself or by TearDown.
class Hands : public test::ModelTest
{
protected:
    // The order matters: the engine root and the demo's files come first, then the extra weapon
    // templates, then the player made from the loaded templates. An ASSERT that fails here ends
    // the set-up, and the test body does not run.
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_TRUE(test::StartCharacterTest(m_Root, [this](const auto& path, const auto& bytes)
                                             { AddFile(path, bytes); }));
        // The kinds the demo does not carry.
        VScriptSave::Block extra{VScriptSave::Block::Root{}};
        // The three extra kinds are written as a script image in memory and loaded through the
        // template manager like a file. They share one prop model, since the tests look at their
        // class and slot and not at their shape.
        objwriters::SetTemplateClass(extra, "Weapon");
        for (auto [name, cls] : {std::pair{"Wire", "FiberWire"}, std::pair{"Chlor", "Chloroform"},
                                 std::pair{"Decoy", "Attractor"}})
        {
            VScriptSave::Block* t = objwriters::AddTemplate(extra, "Weapon", name);
            objwriters::AddStringKey(*t->NewBlock("Properties"), "class", cls);
            objwriters::AddStringKey(*t->NewBlock("Visual"), "Model", "models\\prop.vmf");
        }
        AddFile("Scripts\\Templates\\HandWeapons.veskvs", objwriters::VScriptImage(extra));
        ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase,
                                                          "Scripts\\Templates\\HandWeapons.veskvs"));
        // The template belongs to the template manager, which frees it in RemoveAll. Tests that
        // change it have to restore it themselves if later steps rely on the old values.
        m_Template = BaseActorTemplate::Find("Player");
        ASSERT_NE(m_Template, nullptr);
        ASSERT_TRUE(test::MakeControlledPlayer(m_Level, &m_World, &m_AI, m_Actor, m_Control, m_Template));
        cl_noammo.SetBool(false);
        r_lodfactor.SetFloat(1.0f);
        // The time of the last whistle is static and outlives a test. Put at -100, it lies far
        // enough back for the first whistle at a level time of 10 to be heard.
        ActorControl::s_LastWhistleTime = -100.0f;
    }
    // Takes things apart from the users to the used: first the pointers between control, level and
    // actor, then the weapons, then the actor, and the templates once nothing made from them is
    // left. The engine root goes last.
    void TearDown() override
    {
        // The pad is taken from the global before it is destroyed, so nothing can read a pad that
        // is gone. Tests that end early through an ASSERT rely on this too.
        SetPlayerPad(nullptr);
        m_Pad.reset();
        m_Control.m_Level = nullptr;
        m_Control.SetControlActor(nullptr);
        m_Level.m_ActiveCamera = nullptr;
        m_Level.m_Player = nullptr;
        m_Level.m_AI = nullptr;
        m_Level.m_World = nullptr;
        // Some tests put a weapon into the hands by writing this field, without the inventory
        // knowing. It is emptied before the weapons themselves are freed below.
        m_Actor.m_PickupItem = nullptr;
        m_Actor.m_PickupObject = nullptr;
        test::EmptyHands(m_Actor, m_Level, m_Made);
        // From here on m_Actor refers to a destroyed object, so nothing below may use it. The
        // actor has to go before RemoveAll, as it was made from a template that RemoveAll frees.
        m_ActorOwn.reset();
        cl_noammo.SetBool(false);
        r_lodfactor.SetFloat(1.0f);
        hud::ClearAll();
        ILoad::ClearPointers();
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        ModelTest::TearDown();
        m_Root.reset();
    }
    // Makes a weapon of the named template that lies in the level's list but belongs to nobody and
    // has no place in the world. Its pointer is also kept in m_Made, which TearDown hands to
    // EmptyHands. Use it for things to be found or held without being carried, and Give for the
    // inventory.
    BaseCombatWeapon* Make(const char* name)
    {
        auto* w = static_cast<BaseCombatWeapon*>(m_Factory.Allocate(0));
        ItemInitParams params;
        params.m_Flags = ITEMINIT_NO_WORLD;
        EXPECT_TRUE(w->Initialize(&m_Level, &params, GetWeaponTemplateManager()->Find(name)));
        m_Level.m_WeaponItems.AddTail(w);
        m_Made.push_back(w);
        return w;
    }
    // Adds a new weapon to the inventory and, for a slot of 0 or more, puts it into that slot as
    // well. With -1 it is carried without a slot, which is how the tests make the second pistol
    // that the weapon keys and gadgets cycle to.
    BaseCombatWeapon* Give(const char* name, int32_t slot)
    {
        BaseCombatWeapon* w = Make(name);
        EXPECT_TRUE(m_Actor.AddItem(w));
        if (slot >= 0)
        {
            EXPECT_TRUE(m_Actor.SetWeaponSlot(slot, w));
        }
        return w;
    }
    void EndEvents()
    {
        // Steps the animator until no event runs, for at most 400 steps of 0.05 s, which is 20 s
        // of animation. The limit keeps an event that does not end from hanging the test. Neither
        // the level's time nor the control moves on, so timers there stay as they were.
        for (int i = 0; i < 400 && m_Actor.GetAnimContext().GetNumRunningEvents() > 0; ++i)
            m_Actor.GetAnimContext().m_AnimatorContext.Update(0.05f);
    }
    // Draws the slot through the control and plays the raise to its end.
    void Drawn(int32_t slot)
    {
        // An ASSERT in a helper leaves just the helper, so the test that called it goes on after
        // the failure. Tests that need the weapon for certain check m_CurrentWeapon themselves.
        ASSERT_TRUE(m_Control.SelectWeaponSlot(slot));
        EndEvents();
        ASSERT_NE(m_Actor.m_CurrentWeapon, nullptr);
    }
    // Moves a character's node, with its model's bones.
    static void Place(BaseActor& actor, const Vector3& at)
    {
        VmfNode& node = actor.GetModelNode();
        // The position is written first because the local transform is rebuilt from it. The flag
        // and the call after it pass the change on, so that bone positions such as the head's
        // follow at once and not at some later update.
        node.m_Position = at;
        node.UpdateLocalTransform();
        node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        node.TransformChanged(3);
    }
    // Plays the running animation out, runs the actions that were put off until then, and plays
    // whatever those start in turn. Tests call it after a holster before they expect empty hands.
    void Lowered()
    {
        EndEvents();
        m_Actor.RunDeferredActions();
        EndEvents();
    }

    std::unique_ptr<RootServer> m_Root;
    BaseActorTemplate* m_Template = nullptr;
    Level m_Level;
    HandsWorld m_World;
    HearingAI m_AI;
    WeaponFactory m_Factory;
    // Held by pointer so that TearDown can destroy the actor before the templates, earlier than
    // the fixture's own end. It has to be declared before m_Actor, which is bound to it during
    // construction.
    std::unique_ptr<BaseCombatActor> m_ActorOwn = std::make_unique<BaseCombatActor>();
    BaseCombatActor& m_Actor = *m_ActorOwn;
    ActorControl m_Control;
    // Each weapon that Make has allocated, whether it is carried or not, so that TearDown can
    // clear all of them without asking the inventory.
    std::vector<BaseCombatWeapon*> m_Made;
    std::unique_ptr<InputXPad> m_Pad;
};

// ---- weapon keys, slots, holstering, the scope and the stance

TEST_F(Hands, ThePistolKeyDrawsThenCyclesToTheNextPistolOrLowersTheOnlyOne)
{
    BaseCombatWeapon* first = Give("Pistol", WEAPON_SLOT_PISTOL);
    // A weapon key works in two halves: the press notes the slot, and a short press acts on its
    // release. Nothing is drawn between the two, which leaves time for a longer hold to open the
    // choice instead.
    m_Control.DispatchAction(C::INPUT_PISTOL);
    EXPECT_EQ(ActorControl::s_WeaponKeySlot, WEAPON_SLOT_PISTOL);
    m_Control.ReleaseAction(C::INPUT_PISTOL);
    EndEvents();
    ASSERT_EQ(m_Actor.m_CurrentWeapon, first);
    // The only pistol: the key again lowers it.
    m_Control.DispatchAction(C::INPUT_PISTOL);
    m_Control.ReleaseAction(C::INPUT_PISTOL);
    Lowered();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    // With -1 no draw is waiting. Had the key queued the same pistol again, it would come back up
    // after being lowered.
    EXPECT_EQ(m_Control.m_PendingWeaponSlot, -1);

    // With a second pistol the key in the hands puts it into the slot to be drawn next.
    BaseCombatWeapon* second = Give("Pistol", -1);
    // The second pistol was given without a slot, so the first is still the one in the slot and
    // comes into the hands here.
    Drawn(WEAPON_SLOT_PISTOL);
    m_Control.DispatchAction(C::INPUT_PISTOL);
    m_Control.ReleaseAction(C::INPUT_PISTOL);
    // The slot changes at once while the draw itself is still pending. The pistol in the slot and
    // the one in the hands can therefore differ until the first has been lowered.
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], second);
    EXPECT_EQ(m_Control.m_PendingWeaponSlot, WEAPON_SLOT_PISTOL);
    EXPECT_EQ(m_Control.FindNextWeapon(second), first) << "round the inventory";
}

// Follows the choice from opening to drawing: listing, one step on, and the key's release, which
// takes the marked weapon into the slot, closes the list and draws it.
TEST_F(Hands, HoldingAWeaponKeyOpensTheChoiceWhichItsReleaseApplies)
{
    Give("Pistol", WEAPON_SLOT_PISTOL);
    BaseCombatWeapon* other = Give("Pistol", -1);
    Give("Knife", WEAPON_SLOT_KNIFE);
    // The choice of the pistol key lists the two pistols with the slot's marked.
    EXPECT_EQ(m_Control.ShowWeaponChoice(WEAPON_SLOT_PISTOL), 2);
    EXPECT_TRUE(hud::IsWeaponChoiceShown());
    hud::WeaponChoiceStep(true);
    EXPECT_EQ(hud::GetWeaponChoiceSelected(), other);
    // Stands for a key held long enough: opening the list by time clears the noted slot, as the
    // test of the held key shows. With the slot still noted, the release would count as a short
    // press.
    ActorControl::s_WeaponKeySlot = -1;
    m_Control.ReleaseAction(C::INPUT_PISTOL);
    EXPECT_FALSE(hud::IsWeaponChoiceShown());
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], other);
    EndEvents();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, other) << "the chosen pistol is drawn";
    // Every weapon for the weapon key; another kind lists nothing.
    EXPECT_EQ(m_Control.ShowWeaponChoice(-256), 3);
    EXPECT_EQ(m_Control.ShowWeaponChoice(7), 0);
}

TEST_F(Hands, AWeaponKeyHeldForMoreThanFourTenthsOfASecondOpensItsChoice)
{
    Give("Pistol", WEAPON_SLOT_PISTOL);
    Give("Pistol", -1);
    Config config;
    config.InitKeys();
    m_Control.m_Config = &config;
    // The server reads the keys from this vector instead of a device. All are up, so the noted
    // slot and the time that passes are what decides.
    std::vector<uint8_t> keys(INPUT_STATUS_BUFFER_SIZE, 0);
    InputServer input;
    input.m_arStatusBuffer = keys.data();
    m_Control.DispatchAction(C::INPUT_PISTOL);
    // Four frames of 0.1 s make 0.4 s, which is still a short press; the limit has to be passed
    // and not just reached, so the extra 0.01 s opens the list.
    for (int i = 0; i < 4; ++i)
        m_Control.ReadKeyboardMouse(&input, 0.1f, false);
    EXPECT_FALSE(hud::IsWeaponChoiceShown()) << "0.4 s";
    m_Control.ReadKeyboardMouse(&input, 0.01f, false);
    EXPECT_TRUE(hud::IsWeaponChoiceShown());
    EXPECT_EQ(ActorControl::s_WeaponKeySlot, -1);
    // The HUD's state is global. Closed by hand, the list can show in the loop below just by being
    // opened again, which without a noted key must not happen.
    hud::CloseWeaponChoice();
    // Without a pending key nothing opens.
    for (int i = 0; i < 10; ++i)
        m_Control.ReadKeyboardMouse(&input, 0.1f, false);
    EXPECT_FALSE(hud::IsWeaponChoiceShown());
    // The buffer belongs to the vector and the configuration is a local, while the control
    // outlives both. Both pointers are dropped before the test returns.
    input.m_arStatusBuffer = nullptr;
    m_Control.m_Config = nullptr;
}

// TakeHudWeapon returns 1 when it refuses the marked weapon and 0 when it accepts it. Either way
// the list is closed, so each case has to show it afresh.
TEST_F(Hands, AKnifeOrRifleChosenForTheWrongSlotIsRefused)
{
    BaseCombatWeapon* pistol = Give("Pistol", WEAPON_SLOT_PISTOL);
    BaseCombatWeapon* rifle = Give("Rifle", -1);
    const void* list[] = {rifle};
    struct Case
    {
        int32_t slot, result;
        BaseCombatWeapon* pistolSlot;
    };
    // The rifle is refused for the pistol and the knife slot and leaves the pistol where it was.
    // With -256 the slot comes from the weapon's own class, and the rifle lands in the shoulder
    // slot.
    const Case cases[] = {{WEAPON_SLOT_PISTOL, 1, pistol}, {WEAPON_SLOT_KNIFE, 1, pistol}, {-256, 0, pistol}};
    for (const Case& k : cases)
    {
        hud::ShowWeaponChoice(list, 1, 0);
        EXPECT_EQ(m_Control.TakeHudWeapon(k.slot), k.result) << k.slot;
        EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], k.pistolSlot);
        EXPECT_FALSE(hud::IsWeaponChoiceShown());
    }
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER], rifle) << "any slot follows the class";
    BaseCombatWeapon* decoy = Give("Decoy", -1);
    const void* gadget[] = {decoy};
    hud::ShowWeaponChoice(gadget, 1, 0);
    EXPECT_EQ(m_Control.TakeHudWeapon(-256), 1) << "a decoy has no slot";
    // Taking a weapon that already sits in its slot counts as accepted. A refusal is kept for
    // weapons that do not fit the slot asked for, or that have none.
    hud::ShowWeaponChoice(list, 1, 0);
    EXPECT_EQ(m_Control.TakeHudWeapon(-256), 0) << "already in its slot";
}

TEST_F(Hands, EachSlotTakesOnlyItsOwnClassFromTheChoice)
{
    BaseCombatWeapon* pistol = Give("Pistol", -1);
    BaseCombatWeapon* chlor = Give("Chlor", -1);
    // The chloroform is refused by the wire's slot and taken by its own, so being a gadget is not
    // enough. Slot 5 takes nothing, not even a pistol. The accepted case comes last, which lets
    // the checks after the loop show that the refused ones left no trace.
    const struct
    {
        BaseCombatWeapon* chosen;
        int32_t slot, result;
    } cases[] = {{pistol, WEAPON_SLOT_CHLOROFORM, 1},
                 {chlor, WEAPON_SLOT_FIBERWIRE, 1},
                 {pistol, 5, 1},
                 {chlor, WEAPON_SLOT_CHLOROFORM, 0}};
    for (const auto& k : cases)
    {
        const void* list[] = {k.chosen};
        hud::ShowWeaponChoice(list, 1, 0);
        EXPECT_EQ(m_Control.TakeHudWeapon(k.slot), k.result) << k.slot;
    }
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_CHLOROFORM], chlor);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_FIBERWIRE], nullptr);
}

TEST_F(Hands, TheNextWeaponOfAKindStartsOverForOneNotCarriedAndTheListStopsAtThirtyTwo)
{
    BaseCombatWeapon* first = Give("Pistol", -1);
    Give("Pistol", -1);
    BaseCombatWeapon* elsewhere = Make("Pistol");
    // The weapon was made but not given, so the search does not find it in the inventory and
    // starts from the beginning, at the first pistol.
    EXPECT_EQ(m_Control.FindNextWeapon(elsewhere), first);
    // Two pistols are carried already, so 31 more make 33, one over what the list holds. The one
    // made without being given does not count.
    for (int i = 0; i < 31; ++i)
        Give("Pistol", -1);
    EXPECT_EQ(m_Control.ShowWeaponChoice(-256), 32) << "33 carried";
}

// Choosing the slot that is already in the hands succeeds without touching a pending shot or the
// hold timer. Both are set to odd values beforehand, so a reset would show.
TEST_F(Hands, TheSlotInTheHandsIsDrawnAgainWithoutSideEffectsAndScriptSlotsAreChecked)
{
    Give("Pistol", WEAPON_SLOT_PISTOL);
    Drawn(WEAPON_SLOT_PISTOL);
    m_Control.m_FireRequest = true;
    m_Control.m_WeaponHoldCheckTime = 3.0f;
    EXPECT_TRUE(m_Control.SelectWeaponSlot(WEAPON_SLOT_PISTOL));
    EXPECT_TRUE(m_Control.m_FireRequest);
    EXPECT_EQ(m_Control.m_WeaponHoldCheckTime, 3.0f);
    // Slots outside 0..4 (and 6) are refused with a warning; an empty slot is refused.
    for (int32_t slot : {-1, 5, 7, 99})
        EXPECT_FALSE(m_Control.SelectWeaponSlot(slot)) << slot;
    EXPECT_FALSE(m_Control.SelectWeaponSlot(WEAPON_SLOT_KNIFE));
    EXPECT_FALSE(IsTakedownSlot(m_Control, 5));
    EXPECT_TRUE(IsTakedownSlot(m_Control, WEAPON_SLOT_PICKUP));
    // There are two animation entries, 0 and 1. An index past them must leave them alone, and the
    // gadget numbers 8 and -1 must likewise do nothing.
    m_Control.SetWeaponAnim(2, nullptr); // refused, not written past the entries
    m_Control.SelectGadget(8);
    m_Control.SelectGadget(-1);
    EXPECT_EQ(m_Control.m_WeaponAnim[0], nullptr);
}

TEST_F(Hands, ASecondStanceToggleWithinAFewTenthsIsIgnored)
{
    struct Case
    {
        float after;
        int32_t stance;
    };
    // Crouch at 10 s; a stand request 0.65 s later is still too early, 0.66 s is not.
    const Case cases[] = {{0.0f, STAND_CROUCH}, {0.3f, STAND_CROUCH}, {0.65f, STAND_CROUCH}, {0.66f, STAND_STAND}};
    for (const Case& k : cases)
    {
        // Each case starts standing and with the last toggle far in the past. That time is static,
        // so without the reset the crouch at 10 s would be measured against the toggle of the case
        // before.
        m_Actor.SetStandType(STAND_STAND);
        ActorControl::s_LastStanceToggle = -1000.0f;
        m_Level.m_Time = 10.0f;
        m_Control.SetCrouch(true);
        ASSERT_EQ(m_Actor.m_StandType, STAND_CROUCH);
        EXPECT_TRUE(m_Control.m_CrouchToggled);
        m_Level.m_Time = 10.0f + k.after;
        m_Control.SetCrouch(false);
        EXPECT_EQ(m_Actor.m_StandType, k.stance) << k.after;
    }
    // Asking for the current stance stands him up; a low ceiling keeps him down.
    m_Level.m_Time = 20.0f;
    m_Control.SetCrouch(true);
    // The ceiling now lies 12 above the feet, lower than he needs to stand, so the sweep upwards
    // is refused. The steps are a full second apart to keep the time limit out of the result.
    m_World.trace.ceiling = m_Actor.GetModelNode().m_Position.y + 12.0f;
    m_Level.m_Time = 21.0f;
    m_Control.SetCrouch(true);
    EXPECT_EQ(m_Actor.m_StandType, STAND_CROUCH);
    m_World.trace.ceiling = 1e9f;
    m_Level.m_Time = 22.0f;
    m_Control.SetCrouch(true);
    EXPECT_EQ(m_Actor.m_StandType, STAND_STAND);
    EXPECT_FALSE(m_Control.m_CrouchToggled);
}

// Goes through the conditions one at a time: a rifle without a scope, then a scope but in cover,
// then both right. The second half checks what leaving the scope has to put back.
TEST_F(Hands, TheScopeNeedsAScopedWeaponOutOfCoverAndTheBreathRestoresTheDetail)
{
    BaseCombatWeapon* rifle = Give("Rifle", WEAPON_SLOT_SHOULDER);
    Drawn(WEAPON_SLOT_SHOULDER);
    m_Control.SetSniperMode(true);
    EXPECT_EQ(m_Control.m_Flags2 & C::F2_SNIPERMODE, 0u) << "no scope";
    // The scope is given to the template, which every weapon of that kind shares. The last line of
    // the test sets the value for no scope again.
    rifle->GetWeaponTemplate()->m_SniperScoopId = MakeFourCC('S', 'N', 'P', '1');
    m_Control.m_Flags |= C::F_WALLSNAP;
    m_Control.SetSniperMode(true);
    EXPECT_EQ(m_Control.m_Flags2 & C::F2_SNIPERMODE, 0u) << "in cover";
    m_Control.m_Flags &= ~C::F_WALLSNAP;
    m_Control.SetSniperMode(true);
    EXPECT_NE(m_Control.m_Flags2 & C::F2_SNIPERMODE, 0u);

    m_Control.SetSniperBreath(true);
    EXPECT_FLOAT_EQ(r_lodfactor.GetFloat(), 0.2f);
    EXPECT_NE(m_Control.m_Flags2 & C::F2_SCOPEVIEW, 0u);
    // Leaving the scope writes 1 and does not bring back the value found on entry, so a change
    // made in between is lost. The odd 0.7 tells the two apart.
    r_lodfactor.SetFloat(0.7f); // changed elsewhere meanwhile
    m_Control.m_CameraFov = 0.1f;
    m_Control.SetSniperMode(false);
    EXPECT_FLOAT_EQ(r_lodfactor.GetFloat(), 1.0f);
    EXPECT_EQ(m_Control.m_Flags2 & (C::F2_SNIPERMODE | C::F2_SCOPEVIEW), 0u);
    EXPECT_FLOAT_EQ(m_Control.m_CameraFov, C::kDefaultFov);
    // Leaving the scope sets world parameter 19 to 0, and it has to be the last one set.
    const std::pair<int32_t, float> scope{19, 0.0f};
    ASSERT_FALSE(m_World.params.empty());
    EXPECT_EQ(m_World.params.back(), scope);
    rifle->GetWeaponTemplate()->m_SniperScoopId = 0xFFFFFFFFu;
}

TEST_F(Hands, TheSwayOfAStillScopeStaysWithinItsAmplitude)
{
    ResetSniperSway(1.0f, 1.0f);
    // Each axis stays within the amplitude, with 1e-7 allowed for rounding. The 300 steps of 0.02
    // s cover 6 s, long enough for the speeds to change on the way.
    SetSniperSwayAmplitude(0.001f);
    float now[2], before[2], amplitude = 0.0f;
    for (int i = 0; i < 300; ++i)
    {
        m_Control.UpdateSniperSway(0.02f);
        SniperSwayOffset(now, before, &amplitude);
        EXPECT_LE(std::fabs(now[0]), 0.001f + 1e-7f);
        EXPECT_LE(std::fabs(now[1]), 0.001f + 1e-7f);
    }
    EXPECT_NE(now[0], before[0]) << "it keeps moving";
}

TEST_F(Hands, TheSwaySpeedsChangeOnceTheTimerReachesOne)
{
    // Speeds of 1: 2 s bring the timer to 1 exactly and the next step runs at the new speeds.
    const struct
    {
        float first;
        bool changes;
    } cases[] = {{2.0f, true}, {1.9f, false}};
    for (const auto& k : cases)
    {
        // The same seed is used twice. First the test draws the numbers itself to learn the
        // starting phase and the next speed, then the sway draws the same ones in the same order.
        // The second number is drawn and dropped, to stay in step with the sway.
        SeedRand(7);
        const float phase = float(Rand()) / float(VESK_RAND_MAX);
        Rand();
        // A new speed is a random part from 0 to 1 plus 0.5, so it lies between 0.5 and 1.5.
        // Without a change the speed stays at the 1 it was reset to.
        const float speed = k.changes ? float(Rand()) / float(VESK_RAND_MAX) + 0.5f : 1.0f;
        SeedRand(7);
        ResetSniperSway(1.0f, 1.0f);
        SetSniperSwayAmplitude(1.0f);
        m_Control.UpdateSniperSway(k.first);
        m_Control.UpdateSniperSway(0.5f);
        float now[2], before[2], amplitude = 0.0f;
        SniperSwayOffset(now, before, &amplitude);
        // The angle grows by twice the speed each second. After 2 s at speed 1 it has grown by 4,
        // and the half second after it adds exactly the new speed. After 1.9 s the timer stands at
        // 0.95, so the next step still runs at 1 and the total is 3.8 + 1, although that step
        // carries the timer past its end.
        EXPECT_NEAR(now[0], std::cos(phase + k.first * 2.0f + speed), 1e-4f) << k.first;
    }
}

TEST_F(Hands, AScopeShowsWhileTheAimIsSteadyAndItsSwayMovesTheView)
{
    // The flag is set by hand, which passes by SetSniperMode and its demand for a scoped weapon.
    // That leaves just the steadiness of the aim to be tested.
    m_Control.m_Flags2 |= C::F2_SNIPERMODE;
    m_Control.m_LookYawDelta = m_Control.m_LookPitchDelta = 0.0f;
    UpdateSniperScope(m_Control, 0.1f);
    EXPECT_TRUE(hud::IsSteadyAim());
    EXPECT_NE(m_Control.m_Flags2 & C::F2_SCOPEVIEW, 0u) << "the breath follows the shown scope";
    float now[2], before[2], amplitude = 0.0f;
    SniperSwayOffset(now, before, &amplitude);
    // The sway is added to the look as the step between the last two offsets. As both deltas began
    // at 0, they must equal that step exactly.
    EXPECT_FLOAT_EQ(m_Control.m_LookYawDelta, now[0] - before[0]);
    EXPECT_FLOAT_EQ(m_Control.m_LookPitchDelta, now[1] - before[1]);
    // Moving and running is no steady aim: the scope goes, the view widens again.
    m_Control.m_CurrentMoveCommand = C::MOVE_WALK;
    m_Actor.SetFlag(BaseActor::F_RUN, true);
    m_Control.m_CameraFov = 0.1f;
    UpdateSniperScope(m_Control, 0.1f);
    EXPECT_FALSE(hud::IsSteadyAim());
    EXPECT_EQ(m_Control.m_Flags2 & C::F2_SCOPEVIEW, 0u);
    EXPECT_FLOAT_EQ(m_Control.m_CameraFov, C::kDefaultFov);
    m_Actor.SetFlag(BaseActor::F_RUN, false);
}

// The reach is measured against faces along +z, so the character has to face that way, at an angle
// of 0. Any other angle would send the ray past or away from the scripted wall.
TEST_F(Hands, AWallInTheWeaponsReachBlocksItButNotOneBehindItsStartOrBeyond)
{
    m_Actor.m_Angle = 0.0f;
    EXPECT_FALSE(m_Control.IsWeaponBlocked()) << "an empty world";
    // The first call, in an empty world, also leaves its aim point behind, and the walls are
    // placed relative to it. The call must come before the reading.
    const float origin = m_Control.m_LastAimPoint.z;
    SurfaceDesc::Material wall;
    const struct
    {
        // The reach covers a stretch that begins some way ahead: a wall at 1.5 lies before its
        // start and one at 9 past its end, while 5 lies inside.
        float ahead;
        bool blocked;
    } cases[] = {{1.5f, false}, {5.0f, true}, {9.0f, false}};
    for (const auto& k : cases)
    {
        m_World.trace.faces = {{origin + k.ahead, &wall}};
        EXPECT_EQ(m_Control.IsWeaponBlocked(), k.blocked) << k.ahead;
    }
    // In cover a gun in the hands counts as blocked with no wall listed at all, so the answer here
    // comes from the cover flag and the weapon and not from a trace.
    m_Control.m_Flags |= C::F_WALLSNAP;
    Give("Pistol", WEAPON_SLOT_PISTOL);
    Drawn(WEAPON_SLOT_PISTOL);
    m_World.trace.faces.clear();
    EXPECT_TRUE(m_Control.IsWeaponBlocked()) << "a gun in cover";
    m_Control.m_Flags &= ~C::F_WALLSNAP;
}

TEST_F(Hands, ALongWeaponReachesFartherIntoTheWall)
{
    m_Actor.m_Angle = 0.0f;
    Give("Pistol", WEAPON_SLOT_PISTOL);
    Drawn(WEAPON_SLOT_PISTOL);
    EXPECT_FALSE(m_Control.IsWeaponBlocked()) << "an empty world";
    const float origin = m_Control.m_LastAimPoint.z;
    SurfaceDesc::Material wall;
    T* pistol = m_Actor.m_CurrentWeapon->GetWeaponTemplate();
    // The length belongs to the template that all pistols share, so the old value is kept and
    // written back after the loop.
    const float kept = pistol->m_PlayerDistCheck;
    // 7.7 units reach to about 7.5 ahead: a wall at 9 stops only a weapon 4 units longer.
    m_World.trace.faces = {{origin + 9.0f, &wall}};
    // With a length of 0 the reach ends near 7.5, short of the wall at 9. With 4 more it ends near
    // 11.5 and meets it.
    for (float length : {0.0f, 4.0f})
    {
        pistol->m_PlayerDistCheck = length;
        EXPECT_EQ(m_Control.IsWeaponBlocked(), length > 0.0f) << length;
    }
    pistol->m_PlayerDistCheck = kept;
    m_World.trace.faces.clear();
}

// The fade is measured from the animation that is playing, so the event has to be running before
// the start message is sent. The messages go straight to the actor's listener, which stands in for
// the animation reporting them.
TEST_F(Hands, AClothesChangeDarkensTheScreenOverItsAnimationAndItsEndClearsItInASecond)
{
    // The change plays the door's animation here: 24 frames at 24 a second.
    const int32_t change = m_Template->m_StateMachine->FindEvent("OpenDoor");
    ASSERT_GE(change, 0);
    const uint8_t kept = m_Template->m_Events[BaseActor::kEventClothStart];
    // Points the clothes event at the door's animation in the template's own table. The number
    // found there before is written back at the end.
    m_Template->m_Events[BaseActor::kEventClothStart] = uint8_t(change);
    IActorListener* control = m_Actor.m_EventListener;
    ASSERT_NE(control, nullptr);
    hud::StopFade();
    ASSERT_TRUE(m_Actor.GetAnimContext().FireEvent(change, 1, EVENT_CHGS));
    control->OnActorEvent(ACTOR_MSG_CLOTHES_START, &m_Actor, 0);
    // 0.4 s dark: clear for a quarter second, then black over the rest, and held so.
    EXPECT_TRUE(hud::s_Fade.active);
    EXPECT_TRUE(hud::s_Fade.fadeOut);
    EXPECT_TRUE(hud::s_Fade.hold);
    EXPECT_EQ(hud::s_Fade.colour, 0xFF000000u);
    // The delay of 0.25 s and the fade of 0.15 s add up to the 0.4 s of dark. The screen is held
    // black after it until the end message starts the fade back.
    EXPECT_FLOAT_EQ(hud::s_Fade.duration, 0.15f);
    EXPECT_FLOAT_EQ(hud::s_Fade.delay, 0.25f);
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_NODAMAGE));
    control->OnActorEvent(ACTOR_MSG_CLOTHES_DONE, &m_Actor, 1);
    EXPECT_TRUE(hud::s_Fade.active);
    EXPECT_FALSE(hud::s_Fade.fadeOut);
    EXPECT_EQ(hud::s_Fade.colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(hud::s_Fade.duration, 1.0f);
    EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_NODAMAGE));

    // A disabled character changes without a fade, and so does one whose change plays nothing.
    EndEvents();
    // The animation has been played out above, so nothing runs in either round. Disabled, the
    // change does not even set the protection from damage; enabled but without an animation, it
    // sets the protection and leaves out just the fade.
    for (bool disabled : {true, false})
    {
        hud::StopFade();
        m_Actor.SetFlag(BaseActor::F_DISABLED, disabled);
        control->OnActorEvent(ACTOR_MSG_CLOTHES_START, &m_Actor, 0);
        EXPECT_FALSE(hud::s_Fade.active) << disabled;
        EXPECT_EQ(m_Actor.HasFlag(BaseActor::F_NODAMAGE), !disabled) << disabled;
        control->OnActorEvent(ACTOR_MSG_CLOTHES_DONE, &m_Actor, 1);
    }
    m_Actor.SetFlag(BaseActor::F_DISABLED, false);
    m_Template->m_Events[BaseActor::kEventClothStart] = kept;
    hud::StopFade();
}

TEST_F(Hands, HolsteringAGunAfterLeavingCoverForAnActionCrouchesAgain)
{
    Give("Pistol", WEAPON_SLOT_PISTOL);
    Drawn(WEAPON_SLOT_PISTOL);
    ASSERT_EQ(m_Actor.m_StandType, STAND_STAND);
    // Set by hand in place of a real exit from cover. Holstering reads it to tell that he stood up
    // for the action and not by the player's choice, and puts him back into a crouch that counts
    // as toggled.
    m_Control.m_LeftCoverForAction = true;
    EXPECT_TRUE(m_Control.HolsterWeapon());
    EXPECT_EQ(m_Actor.m_StandType, STAND_CROUCH);
    EXPECT_TRUE(m_Control.m_CrouchToggled);
}

// ---- weapon model animations and reloading

TEST_F(Hands, WeaponAnimationsLoopAndRemovingTheFirstMovesTheSecondIntoIt)
{
    Give("Knife", WEAPON_SLOT_KNIFE);
    Drawn(WEAPON_SLOT_KNIFE);
    // The fields read in order as first frame, last frame, frames per second, loop start and loop
    // end, with -1 for no loop. At 10 frames a second, half a second moves an entry on by 5
    // frames.
    C::WeaponAnimDesc once{0.0f, 10.0f, 10.0f, -1.0f, -1.0f, 0};
    C::WeaponAnimDesc loop{0.0f, 10.0f, 10.0f, 4.0f, 8.0f, 0};
    m_Control.SetWeaponAnim(0, &once, 0.25f);
    m_Control.SetWeaponAnim(1, &loop, 0.75f);
    m_Control.UpdateWeaponAnims(0.5f); // 5 frames
    // Removing entry 0 must carry over everything the second has: its description, its time of 5
    // frames, its weight and the mark that it is in its loop. Each is given a value that differs
    // from entry 0's or from the default, so a field left behind would show.
    m_Control.m_WeaponAnimLooping[1] = true;
    m_Control.SetWeaponAnim(0, nullptr);
    EXPECT_EQ(m_Control.m_WeaponAnim[0], &loop);
    EXPECT_EQ(m_Control.m_WeaponAnim[1], nullptr);
    EXPECT_FLOAT_EQ(m_Control.m_WeaponAnimTime[0], 5.0f);
    EXPECT_FLOAT_EQ(m_Control.m_WeaponAnimWeight[0], 0.75f);
    EXPECT_TRUE(m_Control.m_WeaponAnimLooping[0]);

    // A loop plays from start to end once, then cycles between its loop points.
    m_Control.SetWeaponAnim(0, &loop, 1.0f);
    m_Control.UpdateWeaponAnims(0.9f); // 9 frames: before the end
    EXPECT_FALSE(m_Control.m_WeaponAnimLooping[0]);
    m_Control.UpdateWeaponAnims(0.2f); // 11: past the end by 1
    EXPECT_TRUE(m_Control.m_WeaponAnimLooping[0]);
    // The frame passed the end at 10 by 1, and that rest is carried into the loop: 4 + 1 = 5.
    EXPECT_FLOAT_EQ(m_Control.m_WeaponAnimTime[0], 5.0f);
    m_Control.UpdateWeaponAnims(0.4f); // 9: past the loop end by 1
    // Now the loop's own end counts and not the animation's: 5 + 4 = 9 is 1 past 8, which gives 4
    // + 1 = 5 again.
    EXPECT_FLOAT_EQ(m_Control.m_WeaponAnimTime[0], 5.0f);
    // Without a loop the entry goes at its end.
    m_Control.SetWeaponAnim(0, &once, 1.0f);
    // Eleven frames pass the last one at 10, and with no loop the entry is removed instead of
    // being held on its last frame.
    m_Control.UpdateWeaponAnims(1.1f);
    EXPECT_EQ(m_Control.m_WeaponAnim[0], nullptr);
}

// Sets time and loop mark directly, so each case tests one update from a known place. A step far
// past the end must wrap by the loop's length, here 8 - 4 = 4 frames, as often as needed.
TEST_F(Hands, AWeaponLoopWrapsByItsOwnLengthAndALoopStartOfZeroIsNoLoop)
{
    Give("Knife", WEAPON_SLOT_KNIFE);
    Drawn(WEAPON_SLOT_KNIFE);
    const C::WeaponAnimDesc loop{0.0f, 10.0f, 10.0f, 4.0f, 8.0f, 0};
    const C::WeaponAnimDesc fromZero{0.0f, 10.0f, 10.0f, 0.0f, 8.0f, 0};
    const struct
    {
        const char* what;
        const C::WeaponAnimDesc* desc;
        float time;
        bool looping;
        float dt;
        bool kept;
        float after;
    } cases[] = {
        {"5 past the end", &loop, 0.0f, false, 1.5f, true, 5.0f},
        {"inside the loop", &loop, 5.0f, true, 0.2f, true, 7.0f},
        {"5 past the loop end", &loop, 5.0f, true, 0.8f, true, 5.0f},
        {"a loop start of 0", &fromZero, 0.0f, false, 1.1f, false, 0.0f},
    };
    for (const auto& k : cases)
    {
        m_Control.SetWeaponAnim(0, k.desc, 1.0f);
        // Setting an entry starts it anew, so the time and the loop mark can be written only after
        // it.
        m_Control.m_WeaponAnimTime[0] = k.time;
        m_Control.m_WeaponAnimLooping[0] = k.looping;
        m_Control.UpdateWeaponAnims(k.dt);
        ASSERT_EQ(m_Control.m_WeaponAnim[0] != nullptr, k.kept) << k.what;
        if (k.kept)
        {
            EXPECT_NEAR(m_Control.m_WeaponAnimTime[0], k.after, 1e-4f) << k.what;
            EXPECT_TRUE(m_Control.m_WeaponAnimLooping[0]) << k.what;
        }
        m_Control.SetWeaponAnim(0, nullptr);
    }
}

// A knife whose blade slides 1 along x over ten frames (its grip has no track): two entries held
// at frames 0 and 10 cross-fade the blade from one end to the other.
TEST_F(Hands, TwoWeaponAnimationsCrossFadeTheModelsPoseBetweenThem)
{
    writers::TrackRecord slide;
    slide.type = 2;
    // The keys are frame numbers with a position: x is 0 at frame 0 and 1 at frame 10. The blade's
    // x therefore reads directly as the share of the second animation.
    slide.keys = {{0.0f, {0, 0, 0, 0}}, {10.0f, {1, 0, 0, 0}}};
    writers::ModelDesc model;
    model.meshes = {test::Box("grip"), test::Box("blade")};
    model.meshes[0].position = {0.0f, 2.0f, 0.0f};
    model.meshes[1].tracks = {{"APOS", writers::TrackRecordBytes(slide, false)}};
    AddFile("models\\slider.vmf", writers::ModelFile(model));
    VScriptSave::Block file{VScriptSave::Block::Root{}};
    objwriters::SetTemplateClass(file, "Weapon");
    VScriptSave::Block* t = objwriters::AddTemplate(file, "Weapon", "Slider");
    objwriters::AddStringKey(*t->NewBlock("Properties"), "class", "Knife");
    objwriters::AddStringKey(*t->NewBlock("Visual"), "Model", "models\\slider.vmf");
    AddFile("Scripts\\Templates\\Slider.veskvs", objwriters::VScriptImage(file));
    ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase,
                                                      "Scripts\\Templates\\Slider.veskvs"));
    BaseCombatWeapon* knife = Give("Slider", WEAPON_SLOT_KNIFE);
    Drawn(WEAPON_SLOT_KNIFE);
    ASSERT_EQ(m_Actor.m_CurrentWeapon, knife);
    ASSERT_TRUE(knife->HasModel());
    // A reference to the model inside the knife's node, so each reading below sees the pose that
    // the last update left there.
    const VmfModelContext& pose = knife->m_VmfNode.GetModel();

    // With 0 frames a second an entry stays on its first frame, so time moves the fade and nothing
    // else.
    C::WeaponAnimDesc from{0.0f, 20.0f, 0.0f, -1.0f, -1.0f, 0}; // held at frame 0
    C::WeaponAnimDesc to{10.0f, 20.0f, 0.0f, -1.0f, -1.0f, 0};  // held at frame 10
    m_Control.SetWeaponAnim(0, &from, 1.0f);
    m_Control.SetWeaponAnim(1, &to, 0.0f);
    // Both the time left and the whole length are 1, so the time left is at once the weight of the
    // first entry.
    m_Control.m_WeaponAnimFade = m_Control.m_WeaponAnimFadeTime = 1.0f;
    // Each step poses with the weights it finds, then moves the fade on by its time.
    const struct
    {
        // The first step poses with weights 1 and 0, so x is 0, and leaves 0.5 of the fade. The
        // next gives 0.5 and leaves 0.25, the third gives 0.75 and takes the fade to -0.25. That
        // ends it, and the fourth step shows the second animation alone at 1.
        float dt, bladeX;
    } steps[] = {{0.5f, 0.0f}, {0.25f, 0.5f}, {0.5f, 0.75f}, {0.1f, 1.0f}};
    for (const auto& k : steps)
    {
        m_Control.UpdateWeaponAnims(k.dt);
        EXPECT_NEAR(pose.GetLocalMatrix(1).m[3][0], k.bladeX, 1e-4f) << "after " << k.dt;
        EXPECT_EQ(pose.GetLocalMatrix(0).GetTranslation(), Vector3(0.0f, 2.0f, 0.0f))
            << "the grip stays at rest";
    }
    // The fade ended below 0 and took entry 0 with it: the second plays alone.
    EXPECT_EQ(m_Control.m_WeaponAnim[0], &to);
    EXPECT_EQ(m_Control.m_WeaponAnim[1], nullptr);
}

// The counts are written directly for each case, so no case depends on the one before.
// ReloadFromReserve tells whether a reload starts; the rounds themselves are read after the
// animation and its deferred actions have run.
TEST_F(Hands, ReloadingTakesFromTheReserveOrAWholeClipWithNoAmmo)
{
    BaseCombatWeapon* pistol = Give("Pistol", WEAPON_SLOT_PISTOL);
    Drawn(WEAPON_SLOT_PISTOL);
    const int32_t clip = pistol->GetWeaponTemplate()->m_ClipSize;
    struct Case
    {
        bool noAmmo;
        int32_t rounds, reserve;
        bool reloads;
        int32_t roundsAfter, reserveAfter;
    };
    // From 2 rounds with 3 in reserve all 3 go in, giving 5 and 0. With 20 in reserve the clip is
    // filled and clip - 2 are taken. An empty reserve or a full clip starts nothing. With no ammo
    // counting, a whole clip is added on top of what is loaded, so 3 becomes clip + 3, and the
    // reserve ends at 0.
    const Case cases[] = {
        {false, 2, 3, true, 5, 0},          {false, 2, 20, true, clip, 20 - (clip - 2)},
        {false, 2, 0, false, 2, 0},         {false, clip, 9, false, clip, 9},
        {true, 0, 0, true, clip, 0},        {true, 3, 4, true, clip + 3, 0},
    };
    for (const Case& k : cases)
    {
        cl_noammo.SetBool(k.noAmmo);
        pistol->SetCount(k.rounds);
        pistol->m_SavedOnly = k.reserve;
        EXPECT_EQ(m_Control.ReloadFromReserve(), k.reloads) << k.noAmmo << " " << k.rounds << " " << k.reserve;
        EndEvents();
        m_Actor.RunDeferredActions();
        EXPECT_EQ(pistol->GetCount(), k.roundsAfter) << k.rounds << " " << k.reserve;
        EXPECT_EQ(pistol->m_SavedOnly, k.reserveAfter) << k.rounds << " " << k.reserve;
    }
}

TEST_F(Hands, HoldingXOnThePadReloadsOnceAndItsReleaseIsNoSecondaryAction)
{
    // The pad is scripted and its state is written by hand from here on; ReadGamePad receives that
    // state as if it had been polled.
    input::script::PlugPad(0);
    m_Pad = std::make_unique<InputXPad>(0);
    SetPlayerPad(m_Pad.get());
    BaseCombatWeapon* pistol = Give("Pistol", WEAPON_SLOT_PISTOL);
    Drawn(WEAPON_SLOT_PISTOL);
    pistol->SetCount(1);
    pistol->m_SavedOnly = 30;
    m_Pad->m_State.Gamepad.bLeftTrigger = 200; // aiming keeps the pistol up
    m_Pad->m_State.Gamepad.wButtons = InputXPad::BUTTON_X;
    // Nine frames are 0.18 s, still too short for the hold to count. The twenty after them bring
    // it to 0.58 s, well past the limit, and would start a second reload if the latch did not stop
    // it.
    for (int i = 0; i < 9; ++i) // 0.18 s
        m_Control.ReadGamePad(m_Pad.get(), 0.02f, false);
    EXPECT_EQ(pistol->GetCount(), 1);
    for (int i = 0; i < 20; ++i)
        m_Control.ReadGamePad(m_Pad.get(), 0.02f, false);
    EndEvents();
    const int32_t clip = pistol->GetWeaponTemplate()->m_ClipSize;
    EXPECT_EQ(pistol->GetCount(), clip);
    EXPECT_EQ(pistol->m_SavedOnly, 30 - (clip - 1)) << "once per hold";
    EXPECT_NE(m_Control.m_Flags & C::F_PADRELOADLATCH, 0u);
    m_Pad->m_State.Gamepad.wButtons = 0;
    // The released bit is set by hand along with the cleared button, because the state is not
    // polled here. The control uses the release to drop the latch, which makes the next hold count
    // again.
    m_Pad->m_Released = InputXPad::BUTTON_X;
    m_Control.ReadGamePad(m_Pad.get(), 0.02f, false);
    EXPECT_EQ(m_Control.m_Flags & C::F_PADRELOADLATCH, 0u);
}

// Follows the trigger through its limits: a left trigger of 128 counts as let go and 129 as held,
// and the weapon comes back after a hold of more than 0.2 s. The weapon that was lowered is
// remembered as the raise item and is the one that returns.
TEST_F(Hands, OnThePadTheLeftTriggerHoldsTheWeaponUpAndLettingGoLowersIt)
{
    input::script::PlugPad(0);
    m_Pad = std::make_unique<InputXPad>(0);
    SetPlayerPad(m_Pad.get());
    BaseCombatWeapon* pistol = Give("Pistol", WEAPON_SLOT_PISTOL);
    Drawn(WEAPON_SLOT_PISTOL);
    auto& g = m_Pad->m_State.Gamepad;
    // Runs n frames of 0.02 s with both triggers held at the given values, so 11 frames are 0.22
    // s, just past the time a raise takes to start.
    const auto frames = [&](int n, uint8_t left, uint8_t right)
    {
        g.bLeftTrigger = left;
        g.bRightTrigger = right;
        for (int i = 0; i < n; ++i)
            m_Control.ReadGamePad(m_Pad.get(), 0.02f, false);
    };
    // In a takedown the weapon stays.
    m_Control.m_Flags |= C::F_TAKEDOWNACTION;
    frames(1, 0, 0);
    Lowered();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, pistol);
    m_Control.m_Flags &= ~C::F_TAKEDOWNACTION;
    // Let go, it is lowered and remembered.
    frames(1, 128, 0);
    Lowered();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    EXPECT_EQ(m_Control.m_ActiveRaiseItem, pistol);
    // Aimed within 0.2 s nothing comes up; after it the remembered pistol is raised, and a fire
    // trigger pulled past its middle with it waits to be let go.
    frames(9, 129, 128);
    EndEvents();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr) << "0.18 s";
    // Two more frames bring the hold to 0.22 s and the pistol up. The right trigger at 128 is not
    // past its middle, so no latch is set.
    frames(2, 129, 128);
    EXPECT_FALSE(m_Control.m_FireLatch) << "a trigger at 128";
    EndEvents();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, pistol);
    frames(11, 0, 0);
    Lowered();
    ASSERT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    // The same raise with the right trigger at 129 sets the latch: a shot must not go off merely
    // because the trigger was down before the weapon was ready, and so no fire request is made.
    frames(11, 129, 129);
    EXPECT_TRUE(m_Control.m_FireLatch);
    EndEvents();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, pistol);
    EXPECT_FALSE(m_Control.m_FireRequest);
    // Held, it stays up.
    frames(20, 200, 0);
    EndEvents();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, pistol);
}

// ---- gadgets and pickups

TEST_F(Hands, TheKnifeGadgetsDependOnTheFiberWire)
{
    // Without a wire the knife takes entry 2 and entry 1 stays empty. Once a wire is carried, the
    // knife moves to entry 1 and the wire takes entry 2, so the same number stands for another
    // weapon and the bar has to be updated before a gadget is chosen.
    BaseCombatWeapon* knife = Give("Knife", WEAPON_SLOT_KNIFE);
    m_Level.m_Time = 100.0f;
    m_Control.UpdateGadgets(false);
    EXPECT_EQ(hud::GetGadgetSlot(1), nullptr);
    EXPECT_EQ(hud::GetGadgetSlot(2), knife);
    m_Control.SelectGadget(1);
    EndEvents();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr) << "gadget 1 is empty without a wire";
    m_Control.SelectGadget(2);
    EndEvents();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, knife);
    m_Control.HolsterWeapon();
    Lowered();

    BaseCombatWeapon* wire = Give("Wire", WEAPON_SLOT_FIBERWIRE);
    m_Control.UpdateGadgets(false);
    EXPECT_EQ(hud::GetGadgetSlot(1), knife);
    EXPECT_EQ(hud::GetGadgetSlot(2), wire);
    m_Control.SelectGadget(2);
    EndEvents();
    EXPECT_EQ(m_Actor.m_CurrentWeapon, wire);
    // Choosing a gadget also makes it the item to raise next, so lowering and raising it later
    // brings back the wire and not the knife.
    EXPECT_EQ(m_Control.m_ActiveRaiseItem, wire);
}

TEST_F(Hands, TheKnifeEntryShowsTheNextKnifeThatChoosingItAgainTakes)
{
    // (A knife-kind alternative is placed further out: that is what the HUD keeps without icons.)
    struct Step
    {
        const char* what;
        const char* give;
        int32_t slot;
        // Whether the alternative shown at entry 1 or 2 sits in the far place, which here stands
        // for another knife being offered.
        bool farAt1, farAt2;
    };
    // The steps build on each other, since nothing given is taken away. One knife has no other to
    // offer; two without a wire show it at entry 2; with the wire the knife entry moves to 1 and
    // takes its alternative along.
    const Step steps[] = {
        {"one knife: no other to take", "Knife", WEAPON_SLOT_KNIFE, false, false},
        {"a second knife is the knife entry's next", "Knife", -1, false, true},
        {"with a wire the knife entry is the first", "Wire", WEAPON_SLOT_FIBERWIRE, true, false},
    };
    for (const Step& s : steps)
    {
        Give(s.give, s.slot);
        // The places are kept by the HUD between updates, so they are cleared first and each step
        // sees just what its own update wrote.
        hud::ResetGadgetAmmo();
        m_Control.UpdateGadgets(false);
        EXPECT_EQ(hud::IsGadgetAmmoFar(1), s.farAt1) << s.what;
        EXPECT_EQ(hud::IsGadgetAmmoFar(2), s.farAt2) << s.what;
        EXPECT_FALSE(hud::IsGadgetAmmoFar(0)) << s.what;
    }
}

TEST_F(Hands, WithoutARaiseItemTheWeaponInTheHandsOrTheFirstFilledSlotBecomesIt)
{
    // Made and not given, so it can be in the hands without standing in a slot or in the
    // inventory.
    BaseCombatWeapon* held = Make("Pistol");
    struct Step
    {
        const char* what;
        const char* give;
        int32_t slot;
        bool holding;
        int32_t expectSlot; // the weapon slot that becomes the raise item, -1 the held weapon
    };
    // The inventory grows from step to step, and each new weapon goes ahead of those before it:
    // what is in the hands first, then pistol, wire and knife in this order.
    const Step steps[] = {
        {"a weapon in the hands", "Knife", WEAPON_SLOT_KNIFE, true, -1},
        {"the knife alone", nullptr, 0, false, WEAPON_SLOT_KNIFE},
        {"the wire before the knife", "Wire", WEAPON_SLOT_FIBERWIRE, false, WEAPON_SLOT_FIBERWIRE},
        {"the pistol before them", "Pistol", WEAPON_SLOT_PISTOL, false, WEAPON_SLOT_PISTOL},
    };
    for (const Step& s : steps)
    {
        if (s.give != nullptr)
            Give(s.give, s.slot);
        m_Actor.m_PickupItem = s.holding ? held : nullptr;
        // Emptied each time, because an item that is already set would be kept and the choice
        // under test would not be made.
        m_Control.m_ActiveRaiseItem = nullptr;
        m_Control.UpdateGadgets(false);
        BaseItem* expected = s.expectSlot < 0 ? static_cast<BaseItem*>(held) : m_Actor.m_WeaponSlots[s.expectSlot];
        EXPECT_EQ(m_Control.m_ActiveRaiseItem, expected) << s.what;
        EXPECT_EQ(hud::GetGadgetSlot(hud::GetSelectedGadgetSlot()), expected) << s.what;
    }
    m_Actor.m_PickupItem = nullptr;
}

TEST_F(Hands, ThePistolGadgetChosenTwiceCyclesToTheNextPistol)
{
    BaseCombatWeapon* first = Give("Pistol", WEAPON_SLOT_PISTOL);
    BaseCombatWeapon* second = Give("Pistol", -1);
    m_Control.UpdateGadgets(false);
    // Marks the pistol entry as already chosen in the HUD, so the call after it counts as the
    // second choice and cycles instead of just drawing.
    hud::SelectGadgetSlot(0, true);
    m_Control.SelectGadget(0);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], second);
    EndEvents();
    // The bar still shows the pistol from before the change, so it is renewed before the next
    // choice. With two pistols that choice leads back to the first.
    m_Control.UpdateGadgets(false);
    m_Control.SelectGadget(0);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], first) << "round the inventory";
}

TEST_F(Hands, ALoadedPistolPickedUpReplacesTheEmptyOneAtTheNextUpdate)
{
    BaseCombatWeapon* empty = Give("Pistol", WEAPON_SLOT_PISTOL);
    empty->SetCount(0);
    // Picked up, a pistol with rounds waits to go into the slot of the empty one.
    BaseCombatWeapon* loaded = Give("Pistol", -1);
    loaded->SetCount(5);
    // Both the item and the flag are set by hand, as a request left over from picking the pistol
    // up. UpdateGadgets acts on it once and clears the flag.
    m_Control.m_ChooseGadget = loaded;
    m_Control.m_Flags2 |= C::F2_CHOOSEGADGET;
    m_Control.UpdateGadgets(false);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], loaded);
    EXPECT_EQ(m_Control.m_Flags2 & C::F2_CHOOSEGADGET, 0u);
    EXPECT_EQ(hud::GetGadgetSlot(0), loaded);
    EXPECT_EQ(m_Control.m_ActiveRaiseItem, loaded);
    // A chosen item that the bar does not show is not raised by the quick actions.
    m_Control.m_ChooseGadget = empty;
    m_Control.UpdateGadgets(true);
    EXPECT_EQ(m_Control.m_ActiveRaiseItem, loaded);
    EXPECT_EQ(m_Control.m_ChooseGadget, nullptr);
    // A pistol of a kind he carries is not picked up: its rounds join the reserve.
    BaseCombatWeapon* found = Make("Pistol");
    found->SetCount(3);
    found->m_SavedOnly = 2;
    BaseItem* objects[] = {found};
    EXPECT_TRUE(m_Control.PickupItems(objects, 1));
    // The 3 rounds in the clip and the 2 in reserve all join the reserve, 5 together. The sum runs
    // over both carried pistols, so the test does not depend on which of them receives the rounds.
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL]->m_SavedOnly + empty->m_SavedOnly, 5);
    EXPECT_EQ(found->GetCount() + found->m_SavedOnly, 0);
    EXPECT_EQ(found->GetActorOwner(), nullptr);
}

TEST_F(Hands, PickingUpAWeaponStopsAMovingCharacterAtOnce)
{
    BaseCombatWeapon* found = Make("Pistol");
    // Both the running move and the next one are set to forward, so the stop has to be asked for
    // by the pick-up itself.
    m_Actor.m_Move = m_Actor.m_NextMove = MOVE_FORWARD;
    BaseItem* objects[] = {found};
    ASSERT_TRUE(m_Control.PickupItems(objects, 1));
    EXPECT_EQ(m_Actor.m_NextMove, uint32_t(MOVE_IDLE));
    EXPECT_EQ(m_Control.m_CurrentMoveCommand, uint32_t(C::MOVE_NONE));
}

// The reserve takes a weapon's rounds as a whole or not at all. From max - 6 the first 4 fit and
// give max - 2; 4 more would pass the maximum by 2, so the second pistol keeps its rounds.
TEST_F(Hands, AmmunitionPastTheMaximumShowsTheMessageAndStaysOnTheGround)
{
    BaseCombatWeapon* carried = Give("Pistol", WEAPON_SLOT_PISTOL);
    const int32_t max = carried->GetWeaponTemplate()->m_MaxCarryBullets;
    carried->m_SavedOnly = max - 6;
    BaseCombatWeapon* a = Make("Pistol");
    BaseCombatWeapon* b = Make("Pistol");
    a->SetCount(4);
    b->SetCount(4);
    // The character is the level's second player: the message goes to his line.
    const int32_t players = m_Level.m_NumPlayers;
    // The second control entry points at this actor for the length of the call, which is how the
    // message finds its line. Both values are put back at once, as the entry would otherwise keep
    // a pointer to an actor that TearDown destroys.
    m_Level.m_NumPlayers = 2;
    m_Level.m_PlayerControls.As<ActorControl>(1).m_ControlActor = &m_Actor;
    BaseItem* objects[] = {a, b};
    EXPECT_TRUE(m_Control.PickupItems(objects, 2));
    m_Level.m_PlayerControls.As<ActorControl>(1).m_ControlActor = nullptr;
    m_Level.m_NumPlayers = players;
    EXPECT_EQ(carried->m_SavedOnly, max - 2);
    EXPECT_EQ(a->GetCount(), 0);
    EXPECT_EQ(b->GetCount(), 4) << "the rest stays";
    EXPECT_STRNE(hud::s_PlayerHud[1].text, "");
    EXPECT_STREQ(hud::s_PlayerHud[0].text, "");
}

TEST_F(Hands, AnItemLockedBehindADoorIsTakenFromInFrontAndOneThatAsksNeedsTheScriptsYes)
{
    ScriptManager script;
    // The script's check notes which item it was asked about and returns whatever the test has put
    // into the global answer. A note that stays nil shows that the item was decided without the
    // script.
    script.RunString("Level = Level or {}\n"
                     "function Level.OnPickupItemCheck(actor, item, a) asked = item return answer end\n",
                     false);
    // Reads the script's global by name. A nil gives no text and becomes "nil". The text is copied
    // before the pop, since Lua is free to drop the string once it has left the stack, and the pop
    // keeps the stack level between cases.
    auto asked = [&script]
    {
        lua_State* L = script.GetState();
        lua_pushstring(L, "asked");
        lua_gettable(L, LUA_GLOBALSINDEX);
        const char* text = lua_tostring(L, -1);
        std::string r = text != nullptr ? text : "nil";
        lua_pop(L, 1);
        return r;
    };
    m_Actor.m_Angle = 0.0f; // facing +z
    Place(m_Actor, Vector3(0.0f, 0.0f, 10.0f));
    BaseCombatWeapon* pistol = Make("Pistol");
    BaseCombatWeapon* held = Make("Pistol");
    BaseCombatActor body;
    // The script receives the item by this identifier, which comes back as four characters, the
    // last a space.
    pistol->m_UniqueID = StringToFourCC("GUN");
    enum Holding
    {
        FREE,
        BODY,
        SAME_GUN
    };
    struct Case
    {
        const char* what;
        Holding hands;
        bool behindDoor;
        bool asks;
        const char* answer;
        float ahead;
        bool taken;
        const char* asked;
    };
    // The refusals come before the script: full hands, or a locked item behind him, answer without
    // asking. The last case would get a yes from the script and still fails on the door. The place
    // matters for locked items alone, as the first case is taken from behind.
    const Case cases[] = {
        {"a plain item behind him", FREE, false, false, "false", -3.0f, true, "nil"},
        {"while he carries a body", BODY, false, false, "false", 3.0f, false, "nil"},
        {"while he holds one of its kind", SAME_GUN, false, false, "false", 3.0f, false, "nil"},
        {"behind a door, ahead of him", FREE, true, false, "false", 3.0f, true, "nil"},
        {"behind a door, behind him", FREE, true, false, "true", -3.0f, false, "nil"},
        {"asking, the script agrees", FREE, false, true, "true", 3.0f, true, "GUN "},
        {"asking, the script refuses", FREE, false, true, "false", 3.0f, false, "GUN "},
        {"asking behind a door behind him", FREE, true, true, "true", -3.0f, false, "nil"},
    };
    for (const Case& c : cases)
    {
        // Both fields are written for every case, so what one case put into the hands is gone in
        // the next. The body is a local and is taken away after the loop, before it ends.
        m_Actor.m_PickupBody = c.hands == BODY ? &body : nullptr;
        m_Actor.m_PickupItem = c.hands == SAME_GUN ? held : nullptr;
        pistol->LockPickup(c.behindDoor);
        pistol->EnablePickupCheck(c.asks);
        pistol->m_VmfNode.m_Position = Vector3(0.0f, 0.0f, 10.0f + c.ahead);
        script.RunString((std::string("asked = nil answer = ") + c.answer).c_str(), false);
        EXPECT_EQ(m_Control.CanTakeItem(pistol), c.taken) << c.what;
        EXPECT_EQ(asked(), c.asked) << c.what;
    }
    m_Actor.m_PickupBody = nullptr;
    m_Actor.m_PickupItem = nullptr;
}

// The first use puts the carried decoy down and remembers it, and each later use works its switch.
// That is why the owner and the current item must be gone before the switch is tested.
TEST_F(Hands, TheDecoyIsPlacedOnceAndItsSwitchIsIgnoredWithinHalfASecond)
{
    BaseCombatWeapon* decoy = Give("Decoy", -1);
    m_Control.m_CurrentItem = decoy;
    ASSERT_TRUE(m_Control.UseDecoy());
    EXPECT_EQ(decoy->GetActorOwner(), nullptr) << "put down";
    EXPECT_EQ(m_Control.m_ControlDecoy, decoy);
    EXPECT_EQ(m_Control.m_CurrentItem, nullptr);
    if (!decoy->IsWorldAttached())
        GTEST_SKIP() << "the test world keeps no dropped item";
    m_Actor.m_CombatFlags |= COMBAT_HAS_ATTRACTOR;
    // The pause between switches runs on the global timer and not on the level's time. Setting the
    // last switch a second back stands in for waiting.
    ActorControl::s_LastDecoySwitch = GlobalTimer::GetTime() - 1.0;
    const uint32_t lit = decoy->m_Flags & BaseCombatWeapon::F_FUSE_LIT;
    EXPECT_TRUE(m_Control.UseDecoy());
    EXPECT_NE(decoy->m_Flags & BaseCombatWeapon::F_FUSE_LIT, lit);
    // Follows the switch before it directly, so it is refused, and the fuse must be as that first
    // switch left it.
    EXPECT_FALSE(m_Control.UseDecoy()) << "within 0.5 s";
    EXPECT_NE(decoy->m_Flags & BaseCombatWeapon::F_FUSE_LIT, lit);
    // In range up to the decoy's range itself, out of range beyond it.
    const float range = decoy->GetWeaponTemplate()->m_EffectiveFireDist;
    ASSERT_GT(range, 1.0f);
    // Apart by exactly the range still counts as in range, and half a unit more does not. The
    // switch itself works in both cases; just what the HUD shows differs.
    for (const float apart : {range, range + 0.5f})
    {
        decoy->m_VmfNode.m_Position = m_Actor.GetModelNode().m_Position + Vector3(apart, 0.0f, 0.0f);
        ActorControl::s_LastDecoySwitch = GlobalTimer::GetTime() - 1.0;
        EXPECT_TRUE(m_Control.UseDecoy());
        EXPECT_EQ(hud::IsDecoyInRange(), apart == range) << apart;
    }
    // Its fuse spent, the HUD's fuse display starts again only while the fuse is out.
    decoy->m_VmfNode.m_Position = m_Actor.GetModelNode().m_Position;
    // The use turns a lit fuse off, which leaves the ended mark standing. A fuse that is out is
    // lit again, and the mark is cleared so the display can start anew. The mark is set before
    // each use to make the clearing visible.
    for (const bool lit : {true, false})
    {
        decoy->m_TimeA = 0.0f;
        decoy->m_Flags = lit ? (decoy->m_Flags | BaseCombatWeapon::F_FUSE_LIT) : (decoy->m_Flags & ~BaseCombatWeapon::F_FUSE_LIT);
        hud::game::DecoyFuseEnded = true;
        ActorControl::s_LastDecoySwitch = GlobalTimer::GetTime() - 1.0;
        EXPECT_TRUE(m_Control.UseDecoy());
        EXPECT_EQ(hud::game::DecoyFuseEnded, lit) << lit;
    }
}

// ---- instinct, whistle

TEST_F(Hands, InstinctTurnsOnOnceAndNeedsMoreThanTwoPercent)
{
    // 200 is given as 2 %, so full energy is 10000. The limit itself is not enough, and a single
    // point more is.
    m_Control.m_InstinctEnergy = 200.0f; // 2 %
    m_Control.DispatchAction(C::INPUT_INSTINCT);
    EXPECT_EQ(m_Control.m_Flags & C::F_SPYINSTINCT, 0u);
    m_Control.m_InstinctEnergy = 201.0f;
    m_Control.DispatchAction(C::INPUT_INSTINCT);
    ASSERT_NE(m_Control.m_Flags & C::F_SPYINSTINCT, 0u);
    // The whole list is compared, so the order and number of the parameters count as well as their
    // values.
    const std::vector<std::pair<int32_t, float>> on = {{12, 1.0f}, {14, 0.9f}, {17, 1.0f}, {18, 0.0f}};
    EXPECT_EQ(m_World.params, on);
    EXPECT_EQ(hud::s_Fade.colour, 0xC8FFFFFFu);
    // On again: no new parameters, no new fade.
    hud::StartFadeIn(0, nullptr, 0.0f);
    m_Control.SetInstinctMode(true);
    EXPECT_EQ(m_World.params.size(), 4u);
    EXPECT_EQ(hud::s_Fade.colour, 0u);
    // The same action that turned instinct on turns it off, and parameter 18 goes back to 1 as the
    // last one set.
    m_Control.DispatchAction(C::INPUT_INSTINCT);
    EXPECT_EQ(m_Control.m_Flags & C::F_SPYINSTINCT, 0u);
    const std::pair<int32_t, float> off{18, 1.0f};
    EXPECT_EQ(m_World.params.back(), off);
    // A restore sets the parameters without a fade.
    hud::StartFadeIn(0, nullptr, 0.0f);
    // While a saved state is being restored, the mode is set without the flash that belongs to the
    // player's own key.
    m_Control.m_Flags2 |= C::F2_RESTORING;
    m_Control.SetInstinctMode(true);
    EXPECT_EQ(hud::s_Fade.colour, 0u);
}

TEST_F(Hands, TwoWhistlesWithinASecondMakeOneNoise)
{
    m_Control.m_CameraHeight = 20.0f;
    const struct
    {
        float at;
        size_t noises;
    } steps[] = {{10.0f, 1}, {10.5f, 1}, {10.99f, 1}, {11.0f, 2}};
    // Exactly one second after the first whistle the next is heard. The refused ones at 10.5 and
    // 10.99 do not start the second anew, or the one at 11 would be refused too.
    for (const auto& s : steps)
    {
        m_Level.m_Time = s.at;
        m_Control.DispatchAction(C::INPUT_WHISTLE);
        EXPECT_EQ(m_AI.noises.size(), s.noises) << s.at;
    }
    EXPECT_FLOAT_EQ(m_AI.noises[0].radius, 150.0f);
    EXPECT_EQ(m_AI.noises[0].type, 0u);
    // The noise comes from near the head and not from the feet: 3 below the camera height of 20
    // gives 17.
    EXPECT_FLOAT_EQ(m_AI.noises[0].at.y, m_Actor.GetModelNode().m_Position.y + 17.0f);
    // Not during a custom animation without a task.
    m_Level.m_Time = 20.0f;
    // The time has moved on by 9 s, so the pause between whistles cannot be the reason that the
    // count stays at 2.
    m_Control.m_CurrentMoveCommand = C::MOVE_CUSTOMANIM;
    m_Control.Whistle();
    EXPECT_EQ(m_AI.noises.size(), 2u);
}

TEST_F(Hands, TheStrongUseIsTheRightTriggerPastTwoFortyOrTheMouseOrTheUseKey)
{
    Config config;
    config.InitKeys();
    m_Control.m_Config = &config;
    std::vector<uint8_t> keys(INPUT_STATUS_BUFFER_SIZE, 0);
    InputServer input;
    input.m_arStatusBuffer = keys.data();
    // The strong use reads the global input server, which points at a local here and is cleared
    // again before the test returns.
    g_sgInputServer = &input;
    const uint16_t use = config.m_KeysConfig.Use;
    const struct
    {
        uint16_t key; // held, 0 for none
        bool held;
    } keyboard[] = {{0, false}, {DIK_MOUSEBUTT0, true}, {use, true}};
    for (const auto& k : keyboard)
    {
        std::fill(keys.begin(), keys.end(), 0);
        if (k.key != 0)
            keys[k.key] = 0x80;
        EXPECT_EQ(m_Control.IsStrongUseHeld(), k.held) << k.key;
    }
    // With a pad only its right trigger counts.
    m_Pad = std::make_unique<InputXPad>(0);
    SetPlayerPad(m_Pad.get());
    // The use key is still down in the buffer from the loop before. With a pad set, a trigger of
    // 240 gives no strong use all the same, so the keyboard is not read; 241 is the first value
    // that counts.
    for (auto [trigger, held] : {std::pair{240, false}, std::pair{241, true}})
    {
        m_Pad->m_State.Gamepad.bRightTrigger = uint8_t(trigger);
        EXPECT_EQ(m_Control.IsStrongUseHeld(), held) << trigger;
    }
    g_sgInputServer = nullptr;
    input.m_arStatusBuffer = nullptr;
    m_Control.m_Config = nullptr;
}

// Runs the same clearing once while another character is the level's player and once for his own.
// The control's own memory is emptied both times, but the buttons on the screen belong to the
// player in control and keep their 2 entries in the first round.
TEST_F(Hands, ClearingTheActionsEmptiesTheHudButtonsOnlyForThePlayerInControl)
{
    BaseCombatActor other;
    for (BaseCombatActor* player : {&other, &m_Actor})
    {
        m_Level.m_Player = player;
        for (int32_t b = 0; b < 3; ++b)
            hud::SetActionButton(b, C::s_UseActionLabels, 2, 1, false);
        m_Control.m_NumLastTimeUseActions = m_Control.m_NumLastTimePickupActions = 2;
        m_Control.m_LastTimeUseActionsId = m_Control.m_LastTimePickupActionsId = 5;
        m_Control.m_LastTimeActorActionId = 7;
        m_Control.m_ActionsTimer = 0.0f;
        m_Control.ClearActions();
        EXPECT_EQ(m_Control.m_NumLastTimeUseActions + m_Control.m_NumLastTimePickupActions, 0);
        EXPECT_EQ(m_Control.m_LastTimeUseActionsId, -1);
        EXPECT_EQ(m_Control.m_LastTimePickupActionsId, -1);
        EXPECT_EQ(m_Control.m_LastTimeActorActionId, 0);
        // A large time in place of 0, so the timer cannot pass for one that has just started.
        EXPECT_EQ(m_Control.m_ActionsTimer, 10000.0f);
        for (int32_t b = 0; b < 3; ++b)
            EXPECT_EQ(hud::GetActionButtonCount(b), player == &m_Actor ? 0 : 2) << b;
    }
}

TEST_F(Hands, TheQuickSelectListReadsThePadOnlyOnceItsRepeatTimeHasRunOut)
{
    m_Pad = std::make_unique<InputXPad>(0);
    SetPlayerPad(m_Pad.get());
    m_Control.m_NumLastTimeUseActions = 3;
    m_Control.m_QuickSelect = true;
    m_Control.m_QuickSelectGroup = 2;
    hud::SetActionButton(2, C::s_UseActionLabels, 3, 0, false);
    m_Pad->m_State.Gamepad.wButtons = InputXPad::DPAD_DOWN;
    m_Control.m_QuickSelectRepeat = 0.01f;
    // Frames of 0.02 s: the first runs the repeat time out, the second steps down; the next step
    // waits for the 0.09 s to run out again (five frames) and comes in the frame after.
    const int32_t selected[] = {0, 1, 1, 1, 1, 1, 1, 2};
    for (size_t i = 0; i < std::size(selected); ++i)
    {
        m_Control.ScrollQuickSelect(nullptr, 0.02f);
        EXPECT_EQ(hud::GetActionButtonSelection(2), selected[i]) << "frame " << i + 1;
    }
    m_Control.m_QuickSelect = false;
}

TEST_F(Hands, SoundsThatAreNotFoundAreRememberedAsMissing)
{
    // Set up without any effects, so every search for a sound fails. The manager has to exist,
    // because the point is the failed search and not the lack of a sound system.
    SoundManager sounds; // no effects loaded
    ASSERT_TRUE(sounds.Initialize(nullptr, -1, -1));
    m_Level.m_Time = 10.0f;
    m_Control.Whistle();
    // The failed search leaves -2 in the field for the whistle and for instinct, while the breath
    // sound ends up with the invalid value.
    EXPECT_EQ(m_Control.m_WhistleSound, -2);
    EXPECT_EQ(m_AI.noises.size(), 1u) << "the guards hear it all the same";
    m_Control.SetInstinctMode(true);
    EXPECT_EQ(m_Control.m_InstinctSound, -2);
    m_Control.SetSniperBreath(true);
    EXPECT_EQ(m_Control.m_SniperBreathSound, VESK_INVALID);
    m_Control.SetSniperBreath(false);
    m_Control.SetInstinctMode(false);
}

TEST_F(Hands, TheQuickSelectListMovesUpOrDownByThePadTheWheelOrTheNewestKey)
{
    Config config;
    config.InitKeys();
    m_Control.m_Config = &config;
    InputServer input;
    const uint16_t forward = config.m_KeysConfig.MoveForward, backward = config.m_KeysConfig.MoveBackward;
    m_Pad = std::make_unique<InputXPad>(0);
    struct Case
    {
        const char* what;
        bool pad;
        uint16_t buttons;
        int16_t thumb;
        int32_t wheel;
        // The queue is filled in this order, and its last entry is the one that decides.
        std::vector<uint16_t> keys; // oldest first
        int32_t selected;           // from 1 of 3
    };
    // The stick has to pass 25000 and then wins over the d-pad, as the cases with both show. Of
    // the keys the newest decides, and it wins over a wheel turned the other way. An older arrow
    // under another key does not count, so the last case stays at 1.
    const Case cases[] = {
        {"d-pad up", true, InputXPad::DPAD_UP, 0, 0, {}, 0},
        {"d-pad down", true, InputXPad::DPAD_DOWN, 0, 0, {}, 2},
        {"stick at 25000", true, 0, 25000, 0, {}, 1},
        {"stick up past 25000", true, InputXPad::DPAD_DOWN, 25001, 0, {}, 0},
        {"stick at -25000", true, 0, -25000, 0, {}, 1},
        {"stick down past 25000", true, InputXPad::DPAD_UP, -25001, 0, {}, 2},
        {"wheel up", false, 0, 0, 1, {}, 0},
        {"wheel down", false, 0, 0, -1, {}, 2},
        {"arrow up", false, 0, 0, 0, {DIK_DOWN, DIK_UP}, 0},
        {"forward key", false, 0, 0, -1, {forward}, 0},
        {"arrow down", false, 0, 0, 0, {DIK_UP, DIK_DOWN}, 2},
        {"backward key", false, 0, 0, 1, {backward}, 2},
        {"another key", false, 0, 0, 0, {DIK_UP, DIK_A}, 1},
    };
    m_Control.m_NumLastTimeUseActions = 3;
    m_Control.m_QuickSelectGroup = 2;
    for (const Case& k : cases)
    {
        SetPlayerPad(k.pad ? m_Pad.get() : nullptr);
        m_Pad->m_State.Gamepad.wButtons = k.buttons;
        m_Pad->m_State.Gamepad.sThumbLY = k.thumb;
        input.m_MouseWheel = k.wheel;
        input.m_nNumKeys = int32_t(k.keys.size());
        for (size_t i = 0; i < k.keys.size(); ++i)
            input.m_KeyQueue[i] = k.keys[i];
        // Each case begins with the list open, the repeat time run out and the middle entry of
        // three marked. The step is then taken in this very frame, and a move either way can be
        // told from no move.
        m_Control.m_QuickSelect = true;
        m_Control.m_QuickSelectRepeat = -1.0f;
        hud::SetActionButton(2, C::s_UseActionLabels, 3, 1, false);
        m_Control.ScrollQuickSelect(&input, 0.02f);
        EXPECT_EQ(hud::GetActionButtonSelection(2), k.selected) << k.what;
    }
    m_Control.m_QuickSelect = false;
    m_Control.m_Config = nullptr;
}

// ---- placement and spatial tests

TEST_F(Hands, PlacingThePlayerTurnsTheCameraToTheFrontAndNeverAlongTheFacing)
{
    // The four cameras stand in front of the spot, behind it, at its side and nearly behind it.
    // Whatever the start, the yaw must end at least an eighth of a turn, 0.785, away from looking
    // along the facing.
    struct Case
    {
        Vector3 camera;
        float minAway; // the camera's yaw is at least this far from looking along the facing
    };
    // The spot at the origin facing +z; cameras in front, behind and straight along it.
    const Case cases[] = {{Vector3(0.0f, 0.0f, 30.0f), 0.785f}, {Vector3(0.0f, 0.0f, -30.0f), 0.785f},
                          {Vector3(20.0f, 0.0f, 20.0f), 0.785f}, {Vector3(-3.0f, 0.0f, -40.0f), 0.785f}};
    for (const Case& k : cases)
    {
        // He starts elsewhere each time, so the check of his position shows that he was really
        // moved to the spot.
        m_Actor.GetModelNode().m_Position = Vector3(50.0f, 0.0f, 50.0f);
        m_Control.GetCamera()->SetPosition(k.camera);
        ASSERT_TRUE(m_Control.OrientPlayerPos(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), true, true));
        EXPECT_EQ(m_Actor.GetModelNode().m_Position.x, 0.0f);
        // The camera looks from its yaw; the facing's reverse is the look along the facing.
        const float yaw = m_Control.m_CameraYaw;
        const Vector3 look(-std::sin(yaw), 0.0f, std::cos(yaw));
        // Rounding can lift the product of two unit vectors slightly past 1, where the arc cosine
        // is not defined, so it is clamped first.
        const float away = std::acos(std::clamp(look.Dot(Vector3(0.0f, 0.0f, -1.0f)), -1.0f, 1.0f));
        EXPECT_GE(away, k.minAway - 1e-3f) << k.camera.x << " " << k.camera.z;
        EXPECT_NEAR(m_Control.m_CameraPitch, 0.349f, 0.18f);
    }
    // Refused in cover and while falling.
    m_Actor.SetFlag2(BaseActor::F2_WALL, true);
    EXPECT_FALSE(m_Control.OrientPlayerPos(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), true, true));
    m_Actor.SetFlag2(BaseActor::F2_WALL, false);
    m_Control.m_CurrentMoveCommand = C::MOVE_FALLING;
    EXPECT_FALSE(m_Control.OrientPlayer(Vector3(0.0f, 0.0f, 0.0f), 0.0f, false));
}

TEST_F(Hands, TheCameraYawLooksAtTheSpotFromWhereTheCameraIs)
{
    // Looking at the point 6 ahead of the spot from (-30, 0, 10): 82.4 degrees off the facing, so
    // nothing pushes it, and the yaw is a full turn less that angle.
    m_Actor.GetModelNode().m_Position = Vector3(50.0f, 0.0f, 50.0f);
    m_Control.GetCamera()->SetPosition(Vector3(-30.0f, 0.0f, 10.0f));
    ASSERT_TRUE(m_Control.OrientPlayerPos(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), true, true));
    // The point looked at is (0, 0, 6). From the camera it lies 30 to the side and 10 - 6 = 4
    // along the axis, which gives the angle of 82.4 degrees.
    EXPECT_NEAR(m_Control.m_CameraYaw, 6.2831853f - std::atan2(30.0f, 4.0f), 1e-4f);
}

// Two rays at different heights are tried, and one that gets through is enough. The low wall
// reaches 10 above the feet and stops just the lower ray; the beam begins at 10 and stops just the
// upper one; the full wall stops both.
TEST_F(Hands, TheWayToACharacterIsClearPastALowWallOrUnderABeamButNotThroughAWall)
{
    const float feet = m_Actor.GetModelNode().m_Position.y;
    SurfaceDesc::Material wall;
    struct Case
    {
        const char* what;
        float bottom, top; // of a face 20 ahead, above the feet
        bool clear;
    };
    const Case cases[] = {{"nothing", 0.0f, -1.0f, true},
                          {"a wall", -1e6f, 1e6f, false},
                          {"a low wall under the first ray", -1e6f, 10.0f, true},
                          {"a beam over the second ray", 10.0f, 1e6f, true}};
    const Vector3 to = m_Actor.GetModelNode().m_Position + Vector3(0.0f, 0.0f, 40.0f);
    for (const Case& k : cases)
    {
        m_World.trace.faces.clear();
        // A top below its bottom stands for no face at all, which is how the first case is
        // written.
        if (k.top > k.bottom)
            m_World.trace.faces.push_back(
                {m_Actor.GetModelNode().m_Position.z + 20.0f, &wall, nullptr, feet + k.bottom, feet + k.top});
        EXPECT_EQ(m_Control.IsPathClearTo(to), k.clear) << k.what;
    }
    // So short a way counts as clear without a direction having to be worked out from it.
    EXPECT_TRUE(m_Control.IsPathClearTo(m_Actor.GetModelNode().m_Position + Vector3(0.0f, 0.0f, 0.005f)))
        << "closer than 0.01";
    m_World.trace.faces.clear();
}

TEST_F(Hands, TurningToTheCoverSnapsTheLastThousandthAndOtherwiseTurnsAtMostItsRate)
{
    WallSnapHelper wall;
    wall.m_Normal = Vector3(0.0f, 0.0f, -1.0f); // he turns to face +z
    m_Control.m_SnapObject = &wall;
    const struct
    {
        float from, dt, after;
        // Within a thousandth the angle is set to the goal and the turn is over. From 1 he turns
        // by 0.75 pi a second, so by 0.2356 in 0.1 s. From 0.1 a full second would carry him past,
        // so he stops at 0, but the flag stays until the next call finds him there.
        bool turning;
    } cases[] = {{0.0005f, 0.1f, 0.0f, false}, {1.0f, 0.1f, 1.0f - 0.075f * 3.1415927f, true}, {0.1f, 1.0f, 0.0f, true}};
    for (const auto& k : cases)
    {
        m_Actor.m_Angle = k.from;
        m_Control.m_Flags |= C::F_COVERTURN;
        m_Control.TurnToSnapObject(k.dt);
        EXPECT_NEAR(m_Actor.m_Angle, k.after, 1e-5f) << k.from;
        EXPECT_EQ((m_Control.m_Flags & C::F_COVERTURN) != 0, k.turning) << k.from;
    }
    m_Control.m_SnapObject = nullptr;
}

// The plane is the normal and an offset that is added to the product: with -5, a point at z 6
// gives 1 and lies in front (1), z 4 gives -1 and lies behind (2), and z 5 gives 0, on the plane.
TEST_F(Hands, PointsAreInFrontBehindOrOnAPlane)
{
    const Vector3 n(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(C::ClassifyPoint(n, -5.0f, Vector3(0.0f, 0.0f, 6.0f)), 1);
    EXPECT_EQ(C::ClassifyPoint(n, -5.0f, Vector3(0.0f, 0.0f, 4.0f)), 2);
    EXPECT_EQ(C::ClassifyPoint(n, -5.0f, Vector3(3.0f, 1.0f, 5.0f)), 0);
}

TEST_F(Hands, LeavingCoverTurnsAwayByTheSideHeWasSnappedOn)
{
    struct Case
    {
        bool right;
        float turn;
    };
    // A quarter turn away from the wall, to the left or to the right by the side flag. The angle
    // of 0.5 at the start shows that the turn is added to the facing and does not replace it.
    const Case cases[] = {{false, -1.5707964f}, {true, 1.5707964f}};
    for (const Case& k : cases)
    {
        m_Actor.m_Angle = 0.5f;
        m_Actor.SetFlag2(BaseActor::F2_WALL, true);
        m_Actor.SetFlag2(BaseActor::F2_WALLRIGHT, k.right);
        // Everything that belongs to being in cover is set beforehand, so the checks show which
        // flags leaving clears and that the exit flag is not among them.
        m_Control.m_Flags |= C::F_WALLSNAP | C::F_WALLSNAPCROUCH | C::F_COVEREXIT;
        m_Control.m_Flags2 |= C::F2_COVERSTEPOUT;
        m_Actor.SetFlag(BaseActor::F_SMOOTHSPEED, false);
        EXPECT_TRUE(m_Control.LeaveCover(true));
        EXPECT_NEAR(m_Actor.m_Angle, 0.5f + k.turn, 1e-5f);
        EXPECT_EQ(m_Control.m_Flags & (C::F_WALLSNAP | C::F_WALLSNAPCROUCH), 0u);
        EXPECT_NE(m_Control.m_Flags & C::F_COVEREXIT, 0u) << "the exit flag stays";
        EXPECT_EQ(m_Control.m_Flags2 & C::F2_COVERSTEPOUT, 0u);
        EXPECT_EQ(m_Control.m_CoverStepSign, -1.0f);
        EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_SMOOTHSPEED));
    }
    EXPECT_FALSE(m_Control.LeaveCover(true)) << "not in cover";
}

TEST_F(Hands, LeavingCoverWithAGunHeldCloseAimsWhereTheCameraLooks)
{
    Give("Pistol", WEAPON_SLOT_PISTOL);
    Drawn(WEAPON_SLOT_PISTOL);
    struct Case
    {
        uint8_t position;
        float angle; // after leaving: the camera's yaw when the weapon was held close
    };
    // In position 1 he turns to the camera's yaw of 2 and the aim zoom goes to 1. In position 0 he
    // keeps his angle of 0.5 and the zoom stays at 0. The aim's own yaw and pitch are cleared both
    // times, as they were relative to the old stance.
    const Case cases[] = {{1, 2.0f}, {0, 0.5f}};
    for (const Case& k : cases)
    {
        m_Actor.m_Angle = 0.5f;
        m_Actor.m_WeaponPosition = k.position;
        m_Actor.m_AimYaw = 0.3f;
        m_Actor.m_AimPitch = -0.2f;
        m_Actor.SetFlag2(BaseActor::F2_WALL, true);
        m_Control.m_Flags |= C::F_WALLSNAP;
        m_Control.m_CameraYaw = 2.0f;
        m_Control.m_MoveAngle = 0.0f;
        m_Control.m_AimZoom = 0.0f;
        EXPECT_TRUE(m_Control.LeaveCover(false));
        // The angles may differ by a full turn and still mean the same facing, so the remainder is
        // compared and not the plain difference.
        EXPECT_NEAR(std::remainder(m_Actor.m_Angle - k.angle, 6.2831853f), 0.0f, 1e-4f) << int(k.position);
        EXPECT_FLOAT_EQ(m_Control.m_AimZoom, k.position == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(m_Actor.m_AimYaw, 0.0f);
        EXPECT_EQ(m_Actor.m_AimPitch, 0.0f);
    }
}

TEST_F(Hands, GlassAndSurfaceKindTwelveDoNotHideAHead)
{
    BaseCombatActor guard;
    // The guard has no level, so the test has to place him and his bones itself before his head
    // can be looked at.
    ASSERT_TRUE(guard.Initialize(nullptr, nullptr, m_Template));
    Place(guard, Vector3(0.0f, 0.0f, 100.0f));
    Vector3 head;
    if (!guard.GetHeadBonePosition(head))
        GTEST_SKIP() << "the demo figure has no head bone";
    SurfaceDesc::Material glass, twelve, wall;
    glass.m_Flags = 2;
    twelve.m_SurfaceType = 12;
    struct Case
    {
        std::vector<const SurfaceDesc::Material*> between;
        bool sees;
    };
    // Glass and kind 12 are looked through one after the other until something else is met. A face
    // without a surface hides the head like a wall, so an unknown hit is not taken for a clear
    // view.
    const Case cases[] = {{{}, true}, {{&glass}, true}, {{&twelve, &glass}, true}, {{&glass, &wall}, false},
                          {{nullptr}, false}};
    for (const Case& k : cases)
    {
        m_World.trace.faces.clear();
        float z = 30.0f;
        // The faces stand at 40, 50 and so on, all well before the head near 100.
        for (const SurfaceDesc::Material* m : k.between)
            m_World.trace.faces.push_back({z += 10.0f, m});
        EXPECT_EQ(m_Control.CanSeeHead(&guard, Vector3(0.0f, 0.0f, 0.0f)), k.sees) << k.between.size();
    }
}

TEST_F(Hands, TheAimRayPassesWindowsAndStopsAtWalls)
{
    SurfaceDesc::Material glass, wall, self;
    glass.m_Flags = 2;
    // A surface with this flag stands for the player himself here, and the trace answers with his
    // own actor although the face names no node.
    self.m_Flags = 8;
    m_Actor.m_FireOrigin = Vector3(0.0f, 10.0f, 0.0f);
    m_Actor.m_FireDirection = Vector3(0.0f, 0.0f, 1.0f);
    BaseCombatActor guard;
    ASSERT_TRUE(guard.Initialize(nullptr, nullptr, m_Template));
    // The trace finds a character from the node it hit through the level's list, so the guard has
    // to be in it. He is a local and is taken out again before the test ends.
    m_Level.m_Actors.AddTail(&guard);
    Vector3 point;
    m_World.trace.faces = {{20.0f, &glass}, {40.0f, nullptr, &guard.GetModelNode()}};
    EXPECT_EQ(m_Control.TraceAimTarget(&point, false, 100.0f), &guard);
    EXPECT_NEAR(point.z, 40.0f, 1e-4f);
    m_World.trace.faces = {{20.0f, &wall}, {40.0f, nullptr, &guard.GetModelNode()}};
    EXPECT_EQ(m_Control.TraceAimTarget(&point, false, 100.0f), nullptr);
    // Past a pane the ray goes on with the range that is left.
    m_World.trace.faces = {{20.0f, &glass}, {40.0f, nullptr, &guard.GetModelNode()}};
    // Of 45 units the pane uses up 20, and the 25 left are enough for the 20 to the guard. Of 39
    // only 19 are left and the ray falls short.
    EXPECT_EQ(m_Control.TraceAimTarget(&point, false, 45.0f), &guard);
    EXPECT_EQ(m_Control.TraceAimTarget(&point, false, 39.0f), nullptr);
    m_World.trace.faces = {{20.0f, &self}};
    EXPECT_EQ(m_Control.TraceAimTarget(&point, false, 100.0f), &m_Actor);
    // A fallen character is passed over when asked.
    m_World.trace.faces = {{40.0f, nullptr, &guard.GetModelNode()}};
    // The same hit is now refused because the second argument asks for fallen characters to be
    // passed over.
    guard.SetFlag(BaseActor::F_DISABLED, true);
    EXPECT_EQ(m_Control.TraceAimTarget(&point, true, 100.0f), nullptr);
    m_Level.m_Actors.Remove(&guard);
}

TEST_F(Hands, TurningToAFarCharacterAimsFromTheShoulderThatTheAspectWidensBelowPointSix)
{
    m_Actor.GetModelNode().m_Position = Vector3(0.0f, 0.0f, 0.0f);
    m_Actor.m_Angle = 0.0f;
    BaseCombatActor guard;
    ASSERT_TRUE(guard.Initialize(nullptr, nullptr, m_Template));
    Place(guard, Vector3(0.0f, 0.0f, 100.0f));
    m_Control.m_AimZoom = 1.0f;
    m_Control.m_CoverStepSign = 1.0f;
    const struct
    {
        // How far to the side the camera is shifted at each aspect: the plain 4 down to an aspect
        // of 0.6 itself, and more below it.
        float aspect, shoulder;
    } cases[] = {{0.75f, 4.0f}, {0.6f, 4.0f}, {0.5f, 4.5f}};
    for (const auto& k : cases)
    {
        m_Control.GetCamera()->SetProjection(C::kDefaultFov, k.aspect, 1.0f, 1000.0f);
        // Written for every aspect, so each turn starts from the same pitch and the shoulder is
        // the one thing that changes.
        m_Control.m_CameraPitch = 0.17453292f; // 10 degrees: neither moved back nor raised
        float yaw = 0.0f;
        m_Control.TurnCameraToActor(yaw, 1.0f, &guard);
        // The turn looks at his head, about 100 ahead (his idle breathes it back and forth).
        Vector3 head;
        ASSERT_TRUE(guard.GetHeadBonePosition(head));
        ASSERT_NEAR(head.z, 100.0f, 0.5f);
        // The camera is shifted sideways by the shoulder's width, so the yaw to the head ahead is
        // the small angle between the two and not 0.
        EXPECT_NEAR(yaw, std::atan2(-k.shoulder, head.z), 1e-5f) << k.aspect;
    }
}

TEST_F(Hands, TheCameraDropsAKnifeTargetOutOfSightAndChecksAgainAfterATenthOfASecond)
{
    Give("Knife", WEAPON_SLOT_KNIFE);
    Drawn(WEAPON_SLOT_KNIFE);
    ASSERT_TRUE(m_Actor.m_CurrentWeapon->CanThrow());
    m_Actor.GetModelNode().m_Position = Vector3(0.0f, 0.0f, 0.0f);
    m_Control.m_CameraYaw = 3.1415927f; // the camera behind the player, looking along +z
    BaseCombatActor guard;
    ASSERT_TRUE(guard.Initialize(nullptr, nullptr, m_Template));
    m_Level.m_Actors.AddTail(&guard);
    VmfNode& node = guard.GetModelNode();
    // Joined to the world by hand and marked as drawn in the current frame, since a character that
    // was not drawn is no target.
    node.m_World = &m_World;
    node.SetDrawFrame(m_World.GetFrameCounter());
    Place(guard, Vector3(0.0f, 11.0f, 60.0f));
    m_Control.Update(0.02f);
    ASSERT_EQ(m_Control.m_AutoTarget, &guard) << "in the open";
    EXPECT_EQ(m_Control.m_Flags & C::F_TARGETHIDDEN, 0u);
    // The character aims from the camera at the target; without one, along the camera's view.
    const Camera* camera = m_Control.GetCamera();
    const auto near = [](const Vector3& a, const Vector3& b) { return (a - b).GetLength() < 1e-4f; };
    Vector3 toTarget = m_Control.m_AutoTargetPoint - camera->GetPosition();
    toTarget = toTarget * (1.0f / toTarget.GetLength());
    // Sideways the aim turns to the target at once; its vertical part glides there (m_AimBlendY),
    // and the look pitches with it.
    const Vector3 fire = m_Actor.m_FireDirection;
    EXPECT_TRUE(near(m_Actor.m_FireOrigin, camera->GetPosition()));
    // A zero cross product says that the two directions lie on one line seen from above. The
    // positive product after it rules out that they point opposite ways.
    EXPECT_NEAR(fire.x * toTarget.z - fire.z * toTarget.x, 0.0f, 1e-4f);
    EXPECT_GT(fire.x * toTarget.x + fire.z * toTarget.z, 0.0f);
    EXPECT_NEAR(fire.y, m_Control.m_AimBlendY, 1e-6f);
    EXPECT_NEAR(fire.GetLength(), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_Actor.m_AimPitch, C::LookPitch(fire));
    EXPECT_FALSE(near(toTarget, camera->m_Direction)) << "the target lies off the view's centre";

    // A wall comes between: seen at the next check, the target is dropped until a check sees it.
    SurfaceDesc::Material glass;
    glass.m_Flags = 2u;
    using Face = HandsTrace::Face;
    // A face at 60 with the guard's own node stands for the ray reaching him. The face at 45 lies
    // between the pane and the guard, so it tells whether the ray goes on past glass.
    const Face solid{30.0f, nullptr}, pane{30.0f, &glass}, beyondPane{45.0f, nullptr},
        self{60.0f, nullptr, &node};
    struct Step
    {
        float dt;
        std::vector<Face> faces; // what the rays meet along +z
        bool target;
    };
    // Sight is checked once more than 0.1 s has gathered. The first 0.05 s are too few; 0.06 more
    // make 0.11 and the wall is noticed. After that check 0.02 s are too few again, and 0.09 more
    // bring the next one. The steps of 0.11 s each hold a check of their own.
    const Step steps[] = {
        {0.05f, {solid}, true},             // the last check was the first frame's: the target stays
        {0.06f, {solid}, false},            // checked: out of sight
        {0.02f, {}, false},                 // the wall is gone, but no check yet
        {0.09f, {}, true},                  // checked: seen again
        {0.11f, {pane}, true},              // a pane between hides nothing ...
        {0.11f, {pane, beyondPane}, false}, // ... but a wall behind it does
        {0.11f, {self}, true},              // the ray that meets the target itself sees it
    };
    for (const Step& k : steps)
    {
        m_World.trace.faces = k.faces;
        m_Control.Update(k.dt);
        EXPECT_EQ(m_Control.m_AutoTarget == &guard, k.target) << k.dt;
        EXPECT_EQ((m_Control.m_Flags & C::F_TARGETHIDDEN) != 0, !k.target) << k.dt;
        if (!k.target)
        {
            // With the target dropped, the aim goes back to the camera's view at once and does not
            // glide there.
            EXPECT_TRUE(near(m_Actor.m_FireDirection, camera->m_Direction)) << k.dt;
        }
    }
    m_World.trace.faces.clear();
    // The world and the level's list must let go of the guard before he goes out of scope.
    node.m_World = nullptr;
    m_Level.m_Actors.Remove(&guard);
}

// Towards an aim-assist target the vertical part of the aim moves at |difference| / 0.1 + 0.25 per
// second, 4 at most, and lands on the target's without overshooting; without a target the aim is
// the view. The look pitch is the aim's angle below the horizon, at most 45 degrees upwards.
TEST_F(Hands, TheAimGlidesUpAndDownToATargetAndPitchesTheLook)
{
    BaseCombatActor guard;
    const Vector3 from(0.0f, 10.0f, 0.0f);
    m_Control.GetCamera()->m_Direction = Vector3(0.0f, 0.0f, 1.0f);
    m_Control.m_AutoTarget = nullptr;
    // An old value that must not last: without a target the blend is set to the view's own height,
    // 0 here.
    m_Control.m_AimBlendY = 0.5f;
    EXPECT_EQ(m_Control.AimDirection(from, 0.1f).z, 1.0f);
    EXPECT_EQ(m_Control.m_AimBlendY, 0.0f) << "a target that comes glides from the view";

    m_Control.m_AutoTarget = &guard;
    m_Control.m_AutoTargetPoint = from + Vector3(0.0f, 50.0f, 50.0f); // 45 degrees up
    const float up = std::sqrt(0.5f);
    const struct
    {
        // The first step would run at 0.707 / 0.1 + 0.25 = 7.3 a second and is held to 4, which
        // gives 0.4. The second runs at about 3.3, adding 0.166. The third could move about 0.166
        // with only 0.141 to go, so it lands on the target's value, and the fourth stays there.
        float dt, y;
    } steps[] = {
        {0.1f, 0.4f},                                                        // far off: 4 per second
        {0.05f, 0.4f + ((up - 0.4f) / 0.1f + 0.25f) * 0.05f},                // nearer: slower
        {0.1f, up},                                                          // the step would pass it
        {0.1f, up},
    };
    for (const auto& k : steps)
    {
        const Vector3 aim = m_Control.AimDirection(from, k.dt);
        EXPECT_NEAR(aim.y, k.y, 1e-5f) << k.dt;
        EXPECT_EQ(aim.x, 0.0f);
        // The vertical part is set first and the level part is shortened to suit, so the direction
        // keeps a length of 1 on the whole glide.
        EXPECT_NEAR(aim.GetLength(), 1.0f, 1e-5f);
    }
    // Down again: the same rates the other way.
    m_Control.m_AutoTargetPoint = from + Vector3(0.0f, 0.0f, 50.0f);
    // The difference is now -0.707, too large again for the free rate, so one step goes 0.4 down,
    // to about 0.307.
    EXPECT_NEAR(m_Control.AimDirection(from, 0.1f).y, up - 0.4f, 1e-5f);
    m_Control.m_AutoTarget = nullptr;

    const struct
    {
        // Looking down counts as positive: y = -0.5 gives 30 degrees and -1 the full 90. Upwards
        // it ends at 45 degrees, so both y = 0.707 and y = 1 give the same -0.785.
        float y, pitch;
    } pitches[] = {{0.0f, 0.0f}, {-0.5f, 0.5235988f}, {-1.0f, 1.5707964f}, {up, -0.7853982f}, {1.0f, -0.7853982f}};
    // The z part is worked out to make a unit vector of each y.
    for (const auto& k : pitches)
        EXPECT_NEAR(C::LookPitch(Vector3(0.0f, k.y, std::sqrt(1.0f - k.y * k.y))), k.pitch, 1e-5f) << k.y;
}

TEST_F(Hands, AKnifeTargetsOnlyCharactersBetweenTwentyAndOneHundredFiftyUnits)
{
    Give("Knife", WEAPON_SLOT_KNIFE);
    Drawn(WEAPON_SLOT_KNIFE);
    m_Actor.GetModelNode().m_Position = Vector3(0.0f, 0.0f, 0.0f);
    Camera* camera = m_Control.GetCamera();
    camera->SetProjection(C::kDefaultFov, 0.75f, 1.0f, 1000.0f);
    BaseCombatActor guard;
    ASSERT_TRUE(guard.Initialize(nullptr, nullptr, m_Template));
    m_Level.m_Actors.AddTail(&guard);
    VmfNode& node = guard.GetModelNode();
    node.m_World = &m_World;
    node.SetDrawFrame(m_World.GetFrameCounter());
    // The camera looks level at the guard's head from behind the knife's holder, so that only the
    // distance decides.
    Place(guard, Vector3(0.0f, 0.0f, 60.0f));
    Vector3 head;
    ASSERT_TRUE(guard.GetHeadBonePosition(head));
    // The camera stands at the height of the guard's head and looks along +z, so as he moves along
    // that axis he stays near the middle of the view.
    camera->SetPosition(Vector3(0.0f, head.y, -10.0f));
    camera->SetTarget(Vector3(0.0f, head.y, 100.0f));
    struct Case
    {
        float z;
        bool target;
    };
    // The distances lie on both sides of the two limits, 15 and 25 around 20, 140 and 160 around
    // 150. The camera stands 10 behind the player, yet the limits hold for the distances given
    // here from the player.
    const Case cases[] = {{15.0f, false}, {25.0f, true}, {140.0f, true}, {160.0f, false}};
    for (const Case& k : cases)
    {
        Place(guard, Vector3(0.0f, 0.0f, k.z));
        m_Control.FindAutoTarget(0.02f, nullptr);
        EXPECT_EQ(m_Control.m_AutoTarget == &guard, k.target) << k.z;
    }
    // Off to the side: in view but outside the inner window; farther off, out of view.
    const struct
    {
        float x;
        bool inView;
    } sides[] = {{10.0f, true}, {30.0f, false}};
    // At 10 to the side he is in view but not close enough to the middle to be taken; at 30 he is
    // out of view. Neither makes a target, and the flag is what tells the two apart.
    for (const auto& side : sides)
    {
        Place(guard, Vector3(side.x, 0.0f, 60.0f));
        // Begins as the opposite of what is expected, so the check fails if the call does not
        // write it.
        bool inView = !side.inView;
        m_Control.FindAutoTarget(0.02f, &inView);
        EXPECT_EQ(m_Control.m_AutoTarget, nullptr);
        EXPECT_EQ(inView, side.inView) << side.x;
    }
    // A guard the world did not draw this frame is no target.
    Place(guard, Vector3(0.0f, 0.0f, 60.0f));
    node.SetDrawFrame(m_World.GetFrameCounter() - 1);
    m_Control.FindAutoTarget(0.02f, nullptr);
    EXPECT_EQ(m_Control.m_AutoTarget, nullptr);
    // Marked as drawn again, he is found at once. This shows that the frame mark alone made him
    // vanish, and it sets a target for sniper mode to drop.
    node.SetDrawFrame(m_World.GetFrameCounter());
    m_Control.FindAutoTarget(0.02f, nullptr);
    EXPECT_EQ(m_Control.m_AutoTarget, &guard);
    // Sniper mode looks for nobody.
    m_Control.m_Flags2 |= C::F2_SNIPERMODE;
    m_Control.FindAutoTarget(0.02f, nullptr);
    EXPECT_EQ(m_Control.m_AutoTarget, nullptr);
    m_Control.m_Flags2 &= ~C::F2_SNIPERMODE;
    node.m_World = nullptr;
    m_Level.m_Actors.Remove(&guard);
}

} // namespace
} // namespace Vesk::kavrel
