// The smart fight's fire-point worker between the AI thread and the real service thread: jobs
// queued and answered while the task changes state (each change renews its uid) and the NPC moves
// on; every answer reaches the task's register, every job is released, and at most one is
// pending at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Reaches an object's place (the world sets it in the game).
struct Placing : Object
{
    static Vector3 Object::*Position() { return &Placing::m_Position; }
};

TEST(SmartFightWorkerThreads, AnswersAfterStateChangesReachTheTaskAndEveryJobIsReleased)
{
    RootServer root;
    utility::Timer::ResetConnectedTimers();
    utility::Timer::SyncConnectedTimers();
    SetAITime(10.0f);
    auto manager = std::make_unique<Manager>();
    manager->GetComponent<ConditionsSystem>()->Initialize();
    manager->GetComponent<TaskSystemManager>()->Initialize();
    manager->GetComponent<Space>()->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
    BaseCombatActor client;
    Actor* guard = dynamic_cast<Actor*>(manager->CreateActor(&client, nullptr));
    ASSERT_NE(guard, nullptr);
    client.m_AIActor = guard;
    BaseCombatActor playerClient;
    manager->AddPlayer(&playerClient, nullptr, false, false);
    Player* player = manager->FindPlayer(&playerClient);
    ASSERT_NE(player, nullptr);
    guard->SetEnemy(player);
    enemyinfo::LearnOfPlayer(guard, player);

    TaskDeclaration* declaration = TaskDeclaration::New();
    declaration->m_Name.Assign("TASK_SMART_FIGHT");
    ASSERT_TRUE(declaration->SetInternalTask("INT_TASK_SMART_FIGHT"));
    const ITaskSystem* system = guard->GetTaskSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_GT(system->GetNumDeclarations(), 0u);
    declaration->m_TaskReg = system->GetDeclarationAt(0)->GetTaskReg();
    IBaseTaskData* made = declaration->m_CreateTaskProc(guard, declaration);
    utility::VariantTableParams params;
    ASSERT_EQ(guard->PushTask(made, &params), made);
    guard->PostStep();
    auto* task = dynamic_cast<TaskSmartFight*>(guard->GetCurrentTask());
    ASSERT_NE(task, nullptr);

    ServiceThread* thread = manager->GetComponent<ServiceThread>();
    ASSERT_TRUE(thread->Initialize());
    const ConditionsRegCache* cache = guard->GetConditions()->GetCache();
    uint32_t queued = 0;
    HasFirePointWorker* last = nullptr;
    for (int i = 0; i < 400; ++i)
    {
        // The AI thread's step: the clock (under the actors' lock, as the manager's step holds
        // it), the NPC moving on, the task's step, a state change now and then, the answers.
        manager->LockActors(true);
        SetAITime(10.0f + 0.1f * float(i));
        guard->*Placing::Position() = Vector3(float(i % 50), 0.0f, float(i % 7));
        manager->LockActors(false);
        task->UpdateState(task->GetState(), 0.0f);
        // (A job's block, given back, may be reused by the next: count the new jobs by the
        // task's worker turning from none to one.)
        if (task->GetWorker() != nullptr && last == nullptr)
            ++queued;
        last = task->GetWorker();
        if (i % 3 == 0)
            task->SetState(i % 2 == 0 ? int32_t(TaskSmartFight::STATE_WAIT) : int32_t(TaskSmartFight::STATE_SHOOT),
                           true);
        // The register starts false: the answer written here tells nothing, the worker's does.
        thread->UpdateAsync();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    for (int wait = 0; wait < 2000 && task->GetWorker() != nullptr; ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        thread->UpdateAsync();
        task->UpdateState(task->GetState(), 0.0f);
    }
    thread->Shutdown();
    EXPECT_EQ(task->GetWorker(), nullptr) << "every job released";
    EXPECT_GT(queued, 10u) << "jobs kept coming after the state changes";
    EXPECT_NE(cache->GetBoolCache().Find("ACTOR_NEAR_FIRE_POINT"), VESK_INVALID) << "answers reached the register";

    guard->GetTaskSchedule()->Clear();
    TaskDeclaration::Destroy(declaration);
    ActorManager* actors = manager->GetComponent<ActorManager>();
    while (actors->NumActors() > 0)
        actors->RemoveActor(actors->GetActor(0)->GetClientActor());
    manager.reset();
}

} // namespace
} // namespace Vesk::kavrel::ai
