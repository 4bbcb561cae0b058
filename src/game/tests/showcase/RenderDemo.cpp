/*
 * Brings the render server up and down and supplies the simple things the demo draws with it.
 * StartRenderServer goes from device to display mode to options and filters, and returns null
 * after releasing a server that failed on the way; StopRenderServer undoes this in reverse.
 * DemoCube builds its geometry in its own vectors, uploads it once and afterwards only renders the
 * buffer. The wire shapes and the screenshot keep no state of their own.
 */
#include "game/tests/showcase/RenderDemo.h"

#include "Core/Log.h"
#include "Math/Vector4.h"
#include "RenderSystem/DebugDraw.h"
#include "RenderSystem/RenderableBuffer.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/DemoScale.h"

#include <cmath>

namespace Vesk::kavrel
{

bool VideoValidator::AcceptFormat(IDirect3D9*, D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A2R10G10B10;
}

// Both limits must hold and the refresh rate has no say: 1024 x 600 passes, 1280 x 576 does not.
bool VideoValidator::AcceptMode(uint32_t width, uint32_t height, uint32_t)
{
    return width >= 800 && height >= 600;
}

RenderServer* StartRenderServer(window::HWND hwnd, uint32_t width, uint32_t height, VideoFilter* filter,
                                bool checkShaderCache)
{
    auto* server = new RenderServer(hwnd);
    const DisplayModeRequest mode = {width, height, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
    bool ok = server->Initialize(filter, -1);
    // The cache's programs are trusted only for the adapter and driver that made them.
    if (ok && checkShaderCache)
        if (VideoDriverInfo* info = server->GetVideoDriverInfo(server->GetAdapterIndex()))
            CheckShaderCacheDevice(info->m_Identifier);
    // A failed Initialize skips the mode switch and lands in the same clean-up, so the caller gets
    // either a server with its mode set or null.
    if (!ok || !server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED))
    {
        LogWarning("WARNING: %s", "Can't initialize the render server.");
        server->Release();
        return nullptr;
    }
    server->SetTextureFiltering(2, 4, uint32_t(-1));
    const uint32_t constants = server->GetDeviceCaps().MaxVertexShaderConst;
    // Each bone is counted as three constants, after 24 or 48 are set aside for other uses. With
    // 256 constants, (256 - 48) / 3 = 69 bones; with 96, (96 - 24) / 3 = 24.
    server->SetBonesPaletteSize(constants < 256 ? (constants - 24) / 3 : (constants - 48) / 3);
    SetStartupTextureOptions(*server);
    server->InitPostProcessFilters();
    return server;
}

void StopRenderServer(RenderServer*& server)
{
    if (server != nullptr)
    {
        server->ClearPostProcessFilters();
        const int32_t left = server->Release();
        // Release gives -1 once the server is gone; another value is logged as references still
        // held. The caller's pointer is cleared in both cases.
        if (left != -1)
            LogPrintf("WARNING: the render server is still held (%d references)", left);
    }
    server = nullptr;
}

DemoCube::DemoCube(RenderServer& server)
{
    constexpr float h = kDemoScale; // half the cube's side
    const float p[8][3] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                           {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    // The corner order makes the cross product of a face's first two edges its outward normal.
    // Face 0 runs 0, 3, 2: (0,1,0) x (1,0,0) = (0,0,-1), the first row of normal. Keep the tables
    // in step.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                             {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    const float normal[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int f = 0; f < 6; ++f)
    {
        // Corners are not shared between faces, as each vertex carries its face's normal: 6 * 4 =
        // 24 vertices. Face 2 starts at 8 and gives the triangles 8, 9, 10 and 8, 10, 11.
        const uint16_t first = uint16_t(f * 4);
        for (int i = 0; i < 4; ++i)
        {
            m_Positions.insert(m_Positions.end(), p[faces[f][i]], p[faces[f][i]] + 3);
            m_TexCoords.insert(m_TexCoords.end(), uv[i], uv[i] + 2);
            m_Normals.insert(m_Normals.end(), normal[f], normal[f] + 3);
        }
        for (int i : {0, 1, 2, 0, 2, 3})
            m_Indices.push_back(uint16_t(first + i));
    }
    m_Buffer =
        server.NewRenderBuffer(RenderServer::RB_STATIC_VERTICES | RenderServer::RB_STATIC_INDICES, 1, 24, 36);
    if (m_Buffer == nullptr)
        return;
    // The buffer is given raw pointers into the vectors, so these must be complete by now; growing
    // one could move its data.
    m_Buffer->SetSource(VS_POSITION, m_Positions.data());
    m_Buffer->SetSource(VS_NORMAL, m_Normals.data());
    m_Buffer->SetSource(VS_TEXCOORD0, m_TexCoords.data());
    m_Buffer->SetIndexSource(m_Indices.data());
    m_Buffer->SetPrimitive(D3DPT_TRIANGLELIST, 12);
    m_Buffer->m_DrawVertexCount = 24;
    m_Buffer->Upload();
}

DemoCube::~DemoCube()
{
    if (m_Buffer != nullptr)
        m_Buffer->Release();
}

void DemoCube::Draw()
{
    if (m_Buffer != nullptr)
        m_Buffer->Render();
}

void DrawDemoShapes(float t)
{
    constexpr float u = kDemoScale;
    Matrix4 m;
    m.SetRotation(0, t * 0.9f, 0);
    DebugDraw::Box(m, Vector3(2.6f, 2.6f, 2.6f) * u, 0xFFFFFF60u);
    // Circles the origin in the xz plane at radius 2.2, once in about 6.28 units of t.
    DebugDraw::Sphere(Vector3(2.2f * std::cos(t), 0.0f, 2.2f * std::sin(t)) * u, 0xFF60FFFFu, 0.35f * u);
    m.SetTranslation(Vector3(-2.4f, 0, 0) * u);
    DebugDraw::CylinderY(m, 0xFFFF8040u, 1.2f * u, 0.3f * u);
    m.SetTranslation(Vector3(2.4f, 1.6f, 0) * u);
    DebugDraw::CylinderX(m, 0xFF80FF40u, 0.8f * u, 0.25f * u);
    m.SetTranslation(Vector3(0, -1.9f, 0) * u);
    DebugDraw::CylinderZ(m, 0xFF8080FFu, 1.0f * u, 0.25f * u);
    DebugDraw::Ray(Vector3(0, 0, 0), Vector3(1, 0, 0), 0xFFFF4040u, 1.8f * u);
    DebugDraw::Ray(Vector3(0, 0, 0), Vector3(0, 1, 0), 0xFF40FF40u, 1.8f * u);
    DebugDraw::Line(Vector3(0, 0, 0), Vector3(0, 0, 1.8f) * u, 0xFF4040FFu);
}

bool SaveDemoScreenshot(RenderServer& server, const std::string& folder)
{
    // An empty folder returns false without a warning, unlike a failed write.
    if (folder.empty())
        return false;
    const std::string path = folder + "/screenshot.bmp";
    if (!server.SaveScreenshot(path.c_str()))
    {
        LogWarning("WARNING: the screenshot %s could not be written", path.c_str());
        return false;
    }
    LogPrintf("Screenshot %s written", path.c_str());
    return true;
}

} // namespace Vesk::kavrel
