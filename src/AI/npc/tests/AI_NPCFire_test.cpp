/*
 * Tests the NPC's fire part: the weapon events a policy asks for, when a shot is allowed, and how
 * aim, bursts and pauses come out. Most tests hand the npcparts functions a Fire without an NPC, a
 * Frame describing the shooter and a RecordingNPC that collects the requests. Where state has to
 * come from a character, a real NPC is built on a BaseCombatActor, and a read must follow the
 * changes to that actor before Fire shows them. The AI clock and the connected timers are shared
 * between tests, so TearDown puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"
#include "AI/actors/AI_NPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_Space.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseEntity.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Fire = BaseNPC::Fire;
using npcparts::Frame;

// The character an AI object stands for, built before the object.
struct ActorHolder
{
    BaseCombatActor m_Actor;
};

// An AI object standing at a point, 4 units wide and 18 high.
class Standing : private ActorHolder, public Object
{
public:
    // ActorHolder is listed before Object, so m_Actor is already constructed when its address goes
    // to Object's constructor, and it is destroyed after Object.
    Standing(uint32_t type, Manager* manager, const Vector3& at) : Object(type, &m_Actor, manager)
    {
        // The eye is 17 above the feet and the box top 18, so a level ray from a barrel at 15
        // meets the box of an object standing at the same height.
        m_Position = at;
        m_SightPoint = at + Vector3(0.0f, 17.0f, 0.0f);
        m_Box = Box3{at + Vector3(-2.0f, 0.0f, -2.0f), at + Vector3(2.0f, 18.0f, 2.0f)};
    }
};

// A player of the manager standing at a point, 4 units wide and 18 high, in a stance.
class PlacedPlayer : public Player
{
public:
    PlacedPlayer(BaseEntity* entity, Manager* manager, const Vector3& at, uint8_t stance)
        : Player(entity, manager, 0)
    {
        m_Position = at;
        m_SightPoint = at + Vector3(0.0f, 17.0f, 0.0f);
        m_Box = Box3{at + Vector3(-2.0f, 0.0f, -2.0f), at + Vector3(2.0f, 18.0f, 2.0f)};
        // CanShoot's result depends on this value: 3 lowers the box of a player close by, while 0
        // and 2 leave it at full height.
        m_Stance = stance;
    }
};

// Records the weapon events, animations and animation events the fire part asks for.
struct RecordingNPC : npcparts::IFireNPC
{
    // Requests are kept in the order they arrive, so a test can compare the whole list and notice
    // an extra or repeated one.
    std::vector<int32_t> events;
    std::vector<std::string> animations, animationEvents;
    // The answer CommandsPending gives; a test sets it to stand for an animation command that has
    // not finished.
    bool pending = false;
    void QueueEvent(int32_t id) override { events.push_back(id); }
    bool CommandsPending() override { return pending; }
    void PlayCustomAnimation(const char* c) override { animations.emplace_back(c); }
    void SendAnimationEvent(const char* n) override { animationEvents.emplace_back(n); }
};

class NPCFireTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Times in the tests count from this 100; steps such as 100.2 or 101 are moments shortly
        // after the start.
        SetAITime(100.0f);
        SetAITimeStep(1.0f / 30.0f);
        // Wide enough for the objects the tests insert into the space, which stand at most 40
        // units from the origin.
        space.SetBounds(Box3{{-1000.0f, -100.0f, -1000.0f}, {1000.0f, 100.0f, 1000.0f}});
        // The NPC at the origin faces +z, its weapon ray from the chest along +z.
        frame.position = Vector3(0.0f, 0.0f, 0.0f);
        frame.self = &self;
        fire.m_WeaponOrigin = Vector3(0.0f, 15.0f, 0.0f);
        fire.m_WeaponDirection = Vector3(0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        // These calls are static and act on state shared between tests, so they run after each
        // one, also when a load was refused halfway.
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(0.0f);
        SetAITimeStep(0.0f);
    }
    // A weapon in hand: ready, with rounds, of a class.
    void Arm(bool ready, int32_t weaponClass = Fire::WEAPON_CLASS_RIFLE)
    {
        fire.m_Weapon = fire.m_ActiveWeapon = &weapon;
        fire.m_WeaponClass = fire.m_ActiveClass = weaponClass;
        // Assigned, not added: arming again drops flags such as WF_CLIP_EMPTY or WF_ACTOR_RAY that
        // an earlier case left. Tests that need an extra flag therefore set it after Arm.
        fire.m_WeaponFlags = Fire::WF_HAS_WEAPON | (ready ? Fire::WF_READY : 0u);
        if (weaponClass == Fire::WEAPON_CLASS_MACHINEGUN)
            fire.m_WeaponFlags |= Fire::WF_HAND_MACHINEGUN | Fire::WF_ACTIVE_MACHINEGUN;
    }
    // A null object gives a target with neither object nor point, which CanShoot and Aim refuse.
    Fire::Target At(Object* o)
    {
        Fire::Target t;
        t.object = o;
        return t;
    }

    // Must stay the first member: space refers into the manager, and self and fire are built with
    // its address. Members are destroyed in reverse order, so the manager also outlives them.
    Manager manager;
    Space& space = *manager.GetComponent<Space>();
    Standing self{Object::OBJECT_TYPE_NPC, &manager, {0.0f, 0.0f, 0.0f}};
    BaseCombatWeapon weapon;
    // The second argument is null, so this Fire has no NPC behind it; frame supplies the shooter's
    // state and a RecordingNPC takes the requests.
    Fire fire{&manager, nullptr};
    Frame frame;
    RecordingNPC npc;
};

TEST_F(NPCFireTest, WeaponEventsByFirePolicy)
{
    // EMPTY does not mean unarmed: the setup below still gives an active weapon and WF_HAS_WEAPON,
    // and only m_Weapon, the one in hand, stays null.
    enum Hand
    {
        EMPTY,
        LOWERED,
        RAISED,
        RAISED_EMPTY_CLIP,
        LOWERED_EMPTY_CLIP,
    };
    // An empty clip in a raised weapon takes two steps under READY_TO_FIRE: the cancel comes
    // first, and the reload is asked for once the weapon is lowered. A number that is no fire
    // policy gives no events, like IDLE.
    const struct
    {
        uint32_t policy;
        Hand hand;
        std::vector<int32_t> events;
    } cases[] = {
        {BaseNPC::FIRE_POLICY_IDLE, RAISED, {}},
        {BaseNPC::FIRE_POLICY_NEUTRAL, RAISED, {BaseNPC::EVENT_CANCEL_READY_TO_FIRE}},
        {BaseNPC::FIRE_POLICY_NEUTRAL, LOWERED, {BaseNPC::EVENT_HIDE_WEAPON}},
        {BaseNPC::FIRE_POLICY_NEUTRAL, EMPTY, {}},
        {BaseNPC::FIRE_POLICY_READY_TO_FIRE, EMPTY, {BaseNPC::EVENT_READY_TO_FIRE}},
        {BaseNPC::FIRE_POLICY_READY_TO_FIRE, LOWERED, {BaseNPC::EVENT_READY_TO_FIRE}},
        {BaseNPC::FIRE_POLICY_READY_TO_FIRE, RAISED, {}},
        {BaseNPC::FIRE_POLICY_READY_TO_FIRE, RAISED_EMPTY_CLIP, {BaseNPC::EVENT_CANCEL_READY_TO_FIRE}},
        {BaseNPC::FIRE_POLICY_READY_TO_FIRE, LOWERED_EMPTY_CLIP, {BaseNPC::EVENT_RELOAD_WEAPON}},
        {BaseNPC::FIRE_POLICY_ATTENTIVE, EMPTY, {BaseNPC::EVENT_RAISE_WEAPON}},
        {BaseNPC::FIRE_POLICY_ATTENTIVE, RAISED, {BaseNPC::EVENT_CANCEL_READY_TO_FIRE}},
        {BaseNPC::FIRE_POLICY_ATTENTIVE, LOWERED, {}},
        {BaseNPC::FIRE_POLICY_ATTENTIVE_CLOSEOBJECT, EMPTY, {BaseNPC::EVENT_WEAPON_CLOSEOBJECT}},
        {BaseNPC::FIRE_POLICY_ATTENTIVE_CLOSEOBJECT, LOWERED, {BaseNPC::EVENT_WEAPON_CLOSEOBJECT}},
        {BaseNPC::FIRE_POLICY_AGGRESIVE, LOWERED_EMPTY_CLIP, {BaseNPC::EVENT_RELOAD_WEAPON}},
        {BaseNPC::FIRE_POLICY_AGGRESIVE, LOWERED, {BaseNPC::EVENT_READY_TO_FIRE}},
        {0x80077, RAISED, {}}, // not a fire policy
    };
    for (const auto& c : cases)
    {
        // A new Fire for each case, so that no policy or flag carries over from the row before.
        Fire f(&manager, nullptr);
        f.SetFirePolicy(c.policy);
        f.m_WeaponFlags = Fire::WF_HAS_WEAPON;
        f.m_ActiveWeapon = &weapon;
        if (c.hand != EMPTY)
            f.m_Weapon = &weapon;
        if (c.hand == RAISED || c.hand == RAISED_EMPTY_CLIP)
            f.m_WeaponFlags |= Fire::WF_READY;
        if (c.hand == RAISED_EMPTY_CLIP || c.hand == LOWERED_EMPTY_CLIP)
            f.m_WeaponFlags |= Fire::WF_CLIP_EMPTY;
        RecordingNPC r;
        // The last argument is false here, where no shot is expected, and true in the burst test.
        // Raising the weapon does not depend on it: AGGRESIVE with a lowered weapon still asks for
        // EVENT_READY_TO_FIRE.
        npcparts::UpdateFire(f, frame, r, false);
        EXPECT_EQ(r.events, c.events) << std::hex << c.policy << " hand " << c.hand;
    }
}

TEST_F(NPCFireTest, ShootingFromACustomAnimationReloadsAnEmptyClipOnceAndNotByHand)
{
    // The weapon is up with an empty clip, yet the reload is asked for directly, without the
    // cancel that READY_TO_FIRE sends first. The other rows each give one reason to hold the
    // reload back.
    const struct
    {
        const char* name;
        uint32_t flags;
        bool pending;
        std::vector<int32_t> events;
    } cases[] = {
        {"empty clip", Fire::F_CUSTOM_FIRE_SENT, false, {BaseNPC::EVENT_RELOAD_WEAPON}},
        {"reload already sent", Fire::F_RELOAD_SENT, false, {}},
        {"manual reload", Fire::F_MANUAL_RELOAD, false, {}},
        {"an animation command pending", 0, true, {}},
    };
    for (const auto& c : cases)
    {
        Fire f(&manager, nullptr);
        f.SetFirePolicy(BaseNPC::FIRE_POLICY_AGGRESIVE_CUSTOM);
        f.m_Weapon = f.m_ActiveWeapon = &weapon;
        f.m_WeaponFlags = Fire::WF_HAS_WEAPON | Fire::WF_READY | Fire::WF_CLIP_EMPTY;
        // Written after SetFirePolicy, so that the update starts from exactly the flags of the
        // case, whatever the setter stored.
        f.m_Flags = c.flags;
        RecordingNPC r;
        r.pending = c.pending;
        npcparts::UpdateFire(f, frame, r, true);
        EXPECT_EQ(r.events, c.events) << c.name;
        EXPECT_TRUE(r.animations.empty()) << c.name;
        if (!c.events.empty())
        {
            // Masking two flags and comparing with one checks both: the reload is marked as sent,
            // which keeps the next update from repeating it, and the mark of the sent shot is
            // gone.
            EXPECT_EQ(f.m_Flags & (Fire::F_RELOAD_SENT | Fire::F_CUSTOM_FIRE_SENT), Fire::F_RELOAD_SENT)
                << c.name;
        }
    }
}

// An NPC whose animation queue the test fills.
class PhasedNPC : public NPC
{
public:
    using NPC::NPC;
    // The queue is a protected part of the NPC, hence the derived class. Phases stand in the order
    // they are pushed, so the first one pushed is the front.
    void QueuePhase(uint32_t flags)
    {
        AnimationState::AC phase;
        phase.Flags = flags;
        m_AnimationState.AnimationQueue.PushBack(phase);
    }
    void QueueEventId(int32_t id)
    {
        BaseActorEvent event;
        event.Id = id;
        m_ActorEvents.PushBack(event);
    }
    // A shot from a custom animation is visible only as an actor event: a custom animation event
    // whose first parameter word is the code FIRE. The search goes through all waiting events,
    // because a case may have queued another one before it.
    bool SentFire() const
    {
        for (uint32_t i = 0; i < NumActorEvents(); ++i)
            if (GetActorEvent(i)->Id == EVENT_CUSTOM_ANIMATION_EVENT &&
                GetActorEvent(i)->Param.words[0] == StringToFourCC("FIRE"))
                return true;
        return false;
    }
};

TEST_F(NPCFireTest, ShootingFromACustomAnimationWaitsOnlyForACommandThatIsNotPlayingYet)
{
    using AC = BaseNPC::AnimationState::AC;
    // The target stands towards -z because the default ray for a torso angle of 0 points that way;
    // the fixture's own +z ray is not used by this NPC.
    Standing target(Object::OBJECT_TYPE_PLAYER, &manager, {0.0f, 0.0f, -40.0f});
    // The shot goes out when the queue is empty or holds only a playing phase that is not the way
    // in. One phase that has not started is enough to hold it, as in {F_PLAYING, 0}. Of the
    // waiting events, the two animation ones hold it and the drop does not.
    const struct
    {
        const char* name;
        std::vector<uint32_t> phases;
        int32_t queued; // an actor event waiting, 0 none
        bool fires;
    } cases[] = {
        {"nothing queued", {}, 0, true},
        {"the custom state plays", {AC::F_PLAYING}, 0, true},
        {"it plays its way in", {AC::F_PLAYING | AC::F_TRANSITION_IN}, 0, false},
        {"it has not started", {0}, 0, false},
        {"its state waits behind the way in", {AC::F_PLAYING, 0}, 0, false},
        {"a custom animation waits", {AC::F_PLAYING}, BaseNPC::EVENT_CUSTOM_ANIMATION, false},
        {"an animation command waits", {AC::F_PLAYING}, BaseNPC::EVENT_ANIMATION_COMMAND, false},
        {"a drop waits", {AC::F_PLAYING}, BaseNPC::EVENT_DROP_ITEM, true},
    };
    for (const auto& c : cases)
    {
        BaseCombatActor actor;
        BaseCombatWeapon gun;
        gun.m_WeaponClass = Fire::WEAPON_CLASS_MACHINEGUN;
        gun.SetCount(30);
        actor.m_CurrentWeapon = &gun;
        actor.m_WeaponReady = true;
        PhasedNPC npc(&manager, &actor);
        // The gun, its 30 rounds and the ready state are put on the actor first, so that this read
        // finds a weapon that can shoot.
        npc.ReadActorState();
        for (uint32_t flags : c.phases)
            npc.QueuePhase(flags);
        if (c.queued != 0)
            npc.QueueEventId(c.queued);
        Fire& f = npc.GetFire();
        f.SetFirePolicy(BaseNPC::FIRE_POLICY_AGGRESIVE_CUSTOM);
        // Marks the ready animation as played, so that the case turns on the queue alone. Added to
        // the flags to keep what SetFirePolicy stored.
        f.m_Flags |= Fire::F_CUSTOM_READY_PLAYED;
        f.SetTargetObject(&target);
        f.Update(true, 0);
        EXPECT_EQ(npc.SentFire(), c.fires) << c.name;
        // The gun is declared after the actor and so destroyed before it; the pointer is cleared
        // so that the actor does not outlive what it points to.
        actor.m_CurrentWeapon = nullptr;
    }
}

TEST_F(NPCFireTest, WithoutAWeaponNothingHappensAndACustomWeaponIsTakenFirst)
{
    // Runs through the consecutive policy numbers, including the aggressive ones; this Fire has no
    // weapon flags or weapon pointers, so even those must ask for nothing.
    for (uint32_t policy = BaseNPC::FIRE_POLICY_IDLE; policy <= BaseNPC::FIRE_POLICY_SCRIPT_SHOOT; ++policy)
    {
        Fire f(&manager, nullptr);
        f.SetFirePolicy(policy);
        RecordingNPC r;
        npcparts::UpdateFire(f, frame, r, true);
        EXPECT_TRUE(r.events.empty()) << std::hex << policy;
    }
    // A custom weapon that is not the one in hand: the one in hand goes away first.
    BaseCombatWeapon custom;
    Arm(true);
    // Comes after Arm, which assigns the weapon flags afresh and would wipe anything the setter
    // records there.
    fire.SetCustomWeapon(&custom);
    fire.SetFirePolicy(BaseNPC::FIRE_POLICY_AGGRESIVE);
    npcparts::UpdateFire(fire, frame, npc, true);
    EXPECT_EQ(npc.events, std::vector<int32_t>{BaseNPC::EVENT_HIDE_WEAPON});
    // The manual-reload mode reloads nothing by itself.
    Fire f(&manager, nullptr);
    // The same situation as a lowered weapon with an empty clip in WeaponEventsByFirePolicy, where
    // the reload is asked for; only the manual reload differs.
    f.SetFirePolicy(BaseNPC::FIRE_POLICY_READY_TO_FIRE);
    f.SetManualReload(true);
    f.m_Weapon = f.m_ActiveWeapon = &weapon;
    f.m_WeaponFlags = Fire::WF_HAS_WEAPON | Fire::WF_CLIP_EMPTY;
    RecordingNPC r;
    npcparts::UpdateFire(f, frame, r, true);
    EXPECT_TRUE(r.events.empty());
}

TEST_F(NPCFireTest, AnotherNPCInTheLineOfFireHoldsTheShot)
{
    Standing player(Object::OBJECT_TYPE_PLAYER, &manager, {0.0f, 0.0f, 40.0f});
    Arm(true);
    EXPECT_TRUE(npcparts::CanShoot(fire, frame, At(&player), true, 0x1F));

    // A guard 20 units ahead stands in the way; the NPC itself and the target never do.
    Standing guard(Object::OBJECT_TYPE_NPC, &manager, {0.0f, 0.0f, 20.0f});
    // The NPC and the target are inserted first and the shot checked again, so that the later
    // refusal can come only from the guard.
    space.InsertNpc(&self);
    space.InsertNpc(&player);
    EXPECT_TRUE(npcparts::CanShoot(fire, frame, At(&player), true, 0x1F));
    // The returned node is kept because RemoveNpc needs it to take the guard out again.
    const int32_t guardNode = space.InsertNpc(&guard);
    EXPECT_FALSE(npcparts::CanShoot(fire, frame, At(&player), true, 0x1F));
    // 0x0F is 0x1F without bit 0x10, the bit that turns the test for other NPCs on.
    EXPECT_TRUE(npcparts::CanShoot(fire, frame, At(&player), true, 0x0F)); // without the NPC test
    frame.isPlayer = true; // a player's weapon fires past NPCs
    EXPECT_TRUE(npcparts::CanShoot(fire, frame, At(&player), true, 0x1F));
    frame.isPlayer = false;
    // A guard beside the line does not.
    space.RemoveNpc(&guard, guardNode);
    // Its box spans x 28 to 32, while the ray stays at x 0, so they never meet.
    Standing aside(Object::OBJECT_TYPE_NPC, &manager, {30.0f, 0.0f, 20.0f});
    const int32_t asideNode = space.InsertNpc(&aside);
    EXPECT_TRUE(npcparts::CanShoot(fire, frame, At(&player), true, 0x1F));
    // The space belongs to the fixture's manager and outlives these local objects, so they are
    // taken out before they go out of scope.
    space.RemoveNpc(&aside, asideNode);
    space.RemoveNpc(&player, 0);
    space.RemoveNpc(&self, 0);
}

TEST_F(NPCFireTest, CanShootRulesTable)
{
    Standing ahead(Object::OBJECT_TYPE_PLAYER, &manager, {0.0f, 0.0f, 501.0f});
    Standing behind(Object::OBJECT_TYPE_PLAYER, &manager, {0.0f, 0.0f, -100.0f});
    // Its box spans y 400 to 418 and z 98 to 102; the level ray passes at y 15. It is ahead of the
    // barrel, so only the box test can refuse it.
    Standing high(Object::OBJECT_TYPE_PLAYER, &manager, {0.0f, 400.0f, 100.0f}); // far above the barrel
    // The mask selects tests bit by bit: 0x04 the empty clip, 0x08 the ray against the target's
    // box, 0x10 other NPCs in the way. 0x01 lets a weapon that is not ready pass without the
    // geometric test. A missing target, or a shot that is not allowed, is refused whatever these
    // bits say.
    const struct
    {
        Object* target;
        bool ready, emptyClip, allowed;
        uint32_t mask;
        bool expected;
    } cases[] = {
        {&ahead, true, false, true, 0x1F, true},   // 501 units: not refused by distance
        {&ahead, true, false, false, 0x1F, false}, // not allowed
        {&ahead, true, true, true, 0x04, false},   // empty clip within 600
        {&ahead, true, true, true, 0x00, true},    // the clip only matters with 0x04
        {&behind, true, false, true, 0x00, false}, // behind the barrel
        {&behind, false, false, true, 0x01, true}, // not ready: no geometric test with 0x01
        {&high, true, false, true, 0x08, false},   // the ray misses its box
        {&high, true, false, true, 0x00, true},    // ahead, without the box test
        {nullptr, true, false, true, 0x00, false}, // no target
    };
    for (const auto& c : cases)
    {
        // Arming anew for each row clears the WF_CLIP_EMPTY that the row before may have set.
        Arm(c.ready);
        if (c.emptyClip)
            fire.m_WeaponFlags |= Fire::WF_CLIP_EMPTY;
        EXPECT_EQ(npcparts::CanShoot(fire, frame, At(c.target), c.allowed, c.mask), c.expected)
            << (c.target ? c.target->GetPositionRef().z : 0.0f) << " mask " << c.mask;
    }
    // Without a weapon only mask 0x20 passes; a point target must be set.
    Fire empty(&manager, nullptr);
    // No weapon is set here, so the otherwise good target ahead is refused.
    EXPECT_FALSE(npcparts::CanShoot(empty, frame, At(&ahead), true, 0x00));
    EXPECT_TRUE(npcparts::CanShoot(empty, frame, At(&ahead), true, 0x20));
    Fire::Target point;
    EXPECT_FALSE(npcparts::CanShoot(fire, frame, point, true, 0x00));
    // Same height as the barrel and straight ahead, so the ray runs through the middle of the
    // point's box.
    point.point.Set({0.0f, 15.0f, 100.0f});
    EXPECT_TRUE(npcparts::CanShoot(fire, frame, point, true, 0x08));
    // A point is a box 20 units every way around it, here twice that at 100 units: a ray that
    // crosses only its near corner meets it, one that passes beside it does not.
    fire.m_WeaponDirection = Vector3(0.5f, 0.0f, 1.0f).GetNormalized();
    fire.m_WeaponFlags |= Fire::WF_ACTOR_RAY;
    // The doubled box spans x -40 to 40 and z 60 to 140. This ray gains 0.5 in x per unit of z: it
    // is at x 30 when it reaches z 60, inside the near face, and leaves through the side at z 80.
    EXPECT_TRUE(npcparts::CanShoot(fire, frame, point, true, 0x0A));
    fire.m_WeaponDirection = Vector3(0.8f, 0.0f, 1.0f).GetNormalized();
    // At 0.8 per unit the ray is already at x 48 when it reaches z 60, outside the box, and it
    // only moves further away.
    EXPECT_FALSE(npcparts::CanShoot(fire, frame, point, true, 0x0A));
}

TEST_F(NPCFireTest, ACrouchingPlayerCloseByIsALowerTarget)
{
    // The barrel 15 up points straight at the player; his box top is 18 up. Crouching (stance 3)
    // it comes down by (1 - d*d/900) * 4, d from the barrel to the middle of the box.
    const struct
    {
        // The middle of the box is 9 up, 6 below the barrel, so d*d is z*z + 36. At z 10 the top
        // sinks to about 14.6, under the ray at 15; at z 14 it sinks only to about 15.03 and is
        // still hit. At z 40, d*d is 1636, past the 900 where the lowering ends.
        float z;
        uint8_t stance;
        bool expected;
    } cases[] = {
        {10.0f, 3, false}, // d*d = 136: the top comes down 3.4, below the barrel
        {14.0f, 3, true},  // d*d = 232: down 2.97, still above it
        {40.0f, 3, true},  // beyond 30 units: not lowered
        {10.0f, 0, true},  // standing still
        {10.0f, 2, true},  // running
    };
    fire.m_WeaponOrigin = Vector3(0.0f, 15.0f, 0.0f);
    for (const auto& c : cases)
    {
        BaseEntity entity;
        PlacedPlayer player(&entity, &manager, {0.0f, 0.0f, c.z}, c.stance);
        Arm(true);
        // Set after Arm, which would clear it. The mask 0x0A used below joins bits 0x02 and 0x08,
        // so the box test is on and the clip and NPC tests are off.
        fire.m_WeaponFlags |= Fire::WF_ACTOR_RAY;
        EXPECT_EQ(npcparts::CanShoot(fire, frame, At(&player), true, 0x0A), c.expected)
            << c.z << " stance " << int(c.stance);
    }
}

TEST_F(NPCFireTest, TheReadTakesTheWeaponStateFromTheCharacter)
{
    enum Where
    {
        NONE,
        HAND,
        SHOULDER,
        PISTOL_SLOT,
    };
    // WF_READY, WF_CLOSE_POSITION and WF_CLIP_EMPTY describe only a weapon in hand. The machine
    // gun on the shoulder is given a ready state, position 1 and no rounds, and none of the three
    // appears. In hand, position 1 replaces WF_READY by WF_CLOSE_POSITION, while position 2 still
    // counts as ready.
    const struct
    {
        const char* name;
        Where where;
        int32_t weaponClass;
        bool ready;
        uint8_t position;
        bool firing;
        int32_t rounds;
        uint32_t flags;
    } cases[] = {
        {"empty-handed", NONE, Fire::WEAPON_CLASS_RIFLE, false, 0, false, 5, 0},
        {"lowered", HAND, Fire::WEAPON_CLASS_RIFLE, false, 0, false, 5, Fire::WF_HAS_WEAPON},
        {"raised", HAND, Fire::WEAPON_CLASS_RIFLE, true, 0, false, 5, Fire::WF_HAS_WEAPON | Fire::WF_READY},
        {"raised close to an object", HAND, Fire::WEAPON_CLASS_RIFLE, true, 1, false, 5,
         Fire::WF_HAS_WEAPON | Fire::WF_CLOSE_POSITION},
        {"raised in another position", HAND, Fire::WEAPON_CLASS_RIFLE, true, 2, false, 5,
         Fire::WF_HAS_WEAPON | Fire::WF_READY},
        {"an empty clip", HAND, Fire::WEAPON_CLASS_RIFLE, true, 0, false, 0,
         Fire::WF_HAS_WEAPON | Fire::WF_READY | Fire::WF_CLIP_EMPTY},
        {"firing", HAND, Fire::WEAPON_CLASS_RIFLE, true, 0, true, 5,
         Fire::WF_HAS_WEAPON | Fire::WF_READY | Fire::WF_FIRING},
        {"a machine gun", HAND, Fire::WEAPON_CLASS_MACHINEGUN, false, 0, false, 5,
         Fire::WF_HAS_WEAPON | Fire::WF_ACTIVE_MACHINEGUN | Fire::WF_HAND_MACHINEGUN},
        {"a pistol", HAND, Fire::WEAPON_CLASS_PISTOL, false, 0, false, 5,
         Fire::WF_HAS_WEAPON | Fire::WF_ACTIVE_PISTOL | Fire::WF_HAND_PISTOL},
        {"a machine gun on the shoulder", SHOULDER, Fire::WEAPON_CLASS_MACHINEGUN, true, 1, false, 0,
         Fire::WF_HAS_WEAPON | Fire::WF_ACTIVE_MACHINEGUN},
        {"a pistol in its slot", PISTOL_SLOT, Fire::WEAPON_CLASS_PISTOL, false, 0, false, 5,
         Fire::WF_HAS_WEAPON | Fire::WF_ACTIVE_PISTOL},
    };
    for (const auto& c : cases)
    {
        BaseCombatActor actor;
        NPC owner(&manager, &actor);
        // Taken from a real NPC, because the read also looks at the owner's body, as the turn
        // checks further down show.
        Fire& f = owner.GetFire();
        BaseCombatWeapon gun;
        gun.m_WeaponClass = c.weaponClass;
        gun.SetCount(c.rounds);
        actor.m_CurrentWeapon = c.where == HAND ? &gun : nullptr;
        actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = c.where == SHOULDER ? &gun : nullptr;
        actor.m_WeaponSlots[WEAPON_SLOT_PISTOL] = c.where == PISTOL_SLOT ? &gun : nullptr;
        actor.m_WeaponReady = c.ready;
        actor.m_WeaponPosition = c.position;
        actor.m_FirePrimary = c.firing;
        f.ReadState(&actor);
        // WF_ACTOR_RAY is masked out, so the table says nothing about it.
        EXPECT_EQ(f.m_WeaponFlags & ~Fire::WF_ACTOR_RAY, c.flags) << c.name;
        EXPECT_EQ(f.m_ActiveWeapon, c.where == NONE ? nullptr : &gun) << c.name;
        EXPECT_EQ(f.m_Weapon, c.where == HAND ? &gun : nullptr) << c.name;
        // 255 while the character fires and 0 otherwise; the burst test writes the same 255 by
        // hand in place of a read.
        EXPECT_EQ(f.m_FiringState, c.firing ? 255u : 0u) << c.name;
        // The gun is destroyed before the actor at the end of the pass, so the actor must let go
        // of it in the hand and in both slots.
        actor.m_CurrentWeapon = nullptr;
        actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = actor.m_WeaponSlots[WEAPON_SLOT_PISTOL] = nullptr;
    }

    // A custom weapon counts only while its flag is set.
    BaseCombatActor actor;
    NPC owner(&manager, &actor);
    Fire& f = owner.GetFire();
    BaseCombatWeapon inHand, custom;
    actor.m_CurrentWeapon = &inHand;
    // Writing the member directly stores the pointer without the flag, so the read still picks the
    // weapon in hand. SetCustomWeapon below sets both.
    f.m_CustomWeapon = &custom;
    f.ReadState(&actor);
    EXPECT_EQ(f.m_ActiveWeapon, &inHand);
    f.SetCustomWeapon(&custom);
    f.ReadState(&actor);
    EXPECT_EQ(f.m_ActiveWeapon, &custom);
    EXPECT_NE(f.m_WeaponFlags & Fire::WF_CUSTOM_WEAPON, 0u);

    // A turn of the body marks once whether it began firing; the mark holds until the turn ends,
    // and so does a release asked for while it began firing.
    owner.GetBody().m_ActorState |= 1u;
    // Bit 1 of m_ActorState stands for the turn here. The character is not firing at this first
    // read, so the turn is marked as begun without fire.
    f.ReadState(&actor);
    EXPECT_EQ(f.m_Flags & (Fire::F_TURN_NOT_FIRING | Fire::F_TURN_FIRING), Fire::F_TURN_NOT_FIRING);
    actor.m_FirePrimary = true;
    // Fire that starts in the middle of the turn does not change the mark made at its beginning.
    f.ReadState(&actor);
    EXPECT_EQ(f.m_Flags & (Fire::F_TURN_NOT_FIRING | Fire::F_TURN_FIRING), Fire::F_TURN_NOT_FIRING);
    owner.GetBody().m_ActorState &= ~1u;
    f.ReadState(&actor);
    EXPECT_EQ(f.m_Flags & (Fire::F_TURN_NOT_FIRING | Fire::F_TURN_FIRING), 0u);
    owner.GetBody().m_ActorState |= 1u;
    // The character is still firing as this second turn begins, so this time the other mark is
    // set.
    f.ReadState(&actor);
    EXPECT_EQ(f.m_Flags & (Fire::F_TURN_NOT_FIRING | Fire::F_TURN_FIRING), Fire::F_TURN_FIRING);
    f.m_Flags |= Fire::F_RELEASE | Fire::F_FIRING | Fire::F_SHOT_RAY;
    f.ReadState(&actor);
    // An ordinary read clears F_FIRING and F_SHOT_RAY, which are requests for a single update; the
    // release stays because this turn began with fire.
    EXPECT_EQ(f.m_Flags & (Fire::F_RELEASE | Fire::F_FIRING | Fire::F_SHOT_RAY), Fire::F_RELEASE);
    // The read that sees the turn end still keeps the release; the next one drops it.
    owner.GetBody().m_ActorState &= ~1u;
    f.ReadState(&actor);
    EXPECT_NE(f.m_Flags & Fire::F_RELEASE, 0u);
    f.ReadState(&actor);
    EXPECT_EQ(f.m_Flags & Fire::F_RELEASE, 0u);
    actor.m_CurrentWeapon = nullptr;
}

TEST_F(NPCFireTest, ReadyAndCancelWaitForEachOther)
{
    BaseCombatActor actor;
    NPC owner(&manager, &actor);
    Fire& f = owner.GetFire();
    BaseCombatWeapon gun;
    gun.m_WeaponClass = Fire::WEAPON_CLASS_RIFLE;
    gun.SetCount(5);
    actor.m_CurrentWeapon = &gun;
    actor.m_WeaponReady = true;
    // Gives Fire the raised rifle that the steps start from.
    f.ReadState(&actor);

    // {AI time, event, done, raised afterwards}
    const struct
    {
        float time;
        int32_t event;
        bool done, raised;
    } steps[] = {
        {100.0f, BaseNPC::EVENT_CANCEL_READY_TO_FIRE, true, false},
        {100.2f, BaseNPC::EVENT_READY_TO_FIRE, false, false},      // within 0.25 s of the cancel
        {100.2f, BaseNPC::EVENT_WEAPON_CLOSEOBJECT, false, false}, // so is the close position
        {100.3f, BaseNPC::EVENT_READY_TO_FIRE, true, true},
        {100.5f, BaseNPC::EVENT_CANCEL_READY_TO_FIRE, false, true}, // within 0.25 s of the ready
        {100.6f, BaseNPC::EVENT_CANCEL_READY_TO_FIRE, true, false},
        {100.6f, BaseNPC::EVENT_CANCEL_READY_TO_FIRE, true, false}, // lowered: nothing to do
        {100.6f, 0x1FF, true, false},                               // not a weapon event
    };
    // The steps share one actor and one Fire, so their order matters. The cancel at 100.0 blocks
    // raising at 100.2, 0.2 s later, but not at 100.3; that raise in turn blocks the cancel at
    // 100.5 and lets it through at 100.6. Done also covers events that have nothing to change.
    for (const auto& s : steps)
    {
        SetAITime(s.time);
        EXPECT_EQ(f.ExecuteWeaponEvent(&actor, s.event), s.done) << s.time << " event " << s.event;
        EXPECT_EQ(actor.m_WeaponReady, s.raised) << s.time << " event " << s.event;
    }
    // While the character fires every event waits and the trigger is to be released.
    actor.m_FirePrimary = true;
    f.m_Flags |= Fire::F_FIRING;
    // Far beyond the 0.25 s of the last change, so only the firing can make the event wait.
    SetAITime(110.0f);
    EXPECT_FALSE(f.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_READY_TO_FIRE));
    // The trigger request is turned round: F_FIRING is dropped and F_RELEASE set in the same call.
    EXPECT_EQ(f.m_Flags & (Fire::F_FIRING | Fire::F_RELEASE), Fire::F_RELEASE);
    // Without any weapon there is nothing to do.
    actor.m_CurrentWeapon = nullptr;
    actor.m_FirePrimary = false;
    // Another read is needed, since Fire still holds the rifle from the earlier one.
    f.ReadState(&actor);
    // Reported as done, not as waiting, so an event for an unarmed character does not stay in the
    // queue for ever.
    EXPECT_TRUE(f.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_READY_TO_FIRE));
}

TEST_F(NPCFireTest, FireNotificationsRefillAVirtualClipAndTimeTheTrigger)
{
    BaseCombatWeaponTemplate tmpl;
    tmpl.m_ClipSize = 10;
    // The clip size of the template, 10, is the count a refill gives.
    weapon.m_Template = &tmpl;
    Arm(true);
    const struct
    {
        const char* name;
        bool virtualReload;
        uint32_t code;
        int32_t roundsAfter;
        bool timerAfter;
    } cases[] = {
        {"not a notification", true, ActorCode('X', 'X', 'X', 'X'), 0, false},
        {"trigger pressed", true, ActorCode('F', 'R', 'B', 'G'), 10, true},
        {"trigger pressed, no virtual clip", false, ActorCode('F', 'R', 'B', 'G'), 0, true},
        {"fire", true, ActorCode('F', 'I', 'R', 'E'), 10, true},
        {"fire, no virtual clip", false, ActorCode('F', 'I', 'R', 'E'), 0, true},
        {"trigger released", true, ActorCode('F', 'R', 'E', 'D'), 0, false},
        {"reloaded", false, ActorCode('R', 'E', 'L', 'D'), 10, false},
    };
    for (const auto& c : cases)
    {
        // Each case starts with no rounds and a stopped timer, so both results come from its one
        // notification. Pressing the trigger and firing start the timer, and refill only with the
        // virtual clip on; a release does neither. A finished reload refills even with the virtual
        // clip off.
        weapon.SetCount(0);
        fire.m_ShotEventTimer.Stop();
        fire.SetVirtualReload(c.virtualReload);
        fire.OnAnimationEvent(c.code);
        EXPECT_EQ(weapon.GetCount(), c.roundsAfter) << c.name;
        EXPECT_EQ(fire.m_ShotEventTimer.IsActive(), c.timerAfter) << c.name;
    }
    // The weapon belongs to the fixture and outlives the local template, so the pointer must not
    // stay.
    weapon.m_Template = nullptr;
}

TEST_F(NPCFireTest, TheDefaultRayStartsAtTheBarrelTurnedWithTheTorso)
{
    // Standing the barrel sits 0.75 to the left, 15.235 up and 0.65 back of the feet; crouched
    // 0.85, 8.5392 and 0.51, and the ray turns 0.13 instead of -0.002. A custom animation shoots
    // from 17 up along the torso.
    const struct
    {
        bool crouched, custom;
        float angle, pitch;
        Vector3 origin, direction;
    } cases[] = {
        {false, false, 0.0f, 0.0f, {9.25f, 15.235f, 5.65f}, {0.002f, 0.0f, -1.0f}},
        {true, false, 1.5707964f, 0.0f, {10.51f, 8.5392f, 5.85f}, {-0.99156f, 0.0f, 0.12963f}},
        {false, false, 0.0f, 0.3f, {9.25f, 15.235f, 5.65f}, {0.0019f, 0.29552f, -0.95534f}},
        {false, true, 1.5707964f, 0.0f, {10.0f, 17.0f, 5.0f}, {-1.0f, 0.0f, 0.0f}},
    };
    // Worked through for the crouched case: an angle of a quarter turn faces -x, so 0.51 back
    // gives x 10.51 and 0.85 to the left gives z 5.85. The ray turns 0.13 further, to (-sin
    // 1.7008, 0, -cos 1.7008), or (-0.99156, 0, 0.12963). Pitch tilts only the direction: the 0.3
    // case keeps the origin of the level one, and its y is sin 0.3.
    for (const auto& c : cases)
    {
        Frame f;
        f.position = Vector3(10.0f, 0.0f, 5.0f);
        f.crouched = c.crouched;
        f.customAnimation = c.custom;
        f.torsoAngle = c.angle;
        f.bodyPitch = c.pitch;
        Vector3 origin, direction;
        npcparts::DefaultRay(fire, f, origin, direction);
        EXPECT_NEAR(origin.x, c.origin.x, 1e-4f) << c.crouched << c.custom;
        EXPECT_NEAR(origin.y, c.origin.y, 1e-4f) << c.crouched << c.custom;
        EXPECT_NEAR(origin.z, c.origin.z, 1e-4f) << c.crouched << c.custom;
        EXPECT_NEAR(direction.x, c.direction.x, 1e-4f) << c.crouched << c.custom;
        EXPECT_NEAR(direction.y, c.direction.y, 1e-4f) << c.crouched << c.custom;
        EXPECT_NEAR(direction.z, c.direction.z, 1e-4f) << c.crouched << c.custom;
    }
}

TEST_F(NPCFireTest, SeededScatterRepeatsAndTighterAccuracyScattersLess)
{
    Standing player(Object::OBJECT_TYPE_PLAYER, &manager, {0.0f, 0.0f, 300.0f});
    Arm(true);
    // Seeds the generator right before aiming, so the scatter depends only on the seed and the
    // accuracy. Aim leaves its result in m_ShotDirection and marks it with F_SHOT_RAY.
    auto shoot = [&](uint32_t seed, float accuracy)
    {
        fire.SetAccuracy(accuracy);
        SeedRand(seed);
        EXPECT_TRUE(npcparts::Aim(fire, frame, At(&player)));
        EXPECT_NE(fire.m_Flags & Fire::F_SHOT_RAY, 0u);
        return fire.m_ShotDirection;
    };
    const Vector3 a = shoot(7, 0.5f);
    const Vector3 b = shoot(7, 0.5f);
    EXPECT_EQ(a, b);
    EXPECT_NE(shoot(8, 0.5f), a);
    EXPECT_NEAR(a.GetLength(), 1.0f, 1e-5f);
    // Every shot heads down the range towards the target's eye, within a few degrees.
    double spreadLow = 0.0, spreadHigh = 0.0;
    // From the barrel at 15 up to the eye at 17 up, 300 units away: the reference is the target's
    // sight point, not the middle of its box.
    const Vector3 toEye = (player.GetSightPoint() - fire.m_WeaponOrigin).GetNormalized();
    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        // The dot product of two unit vectors can come out slightly above 1 by rounding, for which
        // acos gives NaN and would spoil the sum; the minimum prevents that.
        spreadLow += std::acos(std::min(1.0f, shoot(seed, 0.0f).Dot(toEye)));
        spreadHigh += std::acos(std::min(1.0f, shoot(seed, 1.0f).Dot(toEye)));
        // A z of 0.99 on a unit vector allows about 8 degrees away from straight ahead.
        EXPECT_GT(fire.m_ShotDirection.z, 0.99f) << seed;
    }
    // Compares the totals over the same 200 seeds, since a single pair of shots would say little
    // about the scatter.
    EXPECT_LT(spreadHigh, spreadLow);
    // An aggressive policy aims only with the weapon up.
    fire.SetFirePolicy(BaseNPC::FIRE_POLICY_AGGRESIVE);
    fire.m_WeaponFlags &= ~Fire::WF_READY;
    // The same target was accepted above with the weapon ready; now the policy is aggressive and
    // WF_READY has just been cleared.
    EXPECT_FALSE(npcparts::Aim(fire, frame, At(&player)));
    EXPECT_FALSE(npcparts::Aim(fire, frame, At(nullptr)));
}

TEST_F(NPCFireTest, SpreadBurstsAndPauses)
{
    Arm(true);
    // Beyond the near range the spread grows with the distance over it, divided by that range:
    // (375 - 250) / 250 is 0.5, and (150 - 100) / 100 is 0.5 at accuracy 0. At 1000 the quotient
    // would be 3 and is held at 0.8. Posture 0 turns the 0 of the first row into 0.15.
    const struct
    {
        float accuracy, distance;
        int32_t posture;
        float spread;
    } cases[] = {
        {0.5f, 100.0f, 1, 0.0f},  // within the near range (250)
        {0.5f, 375.0f, 1, 0.5f},  // halfway to twice the near range
        {0.5f, 1000.0f, 1, 0.8f}, // beyond: at least 0.2 of the aim
        {0.0f, 150.0f, 1, 0.5f},  // near range 100
        {0.5f, 100.0f, 0, 0.15f}, // running aims worse
    };
    for (const auto& c : cases)
    {
        fire.SetAccuracy(c.accuracy);
        frame.posture = c.posture;
        EXPECT_NEAR(npcparts::Spread(fire, frame, c.distance), c.spread, 1e-5f) << c.distance;
    }
    // The times are random, so many seeds are tried against their ranges. Posture 0, running, has
    // shorter bursts and longer pauses than posture 1.
    for (uint32_t seed = 1; seed < 50; ++seed)
    {
        SeedRand(seed);
        const float burst = npcparts::BurstTime(1), run = npcparts::BurstTime(0);
        const float pause = npcparts::PauseTime(1), runPause = npcparts::PauseTime(0);
        EXPECT_TRUE(burst >= 0.4f && burst <= 0.9f) << burst;
        EXPECT_TRUE(run >= 0.3f && run <= 0.7f) << run;
        EXPECT_TRUE(pause >= 0.3f && pause <= 0.6f) << pause;
        EXPECT_TRUE(runPause >= 0.5f && runPause <= 1.0f) << runPause;
    }
    SeedRand(3);
    // The normal scatter is cut off: with 20 as the argument no value may pass 60, three times
    // that.
    for (int i = 0; i < 100; ++i)
        EXPECT_LE(std::fabs(npcparts::Gauss(20.0f)), 60.0f);
}

TEST_F(NPCFireTest, OnlyMachineGunBurstsEndByTime)
{
    Standing player(Object::OBJECT_TYPE_PLAYER, &manager, {0.0f, 0.0f, 100.0f});
    for (int32_t weaponClass : {Fire::WEAPON_CLASS_MACHINEGUN, Fire::WEAPON_CLASS_PISTOL})
    {
        // A Fire of its own for each weapon class, so that the pause or release of the machine gun
        // cannot reach the pistol's run. It takes over the fixture's ray, which points at the
        // player 100 units ahead.
        Fire f(&manager, nullptr);
        f.m_WeaponOrigin = fire.m_WeaponOrigin;
        f.m_WeaponDirection = fire.m_WeaponDirection;
        f.m_Weapon = f.m_ActiveWeapon = &weapon;
        f.m_WeaponClass = weaponClass;
        f.m_WeaponFlags = Fire::WF_HAS_WEAPON | Fire::WF_READY |
                          (weaponClass == Fire::WEAPON_CLASS_MACHINEGUN ? Fire::WF_HAND_MACHINEGUN : 0u);
        f.SetFirePolicy(BaseNPC::FIRE_POLICY_AGGRESIVE);
        f.SetTargetObject(&player);
        RecordingNPC r;
        SetAITime(100.0f);
        // The first update starts the burst. The weapon is already up, so it sets F_FIRING and the
        // shot ray without asking for a weapon event.
        npcparts::UpdateFire(f, frame, r, true);
        ASSERT_NE(f.m_Flags & Fire::F_FIRING, 0u) << weaponClass;
        EXPECT_NE(f.m_Flags & Fire::F_SHOT_RAY, 0u);
        EXPECT_TRUE(r.events.empty());
        // The character fires: the burst runs until its time is up.
        f.m_FiringState = 255;
        // One second after the start is longer than the longest burst, 0.9 s, so the time is up
        // whatever length was drawn.
        SetAITime(101.0f);
        // Cleared by hand as a read would do, so that the flag of the first update is not taken
        // for a new request.
        f.m_Flags &= ~Fire::F_FIRING;
        npcparts::UpdateFire(f, frame, r, true);
        const bool mg = weaponClass == Fire::WEAPON_CLASS_MACHINEGUN;
        // The machine gun's burst ends with a pause and a release of the trigger; the pistol, with
        // the same time gone by, gets neither.
        EXPECT_EQ((f.m_Flags & Fire::F_PAUSE) != 0, mg) << weaponClass;
        EXPECT_EQ((f.m_Flags & Fire::F_RELEASE) != 0, mg) << weaponClass;
        if (mg)
        {
            // The range of PauseTime(1); the running range of 0.5 to 1.0 would reach beyond it.
            EXPECT_TRUE(f.m_PauseTime >= 0.3f && f.m_PauseTime <= 0.6f);
            EXPECT_TRUE(f.m_NoShotTimer.IsActive());
        }
    }
}

TEST_F(NPCFireTest, SaveLoadSaveGivesTheSameBytes)
{
    fire.SetFirePolicy(BaseNPC::FIRE_POLICY_SCRIPT_SHOOT);
    // The numbers here are binary fractions, which a float holds exactly, so the comparisons after
    // loading need no tolerance.
    fire.SetCustomTarget({1.5f, -2.0f, 3.25f});
    fire.SetAccuracy(0.75f);
    fire.m_CheckTimer.timer.Start(0.125f);
    fire.m_NoShotTimer.Start(1.0f);
    fire.m_NoShotTimer.SetLimit(4.5f);
    fire.m_BurstTime = 0.625f;
    fire.SetCustomReadyAnimation("Custom_Test_Ready");
    test::MemorySave first;
    ASSERT_TRUE(fire.Save(&first, nullptr));
    // The custom target: its flag as a 32-bit word with zero padding, then the point.
    uint8_t expected[16] = {1, 0, 0, 0};
    // Searched for as a pattern of 16 bytes, 4 for the flag word and 12 for the point, so the
    // check does not depend on where the target lies in the record.
    const float point[3] = {1.5f, -2.0f, 3.25f};
    std::memcpy(expected + 4, point, sizeof(point));
    EXPECT_NE(std::search(first.bytes.begin(), first.bytes.end(), expected, expected + 16),
              first.bytes.end());

    utility::Timer::ResetConnectedTimers();
    Fire loaded(&manager, nullptr);
    // The load stands between a reset of the connected timers and their sync; keep that order when
    // adding another load.
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(loaded.Load(&load, nullptr));
    utility::Timer::SyncConnectedTimers();
    EXPECT_TRUE(loaded.m_CustomTarget.IsSet());
    EXPECT_EQ(loaded.m_CustomTarget.v, Vector3(1.5f, -2.0f, 3.25f));
    EXPECT_STREQ(loaded.m_CustomReadyAnimation.Get(), "Custom_Test_Ready");
    EXPECT_FLOAT_EQ(loaded.m_CheckTimer.interval, 0.3f);
    test::MemorySave second;
    ASSERT_TRUE(loaded.Save(&second, nullptr));
    // Saving the loaded part again checks the fields not compared one by one: a changed value that
    // Load dropped would alter the second record.
    EXPECT_EQ(first.bytes, second.bytes);
#ifdef VESK_FUZZ_SEED_DIR
    // Writes the saved bytes out as a seed for fuzzing, only in builds that define the directory.
    test::WriteFuzzSeed("ai_npc_parts", {2}, first.bytes);
#endif
    // A flag word that is neither 0 nor 1 is not a custom target.
    std::vector<uint8_t> forged = first.bytes;
    // Finds the flag word in a copy of the record; its low byte is first, so the 7 written there
    // makes the whole word 7 and leaves the rest of the record valid.
    auto at = std::search(forged.begin(), forged.end(), expected, expected + 16);
    *at = 7;
    utility::Timer::ResetConnectedTimers();
    Fire bad(&manager, nullptr);
    test::MemoryLoad badLoad(forged);
    EXPECT_FALSE(bad.Load(&badLoad, nullptr));
}

} // namespace
} // namespace Vesk::kavrel::ai
