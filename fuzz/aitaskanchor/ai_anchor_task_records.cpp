// Any bytes as the task schedule of a guard whose task kinds are the anchor task
// ("TASK_ANCHORS") and the animation task ("TASK_ANIMATION"), on a level with twelve benches:
// the schedule loads each entry's record. A record that loads saves, loads again the same, and
// the change phases that end its tasks run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_TaskAnchor.h"
#include "AI/AI_TaskAnimation.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskManager.h"
#include "AI/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/RootServer.h"
#include "support/AnchorChunkWriter.h"

#include "../aianchors/AnchorFuzzCommon.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

const char* const kNames[2] = {"TASK_ANCHORS", "TASK_ANIMATION"};

class TaskFactory : public ITaskFactory
{
public:
    TaskFactory()
    {
        SetAITime(100.0f);
        for (int32_t i = 0; i < 2; ++i)
        {
            declarations[i] = TaskDeclaration::New();
            declarations[i]->m_Name.Assign(kNames[i]);
            declarations[i]->m_TaskReg = i;
        }
        declarations[0]->m_InternalTask = INT_TASK_ANCHOR;
        declarations[0]->m_CreateTaskProc = &NewTaskAnchor;
        declarations[1]->m_InternalTask = INT_TASK_ANIMATION;
        declarations[1]->m_CreateTaskProc = &NewTaskAnimation;
        LoadBenches();
        actor = new Actor(&manager, &client);
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        if (reg == 0)
            return NewTaskAnchor(actor, declarations[0]);
        return reg == 1 ? NewTaskAnimation(actor, declarations[1]) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override { return reg == 0 || reg == 1 ? kNames[reg] : ""; }
    int32_t GetTaskReg(const char* name) override
    {
        for (int32_t i = 0; i < 2; ++i)
            if (std::strcmp(name, kNames[i]) == 0)
                return i;
        return -1;
    }

    // The benches "B001".."B012" of the tests, in their order.
    void LoadBenches()
    {
        AnchorManager* anchors = manager.GetComponent<AnchorManager>();
        if (anchors == nullptr)
            return;
        vfuzz::LoadDemoAnchorClasses(*anchors);
        anchorchunk::Buffer b;
        b.floats = {2.0f, 1.0f, 8.0f};
        b.ints = {0};
        const uint32_t script = b.AddString(demo::kDemoAnchorScript);
        for (int i = 1; i <= 12; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "B%03d", i);
            anchorchunk::Record bench{anchorchunk::Code("BNCH"), anchorchunk::Code(name)};
            bench.stringIndex = script;
            bench.position = {0.0f, 0.0f, -20.0f * float(i)};
            b.anchors.push_back(bench);
        }
        const std::vector<uint8_t> bytes = anchorchunk::Data(b);
        anchors->LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm);
    }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declarations[2] = {};
    Actor* actor = nullptr;
};

bool LoadInto(TaskSchedule& schedule, TaskFactory& factory, const std::vector<uint8_t>& bytes)
{
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(bytes);
    const bool loaded = schedule.Load(&load, &factory.manager, &factory);
    utility::Timer::SyncConnectedTimers();
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    if (size > (1u << 16))
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    static TaskFactory* factory = new TaskFactory();
    ILoad::ClearPointers();
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&factory->client)), 1);
    const std::vector<uint8_t> bytes(data, data + size);
    TaskSchedule schedule;
    if (!LoadInto(schedule, *factory, bytes))
    {
        if (!schedule.IsEmpty() || schedule.GetNumNewTasks() != 0)
            __builtin_trap();
        ILoad::ClearPointers();
        return 0;
    }
    test::MemorySave first;
    if (!schedule.Save(&first, &factory->manager, factory))
        __builtin_trap();
    {
        TaskSchedule again;
        if (!LoadInto(again, *factory, first.bytes))
            __builtin_trap();
        test::MemorySave second;
        if (!again.Save(&second, &factory->manager, factory) || second.bytes != first.bytes)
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
    return 0;
}
