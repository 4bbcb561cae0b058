/*
 * Keeps a quad tree over x and z in one array of nodes and answers box and segment searches over
 * the entries filed in them. An insert goes down to the deepest node that alone meets the entry
 * and returns its number or its success; removals take such a number as a hint. The searches run
 * through Collect, which walks the met nodes breadth first and fills the caller's array. Waypoints
 * need two passes, CountWayPoint for the whole set before the first Insert, because their slices
 * are cut from one pool. Without SetBounds, the first count or insert builds a tree of default
 * size.
 */
#include "AI/navigation/AI_Space.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/foundation/AI_Utility.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

// One square of the tree with its entries, which are filed here and not repeated in its children.
// Doors, sense objects and anchors carry the box or position they were inserted with.
struct Space::Node
{
    int32_t firstChild = -1; // four nodes from here; -1 for a leaf
    float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
    const WayPoint** wayPoints = nullptr; // the node's slice of the waypoint pool
    uint32_t numWayPoints = 0;
    // Waypoints the counting pass put here, which is the size of the slice; numWayPoints is how
    // much of it is filled.
    uint32_t counted = 0;
    std::vector<OBB> corridors;
    std::vector<DynamicObstacle*> obstacles;
    std::vector<std::pair<Anchor*, Vector3>> anchors;
    std::vector<Object*> npcs;
    std::vector<Object*> objects;
    std::vector<std::pair<Door*, Box3>> doors;
    std::vector<std::pair<SenseObject*, Box3>> senses;
    // The link of Walk's queue, kept in the node so that a walk allocates nothing. It serves one
    // walk at a time, so a test called during a search must not start another search of the same
    // Space: the recursive tree lock would let it in and the links would be rewritten.
    Node* queueNext = nullptr;

    bool Meets(const Box3& b) const
    {
        // Touching sides count as meeting. Height is left out, so whatever searches with this has
        // to compare y per entry.
        return b.min.x <= maxX && b.max.x >= minX && b.min.z <= maxZ && b.max.z >= minZ;
    }
};

namespace
{
bool Overlaps(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

bool Inside(const Box3& b, const Vector3& p)
{
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
           p.z <= b.max.z;
}

bool InsideObb(const OBB& box, const Vector3& p)
{
    if (!Inside(box.m_Bounds, p))
        return false;
    const Vector3 l = box.m_WorldToBox.TransformPoint(p);
    // Doubling the local coordinate compares it with the full size instead of half of it: with
    // m_Size.x = 4, l.x = 2 gives 4 and is inside, 2.1 gives 4.2 and is outside.
    return std::fabs(2.0f * l.x) <= box.m_Size.x && std::fabs(2.0f * l.y) <= box.m_Size.y &&
           std::fabs(2.0f * l.z) <= box.m_Size.z;
}

// The ground rectangle of a segment against a node (the separating-axis test in x and z).
bool SegmentMeetsRect(const Vector3& start, const Vector3& vector, float minX, float minZ, float maxX,
                      float maxZ)
{
    // Works with half extents: dx and dz lead from the rectangle's centre to the segment's middle.
    const float hx = vector.x * 0.5f, hz = vector.z * 0.5f;
    const float dx = start.x + hx - (minX + maxX) * 0.5f;
    const float dz = start.z + hz - (minZ + maxZ) * 0.5f;
    const float ex = (maxX - minX) * 0.5f, ez = (maxZ - minZ) * 0.5f;
    // The x and z axes: the two are apart if their centres lie farther from each other than both
    // half extents together.
    if (std::fabs(dx) > ex + std::fabs(hx) || std::fabs(dz) > ez + std::fabs(hz))
        return false;
    // The axis across the segment, which catches a slanted one passing a corner. For the rectangle
    // -1..1 and a segment from (0, 3) by (3, -3), both axes above overlap, but 4.5 <= 3 fails
    // here, so it misses. A zero vector gives 0 <= 0 and leaves the point test above to decide.
    return std::fabs(dx * hz - dz * hx) <= ex * std::fabs(hz) + ez * std::fabs(hx);
}

bool OutOfHeight(const Box3& b)
{
    // Only a box wholly beyond one of the limits is out; one that reaches across a limit stays in.
    // Obstacles and corridors are filtered with this, other entries are not.
    return b.max.y < -1000.0f || b.min.y > 1000.0f;
}

// Removes the first equal entry and keeps the order of the rest. The result tells a removal
// whether it can stop looking.
template <class T> bool Take(std::vector<T>& list, const T& entry)
{
    const auto at = std::find(list.begin(), list.end(), entry);
    if (at == list.end())
        return false;
    list.erase(at);
    return true;
}

// The same for pairs, matched by the pointer alone; the box or position stored beside it plays no
// part.
template <class T, class U> bool TakeFirst(std::vector<std::pair<T, U>>& list, const T& entry)
{
    for (auto at = list.begin(); at != list.end(); ++at)
        if (at->first == entry)
        {
            list.erase(at);
            return true;
        }
    return false;
}
} // namespace

Space::Space(Manager* manager) : IComponent(manager) {}

Space::~Space() = default;

uint32_t Space::GetNodeCount() const
{
    return uint32_t(m_Nodes.size());
}

// While a thread holds this lock, others cannot take NPCs, objects, doors or sense objects out
// through the removals, which enter m_Lock first. Searches take only the tree lock, so a caller
// that goes on using the found pointers needs this one around both steps. Each Lock(true) needs
// its Lock(false).
void Space::Lock(bool lock)
{
    if (lock)
        m_Lock.Enter();
    else
        m_Lock.Leave();
}

bool Space::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    if (kind != 0)
        return true;
    // Found by address alone: the object may be half gone.
    Object* object = static_cast<Object*>(first.GetPointer());
    if (object == nullptr)
        return true;
    // The component lock comes before the tree lock, as in the removals; the opposite order in one
    // place could deadlock two threads.
    CriticalSectionGuard lock(m_Lock);
    CriticalSectionGuard guard(m_TreeLock);
    // No node number is read from the event, so the nodes are searched from the root until one
    // list gives the object up.
    for (Node& n : m_Nodes)
        if (Take(n.npcs, object) || Take(n.objects, object))
            break;
    return true;
}

