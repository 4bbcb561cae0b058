// The particle renderer: the emitter lists of a frame, the quads written into one render buffer
// and the batches drawn from it.
#include "EffectSystem/ParticleRender.h"

#include <cmath>
#include <new>

#include "Core/Log.h"
#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/ParticleMaterial.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexDeclaration.h"
#include "RenderSystem/VertexPool.h"
#include "Visibility/Camera.h"

namespace Vesk
{

namespace
{

// Slots kept behind the main list in the same allocation: 32 for the second list and 64 for the
// third, 96 pointers in all.
constexpr int32_t kExtraEmitters = ParticleRender::kMaxSecondEmitters + ParticleRender::kMaxThirdEmitters;

// Takes bytes in the order red, green, blue, alpha and builds the 32-bit colour that the vertex
// holds. {255, 128, 0, 64} becomes 0x40FF8000.
uint32_t PackColor(const uint8_t c[4])
{
    return (uint32_t(c[3]) << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | uint32_t(c[2]);
}

// v normalised and scaled to size; 0 when shorter than 1e-5.
Vector3 ScaledTo(const Vector3& v, float size)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A direction this short would turn the division below into a huge or infinite factor. With
    // the zero vector a quad built from it shrinks toward its centre instead of getting wild
    // corners.
    if (length < 1e-5f)
        return Vector3(0.0f, 0.0f, 0.0f);
    return v * (size / length);
}

// The order of the operands matters: swapping them negates the result, which would flip a quad
// axis and with it the winding of the triangles.
Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Takes the pointer by reference so that the member itself is cleared. A null shader is accepted
// and a second call does nothing.
void ReleaseShader(PixelShader*& s)
{
    if (s != nullptr)
        s->Release();
    s = nullptr;
}

void ReleaseShader(VertexShader*& s)
{
    if (s != nullptr)
        s->Release();
    s = nullptr;
}

// Corner offsets are non-zero for billboards, whose four vertices share one position. Quads whose
// corners are worked out on the CPU pass 0, so that they are not widened again.
void PutVertex(ParticleRender::Vertex& v, const Vector3& p, uint32_t color, const float uv[2], float cx, float cy)
{
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.color = color;
    v.u = uv[0];
    v.v = uv[1];
    v.cornerX = cx;
    v.cornerY = cy;
}

} // namespace

ParticleRender::ParticleRender() = default;

// Gives back the render buffer and the four shaders. Queued emitters are not owned by the lists,
// so FreeLists drops the pointers without deleting what they point to.
ParticleRender::~ParticleRender()
{
    FreeLists();
    if (m_RenderBuffer != nullptr)
        m_RenderBuffer->Release();
    m_RenderBuffer = nullptr;
    ReleaseShader(m_PixelShader);
    ReleaseShader(m_VertexShader);
    ReleaseShader(m_PixelShader2);
    ReleaseShader(m_VertexShader2);
}

// Creates the buffer once and writes its index pattern, which later draws reuse. The shaders may
// come back null without failing the call, because Render tests each one before using it.
bool ParticleRender::Initialize()
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr)
        return false;
    if (m_RenderBuffer != nullptr)
        return true;
    m_RenderBuffer = rs->NewRenderBuffer(RenderServer::RB_GROW_INDICES, kVertexFormat, kMaxVertices,
                                         int32_t(kMaxIndices));
    if (m_RenderBuffer == nullptr)
        return false;
    uint16_t* indices = m_RenderBuffer->LockIndices(int32_t(kMaxIndices));
    if (indices == nullptr)
    {
        // The buffer is dropped again so that m_RenderBuffer stays null. Otherwise the next call
        // would take the early exit above and report success with no indices written.
        m_RenderBuffer->Release();
        m_RenderBuffer = nullptr;
        return false;
    }
    // Each quad becomes two triangles over its four vertices. Quad 1 has first = 4 and gets 6, 5,
    // 4 and 7, 6, 4. The highest index is 2999 * 4 + 3 = 11999, which fits 16 bits.
    for (uint32_t q = 0; q < kMaxQuads; ++q)
    {
        const uint16_t first = uint16_t(q * 4);
        uint16_t* t = indices + q * 6;
        t[0] = uint16_t(first + 2);
        t[1] = uint16_t(first + 1);
        t[2] = first;
        t[3] = uint16_t(first + 3);
        t[4] = uint16_t(first + 2);
        t[5] = first;
    }
    m_RenderBuffer->UnlockIndices();

    m_PixelShader = rs->GetPixelShader("ps:Particles.psh");
    m_VertexShader = rs->GetVertexShader("vs:Particles.vsh");
    // The second pair uses the same shader sources with a key: bump enabled, no point or
    // directional lights and one texture coordinate. Render picks this pair for the third list.
    const PixelShaderKey pixelKey = PSK_BUMP_ENABLED;
    VertexShaderKey vertexKey;
    vertexKey.flags = VSK_BUMP_ENABLED;
    vertexKey.numPointLights = 0;
    vertexKey.numDirLights = 0;
    vertexKey.numTexCoords = 1;
    m_PixelShader2 = rs->GetPixelShader("ps:Particles.psh", &pixelKey);
    m_VertexShader2 = rs->GetVertexShader("vs:Particles.vsh", &vertexKey);
    return true;
}

