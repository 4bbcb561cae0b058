// The navigation's geometric questions (component 18) over the Space and the waypoint graph:
// waypoints in a box, the nearest one, the ground height, free room, reachable waypoints, and
// the tests of whether a character may stand at a point or walk straight between two.
#pragma once

#include <cstdint>

#include "Math/OBB.h"

#include "AI/manager/AI_PlayerWays.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/npc/AI_NpcNavigation.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Object;
class Manager;
class WayPoint;

// A waypoint reached by the root search, with the entry it was reached from.
struct RootPoint
{
    const WayPoint* waypoint = nullptr;
    RootPoint* parent = nullptr;
    float distance = 0.0f;
};

class NavigateService : public IComponent, public INpcNavigation, public IPlayerWays
{
public:
    static constexpr uint32_t ClassId = COMPONENT_NAVIGATE_SERVICE;
    static constexpr int32_t MAX_WAYPOINTS = 256;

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
    bool CheckPoint(const Vector3& point, uint32_t method, NavigateInfo* info) final;
    bool IsSimpleWay(const Vector3& from, const Vector3& to, uint32_t method, NavigateInfo* info) final;
    bool GetReachablePoint(const Vector3& point, bool project, Vector3& out) final;

    // ---- finders ----
    const WayPoint* FindNearestReachableWayPoint(const Vector3& point, const Vector3* goal,
                                                 const NearestWayPointConstraints* constraints) final;
    const WayPoint* FindNearestVisibleWayPoint(const Vector3& point, uint32_t mask) final;
    // ---- the player's ----
    const WayPoint* FindStandingWayPoint(const Vector3& point) final;
    bool IsSimpleWayBetween(const Vector3& from, const Vector3& to) final;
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
