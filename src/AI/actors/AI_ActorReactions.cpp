// The actor's reactions to a dead body it sees, a bullet that strikes near it and a blow it takes,
// and its pre-step on the AI thread; the actors' part of the messages the game posts to the
// manager (blows, damage, darts, switches, takedowns, bodies and lights), which the manager hands
// the actor manager.
#include "AI/actors/AI_ActorReactions.h"

#include <cmath>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_IManager.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerMessages.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/actors/AI_Threat.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

constexpr float SEE_BODY_TIME = 10.0f;
constexpr float DANGER_POINT_TIME = 5.0f;
constexpr float HIT_TIME = 5.0f;
constexpr float BULLET_EFFECT_TIME = 10.0f;
constexpr int32_t VOICE_BULLET_EFFECT = 23;
constexpr int32_t VOICE_HIT = 30;
// Dead-body record flag: the character died in an accident.
constexpr uint32_t BODY_ACCIDENT = 0x1;

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// The threshold keeps 1 / length from blowing up when two positions coincide or nearly do. The
// fallback is returned as given, without being normalised.
Vector3 UnitOr(const Vector3& v, const Vector3& fallback)
{
    const float length = v.GetLength();
    return length > 1e-6f ? v * (1.0f / length) : fallback;
}

} // namespace

// ---- the numbers ------------------------------------------------------------------------------------

float reactions::BodyFear(float age, float distance)
{
    // Fear falls in a straight line with age, reaching 0 at 10, and with distance, reaching 0 at
    // 200; a negative age counts as fresh. Either factor at 0 leaves no fear. Age 5 at distance
    // 100 gives sqrt(0.5 * 0.5) * 1.5 = 0.75, and the most possible is 1.5.
    const float ft = age < 0.0f ? 1.0f : (age > 10.0f ? 0.0f : 1.0f - age / 10.0f);
    const float fd = distance > 200.0f ? 0.0f : Clamp01(1.0f - distance / 200.0f);
    return std::sqrt(fd * ft) * 1.5f;
}

// The factors multiply. An actor on alarm who sees his enemy, with combatTask and inAction set and
// five in his group, gets 0.2 * 0.4 * 0.85 * 0.85 = 0.0578, then * 0.75 * 1.25, about 0.054. A
// relaxed actor alone, with nothing known of an enemy, gets the largest value, 1.25.
float reactions::BulletFear(const BulletFearInput& in)
{
    float f = in.attention == ATTENTION_ALARM ? 0.2f : (in.attention == ATTENTION_GUARDER ? 0.4f : 1.0f);
    if (in.knowsEnemy)
    {
        // Sight outranks position: with both set only 0.4 applies, and neither counts unless
        // knowsEnemy is set.
        if (in.seesEnemy)
            f *= 0.4f;
        else if (in.knowsPosition)
            f *= 0.6f;
    }
    if (in.combatTask)
        f *= 0.85f;
    if (in.inAction)
        f *= 0.85f;
    const int32_t n = in.groupSize;
    // Company lowers fear by half at most: g runs from 1 with nobody to 0 at ten, so its factor
    // runs from 1 to 0.5. A negative size counts as nobody.
    const float g = n < 0 ? 1.0f : (n > 10 ? 0.0f : 1.0f - float(n) / 10.0f);
    return (g * 0.5f + 0.5f) * f * 1.25f;
}

// ---- attention, taken directly ---------------------------------------------------------------------

namespace
{
// Changes the source and restarts its timer, but neither sets the level nor announces anything.
// The callers follow it with the level and the attention timer, and call OnAttentionChanged last,
// so that the new state is complete when the change is announced.
void TakeSource(uint32_t& field, utility::Timer& timer, uint32_t source)
{
    field = source;
    timer.Start();
}
} // namespace

// ---- a dead body ------------------------------------------------------------------------------------

