// The one place where characters get paths (component 10): queued requests served a few per AI
// step, the registry of the paths handed out, the level's static paths, the portal distance
// table and the search's scratch storage with its lock.
//
// Declared here for the navigation's users; the path manager itself is not built yet, so the
// component's slot holds the factory's placeholder.
#pragma once

#include <cstdint>
#include <vector>

#include "AI/AI_Component.h"
#include "AI/AI_ComponentFactory.h"
#include "AI/AI_WayPoint.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Object;
class IField;
class IPath;
class Network;

// Which waypoint a path may start from: the direction (x and z) and the fallback waypoint.
struct NearestWayPointConstraints
{
    enum Flags : uint32_t
    {
        F_USE_TARGET = 0x01,      // give Target when no waypoint is found
        F_NOT_BEHIND = 0x02,      // keep only waypoints not behind the direction
    };
    Vector3 direction{0.0f, 0.0f, 0.0f};
    const WayPoint* Target = nullptr; // never temporary
    uint32_t flags = 0;
};

// A path request's constraints: the asking object, the start waypoint's constraints and the
// tactical field whose values add to the cost.
struct PathConstraints
{
    Object* asker = nullptr;
    NearestWayPointConstraints nearest;
    IField* field = nullptr;
};

class IPathManager : public IComponent
{
public:
    enum Method : uint32_t
    {
        F_USE_NAVIGATE_CONSTRAINTS = 0x01,
    };
    using IComponent::IComponent;

    virtual void RequestPath(uint32_t requestId, Object* receiver, const Vector3& start, const Vector3& finish,
                             uint32_t method, bool cancelPrevious, const PathConstraints* constraints) = 0;
    virtual IPath* FindPath(const Vector3& start, const Vector3& finish, uint32_t method,
                            const PathConstraints* constraints) = 0;
    virtual void AddPath(IPath* path) = 0;
    virtual float GetPathDistance(const Vector3& from, const Vector3& to) = 0;
};

class PathManager : public IPathManager
{
public:
    static constexpr uint32_t ClassId = COMPONENT_PATH_MANAGER;
    // Requests served per AI step.
    static constexpr uint32_t REQUESTS_PER_STEP = 2;

    // A registered path; flag 0x01 keeps it when nobody else holds it.
    struct Path
    {
        IPath* path = nullptr;
        uint32_t flags = 0;
    };
    // A queued request.
    struct PathFindTask
    {
        Vector3 start;
        Vector3 finish;
        IPath* pPath = nullptr;
        Object* receiver = nullptr;
        uint32_t requestId = 0;
        uint32_t method = 0;
        NearestWayPointConstraints nearest;
        IField* field = nullptr; // one reference held
    };

    // The search's scratch: the records and the open set of a Dijkstra search (a binary heap of
    // waypoints with the cost they were queued at), taken under the manager's lock (after the
    // waypoint search lock).
    struct OpenEntry
    {
        float cost;
        const WayPoint* waypoint;
    };
    struct SearchScratch
    {
        std::vector<PathFindData> records;
        std::vector<const WayPoint*> owners; // the waypoint of each record
        std::vector<OpenEntry> open;
    };

    using IPathManager::IPathManager;
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "path manager"; }

    virtual bool LoadStaticPaths(ILoad* stream);

    CriticalSection& GetLock() { return m_Lock; }
    SearchScratch& GetScratch() { return m_Scratch; }

protected:
    CriticalSection m_Lock;
    SearchScratch m_Scratch;
    std::vector<Path> m_Paths;
    std::vector<PathFindTask> m_PathFindTasks;
    volatile int32_t m_QueueLock = 0;
};

} // namespace Vesk::kavrel::ai