void Space::EnsureBuilt()
{
    // The side of 10000 halves seven times, down to 78.125, before it falls below the cell size: 8
    // levels and 21845 nodes. A later SetBounds moves the entries into its own tree.
    if (!m_Built)
        Build(Box3{Vector3(-5000.0f, -1000.0f, -5000.0f), Vector3(5000.0f, 1000.0f, 5000.0f)}, CELL_SIZE);
}

void Space::Build(const Box3& box, float cellSize)
{
    VESK_ASSERT_TEXT(cellSize > 1e-6f, "cellSize > V3D_EPSILON");
    CriticalSectionGuard guard(m_TreeLock);
    float a = std::max(box.max.x - box.min.x, box.max.z - box.min.z);
    uint32_t levels = 1;
    size_t count = 1;
    size_t levelNodes = 1;
    // Adds a level while the current node side is at least the cell size, so leaves end up smaller
    // than a cell. The factor 0.9999 lets a side that rounding left just under the cell size split
    // as well.
    while (cellSize * 0.9999f <= a)
    {
        // Nine levels already make 87381 nodes, and one more would take about four times as many.
        // With cells of 140 the cap is met by boxes from about 35836 on a side; their leaves then
        // stay larger than a cell.
        if (levels == MAX_LEVELS)
        {
            LogWarning("WARNING: The AI space's box asks for more than %u tree levels; the tree keeps %u",
                       MAX_LEVELS, MAX_LEVELS);
            break;
        }
        levelNodes *= 4;
        count += levelNodes;
        ++levels;
        a *= 0.5f;
    }
    VESK_MARK_ALLOCATION_SITE("Space::Build");
    // Clearing before the resize gives fresh nodes with empty lists; resizing alone would keep old
    // entries under new bounds. Whatever the nodes held is lost here, so SetBounds takes it out
    // beforehand.
    m_Nodes.clear();
    m_Nodes.resize(count);
    m_Levels = levels;
    m_Nodes[0].minX = box.min.x;
    m_Nodes[0].minZ = box.min.z;
    m_Nodes[0].maxX = box.max.x;
    m_Nodes[0].maxZ = box.max.z;
    // With three levels, 21 - 16 = 5: nodes 0 to 4 get children, 5 to 20 remain leaves.
    const size_t inner = (count - levelNodes); // the nodes above the last level
    for (size_t i = 0; i < inner; ++i)
    {
        Node& n = m_Nodes[i];
        // Nodes are numbered level by level, so the children of i are 4i + 1 to 4i + 4 (node 1 has
        // 5 to 8). A parent thus comes before its children, and its bounds are set by the time
        // they are split.
        n.firstChild = int32_t(4 * i + 1);
        const float midX = (n.minX + n.maxX) * 0.5f;
        const float midZ = (n.minZ + n.maxZ) * 0.5f;
        const float xs[2][2] = {{n.minX, midX}, {midX, n.maxX}};
        const float zs[2][2] = {{n.minZ, midZ}, {midZ, n.maxZ}};
        for (int c = 0; c < 4; ++c)
        {
            Node& child = m_Nodes[size_t(n.firstChild + c)];
            // Bit 0 of c picks the x half and bit 1 the z half, so c = 2 is low x, high z.
            // Neighbours share the middle line exactly, which leaves no gap between them.
            child.minX = xs[c & 1][0];
            child.maxX = xs[c & 1][1];
            child.minZ = zs[c >> 1][0];
            child.maxZ = zs[c >> 1][1];
        }
    }
    m_Built = true;
}

