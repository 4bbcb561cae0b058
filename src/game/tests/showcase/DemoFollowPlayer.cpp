/*
 * Drives one companion through a scripted follow of the player, as a small state machine advanced
 * once a frame. A change of level resets it and looks the companion up again. It then waits for
 * the level to settle, gives him the follow task, sends him off once that task is current, and
 * watches until the task ends, is replaced or runs out of time. One timer serves the settling and
 * the watching, and is set back to zero between them.
 */
#include "game/tests/showcase/DemoFollowPlayer.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_EnemyInformation.h"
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
enum Step : int32_t
{
    STEP_START = 0,
    STEP_SEND = 1,
    STEP_FOLLOWING = 2,
    STEP_OVER = 3,
};

// The task is recognised by its declaration's internal kind, not by name. No task, or one without
// a declaration, counts as not following.
bool IsFollowing(ai::IDifficultTask* task)
{
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr && declaration->m_InternalTask == ai::INT_TASK_FOLLOW_PLAYER;
}
} // namespace

// The level's own player is preferred; the manager's active player stands in when the level has
// none or the manager does not know him.
ai::Player* DemoFollowPlayer::FindPlayer(Level* level) const
{
    ai::Player* player = level->GetPlayer() != nullptr ? m_Manager->FindPlayer(level->GetPlayer()) : nullptr;
    return player != nullptr ? player : m_Manager->GetActivePlayer();
}

void DemoFollowPlayer::Frame(Level* level, float dt)
{
    // Runs once for each new level, and also for the same level after Release(), which forgets it.
    // The old actor is given back before the new level is searched.
    if (level != m_Level)
    {
        Release();
        m_Level = level;
        m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
        auto* companion =
            level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoCompanionId)) : nullptr;
        m_Actor = m_Companion.Take(m_Manager, companion);
        if (m_Actor != nullptr)
            LogPrintf("AI: actor <%s> stands beside the player, armed", m_Actor->GetLogName());
        // Only a level with AI but no usable companion finishes the demo. Without a manager it
        // stays unfinished and idle, so a later level can still run it.
        if (m_Manager != nullptr && m_Actor == nullptr)
        {
            LogPrintf("AI: the demo level has no companion to follow the player");
            m_Done = true;
        }
    }
    if (m_Manager == nullptr || m_Actor == nullptr || m_Step == STEP_OVER)
        return;
    m_Manager->WaitFrame();
    switch (m_Step)
    {
    case STEP_START:
    {
        // A level loaded from a saved game gets its AI clock back at its first AI frame: until
        // then its records' timers wait for it and must not be started.
        m_Time += dt;
        if (m_Time < kSettleTime)
            return;
        ai::Player* player = FindPlayer(level);
        // Nothing has been changed yet, so the same step is tried again next frame until a player
        // appears.
        if (player == nullptr)
            return;
        // He is told where the player is: the record of him knows his position.
        m_Actor->SetEnemy(player);
        if (m_Actor->GetEnemyInfo(player->GetIndex()) == nullptr)
            m_Actor->LearnOfJoiningPlayer(player);
        // Looked up again because the record may have been created just above; if there is still
        // none, the task is given anyway.
        if (ai::EnemyInformation* info = m_Actor->GetEnemyInfo(player->GetIndex()))
        {
            info->SetFlags(ai::EnemyInformation::F_KNOW_POSITION);
            info->Update();
        }
        if (m_Actor->RunTask(demo::kDemoFollowPlayerTask, nullptr) == nullptr)
        {
            LogPrintf("AI: actor <%s> makes no follow task <%s>", m_Actor->GetLogName(), demo::kDemoFollowPlayerTask);
            m_Step = STEP_OVER;
            m_Done = true;
            return;
        }
        LogPrintf("AI: actor <%s> is to follow the player", m_Actor->GetLogName());
        // From here the timer counts since the task was given, so the wait for the task to become
        // current is part of kGiveUpTime.
        m_Time = 0.0f;
        m_Step = STEP_SEND;
        return;
    }
    case STEP_SEND:
    case STEP_FOLLOWING:
    {
        ai::IDifficultTask* task = static_cast<ai::IDifficultTask*>(m_Actor->GetCurrentTask());
        if (IsFollowing(task))
        {
            // Once the task is his current one he is sent after the player.
            if (m_Step == STEP_SEND)
            {
                task->ChangeState("STATE_FOLLOW", 0.0f);
                m_Step = STEP_FOLLOWING;
            }
            Report(task->GetCurrentStateName());
        }
        else if (m_Step == STEP_FOLLOWING || m_Time > 1.0f)
        {
            // A finished record tells an ended follow from an interrupted one; without it the log
            // names the task that took over.
            const int32_t reg = m_Actor->FindTask(demo::kDemoFollowPlayerTask);
            const ai::TaskSchedule::FinishedTask* finished =
                reg >= 0 ? m_Actor->GetTaskSchedule()->FindFinished(uint32_t(reg)) : nullptr;
            if (finished != nullptr)
                LogPrintf("AI: actor <%s> follow over: %s", m_Actor->GetLogName(),
                          finished->Result == 0 ? "success" : "failure");
            else
            {
                const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
                LogPrintf("AI: actor <%s> leaves his following for <%s>", m_Actor->GetLogName(),
                          declaration != nullptr ? declaration->m_Name.Get() : "no task");
            }
            m_Step = STEP_OVER;
            m_Done = true;
            return;
        }
        m_Time += dt;
        // Only the watching stops here; the task itself is not cancelled.
        if (m_Time >= kGiveUpTime)
        {
            LogPrintf("AI: actor <%s> still follows after %.0f s", m_Actor->GetLogName(), double(kGiveUpTime));
            m_Step = STEP_OVER;
            m_Done = true;
        }
        return;
    }
    default:
        return;
    }
}

void DemoFollowPlayer::Report(const char* state)
{
    // The null check must come first, as a std::string cannot be compared with a null pointer. The
    // state is kept as a copy and compared by its text, so an unchanged state is not logged again.
    if (state == nullptr || m_State == state)
        return;
    m_State = state;
    LogPrintf("AI: actor <%s> follow state %s", m_Actor->GetLogName(), state);
}

// Resets everything but m_Done, so Done() stays true over later level changes once it has been
// set.
void DemoFollowPlayer::Release()
{
    m_Companion.Release();
    m_Manager = nullptr;
    m_Actor = nullptr;
    m_Level = nullptr;
    m_Time = 0.0f;
    m_Step = STEP_START;
    m_State.clear();
}

} // namespace Vesk::kavrel
