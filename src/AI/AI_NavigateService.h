// The navigation's geometric questions (component 18) over the Space and the waypoint graph:
// waypoints in a box, the nearest one, the ground height, free room, reachable waypoints, and
// the tests of whether a character may stand at a point or walk straight between two.
//
// Declared here for the navigation's users; the service itself is not built yet, so the
// component's slot holds the factory's placeholder.
#pragma once

#include <cstdint>

#include "AI/AI_Component.h"
#include "AI/AI_ComponentFactory.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Object;
class WayPoint;
struct DynamicObstacle;
struct NearestWayPointConstraints;

// The optional in/out record of the navigation tests.
struct NavigateInfo
{
    uint32_t reserved = 0;
    Object* pAsker = nullptr;         // in: its own body never refuses it
    Object* obstacleObject = nullptr; // out: the NPC or player that refused
    uint32_t dwReason = 0;            // out: the method bits of the refusal, 0 none
    DynamicObstacle* pDynObst = nullptr; // out: the obstacle that refused
};

// A waypoint reached by the root search, with the entry it was reached from.
struct RootPoint
{
    const WayPoint* waypoint = nullptr;
    RootPoint* parent = nullptr;
    float distance = 0.0f;
};

class NavigateService : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_NAVIGATE_SERVICE;
    static constexpr int32_t MAX_WAYPOINTS = 256;

    // Method flags of CheckPoint and IsSimpleWay.
    enum Method : uint32_t
    {
        USE_WAYPOINT_BOXES = 0x001,
        USE_WORLD_TRACE = 0x002,
        USE_WAYPOINT_LINKS = 0x004,
        USE_DYNAMIC_OBJECTS = 0x008,
        USE_PATH_CORRIDORS = 0x010,
        USE_ANCHOR_BOXES = 0x020,
        USE_MOVING_ACTORS = 0x040,
        USE_STATIC_ACTORS = 0x080,
        USE_PLAYERS = 0x100,
        USE_ACTOR_DESTINATIONS = 0x200,
        AVOID_FIXED_WAYPOINTS = 0x400,
        USE_AREA_CACHE = 0x800,
        // The usual set: proofs by boxes, links, corridors and anchors, obstacles refusing.
        DEFAULT_METHOD = 61,
    };

    using IComponent::IComponent;
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "navigate service"; }

    bool CheckPoint(const Vector3& point, uint32_t method, NavigateInfo* info);
    bool IsSimpleWay(const Vector3& from, const Vector3& to, uint32_t method, NavigateInfo* info);
    bool GetReachablePoint(const Vector3& point, bool project, Vector3& out);

    const WayPoint* FindNearestReachableWayPoint(const Vector3& point, const Vector3* goal,
                                                 const NearestWayPointConstraints* constraints);
    const WayPoint* FindNearestVisibleWayPoint(const Vector3& point, uint32_t mask);
    const WayPoint* FindAnyNearestWayPoint(const Vector3& point);
    int32_t FindRootPoints(const Vector3& point, float maxLength, RootPoint* out, int32_t maximum);

private:
    CriticalSection m_Lock;
};

} // namespace Vesk::kavrel::ai
