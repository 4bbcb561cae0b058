#include "game/DemoGuardPatrol.h"

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_PathManager.h"
#include "AI/AI_Player.h"
#include "AI/AI_UC_Path.h"
#include "Client/BaseCombatActor.h"
#include "Client/Level.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

void DemoGuardPatrol::Frame(Level* level, ai::Actor* guard, float dt)
{
    if (guard != m_Guard)
    {
        m_Guard = guard;
        m_Started = false;
        m_ReadyToFire = false;
        m_Time = 0.0f;
    }
    if (guard == nullptr || level == nullptr || m_ReadyToFire)
        return;
    auto* manager = dynamic_cast<ai::Manager*>(level->GetAI());
    if (manager == nullptr)
        return;
    if (m_Started)
    {
        m_Time += dt;
        if (m_Time <= kReadyAfter)
            return;
        manager->WaitFrame();
        guard->SetPolicy(ai::BaseNPC::FIRE_POLICY, ai::BaseNPC::FIRE_POLICY_READY_TO_FIRE);
        m_ReadyToFire = true;
        LogPrintf("AI: the demo guard makes his weapon ready after %.0f s of his patrol", double(kReadyAfter));
        return;
    }

    // The request the patrol task makes (demo step until that task exists).
    m_Started = true;
    manager->WaitFrame();
    auto* paths = dynamic_cast<ai::PathManager*>(ai::GetComponentAt(manager, ai::PathManager::ClassId));
    ai::IPath* path = paths != nullptr ? paths->CreateStaticPath(kPathName) : nullptr;
    if (path == nullptr)
    {
        LogWarning("WARNING: The demo guard has no path <%s> to patrol", kPathName);
        m_ReadyToFire = true; // nothing more to do on this level
        return;
    }
    ai::BaseNPC::PolicyStatus status;
    status.dwStatusKind = ai::BaseNPC::STATUS_MOVE;
    status.SetPolicy(ai::BaseNPC::MOVE_POLICY, ai::BaseNPC::MOVE_POLICY_WALK);
    status.SetPolicy(ai::BaseNPC::MOVETYPE_POLICY, ai::BaseNPC::MOVETYPE_POLICY_PATH);
    status.SetPath(path);
    guard->SetPolicyStatus(status);

    ai::Player* player = level->GetPlayer() != nullptr ? manager->FindPlayer(level->GetPlayer()) : nullptr;
    if (player == nullptr)
        player = manager->GetActivePlayer();
    if (player != nullptr)
    {
        guard->SetHeadTargetObject(player);
        guard->SetPolicy(ai::BaseNPC::HEAD_POLICY, ai::BaseNPC::HEAD_POLICY_FROM_TARGET);
    }
    LogPrintf("AI: the demo guard is asked to walk the closed path <%s> (%s), his head on %s", kPathName,
              path->IsLooped() ? "closed" : "open", player != nullptr ? "the player" : "nothing");
}

void DemoGuardPatrol::Release()
{
    m_Guard = nullptr;
    m_Started = false;
    m_ReadyToFire = false;
    m_Time = 0.0f;
}

} // namespace Vesk::kavrel
