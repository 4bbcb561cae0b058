/*
 * Draws a five-sided sky box centred on the eye and a flare whose brightness follows an occlusion
 * query. LoadProperties reads the settings and textures, then BuildGeometry bakes the box, the
 * flare square and the query square into one static vertex range and one index range. Each frame
 * Render draws the box, turns an earlier query result into m_Intensity, issues the next query and
 * adds the sky glow. RenderFlare has to follow it, because it draws with the m_Intensity and
 * m_FlareView that Render left behind. When the buffers cannot be filled their pointers stay null,
 * and both drawing methods then return at once.
 */
#include "Landscape/SkyDome.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Core/VScript.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexPool.h"
#include "Visibility/Camera.h"

namespace Vesk
{

namespace
{

// Compared with what GetRegister returns: a constant whose register equals this is not uploaded.
constexpr uint16_t kNoRegister = 0xFFFF;
// Index given to GetVertexFormat in BindGeometry; the declaration has to agree with the layout of
// Vertex (position, colour, one texture coordinate pair).
constexpr uint32_t kVertexFormat = 2;

// The device's occlusion query.
class DeviceQuery final : public SkyDome::Query
{
public:
    // Takes over the reference that CreateQuery handed out; the destructor gives it back, so the
    // caller must not release it too.
    explicit DeviceQuery(IDirect3DQuery9* q) : m_Query(q) {}
    ~DeviceQuery() override { m_Query->Release(); }
    bool Begin() override { return SUCCEEDED(m_Query->Issue(D3DISSUE_BEGIN)); }
    bool End() override { return SUCCEEDED(m_Query->Issue(D3DISSUE_END)); }
    // Does not wait: with flags 0 the call returns S_FALSE while the count is pending, which
    // Render handles apart from success and failure.
    HRESULT GetResult(uint32_t& count) override { return m_Query->GetData(&count, 4, 0); }

private:
    IDirect3DQuery9* m_Query;
};

// A vector of almost no length is left as it is, which avoids a division by nearly zero.
void Normalise(Vector3& v)
{
    if (v.GetLength() > 1e-6f)
        v.Normalize();
}

// One face: normal n at distance d, half size a, up u, the sky transform, the texture's v range
// from b over e; side faces get the fog strip at fraction f. Writes 6 (side) or 4 (top) vertices
// and 12 or 6 indices, offset by `base`.
void BuildFace(Vector3 n, float d, float a, Vector3 u, const Matrix4& transform, float b, float e, bool side, float f,
               SkyDome::Vertex* verts, uint16_t* indices, uint16_t base)
{
    Normalise(n);
    Normalise(u);
    const Vector3 r = u.Cross(n);
    // The plane lies at -d along the normal: n = (1,0,0) with d = 100 gives a centre of
    // (-100,0,0), while a negative d puts the face on the side the normal points to.
    const Vector3 origin = n * -d;
    if (!side)
        f = 0.0f;
    // Height of the fog strip's upper edge within the face: a = 100 and f = 0.4 give -100 + 200 *
    // 0.4 = -20.
    const float raised = -a + 2.0f * a * f;
    // Vertices 0 and 1 lie on the strip's upper edge, 2 and 3 on the top edge, 4 and 5 on the
    // bottom edge. The top face has no strip, so its first pair drops to the bottom edge and the
    // last pair is not written.
    const float local[6][2] = {{-a, side ? raised : -a}, {a, side ? raised : -a}, {-a, a}, {a, a}, {-a, -a}, {a, -a}};
    // The texture runs downwards from b at the top edge to b + e at the bottom, so the strip's
    // edge at fraction f from below gets b + e * (1 - f). This keeps the image unstretched across
    // the split.
    const float uv[6][2] = {{0.0f, b + e * (1.0f - f)}, {1.0f, b + e * (1.0f - f)}, {0.0f, b}, {1.0f, b},
                            {0.0f, b + e},              {1.0f, b + e}};
    const int32_t count = side ? 6 : 4;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector3 p = transform.TransformPoint(r * local[i][0] + u * local[i][1] + origin);
        // The colour is zero down to the strip's upper edge and full at the bottom edge, so
        // interpolation makes a ramp over the strip alone. For the top face all four vertices get
        // zero.
        verts[i] = {p.x, p.y, p.z, i < 4 ? 0x00000000u : 0xFFFFFFFFu, uv[i][0], uv[i][1]};
    }
    // The first six indices cover the quad 0 to 3, which is the whole of a top face; the last six
    // cover the strip 0, 1, 4, 5 of a side face.
    const uint16_t tris[12] = {2, 1, 0, 2, 3, 1, 1, 5, 4, 4, 0, 1};
    for (int32_t i = 0; i < (side ? 12 : 6); ++i)
        indices[i] = uint16_t(base + tris[i]);
}

// A square around the origin in the z = 0 plane, with v = 0 at the upper edge. It holds no
// position of its own; SetFlareProgram supplies the flare's place at draw time.
void Quad(float s, SkyDome::Vertex* verts, uint16_t* indices, uint16_t base)
{
    const float corners[4][4] = {{-s, -s, 0, 1}, {s, -s, 1, 1}, {-s, s, 0, 0}, {s, s, 1, 0}};
    for (int32_t i = 0; i < 4; ++i)
        verts[i] = {corners[i][0], corners[i][1], 0.0f, 0xFFFFFFFFu, corners[i][2], corners[i][3]};
    const uint16_t tris[6] = {2, 1, 0, 2, 3, 1};
    for (int32_t i = 0; i < 6; ++i)
        indices[i] = uint16_t(base + tris[i]);
}

// Shader constants are uploaded by rows, while the matrices here multiply row vectors (see
// Project). After transposing, each register holds one column, so one dot product gives one output
// coordinate.
Matrix4 Transposed(const Matrix4& m)
{
    Matrix4 t = m;
    t.Transpose();
    return t;
}

// Takes the pointer by reference so that the member itself becomes null, which makes a second call
// harmless.
template <class Shader> void Drop(Shader*& s)
{
    if (s != nullptr)
        s->Release();
    s = nullptr;
}

} // namespace