void Space::SetBounds(const Box3& box)
{
    CriticalSectionGuard guard(m_TreeLock);
    // What the old tree held goes into the new one: the level's chunks may set the bounds after
    // waypoints, doors or obstacles went in, and dropping them would leave the level's waypoints out
    // of every search while their owners still hold node numbers of the old tree.
    std::vector<const WayPoint*> wayPoints;
    std::vector<Node> old;
    old.swap(m_Nodes);
    // The slices point into m_WayPointPool, so the waypoints are copied out before the pool is
    // cleared below.
    for (Node& n : old)
        wayPoints.insert(wayPoints.end(), n.wayPoints, n.wayPoints + n.numWayPoints);
    Build(box, CELL_SIZE);
    // Back to the state before the first pass: CountWayPoint expects an empty pool, and Insert
    // sizes it from the new count.
    m_WayPointPool.clear();
    m_WayPointCount = 0;
    m_WayPointSliced = 0;
    // Two loops, since the first Insert fixes the pool's size and needs the full count. A waypoint
    // outside the new box is counted but gets no place, and searches no longer find it.
    for (const WayPoint* wp : wayPoints)
        CountWayPoint(wp);
    for (const WayPoint* wp : wayPoints)
        Insert(wp);
    for (Node& n : old)
    {
        for (Object* o : n.npcs)
            InsertNpc(o);
        for (Object* o : n.objects)
            InsertPlainObject(o);
        for (auto& [door, b] : n.doors)
            InsertDoor(door, b);
        for (auto& [sense, b] : n.senses)
            InsertSenseObject(sense, b);
        for (DynamicObstacle* o : n.obstacles)
            o->m_SpaceNode = InsertObstacle(o);
        for (const OBB& c : n.corridors)
            InsertPathCorridor(c);
        for (auto& [anchor, p] : n.anchors)
            InsertAnchor(anchor, p);
    }
}

int32_t Space::NodeOf(float minX, float minZ, float maxX, float maxZ) const
{
    // Needs a built tree, which is why the callers run EnsureBuilt first.
    const Node& root = m_Nodes[0];
    // A box that sticks out of the root on one side is refused as a whole, not cut to fit.
    if (minX < root.minX || maxX > root.maxX || minZ < root.minZ || maxZ > root.maxZ)
        return -1;
    int32_t at = 0;
    for (;;)
    {
        const Node& n = m_Nodes[size_t(at)];
        if (n.firstChild < 0)
            return at;
        int32_t found = -1;
        // Goes down only while exactly one child is met. In the default tree the point (10, 20)
        // meets only child 4 of the root and goes on from there, while (0, 20) touches two
        // children and stays in node 0.
        int32_t meets = 0;
        for (int32_t c = 0; c < 4; ++c)
        {
            const Node& child = m_Nodes[size_t(n.firstChild + c)];
            if (minX <= child.maxX && maxX >= child.minX && minZ <= child.maxZ && maxZ >= child.minZ)
            {
                ++meets;
                found = n.firstChild + c;
            }
        }
        // None met only for a box no child can hold (NaN sides from loaded data): it stays here.
        if (meets != 1)
            return at;
        at = found;
    }
}

template <class Meets, class Visit> void Space::Walk(Meets meets, Visit visit)
{
    if (m_Nodes.empty())
        return;
    Node* head = &m_Nodes[0];
    Node* tail = head;
    head->queueNext = nullptr;
    while (head != nullptr)
    {
        Node* n = head;
        // A node that is not met drops out with its whole subtree, since children lie within their
        // parent.
        if (meets(*n))
        {
            if (!visit(*n))
                return;
            if (n->firstChild >= 0)
                for (int32_t c = 0; c < 4; ++c)
                {
                    Node* child = &m_Nodes[size_t(n->firstChild + c)];
                    child->queueNext = nullptr;
                    tail->queueNext = child;
                    tail = child;
                }
        }
        // Read only after the children were linked: if n was the last in the queue, its link now
        // leads to its own first child.
        head = n->queueNext;
    }
}

