// The query stamps of the thread slots. A query marks every room, portal or world model it
// visits with its slot's current stamp, so that an element reached twice is handled once. A
// stamp that is about to reach 0xFFFFFFFF restarts at 1 after the slot's marks are cleared: an
// old mark can then never equal a new stamp.
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"

namespace Vesk
{

namespace
{
bool IsThreadSlot(uint32_t threadSlot)
{
    TWORLD_REPORT_UNLESS(threadSlot < uint32_t(THREAD_NUM_SUPPORTED), "threadId < THREAD_NUM_SUPPORTED");
    return threadSlot < uint32_t(THREAD_NUM_SUPPORTED);
}
} // namespace

uint32_t TerrainWorld::NextCollisionStamp(uint32_t threadSlot)
{
    if (!IsThreadSlot(threadSlot))
        return 0;
    if (++m_CollisionStamps[threadSlot] == 0xFFFFFFFFu)
        ResetCollisionStamps(int32_t(threadSlot));
    return m_CollisionStamps[threadSlot];
}

uint32_t TerrainWorld::NextTraceStamp(uint32_t threadSlot)
{
    if (!IsThreadSlot(threadSlot))
        return 0;
    if (++m_TraceStamps[threadSlot] == 0xFFFFFFFFu)
        ResetTraceStamps(int32_t(threadSlot));
    return m_TraceStamps[threadSlot];
}

void TerrainWorld::ResetCollisionStamps(int32_t threadSlot)
{
    if (!IsThreadSlot(uint32_t(threadSlot)))
        return;
    for (int32_t i = 0; i < m_NumVisAreas; ++i)
        m_VisAreas[i].m_Stamps[threadSlot] = 0;
    for (int32_t i = 0; i < m_NumPortals; ++i)
        m_Portals[i].m_CollisionStamps[threadSlot] = 0;
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        m_Brushes[i].m_CollisionStamps[threadSlot] = 0;
    for (int32_t i = 0; i < m_WorldModels.Size(); ++i)
        m_WorldModels[i]->m_CollisionStamps[threadSlot] = 0;
    m_CollisionStamps[threadSlot] = 1;
}

void TerrainWorld::ResetTraceStamps(int32_t threadSlot)
{
    if (!IsThreadSlot(uint32_t(threadSlot)))
        return;
    // Those loaded with the world first, then those made while it runs.
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        m_Brushes[i].m_TraceStamps[threadSlot] = 0;
    for (int32_t i = 0; i < m_WorldModels.Size(); ++i)
        m_WorldModels[i]->m_TraceStamps[threadSlot] = 0;
    m_TraceStamps[threadSlot] = 1;
}

} // namespace Vesk
