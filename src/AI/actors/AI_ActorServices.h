// What the actor and the actor manager ask of the level's services: path distances, pending
// path targets and static paths of the path manager, waypoints and reachable points of the
// navigation, the NPCs of the Space, the tactical service's answers, the
// sense machine's watched pairs and the camouflage analyzer's view of a player's disguise.
// Each service's component implements its interface; the actor finds it in the component's slot,
// and while the slot is empty or holds a component that does not implement it, the actor goes
// without, as it does without the service.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentInSlot.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Anchor;
class IPath;
class ITargetReceiver;
class Object;
class Player;
class WayPoint;

// The path manager (COMPONENT_PATH_MANAGER).
class IActorPaths
{
public:
    static constexpr uint32_t ClassId = COMPONENT_PATH_MANAGER;
    // The length of the way between two points, and between two waypoints.
    virtual float GetPathDistance(const Vector3& from, const Vector3& to) = 0;
    virtual float GetPathDistance(const WayPoint* w1, const WayPoint* w2) = 0;
    // The finish of the object's latest queued request, when it has one.
    virtual bool GetPendingTarget(const Object* object, Vector3& finish) = 0;
    // A new registered path walking the level's named path, or null.
    virtual IPath* CreateStaticPath(const char* name) = 0;

protected:
    ~IActorPaths() = default;
};

// The navigation (COMPONENT_NAVIGATE_SERVICE).
class IActorNavigation
{
public:
    static constexpr uint32_t ClassId = COMPONENT_NAVIGATE_SERVICE;
    // The nearest unblocked waypoint with every bit of the mask near the point, or null.
    virtual const WayPoint* FindNearestWayPoint(const Vector3& point, uint32_t mask) = 0;
    // A point of the waypoints' ways the point reaches (projected to their height with project).
    virtual bool GetReachablePoint(const Vector3& point, bool project, Vector3& out) = 0;

protected:
    ~IActorNavigation() = default;
};

// The NPCs of the Space (COMPONENT_SPACE).
class IActorSpace
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SPACE;
    virtual void RemoveNpc(Object* npc, int32_t node) = 0;
    virtual int32_t FindNpcsInBox(const Box3& box, Object** out, int32_t maximum) = 0;

protected:
    ~IActorSpace() = default;
};

// The tactical service's answers (COMPONENT_TACTICAL_SERVICE).
class IActorTactics
{
public:
    static constexpr uint32_t ClassId = COMPONENT_TACTICAL_SERVICE;
    struct Result
    {
        bool found = false;
        Vector3 point{0.0f, 0.0f, 0.0f};
    };
    // The newest valid answer to the receiver's queries.
    virtual Result GetResult(ITargetReceiver* receiver) = 0;

protected:
    ~IActorTactics() = default;
};

// The sense machine (COMPONENT_SENSE_MACHINE): the pairs of an actor and the object it watches,
// whose sight the machine checks.
class IActorSenses
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SENSE_MACHINE;
    virtual void AddSeeCustomActorPair(Actor* receiver, Object* source) = 0;
    virtual void RemoveSeeCustomActorPair(Actor* receiver, Object* source) = 0;

protected:
    ~IActorSenses() = default;
};

// The camouflage analyzer (COMPONENT_CAMOUFLAGE_ANALYZER): how far the actor has seen through the
// player's disguise.
class IActorCamouflage
{
public:
    static constexpr uint32_t ClassId = COMPONENT_CAMOUFLAGE_ANALYZER;
    // The progress of the actor's decamouflage of the player (0 none); aggression, when given,
    // receives whether it is an aggressive one.
    virtual float GetDecamouflageProgress(Actor* actor, Player* player, bool* aggression) = 0;
    // Whether the actor has seen through the disguise; progress and aggression as above.
    virtual bool IsDecamouflaged(Actor* actor, Player* player, float* progress, bool* aggression) = 0;
    virtual bool IsAggressiveDecamouflage(Actor* actor, Player* player) = 0;

protected:
    ~IActorCamouflage() = default;
};

} // namespace Vesk::kavrel::ai
