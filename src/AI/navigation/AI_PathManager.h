// The one place where characters get paths (component 10): queued requests served a few per AI
// step, the registry of the paths handed out, the level's static paths, the portal distance
// table and the search's scratch storage with its lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/npc/AI_NpcPathTable.h"
#include "Core/CriticalSection.h"
#include "Math/OBB.h"
#include "Math/Vector3.h"

namespace Vesk
{
class RenderServer;
class DebugOutputDevice;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Object;
class IField;
class IPath;
class Network;
class WayPointList;

// Which waypoint a path may start from: the direction (x and z) and the fallback waypoint.
struct NearestWayPointConstraints
{
    enum Flags : uint32_t
    {
        F_USE_TARGET = 0x01, // give Target when no waypoint is found
        F_NOT_BEHIND = 0x02, // keep only waypoints not behind the direction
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

    virtual void RequestPath(uint32_t requestId, Object* receiver, const Vector3& start,
                             const Vector3& finish, uint32_t method, bool cancelPrevious,
                             const PathConstraints* constraints) = 0;
    virtual IPath* FindPath(const Vector3& start, const Vector3& finish, uint32_t method,
                            const PathConstraints* constraints) = 0;
    virtual void AddPath(IPath* path) = 0;
    virtual float GetPathDistance(const Vector3& from, const Vector3& to) = 0;
};

// A named polyline of the level (a patrol route): `count` consecutive points of the point table.
struct StaticPath
{
    static constexpr uint32_t NAME_LENGTH = 16;
    char name[NAME_LENGTH + 1] = {};
    uint16_t length = 0;
    uint32_t first = 0; // index into the point table
    int32_t count = 0;  // at least 2
    uint32_t closed = 0;
};

class PathManager : public IPathManager, public INpcPathTable, public IActorPaths
{
public:
    static constexpr uint32_t ClassId = COMPONENT_PATH_MANAGER;
    // Requests served per AI step.
    static constexpr uint32_t REQUESTS_PER_STEP = 2;
    // Entries of the registry and the queue kept in place; beyond, removal keeps the order.
    static constexpr size_t INLINE_ENTRIES = 64;
    static constexpr uint32_t SAVE_TAG = 0x48544150; // 'PATH'
    // Bytes of a path record in the level's path chunk.
    static constexpr uint32_t CHUNK_PATH_RECORD = 44;
    // The most stretches of a path across networks (portals + 1 stays below it).
    static constexpr uint32_t MAX_STRETCHES = 255;

    // A registered path; flag 0x01 keeps it when nobody else holds it.
    struct Path
    {
        IPath* path = nullptr;
        uint32_t flags = 0;
    };
    enum PathFlags : uint32_t
    {
        PATH_KEEP = 0x01,
    };
    // A queued request.
    struct PathFindTask
    {
        Vector3 start{0.0f, 0.0f, 0.0f};
        Vector3 finish{0.0f, 0.0f, 0.0f};
        IPath* pPath = nullptr;
        Object* receiver = nullptr;
        uint32_t requestId = 0;
        uint32_t method = 0;
        NearestWayPointConstraints nearest;
        IField* field = nullptr; // one reference held
    };

    // The search's scratch: the records and the open set of a Dijkstra search (a binary heap of
    // records with the cost they were queued at, eight bytes an entry), taken under the manager's
    // lock (after the waypoint search lock).
    struct OpenEntry
    {
        float cost;
        uint32_t record; // index into the records and their owners
    };
    struct SearchScratch
    {
        std::vector<PathFindData> records;
        std::vector<const WayPoint*> owners; // the waypoint of each record
        std::vector<OpenEntry> open;
    };

    explicit PathManager(Manager* manager);
    ~PathManager() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "path manager"; }
    void UpdateAsync() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // Kinds 0 and 1: the object named by the first value goes away; its queued requests go
    // unanswered. Every kind goes on to the fields of the queued requests.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // ---- requests and the registry ----
    void RequestPath(uint32_t requestId, Object* receiver, const Vector3& start, const Vector3& finish,
                     uint32_t method, bool cancelPrevious, const PathConstraints* constraints) override;
    IPath* FindPath(const Vector3& start, const Vector3& finish, uint32_t method,
                    const PathConstraints* constraints) override;
    void AddPath(IPath* path) override;
    float GetPathDistance(const Vector3& from, const Vector3& to) override;

    // The finish of the object's latest queued request.
    bool GetPendingTarget(const Object* object, Vector3& finish) final;
    IPath* GetPath(int32_t index) const override;
    int32_t GetPathIndex(const IPath* path) const override;
    uint32_t GetPathCount() const override { return uint32_t(m_Paths.size()); }
    uint32_t GetQueuedCount();
    void CollectUnusedPaths();
    void ProcessPathFindTasks(uint32_t budget);

