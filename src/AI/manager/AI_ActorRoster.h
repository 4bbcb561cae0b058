// The level's actors as the manager asks them of the component in the actor manager's slot: the
// actors' steps in the manager's frame, their creation and removal for the client's characters,
// the look-ups and the queued blows, and what the manager's own code reads of one actor (the
// manager holds actors only by this interface: the actor's class is the actors' own).
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel
{
class BaseCombatActor;
class BaseCombatWeapon;
class BaseEntity;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::ai
{

class Actor;
class IActor;
class Object;
class Player;

namespace utility
{
class VariantTableParams;
}

class IActorRoster
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ACTOR_MANAGER;
    // Flags of FindActorsNear.
    enum : uint32_t
    {
        NEAR_LIVING = 0x1,
        NEAR_ENABLED = 0x2,
        NEAR_WORLD_RANGE = 0x4,
        NEAR_PROPERTY_MASK = 0x8,
    };
    // Flags of a queued blow.
    enum : uint32_t
    {
        DAMAGE_HAS_DIRECTION = 0x1,
        DAMAGE_HAS_HIT_POINT = 0x2,
        DAMAGE_STUN = 0x4,
    };

    // ---- the steps of the manager's frame (the time step is not used) ----
    // The main-thread step (before the components' own) and the queues it fills for the world.
    virtual void StepMain(float timeStep) = 0;
    virtual void FlushQueues() = 0;
    // The AI thread's steps: before the components' step, and the step and its close after it.
    virtual void PreStepActors(float timeStep) = 0;
    virtual void StepActors(float timeStep) = 0;
    virtual void PostStepActors(float timeStep) = 0;

    // ---- the registry ----
    virtual Actor* CreateActor(BaseCombatActor* actor, const utility::VariantTableParams* params) = 0;
    virtual void RemoveActor(BaseCombatActor* actor) = 0;
    virtual Actor* FindActorById(uint32_t entityId) const = 0;
    virtual Actor* FindActorByEntity(BaseEntity* actor) const = 0;
    // The actors near a point (at most size, which may not pass 256; a larger one is clamped),
    // with their distances when distances is given; the number written.
    virtual uint32_t FindActorsNear(const Vector3& point, float radius, float halfHeight, Actor** actors,
                                    uint32_t size, uint32_t flags, const void* filterData, float* distances) = 0;
    // A blow queued for the main thread (DAMAGE_ flags).
    virtual void KillActor(Actor* actor, float damage, const Vector3* hitPoint, const Vector3* direction,
                           float delay, uint32_t flags) = 0;
    virtual uint32_t NumActors() const = 0;
    virtual Actor* GetActor(uint32_t index) const = 0;

    // The actor an AI object, or the interface a character keeps, is; null when it is none (null
    // for null).
    virtual Actor* ActorOf(Object* object) const = 0;
    virtual Actor* ActorOfInterface(IActor* actor) const = 0;
    // Whether an actor that is no friend of the player sees him.
    virtual bool IsSeenByEnemy(uint32_t playerIndex) const = 0;

    // ---- one actor (never null) ----
    // The actor as an AI object, and the character it steers.
    virtual Object* ObjectOf(Actor* actor) const = 0;
    virtual BaseCombatActor* ClientOf(const Actor* actor) const = 0;
    // The index of its zone form, and its state toward a player as the zone reactions read it.
    virtual int32_t FormOf(const Actor* actor) const = 0;
    virtual uint32_t PlayerStateFlagsOf(Actor* actor, Player* player) const = 0;
    // The player it serves as a friend, or null.
    virtual Player* FriendPlayerOf(const Actor* actor) const = 0;
    // The name of the job it runs ("" for none).
    virtual const char* JobNameOf(const Actor* actor) const = 0;
    virtual void SetSleeping(Actor* actor, bool on) = 0;
    // The interface the game's character keeps of its actor.
    virtual IActor* GameInterfaceOf(Actor* actor) const = 0;
    // What the actor notices of bodies by: its attention level (0 to 2), the player it treats as
    // its enemy (or null) and its eye (null while its head has no position).
    virtual int32_t AttentionOf(const Actor* actor) const = 0;
    virtual Player* EnemyPlayerOf(const Actor* actor) const = 0;
    virtual const Vector3* EyeOf(const Actor* actor) const = 0;
    virtual bool IsCalm(Actor* actor) = 0;
    // The name of the task it runs, or null when its schedule is empty or holds no task; the
    // object its task aims at ("Target"), or null.
    virtual const char* CurrentTaskNameOf(const Actor* actor) const = 0;
    virtual const void* TaskTargetOf(Actor* actor) const = 0;

    // ---- the manager's orders to one actor ----
    virtual void SetSwitchedOff(Actor* actor, bool off) = 0;
    virtual void RunTask(Actor* actor, const char* task, const utility::VariantTableParams* params) = 0;
    // The actor takes the properties of that name of the actor properties manager (none while
    // there is no such manager).
    virtual void UseProperties(Actor* actor, const char* name) = 0;
    // The user takes the actor's character: the actor is switched off and goes into its disable
    // task (or has its tasks switched off at once when it cannot make that task).
    virtual void HandOver(Actor* actor) = 0;
    // The user let the character go, holding it as given: whether the actor is released (then
    // switched on again); one kept back waits in its empty task, one released leaves it.
    virtual bool HandBack(Actor* actor, bool climbing, bool carriesBody, bool specialMove) = 0;
    // Whether a subordinate actor takes an order from the player now: calm, tasks running, awake,
    // and its task aims at nobody but him.
    virtual bool TakesOrdersFrom(Actor* actor, const Object* player) const = 0;
    // Removes the actor's tasks of the first declaration of that exact name (an actor without a
    // task system has none: an assertion).
    virtual void RemoveTasksNamed(Actor* actor, const char* task) = 0;
    // A player's follower: mode 1 follows the target from the order's offset (params: the follow
    // task's), 2 waits where it stands, any other lets it go; a weapon handed over arms it, null
    // takes it back.
    virtual void OrderFollower(Actor* actor, uint32_t mode, Object* target, const Vector3& order,
                               const utility::VariantTableParams* params) = 0;
    virtual void ArmFollower(Actor* actor, BaseCombatWeapon* weapon) = 0;
    // A follower left behind by the active player watches whoever speaks: one with a task
    // running that is not its speak-and-watch task starts it.
    virtual void WatchSpeakers(Actor* actor) = 0;
    // The actor steps aside from the object when it can; whether it does.
    virtual bool GoAsideFrom(Actor* actor, Object* object) = 0;

    // ---- alerts and bullets ----
    // The living actors of a local alert group learn that it started or finished.
    virtual void OnAlertGroup(uint32_t group, bool on) = 0;
    // Whether an actor of the group still has a reason to stay alert (a body it notices, the
    // enemy it knows, the damage or the alert it remembers).
    virtual bool HasAlertReason(uint32_t group) = 0;
    // A bullet struck at a point the actor notices; whether the actor sees a point now (its cone,
    // both height bands and the world's traces).
    virtual void AddBulletEvent(Actor* actor, const Vector3& at) = 0;
    virtual bool CanSeePoint(Actor* actor, const Vector3& point) = 0;

    // ---- the actors' part of the game's messages ----
    // A player's clothes changed: every living actor weighs anew what it knows of his form.
    virtual void OnPlayerFormChanged(uint32_t playerIndex) = 0;
    // The player struck an actor (word: the blow's code): a living one takes the punch and knows
    // who struck it.
    virtual void OnPlayerBlow(Actor* actor, Player* player, uint32_t word) = 0;
    // Damage of a kind (a four-character code) reaches a living, enabled actor as a hit event.
    virtual void OnDamage(Actor* actor, const Vector3& damage, uint32_t kind) = 0;
    // A dart fells a living, enabled actor that is not dying already: the tranquillized fall and
    // the stun queued after it.
    virtual void OnDart(Actor* actor, const Vector3& damage, uint32_t kind) = 0;
    // Whether the actor's death has been reported already.
    virtual bool IsKilled(const Actor* actor) const = 0;
    // The game switches an actor off, so that the enabling pass leaves it off, or on again.
    virtual void SwitchByGame(Actor* actor, bool on) = 0;
    // A player's takedown holds a living actor (begin) or lets it go, knowing who held it.
    virtual void OnTakedownBlock(Actor* actor, Player* player, bool begin) = 0;
    // Every actor forgets a body it had noticed.
    virtual void ForgetBody(Object* body) = 0;
    // The living, enabled actors near a light switched off (in the light's room) that it reaches
    // and that mind lights are told; the number told.
    virtual uint32_t WarnLightOff(const Vector3& at, int32_t room) = 0;

protected:
    ~IActorRoster() = default;
};

} // namespace Vesk::kavrel::ai
