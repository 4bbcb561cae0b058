// The world of the actor relation tests: the enemy records' world (two guards, one player) with a
// third actor, a second player, tasks whose hooks answer as a test says, and the means to reach
// an actor's friend player, room, angle and fire timer.
#pragma once

#include <string>

#include "AI/perception/AI_SenceMachine.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_TaskDoubles.h"

namespace Vesk::kavrel::ai::testkit
{

// Reaches the fields of an actor the game sets through its set-up and its character.
struct ActorReach : Actor
{
    static Player* Actor::*Friend() { return &ActorReach::m_FriendPlayer; }
    static utility::Angle Object::*Facing() { return &ActorReach::m_Angle; }
    static Vector3 Object::*Sight() { return &ActorReach::m_SightPoint; }
    static BaseActorState Actor::*State() { return &ActorReach::m_BaseActorState; }
};

// A task whose hooks answer as the test sets them.
class HookTask : public RecordingTask
{
public:
    HookTask(Actor* parent, CallLog* log, TaskDeclaration* declaration = nullptr)
        : RecordingTask(parent, declaration != nullptr ? declaration : PlainDeclaration(), "hook", log)
    {
    }
    bool IsDirectedAt(Object* object) override { return object != nullptr && object == directedAt; }
    bool IsHoldingAnchor(const BaseAnchor*) override { return holdsAnchor; }
    bool CheckPlayerChange(IPlayer*, IPlayer*) override { return allowEnemyChange; }
    bool CheckWatchActorChange(Actor*, Actor*) override { return allowWatchChange; }
    bool CheckPlayerInterest(IPlayer*, bool, float age) override
    {
        askedAge = age;
        return keepsContact;
    }
    void OnChangedWatchActor(Actor*, Actor*) override { Note("WatchChanged"); }
    float GetActiveTime() override { return stateTime; }

    Object* directedAt = nullptr;
    bool holdsAnchor = false;
    bool allowEnemyChange = true;
    bool allowWatchChange = true;
    bool keepsContact = false;
    float askedAge = -1.0f;
    float stateTime = 0.0f;
};

class RelationsTest : public EnemyTest
{
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        IActor* made = manager->CreateActor(&thirdClient, nullptr);
        thirdClient.m_AIActor = made;
        third = dynamic_cast<Actor*>(made);
        ASSERT_NE(third, nullptr);
        Place(third, Vector3(0.0f, 0.0f, 300.0f), -1);
        manager->AddPlayer(&secondClient, nullptr, false, false);
        second = manager->FindPlayer(&secondClient);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(second->GetIndex(), 1u);
    }

    // Starts a hook task as the actor's current task (the schedule owns it).
    HookTask* StartTask(Actor* actor, TaskDeclaration* declaration = nullptr)
    {
        auto* task = new HookTask(actor, &log, declaration);
        actor->GetTaskSchedule()->AddTask(0, task);
        actor->GetTaskSchedule()->ChangeTasks();
        return task;
    }
    static void Befriend(Actor* actor, Player* player) { actor->*ActorReach::Friend() = player; }
    static void Face(Object* object, float angle) { object->*ActorReach::Facing() = angle; }
    // The actor last fired that many seconds ago.
    static void FiredAgo(Actor* actor, float seconds)
    {
        const_cast<utility::Timer&>(actor->GetFire().m_ShotEventTimer).Start(seconds);
    }
    std::string String(Actor* actor, uint32_t manipulator) const
    {
        const uint32_t reg = manager->GetComponent<ConditionsSystem>()->GetActorStringMap()->Get(manipulator);
        return actor->GetConditions()->GetString(reg);
    }
    SenseMachine* Senses() const { return manager->GetComponent<SenseMachine>(); }

    BaseCombatActor thirdClient;
    BaseCombatActor secondClient;
    Actor* third = nullptr;
    Player* second = nullptr;
    CallLog log;
};

} // namespace Vesk::kavrel::ai::testkit
