/*
 * Plays a short scripted scene with one guard, advancing a small state machine once per frame.
 * Frame finds the level's AI manager, takes the guard's actor and then moves m_Step forward: Begin
 * sets the stage, StartTask launches the task, Report watches its state, and End logs the outcome
 * and takes the player out of the zone. m_Time holds the seconds spent in the current step, so
 * every limit is counted from that step's start. A scene that has reached kDone stays done, on
 * later levels too.
 */
#include "game/tests/showcase/DemoShowStop.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "databuilder/AIZoneDemo.h"
#include "game/tests/showcase/DemoActors.h"

namespace Vesk::kavrel
{

void DemoShowStop::Frame(Level* level, bool ready, float dt)
{
    if (level != m_Level)
    {
        // Release has to run before the new level is stored, because it clears m_Level and
        // m_Current. It also turns a step already begun into kDone, so a scene cut short by a
        // level change is not replayed, while one still in kWait can begin on the new level.
        Release();
        m_Level = level;
        m_Current = level;
        m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
    }
    if (m_Manager == nullptr || m_Step == kDone || !ready)
        return;
    // The guard's actor is made when the step begins, after the saved game, which so keeps the
    // level's own actors only.
    if (m_Actor == nullptr)
    {
        auto* guard = dynamic_cast<BaseCombatActor*>(m_Current->FindActorById(kDemoStopGuardId));
        m_Actor = m_Guard.Take(m_Manager, guard);
        if (m_Actor == nullptr)
        {
            LogPrintf("AI: the demo level has no guard at the restricted zone");
            m_Step = kDone;
        }
        // Taking the actor uses up this frame, so Begin runs on a later ready frame at the
        // earliest.
        return;
    }
    m_Manager->WaitFrame();
    m_Time += dt;
    switch (m_Step)
    {
    case kWait:
        // On failure Begin has already set kDone, so false needs no handling here. StartTask below
        // works the same way, through End.
        if (Begin())
        {
            m_Step = kArm;
            m_Time = 0.0f;
        }
        return;
    case kArm:
        // The guard takes up the zone's reaction to the player in his own steps.
        if (!ReactsWithStopMove() && m_Time < kArmLimit)
            return;
        // A missing reaction is only logged: after kArmLimit the task is started all the same.
        if (!ReactsWithStopMove())
            LogPrintf("AI: actor <%s> has no stop-move reaction to the player after %.0f s", m_Actor->GetLogName(),
                      double(kArmLimit));
        if (StartTask())
        {
            m_Step = kShow;
            m_Time = 0.0f;
        }
        return;
    case kShow:
    {
        const std::string state = Report();
        // Report also gives "" while the new task is not yet current, so the first half second is
        // a grace period before an empty state counts as an early end.
        if (state.empty() && m_Time > 0.5f)
        {
            End("ends before the player goes on");
            return;
        }
        // Shown to stop (or given up waiting for it), the player goes on behind the guard's back.
        if ((m_Logged.count("STATE_SHOW_STOP_MOVE") != 0 && m_Time > kShowTime) || m_Time > kShowLimit)
        {
            // The time runs from the task's start, not from the gesture: a gesture first seen at
            // 0.4 s holds the player until just past 1.5 s, one first seen at 2 s lets him go on
            // in that same frame.
            PlaceGuard(false);
            LogPrintf("AI: the player goes on past actor <%s>", m_Actor->GetLogName());
            m_Step = kGoOn;
            m_Time = 0.0f;
        }
        return;
    }
    case kGoOn:
    {
        // Here m_Time counts from the moment the player went on. An arrival state seen at 0.3 s is
        // watched until past 1 s, one seen at 4 s ends the scene at once, and any other state is
        // cut off after kGoOnLimit.
        const std::string state = Report();
        if (state.empty())
            End("is over");
        else if (state == "STATE_ARRIVE_PLAYER" && m_Time > kArriveTime)
            End("walks up to the player");
        else if (m_Time > kGoOnLimit)
            End("is stopped");
        return;
    }
    default:
        return;
    }
}

bool DemoShowStop::Begin()
{
    ai::Player* player = m_Manager->GetActivePlayer();
    ai::EnemyInformation* record = player != nullptr ? ai::enemyinfo::LearnOfPlayer(m_Actor, player) : nullptr;
    if (record == nullptr)
    {
        LogPrintf("AI: actor <%s> has no player to stop", m_Actor->GetLogName());
        m_Step = kDone;
        return false;
    }
    // The player walks into the restricted zone, before the guard's eyes; the guard knows where he
    // is and takes him for the player he deals with.
    PlaceGuard(true);
    Zone(true);
    // The zone's rules judge the player by his clothes: in his own, without a form yet, he wears
    // the player's form (as the level script's AI.SetPlayerForm would say).
    const auto* zones =
        dynamic_cast<const ai::ZoneManager*>(m_Manager->GetComponentSlot(ai::COMPONENT_ZONE_MANAGER));
    // -1 stands for no form, which also covers a level without a zone manager; the player's form
    // is then left as it is.
    const int32_t own = zones != nullptr ? zones->GetFormId(demo::kDemoPlayerForm) : -1;
    if (player->GetZoneFormId() == -1 && own != -1)
    {
        player->SetZoneForm(own);
        LogPrintf("AI: the player in his own clothes wears the form \"%s\"", demo::kDemoPlayerForm);
    }
    record->SetFlags(ai::EnemyInformation::F_KNOW_POSITION);
    m_Actor->SetCurrentEnemyRecord(record);
    m_Actor->SetEnemy(player);
    LogPrintf("AI: the player walks into the restricted zone before actor <%s>", m_Actor->GetLogName());
    return true;
}

void DemoShowStop::PlaceGuard(bool facingPlayer)
{
    ai::Player* player = m_Manager->GetActivePlayer();
    BaseCombatActor* guard = m_Actor->GetClientActor();
    if (player == nullptr || guard == nullptr)
        return;
    // Ahead of the player, facing him (or turned away, the player behind his back).
    const Vector3 ahead = player->GetDirection();
    const Vector3 at = player->GetPositionRef() + ahead * kStandDistance;
    // Negating both parts of the direction turns the yaw by half a circle. With the player looking
    // along +x, the guard gets -90 degrees to face him and +90 degrees to look the same way as he
    // does.
    const float side = facingPlayer ? -1.0f : 1.0f;
    const float yaw = std::atan2(ahead.x * side, ahead.z * side);
    guard->SetTransform(Vector3(at.x, player->GetPositionRef().y, at.z), &yaw);
}

// Any missing link (player, record, zone manager or reaction type) counts as no reaction, so kArm
// simply keeps waiting until its limit.
bool DemoShowStop::ReactsWithStopMove() const
{
    ai::Player* player = m_Manager->GetActivePlayer();
    const ai::EnemyInformation* record = player != nullptr ? m_Actor->GetEnemyInfo(player->GetIndex()) : nullptr;
    const auto* zones =
        dynamic_cast<const ai::ZoneManager*>(m_Manager->GetComponentSlot(ai::COMPONENT_ZONE_MANAGER));
    const ai::ZoneManager::ReactionType* reaction =
        record != nullptr && zones != nullptr ? zones->GetReactionType(int32_t(record->GetZoneReaction())) : nullptr;
    return reaction != nullptr && (reaction->flags & ai::ZoneManager::ReactionType::F_STOP_MOVE) != 0;
}

bool DemoShowStop::StartTask()
{
    if (m_Actor->RunTask(demo::kDemoShowStopMoveTask, nullptr) == nullptr)
    {
        LogPrintf("AI: actor <%s> makes no show-stop-move task <%s>", m_Actor->GetLogName(),
                  demo::kDemoShowStopMoveTask);
        End("is not made");
        return false;
    }
    LogPrintf("AI: actor <%s> reacts to the player in the restricted zone: %s", m_Actor->GetLogName(),
              demo::kDemoShowStopMoveTask);
    return true;
}

void DemoShowStop::Zone(bool enter)
{
    ai::ZoneInfo info;
    info.pZoneName = demo::kDemoRestrictedZone;
    info.value = int32_t(StringToFourCC(demo::kDemoRestrictedZoneTrigger));
    BaseCombatActor* character = m_Current != nullptr ? m_Current->GetPlayer() : nullptr;
    // m_InZone follows only a message that PostMessage accepted, so End sends the leave message
    // only after an enter message got through.
    if (character != nullptr &&
        m_Manager->PostMessage(enter ? ai::MSG_PLAYER_ENTER_ZONE : ai::MSG_PLAYER_LEAVE_ZONE, character, &info))
        m_InZone = enter;
}

std::string DemoShowStop::Report()
{
    ai::ITask* task = m_Actor->GetCurrentTask();
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    // The task is recognised by its internal kind, so another task taking over reads as "" just
    // like no task at all.
    if (declaration == nullptr || declaration->m_InternalTask != ai::INT_TASK_SHOW_STOP_MOVE)
        return "";
    const std::string state = task->GetCurrentStateName();
    // insert reports true only for a name not yet in the set, which keeps the log to one line per
    // state; kShow also looks in this set for the gesture.
    if (!state.empty() && m_Logged.insert(state).second)
        LogPrintf("AI: actor <%s> show stop move state %s", m_Actor->GetLogName(), state.c_str());
    return state;
}

void DemoShowStop::End(const char* why)
{
    // The result comes from the schedule's finished tasks. A task without an entry there is logged
    // as running, which is the usual case when a time limit ends the scene.
    const int32_t reg = m_Actor->FindTask(demo::kDemoShowStopMoveTask);
    const ai::TaskSchedule::FinishedTask* finished =
        reg >= 0 ? m_Actor->GetTaskSchedule()->FindFinished(uint32_t(reg)) : nullptr;
    LogPrintf("AI: actor <%s>'s show stop move %s (%s)", m_Actor->GetLogName(), why,
              finished == nullptr ? "running" : finished->Result == 0 ? "success" : "failed");
    if (m_InZone)
        Zone(false);
    m_Step = kDone;
}

void DemoShowStop::Release()
{
    m_Guard.Release();
    m_Manager = nullptr;
    m_Actor = nullptr;
    m_Level = nullptr;
    m_Current = nullptr;
    // Only a scene that has not begun may still be played after this.
    if (m_Step != kWait)
        m_Step = kDone;
}

} // namespace Vesk::kavrel
