// The anchors' side of the NPC: what an anchor asks of the actor that uses it (its body's status
// and policies, custom animations, voices, its groups, its manager and script handle, waypoints
// of the manager's networks). The anchor classes reach all of it through IAnchor::NpcHooks; the
// level AI installs these with its anchor manager.
#pragma once

#include "AI/manager/AI_Anchor.h"

namespace Vesk::kavrel::ai
{

// Installs the NPC's answers into IAnchor's hooks, once per process.
void InstallAnchorNpcHooks();
// The NPC's answers.
IAnchor::NpcHooks MakeAnchorNpcHooks();

} // namespace Vesk::kavrel::ai