    // ---- static paths ----
    // Reads the body of the level's path chunk; false, with a warning and the tables as they
    // were, for a chunk that does not hold together.
    virtual bool LoadStaticPaths(ILoad* stream);
    bool LoadStaticPathsFromBytes(const uint8_t* data, size_t size);
    const StaticPath* FindStaticPath(const char* name) const;
    // A new registered path walking the static path (its only reference is the registry's).
    IPath* CreateStaticPath(const char* name) final;
    uint32_t GetNumStaticPaths() const { return uint32_t(m_StaticPaths.size()); }
    const StaticPath& GetStaticPath(uint32_t index) const { return m_StaticPaths[index]; }
    const Vector3* GetStaticPathPoints(const StaticPath& path) const
    {
        return &m_StaticPathPoints[path.first];
    }
    uint32_t GetNumStaticPathPoints() const { return uint32_t(m_StaticPathPoints.size()); }

    // ---- path search ----
    float GetPathDistance(const Vector3& point, const WayPoint* w);
    float GetPathDistance(const WayPoint* w1, const WayPoint* w2) final;
    float GetPortalDistance(const WayPoint* p1, const WayPoint* p2);
    // The portal table and the search scratch for the level's networks.
    void InitPortalNetworkTable();
    uint32_t GetPortalNetworkTableSize() const { return m_PortalNetworkTableSize; }
    // The cached entry of the table (-1 not known), for tests and the overlay.
    float GetPortalTableEntry(uint32_t i, uint32_t j) const;

    WayPointList* BuildWayPointList(const Vector3& start, const Vector3& finish, uint32_t method,
                                    const PathConstraints* constraints);
    WayPointList* FindWayPointList(const WayPoint* w1, const WayPoint* w2, uint32_t method, IField* field);
    WayPointList* FindInNetwork(const Network* network, const WayPoint* w1, const WayPoint* w2,
                                uint32_t filter, IField* field);
    WayPointList* FindAcrossNetworks(const WayPoint* start, const WayPoint* finish, IField* field);
    WayPointList* FindPortalPath(const WayPoint* start, const WayPoint* finish, IField* field);
    const WayPoint* FindCommonPortal(const WayPoint* w1, const WayPoint* w2, IField* field);

    // ---- detours ----
    bool IsBlockedByObstacles(const WayPointList* list);
    bool AvoidObstacles(WayPointList* list, uint32_t method, const PathConstraints* constraints);
    bool IsBlockedByActors(const WayPointList* list, const Object* asker);
    void AvoidActors(WayPointList* list, uint32_t method, const PathConstraints* constraints);
    // Where the segment p1-p2 enters and leaves the box; false when it misses it.
    static bool GetBoxEntryExit(Vector3& entry, Vector3& exit, const Vector3& p1, const Vector3& p2,
                                const OBB& box);

    CriticalSection& GetLock() { return m_Lock; }
    SearchScratch& GetScratch() { return m_Scratch; }

    // The AI view of the debug overlay (console variable "ai_draw_navigation"): the waypoint
    // graph, the obstacles, the level's patrol and the path last shown.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);
    // The view's lines, each handed to line(from, to, colour): every link of the graph once, the
    // twelve edges of each obstacle, and the segments of the patrol and the shown path.
    using ViewLine = void (*)(void* context, const Vector3& from, const Vector3& to, uint32_t colour);
    void ForEachViewLine(ViewLine line, void* context);
    // A path the view shows besides the patrol (held while shown; null: none).
    void ShowPath(IPath* path);
    bool IsViewOn() const;

protected:
    // Removal by the registry's and the queue's rule: while they fit in place the last entry
    // takes the freed slot; beyond, the later entries move down.
    template <class T> static void RemoveAt(std::vector<T>& entries, size_t index);
    void ClearStaticPaths();

    CriticalSection m_Lock;
    std::vector<Path> m_Paths;
    std::vector<PathFindTask> m_PathFindTasks;
    std::vector<StaticPath> m_StaticPaths;
    std::vector<Vector3> m_StaticPathPoints;
    SearchScratch m_Scratch;
    std::vector<float> m_PortalNetworkTable;
    uint32_t m_PortalNetworkTableSize = 0;
    // The queue lock: taken by a compare-exchange loop that yields between tries; 0 when free.
    std::atomic<int32_t> m_QueueLock{0};
    // The view's paths: the first closed static path and the one last shown, one reference each.
    IPath* m_ViewPatrol = nullptr;
    IPath* m_ViewShown = nullptr;
};

// Distance between AI positions: across the ground alone while the heights differ by less than 30.
float NavDistance(const Vector3& a, const Vector3& b);

} // namespace Vesk::kavrel::ai
