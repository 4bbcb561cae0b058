// Combat characters on the demo figure, its machine and the demo's actor and weapon templates: the
// raise, swap, hide, ready, fire and reload of the weapon in the hands through the weapon events,
// the deferred weapon actions, the combat record across a save, pickups, drops, slot refills and
// knife throws.
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/app/AIWeaponUser.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/Level.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Client/tests/WalkerTemplate.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"
#include "objects/ActorWriters.h"
#include "objects/TemplateWriters.h"
#include "support/LogLines.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using T = BaseCombatWeaponTemplate;
using AT = BaseActorTemplate;

// Binds the seed folder for the combat record. The callers drop the first four saved bytes, just
// as the load helper in the record test does, so a seed starts where LoadState starts to read.
void WriteFuzzSeed(const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed("combat_actor_state", name, bytes);
}

using ai::test::SerialSave;
using RecordLoad = ai::test::MemoryLoad;

// Keeps each message with its parameter in the order sent. Nothing clears the list during a test,
// so counts are totals since SetUp and a test that wants one step's messages has to compare before
// and after.
struct Messages : IActorListener
{
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    void OnActorEvent(uint32_t message, BaseActor*, uintptr_t param) override
    {
        got.push_back({message, param});
    }
    // Both the message and its parameter must match. A slot message for another slot, or an item
    // message for another weapon, therefore does not count.
    int Count(uint32_t m, uintptr_t param) const
    {
        int n = 0;
        for (auto& g : got)
            n += g.first == m && g.second == param ? 1 : 0;
        return n;
    }
    int Count(uint32_t m) const
    {
        int n = 0;
        for (auto& g : got)
            n += g.first == m ? 1 : 0;
        return n;
    }
};

// Stands in for the real shot function, so firing only raises a counter. The counter is static and
// outlives a test, which is why SetUp sets it back to 0.
struct Shots
{
    static inline int fired = 0;
    static void Fire(BaseCombatActor*, float, const BulletType*, const BaseCombatWeaponTemplate*) { ++fired; }
};

// Puts one actor with the demo's Player template into a bare level without a world. Time moves
// only when a test moves it: EndEvents steps the animations, m_Level.m_Time is advanced by hand,
// and Update runs only where a test calls it.
class CombatActors : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Created only when no root server exists yet. If there is one already, m_Root stays null
        // and the reset at the end of TearDown does nothing.
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        // The buffer is shared by the whole process and is not released in TearDown, so only a
        // test that finds it missing creates it, with a size of 1 << 22, or 4194304.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        // Templates and process tables are global. Clearing them first makes the lookups by name
        // find what this test loads, not what an earlier test left.
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        ASSERT_TRUE(Vesk::test::LoadDemoCombatTemplates([this](const auto& path, const auto& bytes)
                                                        { AddFile(path, bytes); }));
        // The kinds the demo does not carry: a fiber wire and a chloroform.
        VScriptSave::Block extra{VScriptSave::Block::Root{}};
        objwriters::SetTemplateClass(extra, "Weapon");
        // Both templates carry nothing but their class, which is enough for the tests of slots,
        // crouching and refused pickups.
        for (auto [name, cls] : {std::pair{"Wire", "FiberWire"}, std::pair{"Chlor", "Chloroform"}})
            objwriters::AddStringKey(*objwriters::AddTemplate(extra, "Weapon", name)->NewBlock("Properties"),
                                     "class", cls);
        AddFile("Scripts\\Templates\\TestWeapons.veskvs", objwriters::VScriptImage(extra));
        ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase,
                                                          "Scripts\\Templates\\TestWeapons.veskvs"));
        m_Template = BaseActorTemplate::Find("Player");
        ASSERT_NE(m_Template, nullptr);
        ASSERT_NE(m_Template->m_StateMachine, nullptr);
        // The shot function is a static of the weapon class, so the old one is kept here and
        // TearDown puts it back for other tests in the process.
        m_OldFire = BaseCombatWeapon::s_FireWeaponShot;
        BaseCombatWeapon::s_FireWeaponShot = Shots::Fire;
        Shots::fired = 0;
        // Weapon fire idle times are measured against this clock. It stands still while EndEvents
        // runs, so a test must add time itself before it can fire again.
        m_Level.m_Time = 10.0f;
        ASSERT_TRUE(m_Actor.Initialize(nullptr, nullptr, m_Template));
        m_Actor.m_Level = &m_Level;
        m_Actor.SetName("agent");
        // Set last, so messages sent while the actor is being initialized are not in the counts.
        m_Actor.m_EventListener = &m_Messages;
    }
    void TearDown() override
    {
        // Both actors let go of their weapons and items before anything is destroyed, because the
        // same weapons are also on the level's list and are deleted from there below. The target
        // goes through the same steps even in tests that never initialize it.
        for (BaseCombatActor* a : {m_ActorOwn.get(), m_TargetOwn.get()})
        {
            a->m_CurrentWeapon = nullptr;
            for (auto& s : a->m_WeaponSlots)
                s = nullptr;
            a->m_PickupItem = nullptr;
            a->m_PickupObject = nullptr;
            a->m_BusyObject = nullptr;
            for (BaseItem* it = a->m_Inventory; it != nullptr;)
            {
                // The next item is read before the removal, because RemoveItem takes this one out
                // of the list being walked.
                BaseItem* next = it->m_NextItem;
                it->m_VmfNode.DetachTagNode();
                static_cast<BaseActor*>(a)->RemoveItem(it);
                it = next;
            }
        }
        for (BaseCombatWeapon* w : m_Made)
        {
            w->m_VmfNode.DetachTagNode();
            // Make put each weapon on the level's list. DeleteItem is asked only for those still
            // on it.
            if (m_Level.HasItem(w))
                m_Level.DeleteItem(w);
        }
        // The actors point at the template and at the level, so they go before RemoveAll takes the
        // templates away and before the fixture's level is destroyed. The root server goes last of
        // all.
        m_ActorOwn.reset();
        m_TargetOwn.reset();
        BaseCombatWeapon::s_FireWeaponShot = m_OldFire;
        ILoad::ClearPointers();
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        ModelTest::TearDown();
        m_Root.reset();
    }
    // Creates a weapon that belongs to the level but to no actor, with no place in a world. Two
    // calls with the same name give two separate weapons of one template, which the pickup tests
    // rely on.
    BaseCombatWeapon* Make(const char* name)
    {
        auto* w = static_cast<BaseCombatWeapon*>(m_Factory.Allocate(0));
        ItemInitParams params;
        params.m_Flags = ITEMINIT_NO_WORLD;
        // EXPECT and not ASSERT, since gtest's ASSERT macros can only be used in functions that
        // return void. After a failure the weapon is still listed and returned, so TearDown can
        // deal with it.
        EXPECT_TRUE(w->Initialize(&m_Level, &params, GetWeaponTemplateManager()->Find(name)));
        m_Level.m_WeaponItems.AddTail(w);
        m_Made.push_back(w);
        return w;
    }
    // A weapon of the template in the actor's inventory and, when given, in that slot.
    BaseCombatWeapon* Give(BaseCombatActor& a, const char* name, int32_t slot)
    {
        BaseCombatWeapon* w = Make(name);
        // The weapon must be in the inventory first: SetWeaponSlot refuses a weapon the actor does
        // not own. With slot -1 it stays in the inventory only, as a spare.
        EXPECT_TRUE(a.AddItem(w));
        if (slot >= 0)
        {
            EXPECT_TRUE(a.SetWeaponSlot(slot, w));
        }
        return w;
    }
    // Steps the animator by 0.05 until no event runs, at most 400 times, so up to 20 seconds of
    // animation. An event started by the end of another is played too, such as the raise that
    // follows a hide. The limit ends the loop when an event never finishes; that is not reported
    // here but shows in the checks that follow.
    void EndEvents(BaseActor& a)
    {
        for (int i = 0; i < 400 && a.GetAnimContext().GetNumRunningEvents() > 0; ++i)
            a.GetAnimContext().m_AnimatorContext.Update(0.05f);
    }
    // Gives the id of the first running event, or -1 when none runs. Ev returns a byte from 0 to
    // 255, so -1 can't be taken for an event of the template.
    int RunningEvent() const
    {
        const auto& c = const_cast<BaseCombatActor&>(m_Actor).GetAnimContext();
        return c.GetNumRunningEvents() > 0 ? c.GetRunningEvent(0)->EventID : -1;
    }
    // Reads the template's table of weapon kind by action. An action without an event holds
    // AT::kNone.
    uint8_t Ev(uint32_t kind, uint32_t action) const { return m_Template->m_WeaponEvents[kind][action]; }
    // Raises the slot's weapon and plays the raise to its end.
    void Raised(int32_t slot, int32_t position = BaseCombatActor::kDefaultPosition)
    {
        // A failed ASSERT in here leaves only this helper, not the test that called it. The test
        // goes on with whatever state the failed raise left.
        ASSERT_TRUE(m_Actor.RaiseWeaponSlot(slot, position));
        EndEvents(m_Actor);
        ASSERT_NE(m_Actor.m_CurrentWeapon, nullptr);
    }

    std::unique_ptr<RootServer> m_Root;
    BaseActorTemplate* m_Template = nullptr;
    Level m_Level;
    WeaponFactory m_Factory;
    Messages m_Messages;
    std::unique_ptr<BaseCombatActor> m_ActorOwn = std::make_unique<BaseCombatActor>();
    std::unique_ptr<BaseCombatActor> m_TargetOwn = std::make_unique<BaseCombatActor>();
    // Members are initialized in the order of their declaration, so the two references must stay
    // below the pointers they are bound to. After TearDown resets the pointers, the references
    // must not be used.
    BaseCombatActor& m_Actor = *m_ActorOwn;
    BaseCombatActor& m_Target = *m_TargetOwn;
    // A plain list for TearDown, filled by Make. The weapons themselves are deleted through the
    // level.
    std::vector<BaseCombatWeapon*> m_Made;
    BaseCombatWeapon::FireShotFn m_OldFire = nullptr;
};