template <class Meets, class Entries, class Keep, class Give, class Out>
int32_t Space::Collect(Meets meets, Entries entries, Keep keep, Give give, Out* out, int32_t maximum)
{
    CriticalSectionGuard guard(m_TreeLock);
    int32_t written = 0;
    // No room means no walk. This also turns away negative maximums, which the equality test below
    // would never stop.
    if (maximum <= 0 || out == nullptr)
        return 0;
    Walk(meets,
         [&](Node& n)
         {
             for (auto& entry : entries(n))
             {
                 if (!keep(entry))
                     continue;
                 out[written++] = give(entry);
                 // Stops as soon as the array is full, so nothing is written past it. With a small
                 // array, entries of larger nodes win, as they are visited first; nearness plays
                 // no part.
                 if (written == maximum)
                     return false;
             }
             return true;
         });
    return written;
}

// ---- waypoints ---------------------------------------------------------------------------------

bool Space::CountWayPoint(const WayPoint* wp)
{
    // First pass: notes how many waypoints each node will hold, so that Insert can give it a slice
    // of that size.
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    // Once the pool has its size, a further waypoint could not get room in it.
    VESK_ASSERT_TEXT(m_WayPointPool.empty(), "m_AllocatorState.Pool == NULL");
    const Vector3& p = wp->GetPosition();
    const int32_t at = NodeOf(p.x, p.z, p.x, p.z);
    // Counted even when it lies outside the root, so the pool may have spare slots but not too
    // few.
    ++m_WayPointCount;
    if (at < 0)
        return false;
    ++m_Nodes[size_t(at)].counted;
    return true;
}

bool Space::Insert(const WayPoint* wp)
{
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    VESK_ASSERT_TEXT(m_WayPointCount != 0, "m_AllocatorState.Size != 0");
    // The first Insert sizes the pool for the whole count. It must not grow afterwards, because
    // the nodes keep raw pointers into it; only SetBounds empties it and starts over.
    if (m_WayPointPool.empty())
    {
        VESK_MARK_ALLOCATION_SITE("Space::Insert");
        m_WayPointPool.resize(m_WayPointCount);
    }
    const Vector3& p = wp->GetPosition();
    const int32_t at = NodeOf(p.x, p.z, p.x, p.z);
    if (at < 0)
        return false;
    Node& n = m_Nodes[size_t(at)];
    // A node gets its slice when its first waypoint arrives. With nodes counted 3 and 2, the one
    // served first takes slots 0 to 2 and the other 3 and 4.
    if (n.wayPoints == nullptr && n.counted > 0)
    {
        VESK_ASSERT_TEXT(m_WayPointSliced + n.counted <= m_WayPointPool.size(),
                         "numAllocated + size <= m_State->Size");
        if (m_WayPointSliced + n.counted > m_WayPointPool.size())
            return false;
        n.wayPoints = m_WayPointPool.data() + m_WayPointSliced;
        m_WayPointSliced += n.counted;
    }
    // A waypoint that was not counted has no room.
    if (n.numWayPoints >= n.counted)
        return false;
    n.wayPoints[n.numWayPoints++] = wp;
    return true;
}

// ---- NPCs and objects ----------------------------------------------------------------------------

int32_t Space::InsertNpc(Object* npc)
{
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    // An NPC is filed by its position, a single point, so it sinks to a leaf unless it stands on a
    // split line. Outside the root it gets -1 and is in no list, so searches do not find it.
    const Vector3& p = npc->GetPositionRef();
    const int32_t at = NodeOf(p.x, p.z, p.x, p.z);
    if (at >= 0)
        m_Nodes[size_t(at)].npcs.push_back(npc);
    return at;
}

void Space::RemoveNpc(Object* npc, int32_t node)
{
    CriticalSectionGuard lock(m_Lock);
    CriticalSectionGuard guard(m_TreeLock);
    // The number is only a hint: the named node is tried first, and an outdated number or -1
    // merely costs the search through the nodes below.
    if (node >= 0 && size_t(node) < m_Nodes.size() && Take(m_Nodes[size_t(node)].npcs, npc))
        return;
    for (Node& n : m_Nodes)
        if (Take(n.npcs, npc))
            return;
}

// Files the NPC anew even if its node stays the same. The caller should keep the returned number,
// which makes the next removal quick.
int32_t Space::UpdateNpc(Object* npc, int32_t node)
{
    RemoveNpc(npc, node);
    return InsertNpc(npc);
}

