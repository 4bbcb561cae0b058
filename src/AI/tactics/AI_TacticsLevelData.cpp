// The tactics' part of the level's AI data: the anchor chunk (into the Space, bound to the
// waypoints) and the binding of anchors read before the waypoints.
#include "AI/tactics/AI_TacticsLevelData.h"

#include "AI/manager/AI_ComponentInSlot.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_LevelDataReaders.h"
#include "AI/navigation/AI_Network.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

bool ReadAnchors(IManager* manager, const LevelDataSource& source)
{
    AnchorManager* anchors = ComponentInSlot<AnchorManager>(manager);
    if (anchors == nullptr)
        return ReportNoChunkReader("AIAN", "anchor manager");
    if (!anchors->ReadAnchors(source.stream))
        return false;
    if (!anchors->InsertAnchorsIntoSpace())
    {
        LogWarning("WARNING: Can't add anchors to quadtree");
        return false;
    }
    // Waypoints read before the anchors bind them now.
    NetworkManager* networks = ComponentInSlot<NetworkManager>(manager);
    const bool bind = networks != nullptr && networks->GetNumWayPoints() > 0;
    if (bind)
    {
        anchors->BindAnchors();
        LogPrintf("AI anchors: %d loaded (%d classes), %d bound to their waypoints", anchors->GetNumAnchors(),
                  anchors->GetNumAnchorClasses(), anchors->CountAnchorsOnWayPoints());
    }
    else
        LogPrintf("AI anchors: %d loaded (%d classes), bound when the waypoints come", anchors->GetNumAnchors(),
                  anchors->GetNumAnchorClasses());
    return true;
}

// Anchors read before the waypoints are bound once the waypoints are read.
bool BindAnchorsToWayPoints(IManager* manager, const LevelDataSource&)
{
    AnchorManager* anchors = ComponentInSlot<AnchorManager>(manager);
    if (anchors == nullptr || anchors->GetNumAnchors() <= 0)
        return true;
    anchors->BindAnchors();
    LogPrintf("AI anchors: %d of %d bound to their waypoints", anchors->CountAnchorsOnWayPoints(),
              anchors->GetNumAnchors());
    return true;
}

} // namespace

void RegisterTacticsLevelData()
{
    LevelDataReaders& readers = LevelDataReaders::Get();
    readers.Register(LEVEL_DATA_ANCHORS, &ReadAnchors);
    readers.Register(LEVEL_DATA_WAYPOINTS_READ, &BindAnchorsToWayPoints);
}

} // namespace Vesk::kavrel::ai
