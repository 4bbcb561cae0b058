// The UI server: construction, set-up, the frame, device loss and the drawing batch with its
// primitives.
#include "UI/UIServer.h"

#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Input/InputServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexBuffer.h"
#include "RenderSystem/VertexDeclaration.h"
#include "UI/UICheck.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

// Collects the UI's triangles in one dynamic vertex buffer and sends them to Direct3D in batches,
// each with a single texture. Initialize builds the buffer and the render pass, and BeginScene
// resets the batch. The draw methods then get space through Reserve, write vertices with Emit and
// count them with Commit; Pie does the same steps by itself. Flush is the hub: it unlocks the
// buffer, draws what has gathered and locks the rest for the next batch. It runs when the texture
// changes, when space runs out and at EndScene. The methods share m_pLocked, m_VBPos, m_BatchStart
// and m_NumBatchTris, which must move together.
Server* g_sgUI = nullptr;

namespace
{

constexpr uint32_t kPreTransformedFormat = 2; // position, colour, one set of texture coordinates
constexpr float kTwoPi = 6.2831855f;
// Minus a quarter turn. Screen y grows downward, so a sine of -1 puts the first point of a pie at
// cy - ry, its top.
constexpr float kTopAngle = -1.5707964f;

// A rectangle's corners in sub-sprite order: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
struct Corners
{
    float x[4];
    float y[4];
};

// The vertex order of a rectangular quad: left-bottom, left-top, right-bottom, right-top,
// right-bottom, left-top.
constexpr int kQuadOrder[6] = {3, 0, 2, 1, 2, 0};
// The vertex order of DrawQuad's corners.
constexpr int kFreeQuadOrder[6] = {2, 0, 3, 0, 2, 1};

// Texture coordinates of the whole texture, in the same corner order as Corners, used when a
// caller has none of its own.
const float kFullU[4] = {0, 1, 1, 0};
const float kFullV[4] = {0, 0, 1, 1};

// Expands four corners into the six vertices of two triangles. Nothing is bounds-checked here, so
// the caller must have room for six vertices at out; a null z puts them all at depth 0.
void Emit(UIVertex* out, const int order[6], const float* x, const float* y, const float* z,
          const uint32_t* colors, const float* u, const float* v)
{
    for (int i = 0; i < 6; ++i)
    {
        const int c = order[i];
        out[i] = {x[c], y[c], z != nullptr ? z[c] : 0.0f, colors[c], u[c], v[c]};
    }
}

void EmitRect(UIVertex* out, float l, float t, float r, float b, float z, const uint32_t* colors,
              const float* u, const float* v)
{
    const float x[4] = {l, r, r, l}, y[4] = {t, t, b, b}, zz[4] = {z, z, z, z};
    Emit(out, kQuadOrder, x, y, zz, colors, u, v);
}

} // namespace

Server::Server()
{
    // The global pointer is set on construction, before Initialize runs, and only one server may
    // exist at a time.
    VESK_ASSERT_TEXT(g_sgUI == nullptr, "g_sgUI==NULL");
    m_PopupWindows.GrowTo(8);
    g_sgUI = this;
}

uint32_t Server::GetWidth() const
{
    return m_Renderer != nullptr ? m_Renderer->GetWidth() : 0;
}

uint32_t Server::GetHeight() const
{
    return m_Renderer != nullptr ? m_Renderer->GetHeight() : 0;
}

