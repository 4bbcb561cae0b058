// The enemy record tests' world: the real manager on the demo configuration with two guards
// (real actors with their condition registers from the conditions system) and one player, the
// records made as when a guard learns of a player, and the means to place actors and players.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/actors/AI_Threat.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "Client/characters/BaseCombatActor.h"

namespace Vesk::kavrel::ai::testkit
{

// Reaches an object's place and room (the world sets them in the game).
struct ObjectPlace : Object
{
    static Vector3 Object::*Position() { return &ObjectPlace::m_Position; }
    static int32_t Object::*Room() { return &ObjectPlace::m_Room; }
};

// Reaches an actor's wear form.
struct ActorForm : Actor
{
    static int32_t Actor::*Form() { return &ActorForm::m_Form; }
};

class EnemyTest : public AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(100.0f);
        SetAITimeStep(0.05f);
        manager = std::make_unique<Manager>(&factory);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        for (int i = 0; i < 2; ++i)
        {
            IActor* made = manager->CreateActor(&clients[i], nullptr);
            clients[i].m_AIActor = made;
            guards[i] = dynamic_cast<Actor*>(made);
            ASSERT_NE(guards[i], nullptr);
        }
        // The guards talk to each other and tell each other about players and forms.
        auto* props = const_cast<ActorProperties*>(guards[0]->GetProperties());
        ASSERT_NE(props, nullptr);
        props->m_SynchronizeMask = 0xFFFFFFFFu;
        props->m_TacticalGroupMask = 0xFFFFFFFFu;
        props->m_SynchInfoMask = ActorProperties::F_SYNCH_PLAYER_INFO | ActorProperties::F_SYNCH_FORM;
        if (props->m_Mask == 0)
            props->m_Mask = 1;
        manager->AddPlayer(&playerClient, nullptr, false, false);
        player = manager->FindPlayer(&playerClient);
        ASSERT_NE(player, nullptr);
        player->SetForm(2); // form id 3
        Place(guards[0], Vector3(0.0f, 0.0f, 0.0f), -1);
        Place(guards[1], Vector3(150.0f, 0.0f, 0.0f), -1);
        for (int i = 0; i < 2; ++i)
            records[i] = enemyinfo::LearnOfPlayer(guards[i], player);
        ASSERT_NE(records[0], nullptr);
        ASSERT_NE(records[1], nullptr);
    }
    void TearDown() override
    {
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }

    static void Place(Object* object, const Vector3& position, int32_t room)
    {
        object->*ObjectPlace::Position() = position;
        object->*ObjectPlace::Room() = room;
    }
    static void Wear(Actor* actor, int32_t form) { actor->*ActorForm::Form() = form; }
    // The two guards hear each other at that sound distance.
    void Neighbours(float sound)
    {
        guards[0]->GetTacticalData()->Clear();
        guards[1]->GetTacticalData()->Clear();
        guards[0]->GetTacticalData()->AddNeighbour(guards[1], sound);
        guards[1]->GetTacticalData()->AddNeighbour(guards[0], sound);
    }
    // A bool register of a guard, read through the conditions system's actor map.
    bool Bool(Actor* actor, uint32_t manipulator) const
    {
        const uint32_t reg = manager->GetComponent<ConditionsSystem>()->GetActorBoolMap()->Get(manipulator);
        return actor->GetConditions()->GetBool(reg);
    }
    int32_t Int(Actor* actor, uint32_t manipulator) const
    {
        const uint32_t reg = manager->GetComponent<ConditionsSystem>()->GetActorIntMap()->Get(manipulator);
        return actor->GetConditions()->GetInt(reg);
    }
    float Float(Actor* actor, uint32_t manipulator) const
    {
        const uint32_t reg = manager->GetComponent<ConditionsSystem>()->GetActorFloatMap()->Get(manipulator);
        return actor->GetConditions()->GetFloat(reg);
    }
    void Advance(float seconds) { SetAITime(GetAITime() + seconds); }

    ComponentFactory factory;
    std::unique_ptr<Manager> manager;
    BaseCombatActor clients[2];
    BaseCombatActor playerClient;
    Actor* guards[2] = {};
    Player* player = nullptr;
    EnemyInformation* records[2] = {};
};

} // namespace Vesk::kavrel::ai::testkit
