// The codecs of the save stream's references to anchors and the fire point item (see
// AI_SaveReferences.h and AI_SaveReferenceCodecs.h): a level anchor by its index in the anchor
// manager's table, a fire point by the waypoint that carries it.
#include "AI/tactics/AI_SaveReferencesTactics.h"

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_SaveReferenceCodecs.h"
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

bool WriteAnchorIndex(ISave* save, char*, const BaseAnchor* anchor, IManager* manager, uint32_t)
{
    const int32_t index = AnchorIndexOf(manager, anchor);
    if (index < 0)
        return save->WriteBool(false);
    return save->WriteBool(true) && save->WriteDword(uint32_t(index));
}

bool ReadAnchorIndex(ILoad* load, char* error, BaseAnchor*& anchor, IManager* manager, uint32_t)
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

// An anchor that may be a fire point: presence, whether it is one, then its waypoint or its index.
bool WriteAnchor(ISave* s, char* e, const BaseAnchor* anchor, IManager* manager, uint32_t options)
{
    if (!s->WriteBool(anchor != nullptr))
        return false;
    if (anchor == nullptr)
        return true;
    const bool firePoint = anchor->IsFirePoint();
    if (!s->WriteBool(firePoint))
        return false;
    if (firePoint)
        return WriteWayPointPayload(s, e, anchor->GetBoundWayPoint(), manager);
    return WriteAnchorIndex(s, e, anchor, manager, options);
}
bool ReadAnchor(ILoad* l, char* e, BaseAnchor*& anchor, IManager* manager, uint32_t options)
{
    bool present = false;
    if (!ReadPresence(l, e, present, "Incorrect format"))
        return false;
    anchor = nullptr;
    if (!present)
        return true;
    bool firePoint = false;
    if (!l->ReadBool(firePoint))
        return false;
    if (!firePoint)
        return ReadAnchorIndex(l, e, anchor, manager, options);
    const WayPoint* waypoint = nullptr;
    if (!ReadWayPointPayload(l, e, waypoint, manager))
        return false;
    anchor = FirePointAnchorOf(waypoint);
    return anchor != nullptr;
}

} // namespace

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

} // namespace Vesk::kavrel::ai::utility

namespace Vesk::kavrel::ai
{

void RegisterTacticsSaveReferences()
{
    utility::SaveReferenceCodecs& codecs = utility::SaveReferenceCodecs::Get();
    codecs.anchorIndex.Register(&utility::WriteAnchorIndex, &utility::ReadAnchorIndex);
    codecs.anchor.Register(&utility::WriteAnchor, &utility::ReadAnchor);
}

} // namespace Vesk::kavrel::ai