// A missing root or input server is only logged, but without a renderer set-up stops with false.
// If the vertex buffer fails, set-up still goes on: Flush returns at once on a null m_VB, Reserve
// then gives null and the draw calls draw nothing.
bool Server::Initialize()
{
    m_Root = g_opServerSingleton;
    if (m_Root == nullptr)
        LogPrintf("Server::Initialize() -> Root server not created");
    m_InpServer = g_sgInputServer;
    if (m_InpServer == nullptr)
        LogPrintf("Server::Initialize() -> Input server not created");

    VESK_ASSERT_TEXT(m_VB == nullptr, "m_VB == NULL");
    VESK_ASSERT(g_pRenderSg);
    m_Renderer = g_pRenderSg;
    if (m_Renderer == nullptr)
        return false;
    m_VB = new VertexBuffer();
    if (!m_VB->Initialize(kBufferBytes, false))
    {
        LogPrintf("Server::Error creating VB for font!");
        delete m_VB;
        m_VB = nullptr;
    }
    m_Renderer->RegisterRestorableResource(this);
    m_TextClip = {0, 0, int32_t(GetWidth()), int32_t(GetHeight())};

    m_uiShader = new Shader::Pass();
    // The alpha test drops pixels whose alpha is exactly 0; an alpha of 1 out of 255 still passes.
    m_uiShader->AddRenderState(D3DRS_ALPHATESTENABLE, 1, false);
    m_uiShader->AddRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER, false);
    m_uiShader->AddRenderState(D3DRS_ALPHAREF, 0, false);
    m_uiShader->AddRenderState(D3DRS_ALPHABLENDENABLE, 1, false);
    // Ordinary transparency: the result is source * alpha + destination * (1 - alpha). An alpha of
    // 0.25 gives a quarter of the new colour over three quarters of the old.
    m_uiShader->AddRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, false);
    m_uiShader->AddRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, false);
    // With the depth test off, the order of the draw calls alone decides what covers what.
    m_uiShader->AddRenderState(D3DRS_ZENABLE, 0, false);
    // The pass carries the textured pixel shader; Flush swaps in m_uiShaderDiffuse for batches
    // that have no texture.
    m_uiShader->SetPixelShader("ps:DiffTexture.psh", int32_t(D3DPS_VERSION(2, 0)), nullptr);
    m_uiShader->SetVertexShader("vs:CopyRHW.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);

    m_uiShaderDiffuse = m_Renderer->GetPixelShader("ps:DiffColor.psh", nullptr);
    m_uiShaderAlpha = m_Renderer->GetPixelShader("ps:DiffAlpha.psh", nullptr);

    m_uiShader->AddRenderState(D3DRS_LIGHTING, 0, false);
    m_uiShader->AddRenderState(D3DRS_FOGENABLE, 0, false);
    m_uiShader->AddSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, false);
    m_uiShader->AddSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, false);
    m_uiShader->AddSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE, false);
    // Wrapping lets coordinates beyond 0 to 1 repeat the texture.
    m_uiShader->AddSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, false);
    m_uiShader->AddSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP, false);
    // Compile comes after every state and shader has been added, and its result is the result of
    // Initialize.
    return m_uiShader->Compile();
}

// Vertices written but not yet drawn are dropped with the buffer. Clearing m_pLocked keeps the
// draw calls from writing through a pointer into released memory.
uint32_t Server::ReleaseDeviceObjects()
{
    if (m_VB != nullptr)
        m_VB->ReleaseDeviceObjects();
    // A lock of the released buffer is gone with it.
    m_pLocked = nullptr;
    if (m_uiShader != nullptr)
        m_uiShader->ReleaseStateBlock();
    return 1;
}

// Nothing is locked here; the next Reserve within a scene finds m_pLocked null and locks through
// Flush.
bool Server::RestoreDeviceObjects(IDirect3DDevice9* device)
{
    if (m_VB != nullptr)
        m_VB->RestoreDeviceObjects(device);
    if (m_uiShader != nullptr)
        m_uiShader->Restore();
    return true;
}

// Fills vertex shader register c0. A 1024 by 768 target gives {1024, 768, 0.5, 2}. It needs a
// renderer with a device, and must run again whenever other code has overwritten the register or
// the size has changed.
void Server::LoadVertexShaderConstant()
{
    const float c[4] = {float(GetWidth()), float(GetHeight()), 0.5f, 2.0f};
    m_Renderer->GetDevice()->SetVertexShaderConstantF(0, c, 1);
}

