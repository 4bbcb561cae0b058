// The decal pass: the frame's static decal managers drawn with the fixed-function stages through
// one shared dynamic vertex and index buffer, their decals faded by the world time and the faded
// ones removed; a manager too large for one draw is drawn in several.
#include <algorithm>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexPool.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "Visibility/Camera.h"

namespace Vesk
{


namespace
{

// A decal whose start time is still to be taken when it is first drawn (set on decals made
// again from a saved game).
constexpr uint32_t kDecalStartPending = DECAL_FLAG_RESTORED;
// Without this flag FadeStaticDecal hands back the stored alpha untouched and never reports the
// decal as over, so it stays until something else removes it.
constexpr uint32_t kDecalFading = DECAL_FLAG_EXPIRES;
constexpr uint32_t kStaticVertexSize = 24;

// Has to match m_DeclPosColTex field for field, since the vertices are written straight into the
// locked buffer: 12 bytes of position, 4 of color and 8 of texture coordinates make the 24-byte
// stride.
struct StaticDecalVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(StaticDecalVertex) == kStaticVertexSize);

// m_OwnerWord tells which class the manager really is, so it must be tested before the
// static_cast. The address returned also serves as an identity: the sort and the draw loop compare
// it to find managers that share a world matrix.
const void* DecalTransform(const DecalManager* m)
{
    if (m->m_OwnerWord == TWorldUtility::DecalSkinned::kUserId)
        return static_cast<const TWorldUtility::DecalSkinned*>(m)->GetTransform();
    return static_cast<const TWorldDecalManager*>(m)->m_Placement;
}

Texture* DecalTexture(const DecalManager* m)
{
    if (m->m_OwnerWord == TWorldUtility::DecalSkinned::kUserId)
        return static_cast<const TWorldUtility::DecalSkinned*>(m)->GetTexture();
    return static_cast<const TWorldDecalManager*>(m)->m_Texture;
}

} // namespace

// Orders by the address of the transform, which only has to bring equal ones together. std::less
// is used because a plain < on pointers to unrelated objects has no guaranteed order.
bool DecalManagerLess(const DecalManager* a, const DecalManager* b)
{
    return std::less<const void*>()(DecalTransform(a), DecalTransform(b));
}

float DecalFadeValue(float duration, float start, float time)
{
    if (duration == 0.0f)
        return 0.0f;
    const float value = (duration >= 0.0f ? 1.0f : 0.0f) - (time - start) / duration;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// Creates whichever bubble is still missing, so it can be called every frame. A failed creation
// sets its own warned flag, which stops both further attempts and repeated log lines; the pass
// runs only when both bubbles exist.
bool TerrainWorld::MakeDecalBuffers()
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr)
        return false;
    if (m_DecalVertices == nullptr && !m_DecalBuffersWarned[0])
    {
        m_DecalVertices = rs->NewVertexBubble(RenderServer::BUBBLE_DYNAMIC, kStaticVertexSize, 1);
        if (m_DecalVertices == nullptr)
        {
            LogWarning("WARNING: Failed to initialize buffer for decal vertices");
            m_DecalBuffersWarned[0] = true;
        }
    }
    if (m_DecalIndices == nullptr && !m_DecalBuffersWarned[1])
    {
        m_DecalIndices = rs->NewIndexBubble(RenderServer::BUBBLE_DYNAMIC, 1);
        if (m_DecalIndices == nullptr)
        {
            LogWarning("WARNING: Failed to initialize buffer for decal indicies");
            m_DecalBuffersWarned[1] = true;
        }
    }
    return m_DecalVertices != nullptr && m_DecalIndices != nullptr;
}

// Nulling the pointers lets this be called twice and lets MakeDecalBuffers create the bubbles
// again later.
void TerrainWorld::ReleaseDecalBuffers()
{
    if (m_DecalVertices != nullptr)
        m_DecalVertices->Release();
    if (m_DecalIndices != nullptr)
        m_DecalIndices->Release();
    m_DecalVertices = nullptr;
    m_DecalIndices = nullptr;
}

