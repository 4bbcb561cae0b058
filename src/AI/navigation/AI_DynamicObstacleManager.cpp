/*
 * Keeps the obstacles on a doubly linked list and mirrors each one in the manager's Space, which
 * finds the waypoints that a box covers. Adding links the obstacle, enters it in the Space and
 * sets RF_BLOCKED on the waypoints inside. Removing takes it out of both, then tests the waypoints
 * around it again against the obstacles that remain. A load restores the list and the Space
 * entries, while the blocking waits for OnLoaded. m_Lock guards the links, the count and the id
 * counter, and is not held during calls into the Space.
 */
#include "AI/navigation/AI_DynamicObstacleManager.h"

#include <cmath>

#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/navigation/AI_Space.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/AssertText.h"
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"

namespace Vesk::kavrel::ai
{

// Save and Load copy the box as raw bytes, so a change of its size would shift every item that
// follows in the stream.
static_assert(sizeof(OBB) == 100, "an obstacle's box is saved as one 100-byte item");

namespace
{
using ObstaclePool = FixPool<DynamicObstacle, 256, 0>;
GlobalObjectWrapper<ObstaclePool, 32> g_Obstacles(GlobalObjectCategory{"AI"});

// The world bounds reject distant points cheaply before the exact test in the box's own space.
// Points on a face count as inside.
bool InsideObstacle(const DynamicObstacle& o, const Vector3& p)
{
    const Box3& b = o.m_Box.m_Bounds;
    if (p.x < b.min.x || p.x > b.max.x || p.y < b.min.y || p.y > b.max.y || p.z < b.min.z || p.z > b.max.z)
        return false;
    const Vector3 l = o.m_Box.m_WorldToBox.TransformPoint(p);
    // The box is centred on its own origin, so doubled coordinates compare with full sizes: with a
    // size of 4 along x, local x passes from -2 to 2.
    return std::fabs(2.0f * l.x) <= o.m_Box.m_Size.x && std::fabs(2.0f * l.y) <= o.m_Box.m_Size.y &&
           std::fabs(2.0f * l.z) <= o.m_Box.m_Size.z;
}

// The manager's Space, or null while its slot holds another class.
Space* SpaceOf(const Manager* manager)
{
    // Callers take null as having no Space: obstacles are still listed, with node -1, and no
    // waypoint changes.
    return manager != nullptr ? dynamic_cast<Space*>(GetComponentAt(manager, COMPONENT_SPACE)) : nullptr;
}

// The OBB of a box and a turn: the box's centre moved by the turn, its extents as the size.
OBB ObbOf(const Box3& box, const Matrix4* transform)
{
    const Vector3 centre = (box.min + box.max) * 0.5f;
    Matrix4 boxToWorld = transform != nullptr ? *transform : Matrix4::IDENTITY;
    // The translation must be the turned centre, not the transform's own. A box from (0,0,0) to
    // (4,2,6) has its centre at (2,1,3) and would otherwise sit off by that much.
    boxToWorld.SetTranslationPart(transform != nullptr ? transform->TransformPoint(centre) : centre);
    OBB obb;
    obb.Set(box.max - box.min, &boxToWorld);
    return obb;
}
} // namespace

DynamicObstacleManager::DynamicObstacleManager(Manager* manager) : IComponent(manager) {}

DynamicObstacleManager::~DynamicObstacleManager()
{
    Space* space = SpaceOf(m_Manager);
    // Each obstacle leaves the Space before its memory goes, so the Space keeps no pointer to it.
    // Waypoint flags are not refreshed here.
    while (m_First != nullptr)
    {
        Obstacle* o = m_First;
        m_First = o->m_Next;
        if (space != nullptr && o->m_SpaceNode != -1)
            space->RemoveObstacle(o, o->m_SpaceNode);
        // NewObstacle has two sources, and Contains tells which one the block must return to.
        ObstaclePool* pool = g_Obstacles.Get();
        if (pool != nullptr && pool->Contains(o))
            pool->Delete(o);
        else
            utility::delete_static(o);
    }
}

uint32_t DynamicObstacleManager::NewUniqueId()
{
    CriticalSectionGuard guard(m_Lock);
    return m_NextId++;
}

DynamicObstacleManager::Obstacle* DynamicObstacleManager::Find(uint32_t uniqueId)
{
    // The lock covers the walk, not the use of the result: the caller must see to it that the
    // obstacle is not removed meanwhile.
    CriticalSectionGuard guard(m_Lock);
    for (Obstacle* o = m_First; o != nullptr; o = o->m_Next)
        if ((o->m_Flags & Obstacle::F_REGISTERED) != 0 && o->UniqueId == uniqueId)
            return o;
    return nullptr;
}

namespace
{
DynamicObstacle* NewObstacle()
{
    ObstaclePool* pool = g_Obstacles.Get();
    // An empty or absent pool falls back to a static allocation, so null means that both failed.
    DynamicObstacle* o = pool != nullptr ? pool->New() : nullptr;
    return o != nullptr ? o : utility::new_static<DynamicObstacle>();
}
} // namespace

void DynamicObstacleManager::AddBox(uint32_t uniqueId, const Box3& box)
{
    // A taken id leaves the existing obstacle as it is, even when the new box differs.
    if (Find(uniqueId) != nullptr)
        return;
    Obstacle* o = NewObstacle();
    if (o == nullptr)
        return;
    o->m_Flags = Obstacle::F_REGISTERED;
    o->UniqueId = uniqueId;
    o->m_Box = ObbOf(box, nullptr);
    Add(o);
}

// A result of 0 means either that no waypoint lies inside or that no obstacle could be allocated.
int32_t DynamicObstacleManager::AddObb(uint32_t uniqueId, const Vector3& size, const Matrix4* transform)
{
    VESK_ASSERT_TEXT(Find(uniqueId) == nullptr, "Find(uniqueId) == NULL");
    Obstacle* o = NewObstacle();
    if (o == nullptr)
        return 0;
    o->m_Flags = Obstacle::F_REGISTERED;
    o->UniqueId = uniqueId;
    o->m_Box.Set(size, transform);
    return Add(o);
}

// The obstacle must have its flags, id and box set and come from NewObstacle's allocators, since
// the manager frees whatever is still listed.
int32_t DynamicObstacleManager::Add(Obstacle* o)
{
    VESK_ASSERT_TEXT(Find(o->UniqueId) == nullptr, "Find(obst->UniqueId) == NULL");
    {
        CriticalSectionGuard guard(m_Lock);
        o->m_Next = nullptr;
        o->m_Prev = m_Last;
        if (m_Last != nullptr)
            m_Last->m_Next = o;
        else
            m_First = o;
        m_Last = o;
        ++m_Count;
    }
    Space* space = SpaceOf(m_Manager);
    // The node is kept because RemoveObstacle needs it; -1 marks an obstacle outside the Space.
    o->m_SpaceNode = space != nullptr ? space->InsertObstacle(o) : -1;
    return BlockWayPoints(o);
}

void DynamicObstacleManager::RemoveById(uint32_t uniqueId)
{
    Obstacle* o = Find(uniqueId);
    if (o == nullptr)
        return;
    Remove(o);
    ObstaclePool* pool = g_Obstacles.Get();
    if (pool != nullptr && pool->Contains(o))
        pool->Delete(o);
    else
        utility::delete_static(o);
}

// Only detaches the obstacle; freeing it is left to the caller, as RemoveById does.
void DynamicObstacleManager::Remove(Obstacle* o)
{
    Space* space = SpaceOf(m_Manager);
    // This must precede the refresh below, which would otherwise find the obstacle in the Space
    // and keep its waypoints blocked.
    if (space != nullptr && o->m_SpaceNode != -1)
        space->RemoveObstacle(o, o->m_SpaceNode);
    o->m_SpaceNode = -1;
    {
        // Each missing neighbour is replaced by the list's own end, so removing the sole obstacle
        // leaves m_First and m_Last null.
        CriticalSectionGuard guard(m_Lock);
        (o->m_Prev != nullptr ? o->m_Prev->m_Next : m_First) = o->m_Next;
        (o->m_Next != nullptr ? o->m_Next->m_Prev : m_Last) = o->m_Prev;
        o->m_Next = o->m_Prev = nullptr;
        --m_Count;
    }
    RefreshWayPoints(o->m_Box.m_Bounds);
}

int32_t DynamicObstacleManager::BlockWayPoints(const Obstacle* o)
{
    Space* space = SpaceOf(m_Manager);
    if (space == nullptr)
        return 0;
    WayPoint* found[MAX_WAYPOINTS];
    const int32_t n = space->FindWayPointsInObb(o->m_Box, found, MAX_WAYPOINTS);
    for (int32_t i = 0; i < n; ++i)
        found[i]->m_RuntimeFlags |= WayPoint::RF_BLOCKED;
    // Counts the waypoints found, including those another obstacle had already blocked.
    return n;
}

// The flag does not count its obstacles, so it is worked out anew: a waypoint inside two
// overlapping boxes stays blocked when one of them goes.
void DynamicObstacleManager::RefreshWayPoints(const Box3& box)
{
    Space* space = SpaceOf(m_Manager);
    if (space == nullptr)
        return;
    const WayPoint* found[MAX_WAYPOINTS];
    DynamicObstacle* obstacles[MAX_OBSTACLES];
    const int32_t n = space->FindWayPointsInBox(box, found, MAX_WAYPOINTS);
    const int32_t m = space->FindObstaclesInBox(box, obstacles, MAX_OBSTACLES);
    for (int32_t i = 0; i < n; ++i)
    {
        WayPoint* wp = const_cast<WayPoint*>(found[i]);
        bool inside = false;
        for (int32_t k = 0; k < m && !inside; ++k)
            inside = InsideObstacle(*obstacles[k], wp->GetPosition());
        if (inside)
            wp->m_RuntimeFlags |= WayPoint::RF_BLOCKED;
        else
            wp->m_RuntimeFlags &= uint8_t(~WayPoint::RF_BLOCKED);
    }
}

void DynamicObstacleManager::BlockAllWayPoints()
{
    for (Obstacle* o = m_First; o != nullptr; o = o->m_Next)
        BlockWayPoints(o);
}

void DynamicObstacleManager::OnLoaded()
{
    // The networks' load cleared every block: the obstacles block their waypoints again, or the
    // first paths after a load would run through closed doors and placed objects.
    BlockAllWayPoints();
}

bool DynamicObstacleManager::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    CriticalSectionGuard guard(m_Lock);
    // Load reads exactly this many items, so the number comes from the list itself and not from
    // m_Count.
    int32_t listed = 0;
    for (Obstacle* o = m_First; o != nullptr; o = o->m_Next)
        ++listed;
    pass.Save(m_Count);
    pass.Save(listed);
    for (Obstacle* o = m_First; o != nullptr; o = o->m_Next)
    {
        // Flags, box, id: Load reads them in this same order.
        pass.Save(o->m_Flags);
        pass.SaveBuffer(reinterpret_cast<const uint8_t*>(&o->m_Box), uint32_t(sizeof(OBB)));
        pass.Save(o->UniqueId);
    }
    return !pass.HasError();
}

