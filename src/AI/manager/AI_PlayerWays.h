// The Space (component 20) and the navigation service (component 18) as the AI player asks them:
// the NPC in his way, the waypoint he stands at and whether a way to a point is a simple one.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Object;
class WayPoint;

class IPlayerSpace
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SPACE;
    // The first NPC near the segment from start along vector, or null.
    virtual Object* FindNpcInWay(const Vector3& start, const Vector3& vector) = 0;

protected:
    ~IPlayerSpace() = default;
};

class IPlayerWays
{
public:
    static constexpr uint32_t ClassId = COMPONENT_NAVIGATE_SERVICE;
    // The nearest reachable waypoint to the point, else the nearest visible one, else the nearest
    // one (any mask), or null.
    virtual const WayPoint* FindStandingWayPoint(const Vector3& point) = 0;
    // Whether the straight way between the points is a simple one (the default method).
    virtual bool IsSimpleWayBetween(const Vector3& from, const Vector3& to) = 0;

protected:
    ~IPlayerWays() = default;
};

} // namespace Vesk::kavrel::ai