void Server::BeginScene()
{
    VESK_ASSERT_TEXT(!m_bInBeginScene, "m_bInBeginScene == false");
    // A position at the end means "full", so the first Flush of the scene takes the discard path
    // and starts again at vertex 0. The lock itself waits for the first draw call.
    m_VBPos = kMaxVertices;
    m_pLocked = nullptr;
    m_NumBatchTris = 0;
    m_bSceneEnding = false;
    // A marker distinct from null, because null is a real choice meaning "no texture". It lets the
    // first ChooseTexture of the scene set a texture without a flush.
    m_CurTexture = NoTextureChosen();
    // Set before the early returns below, so the matching EndScene is valid even when there is no
    // renderer or the device is lost.
    m_bInBeginScene = true;
    VESK_ASSERT_TEXT(m_tcStackTop == 0, "m_tcStackTop==0");
    m_tcStackTop = 0;
    m_TextClip = {0, 0, int32_t(GetWidth()), int32_t(GetHeight())};
    if (m_Renderer == nullptr)
        return;
    if (m_uiVtxDecl == nullptr)
    {
        m_uiVtxDecl = m_Renderer->GetVertexFormat(kPreTransformedFormat);
        VESK_ASSERT(m_uiVtxDecl);
    }
    m_Renderer->SetVertexDeclaration(m_uiVtxDecl);
    VESK_ASSERT(m_uiShader);
    // Between a release and its restore (the device is lost) the pass has no states to apply.
    if (m_uiShader == nullptr || (m_uiShader->GetFlags() & Shader::Pass::F_RECORD_STATES))
        return;
    // The pass goes first and the constant after it, so the constant is in place for the shader
    // the pass has set.
    m_uiShader->Apply();
    LoadVertexShaderConstant();
}