int32_t Space::InsertPlainObject(Object* object)
{
    VESK_ASSERT_TEXT(!object->IsNpc(), "object->IsNpc() == false");
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    // Unlike an NPC, a plain object is filed by its whole box, so one lying across a split line
    // stays in a larger node, up to the root.
    const Box3& b = object->GetBox();
    const int32_t at = NodeOf(b.min.x, b.min.z, b.max.x, b.max.z);
    if (at >= 0)
        m_Nodes[size_t(at)].objects.push_back(object);
    return at;
}

void Space::RemovePlainObject(Object* object, int32_t node)
{
    VESK_ASSERT_TEXT(!object->IsNpc(), "object->IsNpc() == false");
    CriticalSectionGuard lock(m_Lock);
    CriticalSectionGuard guard(m_TreeLock);
    if (node >= 0 && size_t(node) < m_Nodes.size() && Take(m_Nodes[size_t(node)].objects, object))
        return;
    for (Node& n : m_Nodes)
        if (Take(n.objects, object))
            return;
}

int32_t Space::UpdatePlainObject(Object* object, int32_t node)
{
    RemovePlainObject(object, node);
    return InsertPlainObject(object);
}

// IsNpc picks the list here and again in UpdateObject and RemoveObject. It must give the same
// answer over an object's stay in the tree, or the removal looks in the wrong list.
int32_t Space::InsertObject(Object* object)
{
    return object->IsNpc() ? InsertNpc(object) : InsertPlainObject(object);
}

int32_t Space::UpdateObject(Object* object, int32_t entryId)
{
    return object->IsNpc() ? UpdateNpc(object, entryId) : UpdatePlainObject(object, entryId);
}

void Space::RemoveObject(Object* object, int32_t entryId)
{
    if (object->IsNpc())
        RemoveNpc(object, entryId);
    else
        RemovePlainObject(object, entryId);
}

// ---- doors, sense objects, obstacles, corridors, anchors ---------------------------------------

int32_t Space::InsertDoor(Door* door, const Box3& box)
{
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    const int32_t at = NodeOf(box.min.x, box.min.z, box.max.x, box.max.z);
    // The box is stored with the door, and searches compare this copy. A door whose box changes
    // has to be removed and inserted again.
    if (at >= 0)
        m_Nodes[size_t(at)].doors.push_back({door, box});
    return at;
}

void Space::RemoveDoor(Door* door, int32_t node)
{
    CriticalSectionGuard lock(m_Lock);
    CriticalSectionGuard guard(m_TreeLock);
    if (node >= 0 && size_t(node) < m_Nodes.size() && TakeFirst(m_Nodes[size_t(node)].doors, door))
        return;
    for (Node& n : m_Nodes)
        if (TakeFirst(n.doors, door))
            return;
}

int32_t Space::InsertSenseObject(SenseObject* object, const Box3& box)
{
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    const int32_t at = NodeOf(box.min.x, box.min.z, box.max.x, box.max.z);
    // As with doors, the box given here is the one that searches see until the object is inserted
    // anew.
    if (at >= 0)
        m_Nodes[size_t(at)].senses.push_back({object, box});
    return at;
}

void Space::RemoveSenseObject(SenseObject* object, int32_t node)
{
    CriticalSectionGuard lock(m_Lock);
    CriticalSectionGuard guard(m_TreeLock);
    if (node >= 0 && size_t(node) < m_Nodes.size() && TakeFirst(m_Nodes[size_t(node)].senses, object))
        return;
    for (Node& n : m_Nodes)
        if (TakeFirst(n.senses, object))
            return;
}

int32_t Space::InsertObstacle(DynamicObstacle* obstacle)
{
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    const Box3& b = obstacle->m_Box.m_Bounds;
    // Too high or too low gives -1, the same answer as a box outside the root: the obstacle is in
    // no list.
    if (OutOfHeight(b))
        return -1;
    const int32_t at = NodeOf(b.min.x, b.min.z, b.max.x, b.max.z);
    if (at >= 0)
        m_Nodes[size_t(at)].obstacles.push_back(obstacle);
    return at;
}

// Takes only the tree lock, unlike the removals above. False means that no node held the obstacle,
// as for one whose insert gave -1.
bool Space::RemoveObstacle(DynamicObstacle* obstacle, int32_t node)
{
    CriticalSectionGuard guard(m_TreeLock);
    if (node >= 0 && size_t(node) < m_Nodes.size() && Take(m_Nodes[size_t(node)].obstacles, obstacle))
        return true;
    for (Node& n : m_Nodes)
        if (Take(n.obstacles, obstacle))
            return true;
    return false;
}

