// Waypoints: the nodes of the navigation graph that guards walk on, their directed links with
// the links' boxes and costs, and the scratch record a path search hangs in a waypoint while it
// runs. File waypoints live in the network manager's array for the life of the level; the path
// code also makes temporary waypoints at any position, from a pool of 256 (AI dynamic memory
// beyond it).
#pragma once

#include <cstdint>

#include "Core/CriticalSection.h"
#include "Math/OBB.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Network;
class FirePoint;
class WayPoint;

// What a link costs and where a character may walk along it.
struct LinkData
{
    OBB m_Obb;
    float Length = 0.0f; // always greater than 0
};

// A directed link: the waypoint it leads to and its data (links may share one LinkData).
struct WayPointLink
{
    WayPoint* m_Target = nullptr;
    LinkData* m_Data = nullptr;
};

// States of a waypoint in a search.
enum PathFindState : uint32_t
{
    PATH_FIND_CLOSED = 0,
    PATH_FIND_OPEN = 1,
    PATH_FIND_UNREACHED = 2,
};

// A waypoint's record in the Dijkstra search.
struct PathFindData
{
    float cost = 0.0f;
    const WayPoint* previous = nullptr;
    uint32_t state = PATH_FIND_UNREACHED;
};

class WayPoint
{
public:
    // File flags (the first byte of the file record; other bits are matched by flag filters).
    enum Flags : uint8_t
    {
        F_PORTAL = 0x01,
        F_FIXED = 0x02, // no shortcut of path shortening starts or ends at it
        F_TEMP = 0x04,
        F_FIRE_POINT = 0x08,
    };
    // Run-time flags, set while the level runs.
    enum RuntimeFlags : uint8_t
    {
        RF_BLOCKED = 0x01, // inside a dynamic obstacle: no search passes it
        RF_FIXED = 0x02,   // a fixed point for path shortening, as F_FIXED
        RF_HELD = 0x04,    // claimed as target by a character
    };
    static constexpr uint32_t NO_ID = 0xFFFFFFFFu;
    static constexpr uint8_t NO_EDITOR_BYTE = 255;

    // A waypoint without file data: no network, both ids NO_ID, at the origin.
    WayPoint() = default;

    // A new temporary waypoint at the position (free box +-0.01 about it).
    static WayPoint* CreateTemporary(const Vector3& position);
    // Gives a temporary waypoint back to the pool, or frees it when it came from elsewhere.
    static void ReleaseTemporary(WayPoint* waypoint);
    // Temporary waypoints now taken from the pool (not counting those beyond it).
    static uint32_t GetTemporaryPoolUse();

    bool IsPortal() const { return (m_Flags & F_PORTAL) != 0; }
    bool IsTemp() const { return (m_Flags & F_TEMP) != 0; }
    bool IsFirePoint() const { return (m_Flags & F_FIRE_POINT) != 0; }
    bool IsBlocked() const { return (m_RuntimeFlags & RF_BLOCKED) != 0; }
    // Fixed for path shortening, by the file or at run time.
    bool IsFixed() const { return (m_Flags & F_FIXED) != 0 || (m_RuntimeFlags & RF_FIXED) != 0; }
    uint8_t GetFlag() const { return m_Flags; }
    uint32_t GetUID() const { return m_dwUID; }
    Network* GetParent() const { return m_Network; }
    const Vector3& GetPosition() const { return m_Position; }

    // How far the position lies from the sides of the free box across the ground, 0..1: each of
    // the four distances counts 0 below 3, 1 above 35 and linearly between; their mean.
    float GetFreeSpaceFactor(const Vector3& position) const;

    // The search's record (Dijkstra, root search); null outside a search.
    PathFindData* GetPathFindData() const { return static_cast<PathFindData*>(m_SearchData); }

    // What a search reads of every waypoint it reaches comes first, in 32 bytes: in an array of
    // waypoints it then lies within one cache line.
    Network* m_Network = nullptr;
    WayPointLink* m_Links = nullptr;
    // The one search slot: the record of whichever search runs (under the waypoint search lock).
    mutable void* m_SearchData = nullptr;
    uint16_t m_NumLinks = 0;
    uint16_t m_NumPortalNets = 0;
    uint8_t m_Flags = 0;
    uint8_t m_EditorByte = NO_EDITOR_BYTE;
    uint8_t m_RuntimeFlags = 0;
    uint32_t m_dwUID = NO_ID;  // network in the top byte (0xFF: portal), index in the low 24 bits
    uint32_t m_dwGUID = NO_ID; // persistent id from the file
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Box3 m_FreeBox;
    const uint8_t* m_PortalNets = nullptr; // a portal's networks, ascending
    FirePoint* m_FirePoint = nullptr;
};

// The process-wide lock of the waypoints' search slots: one search at a time.
CriticalSection& GetWayPointSearchLock();

} // namespace Vesk::kavrel::ai
