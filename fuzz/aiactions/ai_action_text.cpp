// Action texts queued on a guard's action task: any bytes, one text per line, each parsed and
// queued (or refused with 17), then the schedule dropped again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"

#include "../EngineGlobals.h"
#include "../QuietLog.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

// DeleteThis ends in a plain delete, so a TextTask must be made with new, as Guard does.
class TextTask : public ActionTask
{
public:
    using ActionTask::ActionTask;
    void DeleteThis() override { delete this; }
};

// The manager and the character are members by value and exist before the constructor body runs,
// which hands their addresses to the actor. One Guard is made on the first accepted input and
// serves all later ones.
struct Guard
{
    Guard()
    {
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign("TASK_FUZZ");
        actor = new Actor(&manager, &client);
        task = new TextTask(actor, declaration);
    }
    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declaration = nullptr;
    Actor* actor = nullptr;
    TextTask* task = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    // The level AI's classes are registered before the Guard below builds its Manager.
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 4096)
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    static Guard* guard = new Guard();
    vfuzz::QuietLog();
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    // The comparison includes the end of the input, so the text after the last newline is queued
    // even when empty: "a\n" gives "a" and "", and an empty input gives one empty text.
    while (start <= input.size())
    {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string text = input.substr(start, end - start);
        const uint32_t before = guard->task->GetScheduleSize();
        const int32_t result = guard->task->AddAction(text.c_str());
        // Result 0 must come with a schedule exactly one longer, and 17 with anything but that
        // growth. Any other result stops the run.
        if ((result == 0) != (guard->task->GetScheduleSize() == before + 1) || (result != 0 && result != 17))
            __builtin_trap();
        start = end + 1;
    }
    // The guard outlives this input, so its queued actions are dropped before the next one.
    guard->task->ResetActions();
    return 0;
}
