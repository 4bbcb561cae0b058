// The manager's side of the level's AI data: the world file's AI chunks as the level hands them
// over, the zones file, the jobs file and job assignment.
#include <cstdio>
#include <cstring>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_LevelData.h"
#include "AI/manager/AI_LevelDataReaders.h"
#include "AI/manager/AI_Manager.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Indexed by LevelDataPart, so the names must stay in the enum's order. A part added to the enum
// without a name here leaves a null pointer at the end of the array, and the messages below would
// pass it to %s.
const char* const g_PartNames[NUM_LEVEL_DATA_PARTS] = {
    "global space data", "global sense data", "waypoints",           "waypoints read",
    "static paths",      "anchors",           "outdoor vision map",  "vegetation vision map"};
} // namespace

// A slot goes from null to one reader and is not replaced here. Registering the same reader again
// succeeds; a different one fails and the first stays in place.
bool LevelDataReaders::Register(LevelDataPart part, LevelDataReader reader)
{
    if (part >= NUM_LEVEL_DATA_PARTS || reader == nullptr)
    {
        VESK_ASSERT_TEXT(false, "part < NUM_LEVEL_DATA_PARTS && reader != NULL");
        return false;
    }
    LevelDataReader expected = nullptr;
    // When the exchange fails it writes the slot's present reader into expected, which is why the
    // second test can tell a repeat from a conflict. The release half pairs with the acquire load
    // in Find, so a thread that sees the reader also sees what was written before it was
    // registered.
    if (m_Readers[part].compare_exchange_strong(expected, reader, std::memory_order_acq_rel) ||
        expected == reader)
        return true;
    char text[96];
    std::snprintf(text, sizeof(text), "a second reader for the level's %s", g_PartNames[part]);
    VESK_ASSERT_TEXT(false, text);
    return false;
}

LevelDataReader LevelDataReaders::Find(LevelDataPart part) const
{
    return part < NUM_LEVEL_DATA_PARTS ? m_Readers[part].load(std::memory_order_acquire) : nullptr;
}

// Passes on the reader's own result. False also stands for a part with no reader, so a caller can
// tell the two apart only by the assert text.
bool LevelDataReaders::Read(LevelDataPart part, IManager* manager, const LevelDataSource& source) const
{
    if (LevelDataReader reader = Find(part); reader != nullptr)
        return reader(manager, source);
    char text[96];
    // Find gives null for a part out of range as well, so the part is tested again before it
    // indexes g_PartNames.
    std::snprintf(text, sizeof(text), "no reader registered for the level's %s",
                  part < NUM_LEVEL_DATA_PARTS ? g_PartNames[part] : "unknown data");
    VESK_ASSERT_TEXT(false, text);
    return false;
}

LevelDataReaders& LevelDataReaders::Get()
{
    // Built on the first call, so code that registers a reader during static initialisation does
    // not depend on the order in which the source files are initialised.
    static LevelDataReaders readers;
    return readers;
}

// The result is false whether or not a line is logged, so a loader can return it as its own
// failure.
bool ReportNoChunkReader(const char* tag, const char* reader)
{
    static uint32_t s_Reported = 0;
    // One bit for the low five bits of the tag's first character: 'P' is 0x50, which gives bit 16.
    // The mask keeps the shift below 32, where it would be undefined.
    const uint32_t bit = 1u << (uint32_t(tag[0]) & 31u);
    if ((s_Reported & bit) == 0)
    {
        s_Reported |= bit;
        LogPrintf("AI chunk '%s': no %s to read it", tag, reader);
    }
    return false;
}

