#include "game/DemoTerrainWorld.h"

#include "game/DemoBreakable.h"
#include "game/DemoCrates.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/ICustomLoad.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

// The game's chunks of the world file: logged and left to the level, which reads them once it
// exists.
class GameChunkLogger final : public ICustomLoad
{
public:
    explicit GameChunkLogger(int32_t& count) : m_Count(count) {}
    bool Load(IFileStream* stream, uint32_t tag, uint32_t size) override
    {
        (void)stream;
        const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        LogPrintf("World: game chunk '%s', %u bytes (read by the level once it exists)", name, size);
        ++m_Count;
        return true;
    }

private:
    int32_t& m_Count;
};

} // namespace

DemoTerrainWorld::DemoTerrainWorld(const char* fileName)
{
    WorldCreator* creator = g_DefaultWorldCreator;
    if (creator == nullptr)
        return;
    if (!g_TWorldGlobals.Initialized)
        m_OwnGlobals = creator->InitWorldGlobals();
    m_World = dynamic_cast<TerrainWorld*>(creator->Create());
    if (m_World == nullptr || !m_World->Initialize())
    {
        LogWarning("WARNING: %s", "The terrain world is not created");
        return;
    }
    GameChunkLogger listener(m_GameChunks);
    m_Loaded = m_World->Load(fileName, &listener);
    if (!m_Loaded)
    {
        LogWarning("WARNING: The terrain world <%s> is not loaded", fileName);
        return;
    }
    LogPrintf("Terrain world <%s>: %d rooms, %d portals, %d brushes, %d lights, %d projectors, %d lightmaps, "
              "%d environment samples, %d occluders, %d game chunks",
              m_World->GetWorldFileName(), m_World->GetNumVisAreas(), m_World->GetNumPortals(),
              m_World->GetNumBrushes(), m_World->GetNumLights(), m_World->GetNumProjectorLights(),
              m_World->GetNumLightmaps(), m_World->GetNumEnvSamples(), m_World->GetNumOccluders(), m_GameChunks);
    RunDemoCrates(*m_World);
    RunDemoBreakable(*m_World);
}

DemoTerrainWorld::~DemoTerrainWorld()
{
    if (m_World != nullptr)
    {
        m_World->Shutdown();
        delete m_World;
    }
    if (m_OwnGlobals && g_DefaultWorldCreator != nullptr)
        g_DefaultWorldCreator->ReleaseWorldGlobals();
}

} // namespace Vesk::kavrel
