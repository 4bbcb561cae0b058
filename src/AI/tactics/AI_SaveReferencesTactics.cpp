// The reference items of the AI save stream that name fire points and anchors (see
// AI_SaveReferences.h): a level anchor by its index in the anchor manager's table, a fire point by
// the waypoint that carries it.
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_SaveReferenceParts.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/navigation/AI_FirePoint.h"

namespace Vesk::kavrel::ai::utility
{

using namespace saveparts;

namespace
{

// ---- anchors ----
// A level anchor is named by its index in the anchor manager's table (fire points are named by
// their waypoints instead).
int32_t AnchorIndexOf(IManager* manager, const BaseAnchor* anchor)
{
    auto* anchors = ComponentOf<AnchorManager>(manager, COMPONENT_ANCHOR_MANAGER);
    if (anchor == nullptr || anchors == nullptr || anchor->IsFirePoint())
        return -1;
    return anchors->GetAnchorIndex(static_cast<const Anchor*>(anchor));
}

BaseAnchor* AnchorAt(IManager* manager, uint32_t index)
{
    auto* anchors = ComponentOf<AnchorManager>(manager, COMPONENT_ANCHOR_MANAGER);
    return anchors != nullptr && index <= uint32_t(INT32_MAX) ? anchors->GetAnchor(int32_t(index)) : nullptr;
}

// The fire point a waypoint carries, as an anchor.
BaseAnchor* FirePointAnchorOf(const WayPoint* waypoint)
{
    return waypoint != nullptr ? waypoint->m_FirePoint : nullptr;
}

} // namespace

bool WriteAnchorIndexPayload(ISave* save, char*, const BaseAnchor* anchor, IManager* manager)
{
    const int32_t index = AnchorIndexOf(manager, anchor);
    if (index < 0)
        return save->WriteBool(false);
    return save->WriteBool(true) && save->WriteDword(uint32_t(index));
}

bool ReadAnchorIndexPayload(ILoad* load, char* error, BaseAnchor*& anchor, IManager* manager)
{
    bool present = false;
    if (!ReadPresence(load, error, present, "Incorrect format"))
        return false;
    anchor = nullptr;
    if (!present)
        return true;
    uint32_t index = 0;
    if (!load->ReadDword(index))
        return false;
    anchor = AnchorAt(manager, index);
    return anchor != nullptr;
}

bool SerializeAdapterObject<FirePointRef>::Write(ISave* s, char* e, const FirePointRef& v, IManager* manager,
                                                 uint32_t)
{
    // A fire point is named by the waypoint that carries it.
    const FirePoint* point = *v.firePoint;
    return WriteWayPointPayload(s, e, point != nullptr ? point->GetWayPoint() : nullptr, manager);
}
bool SerializeAdapterObject<FirePointRef>::Read(ILoad* l, char* e, FirePointRef& v, IManager* manager, uint32_t)
{
    const WayPoint* waypoint = nullptr;
    if (!ReadWayPointPayload(l, e, waypoint, manager) || waypoint == nullptr)
        return true; // a stored null or a failed waypoint leaves the target as it was
    *v.firePoint = waypoint->m_FirePoint;
    return true;
}

bool SerializeAdapterObject<AnchorIndexRef>::Write(ISave* s, char* e, const AnchorIndexRef& v, IManager* manager,
                                                   uint32_t)
{
    return WriteAnchorIndexPayload(s, e, *v.anchor, manager);
}
bool SerializeAdapterObject<AnchorIndexRef>::Read(ILoad* l, char* e, AnchorIndexRef& v, IManager* manager, uint32_t)
{
    return ReadAnchorIndexPayload(l, e, *v.anchor, manager);
}

bool SerializeAdapterObject<AnchorRef>::Write(ISave* s, char* e, const AnchorRef& v, IManager* manager, uint32_t)
{
    const BaseAnchor* anchor = *v.anchor;
    if (!s->WriteBool(anchor != nullptr))
        return false;
    if (anchor == nullptr)
        return true;
    const bool firePoint = anchor->IsFirePoint();
    if (!s->WriteBool(firePoint))
        return false;
    if (firePoint)
        return WriteWayPointPayload(s, e, anchor->GetBoundWayPoint(), manager);
    return WriteAnchorIndexPayload(s, e, anchor, manager);
}
bool SerializeAdapterObject<AnchorRef>::Read(ILoad* l, char* e, AnchorRef& v, IManager* manager, uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, e, present, "Incorrect format"))
        return false;
    *v.anchor = nullptr;
    if (!present)
        return true;
    bool firePoint = false;
    if (!l->ReadBool(firePoint))
        return false;
    if (!firePoint)
        return ReadAnchorIndexPayload(l, e, *v.anchor, manager);
    const WayPoint* waypoint = nullptr;
    if (!ReadWayPointPayload(l, e, waypoint, manager))
        return false;
    *v.anchor = FirePointAnchorOf(waypoint);
    return *v.anchor != nullptr;
}

} // namespace Vesk::kavrel::ai::utility