void Actor::OnSeeBody(Object* body)
{
    VESK_ASSERT_TEXT(body != nullptr, "object != NULL");
    if (body == nullptr)
        return;
    VESK_ASSERT_TEXT(body->IsBody(), "object->IsBody()");
    VESK_ASSERT_TEXT(!IsDead(), "!IsDead()");
    if (!body->IsBody() || IsDead())
        return;
    const DeadBodyInfo* record = body->GetDeadBodyObject();
    // Only the record can tell of an accident, so a body without one is handled as a death that
    // can raise attention.
    const bool accident = record != nullptr && (record->flags & BODY_ACCIDENT) != 0;

    if (m_Memory != nullptr)
    {
        BaseMemory::ObjectData entity;
        entity.m_EntityData = body;
        const uint32_t byEntity = BaseMemory::STORE_SAME_ENTITY | BaseMemory::STORE_KEEP_TIMERS;
        m_Memory->Store(MEMORY_BODY, &entity, byEntity, -1.0f);
        m_Memory->Store(MEMORY_STRANGE_BODY, &entity, byEntity, -1.0f);
        // This record names no body: it says that one was seen, while the records stored above say
        // which.
        const BaseMemory::ObjectData empty;
        m_Memory->Store(MEMORY_SEE_BODY, &empty, BaseMemory::STORE_SINGLETON, SEE_BODY_TIME);
        if (accident)
            m_Memory->Store(MEMORY_ACCIDENT_BODY, &entity, BaseMemory::STORE_SINGLETON, SEE_BODY_TIME);
    }

    // A body whose clock never started (no record, or a record not yet dated) adds no fear.
    if (record != nullptr && record->timer.IsActive())
        AddExcitement(reactions::BodyFear(record->timer.GetTime(), reactions::SoundBalanceDistance(m_Position, body->GetPositionRef())));

    const bool noticed = m_Manager != nullptr && m_Manager->IsBodyNoticed(body, this);
    // An accident leaves the attention alone. Otherwise a noticed body puts the actor on alarm,
    // and one neither noticed nor investigated makes him a guarder.
    if (!accident)
    {
        ActorImpl& impl = *m_Impl;
        if (noticed)
        {
            const int32_t level = GetAttentionLevel();
            bool announce = false;
            // From relax or guarder the body becomes the source and the change is announced. At
            // any other level it replaces only a source of priority below 2, without an
            // announcement, so a weightier cause stays on record. The attention timer restarts in
            // both cases.
            if (level == ATTENTION_RELAX || level == ATTENTION_GUARDER)
            {
                TakeSource(m_AttentionSource, impl.m_AttentionSourceTimer, SOURCE_DEAD_BODY);
                announce = true;
            }
            else if (GetAttentionSourcePriority(m_AttentionSource) < 2)
                TakeSource(m_AttentionSource, impl.m_AttentionSourceTimer, SOURCE_DEAD_BODY);
            SetAttentionLevel(ATTENTION_ALARM);
            impl.m_AttentionTimer.Start();
            if (announce)
                OnAttentionChanged();
        }
        else if (!IsBodyInvestigated(body))
            SetAttention(ATTENTION_GUARDER, SOURCE_DEAD_BODY);
    }

    if (m_Conditions != nullptr)
    {
        // Without the paths component the distance condition is not written, while the event below
        // is still raised.
        IActorPaths* paths = ComponentInSlot<IActorPaths>(m_Manager);
        if (paths != nullptr)
            m_Conditions->SetFloat("body_path_distance", VESK_INVALID,
                                   paths->GetPathDistance(body->GetPositionRef(), m_Position));
        m_Conditions->SetBool("EVENT_SEE_BODY", VESK_INVALID, true);
    }

    // An accident body can get here too, if the actor was on alarm already, since the code above
    // left his level alone. Contact is dropped for each player the actor has information on, not
    // just for the current enemy.
    if (GetAttentionLevel() == ATTENTION_ALARM && record != nullptr && noticed)
    {
        for (uint32_t k = 0; k < MAX_PLAYERS; ++k)
            if (m_EnemyInfos[k] != nullptr)
                m_EnemyInfos[k]->SetContact(false);
        if (m_Conditions != nullptr)
            m_Conditions->SetBool("BODY_DANGEROUS", VESK_INVALID, true);
    }

    // The current task hears of the body itself (a body is the objects manager's object of a
    // downed character, never an actor).
    if (ITask* task = GetCurrentTask())
        task->OnSeeBody(body);
}

