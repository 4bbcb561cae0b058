/*
 * Queues path requests, serves a few per step, and keeps the found paths in a reference-counted
 * registry until their users let go. RequestPath appends a task; UpdateAsync first collects unused
 * paths, then ProcessPathFindTasks takes tasks off the queue, searches, registers the result and
 * calls the receiver back. The queue is shared between threads under m_QueueLock, which is left
 * before receivers or field events are called. Save and Load carry the registry, the queue and the
 * static path tables in one fixed order, so a change to one must be mirrored in the other. The
 * rest feeds the debug view with waypoint links, obstacles and two chosen paths.
 */
#include "AI/navigation/AI_PathManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/navigation/AI_Field.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/manager/AI_WayPointItem.h"
#include "AI/navigation/AI_WayPointList.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/GlobalObject.h"
#include "RenderSystem/DebugDraw.h"
#include "UI/DebugOutput.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_Space.h"

namespace Vesk::kavrel::ai
{

// Measures on the ground plane while the height difference stays under 30 units, and in full 3D
// from there on. An offset of (0, 29, 40) gives 40, but (0, 30, 40) gives 50, so the result jumps
// at the limit.
float NavDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    if (d.y > -30.0f && d.y < 30.0f)
        return std::sqrt(d.x * d.x + d.z * d.z);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

namespace
{
// Holds the queue lock for a scope.
class QueueGuard
{
public:
    // Spins until it changes the word from 0 to 1. The lock is not recursive: a thread that takes
    // it again while holding it waits on itself forever.
    QueueGuard(std::atomic<int32_t>& word) : m_Word(word)
    {
        int32_t expected = 0;
        // Two threads that both saw the word free cannot both set it: only one exchange wins.
        while (
            !m_Word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            // A failed exchange writes the value it found into expected. Without the reset the
            // next try would compare against 1 and could "take" a lock that another thread holds.
            expected = 0;
            std::this_thread::yield();
        }
    }
    // The release store publishes the queue changes made under the lock to the next thread that
    // acquires it.
    ~QueueGuard() { m_Word.store(0, std::memory_order_release); }
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;

private:
    std::atomic<int32_t>& m_Word;
};

// What is needed to tell a receiver of its cancelled request once the task itself has left the
// queue.
struct Answer
{
    uint32_t requestId;
    Object* receiver;
};

// Gives back the one reference a task holds on its field. The pointer is nulled, so a second call
// on the same task does nothing.
void ReleaseField(IField*& field)
{
    if (field != nullptr)
        field->Release();
    field = nullptr;
}
} // namespace

// Removes one entry, and the size decides whether order survives. Up to INLINE_ENTRIES entries,
// the last one fills the gap: removing index 0 of A, B, C, D leaves D, B, C. Longer vectors close
// up in order. An index past the end is ignored.
template <class T> void PathManager::RemoveAt(std::vector<T>& entries, size_t index)
{
    if (index >= entries.size())
        return;
    if (entries.size() <= INLINE_ENTRIES)
    {
        entries[index] = entries.back();
        entries.pop_back();
    }
    else
        entries.erase(entries.begin() + std::ptrdiff_t(index));
}

namespace
{
// The wrapper may yield no object, so the constructor, the destructor and IsViewOn each test the
// pointer before using it.
GlobalObjectWrapper<TDebugOutput<PathManager>, 1> g_NavigationView("ai_draw_navigation", false);
} // namespace

PathManager::PathManager(Manager* manager) : IPathManager(manager)
{
    if (TDebugOutput<PathManager>* view = g_NavigationView)
        view->Add(this);
}

bool PathManager::IsViewOn() const
{
    const TDebugOutput<PathManager>* view = g_NavigationView;
    return view != nullptr && view->IsEnabled();
}

// The new path gets its reference before the old one loses its own. Showing the same path again
// would otherwise drop what may be its last reference. Null clears the view.
void PathManager::ShowPath(IPath* path)
{
    if (path != nullptr)
        path->AddRef();
    IPath* previous = m_ViewShown;
    m_ViewShown = path;
    IPath::Release(previous);
}

namespace
{
constexpr uint32_t kViewLink = 0xFF40C040u, kViewBlocked = 0xFFFF4040u, kViewObstacle = 0xFFFF8000u,
                   kViewPath = 0xFF4080FFu;
} // namespace

// Passes the view's segments one by one to the callback, with context handed through untouched. A
// component that is not there is skipped along with its lines.
void PathManager::ForEachViewLine(ViewLine line, void* context)
{
    if (NetworkManager* networks =
            dynamic_cast<NetworkManager*>(GetComponentAt(m_Manager, NetworkManager::ClassId)))
    {
        const WayPoint* wp = networks->GetWayPoints();
        for (uint32_t i = 0; i < networks->GetNumWayPoints(); ++i)
            for (uint16_t l = 0; l < wp[i].m_NumLinks; ++l)
            {
                const WayPoint* to = wp[i].m_Links[l].m_Target;
                // A link both ways is drawn once, from its lower end; a one-way link always.
                bool back = false;
                // Looks among the target's own links for one that leads back here, and stops at
                // the first.
                for (uint16_t k = 0; to != nullptr && k < to->m_NumLinks && !back; ++k)
                    back = to->m_Links[k].m_Target == &wp[i];
                // Of a two-way pair the waypoint at the lower address draws the line, so the other
                // end skips it here. A link without a target has nothing to draw.
                if (to == nullptr || (back && to < &wp[i]))
                    continue;
                line(context, wp[i].GetPosition(), to->GetPosition(),
                     wp[i].IsBlocked() || to->IsBlocked() ? kViewBlocked : kViewLink);
            }
    }
    if (Space* space = dynamic_cast<Space*>(GetComponentAt(m_Manager, Space::ClassId)))
    {
        // The array bounds the search: at most 32 obstacles are drawn, and the same limit holds
        // for their labels in PrintDebug.
        DynamicObstacle* found[32];
        const Box3 all{Vector3(-1e9f, -1e9f, -1e9f), Vector3(1e9f, 1e9f, 1e9f)};
        const int32_t n = space->FindObstaclesInBox(all, found, 32);
        // The corners come bottom then top, each face in turn: its four edges, then the uprights.
        static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (int32_t i = 0; i < n; ++i)
        {
            Vector3 corners[8];
            found[i]->m_Box.GetCorners(corners);
            for (const auto& e : kEdges)
                line(context, corners[e[0]], corners[e[1]], kViewObstacle);
        }
    }
    for (IPath* path : {m_ViewPatrol, m_ViewShown})
    {
        if (path == nullptr)
            continue;
        // The first point has no predecessor, so a path of n points gives n - 1 lines.
        bool first = true;
        Vector3 previous;
        path->ForEachWayPoint(
            [&](const Vector3& p)
            {
                if (!first)
                    line(context, previous, p, kViewPath);
                first = false;
                previous = p;
            });
    }
}

void PathManager::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    // Without a device nothing is drawn at all, not even the lines, which need only the render
    // server.
    if (device == nullptr)
        return;
    // Lines go straight to the render server drawing the overlay; without one, the labels alone.
    if (rs != nullptr)
        ForEachViewLine([](void*, const Vector3& from, const Vector3& to, uint32_t colour)
                        { DebugDraw::Line(from, to, colour); },
                        nullptr);
    // One buffer serves all the labels in turn. snprintf cuts a longer text to 95 characters and
    // its terminator.
    char text[96];
    // The graph: each waypoint with its links.
    if (NetworkManager* networks =
            dynamic_cast<NetworkManager*>(GetComponentAt(m_Manager, NetworkManager::ClassId)))
    {
        const WayPoint* wp = networks->GetWayPoints();
        for (uint32_t i = 0; i < networks->GetNumWayPoints(); ++i)
        {
            const Vector3& p = wp[i].GetPosition();
            std::snprintf(text, sizeof(text), "%s 0x%08X: %u links%s",
                          wp[i].IsPortal() ? "portal" : "waypoint", wp[i].GetUID(),
                          uint32_t(wp[i].m_NumLinks), wp[i].IsBlocked() ? ", blocked" : "");
            const float at[3] = {p.x, p.y, p.z};
            device->AddMessage("AI", text, wp[i].IsBlocked() ? 0xFFFF4040u : 0xFF40FF40u, at);
        }
    }
    // The obstacles the Space holds.
    if (Space* space = dynamic_cast<Space*>(GetComponentAt(m_Manager, Space::ClassId)))
    {
        DynamicObstacle* found[32];
        const Box3 all{Vector3(-1e9f, -1e9f, -1e9f), Vector3(1e9f, 1e9f, 1e9f)};
        const int32_t n = space->FindObstaclesInBox(all, found, 32);
        for (int32_t i = 0; i < n; ++i)
        {
            // The label goes to the middle of the obstacle's axis-aligned bounds, while the sizes
            // printed are those of the oriented box.
            const Box3& b = found[i]->m_Box.m_Bounds;
            const Vector3 c = (b.min + b.max) * 0.5f;
            std::snprintf(text, sizeof(text), "obstacle %u: %g x %g x %g", found[i]->UniqueId,
                          double(found[i]->m_Box.m_Size.x), double(found[i]->m_Box.m_Size.y),
                          double(found[i]->m_Box.m_Size.z));
            const float at[3] = {c.x, c.y, c.z};
            device->AddMessage("AI", text, kViewObstacle, at);
        }
    }
    // The patrol and the shown path, with a label at each of their points.
    auto show = [&](IPath* path, const char* name)
    {
        if (path == nullptr)
            return;
        path->DebugDraw(path->m_vPosition, 0.0f, device);
        // Counts from 0 for each path, giving "patrol 0", "patrol 1" and then "path 0" again.
        int32_t index = 0;
        path->ForEachWayPoint(
            [&](const Vector3& p)
            {
                std::snprintf(text, sizeof(text), "%s %d", name, index++);
                const float at[3] = {p.x, p.y, p.z};
                device->AddMessage("AI", text, kViewPath, at);
            });
    };
    show(m_ViewPatrol, "patrol");
    show(m_ViewShown, "path");
}