// True when the chunk was read (or is of a version this program does not read), false when it
// is cut short: the level warns on false, so a broken chunk is reported and a good one is not.
bool Manager::LoadGlobalData(ILoad* stream, uint32_t /*unused*/, bool restoring)
{
    if (stream == nullptr)
        return false;
    const GlobalDataResult result = ReadGlobalData(stream, stream->GetChunkSize(), restoring, m_GlobalData);
    if (result == GLOBAL_DATA_UNKNOWN_VERSION)
        return true; // nothing this program reads; the chunk is left alone
    // The reader may have stored part of the chunk before it failed, so the whole record is
    // cleared. The manager's bounds are copied only after this test and keep their earlier values
    // on a failure.
    if (result != GLOBAL_DATA_OK)
    {
        m_GlobalData.Clear();
        return false;
    }
    m_BoundsMin = m_GlobalData.boundsMin;
    m_BoundsMax = m_GlobalData.boundsMax;
    // The level's box shapes the Space and the static obstacles go to the obstacle manager; the
    // vision boxes, sound faders and body-hiding boxes go to the sense machine (a restored game
    // brings its own: the reader keeps none of them then).
    LevelDataSource source;
    source.global = &m_GlobalData;
    const LevelDataReaders& readers = LevelDataReaders::Get();
    // Neither reader's result changes what is returned, because the return value speaks for the
    // chunk alone. Both get the address of m_GlobalData, so it must be filled before this point.
    readers.Read(LEVEL_DATA_GLOBAL_SPACE, this, source);
    readers.Read(LEVEL_DATA_GLOBAL_SENSES, this, source);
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
    LevelDataSource source;
    source.stream = stream;
    source.level = level;
    const LevelDataReaders& readers = LevelDataReaders::Get();
    // The second reader runs only after this one has succeeded, since it works on the waypoints
    // just read. Its own failure does not make the load fail.
    if (!readers.Read(LEVEL_DATA_WAYPOINTS, this, source))
        return false;
    // Anchors read before the waypoints are bound now.
    readers.Read(LEVEL_DATA_WAYPOINTS_READ, this, source);
    return true;
}

bool Manager::LoadPaths(ILoad* stream, ILevel* level)
{
    LevelDataSource source;
    source.stream = stream;
    source.level = level;
    return LevelDataReaders::Get().Read(LEVEL_DATA_PATHS, this, source);
}

bool Manager::LoadAnchors(ILoad* stream, uint32_t)
{
    LevelDataSource source;
    source.stream = stream;
    return LevelDataReaders::Get().Read(LEVEL_DATA_ANCHORS, this, source);
}

bool Manager::LoadOutdoorVisionMap(ILoad* stream, uint32_t)
{
    LevelDataSource source;
    source.stream = stream;
    return LevelDataReaders::Get().Read(LEVEL_DATA_OUTDOOR_VISION, this, source);
}

bool Manager::LoadVegetationVisionMap(const char* path)
{
    VESK_ASSERT_TEXT(path != nullptr, "path != NULL");
    if (path == nullptr)
        return false;
    LevelDataSource source;
    source.path = path;
    return LevelDataReaders::Get().Read(LEVEL_DATA_VEGETATION_VISION, this, source);
}

bool Manager::LoadZones(const char* path)
{
    if (path == nullptr)
    {
        LogWarning("WARNING: Can't load ai zones: %s", "(no name)");
        return false;
    }
    VScript zones;
    // The script lives only until this function returns, so LoadConfig has to take what it needs
    // from the root block and not keep the block.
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
    // When no file name can be made, m_Jobs is left as it was; only a load that was tried and
    // failed empties it.
    if (!FormatJobsFileName(name, sizeof(name), mission))
        return;
    const char* path = ResolvePath(name);
    if (!m_Jobs.Load(path))
    {
        // Leaves an empty table, so that ApplyJobs finds no block and does not work from a partly
        // read file.
        m_Jobs.ClearAll();
        LogWarning("WARNING: Can't open file %s", path);
        return;
    }
    LogPrintf("AI jobs: %s", path);
}

bool Manager::AssignJob(BaseEntity* entity, const char* job, const utility::VariantTableParams* params,
                        const char* jobLevel)
{
    // Held until the function returns, so the actor is found and handed to hooks.assignJob under
    // one lock, and the hook runs with it held.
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
    // The hook takes a table it may change, while the caller's is const, so it gets a copy. A null
    // table stays null and does not become an empty one.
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
    // Both 0 and VESK_INVALID mean that the actor has no job. A missing jobIdOf hook gives 0 and
    // ends here too.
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