// Merges the save into the present list: a known id is updated in place, an unknown one is
// appended.
bool DynamicObstacleManager::Load(ILoad* stream)
{
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, m_Manager);
    int32_t count = 0;
    int32_t listed = 0;
    pass.Load(count);
    pass.Load(listed);
    if (listed < 0)
        pass.SetError("Loaded object is incorrect");
    Space* space = SpaceOf(m_Manager);
    for (int32_t i = 0; i < listed && !pass.HasError(); ++i)
    {
        uint32_t flags = 0;
        OBB box;
        uint32_t id = 0;
        pass.Load(flags);
        pass.LoadBuffer(reinterpret_cast<uint8_t*>(&box), uint32_t(sizeof(OBB)));
        pass.Load(id);
        // Checked before the item is used, so a partly read one never enters the list or the
        // Space.
        if (pass.HasError())
            break;
        Obstacle* o = Find(id);
        if (o != nullptr)
        {
            // The box may have moved: its place in the Space follows it.
            if (space != nullptr && o->m_SpaceNode != -1)
                space->RemoveObstacle(o, o->m_SpaceNode);
            o->m_Flags = flags;
            o->m_Box = box;
            o->m_SpaceNode = space != nullptr ? space->InsertObstacle(o) : -1;
            continue;
        }
        o = NewObstacle();
        if (o == nullptr)
        {
            pass.SetError("Loaded object is incorrect");
            break;
        }
        o->m_Flags = flags;
        o->m_Box = box;
        o->UniqueId = id;
        {
            CriticalSectionGuard guard(m_Lock);
            o->m_Prev = m_Last;
            (m_Last != nullptr ? m_Last->m_Next : m_First) = o;
            m_Last = o;
        }
        o->m_SpaceNode = space != nullptr ? space->InsertObstacle(o) : -1;
    }
    // The count follows the list as loaded (the saved count is read and not kept): obstacles that
    // the level made before the load and that the save does not name stay in the list.
    if (!pass.HasError())
    {
        CriticalSectionGuard guard(m_Lock);
        int32_t now = 0;
        for (Obstacle* o = m_First; o != nullptr; o = o->m_Next)
            ++now;
        m_Count = now;
    }
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