// The view's references go before the registry is emptied. A path that is both shown and
// registered would otherwise still count 2 and trip the assertion below.
PathManager::~PathManager()
{
    if (TDebugOutput<PathManager>* view = g_NavigationView)
        view->Remove(this);
    IPath::Release(m_ViewPatrol);
    m_ViewPatrol = nullptr;
    IPath::Release(m_ViewShown);
    m_ViewShown = nullptr;
    // Requests still waiting are dropped without a call to their receivers; only the references
    // they hold are given back.
    for (PathFindTask& task : m_PathFindTasks)
    {
        IPath::Release(task.pPath);
        ReleaseField(task.field);
    }
    m_PathFindTasks.clear();
    for (Path& entry : m_Paths)
    {
        if (entry.path == nullptr)
            continue;
        // By now nothing else may hold a registered path.
        VESK_ASSERT_TEXT(entry.path->GetRefCount() == 1, "bDestroyed == true");
        IPath::Release(entry.path);
        entry.path = nullptr;
    }
    m_Paths.clear();
    ClearStaticPaths();
}

// One step of the manager. Collecting comes before searching, so a path found in this step is not
// looked at by the collector until the next one, after its receiver has had the chance to take a
// reference.
void PathManager::UpdateAsync()
{
    // The view's patrol is made on this thread, where the registry lives.
    if (m_ViewPatrol == nullptr && IsViewOn())
        for (const StaticPath& path : m_StaticPaths)
            if (path.closed != 0)
            {
                // Only the first closed static path becomes the patrol. If it cannot be made, the
                // pointer stays null and the next step tries again.
                m_ViewPatrol = CreateStaticPath(path.name);
                if (m_ViewPatrol != nullptr)
                    m_ViewPatrol->AddRef();
                break;
            }
    CollectUnusedPaths();
    ProcessPathFindTasks(REQUESTS_PER_STEP);
}

