// Stand-ins for operations of the actor that its attention, enemy player and watch actor build
// (not yet here). Each does the least the reactions need and no more.
#include "AI/AI_Actor.h"

namespace Vesk::kavrel::ai
{

// Not yet: the attention rules. The level and source are taken as given.
void Actor::SetAttention(int32_t attention, uint32_t source)
{
    m_AttentionSource = source;
    m_Impl->m_AttentionSourceTimer.Start();
    SetAttentionLevel(attention);
    m_Impl->m_AttentionTimer.Start();
}

// Not yet: the announcements of an attention change.
void Actor::OnAttentionChanged() {}

// Not yet: the excitement's growth rule. The amount is added, up to 10.
void Actor::AddExcitement(float amount)
{
    m_Excitement = m_Excitement + amount < 10.0f ? m_Excitement + amount : 10.0f;
}

// Not yet: the choice of the enemy player.
void Actor::ChooseEnemyPlayer() {}

// Not yet: the watch actor.
void Actor::UpdateWatchActor() {}

// Not yet: the actor's state toward a player.
uint32_t Actor::GetPlayerStateFlags(Player*)
{
    return 0;
}

} // namespace Vesk::kavrel::ai
