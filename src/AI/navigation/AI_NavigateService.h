// The navigation's geometric questions (component 18) over the Space and the waypoint graph:
// waypoints in a box, the nearest one, the ground height, free room, reachable waypoints, and
// the tests of whether a character may stand at a point or walk straight between two.
#pragma once

#include <cstdint>

#include "Math/OBB.h"

#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Object;
class Manager;
class WayPoint;
struct DynamicObstacle;
struct NearestWayPointConstraints;

// The optional in/out record of the navigation tests.
struct NavigateInfo
{
    uint32_t reserved = 0;
    Object* pAsker = nullptr;            // in: its own body never refuses it
    Object* obstacleObject = nullptr;    // out: the NPC or player that refused
    uint32_t dwReason = 0;               // out: the method bits of the refusal, 0 none
    DynamicObstacle* pDynObst = nullptr; // out: the obstacle that refused
};

// A waypoint reached by the root search, with the entry it was reached from.
struct RootPoint
{
    const WayPoint* waypoint = nullptr;
    RootPoint* parent = nullptr;
    float distance = 0.0f;
};

class NavigateService : public IComponent, public IActorNavigation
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

    explicit NavigateService(Manager* manager) : IComponent(manager) {}
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "navigate service"; }
    // An empty pass: the service keeps nothing between calls.
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // ---- queries over the Space (each returns the count written) ----
    int32_t GetWayPointsInBox(const Box3& box, const WayPoint** out, int32_t maximum, uint32_t mask,
                              bool centreTest, bool skipBlocked);
    int32_t GetAnyWayPointsInBox(const Box3& box, const WayPoint** out, int32_t maximum, bool centreTest,
                                 bool skipBlocked);
    int32_t GetWayPointsInBoxExcept(const Box3& box, const WayPoint** out, int32_t maximum, uint32_t mask,
                                    bool centreTest, bool skipBlocked);
    // The nearest unblocked waypoint with every bit of the mask within (75, 30, 75), or null.
    const WayPoint* FindNearestWayPoint(const Vector3& point, uint32_t mask) final;
    void SnapToWayPointHeight(Vector3& point, const WayPoint* const* waypoints, int32_t count);
    Vector3& ProjectToWayPointHeight(Vector3& point);
    float GetFreeSpaceFactor(const Vector3& point);
    int32_t SortByDistance(const WayPoint** waypoints, int32_t count, const Vector3& point);
    // Whether the point lies in the corridor of one of w's links to a candidate.
    bool IsPointOnLinkTo(const WayPoint* w, const Vector3& point, const WayPoint* const* candidates,
                         int32_t count);
    // Lays a corridor along each segment of the points (and back to the first when closed).
    void AddPathCorridors(const Vector3* points, int32_t count, bool closed);

    // ---- tests ----
    bool CheckPoint(const Vector3& point, uint32_t method, NavigateInfo* info);
    bool IsSimpleWay(const Vector3& from, const Vector3& to, uint32_t method, NavigateInfo* info);
    bool GetReachablePoint(const Vector3& point, bool project, Vector3& out) final;

    // ---- finders ----
    const WayPoint* FindNearestReachableWayPoint(const Vector3& point, const Vector3* goal,
                                                 const NearestWayPointConstraints* constraints);
    const WayPoint* FindNearestVisibleWayPoint(const Vector3& point, uint32_t mask);
    const WayPoint* FindAnyNearestWayPoint(const Vector3& point);
    // An offset from the target to a random spot of the waypoint's free box near the waypoint.
    Vector3& GetRandomPointNearWayPoint(Vector3& out, const Vector3& target, float radius,
                                        const WayPoint* wp);
    // The waypoints reached along links from the waypoint nearest the point, cheapest first,
    // whose path length lies in [minPath, maxPath] and whose straight distance to the point in
    // [minDistance, maxDistance]; each with the entry it was reached from. Returns the count.
    int32_t FindRootPoints(const Vector3& point, RootPoint* out, int32_t max, float minDistance, float maxDistance,
                           float minPath, float maxPath);

private:
    CriticalSection m_Lock;
};

} // namespace Vesk::kavrel::ai
