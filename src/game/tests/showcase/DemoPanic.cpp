/*
 * Takes the civilian's actor when the level changes, sets off his panic once and follows it to its
 * end. Frame drives it: Start binds the level, then frames are counted until the shot or the armed
 * player triggers Panic, and from then on Watch runs instead. Watch and Report share m_State, the
 * last state logged; an empty one means that no panic has been seen yet. Once m_Done is set, Frame
 * does nothing more for the actor.
 */
#include "game/tests/showcase/DemoPanic.h"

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
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

ai::Player* DemoPanic::FindPlayer(Level* level) const
{
    // The player the manager has for the level's own player object comes first, the manager's
    // active player second; callers check the result for null.
    ai::Player* player = level->GetPlayer() != nullptr ? m_Manager->FindPlayer(level->GetPlayer()) : nullptr;
    return player != nullptr ? player : m_Manager->GetActivePlayer();
}

void DemoPanic::Start(Level* level)
{
    // What was held for the level before is given back first, which also resets the counters;
    // m_Done is not reset, so a finished step stays finished on a later level.
    Release();
    m_Level = level;
    m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
    auto* civilian =
        level != nullptr ? dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoPanicCivilianId)) : nullptr;
    m_Actor = m_Civilian.Take(m_Manager, civilian);
    if (m_Actor != nullptr)
        LogPrintf("AI: actor <%s> stands by the hall's west wall, unarmed", m_Actor->GetLogName());
    // Only a level with an AI manager but no civilian finishes the step; without a manager it
    // stays open for a later level.
    if (m_Manager != nullptr && m_Actor == nullptr)
    {
        LogPrintf("AI: the demo level has no civilian to panic");
        m_Done = true;
    }
}

// The shot strikes the floor beside him, then he panics with the player as his enemy, in alarm.
bool DemoPanic::Panic(ai::Player* player, bool shot)
{
    if (shot)
    {
        const Vector3 at = m_Actor->GetPositionRef();
        const Vector3 end = at + Vector3(kStrikeOffset, 0.0f, 0.0f);
        const Vector3 start =
            at + Vector3(kStrikeOffset + 20.0f * kDemoScale, 15.0f * kDemoScale, -10.0f * kDemoScale);
        const ai::BulletEffectInfo hit = ai::BulletEffectInfo::FromPoints(start, end);
        const bool posted = m_Manager->PostMessage(ai::MSG_BULLET_EFFECT, nullptr, &hit);
        LogPrintf("AI: a shot strikes the floor %.1f beside actor <%s>%s", double(kStrikeOffset), m_Actor->GetLogName(),
                  posted ? "" : ": the AI refused it");
    }
    else
        LogPrintf("AI: the player comes near actor <%s> with his weapon drawn", m_Actor->GetLogName());
    if (player != nullptr)
        m_Actor->SetEnemy(player);
    m_Actor->SetAttention(ai::BaseNPC::ATTENTION_ALARM, ai::SOURCE_COMBAT_ACTION);
    // A refused shot is only logged above, but without a task there is nothing to watch, so the
    // caller ends the step.
    if (m_Actor->RunTask(demo::kDemoPanicTask, nullptr) == nullptr)
    {
        LogPrintf("AI: actor <%s> makes no panic task <%s>", m_Actor->GetLogName(), demo::kDemoPanicTask);
        return false;
    }
    LogPrintf("AI: actor <%s> panics", m_Actor->GetLogName());
    return true;
}

