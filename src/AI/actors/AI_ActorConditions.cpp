// The registers the actor's logic reads that are cheaper to sample than to track: distances and
// times, the enemy player's threat channels and stance, the fear level, the character's state
// bits, the strange body and, for companions that watch actors, the watch-actor registers.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ITask.h"
#include "Client/characters/BaseCombatActor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_Threat.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{


void Actor::UpdateConditions()
{
    // The logic runs over a current task; without one (or without registers) nothing is sampled.
    const bool hasTask = m_TaskSchedule != nullptr && !m_TaskSchedule->IsEmpty();
    if (m_Conditions == nullptr || !hasTask)
        return;
    using namespace enemyinfo;

    WriteFloat(this, 3, "enemy_info_balance_distance", GetEnemyDistance());
    WriteFloat(this, 4, "enemy_info_path_distance", GetEnemyPathDistance());

    const utility::BidirectTimer& entryTimer = m_TaskSchedule->GetCurrentTask().ActiveTimer;
    if (entryTimer.IsActive())
        WriteFloat(this, 9, "state_time", entryTimer.GetValue());

    WriteFloat(this, 18, "fear_level", m_Excitement);

    Player* enemy = m_EnemyPlayer;
    if (enemy != nullptr && enemy->GetIndex() < MAX_PLAYERS)
        if (const Threat* threat = m_Threats[enemy->GetIndex()])
        {
            WriteFloat(this, 15, "threat_sound", threat->GetChannel(Threat::THREAT_SOUND).value);
            WriteFloat(this, 16, "threat_vision", threat->GetChannel(Threat::THREAT_VISION).value);
            WriteFloat(this, 17, "threat_decamouflage",
                       threat->GetChannel(Threat::THREAT_DECAMOUFLAGE).value);
        }

    ITask* task = GetCurrentTask();
    WriteFloat(this, 8, "task_state_time", task != nullptr ? task->GetActiveTime() : 0.0f);

    const uint32_t state = m_BaseActorState.StateWord;
    WriteBool(this, 51, "ACTOR_PICKUP_BODY", (state & AS_CARRIES_CHILD) != 0);
    WriteBool(this, 52, "ACTOR_CLIMB", (state & AS_CLIENT_STATE) != 0);
    WriteBool(this, 53, "ACTOR_ITEM", (state & AS_HOLDS_ITEM) != 0);
    // The current weapon, raised or carried; it keeps its rounds in its clip (a reserve comes
    // with the inventory's ammunition).
    const BaseCombatWeapon* weapon = GetFire().m_ActiveWeapon;
    WriteBool(this, 26, "ACTOR_HAS_PREFERRED_WEAPON", weapon != nullptr && weapon->GetCount() > 0);

    if (enemy != nullptr)
    {
        WriteBool(this, 10, "ENEMY_INFO_READY_TO_FIRE", (enemy->GetFlags() & Player::F_ARMED) != 0);
        const Vector3 toActor = m_Position - enemy->GetPositionRef();
        const bool finite = std::isfinite(toActor.x) && std::isfinite(toActor.z);
        const float toward =
            finite && (toActor.x != 0.0f || toActor.z != 0.0f) ? Object::AngleOfDirection(toActor) : 0.0f;
        WriteFloat(this, 5, "enemy_info_fire_angle", utility::Angle::Difference(enemy->GetAngle(), toward));
        WriteBool(this, 39, "ENEMY_LOCKPICK", (enemy->GetFlags() & Player::F_LOCKPICKING) != 0);
    }
    else
    {
        WriteBool(this, 10, "ENEMY_INFO_READY_TO_FIRE", false);
        WriteBool(this, 39, "ENEMY_LOCKPICK", false);
    }

    const MemoryKinds* memories = m_Memory != nullptr ? m_Memory->GetMemoryManager() : nullptr;
    const uint32_t strange =
        memories != nullptr ? memories->GetGameRegister(MEMORY_STRANGE_BODY) : VESK_INVALID;
    const BaseMemory::ObjectArray* bodies =
        strange != VESK_INVALID && m_Memory->HasRegister(strange) ? m_Memory->FindRegister(strange) : nullptr;
    Object* body = bodies != nullptr && !bodies->Empty() ? (*bodies)[0]->GetEntity() : nullptr;
    if (body != nullptr)
    {
        // Only a body with its running dead-body record says anything here.
        const DeadBodyInfo* record = body->IsBody() ? body->GetDeadBodyObject() : nullptr;
        if (record != nullptr && record->timer.IsActive())
        {
            WriteFloat(this, 10, "body_death_time", record->timer.GetTime());
            WriteFloat(this, 12, "body_balance_distance", AIDistance(m_Position, body->GetPositionRef()));
            WriteFloat(this, 13, "body_sniper_distance",
                       (record->flags & 0x2u) != 0 ? AIDistance(record->position2, body->GetPositionRef())
                                                   : 10000.0f);
            const auto* manager = dynamic_cast<const Manager*>(m_Manager);
            WriteBool(this, 23, "BODY_DANGEROUS", manager != nullptr && manager->IsBodyNoticed(body, this));
        }
    }

    if ((m_ActorFlags & F_WATCH_ACTORS) != 0)
        UpdateWatchActorConditions();
}

} // namespace Vesk::kavrel::ai