// ---- a bullet nearby ---------------------------------------------------------------------------------

void Actor::OnBulletEffect(const Vector3& point)
{
    // The input is gathered before the excitement and the level change, so the fear reflects the
    // actor as the bullet found him. A relaxed actor starts from 1, and a later bullet that finds
    // him a guarder starts from 0.4.
    reactions::BulletFearInput input;
    input.attention = GetAttentionLevel();
    if (const EnemyInformation* info = m_CurrentEnemyInfo; info != nullptr && info->HasFlag(EnemyInformation::F_KNOW_FORM))
    {
        input.knowsEnemy = true;
        input.seesEnemy = info->HasFlag(EnemyInformation::F_SEE);
        input.knowsPosition = info->HasFlag(EnemyInformation::F_KNOW_POSITION);
    }
    ITask* task = GetCurrentTask();
    if (task != nullptr)
    {
        const TaskDeclaration* declaration = task->GetDeclaration();
        input.combatTask = declaration != nullptr && declaration->HasFlag(TaskDeclaration::F_COMBAT);
        input.inAction = task->IsUsingAnchor(nullptr);
    }
    input.groupSize = m_TacticalData != nullptr ? m_TacticalData->NumNeighbours() : 0;
    const float fear = reactions::BulletFear(input);
    AddExcitement(fear);

    const int32_t level = GetAttentionLevel();
    // This step raises a relaxed actor to guarder, not to alarm. A guarder gets the new source and
    // fresh timers only if his present source has a priority below 3. Only the step up from relax
    // is announced, as the guarder's level stays the same.
    if (level == ATTENTION_RELAX || (level == ATTENTION_GUARDER && GetAttentionSourcePriority(m_AttentionSource) < 3))
    {
        ActorImpl& impl = *m_Impl;
        TakeSource(m_AttentionSource, impl.m_AttentionSourceTimer, SOURCE_COMBAT_ACTION);
        SetAttentionLevel(ATTENTION_GUARDER);
        impl.m_AttentionTimer.Start();
        if (level == ATTENTION_RELAX)
            OnAttentionChanged();
    }

    if (m_Memory != nullptr)
    {
        const MemoryKinds* kinds = m_Memory->GetMemoryManager();
        // Memory is asked by register, so the kind is translated first. A missing kinds table or a
        // kind without a register counts as not held.
        auto holds = [&](uint32_t kind)
        {
            const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
            return reg != VESK_INVALID && m_Memory->GetBest(reg) != nullptr;
        };
        // This test has to run before the bullet record is stored further down, or that fresh
        // record would answer it and suppress the danger point. While either kind is held, further
        // bullets add no danger point.
        if (!holds(MEMORY_BULLET_EFFECT) && !holds(MEMORY_DAMAGE))
        {
            const Vector3 toward = m_EnemyPlayer != nullptr
                                       ? UnitOr(m_EnemyPlayer->GetPositionRef() - m_Position, Vector3(0.0f, 0.0f, 1.0f))
                                       : Vector3(0.0f, 0.0f, 1.0f);
            BaseMemory::ObjectData danger;
            // The order is place, unit direction, place again, and OnPunch fills its danger point
            // the same way, so index 1 is the direction in both. Here the place is the actor's
            // own, and the direction is +Z when he has no enemy player or stands at the same spot.
            danger.m_Positions.PushBack(m_Position);
            danger.m_Positions.PushBack(toward);
            danger.m_Positions.PushBack(m_Position);
            m_Memory->Store(MEMORY_DANGER_POINT, &danger, BaseMemory::STORE_SINGLETON, DANGER_POINT_TIME);
        }
    }
    HandleVoice(VOICE_BULLET_EFFECT, nullptr, -1, false);
    if (m_Memory != nullptr)
    {
        BaseMemory::ObjectData strike;
        strike.m_Positions.PushBack(point);
        m_Memory->Store(MEMORY_BULLET_EFFECT, &strike, BaseMemory::STORE_SINGLETON, BULLET_EFFECT_TIME);
    }
    LogPrintf("Actor <%s> reacts to a bullet near him: fear %.2f, attention %s, source %s", GetLogName(),
              double(fear), GetAttentionName(), GetSourceName());
    // The task is told last, once memory, voice and attention reflect the bullet.
    if (task != nullptr)
        task->OnBulletEffect(&point);
}