// Queues a request; the answer comes later through the receiver's OnPathResult, with the same
// requestId. With cancelPrevious, the receiver's waiting requests are first answered with a null
// path. The needed parts of constraints are copied, so the caller's structure may go once this
// returns.
void PathManager::RequestPath(uint32_t requestId, Object* receiver, const Vector3& start,
                              const Vector3& finish, uint32_t method, bool cancelPrevious,
                              const PathConstraints* constraints)
{
    if (cancelPrevious)
    {
        std::vector<Answer> answers;
        answers.reserve(32);
        {
            QueueGuard guard(m_QueueLock);
            // Runs from the back because RemoveAt may move the last entry into slot i. That entry
            // has a higher index and was already checked, so none is skipped.
            for (size_t i = m_PathFindTasks.size(); i-- > 0;)
            {
                PathFindTask& task = m_PathFindTasks[i];
                if (task.receiver != receiver)
                    continue;
                VESK_ASSERT_TEXT(task.pPath == nullptr, "task.pPath == NULL");
                answers.push_back({task.requestId, task.receiver});
                ReleaseField(task.field);
                RemoveAt(m_PathFindTasks, i);
            }
        }
        // Told after the lock is left: a receiver may ask again at once.
        for (const Answer& a : answers)
            if (a.receiver != nullptr)
                a.receiver->OnPathResult(nullptr, a.requestId);
    }
    PathFindTask task;
    task.start = start;
    task.finish = finish;
    task.receiver = receiver;
    task.requestId = requestId;
    task.method = method;
    if ((method & F_USE_NAVIGATE_CONSTRAINTS) != 0)
    {
        VESK_ASSERT_TEXT(constraints != nullptr, "state != NULL");
        // Without constraints there is no nearest data to copy, so the flag is cleared as well and
        // the request goes on as one without them.
        if (constraints != nullptr)
            task.nearest = constraints->nearest;
        else
            task.method &= ~uint32_t(F_USE_NAVIGATE_CONSTRAINTS);
    }
    if (constraints != nullptr && constraints->field != nullptr)
    {
        task.field = constraints->field;
        // The queue keeps its own reference on the field until the request is served, cancelled or
        // dropped. The field is taken whether or not F_USE_NAVIGATE_CONSTRAINTS is set.
        task.field->AddRef();
    }
    QueueGuard guard(m_QueueLock);
    m_PathFindTasks.push_back(task);
}

