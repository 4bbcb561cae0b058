// Area triggers: the level's trigger boxes, each filed in the quad tree's channel for plain items
// through a node record of the world, never in a room. A change of the set tells the physics
// thread to take the triggers again (TWF_TRIGGERS_CHANGED).
#include "Core/Log.h"
#include "TerrainWorld/TWorldListChange.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/QuadTree.h"
#include "World/IAreaTrigger.h"

namespace Vesk
{

namespace
{
constexpr int32_t kTriggerTreeChannel = 4;
constexpr uint32_t kTriggerEntryFlags = 0x100;
constexpr uint32_t kTriggerObjectMask = 0x40000000;
} // namespace

bool TerrainWorld::RegisterAreaTrigger(IAreaTrigger* trigger)
{
    TWORLD_REPORT_UNLESS(trigger != nullptr, "trigger");
    if (trigger == nullptr)
        return false;
    TWORLD_REPORT_UNLESS(trigger->GetWorldData() == nullptr, "trigger->GetWorldData()==NULL");
    if (trigger->GetWorldData() != nullptr)
        return false;
    if (m_QuadTree == nullptr)
    {
        LogPrintf("WARNING: TerrainWorld::RegisterAreaTrigger() -> the world has no quad tree");
        return false;
    }
    NodeData* nd = m_NodeRecords.Take();
    if (nd == nullptr)
    {
        LogError("TerrainWorld::RegisterAreaTrigger() -> Can't allocate node data pool");
        return false;
    }
    *nd = NodeData{};
    nd->Item.m_VisChannel = 0;
    nd->Item.m_VisBits = kTriggerEntryFlags;
    nd->Item.m_Owner = trigger;
    nd->Item.m_WorldAABB = &trigger->GetBox();
    nd->Item.m_Category = kTriggerObjectMask;
    trigger->SetWorldData(nd);
    m_Flags |= TWF_TRIGGERS_CHANGED;
    bool placed = false;
    {
        TWorldListChange change(*this);
        placed = m_QuadTree->AddData(&nd->Item, kTriggerTreeChannel, true);
    }
    return placed;
}

void TerrainWorld::RemoveAreaTrigger(IAreaTrigger* trigger)
{
    TWORLD_REPORT_UNLESS(trigger != nullptr, "trigger");
    if (trigger == nullptr)
        return;
    auto* nd = static_cast<NodeData*>(trigger->GetWorldData());
    TWORLD_REPORT_UNLESS(nd != nullptr, "trigger->GetWorldData()!=NULL");
    if (nd == nullptr)
        return;
    if (nd->Item.m_Tree != nullptr)
    {
        TWorldListChange change(*this);
        nd->Item.m_Tree->RemoveData(&nd->Item, true);
    }
    *nd = NodeData{};
    m_NodeRecords.Release(nd);
    trigger->SetWorldData(nullptr);
    m_Flags |= TWF_TRIGGERS_CHANGED;
}

} // namespace Vesk