SkyDome::SkyDome() = default;

// Unregisters only if BuildGeometry registered the object, and only while the render server still
// exists.
SkyDome::~SkyDome()
{
    for (Texture*& t : m_Textures)
    {
        if (t != nullptr)
            t->Release();
        t = nullptr;
    }
    ReleaseGeometry();
    ReleaseShaders();
    m_Query.reset();
    if (g_pRenderSg != nullptr && g_pRenderSg->IsRestorableResourceRegistered(this))
        g_pRenderSg->UnregisterRestorableResource(this);
}

void SkyDome::ReleaseGeometry()
{
    if (m_Vertices != nullptr)
        m_Vertices->Release();
    if (m_Indices != nullptr)
        m_Indices->Release();
    m_Vertices = nullptr;
    m_Indices = nullptr;
}

void SkyDome::ReleaseShaders()
{
    Drop(m_SkyPS);
    Drop(m_SkyVS);
    Drop(m_FlareVS);
    Drop(m_FlarePS);
}

// Takes ownership; null removes the query. The expected count goes to zero so that Render does not
// ask a query for a result before it has issued it.
void SkyDome::SetQuery(std::unique_ptr<Query> query)
{
    m_Query = std::move(query);
    m_ExpectedCount = 0;
    m_LastVisible = 0;
}

