// The AI's spatial index (component 20): one quad tree over the level's ground plane (x and z)
// whose nodes hold, side by side, waypoints, NPCs, other AI objects, doors, the sense machine's
// objects, dynamic obstacles, path corridors and anchors. Entries are placed by their position
// or box across the ground; an entry on a split line stays in the parent. Queries walk the tree
// breadth first (a node's entries before its children's), write into the caller's array and stop
// at its maximum.
//
// Locks: the component lock (Lock / the removals of NPCs, objects, doors and sense objects), then
// the tree lock inside every tree operation. Both are recursive.
#pragma once

#include <cstdint>
#include <vector>

#include "AI/manager/AI_PlayerWays.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Object.h"
#include "AI/npc/AI_NpcSpace.h"
#include "AI/perception/AI_SenseSpace.h"
#include "Core/CriticalSection.h"
#include "Math/OBB.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class WayPoint;
class Anchor;
class Door;
class SenseObject;
struct DynamicObstacle;

// The entry tests of the queries: true keeps the entry.
using WayPointTest = bool (*)(const WayPoint* waypoint, const void* data);
using ObjectEntryTest = bool (*)(const Object* object, const void* data);
using DoorTest = bool (*)(const Door* door, const void* data);
using ObstacleTest = bool (*)(const DynamicObstacle* obstacle, const void* data);
using CorridorTest = bool (*)(const OBB& corridor, const void* data);
using AnchorTest = bool (*)(const Anchor* anchor, const void* data);

