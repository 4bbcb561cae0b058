// Guards of a started level AI running the follow-player task on its combat base: the player
// placed and known, a path whose finish the test chooses, the guard's weapon class and combat
// flags, and a follower whose grenade analyzer answers as the test says.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/tasks/routine/AI_TaskFollowPlayer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_ReactionTaskFixture.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai::testkit
{

// The last known position of a record, set as the record's own step would set it.
struct CombatInfoAccess : EnemyInformation
{
    static void SetLast(EnemyInformation* info, const Vector3* point)
    {
        OptionalVector3 value;
        if (point != nullptr)
            value.Set(*point);
        info->*(&CombatInfoAccess::m_vLastEnemyLocation) = value;
    }
};

// A path that ends where the test says.
class FinishPath : public IPath
{
public:
    explicit FinishPath(const Vector3& finish) : IPath(false), m_End(finish)
    {
        m_vFinish = &m_End;
        m_fLength = 1.0f;
    }
    void Update(const Vector3&, const Vector3&) override {}
    void Restart() override {}
    void RestartNear(const Vector3&, const Vector3&) override { ++restarts; }
    void DebugDraw(const Vector3&, float, DebugOutputDevice*) override {}
    int32_t ForEachWayPoint(const std::function<void(const Vector3&)>&) override { return 0; }
    float GetCurvature() override { return 0.0f; }
    int32_t Sample(Vector3*, int32_t) override { return 0; }
    WayPointList* GetWayPointList() override { return nullptr; }
    bool Save(ISave*, void*) override { return true; }
    bool Load(ILoad*, void*) override { return true; }
    void Destroy() override { delete this; }

    int32_t restarts = 0;

private:
    Vector3 m_End;
};

// A follower whose throw checks take their answers from a queue (an empty queue refuses); each
// yes writes the queued record. Made with new, so it is deleted as it was made.
class ScriptedThrowFollower : public TaskFollowPlayer
{
public:
    struct Answer
    {
        bool yes;
        GrenadeThrow record;
    };
    ScriptedThrowFollower(Actor* parent, TaskDeclaration* declaration) : TaskFollowPlayer(parent, declaration) {}
    void DeleteThis() override { delete this; }

    std::deque<Answer> answers;
    int32_t asked = 0;
    bool lastIntervalChecked = false;

protected:
    bool CheckThrow(GrenadeThrow* record, bool checkInterval) override
    {
        ++asked;
        lastIntervalChecked = checkInterval;
        if (answers.empty())
            return false;
        const Answer a = answers.front();
        answers.pop_front();
        if (a.yes)
            *record = a.record;
        return a.yes;
    }
};

class CombatTaskTest : public ReactionTaskTest
{
protected:
    void SetUp() override
    {
        ReactionTaskTest::SetUp();
        m_Decl = Declare("TASK_FOLLOW_PLAYER", INT_TASK_FOLLOW_PLAYER, GetInternalTaskProc(INT_TASK_FOLLOW_PLAYER));
        m_Guard = m_Guards[0];
        if (m_Guard->GetEnemyInfo(m_Player->GetIndex()) == nullptr)
            m_Guard->LearnOfJoiningPlayer(m_Player);
        m_Manager->SetActivePlayer(&m_PlayerClient);
        PlacePlayer({0.0f, 0.0f, -200.0f}, -1);
        m_Guard->SetEnemy(m_Player);
        Know(EnemyInformation::F_KNOW_POSITION, &m_Player->GetPositionRef());
        WayPointGrid();
    }
    // Waypoints every 40 from -200 to 200 in x and z, linked to their neighbours.
    void WayPointGrid()
    {
        waypointchunk::Graph g = waypointchunk::Graph::Grid(11, 40.0f, 18.0f);
        test::MemoryLoad body(waypointchunk::Body(g.Build()));
        ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
    }

    void PlacePlayer(const Vector3& at, int32_t room)
    {
        m_Player->*ObjectPlace::Position() = at;
        m_Player->*ObjectPlace::Room() = room;
    }
    // What the guard knows of the player: the information's bits and last known position.
    EnemyInformation* Know(uint32_t bits, const Vector3* where)
    {
        EnemyInformation* info = m_Guard->GetEnemyInfo(m_Player->GetIndex());
        EXPECT_NE(info, nullptr);
        if (info == nullptr)
            return nullptr;
        info->ClearFlags(0xFFFFFFFFu);
        info->SetFlags(bits);
        CombatInfoAccess::SetLast(info, where);
        return info;
    }
    void WeaponClass(int32_t weaponClass) { m_Guard->GetFire().m_ActiveClass = weaponClass; }

    // The follower made by the table's procedure and made current.
    TaskFollowPlayer* Follow()
    {
        m_Guard->GetTaskSchedule()->Clear();
        return Start<TaskFollowPlayer>(m_Guard, m_Decl);
    }
    // The follower whose throw checks answer from its queue, made current.
    ScriptedThrowFollower* Scripted(std::deque<ScriptedThrowFollower::Answer> answers = {})
    {
        m_Guard->GetTaskSchedule()->Clear();
        auto* task = new ScriptedThrowFollower(m_Guard, m_Decl);
        task->answers = std::move(answers);
        utility::VariantTableParams none;
        EXPECT_EQ(m_Guard->PushTask(task, &none), task);
        m_Guard->PostStep();
        EXPECT_EQ(m_Guard->GetCurrentTask(), task);
        return task;
    }
    // A throw whose stand point lies at that distance ahead of the guard, its velocity along x.
    static GrenadeThrow Throw(float standDistance)
    {
        GrenadeThrow t;
        t.releasePoint = Vector3(0.0f, 17.0f, 0.0f);
        t.throwPoint = Vector3(0.0f, 0.0f, -standDistance);
        t.velocity = Vector3(100.0f, 50.0f, 0.0f);
        t.targetPoint = Vector3(0.0f, 0.0f, -200.0f);
        return t;
    }
    std::string StateName(TaskFollowPlayer* task) { return task->GetCurrentStateName(); }

    TaskDeclaration* m_Decl = nullptr;
    Actor* m_Guard = nullptr;
};

} // namespace Vesk::kavrel::ai::testkit
