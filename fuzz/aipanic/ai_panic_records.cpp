// Any bytes as the task schedule of a guard whose task kind is the panic task (register 0): the
// schedule loads each entry's record. A record that loads saves, loads again the same, and runs
// the change phases that end its tasks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskManager.h"
#include "AI/AI_TaskPanic.h"
#include "AI/AI_Timer.h"
#include "Client/BaseCombatActor.h"
#include "Core/RootServer.h"

#include "../EngineGlobals.h"
#include "../ScheduleRecordRoundTrip.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

class PanicFactory : public ITaskFactory
{
public:
    PanicFactory()
    {
        SetAITime(100.0f);
        panic = TaskDeclaration::New();
        // The name the tests give the declaration.
        panic->m_Name.Assign("TASK_PANIC");
        panic->m_InternalTask = INT_TASK_PANIC;
        panic->m_TaskReg = 0;
        panic->m_CreateTaskProc = &NewTaskPanic;
        actor = new Actor(&manager, &client);
    }
    IBaseTaskData* CreateTask(int32_t reg) override { return reg == 0 ? NewTaskPanic(actor, panic) : nullptr; }
    const char* GetTaskName(int32_t reg) override { return reg == 0 ? panic->m_Name.Get() : ""; }
    int32_t GetTaskReg(const char* name) override { return std::strcmp(name, panic->m_Name.Get()) == 0 ? 0 : -1; }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* panic = nullptr;
    Actor* actor = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    if (size > (1u << 16))
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    static PanicFactory* factory = new PanicFactory();
    vfuzz::ScheduleRecordRoundTrip(*factory, data, size);
    return 0;
}
