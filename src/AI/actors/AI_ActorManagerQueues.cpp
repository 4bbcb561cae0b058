// The queues through which the AI thread's decisions reach the game world on the main thread:
// killing and stunning blows (with their delays), primary fire and the position blends. The
// manager works them off in FlushQueues, right after its main step, and purges an actor from
// them when it goes away or is switched off.
#include <algorithm>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The zone code of a queued blow ('HEAD') and its force.
constexpr uint32_t BLOW_ZONE = 0x48454144u;
constexpr float BLOW_FORCE = 10000.0f;
constexpr uint32_t DAMAGE_KIND_STUN = 1;
constexpr uint32_t DAMAGE_KIND_KILL = 9;
} // namespace

void ActorManager::KillActor(Actor* actor, float damage, const Vector3* hitPoint, const Vector3* direction,
                             float delay, uint32_t flags)
{
    if (actor == nullptr)
        return;
    DirtyDamageInfo info;
    info.m_Actor = actor;
    info.m_Damage = damage;
    info.m_Flags = flags;
    if (hitPoint != nullptr)
    {
        info.m_HitPoint = *hitPoint;
        info.m_Flags |= DAMAGE_HAS_HIT_POINT;
    }
    if (direction != nullptr)
    {
        info.m_Direction = *direction;
        info.m_Flags |= DAMAGE_HAS_DIRECTION;
    }
    if (delay > 0.0f)
    {
        info.m_DelayTimer.Start();
        info.m_Delay = delay;
    }
    m_DirtyDamage.PushBack(info);
}

void ActorManager::AddFirePrimary(Actor* actor)
{
    if (actor == nullptr)
        return;
    if (std::find(m_FirePrimaryArray.Begin(), m_FirePrimaryArray.End(), actor) == m_FirePrimaryArray.End())
        m_FirePrimaryArray.PushBack(actor);
}

void ActorManager::FlushQueues()
{
    // The position blends of the enabled actors whose NPC has one pending.
    {
        ArrayGuard guard(this);
        for (uint32_t i = 0; i < m_EnabledActors.Size(); ++i)
            if (Actor* a = m_EnabledActors[i]; a != nullptr && a->IsDirtyPosition())
                a->BlendDirtyPosition();
    }

    // The blows, from the last to the first.
    const bool hadDamage = m_DirtyDamage.Size() > 0;
    for (uint32_t i = m_DirtyDamage.Size(); i-- > 0;)
    {
        DirtyDamageInfo& info = m_DirtyDamage[i];
        VESK_ASSERT_TEXT(info.m_Actor != nullptr, "info.m_Actor != NULL");
        if (info.m_Actor == nullptr)
        {
            info.m_DelayTimer.Disconnect();
            m_DirtyDamage.EraseFast(i);
            continue;
        }
        if (info.m_DelayTimer.IsActive() && !(info.m_DelayTimer.GetTime() > info.m_Delay))
            continue;
        const bool stun = (info.m_Flags & DAMAGE_STUN) != 0;
        BaseCombatActor* client = info.m_Actor->GetClientActor();
        if (stun && info.m_Actor->IsDead())
            continue;
        if (client == nullptr ||
            (client->HasFlag(BaseActor::F_DISABLED) && !client->HasFlag2(BaseActor::F2_STUNNED)))
            continue;
        const bool accepted = client->Damage(BLOW_ZONE, stun ? DAMAGE_KIND_STUN : DAMAGE_KIND_KILL, info.m_Damage,
                                             BLOW_FORCE,
                                             (info.m_Flags & DAMAGE_HAS_DIRECTION) != 0 ? &info.m_Direction : nullptr,
                                             (info.m_Flags & DAMAGE_HAS_HIT_POINT) != 0 ? &info.m_HitPoint : nullptr, 0);
        if (!accepted)
            continue;
        info.m_DelayTimer.Disconnect();
        m_DirtyDamage.EraseFast(i);
    }
    if (hadDamage && m_DirtyDamage.Size() == 0)
        m_DirtyDamage.Clear();

    // Primary fire, from the last to the first; the array lives for one frame.
    for (uint32_t i = m_FirePrimaryArray.Size(); i-- > 0;)
    {
        Actor* actor = m_FirePrimaryArray[i];
        if (actor->IsDead())
        {
            m_FirePrimaryArray.EraseFast(i);
            continue;
        }
        actor->TryFire();
    }
    m_FirePrimaryArray.Clear();
}

void ActorManager::RemoveFromQueues(Actor* actor)
{
    for (uint32_t i = m_DirtyPositions.Size(); i-- > 0;)
        if (m_DirtyPositions[i].m_Actor == actor)
            m_DirtyPositions.EraseFast(i);
    for (uint32_t i = m_EnabledActors.Size(); i-- > 0;)
        if (m_EnabledActors[i] == actor)
        {
            m_EnabledActors.Erase(i);
            break;
        }
    bool removed = false;
    for (uint32_t i = m_FirePrimaryArray.Size(); i-- > 0;)
        if (m_FirePrimaryArray[i] == actor)
        {
            m_FirePrimaryArray.EraseFast(i);
            removed = true;
        }
    if (removed)
        VESK_ASSERT_TEXT(std::find(m_FirePrimaryArray.Begin(), m_FirePrimaryArray.End(), actor) ==
                             m_FirePrimaryArray.End(),
                         "std::find(m_FirePrimaryArray.Begin(), m_FirePrimaryArray.End(), a) == "
                         "m_FirePrimaryArray.End()");
    for (uint32_t i = m_DirtyDamage.Size(); i-- > 0;)
        if (m_DirtyDamage[i].m_Actor == actor)
        {
            m_DirtyDamage[i].m_DelayTimer.Disconnect();
            m_DirtyDamage.EraseFast(i);
        }
}

} // namespace Vesk::kavrel::ai
