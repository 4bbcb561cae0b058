/*
 * Watches the searching guard fight the player and turns what it polls each frame into log lines.
 * Frame waits until the player is seen armed, Start makes him the guard's enemy and runs the fight
 * task, and from then on Report compares the task's state with the last one logged.
 * ReportFirePoint runs before that comparison and keeps the record of the guard's stay on a fire
 * point, which ReportLeftPoint logs and closes. The step ends when the task is no longer current,
 * when the watch time runs out, or when the guard or the start of the fight fails.
 */
#include "game/tests/showcase/DemoSmartFight.h"

#include <cmath>
#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_IManager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "databuilder/AITaskDemo.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoSearch.h"

namespace Vesk::kavrel
{

namespace
{
// How near the fire point he stands while he uses it (the anchor actions snap him onto it).
constexpr float kOnPoint = 0.5f * kDemoScale;

// Declared ahead because Start and Report use it before its definition; both stand in the same
// unnamed namespace, so they are one function.
std::string FirePointsHeld(ai::IManager* manager);
} // namespace

void DemoSmartFight::Frame(Level* level, bool searching, float dt)
{
    if (level != m_Level)
    {
        // Release clears the fight's progress but not m_Done, so a fight interrupted by a level
        // change can start afresh, while a finished one is not repeated.
        Release();
        m_Level = level;
        m_Manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
    }
    if (m_Manager == nullptr || m_Done || !searching)
        return;
    auto* character = dynamic_cast<BaseCombatActor*>(level->FindActorById(kDemoSearchGuardId));
    ai::Actor* actor = m_Fighter.Find(m_Manager, character);
    // This is checked on every frame, so losing the guard during the fight ends the step too.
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
        // Until now the time counted the wait for the weapon; from zero it measures the fight
        // against kWatchTime and dates the stays on fire points.
        m_Time = 0.0f;
        if (!m_Started)
            m_Done = true;
        return;
    }
    Report(actor, character);
    if (!m_Done && m_Time >= kWatchTime)
    {
        LogPrintf("AI: actor <%s> still fights after %.0f s (%u state changes)", actor->GetLogName(),
                  double(kWatchTime), m_Changes);
        m_Done = true;
    }
}

// Returns true only once the task has been made. On false Frame marks the step done, so there is
// no second try.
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
    LogPrintf("AI: the level's fire points as the fight begins: %s", FirePointsHeld(m_Manager).c_str());
    return true;
}

void DemoSmartFight::Report(ai::Actor* actor, BaseCombatActor* character)
{
    ai::IDifficultTask* task = static_cast<ai::IDifficultTask*>(actor->GetCurrentTask());
    const ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    if (declaration == nullptr || declaration->m_InternalTask != ai::INT_TASK_SMART_FIGHT)
    {
        // With no state logged yet, the task has not been seen running, so this is still waiting
        // and not an end. If it never shows up, kWatchTime closes the step.
        if (m_State.empty())
            return;
        // The stay on a point is closed first, so its line comes before the one about the fight's
        // end; off a point the call does nothing.
        ReportLeftPoint(actor, declaration != nullptr ? declaration->m_Name.Get() : "no task");
        const int32_t reg = actor->FindTask(demo::kDemoSmartFightTask);
        const ai::TaskSchedule::FinishedTask* finished =
            reg >= 0 ? actor->GetTaskSchedule()->FindFinished(uint32_t(reg)) : nullptr;
        // A finished entry means the task ran to its end, and a Result of 0 is logged as done.
        // Without an entry, something else took its place.
        if (finished != nullptr)
            LogPrintf("AI: actor <%s> ends his smart fight (%s, %u state changes)", actor->GetLogName(),
                      finished->Result == 0 ? "done" : "failed", m_Changes);
        else
            LogPrintf("AI: actor <%s> leaves his smart fight for <%s>", actor->GetLogName(),
                      declaration != nullptr ? declaration->m_Name.Get() : "no task");
        m_Done = true;
        return;
    }
    // Must come before the state comparison: it brings m_OnPoint and m_Nearest up to date while
    // m_State still holds the previous state.
    ReportFirePoint(actor, character, task);
    const char* state = task->GetCurrentStateName();
    if (state == nullptr || state[0] == '\0' || m_State == state)
        return;
    // m_State is still the state he is leaving and state the one he enters, so the departure can
    // name where he goes.
    if (m_OnPoint && m_State == "STATE_FIRE_POINT")
        ReportLeftPoint(actor, state);
    else if (m_State == "STATE_FIRE_POINT")
    {
        // m_Nearest stays at -1 as long as the task has offered no point in this state, which
        // tells a guard who fell short from one who had nowhere to go.
        if (m_Nearest >= 0.0f)
            LogPrintf(
                "AI: actor <%s> leaves the fire point state for %s before he reaches the fire point (%.1f, "
                "%.1f): he came within %.1f of it",
                actor->GetLogName(), state, double(m_NearestPoint.x), double(m_NearestPoint.z),
                double(m_Nearest));
        else
            LogPrintf("AI: actor <%s> leaves the fire point state for %s without a fire point (%s)",
                      actor->GetLogName(), state, FirePointsHeld(m_Manager).c_str());
    }
    // Each state starts its own measurement, so an earlier approach cannot show up in a later
    // report.
    m_Nearest = -1.0f;
    m_State = state;
    ++m_Changes;
    LogPrintf("AI: actor <%s> smart fight state %s", actor->GetLogName(), state);
}

