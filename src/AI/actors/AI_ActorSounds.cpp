// The actor's reaction to a checked sound (memory, registers, attention, contact, the task's
// notification) and the risk point: one remembered place, the most threatening of the recent ones.
#include <cmath>

#include "AI/actors/AI_ActorChecks.h"
#include "AI/actors/AI_ActorReactions.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_SoundTypes.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_Player.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{

constexpr uint32_t SOUND_F_COMBAT = 0x1;
constexpr uint32_t SOUND_F_ALERT = 0x20;
// Lifetimes handed to the memory when a sound is stored; OnSound picks this one for combat sounds
// and the shorter one below for the rest.
constexpr float COMBAT_SOUND_TIME = 20.0f;
constexpr float SOUND_TIME = 15.0f;
constexpr float RISK_POINT_TIME = 10.0f;
// Places older than this make no risk point.
constexpr float RISK_MAX_AGE = 20.0f;
// Dead-body record flag: the body's record holds its place.
constexpr uint32_t BODY_PLACE_KNOWN = 0x2;

// The closed list of sources OnSound accepts without an assertion. A source added to the sound
// rules has to be added here too, or the assertion fires.
bool IsAttentionSource(uint32_t source)
{
    for (uint32_t s : {SOURCE_STRANGE_SOUND, SOURCE_COMBAT_ACTION, SOURCE_ENEMY_INFO, SOURCE_DEAD_BODY,
                       SOURCE_TACTICAL_NETWORK, SOURCE_REDUCE, SOURCE_TASK, SOURCE_GRENADE_EXPLOSION, SOURCE_DIRTY,
                       SOURCE_DIRTY_ONCE, SOURCE_STRANGE_OBJECT, SOURCE_HIT_DAMAGE})
        if (s == source)
            return true;
    return false;
}

} // namespace

// Height counts only from 30 units up or down; below that the distance is purely horizontal. An
// offset of (3, 10, 4) gives 5, while (3, 30, 4) gives about 30.4, so the result jumps at the
// threshold.
float reactions::SoundBalanceDistance(const Vector3& actor, const Vector3& sound)
{
    const Vector3 d = sound - actor;
    if (std::fabs(d.y) < 30.0f)
        return std::sqrt(d.x * d.x + d.z * d.z);
    return d.GetLength();
}

// Returns the index of the highest score, or -1 when the list is empty or no score is above zero.
// The weight fades linearly with age: a candidate of weight 1.0 aged 10 scores 0.5 and beats one
// of weight 0.5 aged 2, which scores 0.45. On a tie the earlier candidate stays.
int32_t reactions::ChooseRiskPoint(const RiskCandidate* candidates, uint32_t count)
{
    int32_t best = -1;
    float bestScore = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float score = (RISK_MAX_AGE - candidates[i].age) / RISK_MAX_AGE * candidates[i].weight;
        if (score > bestScore)
        {
            best = int32_t(i);
            bestScore = score;
        }
    }
    return best;
}