bool Space::InsertPathCorridor(const OBB& corridor)
{
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    const Box3& b = corridor.m_Bounds;
    if (OutOfHeight(b))
        return false;
    const int32_t at = NodeOf(b.min.x, b.min.z, b.max.x, b.max.z);
    if (at < 0)
        return false;
    // The node keeps its own copy of the corridor, so the caller's may go.
    m_Nodes[size_t(at)].corridors.push_back(corridor);
    // Grows only with corridors that found a node and is not reset when SetBounds rebuilds the
    // tree. Extents of 3 by 8 and then 5 by 2 leave 5 and 8.
    m_LargestCorridor.x = std::max(m_LargestCorridor.x, b.max.x - b.min.x);
    m_LargestCorridor.z = std::max(m_LargestCorridor.z, b.max.z - b.min.z);
    return true;
}

bool Space::InsertAnchor(Anchor* anchor, const Vector3& position)
{
    CriticalSectionGuard guard(m_TreeLock);
    EnsureBuilt();
    const int32_t at = NodeOf(position.x, position.z, position.x, position.z);
    if (at < 0)
        return false;
    // Searches go by this stored position and do not ask the anchor again.
    m_Nodes[size_t(at)].anchors.push_back({anchor, position});
    return true;
}

void Space::RemoveAllAnchors()
{
    CriticalSectionGuard guard(m_TreeLock);
    // Only the pointers are dropped; the anchors themselves are not touched.
    for (Node& n : m_Nodes)
        n.anchors.clear();
}

// ---- queries -------------------------------------------------------------------------------------

int32_t Space::FindWayPointsInBox(const Box3& box, const WayPoint** out, int32_t maximum, WayPointTest test,
                                  const void* data)
{
    // The span covers the filled part of the slice, not the counted one, so a search between two
    // inserts reads no empty slots. A node without a slice gives an empty span.
    return Collect([&](const Node& n) { return n.Meets(box); },
                   [](Node& n) { return std::span<const WayPoint*>(n.wayPoints, n.numWayPoints); },
                   [&](const WayPoint* wp)
                   { return Inside(box, wp->GetPosition()) && (test == nullptr || test(wp, data)); },
                   [](const WayPoint* wp) { return wp; }, out, maximum);
}

int32_t Space::FindWayPointsInObb(const OBB& box, WayPoint** out, int32_t maximum)
{
    // The world box chooses the nodes and sorts out far waypoints, then InsideObb decides. The
    // test is a plain function pointer and cannot capture, so the box travels as its data.
    return FindWayPointsInBox(
        box.m_Bounds, const_cast<const WayPoint**>(out), maximum,
        [](const WayPoint* wp, const void* data)
        { return InsideObb(*static_cast<const OBB*>(data), wp->GetPosition()); },
        &box);
}

int32_t Space::FindMarkedWayPointsInBox(const Box3& box, const WayPoint** out, int32_t maximum)
{
    return FindWayPointsInBox(box, out, maximum,
                              [](const WayPoint* wp, const void*) {
                                  // A GUID of 0 counts as none, just like NO_ID.
                                  return wp->IsPortal() ||
                                         (wp->m_dwGUID != 0 && wp->m_dwGUID != WayPoint::NO_ID) ||
                                         wp->IsBlocked();
                              });
}

namespace
{
// An NPC as a standing cylinder: its base, half its box's x extent, its box's height.
bool SegmentMeetsNpc(const Object* npc, const Vector3& start, const Vector3& vector)
{
    const Box3& b = npc->GetBox();
    // The z extent is not used: a box 0.8 wide in x and 2 high becomes a cylinder of radius 0.4
    // and height 2.
    const float radius = (b.max.x - b.min.x) * 0.5f;
    return TestSegmentCylinder(start, start + vector, npc->GetPositionRef(), radius, b.max.y - b.min.y);
}

// The last step of Collect for lists that hold plain pointers; FirstOf does it for pairs and drops
// the stored box or position.
template <class T> T Itself(T entry)
{
    return entry;
}
template <class T, class U> T FirstOf(const std::pair<T, U>& entry)
{
    return entry.first;
}
} // namespace

int32_t Space::FindNpcsInBoxFiltered(const Box3& box, Object** out, int32_t maximum, ObjectEntryTest skip,
                                     const void* data)
{
    // The test works the other way round from FindObjectsInBoxFiltered: true leaves the NPC out.
    return Collect([&](const Node& n) { return n.Meets(box); }, [](Node & n) -> auto& { return n.npcs; },
                   [&](Object* o)
                   { return Overlaps(o->GetBox(), box) && (skip == nullptr || !skip(o, data)); },
                   Itself<Object*>, out, maximum);
}

