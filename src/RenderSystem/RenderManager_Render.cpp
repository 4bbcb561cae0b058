// The draw loop: the pipelines in their fixed order with the blend states each needs, and one
// pipeline's sorted groups, each render state's passes applied once per run of groups sharing it,
// uploading only the per-object constants that changed since the previous group of the pass.
#include "RenderSystem/RenderManager.h"

#include "Animation/Skeleton.h"
#include "Core/AssertText.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/SkinInfo.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"

#include <algorithm>
#include <cstring>

namespace Vesk
{

namespace
{

// Sentinel for a constant the bound shader does not use. The vreg and preg lookups also return it
// when the pass has no vertex or pixel shader, so one comparison covers both cases and the upload
// is skipped.
constexpr uint16_t kNoRegister = 0xFFFF;
constexpr uint32_t kCubeWritten = 0x40; // the ambient cube's alpha in the highest byte is valid

// Works on a copy, so the source matrix stays as it is. Matrices here keep their translation in
// the last row; transposed, each constant register holds one column, so an affine matrix fits in
// three registers because its fourth column is 0, 0, 0, 1.
Matrix4 Transposed(const Matrix4& m)
{
    Matrix4 t = m;
    t.Transpose();
    return t;
}

// Maps clip space to texture space and flips y, since texture rows run downwards. With w = 1, x =
// -1 gives -0.5 + 0.5 = 0 and y = 1 gives -0.5 + 0.5 = 0, the top left corner; z is scaled and
// shifted like x. The offsets sit in row 3, so this matrix has to be multiplied on the right of
// the view-projection.
Matrix4 TextureBias()
{
    Matrix4 b;
    b.SetZero();
    b.m[0][0] = 0.5f;
    b.m[1][1] = -0.5f;
    b.m[2][2] = 0.5f;
    b.m[3][0] = 0.5f;
    b.m[3][1] = 0.5f;
    b.m[3][2] = 0.5f;
    b.m[3][3] = 1.0f;
    return b;
}

// Unpacks a colour with alpha in the highest byte, then red, green and blue, into r, g, b, a
// floats from 0 to 1. For example 0x80FF4000 becomes 1.0, 0.251, 0.0, 0.502.
void ColorVector(uint32_t c, float* out)
{
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// What the loop remembers within one pipeline and one pass.
struct PassCache
{
    // Compared by address, not by content. It starts null, so the first group drawn in a pass
    // counts as having a new record and gets its transform constants uploaded.
    const VShaderTransform* LastRecord = nullptr;
    // A separate flag is needed because every 32-bit value is a possible colour, which leaves none
    // to mean "nothing uploaded yet".
    bool HaveColor = false;
    uint32_t LastVsColor = 0;
    bool HavePsColor = false;
    uint32_t LastPsColor = 0;
    // No real channel is -1, so the first group that needs the mask uploads it; the alpha
    // reference below uses the same trick.
    int32_t LastChannel = -1;
    int32_t LastAlphaRefConst = -1;
    const LightList* Lights = nullptr;
    const ShaderVector* Vectors = nullptr;
    const ShaderVector* Colors = nullptr;
    // Start of the per-light arrays handed to SetLights: 0 light vectors, 1 colours, 2
    // attenuation, 3 specular. Each light takes four floats, and stream n belongs to change bit 1
    // << n in the light code below.
    const float* Streams[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t LastSpecularId = 0xFFFFFFFFu;
    // The two dynamic pointers are compared by address too, so values changed in place behind the
    // same pointer during a pass would not be uploaded again.
    const float* LastDynValues = nullptr;
    Texture* const* LastDynTextures = nullptr;
    const Matrix4* LastView = nullptr;
    const Matrix4* LastViewProj = nullptr;
    const FogRecord* LastFog = nullptr;
    uint32_t LastFogColor = 0xFF000000u;
    const VShaderTransform* LastCubeRecord = nullptr;
    uint32_t LastCubeAlpha = 0xFFFFFFFFu;
};

} // namespace

// Draws the pipelines whose bits are in flags, in the order 0, 4, 5, 1, 2, 3, so the blended pair
// comes last, over what the others left in the colour and depth buffers. Without model contexts or
// flags it returns before touching m_Used.
void RenderManager::Render(uint32_t flags)
{
    if (m_NumModelContexts == 0 || flags == 0)
        return;
    // Set before the device is looked up, so the manager counts as used even when there is no
    // device to draw on.
    m_Used = 1;
    RenderServer* server = g_pRenderSg;
    IDirect3DDevice9* device = server != nullptr ? server->GetDevice() : nullptr;
    if (device == nullptr)
        return;
    if (flags & PIPELINE_OPAQUE)
        m_Pipelines[0].Render(device);
    if (flags & PIPELINE_SPECIAL1)
        m_Pipelines[4].Render(device);
    if (flags & PIPELINE_SPECIAL2)
        m_Pipelines[5].Render(device);
    // The count test merely spares the call: Pipeline::Render returns at once when nothing is
    // sorted, which is what the three calls above rely on.
    if ((flags & PIPELINE_ALPHATEST) && m_Pipelines[1].m_NumSorted > 0)
        m_Pipelines[1].Render(device);
    for (const int32_t index : {2, 3})
    {
        Pipeline& p = m_Pipelines[index];
        if (!(flags & p.m_Bit) || p.m_NumSorted <= 0)
            continue;
        // Blended surfaces are still depth tested but leave no depth behind, so one does not hide
        // another that is drawn after it.
        server->SetZWrite(false);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        // Pixels with an alpha of 16 or less out of 255 are dropped before blending, which saves
        // blending the nearly invisible ones.
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 16);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        // Pipeline::Render assumes this destination factor on entry and tracks changes from there.
        // It is set again for index 3 because an additive material in pipeline 2 may have left
        // D3DBLEND_ONE on the device.
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // The mask 7 is red, green and blue, so pipeline 2 leaves the target's alpha untouched
        // when m_AlphaWrite is 0. The mask is opened again right after the draw, or later draws
        // would lose their alpha as well.
        const bool limitWrites = index == 2 && m_AlphaWrite == 0;
        if (limitWrites)
            device->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        p.Render(device);
        if (limitWrites)
            device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFFu);
        // Depth writes go back on and blending and alpha test back off for whatever is drawn next.
        // The alpha function, reference value and blend factors stay as they were, as they have no
        // effect while disabled.
        server->SetZWrite(true);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
}

// Walks the sorted indices in runs of equal RenderState. For each run it goes through the passes,
// and within a pass draws the run's groups, so pass 1 of a run begins after pass 0 has drawn the
// whole run. Groups of one state that are not adjacent still draw, but their passes are applied
// again for each run.
void RenderManager::Pipeline::Render(IDirect3DDevice9* device)
{
    const int32_t count = std::min(m_NumSorted, m_NumGroups);
    if (count <= 0 || device == nullptr)
        return;
    VESK_ASSERT_TEXT(m_Owner != nullptr, "m_Owner");
    RenderManager* owner = m_Owner;
    if (owner == nullptr)
        return;

    // Outlives passes and runs, while the constants of a new pass start out unknown. That is why
    // materialChanged below also tests firstGroup.
    const Material* lastMaterial = nullptr;
    int32_t lastAlphaRefState = -1;
    // Assumes the device holds the manager's own fog colour on entry. The end of this function
    // restores it if a record's fog changed it, so the next pipeline can assume the same.
    uint32_t deviceFogColor = owner->m_Fog.PackedColor;
    bool fogColorChanged = false;
    uint32_t destBlend = D3DBLEND_INVSRCALPHA;
    const Matrix4 bias = TextureBias();
    // The view-projection times the texture bias, kept for the last view-projection pointer seen.
    // Records that share a camera then need one multiply here instead of two.
    Matrix4 vpBias;
    const Matrix4* vpBiasSource = nullptr;

    int32_t i = 0;
    while (i < count)
    {
        Shader::RenderState* rs = m_RenderGroups[m_SortedIndices[i]].RenderState;
        // With states A, A, B the first run is i = 0, end = 2 and the second i = 2, end = 3.
        // Because end starts at i + 1, a run is never empty and the outer loop moves on each time.
        int32_t end = i + 1;
        while (end < count && m_RenderGroups[m_SortedIndices[end]].RenderState == rs)
            ++end;
        VESK_ASSERT_TEXT(rs != nullptr, "pRenderState");
        if (rs == nullptr)
        {
            // The whole run is skipped, and i has to move before the continue or the loop would
            // stay on the same run forever.
            i = end;
            continue;
        }
        for (int32_t p = 0; p < rs->m_NumPasses && p < Shader::RenderState::MAX_NUM_PASSES; ++p)
        {
            Shader::Pass* pass = rs->m_Passes[p];
            if (pass == nullptr)
                continue;
            pass->Apply();
            const uint32_t pf = pass->m_Flags;
            const bool perLight = (pf & Shader::Pass::F_MULTIPLE_LIGHTS) != 0;
            const bool ownBlend = (pf & Shader::Pass::F_NO_MULTIPLE_LIGHT_STATES) != 0;
            // Each light is added on top of what is already in the target, hence ONE and ONE. The
            // same geometry is drawn again at the same depth, so the test must accept equal depth,
            // and depth need not be written. A pass flagged F_NO_MULTIPLE_LIGHT_STATES keeps the
            // states its own Apply set.
            if (perLight && !ownBlend)
            {
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
                device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
                device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
                device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            }
            // With additive blending, fog would add its colour once per light, so it is switched
            // off for these passes and back on after the run.
            if (perLight && owner->m_FogSwitch)
                device->SetRenderState(D3DRS_FOGENABLE, 0);

            // Starts afresh for each pass: another pass may bring other shaders with other
            // register numbers, so nothing uploaded for the previous one can be counted on.
            PassCache c;
            bool firstGroup = true;
            VertexShader* vs = pass->GetVertexShader();
            PixelShader* ps = pass->GetPixelShader();
            auto vreg = [vs](uint32_t slot) { return vs != nullptr ? vs->GetRegister(slot) : kNoRegister; };
            auto preg = [ps](uint32_t slot) { return ps != nullptr ? ps->GetRegister(slot) : kNoRegister; };
            const bool dynamic = (pf & Shader::Pass::F_OBJECT_LEVEL) != 0;
            const bool hasLights = (pf & Shader::Pass::F_HAS_LIGHTS) != 0;
            const bool specPerMaterial = (pf & Shader::Pass::F_HAS_SPECULAR) != 0;
            const bool premultiply = (pf & Shader::Pass::F_USE_LIGHT_COLOR0) != 0;

            // The camera is the same for the whole pass, so its world position is uploaded once
            // here and not per group.
            if (owner->m_CameraPosition != nullptr)
            {
                const Vector3& cp = *owner->m_CameraPosition;
                const float v[4] = {cp.x, cp.y, cp.z, 1.0f};
                if (vreg(VertexShader::R_CAMERAWORLDPOS) != kNoRegister)
                    device->SetVertexShaderConstantF(vreg(VertexShader::R_CAMERAWORLDPOS), v, 1);
                if (preg(PixelShader::R_CAMERAWORLDPOS) != kNoRegister)
                    device->SetPixelShaderConstantF(preg(PixelShader::R_CAMERAWORLDPOS), v, 1);
            }

            auto applyDynamic = [&](const VShaderTransform* t)
            {
                if (!dynamic)
                    return;
                // An unchanged half is passed as null, and the call is left out when both are
                // null. The pointers are remembered either way, so a record without dynamic data
                // makes the next one that has some upload again.
                const float* values = t->DynamicValues != c.LastDynValues ? t->DynamicValues : nullptr;
                Texture* const* textures = t->DynamicTextures != c.LastDynTextures ? t->DynamicTextures : nullptr;
                if (values != nullptr || textures != nullptr)
                    pass->ApplyObjectParameters(values, textures);
                c.LastDynValues = t->DynamicValues;
                c.LastDynTextures = t->DynamicTextures;
            };

            for (int32_t k = i; k < end; ++k)
            {
                // A draw on the device passes over much of its memory: the records of the groups
                // that follow are asked for while it draws, two groups ahead, and the next group's
                // transform record and material once its own record is at hand.
                if (k + 2 < end)
                {
                    // Both ends of the record are asked for, since it may lie across a cache line
                    // boundary. A prefetch is a hint that cannot fault, so the pointers fetched
                    // for the next group need no null test.
                    const char* ahead = reinterpret_cast<const char*>(&m_RenderGroups[m_SortedIndices[k + 2]]);
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + sizeof(RenderGroup) - 1);
                }
                if (k + 1 < end)
                {
                    const RenderGroup& next = m_RenderGroups[m_SortedIndices[k + 1]];
                    __builtin_prefetch(next.VShaderTransform);
                    __builtin_prefetch(next.Material);
                }
                RenderGroup& g = m_RenderGroups[m_SortedIndices[k]];
                VShaderTransform* t = g.VShaderTransform;
                Material* mat = g.Material;
                // Leaves before the cache or firstGroup is touched, so the next group that can be
                // drawn still does the full upload for the pass.
                if (t == nullptr || g.Buffer == nullptr)
                    continue;
                const bool newRecord = t != c.LastRecord;
                const bool materialChanged = mat != lastMaterial || firstGroup;
                if (vs != nullptr)
                {
                    // Built on first use and kept in the record, so later groups and passes
                    // sharing it reuse the result. World and ViewProjection must therefore not
                    // change while MADE_WVP is set. The ObjectFlags of the group that triggers the
                    // build decide which projector matrices are made along with it.
                    if (!(t->StateFlags & VShaderTransform::MADE_WVP) && t->ViewProjection != nullptr)
                    {
                        Matrix4 wvp;
                        // One local serves as scratch for all three products; each is transposed
                        // into the record before the next multiply overwrites it.
                        t->World->Multiply(*t->ViewProjection, wvp);
                        t->WorldViewProj = Transposed(wvp);
                        if (g.ObjectFlags & RENDER_PROJECTOR1)
                            VESK_ASSERT_TEXT(t->ProjectorTransform1 != nullptr,
                                             "cg->VShaderTransform->ProjectorTransform1");
                        if (g.ObjectFlags & RENDER_PROJECTOR2)
                            VESK_ASSERT_TEXT(t->ProjectorTransform2 != nullptr,
                                             "cg->VShaderTransform->ProjectorTransform2");
                        if ((g.ObjectFlags & RENDER_PROJECTOR1) && t->ProjectorTransform1 != nullptr)
                        {
                            t->World->Multiply(*t->ProjectorTransform1, wvp);
                            t->Projector1 = Transposed(wvp);
                        }
                        if ((g.ObjectFlags & RENDER_PROJECTOR2) && t->ProjectorTransform2 != nullptr)
                        {
                            t->World->Multiply(*t->ProjectorTransform2, wvp);
                            t->Projector2 = Transposed(wvp);
                        }
                        t->StateFlags |= VShaderTransform::MADE_WVP;
                    }
                    if (vreg(VertexShader::R_AMBIENTCUBE) != kNoRegister && t->AmbientCube != nullptr)
                    {
                        const uint32_t alpha = g.Color >> 24;
                        // The record remembers the alpha its cube was last uploaded with, in the
                        // top byte of StateFlags. Two groups sharing a record with alphas 0x80 and
                        // 0xFF each cause an upload, while two with 0x80 cause one. newRecord
                        // forces it as well, because another record's cube may be in the
                        // registers.
                        const bool written = (t->StateFlags & kCubeWritten) && (t->StateFlags >> 24) == alpha;
                        if (!written || newRecord)
                        {
                            // The alpha goes into the fourth component of all six vectors of a
                            // local copy, as the source cube must not take on one group's alpha.
                            float cube[6][4];
                            std::memcpy(cube, t->AmbientCube, sizeof(cube));
                            for (auto& v : cube)
                                v[3] = float(alpha) / 255.0f;
                            // The mask clears the old alpha before the new one is merged in;
                            // without it the bits of both would mix. The lower flag bits, such as
                            // MADE_WVP, are kept.
                            t->StateFlags = (t->StateFlags & 0x00FFFFFFu) | kCubeWritten | alpha << 24;
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_AMBIENTCUBE), &cube[0][0], 6);
                        }
                    }
                    // Everything in this block is taken to depend on the record alone, and is
                    // skipped for consecutive groups that share one.
                    if (newRecord)
                    {
                        // A record without fog of its own uses the manager's.
                        const FogRecord* fog = t->Fog != nullptr ? t->Fog : &owner->m_Fog;
                        if (fog != c.LastFog)
                        {
                            c.LastFog = fog;
                            if (vreg(VertexShader::R_FOGPARAMETERS) != kNoRegister)
                            {
                                const float v[4] = {fog->Start, fog->End, fog->Scale, fog->Value};
                                device->SetVertexShaderConstantF(vreg(VertexShader::R_FOGPARAMETERS), v, 1);
                            }
                            if (fog->PackedColor != c.LastFogColor)
                            {
                                c.LastFogColor = fog->PackedColor;
                                // The device's fog colour is tracked over the whole pipeline and
                                // the pixel constant per pass, so after a pass change the constant
                                // can need an upload although the render state is already right.
                                if (fog->PackedColor != deviceFogColor)
                                {
                                    device->SetRenderState(D3DRS_FOGCOLOR, fog->PackedColor);
                                    deviceFogColor = fog->PackedColor;
                                    fogColorChanged = true;
                                }
                                if (preg(PixelShader::R_FOGCOLOR) != kNoRegister)
                                {
                                    const float v[4] = {fog->Color[0], fog->Color[1], fog->Color[2], 1.0f};
                                    device->SetPixelShaderConstantF(preg(PixelShader::R_FOGCOLOR), v, 1);
                                }
                            }
                        }
                        // The top byte of ObjectFlags picks one component of the mask: channel 2
                        // gives 0, 0, 1, 0. It is read when the record changes, so consecutive
                        // groups sharing a record must agree on their channel. A value above 3
                        // leaves the register and LastChannel alone.
                        const int32_t channel = int32_t(g.ObjectFlags >> 24);
                        if (channel != c.LastChannel && preg(PixelShader::R_CHANNELMASK) != kNoRegister)
                        {
                            VESK_ASSERT_TEXT(channel >= 0 && channel < 4, "channelId>=0&&channelId<4");
                            if (channel < 4)
                            {
                                float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                                v[channel] = 1.0f;
                                device->SetPixelShaderConstantF(preg(PixelShader::R_CHANNELMASK), v, 1);
                                c.LastChannel = channel;
                            }
                        }
                        if (vreg(VertexShader::R_WORLDVIEW) != kNoRegister && t->View != nullptr)
                        {
                            // Cached in the record like the world-view-projection. The product is
                            // affine, so three registers of the transposed matrix hold all of it.
                            if (!(t->StateFlags & VShaderTransform::MADE_WORLDVIEW_T))
                            {
                                Matrix4 wv = *t->World;
                                wv.MultiplyAffineInPlace(*t->View);
                                t->WorldViewT = Transposed(wv);
                                t->StateFlags |= VShaderTransform::MADE_WORLDVIEW_T;
                            }
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_WORLDVIEW), &t->WorldViewT.m[0][0], 3);
                        }
                        // Uploaded in its stored layout, without the transpose the record's own
                        // matrices get, and once per pass for as long as the records point to the
                        // same view. The view-projection below is handled the same way.
                        if (vreg(VertexShader::R_CAMERAVIEW) != kNoRegister && t->View != nullptr &&
                            t->View != c.LastView)
                        {
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_CAMERAVIEW), &t->View->m[0][0], 4);
                            c.LastView = t->View;
                        }
                        if (vreg(VertexShader::R_CAMERAVIEWPROJ) != kNoRegister && t->ViewProjection != nullptr &&
                            t->ViewProjection != c.LastViewProj)
                        {
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_CAMERAVIEWPROJ),
                                                             &t->ViewProjection->m[0][0], 4);
                            c.LastViewProj = t->ViewProjection;
                        }
                        // The projector matrices come from the MADE_WVP step above or from
                        // UpdateProjectorTransforms, both of which store them transposed.
                        if (vreg(VertexShader::R_PROJECTMAPID1) != kNoRegister)
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_PROJECTMAPID1), &t->Projector1.m[0][0], 4);
                        if (vreg(VertexShader::R_PROJECTMAPID2) != kNoRegister)
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_PROJECTMAPID2), &t->Projector2.m[0][0], 4);
                        if (vreg(VertexShader::R_PROJECTION) != kNoRegister && t->ViewProjection != nullptr)
                        {
                            // Order matters: world first, then view-projection, then bias, as
                            // points are row vectors. The result is kept in the record, so later
                            // passes just upload it.
                            if (!t->ProjectionMade)
                            {
                                if (t->ViewProjection != vpBiasSource)
                                {
                                    t->ViewProjection->Multiply(bias, vpBias);
                                    vpBiasSource = t->ViewProjection;
                                }
                                Matrix4 m;
                                t->World->Multiply(vpBias, m);
                                t->Projection2 = Transposed(m);
                                t->ProjectionMade = true;
                            }
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_PROJECTION), &t->Projection2.m[0][0], 4);
                        }
                        const bool needInverse = vreg(VertexShader::R_CAMERAPOSITION) != kNoRegister ||
                                                 vreg(VertexShader::R_WORLDINVERSE) != kNoRegister;
                        // An inverse already attached to the record is used as it is. Otherwise it
                        // is computed into the record's own storage and InverseWorld points there,
                        // so the record must stay in place as long as that pointer is used.
                        if (needInverse && t->InverseWorld == nullptr)
                        {
                            t->World->GetInverse(t->OwnInverseWorld);
                            t->InverseWorld = &t->OwnInverseWorld;
                        }
                        if (vreg(VertexShader::R_CAMERAPOSITION) != kNoRegister)
                        {
                            VESK_ASSERT_TEXT(owner->m_CameraPosition != nullptr, "m_Owner->m_CameraPosition");
                            // The camera is brought into object space with the inverse world
                            // matrix made above, once per record. The flag keeps the result for
                            // later passes, so it holds for one camera position.
                            if (!(t->StateFlags & VShaderTransform::MADE_CAMERAPOS) && owner->m_CameraPosition != nullptr)
                            {
                                const Vector3 o = t->InverseWorld->TransformPoint(*owner->m_CameraPosition);
                                t->CameraPosition[0] = o.x;
                                t->CameraPosition[1] = o.y;
                                t->CameraPosition[2] = o.z;
                                t->CameraPosition[3] = 0.0f;
                                t->StateFlags |= VShaderTransform::MADE_CAMERAPOS;
                            }
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_CAMERAPOSITION), t->CameraPosition, 1);
                        }
                        if (vreg(VertexShader::R_WORLDVIEWPROJ) != kNoRegister)
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_WORLDVIEWPROJ),
                                                             &t->WorldViewProj.m[0][0], 4);
                        if (vreg(VertexShader::R_WORLD) != kNoRegister)
                        {
                            // This transpose is not cached but made anew on each upload; three
                            // registers are enough because the world matrix is affine.
                            const Matrix4 w = Transposed(*t->World);
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_WORLD), &w.m[0][0], 3);
                        }
                        if (vreg(VertexShader::R_WORLDINVERSE) != kNoRegister)
                            device->SetVertexShaderConstantF(vreg(VertexShader::R_WORLDINVERSE),
                                                             &t->InverseWorld->m[0][0], 4);
                        applyDynamic(t);
                        // Set last, once the constants that depend on the record are in the
                        // registers.
                        c.LastRecord = t;
                    }
                    // Tested per group and outside the record block, since the colour belongs to
                    // the group and may differ between two groups with the same record.
                    if (vreg(VertexShader::R_AMBIENTCOLOR) != kNoRegister && (!c.HaveColor || g.Color != c.LastVsColor))
                    {
                        float v[4];
                        ColorVector(g.Color, v);
                        device->SetVertexShaderConstantF(vreg(VertexShader::R_AMBIENTCOLOR), v, 1);
                        c.HaveColor = true;
                        c.LastVsColor = g.Color;
                    }
                    // A program coloured by the object's diffuse colour takes its material's
                    // first constant, not what an earlier object left in the register.
                    if (mat != nullptr && materialChanged &&
                        vreg(VertexShader::R_DIFFUSECOLOR) != kNoRegister)
                        device->SetVertexShaderConstantF(vreg(VertexShader::R_DIFFUSECOLOR),
                                                         mat->GetConstant(0), 1);
                    // Not cached: the palette depends on the mesh group as well as the skeleton,
                    // so it is set again for each skinned group.
                    if (g.Skin != nullptr && g.SkelContext != nullptr &&
                        vreg(VertexShader::R_BONESPALETTE) != kNoRegister)
                        g.Skin->SetBonePalette(vreg(VertexShader::R_BONESPALETTE), g.MeshGroup, device, *g.SkelContext);
                }
                else if (newRecord)
                {
                    // Without a vertex shader the fixed-function transform is used, so the world
                    // matrix goes to the device as a transform, in its stored row layout and not
                    // transposed.
                    applyDynamic(t);
                    D3DMATRIX world;
                    std::memcpy(world.m, t->World->m, sizeof(world.m));
                    device->SetTransform(D3DTS_WORLD, &world);
                    c.LastRecord = t;
                }
                if (ps != nullptr && mat != nullptr)
                {
                    // Kept apart from the vertex colour, because a pass may have a register for
                    // one, both or neither.
                    if (preg(PixelShader::R_AMBIENTCOLOR) != kNoRegister && (!c.HavePsColor || g.Color != c.LastPsColor))
                    {
                        float v[4];
                        ColorVector(g.Color, v);
                        device->SetPixelShaderConstantF(preg(PixelShader::R_AMBIENTCOLOR), v, 1);
                        c.HavePsColor = true;
                        c.LastPsColor = g.Color;
                    }
                    if (preg(PixelShader::R_MATSPECULAR) != kNoRegister && materialChanged)
                    {
                        const float v[4] = {mat->GetSpecularStrength(), mat->GetSpecularGloss(), 0.0f, 1.0f};
                        device->SetPixelShaderConstantF(preg(PixelShader::R_MATSPECULAR), v, 1);
                    }
                    // The reference is spread over all four components, so the shader can compare
                    // with any of them: 128 gives 0.502 four times.
                    if (preg(PixelShader::R_ALPHAREF) != kNoRegister && int32_t(mat->m_AlphaRef) != c.LastAlphaRefConst)
                    {
                        const float a = float(mat->m_AlphaRef) / 255.0f;
                        const float v[4] = {a, a, a, a};
                        device->SetPixelShaderConstantF(preg(PixelShader::R_ALPHAREF), v, 1);
                        c.LastAlphaRefConst = int32_t(mat->m_AlphaRef);
                    }
                }
                if (materialChanged && mat != nullptr)
                {
                    // Follows the material's blend mode with as few state changes as possible.
                    // Both tracked values outlive passes and runs, because they mirror device
                    // state and not shader constants.
                    switch (mat->m_BlendMode)
                    {
                    case MATERIAL_BLEND_ALPHATEST:
                        if (int32_t(mat->m_AlphaRef) != lastAlphaRefState)
                        {
                            device->SetRenderState(D3DRS_ALPHAREF, mat->m_AlphaRef);
                            lastAlphaRefState = int32_t(mat->m_AlphaRef);
                        }
                        break;
                    case MATERIAL_BLEND_ALPHABLEND:
                    case MATERIAL_BLEND_ADDITIVE:
                    case MATERIAL_BLEND_ADDITIVEBLUR:
                    {
                        // Alpha blending weakens the target by the source alpha, while the
                        // additive modes keep it whole and add to it. With m_DestBlendSwitch set
                        // the device is left alone, but the wanted factor is still recorded.
                        const uint32_t want =
                            mat->m_BlendMode == MATERIAL_BLEND_ALPHABLEND ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE;
                        if (destBlend != want)
                        {
                            if (!owner->m_DestBlendSwitch)
                                device->SetRenderState(D3DRS_DESTBLEND, want);
                            destBlend = want;
                        }
                        break;
                    }
                    default: break;
                    }
                    const uint32_t mf = mat->GetFlags();
                    // A material already stamped with this frame is not animated again, unless it
                    // is flagged per object; then it runs each time the loop gets to this block.
                    // It must come before the constants and textures are read below, or the pass
                    // would receive the values from before the animation.
                    if ((mf & MATERIAL_FLAG_ANIMATED) &&
                        ((mf & MATERIAL_FLAG_ANIMATE_PER_OBJECT) || mat->GetAnimateStamp() != owner->m_FrameStamp))
                    {
                        // The material's program takes a 16-bit object phase where this loop holds
                        // the object's world matrix; objects keep no phase, so every object runs the
                        // program at phase 0.
                        mat->Animate(owner->m_AnimTime, owner->m_AnimTime2, 0, owner->m_FrameStamp);
                    }
                    Texture* textures[Material::MAX_NUM_TEXTURES];
                    for (int32_t s = 0; s < Material::MAX_NUM_TEXTURES; ++s)
                        textures[s] = mat->GetTexture(s);
                    pass->ApplyMaterialParameters(&mat->m_Constants[0][0], textures);
                    lastMaterial = mat;
                }
                firstGroup = false;
                // A group with a skeleton but no Skin has its buffer skinned here, which must
                // happen before the buffer is drawn. Groups with a Skin got their bone palette
                // above instead.
                if (g.SkelContext != nullptr && g.Skin == nullptr)
                    g.SkelContext->SkinMeshGroup(g.Buffer, g.MeshGroup);

                uint32_t numLights = 0;
                if (hasLights)
                {
                    // Bits for what changed, passed on to SetLights: 1 light vectors, 2 colours, 4
                    // attenuation, 8 specular.
                    uint32_t f = 0;
                    if (t->LightVectors != c.Vectors)
                    {
                        c.Vectors = t->LightVectors;
                        c.Streams[0] = t->LightVectors != nullptr ? t->LightVectors->v : nullptr;
                        f |= 1;
                    }
                    // Scales each light's specular colour by the material's strength and puts the
                    // gloss in the fourth component: 0.5 with strength 2 gives 1.0. A null light
                    // gives zeros, so the following lights keep their index. The output is one
                    // scratch block shared through the manager, so it holds a single pairing of
                    // light list and material at a time.
                    auto specular = [&]()
                    {
                        if (mat == nullptr || c.Lights == nullptr)
                            return;
                        ShaderVector* out = owner->SpecularScratch();
                        for (int32_t j = 0; j < c.Lights->NumLights && j < LightList::MAX_LIGHTS; ++j)
                        {
                            const Light* l = c.Lights->Lights[j];
                            const float sx = mat->GetSpecularStrength();
                            out[j] = l != nullptr ? ShaderVector{{l->Specular[0] * sx, l->Specular[1] * sx,
                                                                  l->Specular[2] * sx, mat->GetSpecularGloss()}}
                                                  : ShaderVector{{0.0f, 0.0f, 0.0f, 0.0f}};
                        }
                        c.LastSpecularId = mat->GetSpecularPacked();
                    };
                    // With the same light list as the previous group, only the colours and, after
                    // a material change, the specular terms can differ. Comparing the packed
                    // specular value avoids a rebuild for materials that look alike in this
                    // respect.
                    if (t->Lights == c.Lights && c.Lights != nullptr)
                    {
                        if (t->LightColors != c.Colors)
                        {
                            c.Colors = t->LightColors;
                            f |= 2;
                        }
                        if (specPerMaterial && materialChanged && mat != nullptr &&
                            mat->GetSpecularPacked() != c.LastSpecularId)
                        {
                            specular();
                            f |= 8;
                        }
                    }
                    else
                    {
                        // A different list replaces colours, attenuation and specular together,
                        // whatever the pointers were before. If it is null nothing is uploaded,
                        // and the group is drawn with the light constants left as they are.
                        c.Lights = t->Lights;
                        if (c.Lights != nullptr)
                        {
                            c.Colors = t->LightColors;
                            c.Streams[2] = c.Lights->Attenuation != nullptr ? c.Lights->Attenuation->v : nullptr;
                            c.Streams[3] = owner->SpecularScratch()->v;
                            f |= 2 | 4 | 8;
                            if (specPerMaterial)
                                specular();
                        }
                    }
                    // The count is clamped so that a bad NumLights cannot run past the list's
                    // fixed array.
                    if (f != 0 && c.Lights != nullptr)
                    {
                        numLights = uint32_t(std::clamp(c.Lights->NumLights, 0, LightList::MAX_LIGHTS));
                        c.Streams[1] = c.Colors != nullptr ? c.Colors->v : nullptr;
                        if (premultiply && (f & 2))
                        {
                            const ShaderVector* block = nullptr;
                            // Colours that belong to the list can be shared by every record using
                            // it, so their product is looked for on the list and then in the
                            // manager's note of the last list computed. Colours of the record's
                            // own are looked for on the record.
                            const bool own = c.Colors == c.Lights->Colors;
                            if (own && c.Lights->Premultiplied != nullptr)
                                block = c.Lights->Premultiplied;
                            else if (own && owner->m_PremultipliedList == c.Lights)
                                block = owner->m_PremultipliedBlock;
                            else if (!own)
                                block = t->PremultipliedColors;
                            if (block == nullptr && c.Colors != nullptr)
                            {
                                // Reserves room for numLights vectors and then writes exactly that
                                // many through m_WritePos, which moves along the shared buffer.
                                // The block is read back from the returned start.
                                ShaderVector* out = owner->ReserveConstants(int32_t(numLights));
                                for (uint32_t j = 0; j < numLights; ++j)
                                {
                                    // Colours are capped at 1 before the intensity is applied, so
                                    // the product may exceed 1: 1.5, 0.5, 0.2 at intensity 2
                                    // becomes 2.0, 1.0, 0.4. The fourth component passes through
                                    // unscaled.
                                    const float* cc = c.Colors[j].v;
                                    const Light* l = c.Lights->Lights[j];
                                    const float in = l != nullptr ? l->Intensity : 1.0f;
                                    *owner->m_WritePos++ = ShaderVector{{std::min(cc[0], 1.0f) * in,
                                                                         std::min(cc[1], 1.0f) * in,
                                                                         std::min(cc[2], 1.0f) * in, cc[3]}};
                                }
                                block = out;
                                // Stored where the lookup above will search, so the next group or
                                // pass with the same colours finds the block and does not compute
                                // it again.
                                if (own)
                                {
                                    owner->m_PremultipliedList = c.Lights;
                                    owner->m_PremultipliedBlock = out;
                                }
                                else
                                    t->PremultipliedColors = out;
                            }
                            c.Streams[1] = block != nullptr ? block->v : nullptr;
                        }
                        pass->SetLights(f, c.Streams, numLights);
                    }
                    else if (c.Lights != nullptr)
                        numLights = uint32_t(std::clamp(c.Lights->NumLights, 0, LightList::MAX_LIGHTS));
                }

                g.Buffer->Render();

                // The draw above used the streams from the first light on; further lights get a
                // draw of their own, blended over it. With three lights and m_SkipLights at 0, j
                // takes 0 and 1, which makes two more draws.
                if (perLight && hasLights && c.Lights != nullptr && numLights > 1)
                {
                    // A local copy is advanced, four floats per light, so the cached starts stay
                    // at the first light. A missing stream stays null.
                    const float* streams[4] = {c.Streams[0], c.Streams[1], c.Streams[2], c.Streams[3]};
                    for (uint32_t j = pass->m_SkipLights; j + 1 < numLights; ++j)
                    {
                        for (const float*& s : streams)
                            if (s != nullptr)
                                s += 4;
                        pass->SetLights(15, streams, numLights);
                        g.Buffer->Render();
                    }
                    // The registers now hold the last light's values and not the first's, so the
                    // cache is cleared and the next group uploads its lights in full even if it
                    // shares the list.
                    c.Lights = nullptr;
                    c.Vectors = nullptr;
                    c.Colors = nullptr;
                }
            }

            // Undoes the additive states set before the groups were drawn, so the next pass or run
            // begins with blending off and depth writes on.
            if (perLight && !ownBlend)
            {
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
                device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            }
            if (perLight && owner->m_FogSwitch)
                device->SetRenderState(D3DRS_FOGENABLE, 1);
        }
        // Applied once per run, after its last pass, to put back states the passes changed before
        // another render state takes over.
        if (rs->m_RestorePass != nullptr)
            rs->m_RestorePass->Apply();
        i = end;
    }
    if (fogColorChanged)
        device->SetRenderState(D3DRS_FOGCOLOR, owner->m_Fog.PackedColor);
}