uint32_t PathManager::GetQueuedCount()
{
    QueueGuard guard(m_QueueLock);
    return uint32_t(m_PathFindTasks.size());
}

// Serves up to budget requests. The lock is held only to take a task out, not during the search or
// the callback: a receiver that calls RequestPath from OnPathResult would otherwise spin on a lock
// its own thread holds.
void PathManager::ProcessPathFindTasks(uint32_t budget)
{
    {
        QueueGuard guard(m_QueueLock);
        if (m_PathFindTasks.empty())
            return;
    }
    for (uint32_t served = 0; served < budget; ++served)
    {
        PathFindTask task;
        {
            QueueGuard guard(m_QueueLock);
            if (m_PathFindTasks.empty())
                break;
            // The copy takes over the queue's reference on the field, so removing the entry
            // releases nothing. In a short queue RemoveAt puts the last request first: A, B, C are
            // served as A, C, B.
            task = m_PathFindTasks.front();
            RemoveAt(m_PathFindTasks, 0);
        }
        VESK_ASSERT_TEXT(task.pPath == nullptr, "task.pPath == NULL");
        PathConstraints constraints;
        constraints.asker = task.receiver;
        constraints.nearest = task.nearest;
        constraints.field = task.field;
        IPath* path = FindPath(task.start, task.finish, task.method, &constraints);
        // Registered before the receiver hears of it, so the registry already owns the path during
        // the callback. A failed search registers nothing and reports null.
        if (path != nullptr)
            AddPath(path);
        if (task.receiver != nullptr)
            task.receiver->OnPathResult(path, task.requestId);
        if (task.field != nullptr)
        {
            // A search biased by a tactical field is the last one of its step.
            ReleaseField(task.field);
            break;
        }
    }
    // An emptied queue gives its memory back. The lock is needed again because other threads may
    // have added requests during the searches.
    QueueGuard guard(m_QueueLock);
    if (m_PathFindTasks.empty())
        m_PathFindTasks.shrink_to_fit();
}

