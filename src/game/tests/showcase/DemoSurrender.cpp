/*
 * Plays out one civilian's surrender to the player and logs each turn of it. On a change of level
 * Frame() takes the civilian's actor, then waits until the player's weapon is up, runs the
 * surrender task and polls it until it ends, is replaced or exceeds the time limit. m_Step holds
 * the stage, m_Armed the weapon as last seen and m_State the last state logged. Release() gives
 * the actor back and returns the stage to the start.
 */
#include "game/tests/showcase/DemoSurrender.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/tests/showcase/DemoActors.h"

namespace Vesk::kavrel
{

namespace
{
// The two middle steps swap as the player raises and lowers his weapon; STEP_OVER is left only
// through Release().
enum Step : int32_t
{
    STEP_WAIT_AIM = 0,
    STEP_SURRENDERED = 1,
    STEP_LOWERED = 2,
    STEP_OVER = 3,
};
} // namespace

// Needs a level and m_Manager, which the guard in Frame() ensures. The AI's record of the level's
// own player is preferred, with the manager's active player as fallback; the result can still be
// null.
ai::Player* DemoSurrender::FindPlayer(Level* level) const
{
    ai::Player* player = level->GetPlayer() != nullptr ? m_Manager->FindPlayer(level->GetPlayer()) : nullptr;
    return player != nullptr ? player : m_Manager->GetActivePlayer();
}

void DemoSurrender::Frame(Level* level, float dt)
{
    if (level != m_Level)
    {
        Release();
        m_Level = level;
        m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
        auto* civilian =
            level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoCivilianId)) : nullptr;
        m_Actor = m_Civilian.Take(m_Manager, civilian);
        if (m_Actor != nullptr)
            LogPrintf("AI: actor <%s> stands in the hall, unarmed", m_Actor->GetLogName());
        if (m_Manager != nullptr && m_Actor == nullptr)
        {
            LogPrintf("AI: the demo level has no civilian to surrender");
            m_Done = true;
        }
    }
    if (m_Manager == nullptr || m_Actor == nullptr || m_Step == STEP_OVER)
        return;
    m_Manager->WaitFrame();
    ai::Player* player = FindPlayer(level);
    // Without a player this is false, the same as a lowered weapon.
    const bool armed = player != nullptr && (player->GetFlags() & ai::Player::F_ARMED) != 0;
    switch (m_Step)
    {
    case STEP_WAIT_AIM:
        if (!armed)
            return;
        // The enemy is set before the task is run, so the task finds him in place from its start.
        m_Actor->SetEnemy(player);
        if (m_Actor->RunTask(demo::kDemoSurrenderTask, nullptr) == nullptr)
        {
            LogPrintf("AI: actor <%s> makes no surrender task <%s>", m_Actor->GetLogName(), demo::kDemoSurrenderTask);
            m_Step = STEP_OVER;
            m_Done = true;
            return;
        }
        LogPrintf("AI: the player aims his weapon at actor <%s>", m_Actor->GetLogName());
        // Recorded here so that the next frame does not log a raised weapon a second time.
        m_Armed = true;
        m_Step = STEP_SURRENDERED;
        return;
    // Both steps share this code, because the task is watched in the same way whether the weapon
    // is up or down.
    case STEP_SURRENDERED:
    case STEP_LOWERED:
    {
        ai::ITask* task = m_Actor->GetCurrentTask();
        const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
        const bool surrenders = declaration != nullptr && declaration->m_InternalTask == ai::INT_TASK_SURRENDER;
        // An empty m_State means that the surrender has not been seen as the current task yet, so
        // its absence is not taken for its end.
        if (surrenders)
            Report(m_Actor->IsWaiting() ? "SURRENDERED" : "SURRENDERED_SEEN");
        else if (!m_State.empty())
        {
            // Over (given up, or failed without a player to surrender to), or put aside by a newer
            // task of his.
            const int32_t reg = m_Actor->FindTask(demo::kDemoSurrenderTask);
            const ai::TaskSchedule::FinishedTask* finished =
                reg >= 0 ? m_Actor->GetTaskSchedule()->FindFinished(uint32_t(reg)) : nullptr;
            if (finished != nullptr)
                Report(finished->Result == 0 ? "GIVEN_UP" : "FAILED");
            else
                LogPrintf("AI: actor <%s> leaves his surrender for <%s>", m_Actor->GetLogName(),
                          declaration != nullptr ? declaration->m_Name.Get() : "no task");
            m_Step = STEP_OVER;
            m_Done = true;
            return;
        }
        // Time spent waiting for the player to aim is not counted, and lowering the weapon does
        // not restart the clock.
        m_Time += dt;
        if (armed != m_Armed)
        {
            LogPrintf("AI: the player %s his weapon before actor <%s>", armed ? "raises" : "lowers",
                      m_Actor->GetLogName());
            m_Armed = armed;
            m_Step = armed ? STEP_SURRENDERED : STEP_LOWERED;
        }
        if (m_Time >= kGiveUpTime)
        {
            LogPrintf("AI: actor <%s> still surrenders after %.0f s", m_Actor->GetLogName(), double(kGiveUpTime));
            m_Step = STEP_OVER;
            m_Done = true;
        }
        return;
    }
    default:
        return;
    }
}

void DemoSurrender::Report(const char* state)
{
    // Compares the text, not the pointer, so calling this every frame logs only the changes.
    if (m_State == state)
        return;
    m_State = state;
    LogPrintf("AI: actor <%s> surrender state %s", m_Actor->GetLogName(), state);
}

void DemoSurrender::Release()
{
    m_Civilian.Release();
    m_Manager = nullptr;
    m_Actor = nullptr;
    m_Level = nullptr;
    m_Time = 0.0f;
    m_Armed = false;
    m_Step = STEP_WAIT_AIM;
    // Must be emptied, or the next surrender would count as ended before its task becomes current.
    m_State.clear();
}

} // namespace Vesk::kavrel
