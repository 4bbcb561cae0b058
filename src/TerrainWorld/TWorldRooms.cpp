// The rooms and portals that the game, the AI, the sound listener, the level map and the scripts
// ask about: which room holds a point or a node, whether two rooms are connected through open
// portals, a room's values, and the portals' open state.
#include "TerrainWorld/TWorldRooms.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"

namespace Vesk
{

namespace
{
// An outside portal with this bit doesn't count as a way out in ReachesOutside, even while it is
// open. GetRoomPortals doesn't test the bit and still returns such a portal.
constexpr uint32_t kOutsidePortalNoExit = 0x4;

// Two handle values mean "no room". Testing them before GetRoom lets a caller tell a deliberate
// "no room" from a handle that fails to resolve, which AreAreasConnected treats as an error.
bool IsNoRoom(WorldHandle handle)
{
    return handle == VESK_INVALID || handle == 0;
}
} // namespace

// ---- Rooms of nodes and points ---------------------------------------------------------------

namespace
{
// The room that holds a node's record: a world model's main room, another node's record's room.
VisibleArea* NodeRoom(TerrainWorld& world, INode* node)
{
    // This must come before the casts below: m_WorldData may be read as a TWorldNodeData only for
    // a node that belongs to this world. The cast to IWorld makes both sides of the comparison the
    // same base pointer.
    if (node == nullptr || node->GetWorld() != static_cast<IWorld*>(&world))
    {
        LogPrintf("WARNING: TerrainWorld: a node of another world, or none, asks for its room");
        return nullptr;
    }
    // A world model keeps its room in its own field, so it is answered before m_WorldData is read.
    // The result can be null here too, when the model has no room set.
    if (node->GetClassID() == NODE_CLASSID_WORLD)
        return static_cast<TWorldModel*>(node)->m_VisArea;
    const auto* record = static_cast<const TWorldNodeData*>(node->m_WorldData);
    TWORLD_REPORT_UNLESS(record != nullptr, "nd");
    return record != nullptr ? record->Area : nullptr;
}
} // namespace

WorldHandle TerrainWorld::GetNodeArea(INode* node)
{
    return GetRoomHandle(NodeRoom(*this, node));
}

WorldHandle TerrainWorld::GetPointArea(const Vector3& point)
{
    TWORLD_REPORT_UNLESS(m_QuadTree != nullptr, "m_QuadTree");
    VisibleArea* area = FindPointArea(point, 96); // the world's query scratch holds 96
    return area != nullptr ? GetRoomHandle(area) : VESK_INVALID;
}

// A handle that GetRoom doesn't resolve answers false, so false doesn't prove that the room
// exists.
bool TerrainWorld::IsPointInArea(WorldHandle area, const Vector3& point)
{
    const VisibleArea* room = GetRoom(area);
    return room != nullptr && room->IsPointInside(point);
}

// ---- Connected rooms -------------------------------------------------------------------------

namespace
{
// The searches of one AreAreasConnected call share their visits: a room whose slot-0 stamp is the
// call's stamp has been entered.
class RoomSearch
{
public:
    RoomSearch(TerrainWorld& world, uint32_t stamp) : m_World(world), m_Stamp(stamp) {}

    // Depth-first search through open portals. With A-B-C joined in a row and C as the target, A
    // finds B, which isn't the target but lists it, so B is entered; from B the portal back to A
    // is skipped because A carries the stamp, and the next one finds C.
    bool Reaches(VisibleArea& area, const VisibleArea& target)
    {
        // Marked before the portals are walked: in a ring of rooms the recursion would otherwise
        // come back here and never end.
        area.m_Stamps[0] = m_Stamp;
        for (int32_t i = 0; i < area.m_NumPortals; ++i)
        {
            VisibleArea* other = Beyond(area.m_PortalList[i], area);
            if (other == nullptr)
                continue;
            if (other == &target)
                return true;
            // Only rooms whose visibility row lists the target are entered, which keeps the search
            // small. A route of open portals that passes through a room not listing the target is
            // therefore not found. The target itself needs no such entry, since it is compared
            // first.
            if (Lists(*other, target) && other->m_Stamps[0] != m_Stamp && Reaches(*other, target))
                return true;
        }
        return false;
    }

