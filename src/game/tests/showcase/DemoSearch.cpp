/*
 * Sends one guard to search for the player and follows the search in the log. Frame gets hold of
 * the guard's actor when the level changes and then holds back until its caller says ready. It
 * calls Start a single time, which prepares the enemy record and runs the task, and on later
 * frames Report, which compares the current task's state with the last one logged. Once m_Ended is
 * set nothing more happens until Release clears it for another level.
 */
#include "game/tests/showcase/DemoSearch.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/tests/showcase/DemoActors.h"

namespace Vesk::kavrel
{

void DemoSearch::Frame(Level* level, bool ready)
{
    if (level != m_Level)
    {
        Release();
        // Stored even if no guard turns up, so the lookup runs once a level and not once a frame.
        m_Level = level;
        m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
        auto* guard = level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoSearchGuardId)) : nullptr;
        if (m_Manager != nullptr && guard != nullptr)
        {
            ai::utility::VariantTableParams params;
            params.Set("AI_Logic", ai::utility::Variant::MakeString("Guard"));
            params.Set("AI_EnableAlways", ai::utility::Variant::MakeBool(true));
            m_Manager->WaitFrame();
            // Asked before DemoGuardActor, since an actor may exist afterwards in either case. The
            // answer decides ownership: m_Character is set only for an actor that was not there
            // before.
            const bool made = m_Manager->FindActor(guard) == nullptr;
            m_Actor = DemoGuardActor(*m_Manager, guard, params);
            if (m_Actor != nullptr && made)
                m_Character = guard;
        }
    }
    // Nothing to do until the player has run off.
    if (m_Manager == nullptr || m_Actor == nullptr || m_Ended || !ready)
        return;
    m_Manager->WaitFrame();
    if (!m_Started)
    {
        // When Start returns false it has also set m_Ended, so a failed start is not repeated on
        // the next frame.
        m_Started = Start();
        return;
    }
    Report();
}

// The player ran off: the guard learns where he was last and that he has lost him, as his sight
// would tell him, and starts searching.
bool DemoSearch::Start()
{
    ai::Player* player = m_Manager->GetActivePlayer();
    ai::EnemyInformation* record = player != nullptr ? ai::enemyinfo::LearnOfPlayer(m_Actor, player) : nullptr;
    // A missing active player and a record that could not be had end the same way.
    if (record == nullptr)
    {
        LogPrintf("AI: actor <%s> has no player to search for", m_Actor->GetLogName());
        m_Ended = true;
        return false;
    }
    // The record gets its flags and becomes the current enemy before RunTask, so the task begins
    // with an enemy whose position is known and who is missed.
    record->SetFlags(ai::EnemyInformation::F_KNOW_POSITION | ai::EnemyInformation::F_MISSED);
    m_Actor->SetCurrentEnemyRecord(record);
    if (m_Actor->RunTask(demo::kDemoFindPlayerTask, nullptr) == nullptr)
    {
        LogPrintf("AI: actor <%s> can't search for the player", m_Actor->GetLogName());
        m_Ended = true;
        return false;
    }
    LogPrintf("AI: actor <%s> lost the player and searches for him", m_Actor->GetLogName());
    return true;
}

void DemoSearch::Report()
{
    ai::ITask* task = m_Actor->GetCurrentTask();
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    // Before a find-player state has been logged, another task or none at all just means that the
    // search has not come up yet.
    if (declaration == nullptr || declaration->m_InternalTask != ai::INT_TASK_FIND_PLAYER)
    {
        // The task is over once another one runs after it had begun.
        if (!m_State.empty())
        {
            LogPrintf("AI: actor <%s> ends his search", m_Actor->GetLogName());
            m_Ended = true;
        }
        return;
    }
    const char* state = task->GetCurrentStateName();
    // Empty names are passed over, so m_State stays non-empty once it is set; the test for the end
    // of the search depends on that.
    if (state == nullptr || state[0] == '\0' || m_State == state)
        return;
    m_State = state;
    ++m_Changes;
    LogPrintf("AI: actor <%s> find-player state %s", m_Actor->GetLogName(), state);
}

void DemoSearch::Release()
{
    // An actor that existed before this class came along has no m_Character and is left with the
    // manager.
    if (m_Manager != nullptr && m_Character != nullptr)
    {
        m_Manager->WaitFrame();
        m_Manager->RemoveActor(m_Character);
    }
    m_Character = nullptr;
    m_Manager = nullptr;
    m_Level = nullptr;
    m_Actor = nullptr;
    m_State.clear();
    // m_Changes is kept, so NumStateChanges counts over all levels.
    m_Started = false;
    m_Ended = false;
}

} // namespace Vesk::kavrel