// The second and third lists point into the block of m_Emitters, so one delete[] frees all three
// and the other two pointers are just cleared. Zeroed counts make GetEmitter and GetCustomEmitter
// return null.
void ParticleRender::FreeLists()
{
    delete[] m_Emitters;
    m_Emitters = nullptr;
    m_SecondEmitters = nullptr;
    m_ThirdEmitters = nullptr;
    delete[] m_Batches;
    m_Batches = nullptr;
    m_MaxParticleEmitters = 0;
    m_NumParticleEmitters = 0;
    m_NumCustomEmitters = 0;
    m_NumSecondEmitters = 0;
    m_NumThirdEmitters = 0;
    m_NumBatches = 0;
}

// Rebuilds the lists at a new size, which drops whatever was queued. A request for 10 is raised to
// 32, giving 32 + 96 = 128 pointers and 32 batches.
void ParticleRender::SetMaxParticleEmitters(int32_t n)
{
    FreeLists();
    if (n <= 0)
        return;
    if (n < kMinMainEmitters)
        n = kMinMainEmitters;
    // One allocation: the main list, then the second, then the third.
    m_Emitters = new (std::nothrow) IParticleEmitter*[size_t(n + kExtraEmitters)]();
    // A list may send more emitters to one draw than the main list holds (the third list's 64):
    // the batches are flushed when their table fills.
    m_Batches = new (std::nothrow) Batch[size_t(n)];
    // Either both tables exist or neither does. AddEmitter tests m_Emitters alone, and Render
    // writes to m_Batches without a test, so a half success must be undone here.
    if (m_Emitters == nullptr || m_Batches == nullptr)
    {
        FreeLists();
        LogWarning("WARNING: Particle render lists of %d emitters could not be allocated", n);
        return;
    }
    // With n = 32 the main list takes slots 0 to 31, the second 32 to 63 and the third 64 to 127.
    m_SecondEmitters = m_Emitters + n;
    m_ThirdEmitters = m_SecondEmitters + kMaxSecondEmitters;
    m_MaxParticleEmitters = n;
}

// Resets counters and leaves the old pointers in their slots; the getters and Render stop at the
// counts, so they don't reach them. It must run before a queued emitter's memory is reused or
// freed, unless the list is not read again.
void ParticleRender::ResetQueues(bool keepExtra)
{
    m_NumParticleEmitters = 0;
    m_NumCustomEmitters = 0;
    if (!keepExtra)
    {
        m_NumSecondEmitters = 0;
        m_NumThirdEmitters = 0;
    }
}

