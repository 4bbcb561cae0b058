/*
 * Keeps three guards on their idle task and logs each change of their idle state. When the level
 * changes, Frame releases the old one and looks the guards up again; the first slot is refilled
 * whenever the caller passes a different actor. After that each frame waits for the AI, starts the
 * task where it has not been started and reports the state. The actor of the second guard may be
 * created here, and Release then removes it through the manager, so Release must run while that
 * manager still exists.
 */
#include "game/tests/showcase/DemoIdleGuards.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/tests/showcase/DemoActors.h"

namespace Vesk::kavrel
{

void DemoIdleGuards::Frame(Level* level, ai::Actor* demoGuard)
{
    if (level != m_Level)
    {
        Release();
        m_Level = level;
        m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
        auto* second =
            level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoIdleGuardId)) : nullptr;
        if (m_Manager != nullptr && second != nullptr)
        {
            ai::utility::VariantTableParams params;
            params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
            params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
            m_Manager->WaitFrame();
            // Asked before DemoGuardActor, since afterwards an actor is there in either case.
            // m_Character is set just for an actor created here, so Release leaves one that
            // already existed alone.
            const bool made = m_Manager->FindActor(second) == nullptr;
            m_Guards[1].actor = DemoGuardActor(*m_Manager, second, params);
            if (m_Guards[1].actor != nullptr && made)
                m_Character = second;
        }
        // The standing guard's actor is the patrol step's (made before this step's frame).
        auto* partner =
            level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoIdlePartnerId)) : nullptr;
        if (m_Manager != nullptr && partner != nullptr)
        {
            m_Manager->WaitFrame();
            m_Guards[2].actor = m_Manager->FindActor(partner);
        }
    }
    if (m_Manager == nullptr)
        return;
    m_Manager->WaitFrame();
    // Another actor, or none, gets a fresh slot: started is false, so he is given his task, and
    // the empty state lets his first state be logged.
    if (m_Guards[0].actor != demoGuard)
        m_Guards[0] = Guard{demoGuard, {}, false};
    for (Guard& guard : m_Guards)
    {
        if (guard.actor == nullptr)
            continue;
        if (!guard.started)
            guard.started = StartIdle(guard);
        Report(guard);
    }
}

// True means there is nothing more to try, also when the task cannot be made at all; false makes
// Frame try again next frame.
bool DemoIdleGuards::StartIdle(Guard& guard)
{
    const ai::ITaskSystem* system = guard.actor->GetTaskSystem();
    const int32_t reg = guard.actor->FindTask(demo::kDemoGuardIdleTask);
    const ai::TaskDeclaration* declaration = system != nullptr ? system->GetDeclaration(reg) : nullptr;
    if (declaration == nullptr || declaration->m_CreateTaskProc == nullptr)
    {
        if (!m_Missing)
            LogPrintf("AI: the guards' task system makes no idle task <%s>; they stand", demo::kDemoGuardIdleTask);
        m_Missing = true;
        return true;
    }
    // The level's own data may have sent him to his post already: he stays on that task.
    if (!RunsTask(guard.actor, demo::kDemoGuardIdleTask) &&
        guard.actor->RunTask(demo::kDemoGuardIdleTask, nullptr) == nullptr)
        return false;
    LogPrintf("AI: actor <%s> idles at his post", guard.actor->GetLogName());
    return true;
}

void DemoIdleGuards::Report(Guard& guard)
{
    ai::ITask* task = guard.actor->GetCurrentTask();
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    if (declaration == nullptr || declaration->m_InternalTask != ai::INT_TASK_IDLE)
        return;
    const char* state = task->GetCurrentStateName();
    // The slot keeps its own copy of the name, so a state that lasts 100 frames gives one line and
    // one count.
    if (state == nullptr || state[0] == '\0' || guard.state == state)
        return;
    guard.state = state;
    ++m_Changes;
    LogPrintf("AI: actor <%s> idle state %s", guard.actor->GetLogName(), state);
}

// Clearing m_Level as well makes the next Frame with a level look everything up again.
void DemoIdleGuards::Release()
{
    if (m_Manager != nullptr && m_Character != nullptr)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_Character);
    }
    m_Character = nullptr;
    m_Manager = nullptr;
    m_Level = nullptr;
    for (Guard& guard : m_Guards)
        guard = Guard{};
}

} // namespace Vesk::kavrel
