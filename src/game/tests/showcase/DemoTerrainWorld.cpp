#include "game/tests/showcase/DemoTerrainWorld.h"

#include "game/tests/showcase/DemoBreakable.h"
#include "game/tests/showcase/DemoCrates.h"
#include "game/tests/showcase/DemoMachines.h"

#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/ICustomLoad.h"
#include "game/DemoScale.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

// The game's chunks of the world file: logged and left alone. This world is the demo's own,
// loaded without a level; a level reads these chunks from its world file itself.
class GameChunkLogger final : public ICustomLoad
{
public:
    explicit GameChunkLogger(int32_t& count) : m_Count(count) {}
    bool Load(IFileStream* stream, uint32_t tag, uint32_t size) override
    {
        (void)stream;
        const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        LogPrintf("World: game chunk '%s', %u bytes (left to a level)", name, size);
        ++m_Count;
        return true;
    }
    // Doors, lifts and body-hiding places are a level's objects: this world has no level.
    bool LoadCustomParams(IFileStream*, TWorldModel*, uint32_t tag) override
    {
        const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        LogPrintf("World: object parameters '%s' (left to a level)", name);
        return true;
    }

private:
    int32_t& m_Count;
};

} // namespace

DemoTerrainWorld::DemoTerrainWorld(const char* fileName, TerrainWorld* levelWorld)
{
    if (levelWorld != nullptr)
    {
        m_World = levelWorld;
        m_Loaded = true;
        m_Borrowed = true;
        LogPrintf("Terrain world <%s> of the level: %d rooms, %d brushes, %d lights (the demo runs on it)",
                  m_World->GetWorldFileName(), m_World->GetNumVisAreas(), m_World->GetNumBrushes(),
                  m_World->GetNumLights());
        Begin();
        return;
    }
    WorldCreator* creator = g_DefaultWorldCreator;
    // No file: no world (a loaded level has the one world there may be).
    if (creator == nullptr || fileName == nullptr)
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
    m_World->SetMessageListener(&m_Messages);
    Begin();
}

void DemoTerrainWorld::Begin()
{
    RunDemoCrates(*m_World);
    RunDemoMachines(*m_World);
    RunDemoBreakable(*m_World);
    if (!m_Borrowed)
        m_Projector = RunDemoProjector(*m_World, m_Messages);
    BeginScenes();
    // The walk starts in the middle of the first room, at eye height above its floor.
    if (m_World->GetNumVisAreas() > 0)
    {
        const Box3& room = m_World->m_VisAreas[0].m_Box;
        m_Start = Vector3((room.min.x + room.max.x) * 0.5f, room.min.y + 1.7f * kDemoScale,
                          (room.min.z + room.max.z) * 0.5f);
        m_Exit = Vector3(m_Start.x, m_Start.y, room.max.z);
        const VisibleArea* first = &m_World->m_VisAreas[0];
        for (int32_t i = 0; i < m_World->GetNumPortals(); ++i)
        {
            // The walk goes along z: a way out of the room in a wall across z (not a side door).
            const VisPortal& p = m_World->m_Portals[i];
            const bool out =
                (p.m_Areas[0] == first && p.m_Areas[1] == nullptr) || (p.m_Areas[1] == first && p.m_Areas[0] == nullptr);
            if (out && std::fabs(p.m_Normal.z) > 0.5f)
            {
                m_Exit = Vector3(p.m_Center.x, m_Start.y, p.m_Center.z);
                break;
            }
        }
    }
    m_Camera.SetProjection(1.2f, 4.0f / 3.0f, 0.1f * kDemoScale, 2000.0f * kDemoScale);
}

void DemoTerrainWorld::BeginScenes(const std::vector<uint8_t>* keptFigure)
{
    m_Pane = std::make_unique<DemoGlassPane>(m_World);
    m_FigureMark = std::make_unique<DemoFigureMark>(m_World);
    m_Weather = std::make_unique<DemoWeather>(m_World);
    if (keptFigure != nullptr && !keptFigure->empty())
        m_Ragdoll = DemoRagdoll::Restore(m_World, *keptFigure);
    if (m_Ragdoll == nullptr)
        m_Ragdoll = std::make_unique<DemoRagdoll>(m_World);
    m_VirtualRagdoll = std::make_unique<DemoVirtualRagdoll>(m_World);
    m_Flag = std::make_unique<DemoFlag>(m_World);
    m_Vehicle = std::make_unique<DemoVehicle>(m_World);
}

