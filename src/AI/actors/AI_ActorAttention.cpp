// The actor's attention: its level with the source that raised it, the hold timer that keeps a
// level for the reduce time before it falls one step, the announcements of every change (the
// current task, the condition registers, the level script's events, the alarm jobs and the
// statistics), the conversion of a graded value into a level, and the raise the enemy records ask for.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/ai_common.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

bool IsLevel(int32_t attention)
{
    return attention == Actor::ATTENTION_RELAX || attention == Actor::ATTENTION_GUARDER ||
           attention == Actor::ATTENTION_ALARM;
}

float ReduceTime()
{
    return enemyinfo::ActorSettings().AttentionReduceTime;
}

// The statistics counter of the alarms raised.
constexpr uint32_t STATISTIC_ALARMS = 4;

} // namespace

void Actor::SetAttention(int32_t attention, uint32_t source)
{
    VESK_ASSERT_TEXT(IsLevel(attention), "(attention == Actor::ATTENTION_RELAX) || (attention == "
                                         "Actor::ATTENTION_GUARDER) || (attention == Actor::ATTENTION_ALARM)");
    // A level outside the three is refused once reported: no state can hold it.
    if (!IsLevel(attention))
        return;
    ActorImpl& impl = *m_Impl;
    if (source == SOURCE_DIRTY || source == SOURCE_DIRTY_ONCE)
    {
        const bool differs = attention != GetAttention();
        SetAttentionLevel(attention);
        if (attention != ATTENTION_RELAX)
            impl.m_AttentionTimer.Start();
        else
            impl.m_AttentionTimer.Stop();
        m_AttentionSource = source;
        if (differs)
            OnAttentionChanged();
        return;
    }
    const int32_t current = GetAttention();
    if (attention < current || (attention == ATTENTION_RELAX && current == ATTENTION_RELAX))
        return;
    if (attention == current)
    {
        if (GetAttentionSourcePriority(source) > GetAttentionSourcePriority(m_AttentionSource))
        {
            m_AttentionSource = source;
            impl.m_AttentionSourceTimer.Start();
        }
        SetAttentionLevel(attention);
        impl.m_AttentionTimer.Start();
        return;
    }
    m_AttentionSource = source;
    impl.m_AttentionSourceTimer.Start();
    SetAttentionLevel(attention);
    impl.m_AttentionTimer.Start();
    OnAttentionChanged();
}

void Actor::ChangeAttention(int32_t attention, uint32_t source)
{
    SetAttention(attention, source);
}

void Actor::ReduceAttention()
{
    utility::Timer& timer = m_Impl->m_AttentionTimer;
    if (!timer.IsActive())
        return;
    if (!(timer.GetTime() > ReduceTime()))
        return;
    VESK_ASSERT_TEXT(GetAttention() != ATTENTION_RELAX, "GetAttention() != Actor::ATTENTION_RELAX");
    if (GetAttention() == ATTENTION_RELAX)
    {
        // An active timer at RELAX breaks the hold rule: it stops without an announcement.
        timer.Stop();
        return;
    }
    m_AttentionSource = SOURCE_REDUCE;
    SetAttentionLevel(GetAttention() - 1);
    if (GetAttention() == ATTENTION_RELAX)
        timer.Stop();
    else
        timer.Start();
    OnAttentionChanged();
}

void Actor::OnAttentionChanged()
{
    if (ITask* task = GetCurrentTask())
        task->OnAttentionChanged();
    VESK_ASSERT_TEXT(m_Conditions != nullptr, "m_Conditions != NULL");
    if (m_Conditions != nullptr)
    {
        m_Conditions->SetInt("ATTENTION", VESK_INVALID, GetAttention());
        m_Conditions->SetString("ATTENTION_SOURCE", VESK_INVALID, GetSourceName());
    }
    const int32_t level = GetAttention();
    if (level == ATTENTION_RELAX)
        return;
    auto* events = dynamic_cast<EventScriptSystem*>(GetComponentAt(m_Manager, EventScriptSystem::ClassId));
    const utility::Variant name = utility::Variant::MakeString(GetSourceName());
    if (level == ATTENTION_GUARDER)
    {
        if (events != nullptr)
            events->PostEvent(ESS_ATTENTION_GUARDER, this, name);
        return;
    }
    if (m_Manager != nullptr)
        m_Manager->ApplyJobs(this, "attention_alarm");
    if (events != nullptr)
        events->PostEvent(ESS_ATTENTION_ALARM, this, name);
    if (!IsSwitchedOff() && m_Manager != nullptr)
        m_Manager->AddStatistic(STATISTIC_ALARMS, 1);
}

void Actor::AttentionFromValue(float value, int32_t* attention, utility::Timer* timer)
{
    VESK_ASSERT_TEXT(attention != nullptr && timer != nullptr, "attention != NULL && timer != NULL");
    if (attention == nullptr || timer == nullptr)
        return;
    const float r = ReduceTime();
    if (value > 0.65f)
    {
        *attention = ATTENTION_ALARM;
        timer->Start(2.0f * r * (1.0f - value));
    }
    else if (value > 0.25f)
    {
        *attention = ATTENTION_GUARDER;
        timer->Start(value < 0.5f ? r * (1.0f - 2.0f * value) : 0.0f);
    }
    else
    {
        // Also a value that does not compare (NaN).
        *attention = ATTENTION_RELAX;
        timer->Stop();
    }
}

void Actor::SyncAttentionWithEnemyInfo()
{
    if (m_Properties == nullptr || !m_Properties->HasFlag(ActorProperties::F_PLAYER_IS_ENEMY) ||
        (m_Properties->m_AttentionSourceMask & (1u << (SOURCE_ENEMY_INFO & ATTENTION_SOURCE_INDEX_MASK))) == 0)
        return;
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        const EnemyInformation* record = m_EnemyInfos[i];
        if (record == nullptr)
            continue;
        const int32_t a = record->GetAttentionLevel();
        VESK_ASSERT_TEXT(IsLevel(a), "attention == BaseNPC::ATTENTION_RELAX || attention == "
                                     "BaseNPC::ATTENTION_GUARDER || attention == BaseNPC::ATTENTION_ALARM");
        if (IsLevel(a) && GetAttention() < a)
            SetAttention(a, SOURCE_ENEMY_INFO);
    }
}

} // namespace Vesk::kavrel::ai
