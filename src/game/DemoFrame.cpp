/*
 * Draws a turning cube over a slowly changing background with Direct3D 9's fixed-function
 * pipeline. The constructor builds the vertex declaration, vertex buffer and texture once; Process
 * then advances the clock, resets the device if it needs it, draws, and stops the root server at
 * the frame limit. Buffer and texture live in the managed pool, so they survive a device reset
 * without being built again. The device is borrowed and must outlive this object, which releases
 * just its own three resources.
 */
#include "game/DemoFrame.h"

#include "Core/Log.h"
#include "Platform/d3dx/D3DXImage.h"
#include "Platform/d3dx/D3DXMath.h"
#include "resvault/resvault.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

// Returns an empty vector for a file that cannot be opened, is empty or fails to read, so the
// caller has one case to test.
std::vector<uint8_t> ReadFile(const char* name)
{
    std::vector<uint8_t> bytes;
    if (IFileStream* f = VFS_OpenFile(name, VFS_OPEN_EXISTING))
    {
        bytes.resize(f->GetSize());
        // An empty file is not read at all, and a failed read drops the buffer so that its
        // contents are not taken for file data.
        if (bytes.empty() || !f->Read(bytes.data(), static_cast<uint32_t>(bytes.size())))
            bytes.clear();
        VFS_CloseFile(f);
    }
    return bytes;
}

// The field order must match the vertex declaration in the constructor: position at byte 0, colour
// at 12, texture coordinates at 16, 24 bytes in all.
struct CubeVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Returns 36 vertices without an index buffer: 6 faces of 2 triangles. Corners are repeated
// because each face has its own tint and texture coordinates.
std::vector<CubeVertex> Cube()
{
    const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Corners run clockwise seen from outside, which Direct3D's default culling keeps; a face
    // listed the other way round would vanish.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                             {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    const uint32_t tint[6] = {0xFFFFFFFF, 0xFFFFD0D0, 0xFFD0FFD0, 0xFFD0D0FF, 0xFFFFFFD0, 0xFFD0FFFF};
    std::vector<CubeVertex> v;
    for (int f = 0; f < 6; ++f)
    {
        // Splits a face along its first diagonal: face 0 with corners 0, 3, 2, 1 gives the
        // triangles 0, 3, 2 and 0, 2, 1.
        const int order[6] = {0, 1, 2, 0, 2, 3};
        const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        for (int i : order)
        {
            const float* q = p[faces[f][i]];
            v.push_back({q[0], q[1], q[2], tint[f], uv[i][0], uv[i][1]});
        }
    }
    return v;
}

} // namespace

DemoProcess::DemoProcess(IDirect3DDevice9* device, window::HWND hwnd, uint32_t width, uint32_t height,
                         uint32_t frameLimit)
    : m_Device(device), m_Window(hwnd), m_Width(width), m_Height(height), m_FrameLimit(frameLimit)
{
    const D3DVERTEXELEMENT9 decl[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END,
    };
    m_Device->CreateVertexDeclaration(decl, &m_Decl);
    std::vector<CubeVertex> v = Cube();
    m_VertexCount = static_cast<uint32_t>(v.size());
    // If creation fails m_Buffer stays null, and Draw still clears and presents but leaves the
    // cube out.
    if (SUCCEEDED(m_Device->CreateVertexBuffer(uint32_t(v.size() * sizeof(CubeVertex)),
                                               D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &m_Buffer,
                                               nullptr)))
    {
        void* p = nullptr;
        m_Buffer->Lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * sizeof(CubeVertex));
        m_Buffer->Unlock();
    }
    std::vector<uint8_t> tex = ReadFile("textures\\demo.tga");
    // A missing or unreadable texture is not fatal: m_Texture stays null and Draw shows the vertex
    // tints alone.
    if (tex.empty() || FAILED(D3DXCreateTextureFromFileInMemoryEx(
                           m_Device, tex.data(), uint32_t(tex.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                           D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                           0, nullptr, nullptr, &m_Texture)))
        LogWarning("WARNING: Failed to load texture %s", "textures\\demo.tga");
    else
        LogPrintf("Texture textures\\demo.tga loaded");
}

