// The scenes the OpenGL device's tests draw: one device (on the software rasteriser, the headless
// OpenGL back-end or a back-end of the test's own), what it makes, and the states most scenes set.
#pragma once

#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DrawBackend.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "SceneGeometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GlTest
{

using namespace GpuTest;

// The corners come in strip order (top left, top right, bottom left, bottom right), so the default
// triangle strip of Scene::Screen turns the four vertices into two triangles. Reordering them
// would leave a gap or fold the quad over itself. The texture coordinates run from 0 to `u1` and
// `v1`, so a value of 2 repeats the texture under wrapped addressing.
inline std::vector<ScreenVertex> Quad(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f,
                                      float u1 = 1, float v1 = 1)
{
    return {{x0, y0, z, 1, c, 0, 0},
            {x1, y0, z, 1, c, u1, 0},
            {x0, y1, z, 1, c, 0, v1},
            {x1, y1, z, 1, c, u1, v1}};
}

// One device and what a scene makes on it, released at the end.
class Scene
{
public:
    static constexpr uint32_t kW = 96, kH = 64;

    // With `s3tc` the ready-made helper attaches the back-end; without it the context and back-end
    // are put together here, so that the option can be switched off. When no context can be made,
    // Gl() stays false and Reason() holds the cause, which is why tests assert on Gl() before
    // drawing.
    explicit Scene(bool gl, bool s3tc = true)
    {
        Make();
        if (gl && s3tc)
            m_Gl = Vesk::Gpu::Gl::UseHeadlessGl(dev, &m_Reason);
        else if (gl)
        {
            auto context = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, &m_Reason);
            // Noted before the context is moved into the back-end; afterwards the pointer no
            // longer tells whether there was one.
            m_Gl = context != nullptr;
            if (m_Gl)
                dev->SetDrawBackend(Vesk::Gpu::Gl::CreateBackend(
                    std::move(context), {.s3tc = false, .remake = {}, .refusedFormats = {}, .incompleteFormats = {}}));
        }
        // Runs after the back-end is attached, so that the first clear goes to the same side as
        // the draws that follow.
        Begin();
    }
    // On `backend` (the software rasteriser when null).
    explicit Scene(std::unique_ptr<Vesk::Gpu::IDrawBackend> backend)
    {
        Make();
        // Read before the move on the next line empties the pointer.
        m_Gl = backend != nullptr;
        dev->SetDrawBackend(std::move(backend));
        Begin();
    }
    // What the device is made with (and reset with).
    static D3DPRESENT_PARAMETERS Params()
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kW;
        pp.BackBufferHeight = kH;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        // The stencil bits of this surface are needed too: Begin clears them, and scenes may turn
        // the stencil test on.
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return pp;
    }

private:
    void Make()
    {
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = Params();
        EXPECT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), D3D_OK);
    }
    // Puts a new device into the state scenes start from: both vertex declarations made, lighting
    // off, colour, depth and stencil cleared. Draw depends on the two declarations.
    void Begin()
    {
        dev->CreateVertexDeclaration(kVertexDecl, &m_WorldDecl);
        dev->CreateVertexDeclaration(kScreenDecl, &m_ScreenDecl);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF202040, 1.0f, 0);
    }

