// The navigation as the NPCs and their senses ask it: the nearest waypoints they can reach or see,
// and whether a character may stand at a point or walk straight between two. The level's
// navigate service implements it in its slot.
#pragma once

#include <cstdint>

#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/npc/AI_NpcSpace.h"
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
    Object* pAsker = nullptr;            // in: its own body never refuses it
    Object* obstacleObject = nullptr;    // out: the NPC or player that refused
    uint32_t dwReason = 0;               // out: the method bits of the refusal, 0 none
    DynamicObstacle* pDynObst = nullptr; // out: the obstacle that refused
};

class INpcNavigation : public IActorNavigation
{
public:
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

    // Whether a character may stand at the point, and walk straight from one point to another,
    // by the method's proofs; info (optional) names the asker and receives the refusal.
    virtual bool CheckPoint(const Vector3& point, uint32_t method, NavigateInfo* info) = 0;
    virtual bool IsSimpleWay(const Vector3& from, const Vector3& to, uint32_t method, NavigateInfo* info) = 0;
    // The nearest waypoint the point reaches along a free way (toward the goal, within the
    // constraints, when given), and the nearest one in sight with every bit of the mask; or null.
    virtual const WayPoint* FindNearestReachableWayPoint(const Vector3& point, const Vector3* goal,
                                                         const NearestWayPointConstraints* constraints) = 0;
    virtual const WayPoint* FindNearestVisibleWayPoint(const Vector3& point, uint32_t mask) = 0;

protected:
    ~INpcNavigation() = default;
};

// The level's dynamic obstacles (COMPONENT_DYNAMIC_OBSTACLE_MANAGER) as the NPCs' probes ask:
// whether there are any to probe the way for.
class INpcObstacles
{
public:
    static constexpr uint32_t ClassId = COMPONENT_DYNAMIC_OBSTACLE_MANAGER;
    virtual int32_t GetCount() const = 0;

protected:
    ~INpcObstacles() = default;
};

// The manager's navigation; its slot must hold the navigate service, as GetComponent asserts.
inline INpcNavigation* GetNpcNavigation(const IManager* manager)
{
    return GetComponentAs<INpcNavigation>(manager, COMPONENT_NAVIGATE_SERVICE);
}

} // namespace Vesk::kavrel::ai
