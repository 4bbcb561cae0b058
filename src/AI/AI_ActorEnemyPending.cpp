// Stand-ins for the actor operations the killing calls that come with the actor's hit reaction:
// not yet. They do nothing; the hit reaction's own source replaces them.
#include "AI/AI_Actor.h"

namespace Vesk::kavrel::ai
{

void Actor::OnHit(const Vector3&, uint32_t)
{
    // Not yet: the hit reaction (a hit still queued when the actor is killed is dropped).
}

} // namespace Vesk::kavrel::ai
