// The tactical service between the AI thread and the real service thread: queries queued while
// the service thread evaluates others, results delivered as they finish, a requester leaving in
// the middle; every query is answered once and the queue ends empty.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

struct Counter : ITargetReceiver
{
    std::vector<uint32_t> ids;
    void OnTarget(uint32_t userId, const void*) override { ids.push_back(userId); }
    int32_t GetReceiverType() override { return TR_CLASS_ANALYZER; }
};

// A manager with one waypoint, its tactical service and field, and the real service thread.
class TacticalServiceThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAITime(10.0f);
        manager = std::make_unique<Manager>();
        manager->GetComponent<ConditionsSystem>()->Initialize();
        manager->GetComponent<TaskSystemManager>()->Initialize();
        manager->GetComponent<Space>()->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
        namespace wc = waypointchunk;
        wc::Graph g;
        g.Add(0, {0, 0, 0}, 20.0f);
        test::MemoryLoad body(wc::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&body, nullptr));
        service = dynamic_cast<TacticalService*>(GetComponentAt(manager.get(), COMPONENT_TACTICAL_SERVICE));
        field = dynamic_cast<TacticalField*>(GetComponentAt(manager.get(), COMPONENT_TACTICAL_FIELD));
        thread = manager->GetComponent<ServiceThread>();
        ASSERT_NE(service, nullptr);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(thread->Initialize());
    }
    // Delivers until the queue is empty (5 s at most), then stops the service thread.
    void Drain()
    {
        for (int wait = 0; wait < 5000 && service->GetNumQueries() > 0; ++wait)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            service->DeliverResults();
        }
        thread->Shutdown();
    }

    RootServer root;
    std::unique_ptr<Manager> manager;
    TacticalService* service = nullptr;
    TacticalField* field = nullptr;
    ServiceThread* thread = nullptr;
    const Box3 region{{-100, -50, -100}, {100, 50, 100}};
};

TEST_F(TacticalServiceThreads, QueriesQueuedWhileTheServiceThreadEvaluatesAreEachAnsweredOnce)
{
    BaseCombatActor clients[2];
    Actor* guards[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        guards[i] = dynamic_cast<Actor*>(manager->CreateActor(&clients[i], nullptr));
        ASSERT_NE(guards[i], nullptr);
        clients[i].m_AIActor = guards[i];
    }

    Counter to;
    constexpr uint32_t kQueries = 40;
    for (uint32_t i = 0; i < kQueries; ++i)
    {
        Actor* owner = guards[i % 2];
        field->Lock(owner, region, 1u << TacticalField::FIELD_DISTANCE_EMPIRIC);
        field->SetEmpiricPoint(Vector3(0, 0, 30), 50.0f, 1.0f);
        ASSERT_TRUE(service->RequestTargetRadiusQuery(&to, i, Vector3(0, 0, 0), 5.0f + float(i % 7), field, nullptr));
        field->Unlock();
        if (i == kQueries / 2)
            service->OnEvent(AI_EVENT_ACTOR_KILLED,
                             utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR,
                                                           static_cast<Object*>(guards[1])),
                             utility::Variant::MakeDWORD(0));
        service->DeliverResults();
    }
    Drain();
    EXPECT_EQ(service->GetNumQueries(), 0u);
    ASSERT_EQ(to.ids.size(), size_t(kQueries));
    std::vector<int> seen(kQueries, 0);
    for (uint32_t id : to.ids)
        ASSERT_LT(id, kQueries) << id;
    for (uint32_t id : to.ids)
        ++seen[id];
    for (uint32_t i = 0; i < kQueries; ++i)
        EXPECT_EQ(seen[i], 1) << i;

    ActorManager* actors = manager->GetComponent<ActorManager>();
    while (actors->NumActors() > 0)
        actors->RemoveActor(actors->GetActor(0)->GetClientActor());
    manager.reset();
}

// Guards come and go while the service thread evaluates their queries: a guard removed in the
// middle of his query's evaluation is not freed under it, and one removed before it began is not
// read at all (the removal is timed differently each round).
TEST_F(TacticalServiceThreads, ARequesterRemovedWhileItsQueryIsEvaluatedIsNotReadAfterItIsFreed)
{
    Counter to;
    const uint32_t fields = (1u << TacticalField::FIELD_NEAR_ACTORS) |
                            (1u << TacticalField::FIELD_INVESTIGATED_POINTS) |
                            (1u << TacticalField::FIELD_DISTANCE_EMPIRIC);
    constexpr uint32_t kRounds = 200;
    for (uint32_t i = 0; i < kRounds; ++i)
    {
        auto client = std::make_unique<BaseCombatActor>();
        Actor* guard = dynamic_cast<Actor*>(manager->CreateActor(client.get(), nullptr));
        ASSERT_NE(guard, nullptr);
        client->m_AIActor = guard;
        field->Lock(guard, region, fields);
        field->SetEmpiricPoint(Vector3(0, 0, 30), 50.0f, 1.0f);
        ASSERT_TRUE(service->RequestTargetRadiusQuery(&to, i, Vector3(0, 0, 0), 5.0f, field, nullptr));
        field->Unlock();
        thread->WakeWorker();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((i % 20) * 15);
        while (std::chrono::steady_clock::now() < until)
        {
        }
        manager->RemoveActor(client.get());
        client.reset();
        service->DeliverResults();
    }
    Drain();
    EXPECT_EQ(service->GetNumQueries(), 0u);
    EXPECT_EQ(manager->GetComponent<ActorManager>()->NumActors(), 0u);
    manager.reset();
}

// The level ends while the service thread evaluates a guard's queries: the thread stops before
// the actors let go of their memories, which the investigated points' field reads (the end is
// timed differently each round, each on a manager of its own).
TEST_F(TacticalServiceThreads, ALevelEndingInTheMiddleOfAnEvaluationStopsTheServiceThreadFirst)
{
    const uint32_t fields = (1u << TacticalField::FIELD_INVESTIGATED_POINTS) |
                            (1u << TacticalField::FIELD_DISTANCE_EMPIRIC);
    constexpr uint32_t kRounds = 40;
    for (uint32_t round = 0; round < kRounds; ++round)
    {
        if (round > 0)
            SetUp();
        Counter to;
        BaseCombatActor client;
        Actor* guard = dynamic_cast<Actor*>(manager->CreateActor(&client, nullptr));
        ASSERT_NE(guard, nullptr);
        client.m_AIActor = guard;
        for (uint32_t i = 0; i < 4; ++i)
        {
            field->Lock(guard, region, fields);
            field->SetEmpiricPoint(Vector3(0, 0, 30), 50.0f, 1.0f);
            ASSERT_TRUE(service->RequestTargetRadiusQuery(&to, i, Vector3(0, 0, 0), 5.0f, field, nullptr));
            field->Unlock();
        }
        thread->WakeWorker();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((round % 20) * 15);
        while (std::chrono::steady_clock::now() < until)
        {
        }
        ASSERT_TRUE(manager->Shutdown());
        EXPECT_FALSE(thread->IsRunning());
        EXPECT_EQ(guard->GetMemory(), nullptr);
        manager->GetComponent<ActorManager>()->RemoveActor(&client);
        manager.reset();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