TEST_F(CombatActors, TheDemoTemplatesHaveTheirWeaponEventsAndTags)
{
    for (uint32_t kind : {AT::WK_PISTOL, AT::WK_RIFLE, AT::WK_KNIFE, AT::WK_CHLOR})
    {
        SCOPED_TRACE(kind);
        EXPECT_NE(Ev(kind, AT::WA_RAISE), AT::kNone);
        EXPECT_NE(Ev(kind, AT::WA_HIDE), AT::kNone);
    }
    EXPECT_NE(Ev(AT::WK_PISTOL, AT::WA_FIRE), AT::kNone);
    EXPECT_NE(Ev(AT::WK_RIFLE, AT::WA_STANDBY), AT::kNone);
    // This difference decides how a raise ends: without a standby event the pistol is ready when
    // its raise is over, while the rifle needs a further event, as the tests below show.
    EXPECT_EQ(Ev(AT::WK_PISTOL, AT::WA_STANDBY), AT::kNone);
    EXPECT_NE(m_Actor.GetSlotTag(WEAPON_SLOT_PISTOL), 255u);
    EXPECT_NE(m_Actor.GetSlotTag(WEAPON_SLOT_SHOULDER), 255u);
    // 255 means the slot has no tag on the model. RaiseWeaponSlot refuses the same slot 5 in the
    // next test.
    EXPECT_EQ(m_Actor.GetSlotTag(5), 255u);
    EXPECT_NE(m_Template->m_Notifys[1], AT::kNone) << "ShowHideWeapon";
    EXPECT_NE(m_Template->m_Notifys[9], AT::kNone) << "RaiseFire";
}

TEST_F(CombatActors, SlotsTakeOnlyTheirOwnersWeaponsAndTellTheListener)
{
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], pistol);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_WEAPONS, 0x10100u), 1);
    EXPECT_TRUE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN) << "pistols hide in the holster";
    ASSERT_NE(m_Actor.GetSlotTag(WEAPON_SLOT_CHLOROFORM), 255u);
    BaseCombatWeapon* chlor = Give(m_Actor, "Chlor", WEAPON_SLOT_CHLOROFORM);
    EXPECT_TRUE(chlor->m_VmfNode.GetFlags() & INode::HIDDEN) << "the chloroform always hides";
    // A slotted weapon hangs on the actor's model by its tag even while it is hidden, so showing
    // it later needs only the flag to change.
    EXPECT_EQ(chlor->m_VmfNode.GetParentTagNode(), &m_Actor.GetModelNode());
    EXPECT_EQ(pistol->m_VmfNode.GetParentTagNode(), &m_Actor.GetModelNode());
    // This pistol comes straight from Make and was never added to the inventory, so the slot must
    // refuse it even though the template is a known one.
    BaseCombatWeapon* foreign = Make("Pistol");
    EXPECT_FALSE(m_Actor.SetWeaponSlot(WEAPON_SLOT_KNIFE, foreign));
    test::LogLines log;
    // The two values just outside the valid range, which runs from 0 to WEAPON_MAX_SLOTS - 1. The
    // pistol is owned, so only the index can be the reason for the refusal.
    EXPECT_FALSE(m_Actor.SetWeaponSlot(-1, pistol));
    EXPECT_FALSE(m_Actor.SetWeaponSlot(WEAPON_MAX_SLOTS, pistol));
    EXPECT_FALSE(m_Actor.RaiseWeaponSlot(5));
    EXPECT_FALSE(m_Actor.RaiseWeaponSlot(-1));
    EXPECT_FALSE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_KNIFE)) << "an empty slot";
    // Null is a valid argument: it empties the slot and also takes the old weapon's node off the
    // model.
    EXPECT_TRUE(m_Actor.SetWeaponSlot(WEAPON_SLOT_PISTOL, nullptr));
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], nullptr);
    EXPECT_EQ(pistol->m_VmfNode.GetParentTagNode(), nullptr);
}

TEST_F(CombatActors, APistolIsRaisedThroughItsEventAndShownAtTheNotify)
{
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL));
    // The weapon counts as in the hands from the moment the raise starts, although it is not ready
    // yet. Code that needs a usable weapon has to look at the raising flag or m_WeaponReady, not
    // just at m_CurrentWeapon.
    EXPECT_EQ(m_Actor.m_CurrentWeapon, pistol);
    EXPECT_EQ(m_Actor.GetCurrentWeaponSlot(), WEAPON_SLOT_PISTOL);
    EXPECT_TRUE(m_Actor.m_CombatFlags & COMBAT_RAISING);
    // The node waits here until the notify in the raise animation shows it. By the end of the
    // event the pointer is null again and the hidden flag is gone.
    EXPECT_EQ(m_Actor.m_ShowWeaponNode, &pistol->m_VmfNode);
    EXPECT_TRUE(m_Actor.IsWeaponActionBlocked());
    EXPECT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL)) << "already in the hands";
    EndEvents(m_Actor);
    EXPECT_FALSE(m_Actor.m_CombatFlags & COMBAT_RAISING);
    EXPECT_TRUE(m_Actor.m_WeaponReady) << "no Standby event: ready at the raise's end";
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_WEAPONUP));
    EXPECT_EQ(m_Actor.m_ShowWeaponNode, nullptr);
    EXPECT_FALSE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN);

    // Hiding: the node stays visible until the HIDW event ends.
    ASSERT_TRUE(m_Actor.HideWeapon());
    // Hiding works the other way round from raising: the hands are empty at once, and only the
    // node lingers in m_HideWeaponNode until the event is over.
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    EXPECT_EQ(m_Actor.m_HideWeaponNode, &pistol->m_VmfNode);
    EXPECT_FALSE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN);
    EndEvents(m_Actor);
    EXPECT_TRUE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN);
    EXPECT_EQ(m_Actor.m_HideWeaponNode, nullptr);
    EXPECT_FALSE(m_Actor.HideWeapon()) << "empty hands";
}