// Takes the result of the job queued by the sound check. The order matters: the sound is stored
// before UpdateRiskPoint runs, because that method reads it back from memory, and the task is told
// last, once memory, conditions and attention are up to date.
void Actor::OnSound(const utility::Variant* payload)
{
    const auto* record =
        actorchecks::ResultRecord<UpdateSoundData>(payload, "usd.szLength == sizeof(UpdateSoundData)");
    if (record == nullptr)
        return;
    const UpdateSoundData usd = record->data;

    BaseMemory::ObjectData sound;
    sound.m_Param = usd.flags;
    sound.m_Mask = usd.soundType;
    sound.m_Params.PushBack(usd.source);
    // UpdateRiskPoint reads the first position and skips a remembered sound that has none.
    sound.m_Positions.PushBack(usd.position);

    const auto* types = dynamic_cast<const ISoundTypes*>(GetComponentAt(m_Manager, COMPONENT_SOUND_TYPE_MANAGER));
    const bool registered = types != nullptr && types->HasDescriptionByIndex(usd.soundType);
    VESK_ASSERT_TEXT(types != nullptr, "reg != VESK_INVALID");
    VESK_ASSERT_TEXT(registered, "m_Descriptions.Has(reg)");
    // Declared in this scope because the reference below may bind to it when there is no sound
    // type manager.
    const ISoundTypes::Description fallback;
    const ISoundTypes::Description& description =
        types != nullptr ? types->GetDescriptionByIndex(usd.soundType) : fallback;
    const bool combat = description.Has(SOUND_F_COMBAT);

    if (m_Memory != nullptr)
    {
        // A combat sound goes into both registers with the same lifetime, so it can give two risk
        // candidates, of weight 0.1 and 1.0; at equal age the heavier one wins.
        const float time = combat ? COMBAT_SOUND_TIME : SOUND_TIME;
        m_Memory->Store(MEMORY_SOUND, &sound, BaseMemory::STORE_SAME_MASK, time);
        if (combat)
            m_Memory->Store(MEMORY_COMBAT_SOUND, &sound, BaseMemory::STORE_SAME_MASK, time);
        if (description.Has(SOUND_F_ALERT))
            m_Memory->Store(MEMORY_ALERT, &sound, BaseMemory::STORE_SINGLETON, -1.0f);
    }

    if (m_Conditions != nullptr)
    {
        m_Conditions->SetBool("SOUND_COMBAT", VESK_INVALID, combat);
        m_Conditions->SetBool("SOUND_RAYTRACED", VESK_INVALID, (usd.flags & UpdateSoundData::F_TRACED) != 0);
        // A sleeping actor never counts as seeing the source, whatever the check found.
        m_Conditions->SetBool("SOUND_SEE_SOURCE", VESK_INVALID,
                              (usd.flags & UpdateSoundData::F_SEE_SOURCE) != 0 && (m_ActorFlags & F_SLEEPING) == 0);
        m_Conditions->SetString("SOUND_NAME", VESK_INVALID, description.name.Get());
        m_Conditions->SetFloat("sound_path_distance", VESK_INVALID, usd.distance);
        m_Conditions->SetFloat("sound_path_balance_distance", VESK_INVALID,
                               reactions::SoundBalanceDistance(m_Position, usd.position));
        // ThinkTasks sets this back to false after the logic has run, so it survives steps in
        // which the logic is not processed. The sound conditions above are not reset there and
        // keep the values of the last sound.
        m_Conditions->SetBool("EVENT_SOUND", VESK_INVALID, true);
    }

    ISoundTypes::AttentionResult reaction;
    if (types != nullptr && types->EvaluateAttention(this, description, reaction))
    {
        if (reaction.attention != ISoundTypes::ATTENTION_NONE)
        {
            // A source of -1 means the evaluation named none, and the sound counts as a strange
            // one.
            const uint32_t source = reaction.source == -1 ? uint32_t(SOURCE_STRANGE_SOUND) : uint32_t(reaction.source);
            const bool level = reaction.attention >= ATTENTION_RELAX && reaction.attention <= ATTENTION_ALARM;
            VESK_ASSERT_TEXT(level, "attention >= ATTENTION_RELAX && attention <= ATTENTION_ALARM");
            VESK_ASSERT_TEXT(IsAttentionSource(source), "the sound's attention source is known");
            if (level)
                SetAttention(reaction.attention, source);
        }
        if (reaction.informPlayerPosition && m_EnemyPlayer != nullptr)
            if (EnemyInformation* info = GetEnemyInfo(m_EnemyPlayer->GetIndex()))
                info->SetContact(true);
    }

    UpdateRiskPoint();

    // The current task hears where the noise was.
    if (ITask* task = GetCurrentTask())
        task->OnNoise(&usd.position);

    // The task is looked up again, so a change of task inside OnNoise is picked up here.
    if (ITask* task = GetCurrentTask())
    {
        const float straight = (usd.position - m_Position).GetLength();
        SoundEvent notice;
        notice.position = usd.position;
        // Loudness shortens the reported distance: 12 units at scale 2 are reported as 6. A scale
        // of zero or less leaves the straight distance and avoids the division.
        notice.distance = usd.scale > 0.0f ? straight / usd.scale : straight;
        notice.soundType = usd.soundType;
        task->OnHeirSound(&notice);
    }
}

