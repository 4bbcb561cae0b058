// Alarm spreading between actors (the more alert of two passes its attention on, weakened by
// time and distance), the alert an actor raises once it has a reason, the detection of a player
// as an enemy, and the per-step question whether a disguised player has given himself away.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_Threat.h"
#include "AI/foundation/ai_common.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// The height rule's distance.

// M and A of the attention weight, by level.
constexpr float WEIGHT_SLOPE[3] = {0.0f, 0.5f, 0.5f};
constexpr float WEIGHT_BASE[3] = {0.0f, 0.0f, 0.5f};
constexpr float OUTDOORS_REACH = 100.0f;
constexpr float FAR_ROOM_REACH = 60.0f;
constexpr float GUARDER_REACH = 150.0f;
constexpr float SOURCE_AGE_LIMIT = 10.0f;
constexpr float PASS_RANGE = 1000.0f;
constexpr int32_t VOICE_PASS_ALARM = 7;
constexpr uint32_t MAX_BODIES = 32;
constexpr uint32_t STATISTIC_DETECTED = 2;
constexpr uint32_t BODY_ACCIDENT = 0x1;

// Puts level and hold time on one scale so two actors can be compared. With r = 20 and 5 seconds
// elapsed, ALARM gives 15/20 * 0.5 + 0.5 = 0.875 and GUARDER gives 0.375. A fully held ALARM ends
// at 0.5, exactly where a fresh GUARDER starts.
float Weight(const Actor* actor)
{
    const float r = enemyinfo::ActorSettings().AttentionReduceTime;
    VESK_ASSERT_TEXT(r > 1e-6f, "reduceTime > V3D_EPSILON");
    // Written as a negated comparison so that a NaN is turned away together with zero; r is the
    // divisor below.
    if (!(r > 1e-6f))
        return 0.0f;
    const int32_t level = actor->GetAttention();
    if (level < 0 || level > 2)
        return 0.0f;
    const utility::Timer& timer = actor->GetImplBlock().m_AttentionTimer;
    // A timer that is not running counts as no time elapsed, which gives the level its full
    // weight.
    const float t = timer.IsActive() ? timer.GetTime() : 0.0f;
    const float w = (r - t) / r * WEIGHT_SLOPE[level] + WEIGHT_BASE[level];
    // Past the reduce time the slope term turns negative, so an overdue GUARDER is held at 0.
    return w > 0.0f ? w : 0.0f;
}

// The mask of the actor a body was: its own properties while its actor is there, else the mask
// its dead-body record keeps.
uint32_t DeadActorMask(const Object* body)
{
    if (const auto* actor = dynamic_cast<const Actor*>(body))
        if (actor->GetProperties() != nullptr)
            return actor->GetProperties()->m_Mask;
    const DeadBodyInfo* record = body != nullptr ? body->GetDeadBodyObject() : nullptr;
    return record != nullptr ? record->word : 0u;
}

uint32_t RegisterOf(const BaseMemory* memory, uint32_t kind)
{
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    return kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
}

// Only the first slot is examined; a kind without a register, an empty register and a null first
// entry all answer false.
bool HoldsObject(const BaseMemory* memory, uint32_t kind)
{
    const uint32_t reg = RegisterOf(memory, kind);
    const BaseMemory::ObjectArray* arr = reg != VESK_INVALID ? memory->FindRegister(reg) : nullptr;
    return arr != nullptr && !arr->Empty() && (*arr)[0] != nullptr;
}

} // namespace