TEST_F(CombatActors, ARifleSwapsToThePistolWithoutHidingAtTheSamePosition)
{
    BaseCombatWeapon* rifle = Give(m_Actor, "Rifle", WEAPON_SLOT_SHOULDER);
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    EXPECT_FALSE(rifle->m_VmfNode.GetFlags() & INode::HIDDEN) << "rifles hang on the body";
    Raised(WEAPON_SLOT_SHOULDER);
    // The default raise leaves the rifle at position 0. The next call asks for position 0
    // explicitly, and that match is what makes it a direct swap.
    EXPECT_EQ(m_Actor.m_WeaponPosition, 0);
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL, 0));
    EXPECT_EQ(RunningEvent(), Ev(AT::WK_PISTOL, AT::WA_RAISE)) << "the raise itself, no hide first";
    EXPECT_EQ(m_Actor.m_CurrentWeapon, pistol);
    EXPECT_EQ(m_Actor.m_HideWeaponNode, nullptr) << "the rifle does not hide";
    EXPECT_EQ(m_Actor.m_ShowWeaponNode, &pistol->m_VmfNode);
    EndEvents(m_Actor);
    EXPECT_FALSE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN);
    EXPECT_FALSE(rifle->m_VmfNode.GetFlags() & INode::HIDDEN);

    // A default raise back is no swap: the pistol is lowered and hidden first, the rifle raised
    // when the hide ends.
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_SHOULDER));
    EXPECT_EQ(RunningEvent(), Ev(AT::WK_PISTOL, AT::WA_HIDE));
    // The flag marks a raise that waits for the hide. EndEvents then plays both, since the end of
    // the hide starts the raise within the same loop.
    EXPECT_TRUE(m_Actor.m_CombatFlags & COMBAT_RAISE_PENDING);
    EndEvents(m_Actor);
    EXPECT_EQ(m_Actor.m_CurrentWeapon, rifle);
    EXPECT_TRUE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN);
}

TEST_F(CombatActors, MeleeRaisesCrouchAndTheKnifeFromTheChloroformKeepsTheCrouch)
{
    Give(m_Actor, "Chlor", WEAPON_SLOT_CHLOROFORM);
    BaseCombatWeapon* knife = Give(m_Actor, "Knife", WEAPON_SLOT_KNIFE);
    Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    Raised(WEAPON_SLOT_CHLOROFORM);
    EXPECT_EQ(m_Actor.m_StandType, STAND_CROUCH);
    // The stance message carries 1 for the crouch here and 0 for standing up further down.
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_STANCE, 1), 1);
    EXPECT_TRUE(m_Actor.m_WeaponReady) << "melee weapons are ready at once";

    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_KNIFE));
    EndEvents(m_Actor);
    EXPECT_EQ(m_Actor.m_CurrentWeapon, knife);
    EXPECT_EQ(m_Actor.m_StandType, STAND_CROUCH);
    // The chloroform's hide would normally stand the actor up and the knife's raise crouch him
    // again. The absence of a message with 0 proves that he never stood up in between, and the
    // flag that held the stance must be cleared by the end.
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_STANCE, 0), 0);
    EXPECT_FALSE(m_Actor.m_CombatFlags & COMBAT_KEEP_STANCE);

    // The pistol from the knife: the knife's hide stands the actor up.
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL));
    EndEvents(m_Actor);
    EXPECT_EQ(m_Actor.m_StandType, STAND_STAND);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_STANCE, 0), 1);

    // Snapped to a wall, a melee raise does not crouch.
    ASSERT_TRUE(m_Actor.HideWeapon());
    EndEvents(m_Actor);
    // Set while the hands are empty, so the knife's raise starts at the wall and leaves the stance
    // alone.
    m_Actor.SetFlag2(BaseActor::F2_WALL, true);
    Raised(WEAPON_SLOT_KNIFE);
    EXPECT_EQ(m_Actor.m_StandType, STAND_STAND);
}

TEST_F(CombatActors, ARaiseWaitingForTheHideHoldsUpOnlyAFirearmAwayFromAWall)
{
    Give(m_Actor, "Knife", WEAPON_SLOT_KNIFE);
    Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    Give(m_Actor, "Chlor", WEAPON_SLOT_CHLOROFORM);
    const struct
    {
        // The weapon in slot from is raised completely, then slot to is asked for. up is the state
        // of F_WEAPONUP expected while the first weapon is still being hidden: knife to pistol
        // gives true, the same change at a wall gives false, and a change to a melee weapon gives
        // false.
        int32_t from, to;
        bool wall, up;
    } cases[] = {
        {WEAPON_SLOT_KNIFE, WEAPON_SLOT_PISTOL, false, true},
        {WEAPON_SLOT_KNIFE, WEAPON_SLOT_PISTOL, true, false},
        {WEAPON_SLOT_PISTOL, WEAPON_SLOT_KNIFE, false, false},
        {WEAPON_SLOT_PISTOL, WEAPON_SLOT_CHLOROFORM, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << (c.wall ? " at a wall" : ""));
        Raised(c.from);
        // Set only after the first weapon is up, so that the wall affects the change being tested
        // and not the raise that prepares it.
        m_Actor.SetFlag2(BaseActor::F2_WALL, c.wall);
        ASSERT_TRUE(m_Actor.RaiseWeaponSlot(c.to));
        EXPECT_TRUE(m_Actor.m_CombatFlags & COMBAT_RAISE_PENDING) << "the hide runs first";
        EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
        EXPECT_EQ(m_Actor.HasFlag(BaseActor::F_WEAPONUP), c.up);
        EndEvents(m_Actor);
        // EndEvents does not call Update. An Update of zero length and a second EndEvents play out
        // what the hide left waiting, so the next case does not start in the middle of a raise.
        m_Actor.Update(0.0f);
        EndEvents(m_Actor);
        if (m_Actor.m_CurrentWeapon != nullptr)
        {
            // Leaves empty hands for the next case. The instant hide is refused while an event
            // runs, so a failure here means the steps above did not finish the raise.
            ASSERT_TRUE(m_Actor.HideWeaponNow());
        }
        m_Actor.SetFlag2(BaseActor::F2_WALL, false);
        // A raised knife or chloroform leaves the actor crouched, which would carry over into the
        // next case.
        m_Actor.SetStandType(STAND_STAND);
    }
}

TEST_F(CombatActors, TheRifleWaitsForItsStandbyEventToBeReady)
{
    Give(m_Actor, "Rifle", WEAPON_SLOT_SHOULDER);
    Raised(WEAPON_SLOT_SHOULDER);
    EXPECT_FALSE(m_Actor.m_WeaponReady);
    // False does not mean that nothing happened. The call has started the standby event and set
    // F_WEAPONUP, and readiness follows when the event ends.
    EXPECT_FALSE(m_Actor.SetWeaponReady(true));
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_WEAPONUP));
    EXPECT_EQ(RunningEvent(), Ev(AT::WK_RIFLE, AT::WA_STANDBY));
    EXPECT_FALSE(m_Actor.SetWeaponReady(true)) << "refused while the event runs";
    EndEvents(m_Actor);
    EXPECT_TRUE(m_Actor.m_WeaponReady);
    // Lowering runs the Down event; a hide meanwhile waits for it as a deferred action.
    EXPECT_TRUE(m_Actor.SetWeaponReady(false));
    EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_WEAPONUP));
    // Refused for now because the Down event is running. The weapon stays in the hands.
    EXPECT_FALSE(m_Actor.HideWeapon());
    EndEvents(m_Actor);
    EXPECT_FALSE(m_Actor.m_WeaponReady);
    // EndEvents ran no Update, so the weapon has not been put away in the meantime. With empty
    // hands this call would answer false.
    EXPECT_TRUE(m_Actor.HideWeapon());
}

