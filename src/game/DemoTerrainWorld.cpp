/*
 * Creates and loads a terrain world, runs the demo's crate, breakable and projector steps on it
 * once, then draws it each frame from a swaying camera. Everything after the load depends on
 * m_Loaded: when it is false, Frame does nothing. The world may exist without being loaded, so the
 * destructor goes by the pointer instead.
 */
#include "game/DemoTerrainWorld.h"

#include "game/DemoBreakable.h"
#include "game/DemoCrates.h"

#include <cmath>

#include "Core/Log.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisibleArea.h"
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
    // Counts straight into the caller's variable, which must outlive the listener.
    explicit GameChunkLogger(int32_t& count) : m_Count(count) {}
    bool Load(IFileStream* stream, uint32_t tag, uint32_t size) override
    {
        (void)stream;
        // The tag's highest byte is its first letter: 0x43495631 becomes "CIV1", and the closing 0
        // ends the string for the log.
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
    // Globals that are already initialised belong to someone else; m_OwnGlobals stays false then,
    // and the destructor leaves them alone.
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
    // The log is registered before the demo steps, and the projector step is handed the same log.
    // It is a member, so it is still alive when the destructor deletes the world.
    m_World->SetMessageListener(&m_Messages);
    RunDemoCrates(*m_World);
    RunDemoBreakable(*m_World);
    m_Projector = RunDemoProjector(*m_World, m_Messages);
    // The walk starts in the middle of the first room, at eye height above its floor.
    if (m_World->GetNumVisAreas() > 0)
    {
        const Box3& room = m_World->m_VisAreas[0].m_Box;
        // For a box from (-4, 0, -10) to (4, 3, 2) the start is (0, 1.7, -4). A world with no
        // rooms keeps the default start from the header.
        m_Start = Vector3((room.min.x + room.max.x) * 0.5f, room.min.y + 1.7f, (room.min.z + room.max.z) * 0.5f);
    }
    m_Camera.SetProjection(1.2f, 4.0f / 3.0f, 0.1f, 2000.0f);
}

void DemoTerrainWorld::Frame(float dt)
{
    if (!m_Loaded)
        return;
    m_Time += dt;
    // Back and forth along z, looking ahead and turning slowly.
    const float sway = std::sin(m_Time * 0.25f);
    // The eye stays within 2 units of the start and takes about 25 seconds for a full sway (2 pi /
    // 0.25).
    const Vector3 eye = m_Start + Vector3(0.0f, 0.0f, sway * 2.0f);
    m_Camera.SetPosition(eye);
    // The target is always 4 units ahead in z and at most 3 to the side, so the view turns about
    // 37 degrees each way and never looks back.
    m_Camera.SetTarget(eye + Vector3(std::sin(m_Time * 0.4f) * 3.0f, 0.0f, 4.0f));
    m_World->Render(m_Time, dt, &m_Camera, 0);
    // Logged after the first Render only, because the view frame and the counts are that draw's
    // results.
    if (m_Frames++ == 0)
    {
        const ViewFrame& frame = m_World->GetViewFrame(m_World->GetRenderViewFrame());
        LogPrintf("Terrain world drawn through the stand-in renderer: %s, %d models, %d rooms entered",
                  frame.CameraArea != nullptr ? "in a room" : "outdoors", m_World->GetStandInModels(),
                  m_World->GetNumAreasEntered());
    }
}

DemoTerrainWorld::~DemoTerrainWorld()
{
    if (m_World != nullptr)
    {
        m_World->Shutdown();
        delete m_World;
    }
    // The globals go last, after the world created under them is deleted.
    if (m_OwnGlobals && g_DefaultWorldCreator != nullptr)
        g_DefaultWorldCreator->ReleaseWorldGlobals();
}

} // namespace Vesk::kavrel
