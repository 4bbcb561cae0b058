#include "game/tests/showcase/DemoLandscape.h"

#include <cmath>

#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "World/ExplosionDefines.h"

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kWorldPath = "levels\\demo\\world.veskvs";
constexpr const char* kFlyoverPath = "levels\\demo\\flyover.macv";
constexpr const char* kExplosionsPath = "levels\\demo\\explosions.veskvs";
// The fly-over's length, after which the camera blends to circling the ground.
constexpr float kFlyoverSeconds = 8.0f;
const float kFogColor[4] = {0.55f, 0.65f, 0.8f, 1.0f};

// The ground, its sky and the camera over them are in the engine's own units (the ground's file is
// laid out so); only the walking figure is in the demo's.
// Where the circling camera is at a time, and what it looks at.
Vector3 Circling(float t)
{
    return Vector3(900.0f * std::cos(t * 0.1f), 380.0f, 900.0f * std::sin(t * 0.1f));
}

} // namespace

DemoLandscape::DemoLandscape()
{
    if (!m_World.Load(kWorldPath))
    {
        LogWarning("WARNING: Demo world properties <%s> not found; no ground or sky", kWorldPath);
        return;
    }
    if (const VScriptBlock* terrain = m_World.GetBlock("Terrain"))
    {
        m_Land = new LandScape;
        if (!m_Land->LoadProperties(*terrain, 0, LandScape::kNoFormatOverride) ||
            !m_Land->SetShader(terrain->GetString("ShaderDriver")))
        {
            LogWarning("WARNING: Failed to initialize terrain");
            m_Land->Release();
            m_Land = nullptr;
        }
    }
    if (const VScriptBlock* sky = m_World.GetBlock("Sky"); sky == nullptr || !m_Sky.LoadProperties(*sky))
        LogWarning("WARNING: Failed to create sky box");
    if (m_Land != nullptr && m_Land->GetTerrainMesh() != nullptr && !m_Land->GetTerrainMesh()->IsEmpty())
    {
        m_Walk = std::make_unique<FigureWalk>(*m_Land->GetTerrainMesh());
        if (!m_Walk->Ready())
            m_Walk.reset();
    }
    m_HasFlyover = m_Flyover.Load(kFlyoverPath);
    m_Camera.SetProjection(0.9f, 0.75f, 1.0f, 4000.0f);
    m_Camera.SetFreeAxes(false);
    if (m_HasFlyover)
        m_Flyover.ApplyTo(m_Camera, m_Cursors);
    m_Leafs.resize(LandScape::MAX_RENDER_LEAFS);
    ExplosionDefines explosions;
    if (explosions.Load(kExplosionsPath))
        m_NumExplosionModels = explosions.GetNumModels();
    LogPrintf("Landscape: %s, sky %s, fly-over %s, %d explosion models", m_Land != nullptr ? "loaded" : "none",
              m_Sky.HasGeometry() ? "loaded" : "none", m_HasFlyover ? "loaded" : "none", m_NumExplosionModels);
}

DemoLandscape::~DemoLandscape()
{
    m_Walk.reset();
    if (m_Land != nullptr)
        m_Land->Release();
}

void DemoLandscape::Footstep(bool left)
{
    if (m_Walk != nullptr)
        m_Walk->Footstep(left);
}

void DemoLandscape::Frame(float dt)
{
    if (m_Walk != nullptr)
        m_Walk->Step(dt);
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || (m_Land == nullptr && !m_Sky.HasGeometry()))
        return;
    m_Time += dt;
    if (m_HasFlyover)
    {
        if (!m_Following && m_Time >= kFlyoverSeconds)
        {
            // The fly-over ends: blend from where it is to the circling camera in about two seconds.
            m_Flyover.m_Position = m_Camera.m_Position;
            m_Flyover.m_Target = m_Camera.m_Target;
            m_Flyover.m_CamFlags |= CinematicCamera::CAM_FIXED_POSITION | CinematicCamera::CAM_FIXED_TARGET;
            m_Flyover.BlendTo(0.5f, Circling(m_Time + 2.0f), Vector3(0.0f, 40.0f, 0.0f));
            m_Following = true;
        }
        if (m_Following && !m_Flyover.IsBlending())
            m_Flyover.m_Position = Circling(m_Time);
        m_Flyover.Update(m_Camera, m_Time, m_Cursors, dt);
    }
    m_Camera.Update();
    const Matrix4& view = m_Camera.GetView();
    const Matrix4& proj = m_Camera.GetProjection();
    m_Sky.Render(dt, view, proj, &m_Camera, kFogColor, 1.0f, false);
    m_LeavesDrawn = 0;
    if (m_Land != nullptr)
    {
        const int32_t n = m_Land->CollectLeaves(&m_Camera, m_Leafs.data());
        m_Land->SetRenderLeafs(m_Leafs.data(), n);
        m_Land->SetFogRange(1200.0f, 3600.0f, 1.0f);
        m_Land->m_FogColor = kFogColor;
        Matrix4 viewProj;
        view.Multiply(proj, viewProj);
        if (m_Land->Prepare(&m_Camera))
        {
            m_Land->Render(viewProj, m_Camera.GetPosition());
            m_LeavesDrawn = n;
        }
    }
    if (m_Sky.GetIntensity() > 0.0001f && m_Sky.GetTexture(SkyDome::FLARE_FACE) != nullptr)
    {
        rs->GetDevice()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        m_Sky.RenderFlare(proj);
        rs->GetDevice()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    // The rest of the demo frame draws in front of the ground, with the device's defaults.
    rs->GetDevice()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    rs->GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    rs->SetVertexShader(nullptr);
    rs->SetPixelShader(nullptr);
    if (m_Frames++ == 0)
        LogPrintf("Landscape: frame 0, %d leaves drawn", m_LeavesDrawn);
}

} // namespace Vesk::kavrel
