// The demo level's risk, safety and grenade report (see the header).
#include "game/tests/showcase/DemoRisk.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/tactics/AI_GrenadeAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

// The report count survives a release; only the level and the running interval are dropped.
// Without this a new level at the same address would pass for the old one in Frame.
void DemoRisk::Release()
{
    m_Level = nullptr;
    m_Elapsed = 0.0f;
}

void DemoRisk::Frame(Level* level, ai::Actor* guard, float dt)
{
    if (level == nullptr)
        return;
    if (level != m_Level)
    {
        m_Level = level;
        m_Elapsed = 0.0f;
    }
    m_Elapsed += dt;
    if (m_Elapsed < kInterval)
        return;
    // The remainder is carried over: 0.98 s plus a step of 0.05 s gives 1.03 s, and 0.03 s counts
    // towards the next report. One call makes at most one report, so a very long step is worked
    // off over the following frames.
    m_Elapsed -= kInterval;
    Report(level, guard);
}

void DemoRisk::Report(Level* level, ai::Actor* guard)
{
    auto* manager = dynamic_cast<ai::Manager*>(level->GetAI());
    BaseCombatActor* character = level->GetPlayer();
    ai::Player* player = manager != nullptr && character != nullptr ? manager->FindPlayer(character) : nullptr;
    // This also covers a level without an AI manager or a player character. Nothing is logged then
    // and the report count does not move.
    if (player == nullptr)
        return;
    // The AI thread's pass is over before its components are read.
    manager->WaitFrame();
    auto* risk = dynamic_cast<ai::RiskLevelAnalyzer*>(manager->GetComponentSlot(ai::COMPONENT_RISK_LEVEL_ANALYZER));
    auto* safety = dynamic_cast<ai::SafetyAnalizer*>(manager->GetComponentSlot(ai::COMPONENT_SAFETY_ANALIZER));
    auto* grenades = dynamic_cast<ai::GrenadeAnalyzer*>(manager->GetComponentSlot(ai::COMPONENT_GRENADE_ANALYZER));
    if (risk == nullptr || safety == nullptr || grenades == nullptr)
        return;
    // Counted before the guard is looked at, so a report without a guard counts as well.
    ++m_Reports;
    const float level0 = risk->GetRiskLevel(player->GetIndex());
    if (guard == nullptr)
    {
        LogPrintf("Risk: the player's risk level is %.2f (no guard)", level0);
        return;
    }
    // The player looks along his facing across the ground.
    Vector3 facing = player->GetDirection();
    facing.y = 0.0f;
    const float length = facing.GetLength();
    // A player facing straight up or down leaves no length on the ground; the fixed direction
    // along -z then avoids a division by zero.
    facing = length > 0.0f ? facing / length : Vector3(0.0f, 0.0f, -1.0f);
    const float exposure = safety->GetSafety(guard->GetPositionRef(), player->GetPositionRef(), facing);
    LogPrintf("Risk: the player's risk level is %.2f; guard %s's spot has safety %.2f", level0, guard->GetLogName(),
              exposure);
    ai::GrenadeThrow t;
    // The throw's points and velocity are read only when the answer is yes.
    if (grenades->CanThrowGrenade(player, guard, &t, false, true))
        LogPrintf("Grenade: guard %s would throw from (%.0f, %.0f, %.0f) at (%.0f, %.0f, %.0f), %.0f units a second",
                  guard->GetLogName(), t.throwPoint.x, t.throwPoint.y, t.throwPoint.z, t.targetPoint.x,
                  t.targetPoint.y, t.targetPoint.z, t.velocity.GetLength());
    else
        LogPrintf("Grenade: guard %s would not throw", guard->GetLogName());
}

} // namespace Vesk::kavrel