// ---- a blow ----------------------------------------------------------------------------------------------

void Actor::OnPunch(int32_t punchId, uint32_t value)
{
    IManager* manager = m_Manager;
    Player* active = manager != nullptr ? manager->GetActivePlayer() : nullptr;
    if (m_CurrentEnemyInfo != nullptr && active != nullptr && m_CurrentEnemyInfo->GetPlayer() == active)
        m_CurrentEnemyInfo->SetContact(false);

    if (m_Memory != nullptr)
    {
        const Vector3 enemy = m_EnemyPlayer != nullptr ? m_EnemyPlayer->GetPositionRef() : Vector3(0.0f, 0.0f, 0.0f);
        BaseMemory::ObjectData danger;
        danger.m_Param = 1;
        danger.m_Positions.PushBack(enemy);
        danger.m_Positions.PushBack(UnitOr(enemy - m_Position, Vector3(0.0f, 0.0f, 0.0f)));
        danger.m_Positions.PushBack(enemy);
        m_Memory->Store(MEMORY_DANGER_POINT, &danger, BaseMemory::STORE_SINGLETON, DANGER_POINT_TIME);
        const BaseMemory::ObjectData empty;
        m_Memory->Store(MEMORY_HIT, &empty, BaseMemory::STORE_SINGLETON, HIT_TIME);
    }
    HandleVoice(VOICE_HIT, nullptr, -1, false);

    ActorImpl& impl = *m_Impl;
    const int32_t level = GetAttentionLevel();
    bool announce = false;
    // A blow puts the actor on alarm from whatever level he had, and the change is announced
    // unless he was there already. On alarm it replaces a source of priority below 3, where a body
    // in OnSeeBody needs one below 2, so a blow displaces more.
    if (level != ATTENTION_ALARM)
    {
        TakeSource(m_AttentionSource, impl.m_AttentionSourceTimer, SOURCE_HIT_DAMAGE);
        announce = true;
    }
    else if (GetAttentionSourcePriority(m_AttentionSource) < 3)
        TakeSource(m_AttentionSource, impl.m_AttentionSourceTimer, SOURCE_HIT_DAMAGE);
    SetAttentionLevel(ATTENTION_ALARM);
    impl.m_AttentionTimer.Start();
    if (announce)
        OnAttentionChanged();

    if (ITask* task = GetCurrentTask())
    {
        // An actor who is already dying must not be pulled out of TASK_DIE by the defence task
        // started at the end. His memory and attention have been updated by this point.
        const TaskDeclaration* declaration = task->GetDeclaration();
        if (declaration != nullptr && strcasecmp(declaration->m_Name.Get(), "TASK_DIE") == 0)
            return;
        // The current task has the first say: if OnHit returns true, no defence task is started.
        // The hit is a local, so the task can use the pointer only during the call.
        HitInfo hit;
        hit.pBaseActor = m_ClientActor;
        hit.pActor = this;
        hit.word = uint32_t(punchId);
        if (task->OnHit(&hit))
            return;
    }
    utility::VariantTableParams params;
    params.Set("HitCurrentPunch", utility::Variant::MakeDWORD(value));
    // A guard with no weapon at all, raised or carried, cries out.
    params.Set("UseCry", utility::Variant::MakeBool(GetFire().m_ActiveWeapon == nullptr));
    RunTask("TASK_HIT_DEFEND", &params);
}