// Kinds 0 and 1 first remove the requests whose receiver is the object in first, without calling
// it. Every kind is then passed on to the fields of the requests that remain.
bool PathManager::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    std::vector<IField*> fields;
    {
        QueueGuard guard(m_QueueLock);
        if (kind == 0 || kind == 1)
        {
            const void* gone = first.GetPointer();
            for (size_t i = m_PathFindTasks.size(); i-- > 0;)
            {
                PathFindTask& task = m_PathFindTasks[i];
                // Requests may have no receiver. Without the null test, an event carrying a null
                // pointer would match and remove all of those.
                if (gone == nullptr || task.receiver != gone)
                    continue;
                VESK_ASSERT_TEXT(task.pPath == nullptr, "m_PathFindTasks[i].pPath == NULL");
                ReleaseField(task.field);
                // The order of the rest is kept.
                m_PathFindTasks.erase(m_PathFindTasks.begin() + std::ptrdiff_t(i));
            }
        }
        for (const PathFindTask& task : m_PathFindTasks)
            if (task.field != nullptr)
            {
                // The extra reference keeps the field alive after the lock is left, even if its
                // request is served or cancelled before the event reaches it.
                task.field->AddRef();
                fields.push_back(task.field);
            }
    }
    for (IField* field : fields)
    {
        field->OnEvent(kind, first, second);
        field->Release();
    }
    return true;
}

// Gives the finish of a request still waiting for this object, looking from the end of the queue,
// where new requests are added. When there is none, finish is left as it was.
bool PathManager::GetPendingTarget(const Object* object, Vector3& finish)
{
    QueueGuard guard(m_QueueLock);
    for (size_t i = m_PathFindTasks.size(); i-- > 0;)
        if (m_PathFindTasks[i].receiver == object)
        {
            finish = m_PathFindTasks[i].finish;
            return true;
        }
    return false;
}

// Takes over the caller's reference instead of adding one, which is why a count of 1 later means
// that only the registry holds the path. Null and already registered paths are ignored.
void PathManager::AddPath(IPath* path)
{
    VESK_ASSERT_TEXT(path != nullptr, "path != NULL");
    if (path == nullptr || GetPathIndex(path) >= 0)
        return;
    m_Paths.push_back({path, 0});
}

// Null means either an index out of range or an entry whose path has been collected but whose slot
// is still there.
IPath* PathManager::GetPath(int32_t index) const
{
    return index >= 0 && size_t(index) < m_Paths.size() ? m_Paths[size_t(index)].path : nullptr;
}

// Null is turned away first, or it would match an emptied entry. The index holds only until an
// entry is removed, since RemoveAt moves others.
int32_t PathManager::GetPathIndex(const IPath* path) const
{
    if (path == nullptr)
        return -1;
    for (size_t i = 0; i < m_Paths.size(); ++i)
        if (m_Paths[i].path == path)
            return int32_t(i);
    return -1;
}

// Works in two stages: a path held by the registry alone is released and its slot emptied, and a
// later pass removes the slot. With A and C unused and B in use, the first pass leaves empty, B,
// empty; the next two passes each remove one slot, leaving B.
void PathManager::CollectUnusedPaths()
{
    for (size_t i = 0; i < m_Paths.size(); ++i)
    {
        Path& entry = m_Paths[i];
        if (entry.path != nullptr)
        {
            VESK_ASSERT_TEXT(entry.path->GetRefCount() >= 1, "path->GetRefs() >= 1");
            // PATH_KEEP holds a path in the registry even when nobody else refers to it.
            if (entry.path->GetRefCount() == 1 && (entry.flags & PATH_KEEP) == 0)
            {
                IPath* path = entry.path;
                entry.path = nullptr;
                IPath::Release(path);
            }
            continue;
        }
        // One emptied entry leaves per pass.
        RemoveAt(m_Paths, i);
        if (m_Paths.empty())
            m_Paths.shrink_to_fit();
        // Entries behind the removed slot wait for the next pass.
        return;
    }
}