// The old texture is released before the new one is requested, so a failed load leaves the face
// without a texture. A refused index or null name changes nothing.
bool SkyDome::SetFaceTexture(int32_t face, const char* fileName)
{
    if (face < 0 || face >= NUM_FACES || fileName == nullptr)
    {
        LogWarning("WARNING: Sky face %d texture refused", face);
        return false;
    }
    if (m_Textures[face] != nullptr)
        m_Textures[face]->Release();
    m_Textures[face] = nullptr;
    if (g_pRenderSg == nullptr)
        return false;
    // Full mip chains are switched off for this one texture, as the sky's sampler uses no mip
    // filter. The option belongs to the render server, so the previous value has to go back
    // afterwards.
    uint32_t saved = 0;
    g_pRenderSg->GetTextureOption(RenderServer::TO_FULL_MIPS, &saved);
    g_pRenderSg->SetTextureOption(RenderServer::TO_FULL_MIPS, 0);
    m_Textures[face] = g_pRenderSg->CreateTexture(fileName);
    g_pRenderSg->SetTextureOption(RenderServer::TO_FULL_MIPS, saved);
    return m_Textures[face] != nullptr;
}

// Size is the one required key; without it nothing is changed. The true result means that the
// block was read, not that the geometry was built.
bool SkyDome::LoadProperties(const VScriptBlock& block)
{
    float size = 0.0f;
    if (!block.GetFloat("Size", size))
    {
        LogWarning("WARNING: Size not defined for skybox");
        return false;
    }
    float fog = 0.4f;
    block.GetFloat("Fog", fog);
    Matrix4 transform = Matrix4::IDENTITY;
    // Leaves its output untouched when the key is missing or malformed, so the caller's earlier
    // value stands.
    auto three = [&block](const char* name, Vector3& out)
    {
        const VScriptKey* k = block.GetKey(name);
        if (k == nullptr)
            return false;
        if (!k->CheckArgs("fff"))
        {
            LogWarning("WARNING: Sky key \"%s\" needs three floats; ignored", name);
            return false;
        }
        out = Vector3(k->GetFloat(0), k->GetFloat(1), k->GetFloat(2));
        return true;
    };
    Vector3 v;
    if (three("scale", v))
        transform.SetScaling(v);
    if (three("position", v))
        transform.SetTranslationPart(v);
    const char* const faces[3] = {"leftright_face", "frontback_face", "top_face"};
    for (int32_t i = 0; i < 3; ++i)
        if (const char* name = block.GetString(faces[i]))
            SetFaceTexture(i, name);
    // The flare values must be read before BuildGeometry, which bakes both square sizes into the
    // vertices and uses m_FlareAlpha to decide whether a query is needed. A flare size of zero
    // keeps Render from ever finding the flare on screen, which rules out the glow and the query
    // draw.
    if (const char* flare = block.GetString("Flare"))
    {
        if (SetFaceTexture(FLARE_FACE, flare))
        {
            block.GetFloat("FlareSize", m_FlareSize);
            block.GetFloat("QuerySize", m_QuerySize);
            block.GetFloat("SubSurface", m_SubSurface);
            block.GetInt("FlareSky", m_FlareSky);
            block.GetFloat("FlareAlpha", m_FlareAlpha);
            three("FlarePos", m_FlarePos);
        }
        else
            m_FlareSize = 0.0f;
    }
    else
    {
        m_FlareSky = 0;
        m_FlareAlpha = 0.0f;
        m_FlareSize = 0.0f;
    }
    BuildGeometry(size, fog, transform);
    return true;
}