// The order of the tests decides the list. Custom emitters are taken first, so they are queued
// even with no particles; next the blend type sends an emitter to the third list, whatever second
// says.
bool ParticleRender::AddEmitter(IParticleEmitter* emitter, bool second)
{
    if (emitter == nullptr || emitter->GetMaterial() == nullptr || m_Emitters == nullptr)
        return false;
    if (emitter->HasCustomRender())
    {
        // Normal and custom emitters grow toward each other in the same slots, so their sum is
        // what must stay within the limit: with 32 slots, 30 normal and 2 custom emitters fill the
        // list.
        if (m_NumParticleEmitters + m_NumCustomEmitters >= m_MaxParticleEmitters)
            return false;
        ++m_NumCustomEmitters;
        // The count is raised first, so with 32 slots the first custom emitter lands in slot 31
        // and the next in slot 30.
        m_Emitters[m_MaxParticleEmitters - m_NumCustomEmitters] = emitter;
        return true;
    }
    if (emitter->GetNumParticles() <= 0)
        return false;
    if (emitter->GetMaterial()->GetBlendType() == ParticleMaterial::BLEND_ALPHA_THIRD)
    {
        if (m_NumThirdEmitters >= kMaxThirdEmitters)
        {
            LogWarning("WARNING: Particle render: the third list is full (%d emitters), emitter dropped",
                       kMaxThirdEmitters);
            return false;
        }
        m_ThirdEmitters[m_NumThirdEmitters++] = emitter;
        return true;
    }
    if (second)
    {
        if (m_NumSecondEmitters >= kMaxSecondEmitters)
        {
            LogWarning("WARNING: Particle render: the second list is full (%d emitters), emitter dropped",
                       kMaxSecondEmitters);
            return false;
        }
        m_SecondEmitters[m_NumSecondEmitters++] = emitter;
        return true;
    }
    if (m_NumParticleEmitters + m_NumCustomEmitters >= m_MaxParticleEmitters)
        return false;
    m_Emitters[m_NumParticleEmitters++] = emitter;
    return true;
}

IParticleEmitter* ParticleRender::GetEmitter(int32_t list, int32_t index) const
{
    if (index < 0)
        return nullptr;
    switch (list)
    {
    case LIST_MAIN:
        return index < m_NumParticleEmitters ? m_Emitters[index] : nullptr;
    case LIST_SECOND:
        return index < m_NumSecondEmitters ? m_SecondEmitters[index] : nullptr;
    case LIST_THIRD:
        return index < m_NumThirdEmitters ? m_ThirdEmitters[index] : nullptr;
    default:
        return nullptr;
    }
}

// Walks the main list from its back: index 0 is the last slot, which AddEmitter filled first.
IParticleEmitter* ParticleRender::GetCustomEmitter(int32_t index) const
{
    if (index < 0 || index >= m_NumCustomEmitters)
        return nullptr;
    return m_Emitters[m_MaxParticleEmitters - 1 - index];
}

// Keeps no state between calls. Render passes the returned particle back as first when an emitter
// does not fit into the rest of the locked vertices, and so goes on where the writing stopped.
Particle* ParticleRender::WriteQuads(const IParticleEmitter& emitter, Particle* first, const Vector3& cameraPos,
                                     Vertex* dst, uint32_t maxQuads, uint32_t* quads)
{
    const ParticleMaterial* material = emitter.GetMaterial();
    uint32_t written = 0;
    Particle* p = first;
    // Null together with a count of 0 makes Render leave this emitter without queueing a batch.
    if (material == nullptr)
    {
        if (quads != nullptr)
            *quads = 0;
        return nullptr;
    }
    // All four vertices get the particle's centre, and the corner fields carry plus or minus Size.
    // Size 2 gives (-2,-2), (2,-2), (2,2) and (-2,2), so facing the camera is left to the stage
    // that reads those offsets.
    if (emitter.IsBillboard())
    {
        for (; p != nullptr && written < maxQuads; p = p->Next, ++written, dst += 4)
        {
            const ParticleFrame& f = material->GetFrame(p->Frame);
            const uint32_t color = PackColor(p->Color);
            const float s = p->Size;
            PutVertex(dst[0], p->RenderPos, color, f.uv[0], -s, -s);
            PutVertex(dst[1], p->RenderPos, color, f.uv[1], s, -s);
            PutVertex(dst[2], p->RenderPos, color, f.uv[2], s, s);
            PutVertex(dst[3], p->RenderPos, color, f.uv[3], -s, s);
        }
    }
    else
    {
        const bool oriented = emitter.IsOriented();
        for (; p != nullptr && written < maxQuads; p = p->Next, ++written, dst += 4)
        {
            const ParticleFrame& f = material->GetFrame(p->Frame);
            const uint32_t color = PackColor(p->Color);
            const Vector3& pos = p->RenderPos;
            Vector3 a, b;
            if (oriented)
            {
                // BirthPos serves as the quad's normal here. For n = (1,0,0), bn is (0,-1,0) and
                // the other axis is (0,0,-1), so the quad spans y and z. A normal along z gives
                // two zero axes and a quad without area.
                const Vector3& n = p->BirthPos;
                const Vector3 bn = Cross(n, Vector3(0.0f, 0.0f, 1.0f));
                a = ScaledTo(Cross(n, bn), p->Size);
                b = ScaledTo(bn, p->Size);
            }
            else
            {
                // Turns each quad toward the camera by its own direction rather than by one shared
                // view direction. With d = (0,0,10) and Size 2, b becomes (2,0,0) and a becomes
                // (0,2,0).
                const Vector3 d = pos - cameraPos;
                const Vector3 bd = Cross(d, Vector3(0.0f, -1.0f, 0.0f));
                a = ScaledTo(Cross(d, bd), p->Size);
                b = ScaledTo(bd, p->Size);
            }
            // The corners run in the same order as the billboard's, so both kinds of quad fit the
            // one fixed index pattern and the frame's four texture coordinates.
            PutVertex(dst[0], pos - a - b, color, f.uv[0], 0.0f, 0.0f);
            PutVertex(dst[1], pos - a + b, color, f.uv[1], 0.0f, 0.0f);
            PutVertex(dst[2], pos + a + b, color, f.uv[2], 0.0f, 0.0f);
            PutVertex(dst[3], pos + a - b, color, f.uv[3], 0.0f, 0.0f);
        }
    }
    if (quads != nullptr)
        *quads = written;
    return p;
}

