// The manager's side of the level's AI data: the world file's AI chunks as the level hands them
// over, the zones file, the jobs file and job assignment.
#include <cstdio>
#include <cstring>

#include "AI/tactics/AI_AnchorManager.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_LevelData.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/navigation/AI_Space.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The component of class T in its slot, or null while the slot holds another class.
template <class T> T* SlotAs(const IManager* manager)
{
    return dynamic_cast<T*>(GetComponentAt(manager, T::ClassId));
}

// A chunk whose reading component this manager lacks (a factory of another kind filled its slot):
// named once per program run, and the chunk is skipped.
bool NoReader(const char* tag, const char* reader)
{
    static uint32_t s_Reported = 0;
    const uint32_t bit = 1u << (uint32_t(tag[0]) & 31u);
    if ((s_Reported & bit) == 0)
    {
        s_Reported |= bit;
        LogPrintf("AI chunk '%s': no %s to read it", tag, reader);
    }
    return false;
}
} // namespace

// True when the chunk was read (or is of a version this program does not read), false when it
// is cut short: the level warns on false, so a broken chunk is reported and a good one is not.
bool Manager::LoadGlobalData(ILoad* stream, uint32_t /*unused*/, bool restoring)
{
    if (stream == nullptr)
        return false;
    const GlobalDataResult result = ReadGlobalData(stream, stream->GetChunkSize(), restoring, m_GlobalData);
    if (result == GLOBAL_DATA_UNKNOWN_VERSION)
        return true; // nothing this program reads; the chunk is left alone
    if (result != GLOBAL_DATA_OK)
    {
        m_GlobalData.Clear();
        return false;
    }
    m_BoundsMin = m_GlobalData.boundsMin;
    m_BoundsMax = m_GlobalData.boundsMax;
    // The level's box shapes the Space; the static obstacles go to the obstacle manager.
    if (Space* space = SlotAs<Space>(this))
        space->SetBounds(Box3{m_BoundsMin, m_BoundsMax});
    if (DynamicObstacleManager* obstacles = SlotAs<DynamicObstacleManager>(this))
    {
        for (const GlobalAIData::Obstacle& o : m_GlobalData.obstacles)
        {
            if (obstacles->Find(o.id) != nullptr)
                continue;
            Matrix4 transform;
            std::memcpy(&transform.m[0][0], o.transform, sizeof(o.transform));
            obstacles->AddObb(o.id, o.position, &transform);
        }
    }
    // The vision boxes, sound faders and body-hiding boxes go to the sense machine (a restored
    // game brings its own: the reader keeps none of them then).
    if (SenseMachine* senses = SlotAs<SenseMachine>(this))
    {
        for (const GlobalAIData::VisionBox& b : m_GlobalData.visionBoxes)
            senses->AddBlockVisionBox(b.id, Box3{b.minimum, b.maximum}, b.density1, b.density2, b.flag);
        for (const GlobalAIData::SoundFader& f : m_GlobalData.faders)
            senses->AddSoundFader(f.id, f.position, f.value1, f.value2, 0xFFFFu,
                                  f.is2D ? uint32_t(SenseMachine::SoundFader::F_2D) : 0u);
        for (const GlobalAIData::HideBodyBox& h : m_GlobalData.hideBodyBoxes)
            senses->AddHideBodyBox(h.id, Box3{h.minimum, h.maximum});
    }
    LogPrintf("AI data 0x%X: bounds (%g %g %g)-(%g %g %g), %u obstacles, %u vision boxes, %u sound faders, "
              "%u body-hiding boxes%s",
              m_GlobalData.version, m_BoundsMin.x, m_BoundsMin.y, m_BoundsMin.z, m_BoundsMax.x, m_BoundsMax.y,
              m_BoundsMax.z, uint32_t(m_GlobalData.obstacles.size()), uint32_t(m_GlobalData.visionBoxes.size()),
              uint32_t(m_GlobalData.faders.size()), uint32_t(m_GlobalData.hideBodyBoxes.size()),
              restoring ? " (restoring)" : "");
    return true;
}

bool Manager::LoadWayPoints(ILoad* stream, ILevel* level)
{
    NetworkManager* networks = SlotAs<NetworkManager>(this);
    if (networks == nullptr || stream == nullptr || !networks->LoadNew(stream, level))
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
        uint32_t withClass = 0;
        uint32_t bound = 0;
        for (uint32_t i = 0; i < networks->GetNumFirePoints(); ++i)
        {
            const FirePoint* fp = networks->GetFirePoint(i);
            withClass += fp->GetFirePointClass() != nullptr ? 1 : 0;
            bound += fp->GetWayPoint() != nullptr ? 1 : 0;
        }
        LogPrintf("AI fire points: %u loaded, %u with their class, %u bound to their waypoints",
                  networks->GetNumFirePoints(), withClass, bound);
    }
    // Every waypoint into the Space (counted, then inserted), then blocked by the obstacles
    // already there.
    if (Space* space = SlotAs<Space>(this))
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
    if (DynamicObstacleManager* obstacles = SlotAs<DynamicObstacleManager>(this))
        obstacles->BlockAllWayPoints();
    if (PathManager* paths = SlotAs<PathManager>(this))
        paths->InitPortalNetworkTable();
    // Anchors read before the waypoints are bound now.
    if (AnchorManager* anchors = SlotAs<AnchorManager>(this); anchors != nullptr && anchors->GetNumAnchors() > 0)
    {
        anchors->BindAnchors();
        LogPrintf("AI anchors: %d of %d bound to their waypoints", anchors->CountAnchorsOnWayPoints(),
                  anchors->GetNumAnchors());
    }
    return true;
}