// Fixed layout that the numbers in the Draw calls rely on. Vertices: 4 * 6 for the sides, 4 for
// the top at 24, the flare at 28, the query at 32, 36 in all. Indices: 4 * 12 for the sides, 6 for
// the top at 48, the flare at 54, the query at 60, 66 in all.
void SkyDome::BuildVertices(float s, float f, const Matrix4& m, float flareSize, float querySize, Vertex* verts,
                            uint16_t* indices, Vector3* topCorners)
{
    struct Face
    {
        Vector3 n;
        float d;
        Vector3 u;
        float b, e;
    };
    // Opposite sides share one texture, one in each half of its height. The first ends at 511/1024
    // and the second starts at 513/1024, so filtering at the seam does not mix the two images. The
    // second ends at 1025/1024, which the clamping sampler holds at the edge.
    const Face faces[5] = {
        {{1, 0, 0}, s, {0, 1, 0}, 0.0f, 0.4990234375f},
        {{-1, 0, 0}, s, {0, 1, 0}, 0.5009765625f, 0.5f},
        {{0, 0, 1}, -s, {0, 1, 0}, 0.0f, 0.4990234375f},
        {{0, 0, -1}, -s, {0, 1, 0}, 0.5009765625f, 0.5f},
        {{0, -1, 0}, s, {0, 0, 1}, 0.0f, 1.0f},
    };
    uint16_t v = 0;
    int32_t i = 0;
    for (int32_t k = 0; k < 5; ++k)
    {
        const bool side = k < 4;
        BuildFace(faces[k].n, faces[k].d, s, faces[k].u, m, faces[k].b, faces[k].e, side, f, verts + v, indices + i, v);
        v = uint16_t(v + (side ? 6 : 4));
        i += side ? 12 : 6;
    }
    // Kept after the sky transform, so Render can test the same corners it draws.
    for (int32_t c = 0; c < 4; ++c)
        topCorners[c] = Vector3(verts[24 + c].x, verts[24 + c].y, verts[24 + c].z);
    Quad(flareSize, verts + 28, indices + 54, 28);
    Quad(querySize, verts + 32, indices + 60, 32);
}

// Can be called again: the old buffers and shaders are released first. Returns false without a
// render server or when the static buffers could not be filled.
bool SkyDome::BuildGeometry(float size, float fogFraction, const Matrix4& transform)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr)
        return false;
    ReleaseGeometry();
    ReleaseShaders();
    Vertex verts[kNumVerts];
    uint16_t indices[kNumIndices];
    BuildVertices(size, fogFraction, transform, m_FlareSize, m_QuerySize, verts, indices, m_TopCorners);
    m_Vertices = rs->NewVertexBubble(RenderServer::BUBBLE_STATIC_GROW, sizeof(Vertex), kNumVerts);
    m_Indices = rs->NewIndexBubble(RenderServer::BUBBLE_STATIC_GROW, kNumIndices);
    // Only a bubble in a static pool is locked and filled. The index lock is tried only after the
    // vertex lock succeeded, and if either fails both bubbles are released, so a half-filled pair
    // is never drawn.
    void* vdst = m_Vertices != nullptr && m_Vertices->GetVertexPool() != nullptr &&
                         m_Vertices->GetVertexPool()->GetType() == RESOURCE_TYPE_STATIC
                     ? m_Vertices->GetVertexPool()->LockBubble(m_Vertices, false)
                     : nullptr;
    if (vdst != nullptr)
    {
        std::memcpy(vdst, verts, sizeof(verts));
        m_Vertices->GetVertexPool()->UnlockBubble(m_Vertices);
    }
    uint16_t* idst = vdst != nullptr && m_Indices != nullptr && m_Indices->GetIndexPool() != nullptr &&
                             m_Indices->GetIndexPool()->GetType() == RESOURCE_TYPE_STATIC
                         ? m_Indices->GetIndexPool()->LockBubble(m_Indices, false)
                         : nullptr;
    if (idst != nullptr)
    {
        std::memcpy(idst, indices, sizeof(indices));
        m_Indices->GetIndexPool()->UnlockBubble(m_Indices);
    }
    if (vdst == nullptr || idst == nullptr)
    {
        LogWarning("WARNING: Sky box geometry could not be placed in static buffers; the sky is not drawn");
        ReleaseGeometry();
    }
    m_SkyPS = rs->GetPixelShader("ps:SkyBox.psh");
    // The sky's own program first: the world's default program reads normals that the sky's
    // vertices do not carry.
    m_SkyVS = rs->GetVertexShader("vs:SkyBox.vsh");
    if (m_SkyVS == nullptr)
        m_SkyVS = rs->GetVertexShader("vs:Default.vsh");
    m_FlareVS = rs->GetVertexShader("vs:DefaultFlare.vsh");
    m_FlarePS = rs->GetPixelShader("ps:TexColor.psh");
    // Without both flare shaders the flare is turned off: size zero stops the on-screen test in
    // Render, and alpha zero stops the query creation below.
    if (m_FlareVS == nullptr || m_FlarePS == nullptr)
        m_FlareSize = 0.0f, m_FlareSky = 0, m_FlareAlpha = 0.0f;
    SamplerState sampler;
    sampler.magFilter = D3DTEXF_LINEAR;
    sampler.minFilter = D3DTEXF_LINEAR;
    sampler.mipFilter = D3DTEXF_NONE;
    sampler.addressU = D3DTADDRESS_CLAMP;
    sampler.addressV = D3DTADDRESS_CLAMP;
    sampler.addressW = D3DTADDRESS_WRAP;
    m_SamplerState = rs->FindSamplerStateSet(sampler, true);
    // An existing query is kept, whether from an earlier build or from SetQuery. The test also
    // matters because RestoreDeviceObjects returns false when a query exists, which would clear
    // the flare's alpha here.
    if (m_Query == nullptr && m_FlareAlpha > 0.001f)
    {
        if (!rs->IsRestorableResourceRegistered(this))
            rs->RegisterRestorableResource(this);
        if (!RestoreDeviceObjects(rs->GetDevice()))
        {
            LogWarning("WARNING: Failed to create hw occlusion query for skyflare..");
            m_FlareAlpha = 0.0f;
        }
    }
    return m_Vertices != nullptr;
}

