/*
 * Fires one shot beside the guard and logs what became of his attention, spread over many calls of
 * Frame. The wait step counts frames, then posts the bullet effect; the watch step compares his
 * attention with the value stored before the shot. The step only moves forward, so the shot is
 * posted at most once.
 */
#include "game/tests/showcase/DemoNearMiss.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

void DemoNearMiss::Frame(Level* level, ai::Actor* guard)
{
    if (!m_Enabled || guard == nullptr || m_Step == kDone)
        return;
    // Only a living guard of a level with its AI takes part; the shot waits for one.
    ai::IManager* manager = level != nullptr ? ai::IManager::Of(level->GetAI()) : nullptr;
    if (manager == nullptr || guard->IsDead())
        return;
    // Frames without a manager or a living guard do not count: 19 calls return here and the 20th
    // shoots.
    if (m_Step == kWait && ++m_Frames < kAfterFrames)
        return;
    if (m_Step == kWait)
    {
        // A shot from above and behind the guard strikes the ground two units beside him.
        const Vector3 at = guard->GetPositionRef();
        const Vector3 end = at + Vector3(kStrikeOffset, 0.0f, 0.0f);
        const Vector3 start =
            at + Vector3(kStrikeOffset + 30.0f * kDemoScale, 20.0f * kDemoScale, 10.0f * kDemoScale);
        const ai::BulletEffectInfo shot = ai::BulletEffectInfo::FromPoints(start, end);
        // Stored before the message is posted, so the watch compares with his state from before
        // the shot.
        m_Attention = guard->GetAttention();
        manager->WaitFrame();
        const bool posted = manager->PostMessage(ai::MSG_BULLET_EFFECT, nullptr, &shot);
        LogPrintf("AI: a shot strikes the ground %.1f beside the demo guard at (%.1f, %.1f)%s", double(kStrikeOffset),
                  double(end.x), double(end.z), posted ? "" : ": the AI refused it");
        m_Step = posted ? kWatch : kDone;
        m_Frames = 0;
        return;
    }
    // Checked before the count, so a change on the last watched frame is still reported.
    if (guard->GetAttention() != m_Attention)
    {
        LogPrintf("AI: after the near miss the demo guard's attention is <%s> (source <%s>)", guard->GetAttentionName(),
                  guard->GetSourceName());
        m_Step = kDone;
        return;
    }
    if (++m_Frames >= kWatchFrames)
    {
        LogPrintf("AI: the demo guard's attention stays <%s> after the near miss", guard->GetAttentionName());
        m_Step = kDone;
    }
}

} // namespace Vesk::kavrel