namespace
{
// The level's fire points that some user holds, as "held: (x, z)", or "none held".
std::string FirePointsHeld(ai::IManager* manager)
{
    const auto* network = dynamic_cast<const ai::NetworkManager*>(
        manager != nullptr ? ai::GetComponentAt(manager, ai::NetworkManager::ClassId) : nullptr);
    std::string held;
    const uint32_t n = network != nullptr ? network->GetNumFirePoints() : 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const ai::FirePoint* point = network->GetFirePoint(i);
        if (point == nullptr || !point->IsBinded())
            continue;
        char text[64];
        // The first entry brings the "held: " prefix and later ones a comma, as in "held: (30.0,
        // -80.0), (12.5, 4.0)". snprintf cuts an overlong entry to fit the buffer.
        std::snprintf(text, sizeof text, "%s(%.1f, %.1f)", held.empty() ? "held: " : ", ",
                      double(point->GetPosition().x), double(point->GetPosition().z));
        held += text;
    }
    return held.empty() ? "none held" : held;
}

// The actor's string condition register of the name, or null.
const char* StringRegister(const ai::Actor* actor, const char* name)
{
    // The name is looked up in the cache to get a register number, which then reads the text from
    // the conditions. An empty text gives null as well, so callers need only one test; they copy
    // the text into their own strings.
    const ai::logic::Conditions* conditions = actor->GetConditions();
    const ai::ConditionsRegCache* cache = conditions != nullptr ? conditions->GetCache() : nullptr;
    const uint32_t reg = cache != nullptr ? cache->GetStringCache().Find(name) : VESK_INVALID;
    const char* text = reg != VESK_INVALID ? conditions->GetString(reg) : nullptr;
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}
} // namespace