// While the query is gone Render takes its other branch and holds m_Intensity at zero, so the
// flare adds no light until RestoreDeviceObjects has run.
uint32_t SkyDome::ReleaseDeviceObjects()
{
    m_Query.reset();
    return 1;
}

// Refuses to replace a live query, and reports success without making one when the flare is too
// faint to need it. The new query has not been issued, so the counts restart at zero.
bool SkyDome::RestoreDeviceObjects(IDirect3DDevice9* device)
{
    if (m_Query != nullptr)
        return false;
    if (m_FlareAlpha < 0.001f)
        return true;
    IDirect3DQuery9* q = nullptr;
    if (device == nullptr || FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q)) || q == nullptr)
        return false;
    m_Query = std::make_unique<DeviceQuery>(q);
    m_ExpectedCount = 0;
    m_LastVisible = 0;
    m_SubSurfaceAmount = 0.0f;
    return true;
}

// The caller must have checked both bubbles and their pools for null. The stream offset stays zero
// because Draw passes the bubble's place as the base vertex.
void SkyDome::BindGeometry()
{
    RenderServer* rs = g_pRenderSg;
    rs->SetVertexDeclaration(rs->GetVertexFormat(kVertexFormat));
    rs->SetIndices(m_Indices->GetIndexPool()->GetIndexBuffer());
    rs->SetStreamSource(0, m_Vertices->GetVertexPool()->GetVertexBuffer(), 0, sizeof(Vertex));
}

// All arguments count from the start of the sky's own block. The stored indices run from 0 to 35,
// and the base vertex and index start shift them to the block's place in the shared pools.
void SkyDome::Draw(uint32_t firstVertex, uint32_t numVertices, uint32_t startIndex, uint32_t triangles)
{
    g_pRenderSg->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(m_Vertices->GetFirstVertex()), firstVertex,
                                      numVertices, m_Indices->GetStart() + startIndex, triangles);
}

// Row vector times matrix, then the divide by w; the visible range is -1 to 1 on both axes. On
// false the outputs are not written. Writing the test as a negation rejects a NaN w as well.
bool SkyDome::Project(const Matrix4& p, float x, float y, float z, float& px, float& py) const
{
    const float cx = x * p.m[0][0] + y * p.m[1][0] + z * p.m[2][0] + p.m[3][0];
    const float cy = x * p.m[0][1] + y * p.m[1][1] + z * p.m[2][1] + p.m[3][1];
    const float w = x * p.m[0][3] + y * p.m[1][3] + z * p.m[2][3] + p.m[3][3];
    // Behind the eye the square is off screen.
    if (!(w > 1e-6f))
        return false;
    px = cx / w;
    py = cy / w;
    return true;
}

