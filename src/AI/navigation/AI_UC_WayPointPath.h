// A path over a waypoint list: not the straight polyline but a chain of smooth curves, one
// around each waypoint from the middle of the leg before it to the middle of the leg after it,
// with a place on the chain that moves on as the character overtakes it.
#pragma once

#include <cstdint>

#include "AI/actors/AI_UC_Path.h"
#include "AI/navigation/AI_WayPointList.h"

namespace Vesk::kavrel::ai
{

// A place on a waypoint path's chain of curves.
struct PathLocation
{
    WayPointListNode* first = nullptr;
    WayPointListNode* last = nullptr;
    WayPointListNode* next = nullptr;
    WayPointListNode* current = nullptr;
    WayPointListNode* previous = nullptr; // the list head when there is none
    float m_fLocalTime = 0.0f;            // 0..1 on the current curve
    float closestTime = -1.0f;            // where the curve comes closest to its waypoint; -1 not known
    bool finished = false;
    bool looped = false;

    float GetLocalTime() const { return m_fLocalTime; }
};

class WayPointPath : public IPath
{
public:
    // A path over the list (at least 2 waypoints), which it takes over; AI dynamic memory.
    static WayPointPath* Create(WayPointList* list, bool looped);

    void Update(const Vector3& position, const Vector3& facing) override;
    void Restart() override;
    void RestartNear(const Vector3& position, const Vector3& facing) override;
    void DebugDraw(const Vector3& position, float unused, DebugOutputDevice* device) override;
    int32_t ForEachWayPoint(const std::function<void(const Vector3&)>& visit) override;
    float GetCurvature() override;
    const WayPoint* GetWayPoint() const override;
    int32_t Sample(Vector3* points, int32_t count) override;
    WayPointList* GetWayPointList() override { return m_Path; }
    bool Save(ISave* stream, void* context) override;
    bool Load(ILoad* stream, void* context) override;
    void Destroy() override;

    // A looped path starts again; any other is complete.
    virtual void Finish();
    virtual void ComputeLength();

    const PathLocation& GetLocation() const { return m_Location; }

protected:
    WayPointPath(WayPointList* list, bool looped);
    ~WayPointPath() override;

    WayPointList* m_Path = nullptr;
    PathLocation m_Location;
};

} // namespace Vesk::kavrel::ai
