// The navigation's part of the level's AI data: the level's bounds and static obstacles, the
// waypoint networks (into the Space, blocked by the obstacles) and the static paths.
#include "AI/navigation/AI_NavigationLevelData.h"

#include <cstring>

#include "AI/manager/AI_ComponentInSlot.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_LevelData.h"
#include "AI/manager/AI_LevelDataReaders.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_NetworkFirePoints.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_Space.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// The level's box shapes the Space; the static obstacles go to the obstacle manager.
bool ReadGlobalSpace(IManager* manager, const LevelDataSource& source)
{
    const GlobalAIData& global = *source.global;
    if (Space* space = ComponentInSlot<Space>(manager))
        space->SetBounds(Box3{global.boundsMin, global.boundsMax});
    if (DynamicObstacleManager* obstacles = ComponentInSlot<DynamicObstacleManager>(manager))
    {
        for (const GlobalAIData::Obstacle& o : global.obstacles)
        {
            if (obstacles->Find(o.id) != nullptr)
                continue;
            Matrix4 transform;
            std::memcpy(&transform.m[0][0], o.transform, sizeof(o.transform));
            obstacles->AddObb(o.id, o.position, &transform);
        }
    }
    return true;
}

bool ReadWayPoints(IManager* manager, const LevelDataSource& source)
{
    NetworkManager* networks = ComponentInSlot<NetworkManager>(manager);
    if (networks == nullptr || source.stream == nullptr || !networks->LoadNew(source.stream, source.level))
    {
        LogWarning("WARNING: Can't load network manager");
        return false;
    }
    uint32_t nonEmpty = 0;
    for (uint32_t n = 0; n < NetworkManager::MAX_NETWORKS; ++n)
        nonEmpty += networks->GetNetwork(n)->m_NumWayPoints > 0 ? 1 : 0;
    LogPrintf("AI waypoints: %u networks, %u waypoints, %u links, %u portals", nonEmpty,
              networks->GetNumWayPoints(), networks->GetNumLinks(), networks->GetNumPortals());
    // The fire points: those with a class, and those on a waypoint.
    if (networks->GetNumFirePoints() > 0)
    {
        // Fire points are only ever made by the registered maker, which tells what they hold.
        uint32_t withClass = 0;
        uint32_t bound = 0;
        if (const INetworkFirePoints* maker = INetworkFirePoints::Get())
            maker->Tally(networks->GetFirePoint(0), networks->GetNumFirePoints(), withClass, bound);
        LogPrintf("AI fire points: %u loaded, %u with their class, %u bound to their waypoints",
                  networks->GetNumFirePoints(), withClass, bound);
    }
    // Every waypoint into the Space (counted, then inserted), then blocked by the obstacles
    // already there.
    if (Space* space = ComponentInSlot<Space>(manager))
    {
        WayPoint* wayPoints = networks->GetWayPoints();
        bool all = true;
        for (uint32_t i = 0; i < networks->GetNumWayPoints(); ++i)
            all = space->CountWayPoint(&wayPoints[i]) && all;
        for (uint32_t i = 0; i < networks->GetNumWayPoints(); ++i)
            all = space->Insert(&wayPoints[i]) && all;
        if (!all)
            LogWarning("WARNING: Can't add waypoints to quadtree");
    }
    if (DynamicObstacleManager* obstacles = ComponentInSlot<DynamicObstacleManager>(manager))
        obstacles->BlockAllWayPoints();
    if (PathManager* paths = ComponentInSlot<PathManager>(manager))
        paths->InitPortalNetworkTable();
    return true;
}

bool ReadPaths(IManager* manager, const LevelDataSource& source)
{
    PathManager* paths = ComponentInSlot<PathManager>(manager);
    if (paths == nullptr || source.stream == nullptr || !paths->LoadStaticPaths(source.stream))
    {
        LogWarning("WARNING: Can't load static paths");
        return false;
    }
    // The ground along the designed routes counts as walkable.
    uint32_t closed = 0;
    NavigateService* navigation = ComponentInSlot<NavigateService>(manager);
    for (uint32_t i = 0; i < paths->GetNumStaticPaths(); ++i)
    {
        const StaticPath& path = paths->GetStaticPath(i);
        closed += path.closed;
        if (navigation != nullptr)
            navigation->AddPathCorridors(paths->GetStaticPathPoints(path), path.count, path.closed != 0);
    }
    LogPrintf("AI static paths: %u paths (%u closed), %u points", paths->GetNumStaticPaths(), closed,
              paths->GetNumStaticPathPoints());
    return true;
}

} // namespace

void RegisterNavigationLevelData()
{
    LevelDataReaders& readers = LevelDataReaders::Get();
    readers.Register(LEVEL_DATA_GLOBAL_SPACE, &ReadGlobalSpace);
    readers.Register(LEVEL_DATA_WAYPOINTS, &ReadWayPoints);
    readers.Register(LEVEL_DATA_PATHS, &ReadPaths);
}

} // namespace Vesk::kavrel::ai