void Server::EndScene(bool drawCursor)
{
    VESK_ASSERT_TEXT(m_bInBeginScene, "m_bInBeginScene != false");
    // The cursor is drawn while the scene is still open, after all else, so it lands on top. A
    // negative index means no cursor.
    if (drawCursor && m_nCurCursor >= 0)
    {
        const Cursor cursor = m_CursArr[m_nCurCursor];
        VESK_ASSERT(m_InpServer);
        if (m_InpServer != nullptr)
        {
            // The hot spot, not the image corner, sits on the mouse: with the mouse at 100 and a
            // hot spot of 4, the image starts at 96.
            const float ox = float(m_InpServer->m_CursorX - cursor.m_HotX);
            const float oy = float(m_InpServer->m_CursorY - cursor.m_HotY);
            // These sprites are placed relative to the cursor image's corner and drawn before it,
            // so the cursor covers them.
            if (m_DDSource != nullptr)
                for (const DDSprite& d : m_DDSprites)
                {
                    const float x = ox + float(d.m_OffsetX), y = oy + float(d.m_OffsetY);
                    DrawSprite(*d.m_Sprite, x, y, x + float(d.m_Width), y + float(d.m_Height), d.m_Color);
                }
            DrawTexturedRect(ox, oy, ox + float(cursor.m_Width), oy + float(cursor.m_Height), m_CursorColor,
                             cursor.m_Texture);
        }
    }
    // Both flags change before Flush, which then draws the last batch but does not lock the buffer
    // again.
    m_bSceneEnding = true;
    m_bInBeginScene = false;
    Flush();
    VESK_ASSERT(g_pRenderSg);
    if (g_pRenderSg != nullptr && g_pRenderSg->GetDevice() != nullptr)
    {
        IDirect3DDevice9* device = g_pRenderSg->GetDevice();
        // Leaves the device with depth testing on and alpha test and blending off for whatever
        // draws after the UI.
        device->SetRenderState(D3DRS_ZENABLE, 1);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
}

void Server::Flush()
{
    if (m_VB == nullptr)
        return;
    if (m_pLocked != nullptr)
    {
        // The buffer must be unlocked before it is drawn from.
        if (m_VB->m_pVB != nullptr)
            m_VB->m_pVB->Unlock();
        m_VB->m_bLocked = false;
        // A batch can be empty, for example when two flushes follow each other; the buffer is then
        // only unlocked and locked again.
        if (m_NumBatchTris > 0 && m_VB->m_pVB != nullptr)
        {
            m_Renderer->SetStreamSource(0, m_VB->m_pVB, 0, kVertexSize);
            bool bindTexture = true;
            // With m_bCustomPixelShader set, the shader already on the device is kept and only the
            // texture is bound, even if that is null.
            if (!m_bCustomPixelShader)
            {
                if (m_CurTexture == nullptr)
                {
                    if (m_uiShaderDiffuse != nullptr)
                        m_Renderer->SetPixelShader(m_uiShaderDiffuse->GetShader());
                    // The diffuse shader stands in for the textured one here, so the texture stage
                    // is left as it was.
                    bindTexture = false;
                }
                else if (m_uiShader->GetPixelShader() != nullptr)
                    m_Renderer->SetPixelShader(m_uiShader->GetPixelShader()->GetShader());
            }
            // The "no texture chosen" marker is not a real texture and must not be dereferenced,
            // so it binds null, as null itself does.
            if (bindTexture)
                m_Renderer->SetTexture(0, m_CurTexture != nullptr && m_CurTexture != NoTextureChosen()
                                              ? m_CurTexture->GetTexture()
                                              : nullptr);
            m_Renderer->DrawPrimitive(D3DPT_TRIANGLELIST, uint32_t(m_BatchStart), uint32_t(m_NumBatchTris));
        }
        m_pLocked = nullptr;
        m_NumBatchTris = 0;
    }
    // After EndScene (and before BeginScene) the buffer stays unlocked; without a device buffer
    // (the device is lost) nothing is locked, so nothing is written.
    if (m_bSceneEnding || !m_bInBeginScene || m_VB->m_pVB == nullptr)
        return;
    void* data = nullptr;
    HRESULT hr;
    // Room is left, so the new batch is appended. The no-overwrite flag promises not to touch
    // vertices already handed to the GPU, which holds because the lock starts at m_VBPos: at 600,
    // vertices 0 to 599 stay untouched and the batch starts at 600.
    if (m_VBPos < kMaxVertices)
    {
        m_BatchStart = m_VBPos;
        hr = m_VB->m_pVB->Lock(uint32_t(m_VBPos) * kVertexSize, kBufferBytes - uint32_t(m_VBPos) * kVertexSize,
                               &data, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    }
    else
    {
        // The buffer is full or was marked so. Discard lets the driver hand out fresh memory while
        // the GPU may still read the old, so writing can restart at 0 without waiting.
        hr = m_VB->m_pVB->Lock(0, kBufferBytes, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
        m_VBPos = m_BatchStart = 0;
    }
    if (FAILED(hr) || data == nullptr)
    {
        // Nothing is drawn until the next lock succeeds.
        m_pLocked = nullptr;
        return;
    }
    m_VB->m_bLocked = true;
    m_pLocked = static_cast<UIVertex*>(data);
}

void Server::SetFullScreenViewport()
{
    if (m_Renderer == nullptr)
        return;
    // Covers the whole render target with the full depth range of 0 to 1.
    D3DVIEWPORT9 vp = {};
    vp.X = 0;
    vp.Y = 0;
    vp.Width = GetWidth();
    vp.Height = GetHeight();
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    m_Renderer->SetViewport(vp);
}

void Server::ClearDepth()
{
    VESK_ASSERT(m_Renderer);
    if (m_Renderer == nullptr || m_Renderer->GetDevice() == nullptr)
        return;
    // Only the depth buffer is cleared, to the far value 1, so the colour argument has no effect.
    // With no rectangles given, the clear covers the current viewport.
    m_Renderer->GetDevice()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    m_bDepthCleared = true;
}

// Sets both the shader and its constant, for use after other code has changed both;
// RestoreUIVertexShader sets the shader alone.
void Server::SetUIVertexShader()
{
    VESK_ASSERT(m_Renderer);
    if (m_Renderer == nullptr)
        return;
    RestoreUIVertexShader();
    LoadVertexShaderConstant();
}

void Server::RestoreUIVertexShader()
{
    VESK_ASSERT(m_Renderer);
    VESK_ASSERT(m_uiShader);
    if (m_Renderer != nullptr && m_uiShader != nullptr && m_uiShader->GetVertexShader() != nullptr)
        m_Renderer->SetVertexShader(m_uiShader->GetVertexShader()->GetShader());
}

// Acts on the device at once. Flush chooses its own pixel shader for each batch unless
// m_bCustomPixelShader is set, so otherwise this choice lasts only until the next batch is drawn.
void Server::SetDiffusePixelShader()
{
    VESK_ASSERT(m_Renderer);
    VESK_ASSERT(m_uiShaderDiffuse);
    if (m_Renderer != nullptr && m_uiShaderDiffuse != nullptr)
        m_Renderer->SetPixelShader(m_uiShaderDiffuse->GetShader());
}

// ---- The batch ----

void Server::ChooseTexture(Texture* t)
{
    // The flush must come before the assignment, because Flush draws the gathered triangles with
    // m_CurTexture.
    if (m_CurTexture != NoTextureChosen() && m_CurTexture != t)
        Flush();
    m_CurTexture = t;
}

// Returns the place to write n vertices, or null, in which case the caller must draw nothing. n
// must not exceed kMaxVertices. Each successful call is followed by the writing and one Commit
// with the same n.
UIVertex* Server::Reserve(int32_t n, Texture* t)
{
    if (m_pLocked == nullptr)
        Flush();
    if (m_pLocked == nullptr)
        return nullptr;
    // With four vertices left and six wanted, the position is pushed to the end so that Flush
    // draws the old batch and restarts at 0. This comes before ChooseTexture, so the old batch
    // still has its own texture.
    if (m_VBPos + n > kMaxVertices)
    {
        m_VBPos = kMaxVertices;
        Flush();
        if (m_pLocked == nullptr)
            return nullptr;
    }
    // A texture change may flush and lock again, which keeps m_VBPos and so the room just checked.
    // The lock can fail, so the pointer returned may still be null.
    ChooseTexture(t);
    return m_pLocked;
}

// Advances pointer, position and triangle count together. n must be a multiple of 3: 12 vertices
// add 4 triangles.
void Server::Commit(int32_t n)
{
    m_pLocked += n;
    m_VBPos += n;
    m_NumBatchTris += n / 3;
}

void Server::DrawRect(float fx1, float fy1, float fx2, float fy2, uint32_t color)
{
    DrawTexturedRect(fx1, fy1, fx2, fy2, color, nullptr);
}

void Server::DrawTexturedRect(float fx1, float fy1, float fx2, float fy2, uint32_t color, Texture* texture)
{
    DrawGradientRect(fx1, fy1, fx2, fy2, color, color, color, color, texture);
}

// The colours go clockwise from the top-left corner and are blended across the rectangle.
void Server::DrawGradientRect(float fx1, float fy1, float fx2, float fy2, uint32_t c0, uint32_t c1, uint32_t c2,
                              uint32_t c3, Texture* texture)
{
    VESK_UI_CHECK(fx2 >= fx1, "fx2 >= fx1");
    VESK_UI_CHECK(fy2 >= fy1, "fy2 >= fy1");
    UIVertex* v = Reserve(6, texture);
    if (v == nullptr)
        return;
    const uint32_t colors[4] = {c0, c1, c2, c3};
    // Direct3D 9 has pixel centres at whole coordinates, so edges are moved back by half a pixel.
    // A rectangle from 10 to 20 becomes 9.5 to 19.5 and covers exactly pixels 10 to 19.
    EmitRect(v, fx1 - 0.5f, fy1 - 0.5f, fx2 - 0.5f, fy2 - 0.5f, 0.0f, colors, kFullU, kFullV);
    Commit(6);
}

// Reads 12 floats from corners (x, y, z for each of four) and, if uv is not null, 8 from uv. The
// positions are used as given, without the half-pixel shift of the rectangles.
void Server::DrawQuad(const float* corners, const float* uv, uint32_t color, Texture* texture)
{
    UIVertex* v = Reserve(6, texture);
    if (v == nullptr)
        return;
    float x[4], y[4], z[4], u[4], vv[4];
    for (int c = 0; c < 4; ++c)
    {
        x[c] = corners[c * 3];
        y[c] = corners[c * 3 + 1];
        z[c] = corners[c * 3 + 2];
        u[c] = uv != nullptr ? uv[c * 2] : kFullU[c];
        vv[c] = uv != nullptr ? uv[c * 2 + 1] : kFullV[c];
    }
    const uint32_t colors[4] = {color, color, color, color};
    Emit(v, kFreeQuadOrder, x, y, z, colors, u, vv);
    Commit(6);
}

// Each triangle takes six floats from xy and three colours, one per vertex, so two triangles read
// 12 floats and 6 colours. Positions are not shifted, and triangles beyond kMaxTriangles are
// dropped.
void Server::DrawTriangles(const float* xy, int32_t nbTriangles, const uint32_t* colors)
{
    VESK_UI_CHECK(nbTriangles > 0, "nbTriangles > 0");
    if (nbTriangles <= 0 || xy == nullptr || colors == nullptr)
        return;
    if (nbTriangles > kMaxTriangles)
    {
        VESK_UI_CHECK(false, "0");
        nbTriangles = kMaxTriangles;
    }
    const int32_t n = nbTriangles * 3;
    UIVertex* v = Reserve(n, nullptr);
    if (v == nullptr)
        return;
    for (int32_t i = 0; i < n; ++i)
        v[i] = {xy[i * 2], xy[i * 2 + 1], 0.0f, colors[i], 0.0f, 0.0f};
    Commit(n);
}

void Server::DrawSpriteAt(const Sprite& sp, float x, float y, uint32_t color)
{
    const int32_t n = int32_t(sp.m_dwNumSubSprites);
    if (n == 0)
        return;
    // All parts are reserved in one call, so no flush can fall between them.
    UIVertex* v = Reserve(6 * n, sp.m_pTexture);
    if (v == nullptr)
        return;
    const uint32_t colors[4] = {color, color, color, color};
    // The parts keep their own size; only the offset, with the half-pixel shift, is added.
    const float ox = x - 0.5f, oy = y - 0.5f;
    for (int32_t i = 0; i < n; ++i)
    {
        const SubSprite& s = sp.m_SubSprites[i];
        EmitRect(v + 6 * i, float(s.left) + ox, float(s.top) + oy, float(s.right) + ox, float(s.bottom) + oy, 0.0f,
                 colors, s.u, s.v);
    }
    Commit(6 * n);
}

// Each sub-sprite's placement mapped from the sprite's frame onto the rectangle (the product
// floored before the offset); with a turn (sine, cosine) the corners are rotated about the pivot
// (null: the rectangle's middle).
void Server::SpriteQuads(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, float z, uint32_t color,
                         const float* turn, const float* pivot)
{
    VESK_UI_CHECK(fx2 > fx1 && fy2 > fy1, "fx2 > fx1 && fy2 > fy1");
    const int32_t n = int32_t(sp.m_dwNumSubSprites);
    if (n == 0)
        return;
    UIVertex* out = Reserve(6 * n, sp.m_pTexture);
    if (out == nullptr)
        return;
    // Scale from sprite frame to rectangle: a frame 64 wide drawn 96 wide gives 1.5, so a part
    // edge at 5 becomes floor(7.5) = 7. Two parts that share an edge get the same floored value
    // and meet without a gap.
    const float sx = (fx2 - fx1) / float(uint32_t(sp.m_Width));
    const float sy = (fy2 - fy1) / float(uint32_t(sp.m_Height));
    // The default middle carries the same half-pixel shift as the corners; a pivot from the caller
    // is used unchanged.
    const float pivX = pivot != nullptr ? pivot[0] : (fx2 - fx1) * 0.5f + fx1 - 0.5f;
    const float pivY = pivot != nullptr ? pivot[1] : (fy2 - fy1) * 0.5f + fy1 - 0.5f;
    const float ox = fx1 - 0.5f, oy = fy1 - 0.5f;
    const uint32_t colors[4] = {color, color, color, color};
    const float zz[4] = {z, z, z, z};
    for (int32_t i = 0; i < n; ++i)
    {
        const SubSprite& sub = sp.m_SubSprites[i];
        const float l = std::floor(float(sub.left) * sx) + ox, r = std::floor(float(sub.right) * sx) + ox;
        const float t = std::floor(float(sub.top) * sy) + oy, b = std::floor(float(sub.bottom) * sy) + oy;
        float x[4] = {l, r, r, l}, y[4] = {t, t, b, b};
        if (turn != nullptr)
            for (int k = 0; k < 4; ++k)
            {
                // Both differences are taken before x and y are overwritten. Since y grows
                // downward, a positive angle turns clockwise on screen: with sine 1 and cosine 0,
                // the offset (10, 0) becomes (0, 10), from right of the pivot to below it.
                const float dx = x[k] - pivX, dy = y[k] - pivY;
                x[k] = dx * turn[1] - dy * turn[0] + pivX;
                y[k] = dx * turn[0] + dy * turn[1] + pivY;
            }
        Emit(out + 6 * i, kQuadOrder, x, y, zz, colors, sub.u, sub.v);
    }
    Commit(6 * n);
}

void Server::DrawSprite(const Sprite& sp, float fx1, float fy1, float fx2, float fy2)
{
    SpriteQuads(sp, fx1, fy1, fx2, fy2, 0.0f, sp.m_dwColor, nullptr, nullptr);
}

void Server::DrawSprite(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, uint32_t color)
{
    SpriteQuads(sp, fx1, fy1, fx2, fy2, 0.0f, color, nullptr, nullptr);
}

// The depth only goes into the vertices; the UI pass has depth testing off, so it takes effect
// only if the caller changes that state.
void Server::DrawSpriteDepth(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, float z, uint32_t color)
{
    SpriteQuads(sp, fx1, fy1, fx2, fy2, z, color, nullptr, nullptr);
}

// The pivot is given as fractions of the rectangle, 0.5 and 0.5 being its middle. The first
// sub-sprite's texture area fills the whole rectangle; its placement within the frame is not used.
void Server::DrawSpriteRotated(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, float angle,
                               uint32_t color, float pivotX, float pivotY, float scaleY)
{
    VESK_UI_CHECK(sp.m_dwNumSubSprites == 1, "sp.m_dwNumSubSprites == 1");
    if (sp.m_dwNumSubSprites == 0)
        return;
    UIVertex* out = Reserve(6, sp.m_pTexture);
    if (out == nullptr)
        return;
    const float c = std::cos(angle), s = std::sin(angle);
    const float W = fx2 - fx1, H = fy2 - fy1;
    const float px = W * pivotX, py = H * pivotY;
    // The top-left corner turned about the pivot; the other corners follow by adding the turned
    // width and height. For 100 by 50, a middle pivot and a quarter turn, it lands at (75, -25)
    // from the rectangle's corner, before the half-pixel shift.
    const float X0 = px - c * px + s * py + fx1 - 0.5f;
    const float Y0 = py - s * px - c * py + fy1 - 0.5f;
    const float a = W * s, b = H * c;
    // Corners 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
    const float x[4] = {X0, X0 + W * c, X0 + W * c - H * s, X0 - H * s};
    float y[4] = {Y0, Y0 + scaleY * a, Y0 + scaleY * (a + b), Y0 + scaleY * b};
    // Scaling y from Y0 would move the sprite's middle, so the shift of the mean is taken off
    // again. Unturned, with height 40 and scaleY 0.5, the edges Y0 and Y0 + 20 move by 10 to Y0 +
    // 10 and Y0 + 30, still centred on Y0 + 20.
    const float scaledMean = (y[0] + y[1] + y[2] + y[3]) / 4.0f;
    const float plainMean = (Y0 + (Y0 + a) + (Y0 + b) + (Y0 + a + b)) / 4.0f;
    const float d = scaledMean - plainMean;
    for (float& yy : y)
        yy -= d;
    const uint32_t colors[4] = {color, color, color, color};
    const SubSprite& sub = sp.m_SubSprites[0];
    Emit(out, kQuadOrder, x, y, nullptr, colors, sub.u, sub.v);
    Commit(6);
}

void Server::DrawSpriteRotatedAbout(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, float angle,
                                    uint32_t color, const float* pivot)
{
    const float turn[2] = {std::sin(angle), std::cos(angle)};
    SpriteQuads(sp, fx1, fy1, fx2, fy2, 0.0f, color, turn, pivot);
}

// Takes the sine first and the cosine second. They must belong to one angle, or the sprite is
// stretched as well as turned.
void Server::DrawSpriteRotatedSinCos(const Sprite& sp, float fx1, float fy1, float fx2, float fy2,
                                     const float* sinCos, uint32_t color, const float* pivot)
{
    SpriteQuads(sp, fx1, fy1, fx2, fy2, 0.0f, color, sinCos, pivot);
}

// Draws a fan of triangles around the centre, starting at the top. The sweep is in radians and rx
// and ry may differ, giving an ellipse.
void Server::Pie(float cx, float cy, float rx, float ry, uint32_t color, float sweep, const Sprite* sp, bool ccw)
{
    if (m_pLocked == nullptr)
        Flush();
    if (m_pLocked == nullptr)
        return;
    ChooseTexture(sp != nullptr ? sp->m_pTexture : nullptr);
    if (m_pLocked == nullptr)
        return;
    // The point table holds a full turn: a longer sweep is drawn as one.
    if (!(sweep <= kTwoPi))
        sweep = kTwoPi;
    // The point count grows with the sweep, so half a turn gets half the table. The lower limit of
    // 5 gives even a thin slice four triangles.
    int32_t n = TruncToInt(sweep / kTwoPi * float(CIRCLE_NUM_POINTS));
    if (n < 5)
        n = 5;
    if (n > CIRCLE_NUM_POINTS)
        n = CIRCLE_NUM_POINTS;
    // Asks for room for 3 * n vertices, three more than the fan writes.
    if (m_VBPos + 3 * n > kMaxVertices)
    {
        m_VBPos = kMaxVertices;
        Flush();
        if (m_pLocked == nullptr)
            return;
    }
    float u0 = 0, v0 = 0, du = 0, dv = 0;
    const bool mapped = sp != nullptr && sp->m_dwNumSubSprites > 0;
    if (mapped)
    {
        // Corners 0 and 2 are opposite, so they give the origin and extent of the sprite's area
        // within its texture.
        const SubSprite& s = sp->m_SubSprites[0];
        u0 = s.u[0];
        v0 = s.v[0];
        du = s.u[2] - s.u[0];
        dv = s.v[2] - s.v[0];
    }
    UIVertex points[CIRCLE_NUM_POINTS];
    // n points enclose n - 1 steps, so the last point falls at the end of the sweep, and on a full
    // turn it meets the first.
    const float step = sweep / float(n - 1);
    float a = kTopAngle;
    for (int32_t i = 0; i < n; ++i)
    {
        const float ca = std::cos(a), sa = std::sin(a);
        // Maps the unit circle from -1..1 to 0..1: the top point, cosine 0 and sine -1, gets U 0.5
        // and V 0, the middle of the sprite's upper edge.
        const float U = ca * 0.5f + 0.5f, V = sa * 0.5f + 0.5f;
        points[i] = {ca * rx + cx, sa * ry + cy, 0.0f, color, mapped ? U * du + u0 : 0.0f, mapped ? V * dv + v0 : 0.0f};
        a = ccw ? a - step : a + step;
    }
    const UIVertex centre = {cx, cy, 0.0f, color, mapped ? u0 + du * 0.5f : 0.0f, mapped ? v0 + dv * 0.5f : 0.0f};
    UIVertex* out = m_pLocked;
    // Each triangle joins the centre to two neighbouring points. Counter-clockwise pies swap the
    // two, so both directions give triangles of the same winding.
    for (int32_t i = 1; i < n; ++i)
    {
        VESK_UI_CHECK(i < CIRCLE_NUM_POINTS, "n<CIRCLE_NUM_POINTS");
        *out++ = centre;
        *out++ = ccw ? points[i] : points[i - 1];
        *out++ = ccw ? points[i - 1] : points[i];
    }
    m_pLocked = out;
    // Does the work of Commit for n - 1 triangles: 5 points add 12 vertices and 4 triangles.
    m_VBPos += 3 * n - 3;
    m_NumBatchTris += n - 1;
}

void Server::DrawPieCCW(float cx, float cy, float rx, float ry, uint32_t color, float sweep, const Sprite* sp)
{
    Pie(cx, cy, rx, ry, color, sweep, sp, true);
}

void Server::DrawPieCW(float cx, float cy, float rx, float ry, uint32_t color, float sweep, const Sprite* sp)
{
    Pie(cx, cy, rx, ry, color, sweep, sp, false);
}

} // namespace Vesk::ui