// Every early return comes before the first state change, so a skipped pass leaves the device as
// it was. Both kinds of decal share the biased projection and the blend states set here.
void TerrainWorld::RenderDecals(float time, Camera& frameCamera)
{
    RenderServer* rs = g_pRenderSg;
    Camera* camera = &frameCamera;
    if (rs == nullptr || m_DeclPosColTex == nullptr)
        return;
    if (m_SceneLists.NumStaticDecals == 0 && m_SceneLists.NumSkinnedDecals == 0)
        return;
    if (!MakeDecalBuffers())
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    if (device == nullptr)
        return;

    // The depth range as if the near plane were a little farther: decals win the depth test.
    camera->Update();
    Matrix4 projection = camera->GetProjection();
    // With near 1, far 100 and a bias of 1.1, a point 10 units away gets depth 0.900 instead of
    // 0.909, enough to pass in front of the surface it lies on. A bias below 1 would push decals
    // behind it.
    const float nearBias = r_decalbias.GetFloat() * camera->m_Near;
    const float f = camera->m_Far;
    // Only the two depth terms change, so decals stay at the same place on screen. If the biased
    // near equals the far plane the division is impossible and the camera's own projection is
    // kept.
    if (f - nearBias != 0.0f)
    {
        projection.m[2][2] = f / (f - nearBias);
        projection.m[3][2] = -(f / (f - nearBias)) * nearBias;
    }

    // Decals are tested against the scene's depth but leave none of their own, so overlapping
    // decals blend instead of cutting each other out.
    rs->SetZWrite(false);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    if (m_SceneLists.NumSkinnedDecals > 0)
        RenderSkinnedDecals(time, camera, &projection);

    if (m_SceneLists.NumStaticDecals > 0)
    {
        // The skinned decals may just have bound their own shaders, declaration and stride, so the
        // static path sets up everything it needs from scratch. Null shaders select the
        // fixed-function pipeline.
        rs->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projection));
        rs->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&camera->GetView()));
        rs->SetPixelShader(nullptr);
        rs->SetVertexShader(nullptr);
        rs->SetLighting(false);
        rs->SetVertexDeclaration(m_DeclPosColTex);
        rs->SetStreamSource(0, m_DecalVertices->GetVertexPool()->GetVertexBuffer(), 0, kStaticVertexSize);
        rs->SetIndices(m_DecalIndices->GetIndexPool()->GetIndexBuffer());
        TWorldUtility::SetTextureTimesDiffuseStages(device);

        DecalManager** list = m_SceneLists.StaticDecals;
        const int32_t n = m_SceneLists.NumStaticDecals;
        // Sorting only saves world matrix changes. With two managers either order needs the same
        // number, so it is skipped. The stable sort keeps managers with one transform in list
        // order, which matters for blending.
        if (n > 2)
            std::stable_sort(list, list + n, DecalManagerLess);
        const void* lastTransform = this; // never a transform
        for (int32_t i = 0; i < n; ++i)
        {
            DecalManager* m = list[i];
            const void* transform = DecalTransform(m);
            if (transform != lastTransform)
            {
                rs->SetTransform(D3DTS_WORLD, static_cast<const D3DMATRIX*>(transform));
                lastTransform = transform;
            }
            Texture* texture = DecalTexture(m);
            IDirect3DBaseTexture9* t = texture != nullptr ? texture->GetTexture() : nullptr;
            if (t != rs->GetStageTexture(0))
                rs->SetTexture(0, t);
            // The call may end in DeleteThis on the manager, so m must not be used after it.
            RenderStaticDecalManager(rs, time, m);
        }
    }
    rs->SetZWrite(true);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// Returns the alpha to draw with, or -1 when the decal is over and the caller has to remove it.
int32_t TerrainWorld::FadeStaticDecal(DecalStd& decal, float time)
{
    if ((decal.Flags & kDecalFading) == 0)
        return int32_t(decal.Color >> 24);
    // Taking the current time as the start gives a restored decal its whole lifetime again,
    // whatever time was saved with it.
    if (decal.Flags & kDecalStartPending)
    {
        decal.CreationTime = time;
        // Through the first frames after a stamp reset the start keeps following the time.
        if (m_RenderStamp > 3)
            decal.Flags &= ~kDecalStartPending;
    }
    const float value = DecalFadeValue(decal.Lifetime, decal.CreationTime, time);
    const int32_t alpha = int32_t(value * 255.0f);
    // A fade-out that reached 0 is over. A fade-in (negative duration) starts at 0 in its first
    // drawn frame: removing it there would lose every decal that is meant to appear slowly.
    if (alpha == 0 && decal.Lifetime >= 0.0f)
        return -1;
    // The alpha byte is replaced, not scaled: 0x80FFFFFF at a fade value of 0.75 (alpha 191)
    // becomes 0xBFFFFFFF.
    decal.Color = (decal.Color & 0xFFFFFFu) | (uint32_t(alpha) << 24);
    return alpha;
}