// ---- the pre-step ------------------------------------------------------------------------------------------

void Actor::PreStep()
{
    if (IsSwitchedOff())
        return;
    ChooseEnemyPlayer();
    if ((m_ActorFlags & F_WATCH_ACTORS) != 0)
    {
        utility::LimitedTimer& refresh = m_WatchRefreshTimer;
        // A timer that is not running refreshes the watched actor at once; after that the refresh
        // waits for the timer to expire, not for each step.
        if (!refresh.IsActive() || refresh.IsExpired())
        {
            refresh.Start();
            UpdateWatchActor();
        }
    }
    // The courage bias would be copied from the character here, but the character carries no
    // courage value (nothing in its set-up names one), so the bias keeps its value: 0, or what a
    // saved game restored.
    for (uint32_t k = 0; k < MAX_PLAYERS; ++k)
        if (m_Threats[k] != nullptr)
            m_Threats[k]->Update(false);
}

// ---- the game's messages, as the actor manager hands them on ----------------------------------------

namespace
{

constexpr uint32_t TAKEDOWN_MEMORY_KIND = 20;
constexpr float TAKEDOWN_MEMORY_TIME = 2.0f;
constexpr float DART_DAMAGE = 1000.0f;
constexpr float DART_DELAY = 10.0f;

bool IsCurrentTask(const Actor* actor, const char* name)
{
    const ITask* task = actor->GetCurrentTask();
    return task != nullptr && task->GetDeclaration() != nullptr && faststricmp(task->GetDeclaration()->m_Name.Get(), name);
}

} // namespace

void ActorManager::OnPlayerFormChanged(uint32_t playerIndex)
{
    if (playerIndex >= MAX_PLAYERS)
        return;
    for (uint32_t i = 0; i < NumActors(); ++i)
        if (Actor* actor = GetActor(i); actor != nullptr && !actor->IsDead())
            if (EnemyInformation* info = actor->GetEnemyInfo(playerIndex))
                info->UpdateFormKnowledge();
}

bool ActorManager::IsSeenByEnemy(uint32_t playerIndex) const
{
    if (playerIndex >= MAX_PLAYERS)
        return false;
    for (uint32_t i = 0; i < NumActors(); ++i)
    {
        const Actor* actor = GetActor(i);
        // An actor with a friend player does not count as an enemy, even when he sees the player.
        if (actor->GetFriendPlayer() != nullptr)
            continue;
        if (const EnemyInformation* info = actor->GetEnemyInfo(playerIndex); info != nullptr && info->HasFlag(EnemyInformation::F_SEE))
            return true;
    }
    return false;
}

void ActorManager::OnPlayerBlow(Actor* actor, Player* player, uint32_t word)
{
    if (actor->IsDead())
        return;
    // OnPunch comes first because it can clear the contact with the active player. In the opposite
    // order that clearing would follow the detection and could undo part of it.
    actor->OnPunch(int32_t(word), word);
    // The one who struck him is known to him from now on.
    actor->DetectPlayer(player, true, "Hit", true);
}

void ActorManager::OnDamage(Actor* actor, const Vector3& damage, uint32_t kind)
{
    if (actor->IsDead() || actor->IsDisabled())
        return;
    // The hit is queued on the actor, not handled here. The damage vector travels in position and
    // the damage kind in flag, so whoever handles EVENT_HIT has to read them that way.
    Actor::Event event;
    event.kind = Actor::EVENT_HIT;
    event.position = damage;
    event.value = -1;
    event.flag = int32_t(kind);
    actor->AddEvent(event);
}