    // The room's own outside portals are tried before any neighbour, so a room with a usable exit
    // answers without recursion. Unlike Reaches, this search isn't narrowed by the visibility rows
    // and can spread to every room joined by open portals.
    bool ReachesOutside(VisibleArea& area)
    {
        for (int32_t i = 0; i < area.m_NumOutsidePortals; ++i)
        {
            const VisPortal* portal = Portal(area.m_OutsidePortalList[i]);
            if (portal != nullptr && (portal->m_Flags & VisPortal::F_OPEN) != 0 &&
                (portal->m_Flags & kOutsidePortalNoExit) == 0)
                return true;
        }
        area.m_Stamps[0] = m_Stamp;
        for (int32_t i = 0; i < area.m_NumPortals; ++i)
        {
            VisibleArea* other = Beyond(area.m_PortalList[i], area);
            if (other != nullptr && other->m_Stamps[0] != m_Stamp && ReachesOutside(*other))
                return true;
        }
        return false;
    }

    // The row belongs to the room looked from and is indexed by the target's m_Index, so swapping
    // the arguments reads another row and can give another answer. A room without a row lists
    // nothing.
    static bool Lists(const VisibleArea& area, const VisibleArea& target)
    {
        return area.m_VisibleRow != nullptr && area.m_VisibleRow[target.m_Index] != 0;
    }

private:
    VisPortal* Portal(uint16_t index) const
    {
        return index < m_World.m_NumPortals ? &m_World.m_Portals[index] : nullptr;
    }
    // The room on the other side of an open portal between rooms.
    VisibleArea* Beyond(uint16_t index, const VisibleArea& area) const
    {
        VisPortal* portal = Portal(index);
        if (portal == nullptr || (portal->m_Flags & VisPortal::F_OPEN) == 0)
            return nullptr;
        // When the first side is this room the second is taken, otherwise the first. A portal with
        // a missing side, or with this room on both sides, is reported and ends as null, which
        // both searches skip.
        VisibleArea* other = portal->m_Areas[0] == &area ? portal->m_Areas[1] : portal->m_Areas[0];
        TWORLD_REPORT_UNLESS(other != nullptr, "targetArea!=NULL");
        TWORLD_REPORT_UNLESS(other != &area, "targetArea!=areaStart");
        return other != &area ? other : nullptr;
    }