int32_t Space::FindNpcsInBox(const Box3& box, Object** out, int32_t maximum)
{
    return FindNpcsInBoxFiltered(box, out, maximum, nullptr);
}

int32_t Space::FindNpcsOnSegment(const Vector3& start, const Vector3& vector, Object** out, int32_t maximum,
                                 ObjectEntryTest test, const void* data)
{
    // The node test sees only the ground projection; height comes in with the cylinder test per
    // NPC.
    return Collect(
        [&](const Node& n) { return SegmentMeetsRect(start, vector, n.minX, n.minZ, n.maxX, n.maxZ); },
        [](Node & n) -> auto& { return n.npcs; },
        [&](Object* o) { return SegmentMeetsNpc(o, start, vector) && (test == nullptr || test(o, data)); },
        Itself<Object*>, out, maximum);
}

int32_t Space::FindActorsOnSegment(const Vector3& start, const Vector3& vector, Object** out, int32_t maximum)
{
    // Searches the NPC list alone, so plain objects do not turn up here.
    return FindNpcsOnSegment(start, vector, out, maximum);
}

int32_t Space::FindObjectsInBoxFiltered(const Box3& box, Object** out, int32_t maximum, ObjectEntryTest keep,
                                        const void* data)
{
    return Collect([&](const Node& n) { return n.Meets(box); }, [](Node & n) -> auto& { return n.objects; },
                   [&](Object* o)
                   { return Overlaps(o->GetBox(), box) && (keep == nullptr || keep(o, data)); },
                   Itself<Object*>, out, maximum);
}

uint32_t Space::FindObjectsInBox(const Box3& box, Object** out, uint32_t capacity, ObjectTest accept,
                                 ObjectTest reject, const Vector3&)
{
    // Carries both member tests through the single data pointer. It may live on the stack because
    // the search is over before this function returns.
    struct Tests
    {
        ObjectTest accept, reject;
    } tests{accept, reject};
    // The capacity is capped before the cast; a value above INT32_MAX would turn negative and
    // Collect would find nothing.
    return uint32_t(FindObjectsInBoxFiltered(
        box, out, int32_t(std::min<uint32_t>(capacity, INT32_MAX)),
        [](const Object* o, const void* data)
        {
            const Tests& t = *static_cast<const Tests*>(data);
            // An object stays if accept says yes and reject says no; a null test on either side
            // has no say.
            return (t.accept == nullptr || (o->*t.accept)()) && (t.reject == nullptr || !(o->*t.reject)());
        },
        &tests));
}

int32_t Space::CollectObjects(const Box3& box, Object** out, int32_t maximum, ObjectTest accept)
{
    // A negative maximum becomes 0 before the cast to unsigned. Otherwise -1 would turn into a
    // huge capacity and the search would write past the array. The point is ignored by
    // FindObjectsInBox, so box.min only fills the place.
    return int32_t(FindObjectsInBox(box, out, uint32_t(std::max(maximum, 0)), accept, nullptr, box.min));
}

int32_t Space::FindDoorsInBoxFiltered(const Box3& box, Door** out, int32_t maximum, DoorTest test,
                                      const void* data)
{
    return Collect([&](const Node& n) { return n.Meets(box); }, [](Node & n) -> auto& { return n.doors; },
                   [&](const std::pair<Door*, Box3>& d)
                   { return Overlaps(d.second, box) && (test == nullptr || test(d.first, data)); },
                   FirstOf<Door*, Box3>, out, maximum);
}

int32_t Space::FindDoorsInBox(const Box3& box, Door** out, int32_t maximum)
{
    return FindDoorsInBoxFiltered(box, out, maximum, nullptr);
}

int32_t Space::FindOuterDoorsInBox(const Box3& box, Door** out, int32_t maximum)
{
    // The two comparisons must differ: sides 3 and -1 pass, while 3 and 5, or -1 twice, do not.
    return FindDoorsInBoxFiltered(box, out, maximum,
                                  [](const Door* d, const void*)
                                  { return (d->m_RoomA == 0xFFFFFFFFu) != (d->m_RoomB == 0xFFFFFFFFu); });
}

int32_t Space::FindDoorsOnSegment(const Vector3& start, const Vector3& end, Door** out, int32_t maximum)
{
    // Takes an end point, where the NPC and sense object searches take a vector; both segment
    // tests want start and vector.
    const Vector3 vector = end - start;
    return Collect([&](const Node& n)
                   { return SegmentMeetsRect(start, vector, n.minX, n.minZ, n.maxX, n.maxZ); },
                   [](Node & n) -> auto& { return n.doors; },
                   [&](const std::pair<Door*, Box3>& d)
                   { return utility::SegmentMeetsBox(start, vector, d.second.min, d.second.max); },
                   FirstOf<Door*, Box3>, out, maximum);
}