public:
    // Unbinds first, then releases: a bound object may still be referenced by the device, and the
    // last check wants the device's own count to reach zero. The order is bindings, kept objects,
    // declarations, device, and at the end the Direct3D object that made it.
    ~Scene()
    {
        dev->SetStreamSource(0, nullptr, 0, 0);
        dev->SetVertexDeclaration(nullptr);
        for (uint32_t s = 0; s < 8; ++s)
            dev->SetTexture(s, nullptr);
        // A scene may have left a texture of its own as the render target. Setting the back buffer
        // again lets that texture go; GetBackBuffer hands out a reference, which is given back
        // right after.
        IDirect3DSurface9* back = nullptr;
        dev->GetBackBuffer(0, 0, 0, &back);
        dev->SetRenderTarget(0, back);
        back->Release();
        for (IUnknown* r : m_Keep)
            r->Release();
        m_WorldDecl->Release();
        m_ScreenDecl->Release();
        // Anything but zero means that some object or reference made during the scene was not
        // given back.
        EXPECT_EQ(dev->Release(), 0u);
        m_D3D->Release();
    }
    bool Gl() const { return m_Gl; }
    const std::string& Reason() const { return m_Reason; }

    // Copies the vertices into a new buffer and draws them in one call. The ASSERTs leave this
    // function only, not the test that called it, so a failed draw is recorded and the scene goes
    // on.
    template <class V> void Draw(const std::vector<V>& verts, D3DPRIMITIVETYPE type)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(
            dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(V));
        vb->Unlock();
        // Handed to the scene before the draw, so the buffer is released at the end even when the
        // draw's ASSERT returns early.
        m_Keep.push_back(vb);
        // The declaration is picked by the size of the vertex type, so the two vertex structs must
        // differ in size and a third type would be read as a screen vertex.
        dev->SetVertexDeclaration(sizeof(V) == sizeof(Vertex) ? m_WorldDecl : m_ScreenDecl);
        dev->SetStreamSource(0, vb, 0, sizeof(V));
        // Lists use 3, 2 or 1 vertices per primitive. Strips and fans take the last branch: a Quad
        // of 4 vertices gives 4 - 2 = 2 triangles, and fewer than 3 vertices are not allowed
        // there.
        const uint32_t prims = type == D3DPT_TRIANGLELIST ? uint32_t(verts.size() / 3)
                               : type == D3DPT_LINELIST   ? uint32_t(verts.size() / 2)
                               : type == D3DPT_POINTLIST  ? uint32_t(verts.size())
                                                          : uint32_t(verts.size() - 2);
        ASSERT_EQ(dev->DrawPrimitive(type, 0, prims), D3D_OK);
    }
    void Screen(const std::vector<ScreenVertex>& v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLESTRIP)
    {
        Draw(v, type);
    }
    void World(const std::vector<Vertex>& v) { Draw(v, D3DPT_TRIANGLELIST); }

    // A texture of `format` whose texels are written by `texel(x, y, row)`.
    IDirect3DTexture9* Texture(uint32_t w, uint32_t h, D3DFORMAT format,
                               const std::function<void(uint32_t, uint32_t, uint8_t*)>& texel,
                               uint32_t levels = 1)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        for (uint32_t l = 0; l < levels; ++l)
        {
            D3DLOCKED_RECT lr;
            t->LockRect(l, &lr, nullptr, 0);
            // Each level halves the sides but never goes below 1: an 8x2 texture of three levels
            // has 8x2, 4x1 and 2x1 texels.
            const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
            // `texel` gets the start of the row, not of the texel, because the size of a texel
            // depends on the format. The callback adds its own offset, as Checker does with x * 4.
            for (uint32_t y = 0; y < lh; ++y)
                for (uint32_t x = 0; x < lw; ++x)
                    texel(x, y, static_cast<uint8_t*>(lr.pBits) + ptrdiff_t(y) * lr.Pitch);
            t->UnlockRect(l);
        }
        m_Keep.push_back(t);
        return t;
    }
    IDirect3DTexture9* Checker(uint32_t size, D3DCOLOR a, D3DCOLOR b)
    {
        return Texture(size, size, D3DFMT_A8R8G8B8,
                       [&](uint32_t x, uint32_t y, uint8_t* row)
                       {
                           // Texels whose x and y differ in their lowest bit get `a`, the others
                           // `b`; the top left texel (0, 0) is therefore `b`.
                           const uint32_t c = ((x ^ y) & 1) ? a : b;
                           std::memcpy(row + x * 4, &c, 4);
                       });
    }
    // A one-level A8R8G8B8 volume whose texels are `texel(x, y, z)`.
    IDirect3DVolumeTexture9* Volume(uint32_t w, uint32_t h, uint32_t d,
                                    const std::function<D3DCOLOR(uint32_t, uint32_t, uint32_t)>& texel)
    {
        IDirect3DVolumeTexture9* vol = nullptr;
        EXPECT_EQ(dev->CreateVolumeTexture(w, h, d, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &vol, nullptr),
                  D3D_OK);
        m_Keep.push_back(vol);
        D3DLOCKED_BOX box;
        EXPECT_EQ(vol->LockBox(0, &box, 0), D3D_OK);
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const D3DCOLOR c = texel(x, y, z);
                    // Slices and rows are stepped by the pitches the lock returned, which may be
                    // larger than d3d's packed w * 4 bytes.
                    std::memcpy(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch +
                                    x * 4,
                                &c, 4);
                }
        vol->UnlockBox(0);
        return vol;
    }
    // Takes over the caller's reference: the destructor releases it, so the caller must not.
    void Keep(IUnknown* r) { m_Keep.push_back(r); }

    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return dev->PresentedFrame();
    }

    IDirect3DDevice9* dev = nullptr;

private:
    IDirect3D9* m_D3D = nullptr;
    IDirect3DVertexDeclaration9* m_WorldDecl = nullptr;
    IDirect3DVertexDeclaration9* m_ScreenDecl = nullptr;
    std::vector<IUnknown*> m_Keep;
    bool m_Gl = false;
    std::string m_Reason;
};

// Makes a context just to see whether it can be made, and drops it on return.
inline bool GlHere(std::string* why)
{
    auto context = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, why);
    return context != nullptr;
}

// A macro and not a function because GTEST_SKIP returns from the function it stands in: it has to
// be expanded in the test body itself to end the test.
#define SKIP_WITHOUT_GL()                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        std::string why;                                                                                     \
        if (!GlHere(&why))                                                                                   \
            GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << why;                                  \
    } while (0)

inline void Stage0(Scene& s, uint32_t op, uint32_t arg1, uint32_t arg2, uint32_t aop, uint32_t aarg1,
                   uint32_t aarg2)
{
    s.dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
    s.dev->SetTextureStageState(0, D3DTSS_COLORARG1, arg1);
    s.dev->SetTextureStageState(0, D3DTSS_COLORARG2, arg2);
    s.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, aop);
    s.dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, aarg1);
    s.dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, aarg2);
}

// The stages pass the vertex colour; a perspective camera looks at a world placed by yaw, pitch
// and distance.
inline void DiffuseOnly(Scene& s)
{
    Stage0(s, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
           D3DTA_CURRENT);
}
// The aspect ratio is that of the back buffer, 96 / 64 = 1.5. No view matrix is set, so the
// distance to the eye is part of the world matrix.
inline void Camera(Scene& s, float yaw, float pitch, float distance)
{
    const D3DMATRIX proj = Perspective(1.0f, float(Scene::kW) / float(Scene::kH), 1.0f, 20.0f);
    const D3DMATRIX world = RotationYX(yaw, pitch, distance);
    s.dev->SetTransform(D3DTS_PROJECTION, &proj);
    s.dev->SetTransform(D3DTS_WORLD, &world);
    DiffuseOnly(s);
}

// The device's log lines, while Capture is its hook.
inline std::vector<std::string> g_Log;
// Adds to one list shared by the whole test program and not emptied here, so a test that counts
// lines has to clear it first.
inline void Capture(const char* line)
{
    g_Log.emplace_back(line);
}

} // namespace GlTest