// The matrix is the projection alone, already transposed, since m_FlareView is in view space. That
// position goes through the camera position register. m_FlareVS must not be null.
void SkyDome::SetFlareProgram(const Matrix4& projectionT)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs->GetDevice();
    rs->SetVertexShader(m_FlareVS->GetShader());
    const uint16_t r = m_FlareVS->GetRegister(VertexShader::R_WORLDVIEWPROJ);
    const uint16_t cp = m_FlareVS->GetRegister(VertexShader::R_CAMERAWORLDPOS);
    const float pos[4] = {m_FlareView.x, m_FlareView.y, m_FlareView.z, 0.0f};
    if (r != kNoRegister)
        device->SetVertexShaderConstantF(r, &projectionT.m[0][0], 4);
    if (cp != kNoRegister)
        device->SetVertexShaderConstantF(cp, pos, 1);
}

void SkyDome::Render(float timeStep, const Matrix4& view, const Matrix4& projection, Camera* camera,
                     const float* fogColor, float opacity, bool fadeIn)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || m_Vertices == nullptr || m_Indices == nullptr || m_SkyPS == nullptr || m_SkyVS == nullptr ||
        m_Vertices->GetVertexPool() == nullptr || m_Indices->GetIndexPool() == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    // Dropping the view's translation keeps the box centred on the eye, so the camera can never
    // move nearer to a side.
    Matrix4 rotation = view;
    rotation.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
    Matrix4 wvp;
    rotation.Multiply(projection, wvp);
    const Matrix4 wvpT = Transposed(wvp);
    rs->SetVertexShader(m_SkyVS->GetShader());
    rs->SetPixelShader(m_SkyPS->GetShader());
    if (const uint16_t r = m_SkyVS->GetRegister(VertexShader::R_WORLDVIEWPROJ); r != kNoRegister)
        device->SetVertexShaderConstantF(r, &wvpT.m[0][0], 4);
    if (const uint16_t r = m_SkyPS->GetRegister(PixelShader::R_FOGCOLOR); r != kNoRegister && fogColor != nullptr)
        device->SetPixelShaderConstantF(r, fogColor, 1);
    // The opacity of the whole sky travels in the alpha of the ambient colour.
    const float ambient[4] = {1.0f, 1.0f, 1.0f, opacity};
    if (const uint16_t r = m_SkyPS->GetRegister(PixelShader::R_AMBIENTCOLOR); r != kNoRegister)
        device->SetPixelShaderConstantF(r, ambient, 1);
    BindGeometry();
    // Without depth writes the box cannot hide anything drawn later. Culling is off because the
    // normals of the second pair of sides point outwards and those of the others inwards, so their
    // windings differ as seen from the centre.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    auto texture = [&](int32_t face)
    {
        rs->SetTexture(0, m_Textures[face] != nullptr ? m_Textures[face]->GetTexture() : nullptr);
        rs->ApplySamplerStateSet(0, m_SamplerState);
    };
    // Each call draws an opposite pair with its shared texture: 24 indices make 8 triangles.
    texture(0);
    Draw(0, 12, 0, 8);
    texture(1);
    Draw(12, 12, 24, 8);

    // The top is left out when all its corners lie outside one plane (the far plane aside).
    m_TopDrawn = true;
    if (camera != nullptr)
    {
        // The planes are read below, so a changed view has to be brought up to date first.
        if (camera->IsViewDirty())
            camera->Update();
        const Vector3 eye = camera->GetPosition();
        for (int32_t plane = 0; plane < Camera::NUM_PLANES && m_TopDrawn; ++plane)
        {
            if (plane == Camera::PLANE_FAR)
                continue;
            int32_t outside = 0;
            // The corners are relative to the eye and the planes are in world space, hence the
            // added position. Four corners outside the same plane mean that no part of the flat
            // top can be inside it.
            for (const Vector3& c : m_TopCorners)
                outside += camera->GetPlane(plane).Distance(c + eye) < 0.0f ? 1 : 0;
            m_TopDrawn = outside < 4;
        }
    }
    if (m_TopDrawn)
    {
        texture(2);
        Draw(24, 4, 48, 2);
    }

    m_FlareOnScreen = false;
    if (m_FlareSize > 0.0f)
    {
        // Only the rotation is applied, so the flare behaves like the box and does not shift as
        // the camera moves.
        m_FlareView = rotation.TransformVector(m_FlarePos);
        const float F = m_FlareSize;
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // The lower and upper corners are projected, then their rectangle is tested for overlap
        // with the -1 to 1 screen square. A corner behind the eye counts as off screen.
        m_FlareOnScreen = Project(projection, m_FlareView.x - F, m_FlareView.y - F, m_FlareView.z, x1, y1) &&
                          Project(projection, m_FlareView.x + F, m_FlareView.y + F, m_FlareView.z, x2, y2) &&
                          x1 <= 1.0f && x2 >= -1.0f && y1 <= 1.0f && y2 >= -1.0f;
    }
    const Matrix4 projT = Transposed(projection);
    if (m_FlareOnScreen && m_Query != nullptr)
    {
        bool suppress = false;
        // The result read here belongs to a query issued in an earlier frame, which is why it is
        // divided by the count stored then and why reading comes before the next issue.
        if (m_ExpectedCount != 0)
        {
            uint32_t result = 0;
            const HRESULT hr = m_Query->GetResult(result);
            float visible = 0.0f;
            if (hr == S_FALSE)
            {
                // Not ready: the last result stands and no new query is issued this frame.
                suppress = true;
                result = m_LastVisible;
            }
            else if (FAILED(hr))
                result = 0;
            else
                m_LastVisible = result;
            if (!FAILED(hr) || hr == S_FALSE)
            {
                visible = float(result) / float(m_ExpectedCount);
                // A ratio well above 1 shows that the device counts more samples per pixel than
                // assumed. A result of 4000 for 1000 expected gives ratio 4, which raises the
                // multiplier so that the next expected count fits. Smaller excesses, up to 1.5,
                // are just clamped.
                if (result > m_ExpectedCount && visible > 1.5f)
                {
                    const uint32_t ratio = std::min(result / m_ExpectedCount, 32u);
                    m_SampleMultiplier = std::max(m_SampleMultiplier, ratio);
                    visible = 1.0f;
                }
                else
                    visible = std::min(visible, 1.0f);
            }
            // While fadeIn is set this share climbs to m_SubSurface, otherwise it sinks back to
            // zero. It is the part of the brightness that remains even when the flare is fully
            // covered.
            if (fadeIn)
                m_SubSurfaceAmount = std::min(m_SubSurfaceAmount + timeStep, m_SubSurface);
            else
                m_SubSurfaceAmount = std::max(m_SubSurfaceAmount - timeStep, 0.0f);
            // With a share of 0.25 and 0.4 visible the target is 0.75 * 0.4 + 0.25 = 0.55.
            // m_Intensity then moves towards it by at most timeStep a frame, so a late or jumping
            // result does not make the flare flicker.
            const float target = (1.0f - m_SubSurfaceAmount) * visible + m_SubSurfaceAmount;
            if (m_Intensity < target)
                m_Intensity = std::min(m_Intensity + timeStep, target);
            else
                m_Intensity = std::max(m_Intensity - timeStep, target);
        }
        else
            m_Intensity = 0.0f;
        if (!suppress)
        {
            // The query square in pixels, times the samples each pixel counts.
            const float Q = m_QuerySize;
            float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            const bool front = Project(projection, m_FlareView.x - Q, m_FlareView.y - Q, m_FlareView.z, x1, y1) &&
                               Project(projection, m_FlareView.x + Q, m_FlareView.y + Q, m_FlareView.z, x2, y2);
            const float width = float(rs->GetWidth()), height = float(rs->GetHeight());
            // On a 1024 by 768 screen, x and y from -0.25 to 0.25 give 640 - 384 = 256 by 480 -
            // 288 = 192 pixels, 49152 in all, or 196608 with 4 samples. The square is not clipped
            // to the screen, so the visible fraction falls as it slides over the edge.
            const int64_t w = int64_t((x2 * 0.5f + 0.5f) * width) - int64_t((x1 * 0.5f + 0.5f) * width);
            const int64_t h = int64_t((y2 * 0.5f + 0.5f) * height) - int64_t((y1 * 0.5f + 0.5f) * height);
            uint32_t samples = std::max(rs->GetMultiSample(), m_SampleMultiplier);
            samples = std::clamp(samples < 2 ? 1u : samples, 1u, 32u);
            // Zero when the square is behind the eye or narrower than a pixel; this also avoids a
            // division by zero in the next frame. The 64-bit product is capped before it is stored
            // in 32 bits.
            const int64_t expected = front && w > 0 && h > 0 ? w * h * int64_t(samples) : 0;
            m_ExpectedCount = uint32_t(std::min<int64_t>(expected, 0xFFFFFFFF));
            if (m_ExpectedCount != 0 && m_Query->Begin())
            {
                // The square is drawn for its sample count alone: colour writes are off here and
                // depth writes have been off since the box.
                device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
                SetFlareProgram(projT);
                rs->SetPixelShader(m_FlarePS->GetShader());
                Draw(32, 4, 60, 2);
                m_Query->End();
            }
        }
    }
    else
        m_Intensity = 0.0f;

    if (m_FlareSky > 0 && m_FlareOnScreen)
    {
        SetFlareProgram(projT);
        rs->SetPixelShader(m_FlarePS->GetShader());
        // m_FlareSky is a strength out of 255, so 51 gives an alpha of 0.2, and the additive blend
        // brightens the sky by that share of the texture.
        const float glow[4] = {1.0f, 1.0f, 1.0f, float(m_FlareSky) / 255.0f};
        if (const uint16_t r = m_FlarePS->GetRegister(PixelShader::R_AMBIENTCOLOR); r != kNoRegister)
            device->SetPixelShaderConstantF(r, glow, 1);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        // Mask 0x7 writes red, green and blue and leaves the target's alpha alone; 0xF writes all
        // four. Setting it here also undoes the zero mask of the query draw, without which the
        // glow would not appear.
        const bool rgbOnly = m_Query != nullptr || opacity < 0.99f;
        device->SetRenderState(D3DRS_COLORWRITEENABLE, rgbOnly ? 0x7u : 0xFu);
        texture(FLARE_FACE);
        Draw(28, 4, 54, 2);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    // What the query and the glow changed goes back for the rest of the frame.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
}