bool Manager::LoadPaths(ILoad* stream, ILevel*)
{
    PathManager* paths = SlotAs<PathManager>(this);
    if (paths == nullptr || stream == nullptr || !paths->LoadStaticPaths(stream))
    {
        LogWarning("WARNING: Can't load static paths");
        return false;
    }
    // The ground along the designed routes counts as walkable.
    uint32_t closed = 0;
    NavigateService* navigation = SlotAs<NavigateService>(this);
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

bool Manager::LoadAnchors(ILoad* stream, uint32_t)
{
    AnchorManager* anchors = SlotAs<AnchorManager>(this);
    if (anchors == nullptr)
        return NoReader("AIAN", "anchor manager");
    if (!anchors->ReadAnchors(stream))
        return false;
    if (!anchors->InsertAnchorsIntoSpace())
    {
        LogWarning("WARNING: Can't add anchors to quadtree");
        return false;
    }
    // Waypoints read before the anchors bind them now.
    NetworkManager* networks = SlotAs<NetworkManager>(this);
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

bool Manager::LoadOutdoorVisionMap(ILoad* stream, uint32_t)
{
    VisionAnalyzer* vision = SlotAs<VisionAnalyzer>(this);
    if (vision == nullptr)
        return NoReader("ODGL", "vision analyzer");
    if (!vision->LoadOutdoorVisionMap(stream))
    {
        LogWarning("WARNING: Can't load the outdoor vision map");
        return false;
    }
    return true;
}

bool Manager::LoadVegetationVisionMap(const char* path)
{
    VESK_ASSERT_TEXT(path != nullptr, "path != NULL");
    VisionAnalyzer* vision = SlotAs<VisionAnalyzer>(this);
    if (path == nullptr || vision == nullptr)
        return false;
    return vision->LoadGrassVisionMap(ResolvePath(path));
}

bool Manager::LoadZones(const char* path)
{
    if (path == nullptr)
    {
        LogWarning("WARNING: Can't load ai zones: %s", "(no name)");
        return false;
    }
    VScript zones;
    if (!zones.Load(ResolvePath(path)) || zones.GetRootBlock() == nullptr)
        return false;
    IComponent* zoneManager = GetComponentAt(this, COMPONENT_ZONE_MANAGER);
    return zoneManager != nullptr && zoneManager->LoadConfig(zones.GetRootBlock());
}

void Manager::LoadJobs()
{
    VESK_ASSERT_TEXT(GetLevel() != nullptr, "GetLevel() != NULL");
    const char* mission = GetLevel() != nullptr ? GetLevel()->GetMissionName() : nullptr;
    if (mission == nullptr)
        return;
    char name[256];
    if (!FormatJobsFileName(name, sizeof(name), mission))
        return;
    const char* path = ResolvePath(name);
    if (!m_Jobs.Load(path))
    {
        m_Jobs.ClearAll();
        LogWarning("WARNING: Can't open file %s", path);
        return;
    }
    LogPrintf("AI jobs: %s", path);
}

bool Manager::AssignJob(BaseEntity* entity, const char* job, const utility::VariantTableParams* params,
                        const char* jobLevel)
{
    CriticalSectionGuard guard(m_ActorsLock);
    Actor* actor = entity != nullptr ? FindActorOf(entity, nullptr) : nullptr;
    const LevelDataHooks& hooks = GetLevelDataHooks();
    if (actor == nullptr)
    {
        const char* name = entity != nullptr && hooks.entityName != nullptr ? hooks.entityName(entity) : "";
        LogWarning("WARNING: Can't assign job, because actor's <%s> brain was not intialized", name);
        return false;
    }
    if (hooks.assignJob == nullptr)
        return false;
    utility::VariantTableParams copy;
    if (params != nullptr)
        copy.Assign(*params);
    return hooks.assignJob(actor, job, params != nullptr ? &copy : nullptr, jobLevel);
}

bool Manager::ApplyJobs(Actor* actor, const char* jobLevel)
{
    if (actor == nullptr || jobLevel == nullptr)
        return false;
    const LevelDataHooks& hooks = GetLevelDataHooks();
    const uint32_t jobId = hooks.jobIdOf != nullptr ? hooks.jobIdOf(actor) : 0;
    if (jobId == 0 || jobId == VESK_INVALID)
        return false;
    const VScriptBlock* block = FindJobBlock(m_Jobs, jobId, jobLevel);
    if (block == nullptr)
        return false;
    utility::VariantTableParams params;
    const char* jobName = nullptr;
    if (!BuildJobParams(block, params, &jobName))
        return false;
    return hooks.assignJob != nullptr && hooks.assignJob(actor, jobName, &params, jobLevel);
}

} // namespace Vesk::kavrel::ai
