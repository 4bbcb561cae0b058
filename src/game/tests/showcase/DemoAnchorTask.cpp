/*
 * Leads one guard of the level through two tasks in turn, first an animation and then a round of
 * anchors, and logs each step once. Frame finds the guard when the level changes, then moves a
 * small state machine: START runs or picks up a task, ANIMATION and ANCHORS watch it, DONE ends
 * the work. Watch takes a change of the actor's current task as the end of the one it started.
 * Actor state is read only after WaitFrame.
 */
#include "game/tests/showcase/DemoAnchorTask.h"

#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/tasks/routine/AI_TaskAnchor.h"
#include "AI/tasks/routine/AI_TaskAnimation.h"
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

void DemoAnchorTask::Frame(Level* level)
{
    if (level != m_Level)
    {
        // Release also resets m_Level, m_Stage and m_Last, so it has to come before the new level
        // is stored.
        Release();
        m_Level = level;
        m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
        auto* guard =
            level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoRoundGuardId)) : nullptr;
        if (m_Manager != nullptr && guard != nullptr)
        {
            ai::utility::VariantTableParams params;
            params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
            params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
            m_Manager->WaitFrame();
            // Asked before DemoGuardActor, which may make the actor; m_Character is then set only
            // for an actor made here, and Release removes no other.
            const bool made = m_Manager->FindActor(guard) == nullptr;
            m_Actor = DemoGuardActor(*m_Manager, guard, params);
            if (m_Actor != nullptr && made)
                m_Character = guard;
        }
    }
    if (m_Manager == nullptr || m_Actor == nullptr || m_Stage == Stage::DONE)
        return;
    m_Manager->WaitFrame();
    if (m_Stage == Stage::START)
    {
        // A saved game may have brought his round (or his wave) back with him: it goes on.
        ai::IDifficultTask* current = static_cast<ai::IDifficultTask*>(m_Actor->GetCurrentTask());
        const bool round = dynamic_cast<ai::TaskAnchor*>(current) != nullptr;
        if (round || dynamic_cast<ai::TaskAnimation*>(current) != nullptr)
        {
            // The running task is adopted as if Run had started it, so Watch follows it. An
            // adopted animation still leads on to the anchors.
            m_Task = current;
            m_Stage = round ? Stage::ANCHORS : Stage::ANIMATION;
            LogPrintf("AI: actor <%s> goes on with his %s task", m_Actor->GetLogName(), round ? "anchor" : "animation");
            return;
        }
        // When Run fails it has already set the stage to DONE, so there is no second try in the
        // next frame.
        if (Run(demo::kDemoGuardAnimationTask))
            m_Stage = Stage::ANIMATION;
        return;
    }
    Watch();
}

// Starts a task by name and keeps it in m_Task for Watch to compare. Either failure, no usable
// declaration or a refusal by the actor, is logged and ends the sequence.
bool DemoAnchorTask::Run(const char* task)
{
    const ai::ITaskSystem* system = m_Actor->GetTaskSystem();
    const ai::TaskDeclaration* declaration = system != nullptr ? system->GetDeclaration(m_Actor->FindTask(task)) : nullptr;
    if (declaration == nullptr || declaration->m_CreateTaskProc == nullptr)
    {
        LogPrintf("AI: the guards' task system makes no task <%s>; guard09 stands", task);
        m_Stage = Stage::DONE;
        return false;
    }
    m_Task = dynamic_cast<ai::IDifficultTask*>(m_Actor->RunTask(task, nullptr));
    if (m_Task == nullptr)
    {
        LogPrintf("AI: actor <%s> refuses the task <%s>", m_Actor->GetLogName(), task);
        m_Stage = Stage::DONE;
        return false;
    }
    LogPrintf("AI: actor <%s> runs the task <%s>", m_Actor->GetLogName(), task);
    return true;
}

void DemoAnchorTask::Watch()
{
    ai::IDifficultTask* current = static_cast<ai::IDifficultTask*>(m_Actor->GetCurrentTask());
    const bool anchors = m_Stage == Stage::ANCHORS;
    // Compares identity, not type: another task of the same class also counts as a change.
    if (current != m_Task)
    {
        // The task is no longer the actor's current one: over (or put aside by something
        // that matters more, which the demo leaves to the actor).
        Report(anchors ? "anchor task over" : "animation task over");
        m_Task = nullptr;
        // Only a finished animation starts the anchors. After the anchors, or when Run fails, the
        // stage is DONE.
        if (!anchors && Run(demo::kDemoGuardAnchorsTask))
            m_Stage = Stage::ANCHORS;
        else
            m_Stage = Stage::DONE;
        return;
    }
    char line[96];
    if (const auto* round = dynamic_cast<const ai::TaskAnchor*>(current))
        std::snprintf(line, sizeof(line), "anchor task: %s anchor %u of %u", round->IsWaiting() ? "waits at" : "goes to",
                      round->GetAnchorIndex() + 1, round->GetNumAnchors());
    else if (const auto* wave = dynamic_cast<const ai::TaskAnimation*>(current))
        std::snprintf(line, sizeof(line), "animation task: %s",
                      wave->HasOption(ai::TaskAnimation::O_ANIMATION_STARTED) ? "plays his animation" : "turns");
    else
        return;
    Report(line);
}

void DemoAnchorTask::Report(const std::string& line)
{
    // Watch builds its line every frame; comparing it with the last one keeps a long wait at an
    // anchor to a single log line and a single change.
    if (line == m_Last)
        return;
    m_Last = line;
    ++m_Changes;
    LogPrintf("AI: actor <%s> %s", m_Actor->GetLogName(), line.c_str());
}

void DemoAnchorTask::Release()
{
    // Waits for the AI thread's pass before the actor is taken away from under it.
    if (m_Manager != nullptr && m_Character != nullptr)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_Character);
    }
    m_Character = nullptr;
    m_Manager = nullptr;
    m_Level = nullptr;
    m_Actor = nullptr;
    m_Task = nullptr;
    m_Stage = Stage::START;
    m_Last.clear();
}

} // namespace Vesk::kavrel
