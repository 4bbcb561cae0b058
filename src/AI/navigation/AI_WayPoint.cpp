/*
 * Makes and releases temporary waypoints and rates how much room a position has inside a
 * waypoint's free box. Creation tries a shared pool first and falls back to AI dynamic memory.
 * Release asks the pool whether it holds the address, so waypoints of both kinds go back through
 * the same call.
 */
#include "AI/npc/AI_WayPoint.h"

#include "AI/foundation/AI_Alloc.h"
#include "Core/AssertText.h"
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"

namespace Vesk::kavrel::ai
{

namespace
{
using TempPool = FixPool<WayPoint, 256, 0>;
GlobalObjectWrapper<TempPool, 4> g_TempWayPoints(GlobalObjectCategory{"AI:TempWaypoints"});

CriticalSection& SearchLock()
{
    static CriticalSection s_Lock;
    return s_Lock;
}

// A distance from a side of the free box as a share of free room.
float FreeShare(float distance)
{
    if (distance < 3.0f)
        return 0.0f;
    if (distance > 35.0f)
        return 1.0f;
    // Linear between 3 and 35, a span of 32 whose inverse is the factor: a distance of 19 gives 16
    // * 0.03125 = 0.5.
    return (distance - 3.0f) * 0.03125f;
}

bool Contains(const Box3& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}
} // namespace

CriticalSection& GetWayPointSearchLock()
{
    return SearchLock();
}

WayPoint* WayPoint::CreateTemporary(const Vector3& position)
{
    TempPool* pool = g_TempWayPoints.Get();
    WayPoint* wp = pool != nullptr ? pool->New() : nullptr;
    if (wp == nullptr)
        wp = utility::new_dynamic<WayPoint>();
    VESK_ASSERT_TEXT(wp != nullptr, "wp != NULL");
    if (wp == nullptr)
        return nullptr;
    wp->m_Flags = F_TEMP;
    wp->m_Position = position;
    // The box reaches 0.01 each way, so a box test against a temporary waypoint succeeds only for
    // points almost on top of it.
    const Vector3 room(0.01f, 0.01f, 0.01f);
    wp->m_FreeBox.min = position - room;
    wp->m_FreeBox.max = position + room;
    return wp;
}

void WayPoint::ReleaseTemporary(WayPoint* wp)
{
    VESK_ASSERT_TEXT(wp != nullptr && wp->IsTemp(), "wp->IsTemp()");
    if (wp == nullptr || !wp->IsTemp())
        return;
    TempPool* pool = g_TempWayPoints.Get();
    if (pool != nullptr && pool->Contains(wp))
        pool->Delete(wp);
    else
        utility::delete_dynamic(wp);
}

uint32_t WayPoint::GetTemporaryPoolUse()
{
    TempPool* pool = g_TempWayPoints.Get();
    return pool != nullptr ? pool->GetAllocated() : 0;
}

float WayPoint::GetFreeSpaceFactor(const Vector3& pos) const
{
    VESK_ASSERT_TEXT(Contains(m_FreeBox, pos), "m_FreeBox.Contains(pos)");
    const float shares = FreeShare(pos.x - m_FreeBox.min.x) + FreeShare(m_FreeBox.max.x - pos.x) +
                         FreeShare(pos.z - m_FreeBox.min.z) + FreeShare(m_FreeBox.max.z - pos.z);
    // The mean over the four sides in the ground plane: distances of 19, 35, 3 and 40 give (0.5 +
    // 1 + 0 + 1) / 4 = 0.625.
    return shares * 0.25f;
}

} // namespace Vesk::kavrel::ai
