// Any bytes as the task schedule of a guard whose task kinds are the investigate-body task
// (register 0) and the call-alert task (register 1): the schedule loads each entry's record. A
// record that loads saves, loads again the same, and runs a few thinks and the change phases
// that end its tasks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_TaskCallAlert.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskInvestigateBody.h"
#include "AI/AI_TaskManager.h"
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

class BodyFactory : public ITaskFactory
{
public:
    BodyFactory()
    {
        SetAITime(100.0f);
        body = Declare("TASK_INVESTIGATE_BODY", 0, INT_TASK_INVESTIGATE_BODY, &NewTaskInvestigateBody);
        alert = Declare("TASK_CALL_ALERT", 1, INT_TASK_CALL_ALERT, &NewTaskCallAlert);
        actor = new Actor(&manager, &client);
    }
    static TaskDeclaration* Declare(const char* name, int32_t reg, int32_t kind, TaskDeclaration::CreateTaskProc proc)
    {
        TaskDeclaration* d = TaskDeclaration::New();
        d->m_Name.Assign(name);
        d->m_InternalTask = kind;
        d->m_TaskReg = reg;
        d->m_CreateTaskProc = proc;
        return d;
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        if (reg == 0)
            return NewTaskInvestigateBody(actor, body);
        return reg == 1 ? NewTaskCallAlert(actor, alert) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override
    {
        return reg == 0 ? body->m_Name.Get() : reg == 1 ? alert->m_Name.Get() : "";
    }
    int32_t GetTaskReg(const char* name) override
    {
        if (std::strcmp(name, body->m_Name.Get()) == 0)
            return 0;
        return std::strcmp(name, alert->m_Name.Get()) == 0 ? 1 : -1;
    }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* body = nullptr;
    TaskDeclaration* alert = nullptr;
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
    static BodyFactory* factory = new BodyFactory();
    vfuzz::ScheduleRecordRoundTrip(*factory, data, size);
    return 0;
}