TEST_F(CombatActors, FiringAnswers255ZeroOrOne)
{
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    EXPECT_EQ(m_Actor.TryFireWeapon(), 0) << "empty hands";
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL));
    EXPECT_EQ(m_Actor.TryFireWeapon(), 0) << "not ready during the raise";
    EndEvents(m_Actor);
    // Two rounds, enough for the two real shots below: the first leaves 1, the second leaves 0,
    // and the third try finds the clip empty and answers 1.
    pistol->SetCount(2);
    EXPECT_EQ(m_Actor.TryFireWeapon(), 255);
    EXPECT_TRUE(m_Actor.m_FirePrimary);
    EXPECT_EQ(Shots::fired, 1);
    // 255 is returned for a held trigger as well as for a new shot, so a caller can't count shots
    // by the return value. Only the shot function tells them apart.
    EXPECT_EQ(m_Actor.TryFireWeapon(), 255) << "the trigger is held";
    EXPECT_EQ(Shots::fired, 1) << "without a second shot";
    EndEvents(m_Actor);
    EXPECT_FALSE(m_Actor.m_FirePrimary) << "a single-shot weapon lets go at the FIRE event's end";
    EXPECT_EQ(m_Actor.TryFireWeapon(), 0) << "within its fire idle time";
    // The FIRE event is over, but the clock has not moved since the shot. One second is more than
    // the pistol's idle time.
    m_Level.m_Time += 1.0f;
    EXPECT_EQ(m_Actor.TryFireWeapon(), 255);
    EndEvents(m_Actor);
    m_Level.m_Time += 1.0f;
    EXPECT_EQ(pistol->GetCount(), 0);
    EXPECT_EQ(m_Actor.TryFireWeapon(), 1) << "an empty clip only clicks";
    EXPECT_EQ(Shots::fired, 2);
    // A jump blocks firing and reloading alike, and it comes before the empty clip: the same call
    // answered 1 a moment ago and now answers 0.
    m_Actor.SetFlag(BaseActor::F_JUMP, true);
    EXPECT_EQ(m_Actor.TryFireWeapon(), 0);
    EXPECT_FALSE(m_Actor.ReloadWeapon(nullptr, 0, true));
    m_Actor.SetFlag(BaseActor::F_JUMP, false);

    // The reload: its event, the listener's start and done messages, the clip refilled.
    ASSERT_TRUE(m_Actor.ReloadWeapon(nullptr, 0, true));
    EXPECT_TRUE(m_Actor.m_CombatFlags & COMBAT_RELOADING);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_RELOAD_STARTED, reinterpret_cast<uintptr_t>(pistol)), 1);
    // Checked before the event has played: the rounds are in the clip as soon as the reload
    // starts, while the done message and the end of COMBAT_RELOADING come with the event's end.
    EXPECT_EQ(pistol->GetCount(), 8);
    EXPECT_FALSE(m_Actor.ReloadWeapon(nullptr, 0, true)) << "during the reload's event";
    EndEvents(m_Actor);
    EXPECT_FALSE(m_Actor.m_CombatFlags & COMBAT_RELOADING);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_RELOAD_DONE, reinterpret_cast<uintptr_t>(pistol)), 1);
}

TEST_F(CombatActors, AOneBulletRifleChambersEachRoundAndStaysEmptyUntilReloaded)
{
    BaseCombatWeapon* rifle = Give(m_Actor, "Rifle", WEAPON_SLOT_SHOULDER);
    Raised(WEAPON_SLOT_SHOULDER);
    m_Actor.SetWeaponReady(true);
    EndEvents(m_Actor);
    // With two rounds, the first shot leaves 1 and the end of FIRE chambers it, which clears the
    // flag. The second shot leaves 0, nothing can be chambered, and the flag stays until a reload.
    rifle->SetCount(2);
    const uint8_t bullet = m_Template->m_Events[4];
    ASSERT_NE(bullet, AT::kNone);
    ASSERT_EQ(m_Actor.TryFireWeapon(), 255);
    EXPECT_TRUE(rifle->m_Flags & BaseCombatWeapon::F_SHOW_BULLET_ON_RELOAD);
    EndEvents(m_Actor); // FIRE ends: a round is chambered (RBLT)
    EXPECT_FALSE(rifle->m_Flags & BaseCombatWeapon::F_SHOW_BULLET_ON_RELOAD);
    m_Level.m_Time += 1.0f;
    ASSERT_EQ(m_Actor.TryFireWeapon(), 255);
    EndEvents(m_Actor);
    EXPECT_EQ(rifle->GetCount(), 0);
    EXPECT_TRUE(rifle->m_Flags & BaseCombatWeapon::F_SHOW_BULLET_ON_RELOAD) << "the last round left none";
    // Unlike the pistol, which answers 1 on an empty clip, this rifle answers 0. Repeating it with
    // a second between tries shows that neither time nor another attempt makes it ready again.
    for (int i = 0; i < 3; ++i)
    {
        m_Level.m_Time += 1.0f;
        EXPECT_EQ(m_Actor.TryFireWeapon(), 0);
    }
    EXPECT_EQ(Shots::fired, 2);
    ASSERT_TRUE(m_Actor.ReloadWeapon(nullptr, 0, false));
    EndEvents(m_Actor);
    m_Level.m_Time += 1.0f;
    EXPECT_EQ(m_Actor.TryFireWeapon(), 255);
}

TEST_F(CombatActors, ThePlayersRaiseFireNotifyLetsOneShotPassTheRaise)
{
    // Set before the raise, since the player's raise takes the path that grants the early shot.
    // The second half of the test repeats the raise without the flag.
    m_Actor.SetFlag(BaseActor::F_PLAYER, true);
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    pistol->SetCount(8);
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL));
    EXPECT_TRUE(m_Actor.m_WeaponReady) << "the close raise of a ready-pose template is ready at once";
    EXPECT_EQ(m_Actor.TryFireWeapon(), 0) << "before the notify the raise holds the shot";
    // Steps the animator once by 0.2 instead of using EndEvents, to stop between the notify and
    // the end of the raise. If the animation were shorter, the ASSERT on COMBAT_RAISING below
    // would stop the test.
    m_Actor.GetAnimContext().m_AnimatorContext.Update(0.2f); // past "RaiseFire", before the end
    ASSERT_TRUE(m_Actor.m_CombatFlags & COMBAT_RAISING);
    EXPECT_TRUE(m_Actor.m_CombatFlags & COMBAT_FIRE_ON_RAISE);
    EXPECT_EQ(m_Actor.TryFireWeapon(), 255);
    EXPECT_EQ(Shots::fired, 1);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_SHOT_FIRED), 1);
    EXPECT_FALSE(m_Actor.m_FirePrimary) << "a forced shot holds no trigger";
    // The shot has used up the permission, so the raise blocks firing again until it ends.
    EXPECT_EQ(m_Actor.TryFireWeapon(), 0) << "once only";

    // Another character's raise gets no such pass.
    m_Actor.SetFlag(BaseActor::F_PLAYER, false);
    // The player flag is already off here, but this raise was begun with it. It has to finish
    // before the hide can start.
    EndEvents(m_Actor);
    ASSERT_TRUE(m_Actor.HideWeapon());
    EndEvents(m_Actor);
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL));
    m_Actor.GetAnimContext().m_AnimatorContext.Update(0.2f);
    EXPECT_FALSE(m_Actor.m_CombatFlags & COMBAT_FIRE_ON_RAISE);
}

TEST_F(CombatActors, ARaiseRightThatCannotBeTakenFallsBackToTheRaiseWithEmptyHands)
{
    Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    // "RaiseRight" names no event the machine can take: with empty hands the plain raise runs
    // (it used to start over for ever).
    m_Actor.m_CombatFlags |= COMBAT_RAISE_RIGHT;
    // Writes into the loaded template, which the actors share. The change lasts until TearDown
    // removes the templates; the next SetUp loads them afresh.
    const_cast<uint8_t&>(m_Template->m_WeaponEvents[AT::WK_PISTOL][AT::WA_RAISE_RIGHT]) = 200;
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL, 0));
    EXPECT_EQ(RunningEvent(), Ev(AT::WK_PISTOL, AT::WA_RAISE));
}