int32_t Space::FindObstaclesInBox(const Box3& box, DynamicObstacle** out, int32_t maximum, ObstacleTest test,
                                  const void* data)
{
    return Collect([&](const Node& n) { return n.Meets(box); }, [](Node & n) -> auto& { return n.obstacles; },
                   [&](DynamicObstacle* o)
                   { return Overlaps(o->m_Box.m_Bounds, box) && (test == nullptr || test(o, data)); },
                   Itself<DynamicObstacle*>, out, maximum);
}

int32_t Space::FindObstaclesOnSegment(const Vector3& start, const Vector3& end, DynamicObstacle** out,
                                      int32_t maximum, ObstacleTest test, const void* data)
{
    const Vector3 vector = end - start;
    // In the obstacle's frame, against its half sizes.
    auto crosses = [&](DynamicObstacle* o)
    {
        // Both end points are transformed and then subtracted, because a direction put through
        // TransformPoint would pick up the box's translation too.
        const Vector3 a = o->m_Box.m_WorldToBox.TransformPoint(start);
        const Vector3 b = o->m_Box.m_WorldToBox.TransformPoint(end);
        const Vector3 half = o->m_Box.m_Size * 0.5f;
        return utility::SegmentMeetsBox(a, b - a, -half, half) && (test == nullptr || test(o, data));
    };
    return Collect(
        [&](const Node& n) { return SegmentMeetsRect(start, vector, n.minX, n.minZ, n.maxX, n.maxZ); },
        [](Node & n) -> auto& { return n.obstacles; }, crosses, Itself<DynamicObstacle*>, out, maximum);
}

int32_t Space::FindCorridorsInBox(const Box3& box, const OBB** out, int32_t maximum, CorridorTest test,
                                  const void* data)
{
    // The pointers lead into the node's own vector. They hold until another corridor goes into
    // that node or SetBounds rebuilds the tree, so they are not for keeping.
    return Collect([&](const Node& n) { return n.Meets(box); }, [](Node & n) -> auto& { return n.corridors; },
                   [&](const OBB& c)
                   { return Overlaps(c.m_Bounds, box) && (test == nullptr || test(c, data)); },
                   [](const OBB& c) { return &c; }, out, maximum);
}

int32_t Space::FindAnchorsInBox(const Box3& box, Anchor** out, int32_t maximum, AnchorTest test,
                                const void* data)
{
    return Collect([&](const Node& n) { return n.Meets(box); }, [](Node & n) -> auto& { return n.anchors; },
                   [&](const std::pair<Anchor*, Vector3>& a)
                   { return Inside(box, a.second) && (test == nullptr || test(a.first, data)); },
                   FirstOf<Anchor*, Vector3>, out, maximum);
}

int32_t Space::FindSenseObjectsInBox(const Box3& box, SenseObject** out, int32_t maximum)
{
    return Collect([&](const Node& n) { return n.Meets(box); }, [](Node & n) -> auto& { return n.senses; },
                   [&](const std::pair<SenseObject*, Box3>& o) { return Overlaps(o.second, box); },
                   FirstOf<SenseObject*, Box3>, out, maximum);
}

int32_t Space::FindSenseObjectsOnSegment(const Vector3& start, const Vector3& vector, SenseObject** out,
                                        int32_t maximum, SenseObjectTest test, const void* data)
{
    // The segment is compared only with the nodes here. An exact check is up to the test, which
    // gets the stored box for it; a null test keeps whatever the met nodes hold.
    return Collect([&](const Node& n)
                   { return SegmentMeetsRect(start, vector, n.minX, n.minZ, n.maxX, n.maxZ); },
                   [](Node & n) -> auto& { return n.senses; },
                   [&](const std::pair<SenseObject*, Box3>& o)
                   { return test == nullptr || test(o.first, o.second, data); },
                   FirstOf<SenseObject*, Box3>, out, maximum);
}

Object* Space::FindNpcInWay(const Vector3& start, const Vector3& vector)
{
    // Room for one entry ends the search at the first hit. That is the first in tree order, not
    // necessarily the NPC nearest to the start.
    Object* found[1] = {};
    return FindNpcsOnSegment(start, vector, found, 1) >= 1 ? found[0] : nullptr;
}

} // namespace Vesk::kavrel::ai