// Works in two stages. Recently known enemy positions are gathered first, and remembered events
// only when there are none. The best candidate then replaces the single risk point; without one,
// the old point is removed.
void Actor::UpdateRiskPoint()
{
    if (m_Memory == nullptr)
        return;
    reactions::RiskCandidate candidates[reactions::MAX_RISK_CANDIDATES];
    uint32_t count = 0;
    auto add = [&](float age, const Vector3& position, float weight)
    {
        // Candidates beyond the array's capacity are dropped, so the order of gathering decides
        // which ones are kept.
        if (count < reactions::MAX_RISK_CANDIDATES)
            candidates[count++] = {age, position, weight};
    };

    for (uint32_t k = 0; k < MAX_PLAYERS; ++k)
    {
        const EnemyInformation* info = m_EnemyInfos[k];
        if (info == nullptr || !info->GetLastEnemyLocation().IsSet())
            continue;
        if (!info->HasFlag(EnemyInformation::F_KNOW_FORM) || !info->HasFlag(EnemyInformation::F_KNOW_POSITION))
            continue;
        const utility::Timer& timer = info->GetKnowPositionTimer();
        if (timer.IsActive() && timer.GetTime() <= RISK_MAX_AGE)
            add(timer.GetTime(), info->GetLastEnemyLocation().Get(), 1.0f);
    }

    const MemoryKinds* kinds = m_Memory->GetMemoryManager();
    auto best = [&](uint32_t kind) -> const MemoryObject*
    {
        const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
        return reg != VESK_INVALID ? m_Memory->GetBest(reg) : nullptr;
    };
    // One enemy place is enough to shut out the memories: an enemy position aged 19 scores just
    // 0.05, yet a fresh combat sound is not even considered.
    if (count == 0)
    {
        // The weights rank the kinds at equal age. A fresh ordinary sound scores 0.1, which a
        // combat sound still beats until it is 18 old.
        const struct
        {
            uint32_t kind;
            float weight;
        } places[] = {{MEMORY_SOUND, 0.1f},
                      {MEMORY_COMBAT_SOUND, 1.0f},
                      {MEMORY_DAMAGE, 0.5f},
                      {MEMORY_BULLET_EFFECT, 0.5f},
                      {MEMORY_DANGER_POINT, 0.8f}};
        for (const auto& place : places)
        {
            const MemoryObject* object = best(place.kind);
            if (object == nullptr || !object->m_StoreTimer.IsActive() || object->m_Data.m_Positions.Size() == 0)
                continue;
            const float age = object->m_StoreTimer.GetTime();
            if (age < RISK_MAX_AGE)
                add(age, object->m_Data.m_Positions[0], place.weight);
        }
        // The place and age come from the body's own record, not from the memory entry, and count
        // only if the manager has the body as noticed by this actor.
        const MemoryObject* body = best(MEMORY_BODY);
        Object* entity = body != nullptr ? body->GetEntity() : nullptr;
        const DeadBodyInfo* record = entity != nullptr ? entity->GetDeadBodyObject() : nullptr;
        if (record != nullptr && m_Manager != nullptr && m_Manager->IsBodyNoticed(entity, this) &&
            (record->flags & BODY_PLACE_KNOWN) != 0 && record->timer.IsActive() &&
            record->timer.GetTime() <= RISK_MAX_AGE)
            add(record->timer.GetTime(), record->position, 1.0f);
    }

    const int32_t chosen = reactions::ChooseRiskPoint(candidates, count);
    if (chosen >= 0)
    {
        BaseMemory::ObjectData point;
        point.m_Positions.PushBack(candidates[chosen].position);
        m_Memory->Store(MEMORY_RISK_POINT, &point, BaseMemory::STORE_SINGLETON, RISK_POINT_TIME);
        return;
    }
    // Nothing qualified, so a point left by an earlier call must not linger until its own lifetime
    // ends.
    const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(MEMORY_RISK_POINT) : VESK_INVALID;
    if (reg != VESK_INVALID && m_Memory->HasRegister(reg))
    {
        const BaseMemory::ObjectQuery everything;
        m_Memory->Remove(reg, &everything);
    }
}

} // namespace Vesk::kavrel::ai
