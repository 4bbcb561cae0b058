// The anchors' side of the navigation: a waypoint's position and the waypoint of a GUID through
// the manager's networks, which anchors bound to waypoints ask for through IAnchor::NpcHooks.
#pragma once

#include "AI/manager/AI_Anchor.h"

namespace Vesk::kavrel::ai
{

// Fills the hooks' waypoint answers; the others stay as they are.
void AddAnchorWayPointHooks(IAnchor::NpcHooks& hooks);

} // namespace Vesk::kavrel::ai
