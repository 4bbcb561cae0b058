// The anchors' side of the NPC: what an anchor asks of the actor that uses it (its body's status
// and policies, custom animations, voices, its groups, its manager and script handle). The
// anchor classes reach all of it through IAnchor::NpcHooks; the level AI's anchor manager
// installs these with the navigation's waypoint answers.
#pragma once

#include "AI/manager/AI_Anchor.h"

namespace Vesk::kavrel::ai
{

// The NPC's answers (the waypoint ones left empty).
IAnchor::NpcHooks MakeAnchorNpcHooks();

} // namespace Vesk::kavrel::ai
