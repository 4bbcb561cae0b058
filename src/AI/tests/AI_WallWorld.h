// A world of solid boxes that stops the world wrapper's rays (every point outside every room),
// the level that hands it to a manager, and the means to set a manager's level, for the fire
// point tests and benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

namespace Vesk::kavrel::ai::testkit
{

// Solid boxes that stop rays; every point lies outside every room.
class WallWorld : public SimpleWorld, public ITraceCollision
{
public:
    std::vector<Box3> walls;

    ITraceCollision* GetTraceContext(uint32_t) override { return this; }
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t, TraceResult& result,
                  const TraceFilter*, INode* const*) override
    {
        result.HitNode = nullptr;
        result.Surface = nullptr;
        return Hits(start, direction, length);
    }
    bool TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t, int32_t,
                          const void** surface, Vector3*, TraceSurfaceFilter, const TraceFilter*) override
    {
        if (surface != nullptr)
            *surface = nullptr;
        return Hits(start, direction, length);
    }

private:
    // Slab test of the segment against each box.
    bool Hits(const Vector3& s, const Vector3& d, float length) const
    {
        for (const Box3& b : walls)
        {
            float t0 = 0.0f, t1 = length;
            const float o[3] = {s.x, s.y, s.z}, v[3] = {d.x, d.y, d.z};
            const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
            bool miss = false;
            for (int k = 0; k < 3 && !miss; ++k)
            {
                if (std::fabs(v[k]) < 1e-9f)
                    miss = o[k] < lo[k] || o[k] > hi[k];
                else
                {
                    float a = (lo[k] - o[k]) / v[k], c = (hi[k] - o[k]) / v[k];
                    if (a > c)
                        std::swap(a, c);
                    t0 = std::max(t0, a);
                    t1 = std::min(t1, c);
                    miss = t0 > t1;
                }
            }
            if (!miss)
                return true;
        }
        return false;
    }
};

class WallLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
    IWorld* GetWorld() const override { return world; }
    IWorld* world = nullptr;
};

// Reaches a manager's level.
struct LevelOf : Manager
{
    static ILevel* IManager::*Level() { return &LevelOf::m_Level; }
};

} // namespace Vesk::kavrel::ai::testkit
