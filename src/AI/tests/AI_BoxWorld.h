// A level for AI tests whose world is a set of axis-aligned boxes: rays stop at the first face they
// enter, rooms are boxes with ids (outside them the world answers "outdoors"). The manager takes the
// level directly.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_IManager.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

namespace Vesk::kavrel::ai::testkit
{

// A world of axis-aligned boxes: rays stop at the first face they enter; rooms are boxes with ids.
class BoxWorld : public SimpleWorld, public ITraceCollision
{
public:
    std::vector<Box3> solids;
    // Ordered by id, so where rooms overlap GetPointArea answers the lowest id that contains the
    // point.
    std::map<uint32_t, Box3> rooms;

    // The world is its own trace context, whatever the argument.
    ITraceCollision* GetTraceContext(uint32_t) override { return this; }
    WorldHandle GetPointArea(const Vector3& p) override
    {
        for (const auto& [id, box] : rooms)
            if (Inside(box, p))
                return id;
        return AREA_OUTSIDE;
    }
    // A room's persistent id is its handle.
    int32_t GetAreaID(WorldHandle area) override { return rooms.count(area) != 0 ? int32_t(area) : -1; }
    WorldHandle FindAreaByID(int32_t id) override
    {
        // The sign is checked before the cast, since a negative id would turn into a large
        // unsigned handle.
        return id >= 0 && rooms.count(WorldHandle(id)) != 0 ? WorldHandle(id) : WorldHandle(VESK_INVALID);
    }
    bool IsPointInArea(WorldHandle area, const Vector3& p) override
    {
        auto it = rooms.find(area);
        return it != rooms.end() && Inside(it->second, p);
    }
    void GetAreaBox(WorldHandle area, Box3& out) override
    {
        // An unknown room leaves the caller's box unchanged.
        auto it = rooms.find(area);
        if (it != rooms.end())
            out = it->second;
    }

    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t, TraceResult& result,
                  const TraceFilter*, INode* const*) override
    {
        // Cleared before the cast, so a miss leaves no stale node or surface; position and normal
        // are written only on a hit.
        result.HitNode = nullptr;
        result.Surface = nullptr;
        Vector3 at, normal;
        if (!Cast(start, direction, length, at, normal))
            return false;
        result.Position = at;
        // Normal is a pointer the caller may leave null when it has no use for it.
        if (result.Normal != nullptr)
            *result.Normal = normal;
        return true;
    }
    bool TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t, int32_t,
                          const void** surface, Vector3* hitPoint, TraceSurfaceFilter, const TraceFilter*) override
    {
        // Boxes have no surface data, so this is null on a hit too. The filters are ignored: every
        // solid can stop the ray.
        if (surface != nullptr)
            *surface = nullptr;
        Vector3 at, normal;
        if (!Cast(start, direction, length, at, normal))
            return false;
        if (hitPoint != nullptr)
            *hitPoint = at;
        return true;
    }

    static bool Inside(const Box3& b, const Vector3& p)
    {
        // Faces belong to the box, so a point exactly on one is inside.
        return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
               p.z <= b.max.z;
    }

private:
    // The nearest entry into a solid along the ray (rays that start inside one pass it).
    bool Cast(const Vector3& s, const Vector3& d, float length, Vector3& at, Vector3& normal) const
    {
        // Distances are multiples of d, so length is a world distance only when d has unit length.
        float best = length;
        bool hit = false;
        for (const Box3& b : solids)
        {
            // A start exactly on a face counts as inside, so a ray leaving a wall's surface is not
            // stopped by that wall.
            if (Inside(b, s))
                continue;
            // The ray is inside the box between tmin and tmax; each axis narrows this span, and an
            // empty span is a miss.
            float tmin = 0.0f, tmax = length;
            int axis = -1;
            float sign = 0.0f;
            const float o[3] = {s.x, s.y, s.z}, v[3] = {d.x, d.y, d.z};
            const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
            bool miss = false;
            for (int k = 0; k < 3 && !miss; ++k)
            {
                // A ray parallel to this pair of faces never crosses them, so it misses unless it
                // already runs between them; this also avoids dividing by almost zero.
                if (std::fabs(v[k]) < 1e-9f)
                {
                    miss = o[k] < lo[k] || o[k] > hi[k];
                    continue;
                }
                // For a box from 2 to 4, a ray from 6 going -1 gives t1 = 4 and t2 = 2. Swapped,
                // it enters at 2 through the upper face, so the normal points to +1.
                float t1 = (lo[k] - o[k]) / v[k], t2 = (hi[k] - o[k]) / v[k];
                float face = -1.0f;
                if (t1 > t2)
                {
                    std::swap(t1, t2);
                    face = 1.0f;
                }
                // The latest entry over the axes is where the ray really enters the box. On an
                // exact tie at an edge the earlier axis keeps the normal.
                if (t1 > tmin)
                {
                    tmin = t1;
                    axis = k;
                    sign = face;
                }
                // A box behind the start has a negative exit, which puts tmax below tmin and makes
                // it a miss.
                tmax = std::min(tmax, t2);
                miss = tmin > tmax;
            }
            // Without an entry axis there is no face to report. A solid at the same distance as
            // the best so far replaces it, and a face exactly at length still counts as a hit.
            if (miss || axis < 0 || tmin > best)
                continue;
            best = tmin;
            hit = true;
            normal = Vector3(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
        }
        // On a miss the outputs stay as they were, so callers must check the result first.
        if (hit)
            at = s + d * best;
        return hit;
    }
};

class BoxLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
    IWorld* GetWorld() const override { return world; }
    // Not owned, and null until a test assigns it; the world must outlive its use through the
    // level.
    IWorld* world = nullptr;
};

class LevelManager : public Manager
{
public:
    explicit LevelManager(ComponentFactory* factory) : Manager(factory) {}
    // Stores the pointer and does nothing else, so the level must stay alive while the manager
    // uses it.
    void SetLevel(ILevel* level) { m_Level = level; }
};

} // namespace Vesk::kavrel::ai::testkit
