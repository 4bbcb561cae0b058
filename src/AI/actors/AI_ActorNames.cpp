// What the game side asks of one actor through IActor (the slots that are not about players'
// relations), the names of the actor's attention, its debug log line and its commands.
#include <cstdio>
#include <string>
#include <strings.h>
#include <thread>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_AnimationRecords.h"
#include "AI/actors/AI_ChairTable.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_AttentionNames.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

const char* Actor::GetAttentionName() const
{
    return GetAttentionLevelName(uint32_t(GetAttention()));
}

const char* Actor::GetSourceName() const
{
    return GetAttentionSourceName(m_AttentionSource);
}

void Actor::ApplyCommand(const char* command, bool on)
{
    VESK_ASSERT_TEXT(command != nullptr, "command != NULL");
    if (command == nullptr || strcasecmp(command, "sleeping") != 0)
        return;
    SetSleeping(on);
}

void Actor::Log(const char* text1, const char* text2)
{
    // Each thread builds its line in a buffer of its own, so log lines of the AI thread and the
    // main thread never mix.
    thread_local std::string line;
    line.clear();
    line.reserve(512);
    line += GetLogName();
    line += ';';
    char time[64];
    std::snprintf(time, sizeof(time), "%f;AI_LOG;", double(GetAITime()));
    line += time;
    if (text1 != nullptr)
        line += text1;
    line += ';';
    if (text2 != nullptr)
        line += text2;
    line += ';';
    if (ITask* current = GetCurrentTask())
    {
        const TaskDeclaration* d = current->GetDeclaration();
        line += d != nullptr ? d->m_Name.Get() : "";
        line += ';';
        const char* state = current->GetCurrentStateName();
        if (state != nullptr && state[0] != '\0')
            line += state;
    }
    line += ';';
    line += GetAttentionName();
    line += ';';
    LogPrintf("%s", line.c_str());
}

// ---- IActor ----

bool Actor::IsAvailable(bool checkBody)
{
    if (m_TaskSchedule == nullptr || m_TaskSchedule->IsEmpty())
        return false;
    if (!checkBody)
    {
        CriticalSectionGuard lock(m_Lock);
        ITask* current = GetCurrentTask();
        return current != nullptr && current->CanBeTouched();
    }
    if (IsPolicy(FIRE_POLICY_AGGRESIVE) || IsPolicy(FIRE_POLICY_AGGRESIVE_DYNAMIC))
        return false;
    // A body in an animation is free only when the animation lets others touch it.
    const Animation* playing = GetAnimationState().CurrentAnim;
    return playing == nullptr || (playing->Flags & AnimInfo::F_CAN_TOUCH) != 0;
}

bool Actor::IsInCombatTask()
{
    if (m_TaskSchedule == nullptr || m_TaskSchedule->IsEmpty())
        return false;
    std::atomic<int32_t>& busy = GetImplBlock().m_BusyCount;
    int32_t expected = 0;
    while (!busy.compare_exchange_weak(expected, 1, std::memory_order_acquire))
    {
        expected = 0;
        std::this_thread::yield();
    }
    bool combat = false;
    if (!m_TaskSchedule->IsEmpty())
    {
        ITask* current = GetCurrentTask();
        const TaskDeclaration* d = current != nullptr ? current->GetDeclaration() : nullptr;
        combat = d != nullptr && d->HasFlag(TaskDeclaration::F_COMBAT);
    }
    busy.fetch_sub(1, std::memory_order_release);
    return combat;
}

bool Actor::IsPlayerDecamouflaged(BaseEntity* player)
{
    VESK_ASSERT_TEXT(player != nullptr, "ba != NULL");
    Player* p = player != nullptr && m_Manager != nullptr ? m_Manager->FindPlayer(player) : nullptr;
    if (p == nullptr || p->GetIndex() >= MAX_PLAYERS)
        return false;
    // The record's known-form and aggression states together; without a record the actor knows
    // nothing of the player's disguise.
    const EnemyInformation* record = m_EnemyInfos[p->GetIndex()];
    return record != nullptr && record->HasFlag(EnemyInformation::F_KNOW_FORM) &&
           record->HasFlag(EnemyInformation::F_AGGRESSION);
}

// The slots below read the NPC's current animation record and its current animation command.
bool Actor::IsAnimationFlagged()
{
    const Animation* playing = GetAnimationState().CurrentAnim;
    if (playing == nullptr)
        return false;
    if ((playing->Flags & AnimInfo::F_VIRTUAL_DYNAMIC_PIVOT) != 0)
        return true;
    return (playing->SpecialFlags & AnimInfo::SF_BAD_POSITION) != 0;
}

bool Actor::GetAnimationPartnerId(int32_t* out)
{
    const AnimationState& state = GetAnimationState();
    if (state.CurrentAnim == nullptr || (state.CurrentAnim->SpecialFlags & AnimInfo::SF_VIRTUAL_RAGDOLL) == 0)
        return false;
    if (out != nullptr && state.CurrentInfo != nullptr)
        *out = state.CurrentInfo->DatabaseId;
    return true;
}

int32_t Actor::GetUsedObjectId()
{
    const AnimationState& state = GetAnimationState();
    if (state.CurrentAnim == nullptr || state.AnimationQueue.Size() == 0)
        return -1;
    return state.AnimationQueue[0].LevelObjectId;
}

bool Actor::IsInterruptible()
{
    return BaseNPC::IsInterruptible();
}

// The chair the used object stands for: the world object's model name is looked up in the chair
// table (ignoring case); no object, no world object or no chair of that name gives (0, 0, 1).
Vector3 Actor::GetUsedObjectPosition()
{
    const int32_t id = GetUsedObjectId();
    if (id == -1)
        return Vector3(0.0f, 0.0f, 1.0f);
    auto* world = dynamic_cast<WorldWrapper*>(GetComponentAt(m_Manager, COMPONENT_WORLD_WRAPPER));
    const auto* chairs = dynamic_cast<const IChairTable*>(GetComponentAt(m_Manager, COMPONENT_ANIMATION_CONFIGURATOR));
    const char* name = world != nullptr ? world->GetObjectModelName(uint32_t(id)) : nullptr;
    Vector3 position(0.0f, 0.0f, 1.0f);
    if (name != nullptr && chairs != nullptr)
        chairs->FindChairPosition(name, position);
    return position;
}

} // namespace Vesk::kavrel::ai
