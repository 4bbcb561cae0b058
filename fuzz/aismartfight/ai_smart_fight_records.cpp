// Any bytes as the task schedule of a guard whose task kind is the smart fight: the schedule
// loads each entry's record. A schedule that loads saves, loads again the same, and runs the
// change phases that end its tasks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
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

// The name the tests give the declaration.
constexpr const char* KIND_NAME = "TASK_SMART_FIGHT";

class SmartFightFactory : public ITaskFactory
{
public:
    SmartFightFactory()
    {
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign(KIND_NAME);
        declaration->SetInternalTask("INT_TASK_SMART_FIGHT");
        declaration->m_TaskReg = 0;
        actor = new Actor(&manager, &client);
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        if (reg != 0 || declaration->m_CreateTaskProc == nullptr)
            return nullptr;
        return declaration->m_CreateTaskProc(actor, declaration);
    }
    const char* GetTaskName(int32_t reg) override { return reg == 0 ? KIND_NAME : ""; }
    int32_t GetTaskReg(const char* name) override { return std::strcmp(name, KIND_NAME) == 0 ? 0 : -1; }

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
    static SmartFightFactory* factory = new SmartFightFactory();
    vfuzz::ScheduleRecordRoundTrip(*factory, data, size);
    return 0;
}
