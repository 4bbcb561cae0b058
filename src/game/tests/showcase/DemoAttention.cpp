/*
 * Steps a small state machine once a frame: the wound, the wait for the alarm, then the two falls
 * to guard and to relax, each judged by the attention and source read from the actor. Next moves
 * on and restarts the frame count, so a waiting step has its own limit. Giving up, for whatever
 * reason, ends in kDone, after which Frame does nothing.
 */
#include "game/tests/showcase/DemoAttention.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/foundation/ai_common.h"
#include "Client/characters/BaseActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Math/Vector3.h"
#include "game/tests/showcase/DemoGuardWalk.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

void DemoAttention::Release()
{
    m_Level = nullptr;
    // Before the wound the routine waits for the next level; a routine under way ends.
    if (m_Step == kDone || m_Step == kWound)
        return;
    LogPrintf("Attention: the level closed before the guard's attention fell back");
    m_Step = kDone;
}

void DemoAttention::Frame(Level* level, ai::Actor* guard)
{
    if (m_Step == kDone || level == nullptr || guard == nullptr || level->GetAI() == nullptr)
        return;
    m_Level = level;
    BaseActor* character = level->FindActorById(kDemoGuardId);
    if (character == nullptr)
        return;
    // The actor is read while the AI thread waits.
    level->GetAI()->WaitFrame();
    // A guard who goes down before the wound ends the routine too, only without the log line.
    if (guard->IsDead() || character->HasFlag(BaseActor::F_DOWN))
    {
        if (m_Step != kWound)
            LogPrintf("Attention: the guard went down before his attention fell back");
        m_Step = kDone;
        return;
    }
    ++m_Frames;
    const int32_t attention = guard->GetAttention();
    const uint32_t source = guard->GetAttentionSource();
    switch (m_Step)
    {
    case kWound:
    {
        // This step has no frame limit, as the case returns before the check at the end: the
        // routine waits as long as it takes for an enabled, relaxed guard.
        if (guard->IsDisabled() || attention != ai::Actor::ATTENTION_RELAX)
            return;
        // A shot from behind him, in the left calf.
        const Vector3 direction(0.0f, 0.0f, 1.0f);
        const Vector3 at =
            character->GetModelNode().GetWorldPosition() + Vector3(0.0f, 0.3f * kDemoScale, 0.0f);
        character->Damage(kHitPart, kDamageKind, kAmount, 0.0f, &direction, &at, 0);
        LogPrintf("Attention: a shot wounds the guard in the leg");
        Next(kAlarm);
        return;
    }
    case kAlarm:
        if (attention == ai::Actor::ATTENTION_ALARM && source == ai::SOURCE_COMBAT_ACTION)
        {
            LogPrintf("Attention: the guard is <%s> (source <%s>)", guard->GetAttentionName(), guard->GetSourceName());
            Next(kGuard);
            return;
        }
        break;
    case kGuard:
    case kRelax:
    {
        // The source has to be SOURCE_REDUCE as well, so the same level reached for another reason
        // does not count as a fall.
        const int32_t want = m_Step == kGuard ? ai::Actor::ATTENTION_GUARDER : ai::Actor::ATTENTION_RELAX;
        if (attention == want && source == ai::SOURCE_REDUCE)
        {
            LogPrintf("Attention: the guard falls back to <%s> (source <%s>)", guard->GetAttentionName(),
                      guard->GetSourceName());
            Next(m_Step == kGuard ? kRelax : kDone);
            return;
        }
        break;
    }
    default:
        return;
    }
    // Next sets m_Frames to 0 and it is raised before this test, so a step gives up on its 2001st
    // frame.
    if (m_Frames > kStepLimit)
    {
        LogPrintf("Attention: the guard's attention stays <%s> (source <%s>); the routine stops",
                  guard->GetAttentionName(), guard->GetSourceName());
        m_Step = kDone;
    }
}

} // namespace Vesk::kavrel