    TerrainWorld& m_World;
    uint32_t m_Stamp;
};
} // namespace

bool TerrainWorld::AreAreasConnected(WorldHandle a, WorldHandle b)
{
    // Equal handles return before any lookup, so even a handle that names no room is connected to
    // itself, without a warning.
    if (a == b)
        return true;
    VisibleArea* roomA = IsNoRoom(a) ? nullptr : GetRoom(a);
    VisibleArea* roomB = IsNoRoom(b) ? nullptr : GetRoom(b);
    if ((!IsNoRoom(a) && roomA == nullptr) || (!IsNoRoom(b) && roomB == nullptr))
    {
        LogPrintf("WARNING: TerrainWorld: AreAreasConnected got a room handle that names no room");
        return false;
    }
    // One stamp serves the whole call and is taken only after both handles are resolved. The marks
    // live in slot 0 of the rooms, so this must not overlap another query that marks rooms in that
    // slot.
    RoomSearch search(*this, NextCollisionStamp(0));
    if (roomA == nullptr)
        return search.ReachesOutside(*roomB);
    if (roomB == nullptr)
        return search.ReachesOutside(*roomA);
    if (RoomSearch::Lists(*roomA, *roomB) && search.Reaches(*roomA, *roomB))
        return true;
    return search.ReachesOutside(*roomA) && search.ReachesOutside(*roomB);
}

// ---- A room's values -------------------------------------------------------------------------

void TerrainWorld::GetAreaBox(WorldHandle area, Box3& out)
{
    const VisibleArea* room = GetRoom(area);
    if (room != nullptr)
        out = room->m_Box;
}

// Gives the room's lower map zone whatever the height; GetNodeMapZone is the one that weighs
// height.
uint8_t TerrainWorld::GetAreaWordA(WorldHandle area)
{
    const VisibleArea* room = IsNoRoom(area) ? nullptr : GetRoom(area);
    return room != nullptr ? room->m_MapZone : 0;
}

// The zone can depend on the node's height within its room. Levels in the room's properties are
// tried first, then the single split height. No room gives 0.
uint32_t TerrainWorld::GetNodeMapZone(INode* node)
{
    VisibleArea* room = NodeRoom(*this, node);
    if (room == nullptr)
        return 0;
    // 255 marks a room without an upper zone, so neither the levels nor the split height are
    // looked at.
    if (room->m_UpperMapZone == 255)
        return room->m_MapZone;
    const float height = node->GetWorldPosition().y;
    if ((room->m_Flags & VisibleArea::AREA_CACHE_MARK) == 0)
    {
        bool hasLevels = false;
        for (int32_t i = 0; i < room->m_NumProperties; ++i)
        {
            const RoomProperty& property = room->m_Properties[i];
            // Kinds below 32 are height levels, and the kind less one is the zone. The first level
            // below the node wins, so list order matters: with kind 3 at 20 and kind 2 at 10,
            // height 25 gives zone 2 and height 15 gives zone 1. Height 5 passes both and falls to
            // the split height.
            if (property.Kind >= 32)
                continue;
            hasLevels = true;
            if (height > property.Value.Float)
                return property.Kind - 1;
        }
        // Remembers on the room that it has no levels, so later calls skip the scan. Levels added
        // to its properties afterwards would go unseen while the mark is set.
        if (!hasLevels)
            room->m_Flags |= VisibleArea::AREA_CACHE_MARK;
    }
    return height > room->m_ZoneSplitHeight ? room->m_UpperMapZone : room->m_MapZone;
}

uint32_t TerrainWorld::GetAreaWordB(WorldHandle area)
{
    const VisibleArea* room = IsNoRoom(area) ? nullptr : GetRoom(area);
    return room != nullptr ? room->m_RoomValue : 0;
}

// Without a room the sun's packed ambient is the answer.
int32_t TerrainWorld::GetAreaAmbient(WorldHandle area)
{
    const VisibleArea* room = IsNoRoom(area) ? nullptr : GetRoom(area);
    return int32_t(room != nullptr ? room->m_Ambient : m_SunAmbientPacked);
}

WorldHandle TerrainWorld::FindAreaByCode(uint32_t code)
{
    for (int32_t i = 0; i < m_NumVisAreas; ++i)
        if (m_VisAreas[i].m_RoomID == code)
            return GetRoomHandle(&m_VisAreas[i]);
    return VESK_INVALID;
}

// Returns m_RoomID, the value FindAreaByCode searches for, and not the room's position in
// m_VisAreas.
int32_t TerrainWorld::GetAreaIndex(WorldHandle area)
{
    const VisibleArea* room = GetRoom(area);
    return room != nullptr ? int32_t(room->m_RoomID) : 0;
}

int32_t TerrainWorld::GetAreaID(WorldHandle area)
{
    const VisibleArea* room = IsNoRoom(area) ? nullptr : GetRoom(area);
    return int32_t(room != nullptr ? room->m_AreaID : VESK_INVALID);
}

uint32_t TerrainWorld::GetAreaParam(WorldHandle area)
{
    const VisibleArea* room = IsNoRoom(area) ? nullptr : GetRoom(area);
    return room != nullptr ? uint32_t(room->m_AreaParam) : 0;
}

WorldHandle TerrainWorld::FindAreaByID(int32_t id)
{
    for (int32_t i = 0; i < m_NumVisAreas; ++i)
        if (m_VisAreas[i].m_AreaID == uint32_t(id))
            return GetRoomHandle(&m_VisAreas[i]);
    return VESK_INVALID;
}

// No room counts as open, whereas IsPortalOpen answers false for a portal it can't find.
bool TerrainWorld::IsAreaOpen(WorldHandle area)
{
    const VisibleArea* room = IsNoRoom(area) ? nullptr : GetRoom(area);
    return room == nullptr || (room->m_Flags & VisibleArea::AREA_CLOSED) == 0;
}

// Never returns null. A found name points into the room's own string, so it must not be kept past
// a change to that parameter. With duplicate keys the first one wins.
const char* TerrainWorld::FindAreaLinkName(WorldHandle area, uint32_t key)
{
    const VisibleArea* room = GetRoom(area);
    if (room == nullptr)
        return "";
    for (int32_t i = 0; i < room->m_NumCustomParams; ++i)
        if (room->m_CustomParams[i].Key == key)
            return room->m_CustomParams[i].Value.c_str();
    return "";
}

bool TerrainWorld::GetRoomProperty(WorldHandle area, int32_t property, void* out)
{
    const VisibleArea* room = GetRoom(area);
    if (room == nullptr || out == nullptr)
        return false;
    for (int32_t i = 0; i < room->m_NumProperties; ++i)
    {
        // The value is copied as its integer member, so out must point to an aligned int32_t.
        // GetNodeMapZone reads the float member of the same kind of value; out is left alone when
        // nothing matches.
        if (room->m_Properties[i].Kind == uint32_t(property))
        {
            *static_cast<int32_t*>(out) = room->m_Properties[i].Value.Int;
            return true;
        }
    }
    return false;
}

// ---- Portals ---------------------------------------------------------------------------------

WorldHandle TerrainWorld::FindPortalByID(uint32_t id)
{
    for (int32_t i = 0; i < m_NumPortals; ++i)
        if (m_Portals[i].m_ID == id)
            return GetPortalHandle(&m_Portals[i]);
    return 0;
}

// Changes only the flag. AreAreasConnected reads it afresh on each call, so the next query sees
// the new state.
void TerrainWorld::SetPortalOpen(WorldHandle portal, bool open)
{
    VisPortal* p = GetPortal(portal);
    if (p == nullptr)
        return;
    if (open)
        p->m_Flags |= VisPortal::F_OPEN;
    else
        p->m_Flags &= ~uint32_t(VisPortal::F_OPEN);
}

bool TerrainWorld::IsPortalOpen(WorldHandle portal)
{
    const VisPortal* p = GetPortal(portal);
    return p != nullptr && (p->m_Flags & VisPortal::F_OPEN) != 0;
}

int32_t TerrainWorld::GetAreaPortals(WorldHandle area, WorldHandle* out, int32_t max)
{
    return GetRoomPortals(area, out, max, ROOM_PORTALS_INSIDE, 0);
}

// Returns how many handles were written, not how many portals the room has; a result equal to max
// may mean that more were left out.
int32_t TerrainWorld::GetRoomPortals(WorldHandle area, WorldHandle* out, int32_t max, int32_t list, uint32_t filter)
{
    const VisibleArea* room = GetRoom(area);
    TWORLD_REPORT_UNLESS(list == ROOM_PORTALS_INSIDE || list == ROOM_PORTALS_OUTSIDE, "NULL");
    if (room == nullptr || out == nullptr || (list != ROOM_PORTALS_INSIDE && list != ROOM_PORTALS_OUTSIDE))
        return 0;
    const uint16_t* indices = list == ROOM_PORTALS_INSIDE ? room->m_PortalList : room->m_OutsidePortalList;
    const int32_t count = list == ROOM_PORTALS_INSIDE ? room->m_NumPortals : room->m_NumOutsidePortals;
    int32_t written = 0;
    for (int32_t i = 0; i < count && written < max; ++i)
    {
        // Skipped entries take no place in out. With 10 portals, indices 2, 900 and 5, portal 2
        // closed and the open-only filter set, only portal 5 is written, at out[0], and the result
        // is 1.
        if (indices[i] >= m_NumPortals)
            continue;
        VisPortal& portal = m_Portals[indices[i]];
        if ((filter & ROOM_PORTALS_OPEN_ONLY) != 0 && (portal.m_Flags & VisPortal::F_OPEN) == 0)
            continue;
        out[written++] = GetPortalHandle(&portal);
    }
    return written;
}

// Here mode picks the portal list and flags is cut down to the open-only bit, so other bits have
// no effect.
int32_t TerrainWorld::GetAreaObjects(WorldHandle area, WorldHandle* out, int32_t capacity, int32_t mode, uint32_t flags)
{
    return GetRoomPortals(area, out, capacity, mode, flags & ROOM_PORTALS_OPEN_ONLY);
}

bool TerrainWorld::GetPortalInfo(WorldHandle portal, WorldPortalInfo* out)
{
    const VisPortal* p = GetPortal(portal);
    if (p == nullptr || out == nullptr)
        return false;
    out->Center = p->m_Center;
    out->Normal = p->m_Normal;
    out->ParamValue = p->m_ParamValue;
    out->ParamVector = p->m_ParamVector;
    // Converted without scaling: a stored 128 becomes 128.0.
    out->ParamByte0 = float(p->m_ParamBytes[0]);
    out->ParamByte1 = float(p->m_ParamBytes[1]);
    out->FirstRoom = GetRoomHandle(p->m_Areas[0]);
    out->SecondRoom = GetRoomHandle(p->m_Areas[1]);
    return true;
}

} // namespace Vesk