// The order of a1 and a2 does not matter, as the giver is picked by level. True means the pair
// passed the eligibility checks, not that the receiver changed: several later exits return true
// with nothing written. The force argument lifts just one group of source restrictions.
bool Actor::PassAttention(Actor* a1, Actor* a2, bool force)
{
    VESK_ASSERT_TEXT(a1 != nullptr, "a1 != NULL");
    VESK_ASSERT_TEXT(a2 != nullptr, "a2 != NULL");
    if (a1 == nullptr || a2 == nullptr || a1 == a2)
        return false;
    const ActorProperties* p1 = a1->m_Properties;
    const ActorProperties* p2 = a2->m_Properties;
    if (p1 == nullptr || p2 == nullptr)
        return false;
    if ((p1->m_SynchInfoMask & ActorProperties::F_SYNCH_ATTENTION) == 0 &&
        (p2->m_SynchInfoMask & ActorProperties::F_SYNCH_ATTENTION) == 0)
        return false;
    // Two actors outdoors share room -1 and so pass this test. Equal levels leave no giver to
    // choose.
    if (a1->GetRoom() != a2->GetRoom() || a1->GetAttention() == a2->GetAttention())
        return false;
    Actor* g = a1->GetAttention() > a2->GetAttention() ? a1 : a2;
    Actor* t = g == a1 ? a2 : a1;
    const ActorProperties* pg = g->m_Properties;
    const ActorProperties* pt = t->m_Properties;
    // The giver must offer its attention, and the receiver's m_SynchronizeMask must accept the
    // giver's kind. The earlier flag test was only a cheap way out when neither side offers
    // anything.
    if ((pg->m_SynchInfoMask & ActorProperties::F_SYNCH_ATTENTION) == 0 || (pt->m_SynchronizeMask & pg->m_Mask) == 0 ||
        g->IsWaiting())
        return false;
    const uint32_t s = g->m_AttentionSource;
    // These source restrictions hold only while the giver has a current task; without one, the
    // later tests on the source still apply.
    if (g->GetCurrentTask() != nullptr)
    {
        if (s == SOURCE_TASK || s == SOURCE_STRANGE_OBJECT)
            return false;
        if (!force && (s == SOURCE_TACTICAL_NETWORK || s == SOURCE_ENEMY_INFO ||
                       (s == SOURCE_STRANGE_SOUND && g->GetAttention() == ATTENTION_GUARDER)))
            return false;
    }
    // Here e is the speed, in distance per second, at which the news travels. 22500 is 150
    // squared, so within a room a receiver no farther than 150 gets e = 0 and no delay, unless the
    // giver is at GUARDER, which adds its own reach.
    const Vector3 gp = g->GetPositionRef();
    const Vector3 tp = t->GetPositionRef();
    float e = 0.0f;
    if (g->GetRoom() == -1)
        e = OUTDOORS_REACH;
    else
        e = (gp - tp).GetSquaredLength() > 22500.0f ? FAR_ROOM_REACH : 0.0f;
    if (g->GetAttention() == ATTENTION_GUARDER)
        e += GUARDER_REACH;
    const utility::Timer& sourceTimer = g->m_Impl->m_AttentionSourceTimer;
    if (e > 0.0f && sourceTimer.IsActive())
    {
        const float a = sourceTimer.GetTime();
        // The reach grows with the age of the source. For an ALARM outdoors at age 2 it is (2 + 1)
        // * 100 = 300, so a receiver at 350 is refused now and accepted from age 2.5 on. Beyond
        // the age limit distance no longer delays anything.
        if (a <= SOURCE_AGE_LIMIT && AIDistance(gp, tp) > (a + 1.0f) * e)
            return false;
    }
    const float w1 = Weight(g);
    const float w2 = Weight(t);
    // A higher level can still weigh less: an ALARM held past the reduce time drops below 0.5,
    // while a fresh GUARDER stands at 0.5.
    if (w2 > w1)
        return false;
    const float d = (gp - tp).GetLength();
    float w = 0.0f;
    // Beyond the range w stays 0, which cannot beat any receiver's weight, so the call ends
    // without a change.
    if (!(d > PASS_RANGE))
    {
        const float x = 6.2831854820251465f * w1;
        // k is the share of the distance loss that applies, and it shrinks as the giver's weight
        // grows. For w1 = 1 it is about 0.727, so at distance 400 w is about 0.709, still ALARM;
        // at 500 it is about 0.636, a GUARDER. For w1 = 0.5 it is about 0.924, and distance 500
        // leaves about 0.269.
        const float k = 1.0f - 0.05f * x * w1 + 0.0010416667209938169f * 39.47842025756836f * w1 * w1 * w1 * w1;
        w = (1.0f - k * d / PASS_RANGE) * w1;
    }
    if (w > w1)
        w = w1;
    if (!(w > w2))
        return true;
    int32_t level = ATTENTION_RELAX;
    utility::Timer timer;
    // Works as the inverse of Weight for ALARM and for GUARDER values below 0.5, so the receiver
    // takes over a partly used hold. A w of 0.709 gives ALARM with the timer started at 2 * r *
    // 0.291, about 0.58 of the reduce time.
    AttentionFromValue(w, &level, &timer);
    // A result of RELAX is dropped, so a faded alert cannot lower the receiver.
    if (level == ATTENTION_RELAX)
        return true;
    if (level == ATTENTION_GUARDER &&
        (s == SOURCE_STRANGE_SOUND || s == SOURCE_TASK || s == SOURCE_REDUCE || s == SOURCE_STRANGE_OBJECT))
        return true;
    // An alarm caused by hit damage arrives one step lower, and a receiver already at GUARDER
    // keeps its own state.
    if (level == ATTENTION_ALARM && s == SOURCE_HIT_DAMAGE)
    {
        level = ATTENTION_GUARDER;
        if (t->GetAttention() == ATTENTION_GUARDER)
            return true;
    }
    if (s == SOURCE_DIRTY_ONCE)
        return true;
    // Must run before the level is written, because it asks whether the receiver is only now
    // reaching ALARM.
    if (level == ATTENTION_ALARM && t->GetAttention() != ATTENTION_ALARM)
        enemyinfo::SpeakVoice(g, VOICE_PASS_ALARM, t);
    // The fields are written directly because SetAttention would restart the hold timer from the
    // beginning and lose the faded value. The announcement comes last, since OnAttentionChanged
    // reads both the level and the source.
    const bool changed = t->GetAttention() != level;
    t->SetAttentionLevel(level);
    t->m_AttentionSource = SOURCE_TACTICAL_NETWORK;
    t->m_Impl->m_AttentionTimer = timer;
    if (changed)
        t->OnAttentionChanged();
    return true;
}