// Changes just the states that differ from the previous type. The caller must pass the type that
// was really in effect, since the enable state is set from that value and not read from the
// device.
void ParticleRender::SetBlendStates(uint32_t blendType, uint32_t previousBlendType, RenderServer* rs)
{
    IDirect3DDevice9* device = rs->GetDevice();
    if (device == nullptr)
        return;
    if (blendType == ParticleMaterial::BLEND_NOT_VALID)
        blendType = ParticleMaterial::BLEND_MULTIPLY;
    if (blendType == ParticleMaterial::BLEND_OPAQUE)
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        return;
    }
    uint32_t src, dst;
    // The result is source * alpha + target * (1 - alpha) for the alpha types, source * alpha +
    // target for additive, and target * source colour for multiply.
    switch (blendType)
    {
    case ParticleMaterial::BLEND_ALPHA:
    case ParticleMaterial::BLEND_ALPHA_THIRD:
        src = D3DBLEND_SRCALPHA;
        dst = D3DBLEND_INVSRCALPHA;
        break;
    case ParticleMaterial::BLEND_ADDITIVE:
        src = D3DBLEND_SRCALPHA;
        dst = D3DBLEND_ONE;
        break;
    case ParticleMaterial::BLEND_MULTIPLY:
        src = D3DBLEND_ZERO;
        dst = D3DBLEND_SRCCOLOR;
        break;
    default:
        return; // other types leave the states as they are
    }
    // Opaque switched blending off, so leaving it must switch blending on. Render starts from
    // BLEND_OPAQUE, so the first blended batch of a list passes here too.
    if (previousBlendType == ParticleMaterial::BLEND_OPAQUE)
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, src);
    device->SetRenderState(D3DRS_DESTBLEND, dst);
}

// Draws the batches in the order they were queued, which blended quads depend on. The returned
// type goes into the next call, so a list drawn in several fills does not set the same states
// again.
uint32_t ParticleRender::Flush(uint32_t previousBlendType, RenderServer* rs)
{
    if (rs == nullptr || m_RenderBuffer == nullptr)
    {
        m_NumBatches = 0;
        return previousBlendType;
    }
    IndexBubble* indices = m_RenderBuffer->m_IndexBubble;
    // The buffer's indices may begin anywhere inside the pool's index buffer, so each draw starts
    // from the bubble's start.
    const uint32_t firstIndex = indices != nullptr ? indices->GetStart() : 0;
    for (int32_t i = 0; i < m_NumBatches; ++i)
    {
        const Batch& batch = m_Batches[i];
        const ParticleMaterial* material = batch.m_Emitter->GetMaterial();
        Texture* texture = material->GetTexture();
        IDirect3DBaseTexture9* d3dTexture = texture != nullptr ? texture->GetTexture() : nullptr;
        if (rs->GetStageTexture(0) != d3dTexture)
            rs->SetTexture(0, d3dTexture);
        const uint32_t blendType = material->GetBlendType();
        if (blendType != previousBlendType)
        {
            SetBlendStates(blendType, previousBlendType, rs);
            previousBlendType = blendType;
        }
        // The batch's first vertex is the base added to each index, so batches at different places
        // all use the pattern from its beginning. Ten quads read indices 0 to 39, with 40 vertices
        // and 20 triangles.
        m_LastResult = rs->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(batch.m_FirstVertex), 0,
                                                batch.m_NumVertices, firstIndex, batch.m_NumTriangles);
    }
    m_NumBatches = 0;
    return previousBlendType;
}