// Writes the registry, the queue and the static paths in the order Load reads them, with check
// points between the parts. The first failure ends it with false, and the stream then holds a
// partial record.
bool PathManager::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    pass.Save(SAVE_TAG);
    pass.Save(int32_t(m_Paths.size()));
    for (const Path& entry : m_Paths)
    {
        pass.Save(entry.flags);
        const bool hasPath = entry.path != nullptr;
        pass.Save(hasPath);
        if (!hasPath)
            continue;
        // The waypoints go before the looped flag and the path's own data, because Load needs the
        // finished list and the flag to create the path.
        if (WayPointList* list = entry.path->GetWayPointList())
            if (!pass.HasError() && !list->Save(stream, m_Manager))
                return false;
        pass.CheckPoint('P');
        pass.Save(entry.path->IsLooped());
        if (pass.HasError() || !entry.path->Save(stream, m_Manager))
            return false;
    }
    pass.CheckPoint('i');
    {
        // Held while the whole queue is written, so the count matches the tasks that follow. The
        // early return below also frees it, through the guard's destructor.
        QueueGuard guard(m_QueueLock);
        pass.Save(int32_t(m_PathFindTasks.size()));
        for (const PathFindTask& task : m_PathFindTasks)
        {
            pass.Save(task.start);
            pass.Save(task.finish);
            // A queued task has no path, so this writes -1, the one value Load accepts here.
            pass.Save(int32_t(GetPathIndex(task.pPath)));
            Object* receiver = task.receiver;
            pass.Save(utility::ObjectItem{&receiver});
            pass.Save(task.requestId);
            pass.Save(task.method);
            if ((task.method & F_USE_NAVIGATE_CONSTRAINTS) != 0)
            {
                pass.Save(task.nearest.direction);
                const WayPoint* target = task.nearest.Target;
                pass.Save(utility::WayPointItem{&target});
                pass.Save(task.nearest.flags);
            }
            const bool hasField = task.field != nullptr;
            pass.Save(hasField);
            if (hasField)
            {
                pass.Save(task.field->GetSaveType());
                if (pass.HasError() || !task.field->Save(stream, m_Manager))
                    return false;
            }
        }
    }
    pass.CheckPoint('f');
    pass.Save(int32_t(m_StaticPathPoints.size()));
    // The count goes out twice, signed and unsigned, and Load refuses the data if the two differ.
    pass.Save(uint32_t(m_StaticPathPoints.size()));
    for (const Vector3& p : m_StaticPathPoints)
        pass.Save(p);
    pass.Save(int32_t(m_StaticPaths.size()));
    for (const StaticPath& path : m_StaticPaths)
    {
        // The name as it lies in memory: 17 bytes of text, a pad byte and the 16-bit length, as a
        // 20-byte block with no length of its own (five little-endian words of its bytes).
        uint8_t name[20] = {};
        std::memcpy(name, path.name, sizeof(path.name));
        // The length goes low byte first. For the name "ab" the first word is 0x6261 and the last,
        // with length 2 in its upper half, is 0x00020000.
        name[18] = uint8_t(path.length);
        name[19] = uint8_t(path.length >> 8);
        for (size_t w = 0; w < sizeof(name); w += 4)
            pass.Save(uint32_t(name[w]) | (uint32_t(name[w + 1]) << 8) | (uint32_t(name[w + 2]) << 16) |
                      (uint32_t(name[w + 3]) << 24));
        pass.Save(int32_t(path.first));
        pass.Save(path.count);
        pass.Save(path.closed);
    }
    return !pass.HasError();
}