// Reasons are tried in a fixed order and the first match wins, so exactly one code is reported
// even when several apply. The output may be null, and it is left untouched when the answer is
// false.
bool Actor::GetAlertReason(uint32_t* reason)
{
    // A dead actor's memory has been given back: nothing to read.
    if (IsDead() || m_Memory == nullptr || m_Properties == nullptr)
        return false;
    const uint32_t callMask = m_Properties->m_DeadBodyCallAlertMask;
    BaseMemory::Object* found[MAX_BODIES];
    const BaseMemory::ObjectQuery everything;
    uint32_t n = m_Memory->Select(RegisterOf(m_Memory, MEMORY_INVESTIGATED_BODY), &everything, found, MAX_BODIES);
    for (uint32_t i = 0; i < n; ++i)
    {
        const Object* body = found[i]->GetEntity();
        const DeadBodyInfo* record = body != nullptr ? body->GetDeadBodyObject() : nullptr;
        // An investigated body counts only if it has a record, is not marked as an accident, and
        // its mask meets the actor's call mask.
        if (record != nullptr && (record->flags & BODY_ACCIDENT) == 0 && (DeadActorMask(body) & callMask) != 0)
        {
            if (reason != nullptr)
                *reason = 1;
            return true;
        }
    }
    n = m_Memory->Select(RegisterOf(m_Memory, MEMORY_BODY), &everything, found, MAX_BODIES);
    for (uint32_t i = 0; i < n; ++i)
    {
        const Object* body = found[i]->GetEntity();
        VESK_ASSERT_TEXT(body == nullptr || body->IsBody(), "body->IsBody()");
        // A body not yet investigated needs the manager's confirmation that this actor noticed it;
        // the accident flag is not consulted here.
        if (body != nullptr && body->IsBody() && m_Manager != nullptr && m_Manager->IsBodyNoticed(body, this) &&
            (DeadActorMask(body) & callMask) != 0)
        {
            if (reason != nullptr)
                *reason = 4;
            return true;
        }
    }
    // Both the position and the form must be known; a record with only one of them gives no
    // reason.
    for (const EnemyInformation* record : m_EnemyInfos)
        if (record != nullptr && record->HasFlag(EnemyInformation::F_KNOW_POSITION) &&
            record->HasFlag(EnemyInformation::F_KNOW_FORM))
        {
            if (reason != nullptr)
                *reason = 8;
            return true;
        }
    if (HoldsObject(m_Memory, MEMORY_DAMAGE))
    {
        if (reason != nullptr)
            *reason = 16;
        return true;
    }
    // An alert already held is itself a reason, tested last. CallAlert returns before asking while
    // that alert is held.
    if (HoldsObject(m_Memory, MEMORY_ALERT_2))
    {
        if (reason != nullptr)
            *reason = 32;
        return true;
    }
    return false;
}

// The MEMORY_ALERT_2 object acts as a latch: while it is held, repeated calls do nothing and the
// task is not told again.
void Actor::CallAlert()
{
    if (IsDead() || m_Memory == nullptr || HoldsObject(m_Memory, MEMORY_ALERT_2))
        return;
    uint32_t reason = VESK_INVALID;
    if (!GetAlertReason(&reason))
        return;
    VESK_ASSERT_TEXT(reason != VESK_INVALID, "dwID != VESK_INVALID");
    const BaseMemory::ObjectData empty;
    // Stored ahead of the notification, so the task's handler runs with the alert already in
    // memory.
    m_Memory->Store(MEMORY_ALERT_2, &empty, 0, -1.0f);
    if (ITask* task = GetCurrentTask())
        task->OnAlert();
}