void ActorManager::OnDart(Actor* actor, const Vector3& damage, uint32_t kind)
{
    if (IsCurrentTask(actor, "TASK_DIE") || actor->IsDead() || actor->IsDisabled())
        return;
    utility::VariantTableParams params;
    params.Set("AnimationName", utility::Variant::MakeString("ANIMATION_DIE_TRANQUILLIZER"));
    params.Set("LockSynchronization", utility::Variant::MakeBool(true));
    // The side is worked out from the kind, the actor's facing and the damage vector, and is set
    // on him before TASK_DIE starts. The animation parameters go to that task alone; KillActor
    // does not receive them.
    const uint8_t side = messages::DartHitFlags(kind, actor->GetAngle(), damage);
    actor->SetDartHit((side & messages::DART_FROM_RIGHT) != 0, (side & messages::DART_FROM_LEFT) != 0,
                      (side & messages::DART_ELSEWHERE) != 0);
    actor->SetMode(BaseNPC::MODE_FAST_TRANSITION_OUT, true);
    KillActor(actor, DART_DAMAGE, nullptr, nullptr, DART_DELAY, DAMAGE_STUN);
    actor->RunTask("TASK_DIE", &params);
}

bool ActorManager::IsKilled(const Actor* actor) const
{
    return (actor->GetActorFlags() & Actor::F_KILLED) != 0;
}

void ActorManager::SwitchByGame(Actor* actor, bool on)
{
    // The protection is the opposite of on: it is set before the actor is disabled, and lifted
    // before he is enabled again.
    actor->SetProtectAutoEnable(!on);
    if (on)
        actor->Enable();
    else
        actor->Disable(false);
}

void ActorManager::OnTakedownBlock(Actor* actor, Player* player, bool begin)
{
    if (actor->IsDead())
        return;
    // The actor waits, without end, while the player's takedown holds him.
    actor->SetWait(begin, nullptr);
    // The beginning of a takedown only puts the actor on hold. The memory record, the detection
    // and the loss of contact belong to its end.
    if (begin)
        return;
    if (actor->GetMemory() != nullptr)
    {
        BaseMemory::ObjectData record;
        actor->GetMemory()->Store(TAKEDOWN_MEMORY_KIND, &record, 0, TAKEDOWN_MEMORY_TIME);
    }
    // Held in the player's arms, the actor has learned who he is and where he stands.
    actor->DetectPlayer(player, true, "Take down block", true);
    VESK_ASSERT_TEXT(player->GetIndex() < MAX_PLAYERS, "player->GetIndex() < IManager::MAX_PLAYERS");
    // Contact is cleared after DetectPlayer, the reverse of the order in OnPlayerBlow, so the
    // clearing has the last word here.
    if (EnemyInformation* info = actor->GetEnemyInfo(player->GetIndex()))
        info->SetContact(false);
}

void ActorManager::ForgetBody(Object* body)
{
    // OnSeeBody stores the body in the memory of each actor who sees it, and no list of those
    // actors is kept here, so all are asked, the dead included.
    for (uint32_t i = 0; i < NumActors(); ++i)
        if (Actor* actor = GetActor(i))
            actor->ForgetBody(body);
}

uint32_t ActorManager::WarnLightOff(const Vector3& at, int32_t room)
{
    Actor* near[messages::LIGHT_MAX_ACTORS];
    // The search picks living, enabled actors within the radius and half height, up to the size of
    // the buffer. The loop then drops those set to ignore light switches and those LightOffReaches
    // rules out, so dropped actors still take up places in the buffer, and the result counts
    // queued events, not actors found.
    const uint32_t n = FindActorsNear(at, messages::LIGHT_ACTORS_RADIUS, messages::LIGHT_ACTORS_HALF_HEIGHT, near,
                                      messages::LIGHT_MAX_ACTORS, NEAR_LIVING | NEAR_ENABLED, nullptr, nullptr);
    uint32_t warned = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        Actor* a = near[i];
        if (a == nullptr || (a->GetConfig() & Actor::CONFIG_IGNORE_LIGHT_SWITCH) != 0 ||
            !messages::LightOffReaches(a->GetPositionRef(), a->GetRoom(), at, room))
            continue;
        Actor::Event event;
        event.kind = Actor::EVENT_LIGHT_OFF;
        event.position = at;
        event.value = -1;
        a->AddEvent(event);
        ++warned;
    }
    return warned;
}

} // namespace Vesk::kavrel::ai