// Each frame after the trigger falls into one of three cases: the panic task is his current one,
// it was and no longer is, or it has not become current yet.
void DemoPanic::Watch(float dt)
{
    ai::IDifficultTask* task = static_cast<ai::IDifficultTask*>(m_Actor->GetCurrentTask());
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    const bool panics = declaration != nullptr && declaration->m_InternalTask == ai::INT_TASK_PANIC;
    if (panics)
        Report(task->GetCurrentStateName());
    else if (!m_State.empty())
    {
        // Over (30 s of standing without the alarm), or put aside by a newer task of his.
        const int32_t reg = m_Actor->FindTask(demo::kDemoPanicTask);
        // A finished entry tells an ended panic from one put aside; FindTask gives a negative
        // number when the task is not known, which must not reach the unsigned lookup.
        const ai::TaskSchedule::FinishedTask* finished =
            reg >= 0 ? m_Actor->GetTaskSchedule()->FindFinished(uint32_t(reg)) : nullptr;
        if (finished != nullptr)
            Report(finished->Result == 0 ? "OVER" : "FAILED");
        else
            LogPrintf("AI: actor <%s> leaves his panic for <%s>", m_Actor->GetLogName(),
                      declaration != nullptr ? declaration->m_Name.Get() : "no task");
        m_Done = true;
        return;
    }
    m_Time += dt;
    // The time runs from the trigger, not from the first panic state. m_Calmed keeps TaskOver to a
    // single call; the step itself ends on a later frame, when the task is no longer current and
    // the branch above logs the result.
    if (m_Time >= kWatchTime && !m_Calmed && panics)
    {
        // The step ends what it started: the civilian calms down (the task is over) before the
        // headless run saves its game.
        LogPrintf("AI: actor <%s> still panics after %.0f s (state %s): he calms down", m_Actor->GetLogName(),
                  double(kWatchTime), m_State.empty() ? "none" : m_State.c_str());
        task->TaskOver();
        m_Calmed = true;
    }
    else if (m_Time >= kWatchTime && !panics)
    {
        LogPrintf("AI: actor <%s> has not begun his panic after %.0f s", m_Actor->GetLogName(), double(kWatchTime));
        m_Done = true;
    }
}

void DemoPanic::Frame(Level* level, float dt)
{
    // Also true on the first frame with a level, as Release leaves m_Level null.
    if (level != m_Level)
        Start(level);
    if (m_Manager == nullptr || m_Actor == nullptr || m_Done)
        return;
    m_Manager->WaitFrame();
    if (m_Actor->IsDead())
    {
        LogPrintf("AI: actor <%s> is dead before his panic ends", m_Actor->GetLogName());
        m_Done = true;
        return;
    }
    if (m_Panicking)
    {
        Watch(dt);
        return;
    }
    ai::Player* player = FindPlayer(level);
    const bool armed = player != nullptr && (player->GetFlags() & ai::Player::F_ARMED) != 0;
    // The armed test comes first and covers a null player, so the distance is only taken with a
    // player at hand.
    const bool near = armed && (player->GetPositionRef() - m_Actor->GetPositionRef()).GetLength() < kArmedNear;
    const bool shot = ++m_Frames >= kShotFrames;
    if (!near && !shot)
        return;
    // When both triggers fall on the same frame, say the 60th with the armed player close by,
    // nearness wins and no shot is posted.
    m_Panicking = Panic(player, !near);
    if (!m_Panicking)
        m_Done = true;
}

void DemoPanic::Report(const char* state)
{
    // A missing state name becomes "none", so m_State is never empty after a report; Watch relies
    // on this to know that the panic had begun.
    const char* name = state != nullptr && state[0] != '\0' ? state : "none";
    if (m_State == name)
        return;
    m_State = name;
    const Vector3& at = m_Actor->GetPositionRef();
    LogPrintf("AI: actor <%s> panic state %s at (%.1f, %.1f)", m_Actor->GetLogName(), name, double(at.x), double(at.z));
}

void DemoPanic::Release()
{
    // The actor is given back before the pointers to him and his manager are dropped.
    m_Civilian.Release();
    m_Manager = nullptr;
    m_Actor = nullptr;
    m_Level = nullptr;
    m_Frames = 0;
    m_Time = 0.0f;
    m_Panicking = false;
    m_Calmed = false;
    m_State.clear();
}

} // namespace Vesk::kavrel