TEST_F(CombatActors, InstantChangesWaitForTheEventAndTheHolsterShowsItsWeapon)
{
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    ASSERT_TRUE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL));
    // A refused instant hide must leave everything as it was, so the pistol is still the current
    // weapon and its raise can go on.
    EXPECT_FALSE(m_Actor.HideWeaponNow()) << "during the raise";
    EXPECT_EQ(m_Actor.m_CurrentWeapon, pistol);
    EndEvents(m_Actor);
    ASSERT_TRUE(m_Actor.HideWeaponNow());
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    EXPECT_FALSE(m_Actor.m_WeaponReady);
    EXPECT_EQ(m_Actor.GetAnimContext().GetNumRunningEvents(), 0) << "no hide animation";
    EXPECT_TRUE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN);
    EXPECT_FALSE(m_Actor.HideWeaponNow()) << "empty hands";

    ASSERT_TRUE(m_Actor.AttachToHolster(pistol));
    // Putting the pistol into its slot hid it, but AttachToHolster shows it. The weapon must
    // belong to the actor, which is why the fresh one from Make is refused below.
    EXPECT_FALSE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN);
    EXPECT_EQ(pistol->m_VmfNode.GetParentTagNode(), &m_Actor.GetModelNode());
    EXPECT_FALSE(m_Actor.AttachToHolster(Make("Pistol"))) << "another's weapon";

    // A raise event the machine refuses leaves the hands empty.
    const_cast<uint8_t&>(m_Template->m_WeaponEvents[AT::WK_PISTOL][AT::WA_RAISE]) = 250;
    // Both raise entries are made unusable, so the raise can't get through by the close variant.
    // The failed call must then clear the weapon and its event table together.
    const_cast<uint8_t&>(m_Template->m_WeaponEvents[AT::WK_PISTOL][AT::WA_RAISE_CLOSE]) = 250;
    EXPECT_FALSE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL));
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    EXPECT_EQ(m_Actor.m_CurrentWeaponEvents, nullptr);
}

TEST_F(CombatActors, ARaiseThatCannotBeQueuedReportsFailure)
{
    Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    Give(m_Actor, "Knife", WEAPON_SLOT_KNIFE);
    Raised(WEAPON_SLOT_KNIFE);
    // Fills the queue to its last place, so that the raise, which has to wait for the knife's
    // hide, finds no room.
    for (int i = 0; i < BaseActor::ACTION_QUEUE_SIZE; ++i)
        ASSERT_TRUE(m_Actor.QueueDeferredAction(0, 1));
    test::LogLines log;
    // The knife's hide starts, but the pistol's raise has no room to wait in.
    EXPECT_FALSE(m_Actor.RaiseWeaponSlot(WEAPON_SLOT_PISTOL));
    EXPECT_TRUE(log.Contains("deferred action queue full"));
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
}

TEST_F(CombatActors, TheCombatRecordKeepsAHideInProgressAndDropsALostWeapon)
{
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    Raised(WEAPON_SLOT_PISTOL);
    ASSERT_TRUE(m_Actor.HideWeapon());
    ASSERT_EQ(m_Actor.m_HideWeaponNode, &pistol->m_VmfNode);
    m_Actor.m_FireDirection = Vector3(0.0f, 0.0f, 1.0f);
    m_Actor.m_FireOrigin = Vector3(1.0f, 2.0f, 3.0f);
    // Must come before SaveState: it marks the nodes the actor refers to, so that they are saved
    // as pointers and can be found again by id.
    m_Actor.PrepareSave();
    EXPECT_TRUE(pistol->m_VmfNode.GetFlags() & INode::SAVE_POINTER);
    // The trigger bytes each keep their own value.
    m_Actor.m_FirePrimary = true;
    m_Actor.m_AutomaticFire = true;
    m_Actor.m_WeaponPosition = 3;
    const uint32_t combatFlags = m_Actor.m_CombatFlags;
    SerialSave save;
    ASSERT_TRUE(m_Actor.SaveState(&save));
    m_Actor.m_FirePrimary = false;
    m_Actor.m_AutomaticFire = false;
    m_Actor.m_WeaponPosition = 0;
    // Skips the same four leading bytes as the load helper below, so the seed holds exactly what
    // LoadState is given.
    WriteFuzzSeed("hide_in_progress.bin", std::vector<uint8_t>(save.bytes.begin() + 4, save.bytes.end()));
    const uint32_t pistolId = save.ids[static_cast<const void*>(pistol)];
    // The weapon and its node are saved under separate ids, because the slot refers to the weapon
    // and m_HideWeaponNode to the node. The check for a nonzero id makes sure the node really was
    // recorded.
    const uint32_t nodeId = save.ids[static_cast<const void*>(&pistol->m_VmfNode)];
    ASSERT_NE(nodeId, 0u);

    auto load = [&](BaseCombatActor& a, const std::vector<uint8_t>& bytes)
    {
        // These actors never go through Initialize, so the template is set by hand before the
        // record is read. The name appears in the warnings checked further down.
        a.m_Template = m_Template;
        a.SetName("agent");
        RecordLoad in(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
        return a.LoadState(&in);
    };
    {
        BaseCombatActor back;
        ASSERT_TRUE(load(back, save.bytes));
        // Loading has two phases. LoadState leaves ids in the pointer members, the objects are
        // registered under those ids, and RestorePointers exchanges one for the other. The cast
        // gives the registry the weapon as an ObjectClass pointer, while the node is registered as
        // itself.
        ILoad::RegisterPointer(static_cast<ObjectClass*>(pistol), pistolId);
        ILoad::RegisterPointer(&pistol->m_VmfNode, nodeId);
        back.RestorePointers();
        EXPECT_EQ(back.m_WeaponSlots[WEAPON_SLOT_PISTOL], pistol);
        EXPECT_EQ(back.m_HideWeaponNode, &pistol->m_VmfNode);
        EXPECT_EQ(back.m_CurrentWeapon, nullptr);
        EXPECT_EQ(back.m_FireOrigin.y, 2.0f);
        EXPECT_EQ(back.m_FireDirection.z, 1.0f);
        EXPECT_EQ(back.m_CombatFlags, combatFlags);
        EXPECT_TRUE(back.m_FirePrimary);
        EXPECT_TRUE(back.m_AutomaticFire);
        EXPECT_FALSE(back.m_StopFirePending);
        EXPECT_FALSE(back.m_WeaponReady);
        EXPECT_EQ(back.m_WeaponPosition, 3);
        back.m_FirePrimary = false;
        // Ends the hide on the loaded actor by hand. He plays no animation here, so this shows
        // that the restored node pointer is enough to finish what was saved half done.
        back.OnAnimationEvent(EVENT_HIDW, 0, false);
        EXPECT_TRUE(pistol->m_VmfNode.GetFlags() & INode::HIDDEN);
        // The pistol still belongs to m_Actor, so the second actor gives it up before he is
        // destroyed at the end of this block.
        back.m_WeaponSlots[WEAPON_SLOT_PISTOL] = nullptr;
        // The registry is global. Ids left in it would be found by the next block, which registers
        // another object under the same id.
        ILoad::ClearPointers();
    }

    {
        // A damaged record whose weapon id names the weapon's node: no object, a warning.
        BaseCombatActor wrong;
        ASSERT_TRUE(load(wrong, save.bytes));
        ILoad::RegisterPointer(&pistol->m_VmfNode, pistolId);
        test::LogLines log;
        wrong.RestorePointers();
        EXPECT_EQ(wrong.m_WeaponSlots[WEAPON_SLOT_PISTOL], nullptr);
        EXPECT_TRUE(log.Contains("WARNING: Failed to restore weaponslot(1) pointer for actor agent"));
        ILoad::ClearPointers();
    }

    // The weapon in the hands is not among the loaded objects.
    EndEvents(m_Actor);
    Raised(WEAPON_SLOT_PISTOL);
    SerialSave again;
    ASSERT_TRUE(m_Actor.SaveState(&again));
    WriteFuzzSeed("pistol_in_hands.bin", std::vector<uint8_t>(again.bytes.begin() + 4, again.bytes.end()));
    BaseCombatActor lost;
    ASSERT_TRUE(load(lost, again.bytes));
    test::LogLines log;
    // Nothing has been registered since the last ClearPointers, so neither the current weapon nor
    // the slot can be resolved. Each becomes null with its own warning, and the event table goes
    // with the weapon.
    lost.RestorePointers();
    EXPECT_EQ(lost.m_CurrentWeapon, nullptr);
    EXPECT_EQ(lost.m_CurrentWeaponEvents, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to restore currentweapon pointer for actor (agent)"));
    EXPECT_TRUE(log.Contains("WARNING: Failed to restore weaponslot(1) pointer for actor agent"));

    // A record cut short, or without its code, is refused.
    std::vector<uint8_t> cut(again.bytes.begin(), again.bytes.end() - 3);
    BaseCombatActor shortOne;
    EXPECT_FALSE(load(shortOne, cut));
}

TEST_F(CombatActors, DeferredActionsRestoreTheirObjects)
{
    BaseCombatWeapon* pistol = Make("Pistol");
    ILoad::RegisterPointer(static_cast<ObjectClass*>(pistol), 7);
    struct Case
    {
        // The first three values are the action as loaded, the rest what must come out. Id 7 is
        // the registered pistol and becomes its address. Ids 8 and 9 are unknown, fail and become
        // 0. An unknown message such as 0x1234 fails with its parameters untouched, and so does
        // the unknown kind 11.
        int32_t kind;
        uintptr_t p1, p2;
        bool failed;
        uintptr_t want1, want2;
    } cases[] = {
        {2, ACTOR_MSG_RELOAD_DONE, 7, false, ACTOR_MSG_RELOAD_DONE, reinterpret_cast<uintptr_t>(pistol)},
        {2, ACTOR_MSG_RELOAD_DONE, 8, true, ACTOR_MSG_RELOAD_DONE, 0},
        {2, 0x1234, 7, true, 0x1234, 7},
        {DEFERRED_RAISE, 1, 0, false, 1, 0},
        {DEFERRED_DROP_WEAPON, 0, 0, false, 0, 0},
        {DEFERRED_PICKUP, 7, 0, false, reinterpret_cast<uintptr_t>(pistol), 0},
        {DEFERRED_PICKUP, 9, 0, true, 0, 0},
        {11, 0, 0, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        DeferredAction a{c.kind, c.p1, c.p2};
        // The result is true when restoring failed, the opposite of most calls in these tests. The
        // action is changed in place, so each case works on its own copy.
        EXPECT_EQ(m_Actor.RestoreDeferredAction(a), c.failed) << c.kind << " " << c.p1;
        EXPECT_EQ(a.Param1, c.want1) << c.kind;
        EXPECT_EQ(a.Param2, c.want2) << c.kind;
    }
}

// ---- pickups and drops ----

TEST_F(CombatActors, ASecondRifleIsPickedUpAnimatedButForgottenWhenInstant)
{
    BaseCombatWeapon* first = Give(m_Actor, "Rifle", WEAPON_SLOT_SHOULDER);
    Raised(WEAPON_SLOT_SHOULDER);
    BaseCombatWeapon* second = Make("Rifle");
    // Snapped to a wall the pickup is instant: the rifle in the hands stays, the new one is left.
    m_Actor.SetFlag2(BaseActor::F2_WALL, true);
    // True here does not mean the weapon was taken: it still has no owner afterwards. A caller
    // that needs to know must look at the owner.
    EXPECT_TRUE(m_Actor.PickUp(second));
    EXPECT_EQ(m_Actor.m_CurrentWeapon, first);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER], first);
    EXPECT_EQ(second->GetActorOwner(), nullptr);
    EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_BUSY));
    m_Actor.SetFlag2(BaseActor::F2_WALL, false);

    // Animated: the rifle in the hands is put away at once; the pick's end drops it and slots the new one.
    ASSERT_TRUE(m_Actor.PickUp(second));
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    EXPECT_EQ(m_Actor.m_PickupObject, second);
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_BUSY));
    // Set only while the pick is playing, and cleared again once the weapon has its new owner.
    EXPECT_TRUE(second->HasItemFlag(ITEMFLAG_PICKUP_DISABLED));
    EndEvents(m_Actor);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER], second);
    EXPECT_EQ(second->GetActorOwner(), &m_Actor);
    // The old rifle stays with the actor until the end of the pick, although it has left the
    // hands. Then both rifles change place in one step.
    EXPECT_EQ(first->GetActorOwner(), nullptr);
    EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_BUSY));
    EXPECT_FALSE(second->HasItemFlag(ITEMFLAG_PICKUP_DISABLED));
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_WEAPONS, 0xFFFF0100u), 1);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_ITEM_PICKED, reinterpret_cast<uintptr_t>(second)), 1);
}