bool DemoTerrainWorld::BorrowNext(TerrainWorld* levelWorld, const std::vector<uint8_t>* keptFigure)
{
    if (!m_Borrowed || m_World != nullptr || levelWorld == nullptr)
        return false;
    m_World = levelWorld;
    m_Loaded = true;
    LogPrintf("Terrain world <%s> of the next level: the demo's scenes go on on it",
              m_World->GetWorldFileName());
    BeginScenes(keptFigure);
    return true;
}

void DemoTerrainWorld::Frame(float dt)
{
    if (!m_Loaded)
        return;
    if (m_FixedStep > 0.0f)
        dt = m_FixedStep;
    m_Time += dt;
    const Vector3 eye = WalkEye(m_Time);
    const Vector3 ahead = WalkEye(m_Time + 0.5f);
    m_Camera.SetPosition(eye);
    m_Camera.SetTarget(ahead + Vector3(std::sin(m_Time * 0.4f) * (0.5f * kDemoScale), 0.0f, 0.0f));
    if (m_Pane != nullptr)
        m_Pane->Frame(m_Time);
    if (m_Weather != nullptr)
        m_Weather->Frame(m_Time);
    if (m_Ragdoll != nullptr)
        m_Ragdoll->Frame(m_Time);
    if (m_VirtualRagdoll != nullptr)
        m_VirtualRagdoll->Frame(m_Time);
    if (m_Flag != nullptr)
        m_Flag->Frame(dt); // after the level's hand-off, before the world is drawn
    // A level draws its own world, after this scene.
    if (!m_Borrowed)
        m_World->Render(m_Time, dt, &m_Camera, 0);
    if (m_Frames++ == 0 && !m_Borrowed)
    {
        const ViewFrame& frame = m_World->GetViewFrame(m_World->GetRenderViewFrame());
        const RenderManager* manager = g_pRenderSg != nullptr ? g_pRenderSg->GetRenderManager() : nullptr;
        LogPrintf("Terrain world drawn by the world frame: %s, %d models, %d rooms entered",
                  frame.CameraArea != nullptr ? "in a room" : "outdoors",
                  manager != nullptr ? manager->GetNumModelContexts() : 0, m_World->GetNumAreasEntered());
    }
}

Vector3 DemoTerrainWorld::WalkEye(float t) const
{
    // Two seconds to the way out, then on at the same pace (a little slower than a walk).
    Vector3 step = m_Exit - m_Start;
    const float length = std::sqrt(step.Dot(step));
    if (length < 0.001f * kDemoScale)
        step = Vector3(0.0f, 0.0f, 1.0f);
    else
        step = step * (1.0f / length);
    const float speed = std::max(length, 1.0f * kDemoScale) * 0.5f;
    return m_Start + step * (speed * t);
}

void DemoTerrainWorld::Release()
{
    if (!m_Borrowed || m_World == nullptr)
        return;
    // The scenes take their figures and controllers out of the world at once: the physics pass
    // in flight ends first.
    m_World->SuspendThreads(2);
    m_Pane.reset(); // it listens to the world's effect
    m_FigureMark.reset(); // its figure stands in the world
    m_Ragdoll.reset();
    m_VirtualRagdoll.reset();
    m_Flag.reset();
    m_Vehicle.reset();
    m_Weather.reset(); // its rain and snow are the world's effects
    m_World = nullptr;
    m_Loaded = false;
}

DemoTerrainWorld::~DemoTerrainWorld()
{
    if (m_World != nullptr)
        m_World->SuspendThreads(2);
    m_Pane.reset(); // it listens to the world's effect
    m_FigureMark.reset(); // its figure stands in the world
    m_Ragdoll.reset();
    m_VirtualRagdoll.reset();
    m_Flag.reset();
    m_Vehicle.reset();
    if (m_Borrowed)
        return;
    if (m_World != nullptr)
    {
        m_World->Shutdown();
        delete m_World;
    }
    if (m_OwnGlobals && g_DefaultWorldCreator != nullptr)
        g_DefaultWorldCreator->ReleaseWorldGlobals();
}

} // namespace Vesk::kavrel