// Draws the list from first up to but not including end; a null end means the rest of the list.
// The two counts size the locks, so they must cover at least what the loop copies. False means a
// lock failed; having nothing to draw still returns true.
bool TerrainWorld::DrawStaticDecalBatch(RenderServer* rs, DecalStd* first, DecalStd* end, int32_t numVertices,
                                        int32_t numFaces)
{
    VertexPool* vpool = m_DecalVertices->GetVertexPool();
    IndexPool* ipool = m_DecalIndices->GetIndexPool();
    if (vpool == nullptr || ipool == nullptr || numFaces == 0)
        return true;
    m_DecalVertices->SetVertices(kStaticVertexSize, uint32_t(numVertices));
    m_DecalIndices->SetBubbleSize(uint32_t(numFaces) * 3);
    auto* vertices = static_cast<StaticDecalVertex*>(vpool->LockBubble(m_DecalVertices, false));
    if (vertices == nullptr)
        return false;
    uint16_t* indices = ipool->LockBubble(m_DecalIndices, false);
    if (indices == nullptr)
    {
        // The vertex bubble is already locked here and must not stay so when the index lock fails.
        vpool->UnlockBubble(m_DecalVertices);
        return false;
    }
    int32_t written = 0, faces = 0;
    for (DecalStd* d = first; d != end; d = static_cast<DecalStd*>(d->Next))
    {
        // The caller leaves oversized decals out of its counts although they still sit inside the
        // range. Copying one would run past the locked memory, so this test must use the same
        // limits as the caller's.
        if (d->NumFaces == 0 || d->NumVertices == 0 || d->NumVertices > MAX_DECAL_BATCH_VERTICES ||
            d->NumFaces > MAX_DECAL_BATCH_FACES)
            continue;
        const auto* src = static_cast<const float*>(d->VertexPtr);
        // The source has five floats a vertex, position then coordinates. The color comes from the
        // decal, which is how the alpha from FadeStaticDecal reaches the vertices.
        for (int32_t v = 0; v < d->NumVertices; ++v, src += 5)
            vertices[written + v] = StaticDecalVertex{src[0], src[1], src[2], d->Color, src[3], src[4]};
        // Each decal's indices count from its own first vertex, so they are moved by the vertices
        // already written: after a decal of 4 vertices, indices 0, 1, 2 become 4, 5, 6. The offset
        // of the bubble itself comes from GetFirstVertex in the draw call.
        for (int32_t k = 0; k < d->NumFaces * 3; ++k)
            indices[faces * 3 + k] = uint16_t(d->IndexPtr[k] + written);
        written += d->NumVertices;
        faces += d->NumFaces;
    }
    vpool->UnlockBubble(m_DecalVertices);
    ipool->UnlockBubble(m_DecalIndices);
    if (faces > 0)
        rs->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(m_DecalVertices->GetFirstVertex()), 0, uint32_t(written),
                                 m_DecalIndices->GetStart(), uint32_t(faces));
    ++m_NumDecalDraws;
    return true;
}

// Works in two passes over the decal list, so the batches are counted after the faded decals are
// gone. A manager that is empty, before or after fading, is deleted, and the return must follow at
// once.
void TerrainWorld::RenderStaticDecalManager(RenderServer* rs, float time, DecalManager* manager)
{
    VESK_ASSERT_TEXT(manager->m_OwnerWord != TWorldUtility::DecalSkinned::kUserId, "pMgr->GetUserId()!='SK'");
    if (manager->m_OwnerWord == TWorldUtility::DecalSkinned::kUserId)
        return;
    if (manager->m_NumFaces == 0 || manager->m_NumVertices == 0)
    {
        manager->DeleteThis();
        return;
    }
    // Fades first: the faded decals leave their manager.
    for (Decal* d = manager->m_StartDecal; d != nullptr;)
    {
        // Read before the fade, because RemoveDecal takes the decal out of the list and its Next
        // can't be relied on afterwards.
        Decal* next = d->Next;
        auto* decal = static_cast<DecalStd*>(d);
        if (FadeStaticDecal(*decal, time) < 0)
        {
            const bool removed = manager->RemoveDecal(decal);
            VESK_ASSERT_TEXT(removed, "Manager");
        }
        d = next;
    }
    if (manager->m_StartDecal == nullptr)
    {
        manager->DeleteThis();
        return;
    }
    // Then the draws: as many decals as one draw holds, in list order. A manager beyond one
    // draw (4096 faces, 5461 vertices) is drawn in several rather than deleted with all its
    // decals; only a single decal too large for any draw is left out, with the warning.
    DecalStd* batchStart = static_cast<DecalStd*>(manager->m_StartDecal);
    int32_t vertices = 0, faces = 0;
    for (Decal* d = manager->m_StartDecal; d != nullptr; d = d->Next)
    {
        if (d->NumVertices > MAX_DECAL_BATCH_VERTICES || d->NumFaces > MAX_DECAL_BATCH_FACES)
        {
            LogWarning("WARNING: Maximum number of render decals for manager. Not implemented");
            continue;
        }
        // The batch is drawn before the decal that would overflow it, and that decal opens the
        // next one. With 5000 vertices counted, a decal of 600 would make 5600, over 5461, so the
        // 5000 are drawn and counting restarts at 600.
        if (vertices + d->NumVertices > MAX_DECAL_BATCH_VERTICES || faces + d->NumFaces > MAX_DECAL_BATCH_FACES)
        {
            // After a failed lock the rest of this manager is left out for the frame; its decals
            // stay and are tried again when it is next drawn.
            if (!DrawStaticDecalBatch(rs, batchStart, static_cast<DecalStd*>(d), vertices, faces))
                return;
            batchStart = static_cast<DecalStd*>(d);
            vertices = faces = 0;
        }
        vertices += d->NumVertices;
        faces += d->NumFaces;
    }
    // The loop draws a batch only on overflow, so the last one is always still open here. If
    // nothing was counted, the zero face count makes the call return early.
    DrawStaticDecalBatch(rs, batchStart, nullptr, vertices, faces);
}

bool TerrainWorld::CopySceneToRefraction()
{
    return CopyBackBufferTo(m_RefractionTarget, true);
}

} // namespace Vesk