TEST_F(CombatActors, ASecondPistolWaitsInTheInventoryAndRefillsTheSlot)
{
    BaseCombatWeapon* first = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    BaseCombatWeapon* second = Make("Pistol");
    ASSERT_TRUE(m_Actor.PickUp(second));
    EndEvents(m_Actor);
    EXPECT_EQ(second->GetActorOwner(), &m_Actor);
    // A pistol goes into the inventory without touching an occupied slot, unlike the second rifle
    // above, which pushes the first one out.
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], first);
    EXPECT_EQ(m_Actor.FindNextWeapon(first), second);
    EXPECT_EQ(m_Actor.FindInventoryWeapon(T::CLASS_PISTOL, second->GetWeaponTemplate()->m_WeaponId, first,
                                          false, true),
              second);
    // With second as the weapon to pass over, nothing is found, although first has the same class
    // and id and is in the inventory too. The result depends on which weapon is passed, so the
    // search is not the same in both directions.
    EXPECT_EQ(m_Actor.FindInventoryWeapon(T::CLASS_PISTOL, second->GetWeaponTemplate()->m_WeaponId, second,
                                          false, true),
              nullptr);
    // Asked for ammunition: rounds in the clip or carried count, none at all does not.
    const int32_t clip = second->GetCount(), carried = second->m_SavedOnly;
    // With the ammunition argument set, 0 and 0 finds nothing, while 3 in the clip or 5 carried is
    // enough on its own.
    for (auto [inClip, spare, found] : {std::tuple{0, 0, false}, std::tuple{3, 0, true}, std::tuple{0, 5, true}})
    {
        second->SetCount(inClip);
        second->m_SavedOnly = spare;
        EXPECT_EQ(m_Actor.FindInventoryWeapon(T::CLASS_PISTOL, second->GetWeaponTemplate()->m_WeaponId, first,
                                              true, true) == second,
                  found)
            << inClip << " in the clip, " << spare << " carried";
    }
    second->SetCount(clip);
    second->m_SavedOnly = carried;
    // Dropping the slotted pistol moves the spare into the slot at once, without an event. After
    // that there is no further weapon to follow it.
    ASSERT_TRUE(m_Actor.DropItem(first, nullptr));
    EXPECT_EQ(first->GetActorOwner(), nullptr);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], second);
    EXPECT_EQ(m_Actor.FindNextWeapon(second), nullptr);
}

