// The save records of the path task and the disable task: any bytes after a selector byte loaded
// into a task of a guard whose character is known by the save id 1. What loads is saved again,
// and that record must load again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/routine/AI_TaskDisable.h"
#include "AI/tasks/AI_TaskPath.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/RootServer.h"

#include "../EngineGlobals.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

// Supplies the deletion that lets the path task be created here. DeleteThis uses delete because
// MakeTask allocates with new.
class WalkTask : public IPathTask
{
public:
    using IPathTask::IPathTask;
    void DeleteThis() override { delete this; }
};

// Built once and shared by every input, so tasks may keep pointers to its actor and declaration.
// The manager and client members exist before the constructor body runs, so the actor can take
// their addresses.
struct Guard
{
    Guard()
    {
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign("TASK_FUZZ");
        actor = new Actor(&manager, &client);
    }
    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declaration = nullptr;
    Actor* actor = nullptr;
};

// The selector's parity picks the kind: 0 or 6 gives the path task, 1 or 7 the disable task. The
// reloading task must get the same selector, or a record would be read by the other kind.
IBaseTaskData* MakeTask(Guard& guard, uint8_t selector)
{
    if (selector % 2 == 0)
        return new WalkTask(guard.actor, guard.declaration);
    return NewTaskDisable(guard.actor, guard.declaration);
}

bool LoadInto(IBaseTaskData* task, const std::vector<uint8_t>& bytes)
{
    test::MemoryLoad reader(bytes);
    utility::Timer::ResetConnectedTimers();
    // The result is held so that the timer sync runs after a failed load too.
    const bool ok = task->Load(&reader);
    utility::Timer::SyncConnectedTimers();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    vfuzz::StartLoadBuffer();
    Vesk::kavrel::ai::RegisterLevelAI();
    // The selector needs one byte; an input of exactly one byte tests an empty record.
    if (size < 1 || size > 4096)
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    static Guard* guard = new Guard();
    ILoad::ClearPointers();
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&guard->client)), 1);
    const std::vector<uint8_t> bytes(data + 1, data + size);
    IBaseTaskData* task = MakeTask(*guard, data[0]);
    if (task == nullptr)
        __builtin_trap();
    if (LoadInto(task, bytes))
    {
        test::MemorySave saved;
        // A refused save is accepted; only a record that was written has to load.
        if (task->Save(&saved))
        {
            IBaseTaskData* again = MakeTask(*guard, data[0]);
            if (again == nullptr || !LoadInto(again, saved.bytes))
                __builtin_trap();
            again->DeleteThis();
        }
    }
    task->DeleteThis();
    ILoad::ClearPointers();
    return 0;
}
