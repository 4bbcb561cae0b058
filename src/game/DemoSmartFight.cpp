/*
 * Turns the searching guard on the player once the player is seen armed, then follows the fight in
 * the log. Frame waits for the search and the weapon, calls Start once, and after that calls
 * Report each frame until the task ends or the watch time runs out. Start prepares the enemy
 * record and runs the task; Report logs the task's state changes and hands the finer fire point
 * states to ReportFirePoint. m_Done stops all further work, whether the fight ended, could not
 * start or lasted too long.
 */
#include "game/DemoSmartFight.h"

#include "AI/AI_Actor.h"
#include "AI/AI_Conditions.h"
#include "AI/AI_EnemyExchange.h"
#include "AI/AI_EnemyInformation.h"
#include "AI/AI_FirePoint.h"
#include "AI/AI_IManager.h"
#include "AI/AI_Player.h"
#include "AI/AI_Task.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskManager.h"
#include "AI/AI_TaskSmartFight.h"
#include "Client/BaseCombatActor.h"
#include "Client/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/DemoActors.h"
#include "game/DemoScale.h"
#include "game/DemoSearch.h"

namespace Vesk::kavrel
{

namespace
{
// How near the fire point he stands while he uses it (the anchor actions snap him onto it).
constexpr float kOnPoint = 0.5f * kDemoScale;
} // namespace

// The level check comes before the early return, so a change of level is noticed even while no
// search is running or the step is done.
void DemoSmartFight::Frame(Level* level, bool searching, float dt)
{
    if (level != m_Level)
    {
        Release();
        m_Level = level;
        m_Manager = level != nullptr ? level->GetAI() : nullptr;
    }
    if (m_Manager == nullptr || m_Done || !searching)
        return;
    auto* character = dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoSearchGuardId));
    ai::Actor* actor = m_Fighter.Find(m_Manager, character);
    // There is no second try: a guard missing at the first frame of the search ends the step.
    if (actor == nullptr)
    {
        LogPrintf("AI: the demo level has no guard to fight the player");
        m_Done = true;
        return;
    }
    m_Time += dt;
    if (!m_Started)
    {
        ai::Player* player = m_Manager->GetActivePlayer();
        if (player != nullptr && (player->GetFlags() & ai::Player::F_ARMED) != 0 && !m_SeenArmed)
        {
            m_SeenArmed = true;
            LogPrintf("AI: actor <%s> sees the player armed", actor->GetLogName());
        }
        // The fight begins as soon as he sees the weapon, his search or not: the player is still in
        // the hall then, before the hall corner's fire point.
        if (!m_SeenArmed)
            return;
        m_Started = Start(actor);
        // The clock has run since the search began; from here it measures the fight alone, so the
        // watch time is a full 40 seconds of fighting.
        m_Time = 0.0f;
        if (!m_Started)
            m_Done = true;
        // Reporting begins in the next frame, which leaves the new task a chance to become the
        // current one.
        return;
    }
    Report(actor);
    // Report may just have set m_Done, and then the message that he still fights must not follow
    // the one about the end.
    if (!m_Done && m_Time >= kWatchTime)
    {
        LogPrintf("AI: actor <%s> still fights after %.0f s (%u state changes)", actor->GetLogName(),
                  double(kWatchTime), m_Changes);
        m_Done = true;
    }
}

// The enemy is fully set before the task is run: the record with its flags, then the actor's
// current record and enemy. Returns false, after logging why, when there is no player or record or
// the task can't be made.
bool DemoSmartFight::Start(ai::Actor* actor)
{
    ai::Player* player = m_Manager->GetActivePlayer();
    ai::EnemyInformation* record = player != nullptr ? ai::enemyinfo::LearnOfPlayer(actor, player) : nullptr;
    if (record == nullptr)
    {
        LogPrintf("AI: actor <%s> has no player to fight", actor->GetLogName());
        return false;
    }
    // He has him in sight and knows where he is, as his senses would tell him.
    record->SetFlags(ai::EnemyInformation::F_SEE | ai::EnemyInformation::F_KNOW_POSITION);
    actor->SetCurrentEnemyRecord(record);
    actor->SetEnemy(player);
    if (actor->RunTask(demo::kDemoSmartFightTask, nullptr) == nullptr)
    {
        LogPrintf("AI: actor <%s> makes no smart fight task <%s>", actor->GetLogName(), demo::kDemoSmartFightTask);
        return false;
    }
    LogPrintf("AI: actor <%s> fights the player with <%s>", actor->GetLogName(), demo::kDemoSmartFightTask);
    return true;
}

