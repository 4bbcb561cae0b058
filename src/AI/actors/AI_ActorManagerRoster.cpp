// What the manager reads of one actor through the roster: the manager's code holds actors by the
// roster alone and asks these of it.
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/manager/AI_Manager.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

// The cast is checked at run time, so an object that is not an actor gives null, as does a null
// object. Callers can use the result as the test itself.
Actor* ActorManager::ActorOf(Object* object) const
{
    return dynamic_cast<Actor*>(object);
}

Actor* ActorManager::ActorOfInterface(IActor* actor) const
{
    return dynamic_cast<Actor*>(actor);
}

bool ActorManager::IsCalm(Actor* actor)
{
    return actor->IsCalm();
}

// Takes a task's name rather than its register. An actor without a task system, or without a task
// of that name, is left as it was.
void ActorManager::RemoveTasksNamed(Actor* actor, const char* task)
{
    VESK_ASSERT_TEXT(actor->GetTaskSystem() != nullptr, "ts != NULL");
    if (actor->GetTaskSystem() == nullptr)
        return;
    // FindTask answers with a negative number when there is no such task. The test has to come
    // before the cast, since -1 would turn into register 4294967295.
    if (const int32_t reg = actor->FindTask(task); reg >= 0)
        actor->RemoveTasksOfRegister(uint32_t(reg));
}

// Mode 1 starts the follow task with the given target and order; every other mode ends that task
// and ignores target, order and params. CONFIG_FOLLOWER_1 is left set by mode 2 alone, so going
// from 2 to 1 or to 0 clears it.
void ActorManager::OrderFollower(Actor* actor, uint32_t mode, Object* target, const Vector3& order,
                                 const utility::VariantTableParams* params)
{
    if (mode == 1)
    {
        actor->FollowActor(target, order, params);
        actor->SetConfig(actor->GetConfig() & ~Actor::CONFIG_FOLLOWER_1);
        return;
    }
    RemoveTasksNamed(actor, "TASK_FOLLOW_ACTOR");
    actor->SetConfig(mode == 2 ? actor->GetConfig() | Actor::CONFIG_FOLLOWER_1
                               : actor->GetConfig() & ~Actor::CONFIG_FOLLOWER_1);
}

// With a weapon, CONFIG_FOLLOWER_2 is added and CONFIG_FOLLOWER_1 stays as it was. Without one,
// the first flag is swapped for the second and the custom weapon is cleared, so a null weapon is a
// valid order to disarm.
void ActorManager::ArmFollower(Actor* actor, BaseCombatWeapon* weapon)
{
    if (weapon != nullptr)
    {
        actor->SetConfig(actor->GetConfig() | Actor::CONFIG_FOLLOWER_2);
        actor->SetCustomWeapon(weapon);
    }
    else
    {
        actor->SetConfig((actor->GetConfig() & ~Actor::CONFIG_FOLLOWER_2) | Actor::CONFIG_FOLLOWER_1);
        actor->ClearCustomWeapon();
    }
}

bool ActorManager::GoAsideFrom(Actor* actor, Object* object)
{
    // The move is tried only if the actor can make it; false therefore means either that it could
    // not or that the attempt failed.
    return actor->CanGoAsideFrom(object) && actor->GoAsideFrom(object);
}

Object* ActorManager::ObjectOf(Actor* actor) const
{
    return actor;
}

BaseCombatActor* ActorManager::ClientOf(const Actor* actor) const
{
    return actor->GetClientActor();
}

int32_t ActorManager::FormOf(const Actor* actor) const
{
    return actor->GetForm();
}

uint32_t ActorManager::PlayerStateFlagsOf(Actor* actor, Player* player) const
{
    return actor->GetPlayerStateFlags(player);
}

Player* ActorManager::FriendPlayerOf(const Actor* actor) const
{
    return actor->GetFriendPlayer();
}

const char* ActorManager::JobNameOf(const Actor* actor) const
{
    return actor->GetJobName().Get();
}

void ActorManager::SetSleeping(Actor* actor, bool on)
{
    actor->SetSleeping(on);
}

IActor* ActorManager::GameInterfaceOf(Actor* actor) const
{
    return actor;
}

int32_t ActorManager::AttentionOf(const Actor* actor) const
{
    return actor->GetAttention();
}

Player* ActorManager::EnemyPlayerOf(const Actor* actor) const
{
    return actor->GetEnemyPlayer();
}

const Vector3* ActorManager::EyeOf(const Actor* actor) const
{
    // Hands out the pointer held in the actor's state, not a copy of the position, so it should
    // not be kept beyond the actor.
    return actor->GetBaseActorState().pHeadPosition;
}

void ActorManager::SetSwitchedOff(Actor* actor, bool off)
{
    actor->SetSwitchedOff(off);
}

void ActorManager::RunTask(Actor* actor, const char* task, const utility::VariantTableParams* params)
{
    actor->RunTask(task, params);
}

void ActorManager::UseProperties(Actor* actor, const char* name)
{
    // If the slot holds no properties manager the cast gives null and the actor keeps the
    // properties it has.
    if (auto* props = dynamic_cast<ActorPropertiesManager*>(m_Manager->GetComponentSlot(ActorPropertiesManager::ClassId)))
        actor->SetProperties(props->GetActorProperties(name));
}

// An actor already disabled or on its way there only gets the switched-off mark, so its running
// disable task is not started a second time.
void ActorManager::HandOver(Actor* actor)
{
    actor->SetSwitchedOff(true);
    // Into the disable task; an actor that cannot make it (its declaration file is missing or
    // broken) has its tasks switched off at once instead.
    if ((actor->GetActorFlags() & (Actor::F_DISABLED | Actor::F_DISABLING)) == 0 && !actor->Disable(false))
        actor->Disable(true);
}

// Queues an event for each living actor of the group instead of changing its state here. The value
// carries the switch, 1 for on and 0 for off, and the position is a plain zero.
void ActorManager::OnAlertGroup(uint32_t group, bool on)
{
    for (uint32_t i = 0; i < NumActors(); ++i)
    {
        Actor* actor = GetActor(i);
        if (actor == nullptr || actor->IsDead() || actor->GetAlertGroup() != group)
            continue;
        Actor::Event event;
        event.kind = Actor::EVENT_GLOBAL_ALERT;
        event.position = Vector3(0.0f, 0.0f, 0.0f);
        event.value = on ? 1 : 0;
        actor->AddEvent(event);
    }
}

// Stops at the first actor of the group that reports a reason. The reason itself is dropped, as
// only its existence matters here.
bool ActorManager::HasAlertReason(uint32_t group)
{
    for (uint32_t i = 0; i < NumActors(); ++i)
    {
        uint32_t reason = 0;
        if (Actor* actor = GetActor(i); actor != nullptr && actor->GetAlertGroup() == group && actor->GetAlertReason(&reason))
            return true;
    }
    return false;
}

void ActorManager::AddBulletEvent(Actor* actor, const Vector3& at)
{
    Actor::Event event;
    event.kind = Actor::EVENT_BULLET;
    event.position = at;
    event.value = -1;
    actor->AddEvent(event);
}

bool ActorManager::CanSeePoint(Actor* actor, const Vector3& point)
{
    // The cone and both height bands.
    constexpr uint32_t BULLET_SIGHT_FLAGS = 7;
    // 7 is binary 111, one bit for each of the three tests.
    return actor->GetSense().CanSeePoint(point, BULLET_SIGHT_FLAGS, 0, 1.0f);
}

} // namespace Vesk::kavrel::ai
