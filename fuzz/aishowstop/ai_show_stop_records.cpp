// Any bytes as the task schedule of a guard whose task kind is the show-stop-move task: the
// schedule loads each entry's record. A schedule that loads saves, loads again the same, and runs
// the change phases that end its tasks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskManager.h"
#include "AI/AI_TaskShowStopMove.h"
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

// The name the task's test gives its declaration.
constexpr const char* NAME = "TASK_SHOW_STOP_MOVE";

class ShowStopFactory : public ITaskFactory
{
public:
    ShowStopFactory()
    {
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign(NAME);
        declaration->m_InternalTask = INT_TASK_SHOW_STOP_MOVE;
        declaration->m_TaskReg = 0;
        declaration->m_CreateTaskProc = &NewTaskShowStopMove;
        actor = new Actor(&manager, &client);
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        return reg == 0 ? NewTaskShowStopMove(actor, declaration) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override { return reg == 0 ? NAME : ""; }
    int32_t GetTaskReg(const char* name) override { return std::strcmp(name, NAME) == 0 ? 0 : -1; }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declaration = nullptr;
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
    static ShowStopFactory* factory = new ShowStopFactory();
    vfuzz::ScheduleRecordRoundTrip(*factory, data, size);
    return 0;
}