// Sets the shared states once, then alternates between filling locked vertices and flushing
// batches. The list's counts are not changed, so the same list can be drawn again until
// ResetQueues empties it.
HRESULT ParticleRender::Render(Camera* camera, const float fogParameters[4], int32_t list)
{
    IParticleEmitter** emitters;
    int32_t count;
    switch (list)
    {
    case LIST_MAIN:
        emitters = m_Emitters;
        count = m_NumParticleEmitters;
        break;
    case LIST_SECOND:
        emitters = m_SecondEmitters;
        count = m_NumSecondEmitters;
        break;
    case LIST_THIRD:
        emitters = m_ThirdEmitters;
        count = m_NumThirdEmitters;
        break;
    default:
        LogWarning("WARNING: Particle render: unknown list %d", list);
        return D3D_OK;
    }
    RenderServer* rs = g_pRenderSg;
    // These exits come before the first state change, so an empty list costs no device calls.
    if (m_RenderBuffer == nullptr || emitters == nullptr || count == 0 || camera == nullptr || rs == nullptr)
        return D3D_OK;
    IDirect3DDevice9* device = rs->GetDevice();
    if (device == nullptr)
        return D3D_OK;

    // The view matrix is uploaded further down and the camera position is read for the quads, so a
    // changed camera has to be brought up to date first.
    if (camera->IsViewDirty())
        camera->Update();
    // Depth writes are off so that a nearly transparent quad does not hide particles drawn behind
    // it later.
    rs->SetZWrite(false);

    PixelShader* ps = list == LIST_THIRD ? m_PixelShader2 : m_PixelShader;
    VertexShader* vs = list == LIST_THIRD ? m_VertexShader2 : m_VertexShader;
    IDirect3DPixelShader9* d3dPs = ps != nullptr ? ps->GetShader() : nullptr;
    IDirect3DVertexShader9* d3dVs = vs != nullptr ? vs->GetShader() : nullptr;
    if (rs->GetCurrentPixelShader() != d3dPs)
        rs->SetPixelShader(d3dPs);
    if (rs->GetCurrentVertexShader() != d3dVs)
        rs->SetVertexShader(d3dVs);
    // The third list's shaders get no fog constants. The register is looked up because a shader
    // that does not use the fog reports kUnusedRegister, which is no valid target for an upload.
    if (list != LIST_THIRD && vs != nullptr && fogParameters != nullptr)
    {
        const uint16_t fogRegister = vs->GetRegister(VertexShader::R_FOGPARAMETERS);
        if (fogRegister != VertexShader::kUnusedRegister)
            device->SetVertexShaderConstantF(fogRegister, fogParameters, 1);
    }

    if (camera->IsProjectionDirty())
        camera->UpdateProjection();
    // Four registers per matrix: the projection fills constants 0 to 3 and the view 4 to 7.
    device->SetVertexShaderConstantF(0, &camera->GetProjection().m[0][0], 4);
    device->SetVertexShaderConstantF(4, &camera->GetView().m[0][0], 4);

    IndexBubble* indices = m_RenderBuffer->m_IndexBubble;
    VertexBubble* vertices = m_RenderBuffer->m_VertexBubble;
    IndexPool* indexPool = indices != nullptr ? indices->GetIndexPool() : nullptr;
    VertexPool* vertexPool = vertices != nullptr ? vertices->GetVertexPool() : nullptr;
    VertexDeclaration* decl = m_RenderBuffer->m_VertexDecl;
    if (indexPool == nullptr || vertexPool == nullptr || decl == nullptr)
        return D3D_OK;
    if (rs->GetCurrentIndexBuffer() != indexPool->GetIndexBuffer())
        rs->SetIndices(indexPool->GetIndexBuffer());
    if (rs->GetCurrentVertexDeclaration() != decl)
        rs->SetVertexDeclaration(decl);
    // The stream source's own cache skips a repeat of the same buffer and stride.
    rs->SetStreamSource(0, vertexPool->GetVertexBuffer(), 0, sizeof(Vertex));

    const Vector3 cameraPos = camera->GetPosition();
    // Starting from BLEND_OPAQUE presumes that alpha blending is off on entry.
    uint32_t blendType = ParticleMaterial::BLEND_OPAQUE;
    m_LastResult = D3D_OK;

    // Quads still to write from emitter e on: the size of the next lock.
    auto pendingQuads = [&](int32_t e, uint32_t skip)
    {
        // Emitters of 2000 and 2500 particles ask for 4500 quads, capped at 3000. After 1000 quads
        // of the second are written, the next call sums 2500, takes off skip = 1000 and asks for
        // 1500.
        uint64_t total = 0;
        for (int32_t i = e; i < count && total < kMaxQuads + skip; ++i)
            total += uint64_t(emitters[i]->GetNumParticles());
        total -= skip;
        return uint32_t(total < kMaxQuads ? total : kMaxQuads);
    };

    Vertex* base = nullptr;
    uint32_t lockedQuads = 0, usedQuads = 0, firstVertex = 0;
    auto lock = [&](int32_t e, uint32_t skip)
    {
        lockedQuads = pendingQuads(e, skip);
        usedQuads = 0;
        // No quads left counts as success with a null base, so callers have to test lockedQuads
        // before they write.
        if (lockedQuads == 0)
        {
            base = nullptr;
            return true;
        }
        base = static_cast<Vertex*>(m_RenderBuffer->LockVertices(int32_t(lockedQuads * 4)));
        if (base == nullptr)
        {
            LogWarning("WARNING: Particle render: the vertices could not be locked");
            return false;
        }
        // Batches store absolute vertex positions, so the start is read again after each lock.
        firstVertex = vertices->GetFirstVertex();
        return true;
    };
    auto unlock = [&]()
    {
        if (base != nullptr)
            m_RenderBuffer->UnlockVertices();
        base = nullptr;
    };

    bool locked = lock(0, 0);
    for (int32_t e = 0; locked && e < count; ++e)
    {
        IParticleEmitter* emitter = emitters[e];
        Particle* p = emitter->GetParticles();
        uint32_t writtenOfEmitter = 0;
        while (p != nullptr)
        {
            // Two things force a refill: the locked vertices are used up, or the batch table is
            // full. Pending batches refer to the current vertices, so they are unlocked and drawn
            // before the next lock.
            if (usedQuads == lockedQuads || m_NumBatches == m_MaxParticleEmitters)
            {
                unlock();
                blendType = Flush(blendType, rs);
                locked = lock(e, writtenOfEmitter);
                if (!locked || lockedQuads == 0)
                    break;
            }
            uint32_t quads = 0;
            // An emitter split over two locks gets a batch in each. With 2000 and 2500 particles,
            // the first lock holds batches of 2000 and 1000 quads, the second starting 8000
            // vertices in; the last 1500 quads follow after the refill.
            p = WriteQuads(*emitter, p, cameraPos, base + usedQuads * 4, lockedQuads - usedQuads, &quads);
            if (quads > 0)
            {
                Batch& batch = m_Batches[m_NumBatches++];
                batch.m_Emitter = emitter;
                batch.m_FirstVertex = firstVertex + usedQuads * 4;
                batch.m_NumVertices = quads * 4;
                batch.m_NumTriangles = quads * 2;
            }
            usedQuads += quads;
            writtenOfEmitter += quads;
            // Without progress the loop would repeat with the same particle, so it goes on to the
            // next emitter.
            if (quads == 0)
                break;
        }
    }
    unlock();
    if (m_NumBatches > 0)
        blendType = Flush(blendType, rs);
    // Leaves blending off, the state that the next call takes for granted.
    if (blendType != ParticleMaterial::BLEND_OPAQUE)
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    rs->SetZWrite(true);
    return m_LastResult;
}

} // namespace Vesk