TEST_F(CombatActors, PickupsChooseTheirEventByHeightAndRefuseSomeKinds)
{
    const struct
    {
        float height;
        // An index into the template's m_Events and not an event id. The change lies exactly at 6:
        // 5.99 still takes entry 19, and 6.0 already takes entry 20.
        uint32_t event;
    } heights[] = {{0.0f, 19}, {5.99f, 19}, {6.0f, 20}, {20.0f, 20}};
    for (const auto& h : heights)
    {
        BaseCombatWeapon* knife = Make("Knife");
        knife->m_VmfNode.m_Position.y = h.height;
        // Changing m_Position alone is not enough; the node's transform has to be rebuilt before
        // the pickup measures the height.
        knife->m_VmfNode.UpdateLocalTransform();
        ASSERT_TRUE(m_Actor.PickUp(knife)) << h.height;
        EXPECT_EQ(RunningEvent(), m_Template->m_Events[h.event]) << h.height;
        // Each pick has to end before the next knife, since the check above looks at the first
        // running event.
        EndEvents(m_Actor);
        EXPECT_EQ(knife->GetActorOwner(), &m_Actor);
    }
    EXPECT_FALSE(m_Actor.CanPickUp(Make("Grenade")));
    EXPECT_TRUE(m_Actor.CanPickUp(Make("Knife")));
    EXPECT_FALSE(m_Actor.PickUp(Make("Wire")));
    EXPECT_FALSE(m_Actor.PickUp(Make("Chlor")));
    EXPECT_FALSE(m_Actor.PickUp(nullptr));
}

TEST_F(CombatActors, AKnifeFromTheInventoryIsThrownAndTheOneInTheHandsStays)
{
    ASSERT_TRUE(m_Target.Initialize(nullptr, nullptr, m_Template));
    m_Target.m_Level = &m_Level;
    BaseCombatWeapon* inHands = Give(m_Actor, "Knife", WEAPON_SLOT_KNIFE);
    BaseCombatWeapon* spare = Give(m_Actor, "Knife", -1);
    Raised(WEAPON_SLOT_KNIFE);
    // Giving the knives has already sent slot messages, so the count is taken here and compared
    // with one more after the throw.
    const int slotMessages = m_Messages.Count(ACTOR_MSG_WEAPONS, 0x20100u);
    EXPECT_FALSE(m_Actor.StartKnifeThrow(spare, nullptr));
    ASSERT_TRUE(m_Actor.StartKnifeThrow(spare, &m_Target));
    EXPECT_TRUE(m_Actor.m_CombatFlags & COMBAT_KNIFE_THROW);
    EXPECT_EQ(m_Actor.m_ThrowTarget, &m_Target);
    EndEvents(m_Actor);
    EXPECT_FALSE(m_Actor.m_CombatFlags & COMBAT_KNIFE_THROW);
    EXPECT_EQ(m_Actor.m_CurrentWeapon, inHands);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_KNIFE], inHands);
    for (BaseItem* it = m_Actor.m_Inventory; it != nullptr; it = it->m_NextItem)
        EXPECT_NE(it, spare) << "out of the inventory";
    // The thrown knife has left the inventory but still names its thrower and its target. An owner
    // is therefore no proof that a weapon is in that actor's inventory.
    EXPECT_EQ(spare->GetActorOwner(), &m_Actor) << "the thrower is kept";
    EXPECT_EQ(spare->GetThrowTarget(), &m_Target);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_WEAPONS, 0x20100u), slotMessages + 1);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_KNIFE_THROWN, reinterpret_cast<uintptr_t>(spare)), 1);
    constexpr int32_t kKnivesThrown = 8; // the level's counter: only the player's throws count
    EXPECT_EQ(m_Level.GetStatistics().values[kKnivesThrown], 0u);

    // The knife in the hands itself: the hands are empty afterwards.
    m_Actor.SetFlag(BaseActor::F_PLAYER, true);
    ASSERT_TRUE(m_Actor.StartKnifeThrow(inHands, &m_Target));
    EndEvents(m_Actor);
    m_Actor.SetFlag(BaseActor::F_PLAYER, false);
    EXPECT_EQ(m_Level.GetStatistics().values[kKnivesThrown], 1u);
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_KNIFE], nullptr);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_WEAPONS, 0x20101u), 1);
}

TEST_F(CombatActors, TheWeaponInTheHandsIsDroppedThroughTheDropEvent)
{
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    Raised(WEAPON_SLOT_PISTOL);
    ASSERT_TRUE(m_Actor.DropCurrentWeapon(nullptr));
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    // While the drop event runs, the weapon is in neither hand but held in m_BusyObject. The owner
    // and the slot are checked only after the event, when the weapon is really let go.
    EXPECT_EQ(m_Actor.m_BusyObject, static_cast<ObjectClass*>(pistol));
    EndEvents(m_Actor);
    EXPECT_EQ(m_Actor.m_BusyObject, nullptr);
    EXPECT_EQ(pistol->GetActorOwner(), nullptr);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_PISTOL], nullptr);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_ITEM_DROPPED, reinterpret_cast<uintptr_t>(pistol)), 1);
    EXPECT_FALSE(m_Actor.DropCurrentWeapon(nullptr)) << "empty hands";
}

// An AI controller that holds whatever weapon it is given.
struct HoldingWeaponUser final : ai::IWeaponUser
{
    void SetCommand(uint32_t, BaseActor*) override {}
    bool CanAttract(BaseActor*) override { return false; }
    BaseActor* GetCommandActor() override { return nullptr; }
    const char* GetName() override { return nullptr; }
    BaseEntity* GetWeapon() override { return held; }
    void SetWeapon(BaseEntity* w) override
    {
        held = w;
        // Counts the calls apart from the stored weapon, so a test can tell an untouched
        // controller from one that was handed the same weapon again.
        ++calls;
    }
    BaseEntity* held = nullptr;
    int calls = 0;
};

TEST_F(CombatActors, ThrowingTheWeaponAwayEmptiesItsSlot)
{
    BaseCombatWeapon* rifle = Give(m_Actor, "Rifle", WEAPON_SLOT_SHOULDER);
    Raised(WEAPON_SLOT_SHOULDER);
    HoldingWeaponUser user;
    user.held = rifle;
    m_Actor.m_AIWeaponUser = &user;
    m_Actor.DropHandItems();
    // The controller is a local of this test, while the actor lives on into TearDown, so the
    // pointer must be taken back here.
    m_Actor.m_AIWeaponUser = nullptr;
    // No event is played before these checks: the throw empties the hands, the slot and the owner
    // within the call, unlike the drop through the drop event.
    EXPECT_EQ(m_Actor.m_CurrentWeapon, nullptr);
    EXPECT_EQ(m_Actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER], nullptr);
    EXPECT_EQ(rifle->GetActorOwner(), nullptr);
    EXPECT_EQ(rifle->m_VmfNode.GetParentTagNode(), nullptr);
    EXPECT_EQ(m_Messages.Count(ACTOR_MSG_WEAPONS, 0xFFFF0100u), 1);
    EXPECT_EQ(user.held, nullptr) << "the AI controller lets go of the thrown weapon";
}

TEST_F(CombatActors, AThrownWeaponLeavesTheAIControllersOtherWeaponAlone)
{
    BaseCombatWeapon* pistol = Give(m_Actor, "Pistol", WEAPON_SLOT_PISTOL);
    BaseCombatWeapon* rifle = Give(m_Actor, "Rifle", WEAPON_SLOT_SHOULDER);
    Raised(WEAPON_SLOT_PISTOL);
    HoldingWeaponUser user;
    // The controller holds the rifle while the pistol is in the hands. The throw must compare the
    // two and leave the controller alone, so SetWeapon is not called even once.
    user.held = rifle;
    m_Actor.m_AIWeaponUser = &user;
    m_Actor.ThrowCurrentWeapon(nullptr);
    m_Actor.m_AIWeaponUser = nullptr;
    EXPECT_EQ(pistol->GetActorOwner(), nullptr);
    EXPECT_EQ(user.held, rifle);
    EXPECT_EQ(user.calls, 0);
}

// A world whose sweeps stop at a fraction of their way.
class ShortSweeps : public SimpleWorld
{
public:
    struct Trace : ITraceCollision
    {
        // Reports a hit for every sweep and puts the end point at the chosen part of the way: with
        // a fraction of 0.5, a sweep of 10 units ends after 5. The radius, the flags and the
        // filter play no part.
        bool CheckSphere(float, const Vector3& start, const Vector3& end, Vector3* out, int32_t,
                         ISweepTouchCallback*, const TraceFilter*) override
        {
            ++sweeps;
            if (out != nullptr)
                *out = start + (end - start) * fraction;
            return true;
        }
        float fraction = 1.0f;
        int sweeps = 0;
    };
    // Every context id gets the same trace, so its counter sees all sweeps made through this
    // world.
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    Trace trace;
};

