// What a character walks along: a reference-counted path that, updated every step with the
// character's position and facing, tells where on it the character is expected, which point
// ahead to steer to and when it has arrived. A looped path (a patrol) starts again instead.
// Paths are held from the AI thread and the service thread, so the count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
class DebugOutputDevice;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class WayPoint;
class WayPointList;
class IPath;

// Requesters are told a path request's result through IPathReceiver (AI_Object.h), a base of
// every AI object.
class IPath
{
public:
    explicit IPath(bool looped) : m_bLooped(looped) {}

    // One step of the character at `position` facing `facing`.
    virtual void Update(const Vector3& position, const Vector3& facing) = 0;
    virtual void Restart() = 0;
    // Moves to the place of the path nearest the position, then updates.
    virtual void RestartNear(const Vector3& position, const Vector3& facing) = 0;
    virtual void DebugDraw(const Vector3& position, float unused, DebugOutputDevice* device) = 0;
    // Calls the function with each waypoint position in order; 0.
    virtual int32_t ForEachWayPoint(const std::function<void(const Vector3&)>& visit) = 0;
    virtual float GetCurvature() = 0;
    // The waypoint being approached.
    virtual const WayPoint* GetWayPoint() const { return nullptr; }
    // Points of the path from the current place on, one per step; their number.
    virtual int32_t Sample(Vector3* points, int32_t count) = 0;
    virtual WayPointList* GetWayPointList() = 0;
    virtual bool Save(ISave* stream, void* context) = 0;
    virtual bool Load(ILoad* stream, void* context) = 0;
    // Destructor, then the memory goes back where it came from.
    virtual void Destroy() = 0;
    virtual ~IPath();

    void AddRef() { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
    // Gives up one reference; the last one destroys the path.
    static void Release(IPath* path);
    uint16_t GetRefCount() const { return m_nRefs.load(std::memory_order_relaxed); }

    bool IsComplete() const { return m_bComplete; }
    bool IsLooped() const { return m_bLooped; }

    float m_fLength = 0.0f;
    Vector3 m_vPosition{0.0f, 0.0f, 0.0f};
    Vector3 m_vTarget{0.0f, 0.0f, 0.0f};
    const Vector3* m_vStart = nullptr;
    const Vector3* m_vFinish = nullptr;
    Vector3 m_vDirection{0.0f, 0.0f, 0.0f};
    float m_fDistance = 0.0f;
    Box3 m_Box{};
    const WayPoint* m_WayPoint = nullptr;
    bool m_bComplete = false;
    bool m_bLooped = false;

protected:
    std::atomic<uint16_t> m_nRefs{1};
};

} // namespace Vesk::kavrel::ai