void DemoSmartFight::ReportFirePoint(ai::Actor* actor, BaseCombatActor* character, ai::IDifficultTask* task)
{
    const BaseCombatWeapon* weapon = character != nullptr ? character->m_CurrentWeapon : nullptr;
    const int32_t rounds = weapon != nullptr ? weapon->GetCount() : -1;
    // A shot is a drop in rounds between two frames that both had a weapon: 8 to 7 counts, a
    // reload from 0 to 8 does not, nor does 7 to -1 when the weapon goes. Several rounds gone in
    // one frame count as one shot.
    const bool shot = rounds >= 0 && m_Rounds >= 0 && rounds < m_Rounds;
    // Stored on every call, on a point or not, so rounds fired on the way are not charged to the
    // point he reaches later.
    m_Rounds = rounds;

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
        // Only the ground distance matters, height is left out: offsets of 3 and 4 give 5. A
        // distance of exactly kOnPoint still counts as standing on it.
        const float d = std::sqrt(dx * dx + dz * dz);
        if (m_Nearest < 0.0f || d < m_Nearest)
        {
            m_Nearest = d;
            m_NearestPoint = point->GetPosition();
        }
        if (d > kOnPoint)
            point = nullptr;
    }
    if (point == nullptr)
    {
        // He stepped off it while the fight still holds the state; a change of the state is
        // reported with the state it goes to.
        const bool stillThere = fight != nullptr && fight->GetState() == ai::TaskSmartFight::STATE_FIRE_POINT;
        // If the fight has already changed state, m_OnPoint and the point's last state are kept on
        // purpose: Report needs them right afterwards to log the departure with the new state's
        // name.
        if (m_OnPoint && stillThere)
            ReportLeftPoint(actor, "a place off it");
        if (!m_OnPoint)
            m_FirePointState.clear();
        return;
    }
    if (!m_OnPoint)
    {
        // The position is copied at arrival, since the departure is logged when the task may no
        // longer offer the point.
        m_OnPoint = true;
        m_PointX = point->GetPosition().x;
        m_PointZ = point->GetPosition().z;
        m_OnPointSince = m_Time;
        m_ShotsFromPoint = 0;
    }
    // The fight writes the point's worth against the player before each of its choices.
    if (const char* validity = StringRegister(actor, "FIRE_POINT_VALID_STATE"))
        m_Validity = validity;
    // The fire point's logic writes its state into the actor's "ANCHOR_STATE" condition.
    const char* state = StringRegister(actor, "ANCHOR_STATE");
    // The new state is stored before the shot is judged below, so a shot counts by the state of
    // the same frame.
    if (state != nullptr && m_FirePointState != state)
    {
        m_FirePointState = state;
        LogPrintf("AI: actor <%s> at the fire point (%.1f, %.1f): %s", actor->GetLogName(), double(m_PointX),
                  double(m_PointZ), state);
    }
    // A round gone from his weapon while the point's fire state holds: a shot from the point.
    if (shot && m_FirePointState == "STATE_FIRE")
    {
        // Only the first shot of a stay gets its own line; the total follows when he leaves.
        if (m_ShotsFromPoint == 0)
            LogPrintf("AI: actor <%s> fires from the fire point (%.1f, %.1f): %d round(s) left",
                      actor->GetLogName(), double(m_PointX), double(m_PointZ), rounds);
        ++m_ShotsFromPoint;
    }
}

void DemoSmartFight::ReportLeftPoint(ai::Actor* actor, const char* next)
{
    if (!m_OnPoint)
        return;
    // The line has to be written before the fields below are cleared. Stepping on at 12.5 s and
    // leaving at 20 s is logged as 7.5 s.
    LogPrintf(
        "AI: actor <%s> leaves the fire point (%.1f, %.1f) for %s after %.1f s on it (its state %s, against "
        "the player %s, %u shot(s) from it)",
        actor->GetLogName(), double(m_PointX), double(m_PointZ), next, double(m_Time - m_OnPointSince),
        m_FirePointState.empty() ? "none" : m_FirePointState.c_str(),
        m_Validity.empty() ? "not read" : m_Validity.c_str(), m_ShotsFromPoint);
    m_OnPoint = false;
    m_FirePointState.clear();
    m_Validity.clear();
}

// m_Done and m_Changes outlive the level. The point's position and arrival time need no reset, as
// they are read only while m_OnPoint holds and are set again at each arrival.
void DemoSmartFight::Release()
{
    m_Fighter.Release();
    m_Manager = nullptr;
    m_Level = nullptr;
    m_Time = 0.0f;
    m_SeenArmed = false;
    m_Started = false;
    m_State.clear();
    m_FirePointState.clear();
    m_Validity.clear();
    m_OnPoint = false;
    // With -1 the first weapon seen on the next level only sets the count and cannot pass for a
    // shot.
    m_Rounds = -1;
    m_ShotsFromPoint = 0;
    m_Nearest = -1.0f;
}

} // namespace Vesk::kavrel