TEST_F(CombatActors, EquipmentIsPickedUpByItsAnimationLinkAndWallRules)
{
    auto make = [](const char* name, const char* anim, uint32_t category, uint32_t link, uint32_t flags)
    {
        auto t = std::make_unique<BaseEquipmentTemplate>();
        t->SetName(name);
        std::strcpy(t->m_PickupAnim, anim);
        t->m_CategoryId = category;
        // 0xFFFFFFFF is used by the templates without a link. With any other value the item needs
        // a held item of that category: Linked asks for 7, so Held7 lets it be taken and Held8
        // does not.
        t->m_LinkCategory = link;
        t->m_Flags = flags;
        return t;
    };
    const auto plain = make("Plain", "", 1, 0xFFFFFFFFu, 0);
    const auto wallOk = make("WallOk", "", 1, 0xFFFFFFFFu, BaseEquipmentTemplate::EQF_PICKUP_CAN_WALL);
    const auto animated = make("Animated", "Anything", 1, 0xFFFFFFFFu, 0);
    const auto unknownAnim = make("Unknown", "Nothing", 1, 0xFFFFFFFFu, 0);
    const auto linked = make("Linked", "", 1, 7, 0);
    const auto held7 = make("Held7", "", 7, 0xFFFFFFFFu, 0);
    const auto held8 = make("Held8", "", 8, 0xFFFFFFFFu, 0);
    const struct
    {
        const BaseEquipmentTemplate* item;
        const BaseEquipmentTemplate* held; // null: empty hands
        bool wall;
        bool can;
    } cases[] = {
        {plain.get(), nullptr, false, true},
        {plain.get(), nullptr, true, false}, // at a wall only what allows it
        {wallOk.get(), nullptr, true, true},
        {animated.get(), nullptr, false, true},     // its "Pickup_" event is on the machine
        {unknownAnim.get(), nullptr, false, false}, // its event is not
        {linked.get(), nullptr, false, false},      // linked: only onto a held item of that category
        {linked.get(), held7.get(), false, true},
        {linked.get(), held8.get(), false, false},
        {plain.get(), plain.get(), false, false}, // a second of what is held
        {plain.get(), wallOk.get(), false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.item->GetName() << " held " << (c.held != nullptr ? c.held->GetName() : "-")
                     << " wall " << c.wall);
        BaseEquipment item, held;
        item.m_Template = const_cast<BaseEquipmentTemplate*>(c.item);
        held.m_Template = const_cast<BaseEquipmentTemplate*>(c.held);
        // For rows with empty hands the local item exists but is not given to the actor, so its
        // null template is not looked at through him.
        m_Actor.m_PickupItem = c.held != nullptr ? &held : nullptr;
        m_Actor.SetFlag2(BaseActor::F2_WALL, c.wall);
        EXPECT_EQ(m_Actor.CanPickUp(&item), c.can);
    }
    // The last pointer set in the loop refers to an item that no longer exists, so it is cleared
    // before TearDown.
    m_Actor.m_PickupItem = nullptr;
    m_Actor.SetFlag2(BaseActor::F2_WALL, false);
}

TEST_F(CombatActors, APickupsHeightIsMeasuredFromTheCharactersFeet)
{
    // Standing 10 units up, a knife at 14 lies at his feet (under 6) and one at 16 on a table.
    m_Actor.m_VmfNode.m_Position.y = 10.0f;
    m_Actor.m_VmfNode.UpdateLocalTransform();
    // Both heights would count as high if measured from the ground. From the feet, 14 - 10 = 4 is
    // under the limit of 6 and takes entry 19, while 16 - 10 = 6 reaches it and takes entry 20.
    for (const auto& [height, event] : {std::pair{14.0f, 19u}, std::pair{16.0f, 20u}})
    {
        BaseCombatWeapon* knife = Make("Knife");
        knife->m_VmfNode.m_Position.y = height;
        knife->m_VmfNode.UpdateLocalTransform();
        ASSERT_TRUE(m_Actor.PickUp(knife)) << height;
        EXPECT_EQ(RunningEvent(), m_Template->m_Events[event]) << height;
        EndEvents(m_Actor);
    }
}

TEST_F(CombatActors, HeldEquipmentIsDroppedByThePlayerOnlyWhereThereIsRoom)
{
    ShortSweeps world;
    m_Level.m_World = &world;
    BaseEquipmentTemplate bagTemplate;
    bagTemplate.SetName("Bag");
    std::strcpy(bagTemplate.m_PickupAnim, "Bag");
    bagTemplate.m_DropTestDist = 10.0f;
    const struct
    {
        bool player;
        // Of the 10 units, 0.989 leaves 9.89 free and is refused, while 0.995 leaves 9.95 and
        // passes, so a small shortfall is tolerated. In the last row another character drops the
        // item with only 5 units free, because no sweep is made for him.
        float fraction; // of the 10 units the sweep gets free
        bool dropped;
    } cases[] = {{true, 0.5f, false}, {true, 0.989f, false}, {true, 0.995f, true}, {false, 0.5f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.player << " " << c.fraction);
        BaseEquipment bag;
        bag.m_Template = &bagTemplate;
        ASSERT_TRUE(m_Actor.AddItem(&bag));
        m_Actor.m_PickupItem = &bag;
        m_Actor.SetFlag(BaseActor::F_PLAYER, c.player);
        world.trace.fraction = c.fraction;
        world.trace.sweeps = 0;
        EXPECT_EQ(m_Actor.DropPickupItemAnimated(nullptr, true, false), c.dropped);
        // One sweep for the player and none for others, so the last row does not succeed by the
        // world's answer but by not asking it.
        EXPECT_EQ(world.trace.sweeps, c.player ? 1 : 0);
        EXPECT_EQ(m_Actor.m_PickupItem == nullptr, c.dropped);
        EXPECT_EQ(bag.GetActorOwner() == nullptr, c.dropped);
        // A refused drop leaves the bag in the inventory. The bag is a local of this pass, so it
        // has to come out of the actor's list before it is destroyed.
        if (bag.GetActorOwner() != nullptr)
            static_cast<BaseActor&>(m_Actor).RemoveItem(&bag);
        // A completed drop may have put the bag into the world, which outlives this pass, so it is
        // taken out again before it is destroyed.
        bag.DetachFromWorld();
        m_Actor.m_PickupItem = nullptr;
    }

    // Dropped through DropItem, the held item goes with the drop animation: it leaves the hand
    // when the animation's event ends.
    ASSERT_NE(m_Template->m_Events[15], AT::kNone) << "DropAnything";
    m_Actor.SetFlag(BaseActor::F_PLAYER, false);
    BaseEquipment bag;
    bag.m_Template = &bagTemplate;
    ASSERT_TRUE(m_Actor.AddItem(&bag));
    m_Actor.m_PickupItem = &bag;
    // True means that the drop was started. The item stays in the hand, with its owner, until the
    // event is over.
    EXPECT_TRUE(m_Actor.DropItem(&bag, nullptr));
    EXPECT_EQ(m_Actor.m_PickupItem, &bag) << "still in the hand while the animation runs";
    EndEvents(m_Actor);
    EXPECT_EQ(m_Actor.m_PickupItem, nullptr);
    EXPECT_EQ(bag.GetActorOwner(), nullptr);
    if (bag.GetActorOwner() != nullptr)
        static_cast<BaseActor&>(m_Actor).RemoveItem(&bag);
    bag.DetachFromWorld();
    m_Actor.m_PickupItem = nullptr;
    // The world is a local of this test, and the level is still used in TearDown to delete the
    // weapons.
    m_Level.m_World = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
