// The decals of skinned models in the decal pass: collected from the visible model nodes while
// they are near enough, faded with the distance, and dropped once they stayed out of range past
// their expiry.
#include <cstring>

#include "Animation/Skeleton.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexFormats.h"
#include "RenderSystem/VertexPool.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/Camera.h"
#include "World/VmfNode.h"

namespace Vesk
{

namespace
{
constexpr float kSkinnedDecalRangeSq = 16900.0f; // 130 units
constexpr float kSkinnedDecalFadeSq = 1600.0f;   // full up to about 123.7 units
// The render server's skinned-decal vertex: position, coordinates, bone bytes, two weights.
constexpr uint32_t kSkinnedDecalFormat = 21;
// The stored vertices are copied as raw bytes and read through this format, so both sizes must
// agree.
static_assert(VertexFormatTable::kFormats[kSkinnedDecalFormat].size ==
              uint32_t(TWorldUtility::DecalSkinned::kSkinVertexSize));
// Skinned managers are not split into batches; one above either limit is skipped whole.
constexpr int32_t kMaxSkinnedDecalVertices = 4096;
constexpr int32_t kMaxSkinnedDecalFaces = 4096;
} // namespace

// Called for one manager of a node at a time. The distance is worked out on the first call and
// handed on through distanceKnown and distanceSquared, so the caller must clear distanceKnown when
// it moves to another node. The manager may be deleted here and must not be used afterwards
// without care for that.
void TerrainWorld::CollectSkinnedDecalManager(DecalManager* manager, bool* distanceKnown, float* distanceSquared,
                                              VmfNode* node, float time, const Vector3* cameraPosition,
                                              float lodFactor)
{
    // With the list full the manager is left entirely alone: its time is not refreshed, but it
    // can't expire in this call either.
    if (m_SceneLists.NumSkinnedDecals >= MAX_SKINNED_DECAL_MANAGERS)
        return;
    auto* decal = static_cast<TWorldUtility::DecalSkinned*>(manager);
    if (!*distanceKnown)
    {
        // The factor scales the squared distance, so its effect on the range is a square root: a
        // factor of 4 halves the reach from 130 to 65 units.
        const Vector3 d = node->GetModel().GetWorldMatrix(0).GetTranslation() - *cameraPosition;
        *distanceSquared = (d.x * d.x + d.y * d.y + d.z * d.z) * lodFactor;
        *distanceKnown = true;
    }
    if (*distanceSquared < kSkinnedDecalRangeSq)
    {
        // Remembers when the manager was last in range; the expiry below counts from this moment.
        decal->m_Time = time;
        // At 125 units the squared distance is 15625, which gives (16900 - 15625) / 1600, about
        // 0.8. The value falls to 0 at the range limit, so decals don't pop out when they leave
        // the list.
        const float fade = (kSkinnedDecalRangeSq - *distanceSquared) / kSkinnedDecalFadeSq;
        decal->m_Fade = fade < 1.0f ? fade : 1.0f;
        m_SceneLists.SkinnedDecals[m_SceneLists.NumSkinnedDecals++] = manager;
        return;
    }
    // Only managers with the lowest flag bit set expire. One last in range at time 100 with a
    // delay of 30 is deleted by the first out-of-range call after 130.
    if ((decal->m_ExpiryFlags & 0x1) != 0 && time > decal->m_Time + decal->m_ExpiryDelay)
        manager->DeleteThis();
}

// Draws the managers gathered by CollectSkinnedDecalManager, one draw each, with the fade stored
// there. RenderDecals must have made the shared bubbles first, as they are used here without a
// null check, and it also sets the blend states.
void TerrainWorld::RenderSkinnedDecals(float time, Camera* camera, const Matrix4* projection)
{
    (void)time;
    RenderServer* rs = g_pRenderSg;
    if ((m_Flags & TWF_NO_SKINNED_DECALS) != 0 || rs == nullptr || m_DecalState == nullptr)
        return;
    TWorldDecals& decals = *m_DecalState;
    PixelShader* pixel = decals.m_SkinnedPixelShader;
    VertexShader* vertex = decals.m_SkinnedVertexShader;
    VertexDeclaration* declaration = rs->GetVertexFormat(kSkinnedDecalFormat);
    IDirect3DDevice9* device = rs->GetDevice();
    if (pixel == nullptr || vertex == nullptr || declaration == nullptr || device == nullptr ||
        decals.m_SkinPalette == nullptr)
        return;
    // 0xFFFF stands for a constant the shader doesn't have. The bone palette is required, while
    // the matrix and color are simply not uploaded when their register is missing.
    const uint16_t paletteRegister = vertex->GetRegister(VertexShader::R_BONESPALETTE);
    VESK_ASSERT_TEXT(paletteRegister != 0xFFFF, "m_DecalProjectSkinned2->GetRegisterHandle(VertexShader::R_BONES_PALETTE) != 0xFFFF");
    if (paletteRegister == 0xFFFF)
        return;
    const uint16_t wvpRegister = vertex->GetRegister(VertexShader::R_WORLDVIEWPROJ);
    const uint16_t colorRegister = pixel->GetRegister(PixelShader::R_COLOR0);
    VertexPool* vpool = m_DecalVertices->GetVertexPool();
    IndexPool* ipool = m_DecalIndices->GetIndexPool();
    if (vpool == nullptr || ipool == nullptr)
        return;

    rs->SetPixelShader(pixel->GetShader());
    rs->SetVertexShader(vertex->GetShader());
    rs->SetVertexDeclaration(declaration);
    rs->SetStreamSource(0, vpool->GetVertexBuffer(), 0, uint32_t(TWorldUtility::DecalSkinned::kSkinVertexSize));
    rs->SetIndices(ipool->GetIndexBuffer());
    // Clamping keeps the texture from tiling where a decal's coordinates run outside 0 to 1.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);

    Matrix4 viewProjection;
    // The same for all managers, so it is multiplied once; each manager's world matrix then goes
    // in front of it, in row-vector order.
    camera->GetView().Multiply(*projection, viewProjection);
    const void* lastTransform = this; // never a transform
    for (int32_t i = 0; i < m_SceneLists.NumSkinnedDecals; ++i)
    {
        auto* decal = static_cast<TWorldUtility::DecalSkinned*>(m_SceneLists.SkinnedDecals[i]);
        VESK_ASSERT_TEXT(decal->m_OwnerWord == TWorldUtility::DecalSkinned::kUserId, "ds->GetUserId()=='SK'");
        if (decal->m_OwnerWord != TWorldUtility::DecalSkinned::kUserId)
            continue;
        const int32_t numVertices = decal->m_NumSkinVertices;
        // Whole triangles only: 10 indices give 3 faces, and the copy below uses the face count so
        // that it fits the index bubble.
        const int32_t numFaces = decal->m_NumIndices / 3;
        if (numVertices == 0 || numFaces == 0)
        {
            decal->DeleteThis();
            continue;
        }
        if (numVertices > kMaxSkinnedDecalVertices || numFaces > kMaxSkinnedDecalFaces)
        {
            LogWarning("WARNING: Maximum number of render skinned decals for manager..");
            continue;
        }
        // Drawn only with its skinned vertices and a posed skeleton.
        VmfModelContext* context = decal->m_Model != nullptr ? &decal->m_Model->GetModel() : nullptr;
        const bool posed = context != nullptr && context->GetNumSkelContexts() > 0;
        VESK_ASSERT_TEXT(posed || context == nullptr, "i >= 0 && i < m_NumSkelContexts");
        if (!posed || decal->m_SkinVertices == nullptr || decal->m_Transform == nullptr)
            continue;
        const SkeletonContext& skeleton = context->GetSkelContext(0);
        // Managers on the same transform reuse the matrix already in the registers, so
        // lastTransform may change only together with an upload.
        if (decal->m_Transform != lastTransform && wvpRegister != 0xFFFF)
        {
            Matrix4 wvp;
            static_cast<const Matrix4*>(decal->m_Transform)->Multiply(viewProjection, wvp);
            // Transposed so that each of the four registers holds one column, ready for a dot
            // product with the row-vector position.
            wvp.Transpose();
            device->SetVertexShaderConstantF(wvpRegister, &wvp.m[0][0], 4);
            lastTransform = decal->m_Transform;
        }
        // Three rows a bone: the transposed upper 3 x 4 of the bone's matrix.
        float* palette = decals.m_SkinPalette;
        int32_t bones = 0;
        for (; bones < decal->m_NumBones; ++bones)
        {
            // Palette slots follow the decal's own bone list, not the skeleton's numbering: slot 2
            // starts at float 24, six registers past the first, and holds the bone named by
            // m_Bones[2]. The palette must have room for 12 floats per listed bone. An index past
            // the skeleton's matrices gets the identity.
            const int32_t b = decal->m_Bones[bones];
            const Matrix4& m = b < skeleton.GetNumMatrices() ? skeleton.m_BonesTM[b] : Matrix4::IDENTITY;
            // The source's fourth column is left out, as it is constant for an affine matrix. The
            // translation, in the source's row 3, ends up as the fourth float of each register.
            for (int32_t row = 0; row < 3; ++row)
                for (int32_t k = 0; k < 4; ++k)
                    palette[bones * 12 + row * 4 + k] = m.m[k][row];
        }
        if (bones > 0)
            device->SetVertexShaderConstantF(paletteRegister, palette, uint32_t(3 * bones));
        if (colorRegister != 0xFFFF)
        {
            // White leaves the texture's colors alone; the distance fade travels in the alpha.
            const float color[4] = {1.0f, 1.0f, 1.0f, decal->m_Fade};
            device->SetPixelShaderConstantF(colorRegister, color, 1);
        }
        Texture* texture = decal->GetTexture();
        IDirect3DBaseTexture9* t = texture != nullptr ? texture->GetTexture() : nullptr;
        if (t != rs->GetStageTexture(0))
            rs->SetTexture(0, t);

        m_DecalVertices->SetVertices(uint32_t(TWorldUtility::DecalSkinned::kSkinVertexSize), uint32_t(numVertices));
        m_DecalIndices->SetBubbleSize(uint32_t(numFaces) * 3);
        void* vertices = vpool->LockBubble(m_DecalVertices, false);
        // A failed lock drops just this manager for the frame, and the loop goes on to the next.
        if (vertices == nullptr)
            continue;
        uint16_t* indices = ipool->LockBubble(m_DecalIndices, false);
        if (indices == nullptr)
        {
            vpool->UnlockBubble(m_DecalVertices);
            continue;
        }
        // No per-vertex work and no index offset are needed, because each manager has a draw of
        // its own and GetFirstVertex supplies the base.
        std::memcpy(vertices, decal->m_SkinVertices.get(), size_t(numVertices) * TWorldUtility::DecalSkinned::kSkinVertexSize);
        std::memcpy(indices, decal->m_Indices.get(), size_t(numFaces) * 3 * sizeof(uint16_t));
        vpool->UnlockBubble(m_DecalVertices);
        ipool->UnlockBubble(m_DecalIndices);
        rs->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(m_DecalVertices->GetFirstVertex()), 0, uint32_t(numVertices),
                                 m_DecalIndices->GetStart(), uint32_t(numFaces));
        ++m_NumDecalDraws;
    }
    // Fog and texture wrapping are set back here because RenderDecals draws the static decals
    // right after this, and their path doesn't set these states itself in RenderDecals.
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

} // namespace Vesk
