// The state task's save record: any bytes after a selector byte loaded into a state task of a
// guard whose character is known by the save id 1; an odd selector makes a task that keeps a
// history. What loads is saved again, and that record must load again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/actors/AI_TaskDeclaration.h"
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

class FuzzStates : public StateTask
{
public:
    FuzzStates(Actor* parent, TaskDeclaration* declaration, bool history)
        : StateTask(parent, declaration, history, 0.25f)
    {
    }
    void DeleteThis() override { delete this; }
    void EnterState(int32_t) override {}
};

struct Guard
{
    Guard()
    {
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign("TASK_FUZZ");
        actor = new Actor(&manager, &client);
        client.m_ClassID = ObjectClassID(utility::COMBAT_ACTOR_CLASS_ID);
        client.m_AIActor = actor;
    }
    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declaration = nullptr;
    Actor* actor = nullptr;
};

bool LoadInto(StateTask* task, const std::vector<uint8_t>& bytes)
{
    test::MemoryLoad reader(bytes);
    utility::Timer::ResetConnectedTimers();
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
    if (size < 1 || size > 4096)
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    static Guard* guard = new Guard();
    ILoad::ClearPointers();
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&guard->client)), 1);
    const bool history = (data[0] & 1) != 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    auto* task = new FuzzStates(guard->actor, guard->declaration, history);
    if (LoadInto(task, bytes))
    {
        // A loaded state is one the task can be in.
        if (task->GetState() < StateTask::STATE_INVALID || task->GetState() >= StateTask::MAX_STATES)
            __builtin_trap();
        if (history && task->GetHistory()->size > uint32_t(StateTask::MAX_STATES))
            __builtin_trap();
        test::MemorySave saved;
        if (task->Save(&saved))
        {
            auto* again = new FuzzStates(guard->actor, guard->declaration, history);
            if (!LoadInto(again, saved.bytes))
                __builtin_trap();
            again->DeleteThis();
        }
    }
    task->DeleteThis();
    ILoad::ClearPointers();
    return 0;
}