// Recomputes the world-to-projector matrix of the transform records, for the second or the first
// projector. Channel 255 stands for every channel; otherwise just the groups whose Channel matches
// are handled. A null matrix leaves everything as it was.
void RenderManager::UpdateProjectorTransforms(bool second, const Matrix4* matrix, int32_t channel, uint32_t flags)
{
    if (matrix == nullptr)
        return;
    // Stored transposed, in the layout Render uploads directly as four registers.
    auto make = [&](VShaderTransform& t)
    {
        Matrix4 m;
        t.World->Multiply(*matrix, m);
        (second ? t.Projector2 : t.Projector1) = Transposed(m);
    };
    const uint32_t flag = second ? VShaderTransform::MADE_PROJECTOR2 : VShaderTransform::MADE_PROJECTOR1;
    // With no restriction by pipeline or channel the record array is walked directly, which visits
    // each record once however many groups share it and needs no flags.
    if (flags == PIPELINE_ALL_LISTED && channel == 255)
    {
        for (int32_t i = 0; i < m_NumVShaderTransforms; ++i)
            make(m_VShaderTransforms[i]);
        return;
    }
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
    {
        if (!(flags & (1u << i)))
            continue;
        Pipeline& p = m_Pipelines[i];
        // Clearing has to finish before the rebuilding loop starts. Several groups can share a
        // record; in a single loop the second group would clear the flag the first had just set,
        // and the matrix would be computed again.
        if (channel != 255)
            for (int32_t g = 0; g < p.m_NumGroups; ++g)
            {
                RenderGroup& group = p.m_RenderGroups[g];
                if (group.Channel != nullptr && *group.Channel == uint8_t(channel))
                    group.VShaderTransform->StateFlags &= ~flag;
            }
        for (int32_t g = 0; g < p.m_NumGroups; ++g)
        {
            RenderGroup& group = p.m_RenderGroups[g];
            // Skips groups on other channels as well as those without a channel pointer, matching
            // the test used for clearing.
            if (channel != 255 && (group.Channel == nullptr || *group.Channel != uint8_t(channel)))
                continue;
            VShaderTransform& t = *group.VShaderTransform;
            // Already built for an earlier group that shares this record.
            if (t.StateFlags & flag)
                continue;
            make(t);
            t.StateFlags |= flag;
        }
    }
}

} // namespace Vesk
