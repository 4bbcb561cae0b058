// One fuzz input as a guard's task schedule: the bytes are loaded through the factory (a failed
// load leaves the schedule empty); a schedule that loads saves, loads again and saves the same
// bytes, and then runs the change phases that end its tasks one by one. The factory has the
// members `manager` (the AI manager) and `client` (the guard's character). `FuzzTaskKinds` is the
// whole fuzz entry for a guard whose task kinds are a table of internal task classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/RootServer.h"

#include "EngineGlobals.h"

namespace vfuzz
{

template <class Factory>
bool LoadSchedule(Vesk::kavrel::ai::TaskSchedule& schedule, Factory& factory, const std::vector<uint8_t>& bytes)
{
    Vesk::kavrel::ai::utility::Timer::ResetConnectedTimers();
    Vesk::kavrel::ai::test::MemoryLoad load(bytes);
    const bool loaded = schedule.Load(&load, &factory.manager, &factory);
    Vesk::kavrel::ai::utility::Timer::SyncConnectedTimers();
    return loaded;
}

template <class Factory> void ScheduleRecordRoundTrip(Factory& factory, const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    ILoad::ClearPointers();
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&factory.client)), 1);
    const std::vector<uint8_t> bytes(data, data + size);
    TaskScheduleImpl schedule;
    if (!LoadSchedule(schedule, factory, bytes))
    {
        if (!schedule.IsEmpty() || schedule.GetNumNewTasks() != 0)
            __builtin_trap();
        ILoad::ClearPointers();
        return;
    }
    test::MemorySave first;
    if (!schedule.Save(&first, &factory.manager, &factory))
        __builtin_trap();
    {
        TaskScheduleImpl again;
        if (!LoadSchedule(again, factory, first.bytes))
            __builtin_trap();
        test::MemorySave second;
        if (!again.Save(&second, &factory.manager, &factory) || second.bytes != first.bytes)
            __builtin_trap();
    }
    const uint32_t rounds = schedule.GetNumTasks() + schedule.GetNumNewTasks() + 2;
    for (uint32_t i = 0; i < rounds; ++i)
    {
        schedule.ChangeTasks();
        schedule.StopCurrentTask(i & 1);
    }
    schedule.ChangeTasks();
    ILoad::ClearPointers();
}

// A task kind of the fuzzed guard: the declaration's name, its internal task class and the
// register the schedule's records name it by.
struct TaskKind
{
    const char* name;
    int32_t internalTask;
    int32_t reg;
};

// A guard with the memory his set-up would give him: the tasks remember and forget through it.
class FuzzGuard : public Vesk::kavrel::ai::Actor
{
public:
    FuzzGuard(Vesk::kavrel::ai::Manager* manager, Vesk::kavrel::BaseCombatActor* client) : Actor(manager, client)
    {
        // The game's memory kinds, bound as a level without its memory file has them.
        auto* memories = dynamic_cast<Vesk::kavrel::ai::KavrelMemoryManager*>(
            manager->GetComponent<Vesk::kavrel::ai::MemoryManager>());
        if (memories == nullptr)
            return;
        memories->RegisterGameKinds();
        m_Memory = memories->NewMemory();
    }
};

// The guard and its declarations, one for each kind, bound to the class table's classes.
class TaskKindsFactory : public Vesk::kavrel::ai::ITaskFactory
{
public:
    TaskKindsFactory(const TaskKind* kinds, size_t count) : m_Kinds(kinds, kinds + count)
    {
        using namespace Vesk::kavrel::ai;
        SetAITime(100.0f);
        for (const TaskKind& kind : m_Kinds)
        {
            TaskDeclaration* d = TaskDeclaration::New();
            d->m_Name.Assign(kind.name);
            // Bound as the task system binds it: the class's procedure and its initialiser.
            d->SetInternalTask(GetInternalTaskName(kind.internalTask));
            d->m_TaskReg = kind.reg;
            m_Declarations.push_back(d);
        }
        actor = new FuzzGuard(&manager, &client);
        // The records name their actor by his character (registered as 1), which an actor
        // reference takes only as a combat actor's.
        client.m_ClassID = Vesk::kavrel::ObjectClassID(Vesk::kavrel::ai::utility::COMBAT_ACTOR_CLASS_ID);
        client.m_AIActor = actor;
    }
    Vesk::kavrel::ai::IBaseTaskData* CreateTask(int32_t reg) override
    {
        const int32_t i = Find(reg);
        if (i < 0 || m_Declarations[i]->m_CreateTaskProc == nullptr)
            return nullptr;
        return m_Declarations[i]->m_CreateTaskProc(actor, m_Declarations[i]);
    }
    const char* GetTaskName(int32_t reg) override
    {
        const int32_t i = Find(reg);
        return i >= 0 ? m_Kinds[i].name : "";
    }
    int32_t GetTaskReg(const char* name) override
    {
        for (const TaskKind& kind : m_Kinds)
            if (std::strcmp(name, kind.name) == 0)
                return kind.reg;
        return -1;
    }

    Vesk::kavrel::ai::Manager manager;
    Vesk::kavrel::BaseCombatActor client;
    Vesk::kavrel::ai::Actor* actor = nullptr;

private:
    int32_t Find(int32_t reg) const
    {
        for (size_t i = 0; i < m_Kinds.size(); ++i)
            if (m_Kinds[i].reg == reg)
                return int32_t(i);
        return -1;
    }

    std::vector<TaskKind> m_Kinds;
    std::vector<Vesk::kavrel::ai::TaskDeclaration*> m_Declarations;
};

// The fuzz entry of a task-record target: the engine's globals and root server, the factory made
// once (then `setUp`, when given, loads what the tasks need into its manager), then the round trip
// of ScheduleRecordRoundTrip. Inputs over 64 KiB are skipped.
template <size_t N>
int FuzzTaskKinds(const TaskKind (&kinds)[N], const uint8_t* data, size_t size,
                  void (*setUp)(TaskKindsFactory&) = nullptr)
{
    StartEngineGlobals();
    StartLoadBuffer();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > (1u << 16))
        return 0;
    static Vesk::RootServer* root = new Vesk::RootServer();
    (void)root;
    static TaskKindsFactory* factory = [&] {
        auto* made = new TaskKindsFactory(kinds, N);
        if (setUp != nullptr)
            setUp(*made);
        return made;
    }();
    ScheduleRecordRoundTrip(*factory, data, size);
    return 0;
}

} // namespace vfuzz
