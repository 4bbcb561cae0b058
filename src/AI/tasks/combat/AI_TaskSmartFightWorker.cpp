// The smart fight's service-thread job (is a fire point near?) and the table of fire points marked
// unsafe for a target.
#include <mutex>
#include <new>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

// ---- the worker ------------------------------------------------------------------------------

HasFirePointWorker* HasFirePointWorker::New(Actor* actor, uint32_t request)
{
    if (actor == nullptr)
        return nullptr;
    void* block = utility::AllocDynamic(sizeof(HasFirePointWorker));
    if (block == nullptr)
        return nullptr;
    // Made held once, by the caller (a count of 0).
    return ::new (block) HasFirePointWorker(actor, request);
}

HasFirePointWorker::HasFirePointWorker(Actor* actor, uint32_t request)
    : IAsyncWorker(ASYNC_KIND, request, static_cast<IAsyncCallback*>(actor)), m_Actor(actor),
      m_Player(static_cast<Object*>(CurrentPlayerOf(actor))), m_Manager(actor != nullptr ? actor->GetManager() : nullptr)
{
    if (actor != nullptr)
    {
        m_Position = actor->GetPositionRef();
        m_Room = actor->GetRoom();
    }
    m_QueuedAt = GetAITime();
}

uint32_t HasFirePointWorker::ServiceUpdate(utility::Variant* result)
{
    Object* player = GetPlayer();
    if (GetActor() == nullptr || player == nullptr || m_Manager == nullptr)
        return ASYNC_FINISHED_NO_RESULT;
    auto* analyzer =
        dynamic_cast<FirePositionAnalyzer*>(GetComponentAt(m_Manager, FirePositionAnalyzer::ClassId));
    if (analyzer == nullptr)
        return ASYNC_FINISHED_NO_RESULT;
    const float halfY = m_Room == -1 ? BOX_HALF_Y_OUTDOORS : BOX_HALF_Y_ROOM;
    Box3 box;
    box.min = Vector3(m_Position.x - BOX_HALF_XZ, m_Position.y - halfY, m_Position.z - BOX_HALF_XZ);
    box.max = Vector3(m_Position.x + BOX_HALF_XZ, m_Position.y + halfY, m_Position.z + BOX_HALF_XZ);
    // The search reads the player as the analyzer's own pass does: under the actors' lock, which
    // the AI thread holds while it moves them.
    FirePoint* found[1] = {};
    m_Manager->LockActors(true);
    int32_t count = 0;
    if (GetPlayer() != nullptr)
        count = analyzer->FindFirePositions(box, player, found, 1, SEARCH_FLAGS);
    m_Manager->LockActors(false);
    const bool near = count > 0 && found[0] != nullptr && !firepointsafety::IsUnsafeAt(found[0], player, m_QueuedAt);
    *result = utility::Variant::MakeBool(near);
    return ASYNC_FINISHED;
}

bool HasFirePointWorker::OnEvent(int32_t kind, utility::Variant first, utility::Variant /*second*/)
{
    if (kind < 0 || kind > 2)
        return true;
    const void* object = first.GetPointer();
    if (object == nullptr)
        return true;
    Actor* actor = GetActor();
    if (actor != nullptr && object == static_cast<const Object*>(actor))
        m_Actor.store(nullptr, std::memory_order_release);
    if (object == GetPlayer())
        m_Player.store(nullptr, std::memory_order_release);
    return true;
}

// ---- the unsafe marks --------------------------------------------------------------------------

namespace
{
struct UnsafeMark
{
    const FirePoint* point;
    const Object* target;
    float markedAt; // AI time
    float until;    // AI time
};

constexpr uint32_t MAX_MARKS = 256;

// A plain table of the standard library: it lives as long as the process, past the engine's
// heaps.
struct UnsafeTable
{
    std::mutex lock;
    std::vector<UnsafeMark> marks;
};

UnsafeTable& Table()
{
    static UnsafeTable table;
    return table;
}

// Drops the marks that ran out, and all of them when the clock ran back. Under the lock.
void Expire(UnsafeTable& table, float now)
{
    for (size_t i = table.marks.size(); i-- > 0;)
    {
        const UnsafeMark& mark = table.marks[i];
        if (mark.until <= now || mark.markedAt > now)
        {
            table.marks[i] = table.marks.back();
            table.marks.pop_back();
        }
    }
}

int32_t Find(const UnsafeTable& table, const FirePoint* point, const Object* target)
{
    for (size_t i = 0; i < table.marks.size(); ++i)
        if (table.marks[i].point == point && table.marks[i].target == target)
            return int32_t(i);
    return -1;
}
} // namespace

namespace firepointsafety
{
void MarkUnsafe(const FirePoint* point, const Object* target, float seconds)
{
    VESK_ASSERT_TEXT(target != nullptr, "target != NULL");
    if (point == nullptr || target == nullptr || !(seconds > 0.0f))
        return;
    UnsafeTable& table = Table();
    const float now = GetAITime();
    std::lock_guard<std::mutex> guard(table.lock);
    Expire(table, now);
    const int32_t at = Find(table, point, target);
    if (at >= 0)
    {
        UnsafeMark& mark = table.marks[uint32_t(at)];
        if (mark.until < now + seconds)
            mark.until = now + seconds;
        return;
    }
    // A full table forgets the mark that runs out first.
    if (table.marks.size() >= MAX_MARKS)
    {
        size_t first = 0;
        for (size_t i = 1; i < table.marks.size(); ++i)
            if (table.marks[i].until < table.marks[first].until)
                first = i;
        table.marks[first] = table.marks.back();
        table.marks.pop_back();
    }
    table.marks.push_back({point, target, now, now + seconds});
}

float GetUnsafeTime(const FirePoint* point, const Object* target)
{
    return GetUnsafeTimeAt(point, target, GetAITime());
}

float GetUnsafeTimeAt(const FirePoint* point, const Object* target, float now)
{
    // Nothing is erased here: the service thread asks at the time its job was queued, which may
    // lie before marks that the AI thread made since.
    UnsafeTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const int32_t at = Find(table, point, target);
    if (at < 0)
        return 0.0f;
    const UnsafeMark& mark = table.marks[uint32_t(at)];
    return mark.markedAt <= now && mark.until > now ? mark.until - now : 0.0f;
}

bool IsUnsafe(const FirePoint* point, const Object* target)
{
    return GetUnsafeTime(point, target) > 0.0f;
}

bool IsUnsafeAt(const FirePoint* point, const Object* target, float now)
{
    return GetUnsafeTimeAt(point, target, now) > 0.0f;
}

void Clear()
{
    UnsafeTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.marks.clear();
}
} // namespace firepointsafety

} // namespace Vesk::kavrel::ai
