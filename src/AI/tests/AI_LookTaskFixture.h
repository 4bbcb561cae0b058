// Guards of a started level AI in a yard of waypoints, for the tasks that go and look
// at what a guard remembers: the tasks' declarations, memories stored as the senses store them,
// and a run of AI steps (the path manager's work, the actor's step and change phase) that writes
// down each state the guard's task enters with the time it entered it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tests/AI_ActorScriptFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai::looktest
{

// The NPC state the tasks read, set as the NPC's own steps would put it.
struct NpcAccess : Actor
{
    static void Face(Actor* actor, float angle)
    {
        actor->*(&NpcAccess::m_Angle) = angle;
        actor->*(&NpcAccess::m_Direction) = Vector3(-std::sin(angle), 0.0f, -std::cos(angle));
    }
    static void SetEnemy(Actor* actor, Player* player) { actor->*(&NpcAccess::m_EnemyPlayer) = player; }
};

// One entry of a transcript: the state a task entered and the AI time since the run began;
// "END" when the task left the schedule.
using Transcript = std::vector<std::pair<float, std::string>>;

// The transcript as the table a test writes: {{0.3f, "STATE_..."}, ...}.
inline std::string Text(const Transcript& t)
{
    std::string out;
    char entry[80];
    for (const auto& [time, state] : t)
    {
        std::snprintf(entry, sizeof(entry), "{%.2ff, \"%s\"}, ", double(time), state.c_str());
        out += entry;
    }
    return out;
}

class LookTaskTest : public testkit::ActorScriptTest
{
protected:
    static constexpr float STEP = 0.05f;

    void SetUp() override
    {
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        SeedRand(1);
        LoadYard();
        for (Actor* guard : m_Guards)
        {
            guard->GetTaskSchedule()->Clear();
            testkit::ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, -1);
            NpcAccess::Face(guard, 0.0f);
        }
    }
    void TearDown() override
    {
        for (Actor* guard : m_Guards)
            if (guard != nullptr)
                guard->GetTaskSchedule()->Clear();
        for (TaskDeclaration* declaration : m_Declarations)
            TaskDeclaration::Destroy(declaration);
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // A grid of waypoints 40 apart from -200 to 200 on both axes, each linked to its neighbours.
    void LoadYard()
    {
        waypointchunk::Graph g = waypointchunk::Graph::Grid(11, 40.0f, 18.0f);
        test::MemoryLoad body(waypointchunk::Body(g.Build()));
        ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
    }

    // A declaration of an internal task (its register is the one the schedule files it under).
    TaskDeclaration* Declare(const char* name, int32_t internalTask, int32_t reg)
    {
        TaskDeclaration* declaration = TaskDeclaration::New();
        declaration->m_Name.Assign(name);
        declaration->m_InternalTask = internalTask;
        declaration->m_TaskReg = reg;
        declaration->m_CreateTaskProc = GetInternalTaskProc(internalTask);
        m_Declarations.push_back(declaration);
        return declaration;
    }
    static void AddCustomBool(TaskDeclaration* declaration, const char* name, bool value)
    {
        TaskDeclaration::CustomParam<bool> param;
        param.value = value;
        param.name.Assign(name);
        declaration->m_BoolParams.PushBack(param);
    }
    static void AddCustomString(TaskDeclaration* declaration, const char* name, const char* value)
    {
        TaskDeclaration::CustomParam<BufString<32, 0>> param;
        param.value.Assign(value);
        param.name.Assign(name);
        declaration->m_StringParams.PushBack(param);
    }

    // The task made by the class table's procedure, admitted and made current; null when its Init
    // ended it at once.
    template <class T> T* Start(Actor* guard, TaskDeclaration* declaration)
    {
        IBaseTaskData* made = declaration->m_CreateTaskProc(guard, declaration);
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(guard->PushTask(made, nullptr), made);
        guard->PostStep();
        guard->PostStep();
        return dynamic_cast<T*>(guard->GetCurrentTask());
    }

    // Stores a memory as the senses do: a sound of a type, a strange object, a danger, a point.
    static MemoryObject* Remember(Actor* guard, uint32_t kind, const Vector3& at, uint32_t mask = 0,
                                  Object* entity = nullptr)
    {
        BaseMemory::ObjectData data;
        data.m_Mask = mask;
        data.m_EntityData = entity;
        data.m_Positions.PushBack(at);
        return guard->GetMemory()->Store(kind, &data, BaseMemory::STORE_SAME_MASK, 60.0f);
    }
    static uint32_t Count(const Actor* guard, uint32_t kind)
    {
        const BaseMemory* memory = guard->GetMemory();
        const uint32_t reg = memory->GetMemoryManager()->GetGameRegister(kind);
        return memory->HasRegister(reg) ? memory->GetRegister(reg).Size() : 0u;
    }
    static void Forget(Actor* guard, uint32_t kind)
    {
        BaseMemory* memory = guard->GetMemory();
        const uint32_t reg = memory->GetMemoryManager()->GetGameRegister(kind);
        const BaseMemory::ObjectQuery everything;
        if (memory->HasRegister(reg))
            memory->Remove(reg, &everything);
    }

    // The AI steps of a few seconds: the path manager serves the requests, the guard steps and his
    // schedule changes. Each state the current task enters goes into the transcript with its
    // time; onStep runs after every step (arrivals, turns, noises as the test makes them).
    template <class F> Transcript Run(Actor* guard, float seconds, F&& onStep)
    {
        Transcript out;
        ITask* task = guard->GetCurrentTask();
        std::string last = task != nullptr ? task->GetCurrentStateName() : "";
        PathManager* paths = m_Manager->GetComponent<PathManager>();
        const int steps = int(std::lround(seconds / STEP));
        for (int i = 1; i <= steps; ++i)
        {
            SetAITime(GetAITime() + STEP);
            if (paths != nullptr)
                paths->ProcessPathFindTasks(4);
            guard->Step();
            guard->PostStep();
            ITask* now = guard->GetCurrentTask();
            const float at = std::round(float(i) * STEP * 100.0f) / 100.0f;
            if (now != task)
            {
                out.emplace_back(at, "END");
                break;
            }
            const std::string state = now != nullptr ? now->GetCurrentStateName() : "";
            if (state != last)
                out.emplace_back(at, state);
            onStep(at);
            // A change the test made (a script's change of state) counts at the same time.
            const std::string after = now != nullptr ? now->GetCurrentStateName() : "";
            if (after != state)
                out.emplace_back(at, after);
            last = after;
        }
        return out;
    }
    Transcript Run(Actor* guard, float seconds)
    {
        return Run(guard, seconds, [](float) {});
    }

    // The finished-task record the schedule keeps for a register, or null.
    static const TaskSchedule::FinishedTask* Finished(Actor* guard, int32_t reg)
    {
        return guard->GetTaskSchedule()->FindFinished(uint32_t(reg));
    }

    std::vector<TaskDeclaration*> m_Declarations;
    bool m_OwnLoadBuffer = false;
};

// A schedule record holding one task's record under a name, as a saved guard holds it: the seed
// of the look tasks' fuzz target, which makes "TASK_LOOK_AROUND" and "TASK_INVESTIGATE_POINT".
class NamedFactory : public ITaskFactory
{
public:
    IBaseTaskData* CreateTask(int32_t) override { return nullptr; }
    const char* GetTaskName(int32_t reg) override { return reg == 0 ? "TASK_LOOK_AROUND" : "TASK_INVESTIGATE_POINT"; }
    int32_t GetTaskReg(const char* name) override { return std::string(name) == "TASK_LOOK_AROUND" ? 0 : 1; }
};

} // namespace Vesk::kavrel::ai::looktest