DemoProcess::~DemoProcess()
{
    // Unbinding first makes the device let go of its references, so the releases below can free
    // the resources.
    m_Device->SetStreamSource(0, nullptr, 0, 0);
    m_Device->SetTexture(0, nullptr);
    m_Device->SetVertexDeclaration(nullptr);
    if (m_Texture)
        m_Texture->Release();
    if (m_Buffer)
        m_Buffer->Release();
    if (m_Decl)
        m_Decl->Release();
}

void DemoProcess::OnActivate()
{
    LogPrintf("Application activated");
}

void DemoProcess::OnDeactivate()
{
    LogPrintf("Application deactivated");
}

void DemoProcess::Process(float dt)
{
    // Time runs on while the device is lost, so the cube jumps ahead when drawing resumes. Skipped
    // frames are not counted in m_Frames.
    m_Time += dt;
    HRESULT coop = m_Device->TestCooperativeLevel();
    if (coop == D3DERR_DEVICELOST)
        return;
    if (coop == D3DERR_DEVICENOTRESET)
    {
        // A resized window takes a back buffer of its new size.
        RECT client;
        // A minimized window has an empty client area. Keeping the last size then avoids a
        // zero-sized back buffer, and Draw divides by m_Height.
        if (window::GetClientRect(m_Window, &client) && client.right > 0 && client.bottom > 0)
        {
            m_Width = uint32_t(client.right);
            m_Height = uint32_t(client.bottom);
        }
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = m_Width;
        pp.BackBufferHeight = m_Height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.hDeviceWindow = m_Window;
        // After a failed reset nothing is drawn or counted; the next frame tests the device again.
        if (FAILED(m_Device->Reset(&pp)))
            return;
        LogPrintf("Device reset to %ux%u", m_Width, m_Height);
    }
    Draw();
    ++m_Frames;
    // The count is raised after presenting, so a limit of 3 stops the loop once the third frame is
    // shown.
    if (m_FrameLimit && m_Frames >= m_FrameLimit)
        GetRootServer()->Stop();
}

void DemoProcess::Draw()
{
    float t = m_Time;
    // Red stays within 10 to 70 and blue within 30 to 110, so each fits its byte when packed
    // below. At time 0 they are 40 and 103, giving 0xFF281E67.
    uint32_t r = uint32_t(40 + 30 * std::sin(t * 0.7f)),
             b = uint32_t(70 + 40 * std::sin(t * 0.4f + 1.0f));
    m_Device->BeginScene();
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                    0xFF000000u | (r << 16) | (30u << 8) | b, 1.0f, 0);
    D3DXMATRIX world, view, proj;
    D3DXMatrixRotationYawPitchRoll(&world, t * 0.9f, t * 0.5f, 0.0f);
    // The cube's corners lie about 1.73 from its centre, so from 4.5 away their depth stays
    // between 2.7 and 6.3, inside the clip range of 0.5 to 50.
    D3DXVECTOR3 eye = {0, 0, -4.5f}, at = {0, 0, 0}, up = {0, 1, 0};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.9f, float(m_Width) / float(m_Height), 0.5f, 50.0f);
    m_Device->SetTransform(D3DTS_WORLD, &world);
    m_Device->SetTransform(D3DTS_VIEW, &view);
    m_Device->SetTransform(D3DTS_PROJECTION, &proj);
    // The states are set again every frame because a device reset returns them to their defaults.
    m_Device->SetRenderState(D3DRS_LIGHTING, 0);
    m_Device->SetTexture(0, m_Texture);
    m_Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_Device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // With a texture its colour is multiplied by the face's tint; without one the second argument,
    // the tint, is used alone.
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, m_Texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    if (m_Buffer && m_Decl)
    {
        m_Device->SetVertexDeclaration(m_Decl);
        m_Device->SetStreamSource(0, m_Buffer, 0, sizeof(CubeVertex));
        m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_VertexCount / 3);
    }
    m_Device->EndScene();
    m_Device->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace Vesk::kavrel