class Space : public IComponent, public ISpaceIndex, public ISenseSpace, public INpcSpace, public IPlayerSpace
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SPACE;
    static constexpr float CELL_SIZE = 140.0f;
    // The most levels a level box may ask for; deeper trees are capped with a warning.
    static constexpr uint32_t MAX_LEVELS = 9;

    explicit Space(Manager* manager);
    ~Space() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "space"; }
    void Lock(bool lock) override;
    // The Space keeps nothing of its own in a save: its entries come back with their holders.
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    // Kind 0: an AI object goes away and leaves the tree.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // Builds the tree over the box (cell size 140); entries inserted before are inserted again.
    void SetBounds(const Box3& box);
    bool IsBuilt() const { return m_Built; }
    uint32_t GetNodeCount() const;
    uint32_t GetLevelCount() const { return m_Levels; }

    // ---- waypoints: counted first, then inserted into one pool of the counted size ----
    bool CountWayPoint(const WayPoint* waypoint);
    bool Insert(const WayPoint* waypoint);

    // ---- NPCs and plain objects (ISpaceIndex for the objects) ----
    int32_t InsertNpc(Object* npc) override;
    int32_t UpdateNpc(Object* npc, int32_t node) override;
    void RemoveNpc(Object* npc, int32_t node) override;
    int32_t InsertPlainObject(Object* object);
    int32_t UpdatePlainObject(Object* object, int32_t node);
    void RemovePlainObject(Object* object, int32_t node);
    int32_t InsertObject(Object* object) override;
    int32_t UpdateObject(Object* object, int32_t entryId) override;
    void RemoveObject(Object* object, int32_t entryId) override;

    // ---- doors, sense objects, obstacles, path corridors, anchors ----
    int32_t InsertDoor(Door* door, const Box3& box);
    void RemoveDoor(Door* door, int32_t node);
    int32_t InsertSenseObject(SenseObject* object, const Box3& box) override;
    void RemoveSenseObject(SenseObject* object, int32_t node) override;
    int32_t InsertObstacle(DynamicObstacle* obstacle);
    bool RemoveObstacle(DynamicObstacle* obstacle, int32_t node);
    bool InsertPathCorridor(const OBB& corridor);
    // The largest x and z extents of the corridors inserted so far (y not used).
    const Vector3& GetLargestCorridor() const { return m_LargestCorridor; }
    bool InsertAnchor(Anchor* anchor, const Vector3& position);
    // Lets go of every anchor (their owner is about to free them).
    void RemoveAllAnchors();

    // ---- box queries (a null test keeps every entry) ----
    int32_t FindWayPointsInBox(const Box3& box, const WayPoint** out, int32_t maximum, WayPointTest test = nullptr,
                               const void* data = nullptr);
    // Waypoints inside an oriented box (its world box, then the box itself).
    int32_t FindWayPointsInObb(const OBB& box, WayPoint** out, int32_t maximum);
    // Portals, waypoints with a GUID, and blocked waypoints.
    int32_t FindMarkedWayPointsInBox(const Box3& box, const WayPoint** out, int32_t maximum);
    int32_t FindNpcsInBox(const Box3& box, Object** out, int32_t maximum) override;
    // NPCs the test does not reject (it names what to skip).
    int32_t FindNpcsInBoxFiltered(const Box3& box, Object** out, int32_t maximum, ObjectEntryTest skip,
                                  const void* data = nullptr);
    int32_t FindNpcsOnSegment(const Vector3& start, const Vector3& vector, Object** out, int32_t maximum,
                              ObjectEntryTest test = nullptr, const void* data = nullptr) override;
    int32_t FindActorsOnSegment(const Vector3& start, const Vector3& vector, Object** out, int32_t maximum) override;
    Object* FindNpcInWay(const Vector3& start, const Vector3& vector) override;
    uint32_t FindObjectsInBox(const Box3& box, Object** out, uint32_t capacity, ObjectTest accept,
                              ObjectTest reject, const Vector3& point) override;
    int32_t FindObjectsInBoxFiltered(const Box3& box, Object** out, int32_t maximum, ObjectEntryTest keep,
                                     const void* data = nullptr);
    // AI objects whose box overlaps the box and that the object's own test accepts.
    int32_t CollectObjects(const Box3& box, Object** out, int32_t maximum, ObjectTest accept);
    int32_t FindDoorsInBox(const Box3& box, Door** out, int32_t maximum) override;
    int32_t FindDoorsInBoxFiltered(const Box3& box, Door** out, int32_t maximum, DoorTest test,
                                   const void* data = nullptr);
    // Doors between a room and the outside (exactly one room side is -1).
    int32_t FindOuterDoorsInBox(const Box3& box, Door** out, int32_t maximum);
    int32_t FindDoorsOnSegment(const Vector3& start, const Vector3& end, Door** out, int32_t maximum);
    int32_t FindObstaclesInBox(const Box3& box, DynamicObstacle** out, int32_t maximum, ObstacleTest test = nullptr,
                               const void* data = nullptr);
    int32_t FindObstaclesOnSegment(const Vector3& start, const Vector3& end, DynamicObstacle** out, int32_t maximum,
                                   ObstacleTest test = nullptr, const void* data = nullptr);
    int32_t FindCorridorsInBox(const Box3& box, const OBB** out, int32_t maximum, CorridorTest test = nullptr,
                               const void* data = nullptr);
    int32_t FindAnchorsInBox(const Box3& box, Anchor** out, int32_t maximum, AnchorTest test = nullptr,
                             const void* data = nullptr);
    int32_t FindSenseObjectsInBox(const Box3& box, SenseObject** out, int32_t maximum);
    // The sense objects of the nodes whose ground rectangle the segment's projection meets, that
    // the test keeps (it gets the object and the box it was inserted with).
    int32_t FindSenseObjectsOnSegment(const Vector3& start, const Vector3& vector, SenseObject** out,
                                      int32_t maximum, SenseObjectTest test, const void* data) override;

    CriticalSection& GetTreeLock() { return m_TreeLock; }

    struct Node;

private:
    void EnsureBuilt();
    void Build(const Box3& box, float cellSize);
    // The node of a point or a box across the ground, or -1 outside the root.
    int32_t NodeOf(float minX, float minZ, float maxX, float maxZ) const;
    // Breadth first over the nodes the region meets; visit returns false to stop.
    template <class Meets, class Visit> void Walk(Meets meets, Visit visit);
    // A query: under the tree lock, the entries of each met node's list (entries(node)) that
    // keep accepts, as give makes them, breadth first, at most maximum.
    template <class Meets, class Entries, class Keep, class Give, class Out>
    int32_t Collect(Meets meets, Entries entries, Keep keep, Give give, Out* out, int32_t maximum);

    CriticalSection m_Lock;
    CriticalSection m_TreeLock;
    std::vector<Node> m_Nodes;
    uint32_t m_Levels = 0;
    bool m_Built = false;
    Vector3 m_LargestCorridor{0.0f, 0.0f, 0.0f};
    std::vector<const WayPoint*> m_WayPointPool;
    uint32_t m_WayPointCount = 0;  // counted by the first pass
    uint32_t m_WayPointSliced = 0; // pool slots given to nodes' slices
};

} // namespace Vesk::kavrel::ai