// Marks the player's present form as known and, if the record is aggressive, brings the actor to
// ALARM. A player whose index is out of range or who has no record is ignored.
void Actor::DetectPlayer(Player* player, bool aggressive, const char* reason, bool count)
{
    (void)reason;
    VESK_ASSERT_TEXT(player != nullptr, "player != NULL");
    if (player == nullptr || IsDead())
        return;
    VESK_ASSERT_TEXT(player->GetIndex() < MAX_PLAYERS, "player->GetIndex() < IManager::MAX_PLAYERS");
    if (player->GetIndex() >= MAX_PLAYERS)
        return;
    EnemyInformation* record = m_EnemyInfos[player->GetIndex()];
    if (record == nullptr)
        return;
    // Taken before the form is added, so the statistic at the end can tell a first detection from
    // a repeated one.
    const bool knew = record->HasFlag(EnemyInformation::F_KNOW_FORM);
    record->AddCurrentForm();
    // Aggression is only ever switched on here; a call with aggressive false leaves an existing
    // one standing and still leads to ALARM.
    if (aggressive && !record->HasFlag(EnemyInformation::F_AGGRESSION))
        record->SetAggression(true);
    UpdateRiskPoint();
    // Has to follow the record update, because GetAlertReason looks at the form flag of the enemy
    // records.
    CallAlert();
    if (record->HasFlag(EnemyInformation::F_AGGRESSION))
    {
        ActorImpl& impl = *m_Impl;
        bool announce = false;
        if (GetAttention() == ATTENTION_ALARM)
        {
            // When already at ALARM, a source of priority 3 or more keeps its name and its age; a
            // weaker one is replaced.
            if (GetAttentionSourcePriority(m_AttentionSource) < 3)
            {
                m_AttentionSource = SOURCE_ENEMY_INFO;
                impl.m_AttentionSourceTimer.Start();
            }
        }
        else
        {
            m_AttentionSource = SOURCE_ENEMY_INFO;
            impl.m_AttentionSourceTimer.Start();
            announce = true;
        }
        SetAttentionLevel(ATTENTION_ALARM);
        // Restarted on each aggressive detection, which keeps the ALARM from decaying, while the
        // announcement is made only on the change to ALARM.
        impl.m_AttentionTimer.Start();
        if (announce)
            OnAttentionChanged();
    }
    if (!knew && count && !IsSwitchedOff() && m_Manager != nullptr)
        m_Manager->AddStatistic(STATISTIC_DETECTED, 1);
}

void Actor::UpdateDecamouflage()
{
    if (IsDead() || m_Properties == nullptr || !m_Properties->HasFlag(ActorProperties::F_DECAMOUFLAGE_PLAYER))
        return;
    IActorCamouflage* analyzer = ComponentInSlot<IActorCamouflage>(m_Manager);
    if (analyzer == nullptr)
        return;
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        EnemyInformation* record = m_EnemyInfos[i];
        Player* player = record != nullptr ? record->GetPlayer() : nullptr;
        if (player == nullptr || player->IsDead())
            continue;
        // For a known form the only open question is aggression. The record is marked either way,
        // but attention rises only if the actor sees the player or knows his position.
        if (record->HasFlag(EnemyInformation::F_KNOW_FORM))
        {
            if (!record->HasFlag(EnemyInformation::F_AGGRESSION) && analyzer->IsAggressiveDecamouflage(this, player))
            {
                record->SetAggression(true);
                if (record->HasFlag(EnemyInformation::F_SEE) || record->HasFlag(EnemyInformation::F_KNOW_POSITION))
                    SetAttention(ATTENTION_ALARM, SOURCE_ENEMY_INFO);
            }
            continue;
        }
        float v = 0.0f;
        bool aggression = false;
        if (analyzer->IsDecamouflaged(this, player, &v, &aggression))
            DetectPlayer(player, aggression, "", true);
        // Covers a record that is aggressive while the form is still unknown, whatever the
        // analyzer answered. It passes false for count, so the detection statistic stays
        // unchanged.
        if (record->HasFlag(EnemyInformation::F_AGGRESSION) && !record->HasFlag(EnemyInformation::F_KNOW_FORM))
            DetectPlayer(player, true, "agression status", false);
        // Written on each pass for a player whose form was unknown at its start, even if he was
        // not unmasked; v is 0 unless the analyzer set it.
        if (Threat* threat = m_Threats[i])
            threat->SetThreat(Threat::THREAT_DECAMOUFLAGE, v, true);
    }
}

} // namespace Vesk::kavrel::ai
