// The world's trace queries: one instance per thread slot, handed out by the world
// (IWorld::GetTraceContext). Every operation runs on the instance of the caller's slot; an
// instance never runs two queries at once.
//
// The trace service of the terrain world fills these slots. The answers here serve a world
// without one: nothing is hit or collected, a move is not blocked, a queued trace is refused, and
// a path between two points is their straight distance (no rooms known).
#pragma once

#include "Math/Vector3.h"
#include "World/Area.h"

#include <cstdint>

namespace Vesk
{

struct QTreeData;
class INode;
class TWorldModel;

// The in/out record of the nearest-hit traces.
struct TraceResult
{
    Vector3 Position{0.0f, 0.0f, 0.0f}; // the hit point (written on a hit only)
    Vector3* Normal = nullptr;          // receives the unit hit normal when not null
    const void* Surface = nullptr;      // the hit face's surface description, or null
    int32_t Part = 0;                   // the model mesh (or controller value) that was hit
    INode* HitNode = nullptr;
    TWorldModel* HitObject = nullptr;
    uint32_t HitFlags = 0;
    uint32_t User[2] = {0, 0}; // the caller's own words; the traces never touch them
};

struct TraceFilter
{
    uint32_t Flags = 0;
    uint32_t Categories = 127; // only the low byte is read
    uint32_t Mask1 = VESK_INVALID;
    uint32_t Mask2 = VESK_INVALID;
};

// Asked for each portal a room query meets: the point the query comes from, the portal's centre,
// the portal's side (0 open, 1 closed), its value 0..1 and, in and out, the budget left at the
// from point and at the portal. Non-zero lets the query through.
using PortalPassCallback = uint8_t (*)(const Vector3* from, const Vector3* portalCentre, uint8_t side,
                                       float value, float* budget);

// Asked by CheckSphere for each collision-controller node it touches.
class ISweepTouchCallback
{
public:
    virtual ~ISweepTouchCallback() = default;
    virtual uint8_t OnTouch(INode* node, float radius, const Vector3& start, const Vector3& end,
                            uint8_t* flag) = 0;
};

// Whether the ray passes faces of the surface (see-through).
using TraceSurfaceFilter = uint8_t (*)(const void* surface);

class ITraceCollision
{
public:
    // Slots in order.
    // Whether the ellipsoid can move from start to end; out receives where it stops.
    virtual bool CheckQuad(const Vector3& radii, const Vector3& start, const Vector3& end, Vector3* out,
                           int32_t mask, uint32_t unused, const TraceFilter* filter)
    {
        (void)radii, (void)start, (void)mask, (void)unused, (void)filter;
        if (out != nullptr)
            *out = end;
        return true;
    }
    virtual bool CheckSphere(float radius, const Vector3& start, const Vector3& end, Vector3* out,
                             int32_t mask, ISweepTouchCallback* callback, const TraceFilter* filter)
    {
        (void)radius, (void)start, (void)mask, (void)callback, (void)filter;
        if (out != nullptr)
            *out = end;
        return true;
    }
    virtual int32_t CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t mask,
                                 int32_t includeTriggers, const TraceFilter* filter)
    {
        (void)box, (void)out, (void)capacity, (void)mask, (void)includeTriggers, (void)filter;
        return 0;
    }
    // The objects behind the items: scene nodes and world models.
    virtual int32_t CollectObjects(const Box3& box, void** out, int32_t capacity, int32_t mask,
                                   const void* exclude, int32_t includeTriggers, const TraceFilter* filter)
    {
        (void)box, (void)out, (void)capacity, (void)mask, (void)exclude, (void)includeTriggers, (void)filter;
        return 0;
    }
    virtual int32_t CollectRoomObjects(const Vector3* point, float radius, void** out, int32_t capacity,
                                       int32_t mask, PortalPassCallback callback, const void* exclude,
                                       float* distances)
    {
        (void)point, (void)radius, (void)out, (void)capacity, (void)mask, (void)callback, (void)exclude;
        (void)distances;
        return 0;
    }
    // The length of the cheapest way from one point to the other through the rooms and their
    // portals, at most the maximum; entry receives where the way enters the target's room. A hint
    // of AREA_NONE lets the query find the area at the point, AREA_OUTSIDE means outdoors.
    virtual float GetAreaPathDistance(const Vector3* from, const Vector3* to, float maxDistance,
                                      PortalPassCallback callback, AreaHandle fromHint, AreaHandle toHint,
                                      Vector3* entry)
    {
        (void)callback, (void)fromHint, (void)toHint;
        if (from == nullptr || to == nullptr)
            return maxDistance;
        if (entry != nullptr)
            *entry = *to;
        const float d = (*from - *to).GetLength();
        return d < maxDistance ? d : maxDistance;
    }
    virtual bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                          TraceResult& result, const TraceFilter* filter, INode* const* ignore)
    {
        (void)start, (void)direction, (void)length, (void)mask, (void)filter, (void)ignore;
        result.Surface = nullptr;
        result.HitNode = nullptr;
        return false;
    }
    virtual bool TraceRayInAreas(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                 TraceResult& result, AreaHandle startArea, AreaHandle endArea,
                                 const TraceFilter* filter)
    {
        (void)start, (void)direction, (void)length, (void)mask, (void)startArea, (void)endArea, (void)filter;
        result.Surface = nullptr;
        result.HitNode = nullptr;
        return false;
    }
    virtual bool TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                  int32_t firstSet, const void** surface, Vector3* hitPoint,
                                  TraceSurfaceFilter surfaceFilter, const TraceFilter* filter)
    {
        (void)start, (void)direction, (void)length, (void)mask, (void)firstSet, (void)hitPoint,
            (void)surfaceFilter;
        (void)filter;
        if (surface != nullptr)
            *surface = nullptr;
        return false;
    }
    virtual bool TraceRayFilteredInAreas(const Vector3& start, const Vector3& direction, float length,
                                         int32_t mask, int32_t firstSet, const void** surface,
                                         Vector3* hitPoint, TraceSurfaceFilter surfaceFilter,
                                         AreaHandle startArea, AreaHandle endArea, const TraceFilter* filter)
    {
        (void)start, (void)direction, (void)length, (void)mask, (void)firstSet, (void)hitPoint,
            (void)surfaceFilter;
        (void)startArea, (void)endArea, (void)filter;
        if (surface != nullptr)
            *surface = nullptr;
        return false;
    }
    // A request handle, or VESK_INVALID when none can be taken. Only the cull thread's instance
    // (slot 1) answers its queue; the others refuse. A handle names one request of the instance
    // that gave it (not its address) and is good for one successful fetch.
    virtual uint32_t QueueTrace(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                uint32_t unused, const uint32_t* options)
    {
        (void)start, (void)direction, (void)length, (void)mask, (void)unused, (void)options;
        return VESK_INVALID;
    }
    // False while the request is not done, and for a handle this instance did not give or that
    // was fetched already; a done request is fetched once.
    virtual bool FetchQueuedTrace(uint32_t request, uint8_t* hit, TraceResult& result)
    {
        (void)request, (void)hit, (void)result;
        return false;
    }
    virtual ~ITraceCollision() = default;
};

} // namespace Vesk