void DemoSmartFight::Report(ai::Actor* actor)
{
    ai::IDifficultTask* task = actor->GetCurrentTask();
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    if (declaration == nullptr || declaration->m_InternalTask != ai::INT_TASK_SMART_FIGHT)
    {
        // An empty m_State means that the smart fight has not been seen running yet, so another
        // current task is no sign of its end. Once a state has been logged, it is.
        if (m_State.empty())
            return;
        const int32_t reg = actor->FindTask(demo::kDemoSmartFightTask);
        const ai::TaskSchedule::FinishedTask* finished =
            reg >= 0 ? actor->GetTaskSchedule()->FindFinished(uint32_t(reg)) : nullptr;
        // A finished record gives the result, with 0 as success. Without one, the fight was left
        // for another task, which the log names.
        if (finished != nullptr)
            LogPrintf("AI: actor <%s> ends his smart fight (%s, %u state changes)", actor->GetLogName(),
                      finished->Result == 0 ? "done" : "failed", m_Changes);
        else
            LogPrintf("AI: actor <%s> leaves his smart fight for <%s>", actor->GetLogName(),
                      declaration != nullptr ? declaration->m_Name.Get() : "no task");
        m_Done = true;
        return;
    }
    // Called before the state test below, because the fire point's own state can change while the
    // task's state stays the same.
    ReportFirePoint(actor, task);
    const char* state = task->GetCurrentStateName();
    if (state == nullptr || state[0] == '\0' || m_State == state)
        return;
    m_State = state;
    // The first state counts as a change as well, and so does a return to an old one: A, B, A
    // gives 3.
    ++m_Changes;
    LogPrintf("AI: actor <%s> smart fight state %s", actor->GetLogName(), state);
}

void DemoSmartFight::ReportFirePoint(ai::Actor* actor, ai::IDifficultTask* task)
{
    auto* fight = dynamic_cast<ai::TaskSmartFight*>(task);
    const ai::FirePoint* point = fight != nullptr && fight->GetState() == ai::TaskSmartFight::STATE_FIRE_POINT
                                     ? fight->GetFirePoint()
                                     : nullptr;
    // Only once he stands on it: on his way there the register still holds his last use's state.
    if (point != nullptr)
    {
        const Vector3 at = actor->GetPosition();
        const float dx = at.x - point->GetPosition().x;
        const float dz = at.z - point->GetPosition().z;
        // Distances are compared squared and in the x-z plane, so height plays no part. kOnPoint
        // is 0.5 * 10 = 5: offsets of 3 and 3 give 18, within 25, while 4 and 4 give 32 and he is
        // not there yet.
        if (dx * dx + dz * dz > kOnPoint * kOnPoint)
            point = nullptr;
    }
    // The fire point's logic writes its state into the actor's "ANCHOR_STATE" condition.
    const ai::logic::Conditions* conditions = actor->GetConditions();
    const ai::ConditionsRegCache* cache = conditions != nullptr ? conditions->GetCache() : nullptr;
    // Without conditions or their cache the index stays VESK_INVALID, and the state below is then
    // null.
    const uint32_t reg = cache != nullptr ? cache->GetStringCache().Find("ANCHOR_STATE") : VESK_INVALID;
    const char* state = point != nullptr && reg != VESK_INVALID ? conditions->GetString(reg) : nullptr;
    if (state == nullptr || state[0] == '\0')
    {
        // Forgetting the state when he leaves the point lets the same state be logged again at his
        // next stop.
        m_FirePointState.clear();
        return;
    }
    if (m_FirePointState == state)
        return;
    m_FirePointState = state;
    // The point can't be null here, as a state was read only with a point at hand.
    const Vector3& at = point->GetPosition();
    LogPrintf("AI: actor <%s> at the fire point (%.1f, %.1f): %s", actor->GetLogName(), double(at.x),
              double(at.z), state);
}

void DemoSmartFight::Release()
{
    m_Fighter.Release();
    m_Manager = nullptr;
    m_Level = nullptr;
    m_Time = 0.0f;
    m_SeenArmed = false;
    m_Started = false;
    // Report takes a non-empty m_State as proof that the task has run, so an old value would make
    // a new fight look finished before its task is current.
    m_State.clear();
    m_FirePointState.clear();
}

} // namespace Vesk::kavrel
