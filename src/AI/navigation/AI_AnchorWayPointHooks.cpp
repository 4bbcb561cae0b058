/*
 * Fills the two way-point entries of an anchor's hook table with functions that use the way-point
 * and network classes.
 */
#include "AI/navigation/AI_AnchorWayPointHooks.h"

#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/npc/AI_WayPoint.h"

namespace Vesk::kavrel::ai
{

namespace
{
const Vector3* WayPointPosition(const WayPoint* waypoint)
{
    return waypoint != nullptr ? &waypoint->GetPosition() : nullptr;
}

// A missing manager or network component gives null, the same result as having no way point to
// return.
WayPoint* FindWayPoint(Manager* manager, uint32_t guid)
{
    NetworkManager* networks = manager != nullptr ? manager->GetComponent<NetworkManager>() : nullptr;
    return networks != nullptr ? networks->FindWayPointByUid(guid) : nullptr;
}
} // namespace

void AddAnchorWayPointHooks(IAnchor::NpcHooks& hooks)
{
    hooks.waypointPosition = &WayPointPosition;
    hooks.findWayPoint = &FindWayPoint;
}

} // namespace Vesk::kavrel::ai