// Does not test whether the flare is on screen: Render sets m_Intensity to zero in that case, so
// the alpha is zero and the additive draw adds nothing. Only the blend factors are set here;
// switching blending on is left to the caller.
void SkyDome::RenderFlare(const Matrix4& projection)
{
    RenderServer* rs = g_pRenderSg;
    if (m_Textures[FLARE_FACE] == nullptr || rs == nullptr || m_Vertices == nullptr || m_Indices == nullptr ||
        m_FlareVS == nullptr || m_FlarePS == nullptr || m_Vertices->GetVertexPool() == nullptr ||
        m_Indices->GetIndexPool() == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    SetFlareProgram(Transposed(projection));
    rs->SetPixelShader(m_FlarePS->GetShader());
    // A flare alpha of 0.8 at intensity 0.5 gives 0.4.
    const float amb[4] = {1.0f, 1.0f, 1.0f, m_FlareAlpha * m_Intensity};
    if (const uint16_t r = m_FlarePS->GetRegister(PixelShader::R_AMBIENTCOLOR); r != kNoRegister)
        device->SetPixelShaderConstantF(r, amb, 1);
    // Bound again because other draws may have come between Render and this call.
    BindGeometry();
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    rs->SetTexture(0, m_Textures[FLARE_FACE]->GetTexture());
    rs->ApplySamplerStateSet(0, m_SamplerState);
    Draw(28, 4, 54, 2);
}

} // namespace Vesk