// Restores what Save wrote, and only into a manager with no paths and no requests. All parts are
// read into local vectors and checked, and the members are replaced at the very end.
bool PathManager::Load(ILoad* stream)
{
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, m_Manager);
    pass.Check(SAVE_TAG);
    // Everything is read aside: a pass that fails leaves the registry, the queue and the tables
    // as they were.
    std::vector<Path> paths;
    std::vector<PathFindTask> tasks;
    std::vector<Vector3> points;
    std::vector<StaticPath> statics;
    // Gives back the references gathered so far. Each failing return calls it, after releasing by
    // hand the object not yet in a vector.
    auto dropAll = [&]()
    {
        for (Path& e : paths)
            IPath::Release(e.path);
        for (PathFindTask& t : tasks)
            ReleaseField(t.field);
    };
    if (!m_Paths.empty() || !m_PathFindTasks.empty())
        pass.SetError("Loaded object is incorrect");
    int32_t count = 0;
    pass.Load(count);
    if (!pass.HasError() && count < 0)
        pass.SetError("Loaded object is incorrect");
    // The loops test for an error on each round, so a damaged count cannot keep them running once
    // the stream has failed.
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        Path entry;
        bool hasPath = false;
        pass.Load(entry.flags);
        pass.Load(hasPath);
        if (pass.HasError())
            break;
        if (hasPath)
        {
            WayPointList* list = WayPointList::Allocate();
            // A list of fewer than 2 waypoints fails its own load.
            if (list == nullptr || !list->Load(stream, m_Manager))
            {
                WayPointList::Release(list);
                dropAll();
                return false;
            }
            pass.CheckPoint('P');
            bool looped = false;
            pass.Load(looped);
            // Until Create succeeds the list must be released here; afterwards releasing the path
            // is enough.
            IPath* path = pass.HasError() ? nullptr : WayPointPath::Create(list, looped);
            if (path == nullptr)
            {
                WayPointList::Release(list);
                dropAll();
                return false;
            }
            if (!path->Load(stream, m_Manager))
            {
                IPath::Release(path);
                dropAll();
                return false;
            }
            entry.path = path;
        }
        paths.push_back(entry);
    }
    pass.CheckPoint('i');
    int32_t queued = 0;
    pass.Load(queued);
    if (!pass.HasError() && queued < 0)
        pass.SetError("Loaded object is incorrect");
    for (int32_t i = 0; i < queued && !pass.HasError(); ++i)
    {
        PathFindTask task;
        int32_t pathIndex = -1;
        pass.Load(task.start);
        pass.Load(task.finish);
        pass.Load(pathIndex);
        utility::ObjectItem receiver{&task.receiver};
        pass.Load(receiver);
        pass.Load(task.requestId);
        pass.Load(task.method);
        if ((task.method & F_USE_NAVIGATE_CONSTRAINTS) != 0)
        {
            pass.Load(task.nearest.direction);
            utility::WayPointItem item{&task.nearest.Target};
            pass.Load(item);
            pass.Load(task.nearest.flags);
            if (!pass.HasError() && task.nearest.Target != nullptr && task.nearest.Target->IsTemp())
            {
                // A temporary waypoint made by the load belongs to this request, so it is released
                // before the load is refused. The pointer is cleared so that nothing refers to it
                // afterwards.
                WayPoint::ReleaseTemporary(const_cast<WayPoint*>(task.nearest.Target));
                task.nearest.Target = nullptr;
                pass.SetError("Temporary waypoint as a target");
            }
        }
        bool hasField = false;
        pass.Load(hasField);
        // A queued request has no result yet.
        if (!pass.HasError() && pathIndex != -1)
            pass.SetError("Loaded object is incorrect");
        if (!pass.HasError() && hasField)
        {
            // The only field a request saves is a tactical field's copy over component 22.
            uint32_t saveType = 0;
            pass.Load(saveType);
            IFieldMaker* maker = nullptr;
            if (!pass.HasError())
            {
                // A type no field has comes from a damaged file: the load is refused.
                if (saveType != IField::SAVE_TYPE_TACTICAL_FIELD_ASYNC)
                    LogWarning("WARNING: A saved path request's field is of unknown type %u", saveType);
                IComponent* component = GetComponentAt(m_Manager, COMPONENT_TACTICAL_FIELD);
                // The class id is compared before the cast, so a different component in that place
                // gives no maker and the load is refused.
                if (component != nullptr && component->GetClassId() == COMPONENT_TACTICAL_FIELD)
                    maker = dynamic_cast<IFieldMaker*>(component);
                if (saveType != IField::SAVE_TYPE_TACTICAL_FIELD_ASYNC || maker == nullptr)
                    pass.SetError("Custom load error");
            }
            if (!pass.HasError())
            {
                task.field = maker->NewField(saveType);
                if (task.field == nullptr || !task.field->Load(stream, m_Manager))
                {
                    ReleaseField(task.field);
                    pass.SetError("Custom load error");
                }
            }
        }
        // Loading the field is the last step that can fail, and it releases the field when it
        // does. A task left out here therefore holds no reference, and dropAll finds the fields of
        // all the others.
        if (!pass.HasError())
            tasks.push_back(task);
    }
    pass.CheckPoint('f');
    int32_t pointCount = 0;
    uint32_t pointsToRead = 0;
    pass.Load(pointCount);
    pass.Load(pointsToRead);
    if (!pass.HasError() && (pointCount < 0 || uint32_t(pointCount) != pointsToRead))
        pass.SetError("Loaded object is incorrect");
    for (uint32_t i = 0; i < pointsToRead && !pass.HasError(); ++i)
    {
        Vector3 p;
        pass.Load(p);
        points.push_back(p);
    }
    int32_t staticCount = 0;
    pass.Load(staticCount);
    if (!pass.HasError() && staticCount < 0)
        pass.SetError("Loaded object is incorrect");
    for (int32_t i = 0; i < staticCount && !pass.HasError(); ++i)
    {
        StaticPath path;
        uint8_t name[20] = {};
        int32_t first = 0;
        uint32_t words[sizeof(name) / 4] = {};
        for (uint32_t& word : words)
            pass.Load(word);
        // Undoes the packing in Save: byte 18 is bits 16 to 23 of word 4, so 0x00020000 gives back
        // the length 2.
        for (size_t b = 0; b < sizeof(name); ++b)
            name[b] = uint8_t(words[b / 4] >> (8 * (b % 4)));
        pass.Load(first);
        pass.Load(path.count);
        pass.Load(path.closed);
        if (pass.HasError())
            break;
        std::memcpy(path.name, name, sizeof(path.name));
        path.length = uint16_t(name[18] | (name[19] << 8));
        // Read as signed so that a negative start can be refused below. A start of 10 with 5
        // points needs at least 15 in the table. The sum is made in 64 bits because 1 + 0xFFFFFFFF
        // would wrap to 0 in 32 and pass. The terminator is tested before strlen runs, which keeps
        // strlen inside the array.
        path.first = uint32_t(first);
        // The same checks as the level's chunk: a whole run of points and a terminated name.
        if (first < 0 || path.count < 2 || uint64_t(uint32_t(first)) + uint64_t(path.count) > points.size() ||
            path.name[StaticPath::NAME_LENGTH] != 0 || path.length != std::strlen(path.name) ||
            path.closed > 1)
        {
            pass.SetError("Loaded object is incorrect");
            break;
        }
        statics.push_back(path);
    }
    if (pass.HasError())
    {
        LogWarning("WARNING: The path manager is not loaded: %s", pass.GetErrorText());
        dropAll();
        return false;
    }
    // Nothing can fail from here on, so the parts are replaced together or not at all. The moved
    // vectors carry their references with them, and dropAll must not run any more.
    m_Paths = std::move(paths);
    {
        QueueGuard guard(m_QueueLock);
        m_PathFindTasks = std::move(tasks);
    }
    m_StaticPathPoints = std::move(points);
    m_StaticPaths = std::move(statics);
    return true;
}

} // namespace Vesk::kavrel::ai
