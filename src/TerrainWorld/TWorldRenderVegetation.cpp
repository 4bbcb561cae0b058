// Drawing the vegetation: the main view's walk into the two pipes and their draw with the groups'
// render states (camera constants once per vertex shader, the fade, colour and object constants
// when their keys change), the shadow casters of a cascade split, and the grass back to front.
#include "TerrainWorld/Vegetation.h"

#include <algorithm>
#include <vector>

#include "Core/Log.h"
#include "MeshSystem/Material.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "RenderSystem/Shaders.h"
#include "TerrainWorld/VegetationVars.h"
#include "Visibility/Camera.h"

namespace Vesk
{

namespace
{

// VReg and PReg return this when the pass has no shader of that kind, and SetV and SetP drop an
// upload aimed at it. The draw code can therefore offer each constant to any shader without first
// asking whether the shader uses it.
constexpr uint16_t kNoRegister = 0xFFFF;
// Stands for "no key uploaded yet" in DrawPipe. An object's colour or constant key must not take
// this value, or its constants would count as already on the device.
constexpr uint32_t kNoKey = 0xDEADFACEu;

uint16_t VReg(const Shader::Pass* pass, uint32_t slot)
{
    const VertexShader* vs = pass->GetVertexShader();
    return vs != nullptr ? vs->GetRegister(slot) : kNoRegister;
}

uint16_t PReg(const Shader::Pass* pass, uint32_t slot)
{
    const PixelShader* ps = pass->GetPixelShader();
    return ps != nullptr ? ps->GetRegister(slot) : kNoRegister;
}

// The count is in registers of four floats, not in floats: count 3 reads twelve floats from v. A
// null pointer or an empty count leaves the register as it was.
void SetV(IDirect3DDevice9* device, uint16_t reg, const float* v, uint32_t count)
{
    if (reg != kNoRegister && v != nullptr && count > 0)
        device->SetVertexShaderConstantF(reg, v, count);
}

void SetP(IDirect3DDevice9* device, uint16_t reg, const float* v, uint32_t count)
{
    if (reg != kNoRegister && v != nullptr)
        device->SetPixelShaderConstantF(reg, v, count);
}

// Matrices here multiply row vectors, so the transpose puts one column in each constant register
// and the shader gets each output component with a single dot product.
Matrix4 Transposed(const Matrix4& m)
{
    Matrix4 t = m;
    t.Transpose();
    return t;
}

// A negative vertex count means "the whole buffer" and falls back to m_NumVerts. The primitive
// count has no such fallback: zero or less draws nothing.
void DrawBuffer(RenderableBuffer* buffer, int32_t primitives, int32_t vertices)
{
    if (buffer == nullptr || primitives <= 0)
        return;
    buffer->SetPrimitive(D3DPT_TRIANGLELIST, uint32_t(primitives));
    buffer->m_DrawVertexCount = vertices < 0 ? buffer->m_NumVerts : uint32_t(vertices);
    buffer->Render();
}

} // namespace

// Runs in three steps: store the camera, fog and ambient values in members, let a walk fill the
// two pipes, then draw them through RenderPipes. The members outlive the call, so RenderPipes can
// draw the same pipes again and RenderAlphaInstances can reuse the camera. splitFrustum matters
// only with splitWalk. A refused call (switch off, no camera or no manager) leaves the earlier
// pipes and members in place.
void Vegetation::Render(Camera* camera, RenderServer* rs, RenderManager* rm, const Matrix4* viewProjection,
                        const TWorldPlane* splitFrustum, bool receiveShadows, bool splitWalk,
                        int32_t specialState)
{
    if (!r_veg.GetBool() || camera == nullptr || rm == nullptr)
        return;
    BeginFrameScratch();
    m_RenderServer = rs;
    // Only the address is kept, and it is later uploaded as one register, so the three floats that
    // follow Start in memory are read too. The manager's fog must stay alive until the last draw
    // that uses this walk.
    m_FogParameters = &rm->GetFog().Start;
    m_FogColor = rm->GetFog().Color;
    m_AmbientColor[0] = rm->m_AmbientColor.v[0];
    m_AmbientColor[1] = rm->m_AmbientColor.v[1];
    m_AmbientColor[2] = rm->m_AmbientColor.v[2];
    m_AmbientColor[3] = 0.0f;
    // Both dirty checks have to come before the matrices are read below; otherwise the inverse
    // view and the product would be built from the camera's previous state.
    if (camera->IsViewDirty())
        camera->Update();
    if (camera->IsProjectionDirty())
        camera->UpdateProjection();
    m_Camera = camera;
    m_View = &camera->GetView();
    m_Projection = &camera->GetProjection();
    camera->GetView().GetInverse(m_InverseView);
    // A matrix passed by the caller is kept by pointer, so it must live as long as the pipes may
    // be redrawn. Without one, view times projection is stored in a member, which gives the
    // pointer the same lifetime as this object.
    if (viewProjection != nullptr)
        m_ViewProjection = viewProjection;
    else
    {
        camera->GetView().Multiply(camera->GetProjection(), m_ViewProjectionProduct);
        m_ViewProjection = &m_ViewProjectionProduct;
    }
    if (rs != nullptr && rs->GetDevice() != nullptr)
    {
        rs->GetDevice()->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        rs->GetDevice()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    // Dropping the counts is what discards the previous walk: the builders below start from empty
    // pipes.
    m_NumNormalPipe = m_NumAlphaTestPipe = 0;
    if (splitWalk)
        BuildSplitBatches(splitFrustum);
    else
        BuildBatches();
    RenderPipes(receiveShadows, specialState);
}

// With a camera and a manager this does a full walk and draw. Without either of them it draws the
// pipes that the last walk left, and r_veg is then not consulted.
void Vegetation::RenderSpecialState(int32_t specialState, bool twoSided, Camera* camera, RenderManager* rm,
                                    const Matrix4* viewProjection)
{
    if (camera != nullptr && rm != nullptr)
    {
        const bool on = r_veg.GetBool();
        r_veg.SetBool(true); // the depth passes walk whatever the switch says
        // twoSided travels in the receiveShadows argument. For a special state RenderPipes does
        // not read that flag as a request for shadows but as the choice to turn culling off for
        // the alpha-tested pipe.
        Render(camera, g_pRenderSg, rm, viewProjection, nullptr, twoSided, false, specialState);
        r_veg.SetBool(on);
        return;
    }
    RenderPipes(twoSided, specialState);
}

// Draws the present pipes without a new walk, so a caller can draw one walk twice, for example
// depth first and colour after. A negative specialState selects the colour draw; zero or more
// names a special state of the effects.
void Vegetation::RenderPipes(bool receiveShadows, int32_t specialState)
{
    RenderServer* rs = m_RenderServer != nullptr ? m_RenderServer : g_pRenderSg;
    // Render sets the view, projection and inverse view together with m_Camera, so this one test
    // also keeps DrawPipe from reading matrix pointers that no walk has set.
    if (rs == nullptr || rs->GetDevice() == nullptr || m_Camera == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    // The count covers a single RenderPipes call; a caller that wants a total has to add it up
    // after each call.
    m_DrawCalls = 0;
    if (specialState < 0)
    {
        if (m_NumNormalPipe > 0)
            DrawPipe(rs, m_NormalPipe, m_NumNormalPipe, receiveShadows, -1, -1, false);
        if (m_NumAlphaTestPipe > 0)
        {
            // Both sides of a leaf are drawn either way. With r_vegtwoside on, culling is off and
            // each bucket is drawn once; with it off, DrawPipe's twoPass draws front and back
            // faces separately, so the shader can be told which side it is working on.
            const bool twoSide = r_vegtwoside.GetBool();
            if (twoSide)
                device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            DrawPipe(rs, m_AlphaTestPipe, m_NumAlphaTestPipe, receiveShadows, -1, 0, !twoSide);
            if (twoSide)
                device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        }
        return;
    }
    if (m_NumNormalPipe > 0)
        DrawPipe(rs, m_NormalPipe, m_NumNormalPipe, false, specialState, -1, false);
    if (m_NumAlphaTestPipe > 0)
    {
        // Here receiveShadows means two-sided, as RenderSpecialState passes it. DrawPipe gets
        // false for shadows because a special state replaces the shadow-receiving one.
        if (receiveShadows)
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        DrawPipe(rs, m_AlphaTestPipe, m_NumAlphaTestPipe, false, specialState, 0, false);
        if (receiveShadows)
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }
}

// Falls back in steps: the blend variant of the special state, then the special state itself, then
// the group's normal state when the effect is missing or has no such state. For the colour draw
// blendState is ignored. The result may still be null, which DrawPipe handles.
Shader::RenderState* Vegetation::ChooseState(const BatchGroup& g, bool receiveShadows, int32_t specialState,
                                             int32_t blendState) const
{
    if (specialState < 0)
        return receiveShadows ? g.ReceiveState : g.NormalState;
    Shader::RenderState* st = nullptr;
    if (g.Effect != nullptr && specialState < Shader::MAX_NUM_SPECIAL_RSTATES)
        st = g.Effect->GetSpecialRenderState(specialState);
    if (st == nullptr)
        return g.NormalState;
    if (blendState >= 0 && blendState < Shader::RenderState::NUM_BLEND_STATES)
        if (Shader::RenderState* v = st->GetBlendState(blendState))
            return v;
    return st;
}

// Sorts the pipe, then handles one run of groups with equal state at a time: choose the state from
// the run's first group, apply each pass, upload only constants that changed, draw the buckets,
// and apply the restore pass. Since the first group speaks for the run, groups sharing a
// NormalState must also lead to the same special state.
void Vegetation::DrawPipe(RenderServer* rs, BucketList** pipe, int32_t count, bool receiveShadows,
                          int32_t specialState, int32_t blendState, bool twoPass)
{
    IDirect3DDevice9* device = rs->GetDevice();
    if (specialState >= 0)
        receiveShadows = false;
    // Groups of one state run together.
    if (count > 1)
        std::sort(pipe, pipe + count,
                  [](const BucketList* a, const BucketList* b)
                  { return std::less<const void*>()(a->Group->NormalState, b->Group->NormalState); });
    // The variable holds a byte-style threshold and the shader gets a fraction: 128 becomes 128 /
    // 255, about 0.502.
    const float alphaRef = float(r_vegalpha.GetInt()) / 255.0f;
    const float alphaRefV[4] = {alphaRef, alphaRef, alphaRef, alphaRef};
    // The sign in x goes with the cull mode: plus for front faces or culling off, minus for the
    // draw that shows the back faces.
    const float plus[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const float minus[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
    const Matrix4 viewT = Transposed(*m_View), projT = Transposed(*m_Projection);
    const Matrix4 invViewT = Transposed(m_InverseView), vpT = Transposed(*m_ViewProjection);
    Matrix4 shadowT, shadow2T;
    if (m_ShadowMatrix != nullptr)
    {
        shadowT = Transposed(*m_ShadowMatrix);
        Matrix4 both;
        // Inverse view times shadow matrix takes a view-space position to world space and on to
        // the shadow map. It serves shaders that hold their position in view space; shadowT serves
        // those that start from world space.
        m_InverseView.Multiply(*m_ShadowMatrix, both);
        shadow2T = Transposed(both);
    }
    const Vector3 eye = m_Camera->GetPosition();
    const float eyeV[4] = {eye.x, eye.y, eye.z, 1.0f};
    const VertexShader* lastVS = nullptr;
    const PixelShader* lastPS = nullptr;
    auto drawBuckets = [&](const BucketList& list, const Shader::Pass* pass)
    {
        const Object& o = *list.Group->Object_;
        auto draw = [&](const Bucket& b)
        {
            // Each instance takes three registers for its matrix and one for its parameters, so a
            // bucket of 10 fills 30 and 10. The whole bucket is then drawn with one call.
            SetV(device, VReg(pass, VertexShader::R_WORLD), b.Matrices, uint32_t(3 * b.NumInstances));
            SetV(device, VReg(pass, VertexShader::R_DEFORMFACTOR1), b.Params, uint32_t(b.NumInstances));
            DrawBuffer(list.Group->Buffer, b.NumPrimitives, b.NumVertices);
            ++m_DrawCalls;
        };
        if (!twoPass)
        {
            for (const Bucket* b = list.First; b != nullptr; b = b->Next)
                draw(*b);
            return;
        }
        if ((o.Flags & FLAG_TWO_SIDED_ONCE) != 0)
        {
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            // A list drawn in two passes leaves minus in this register, and the camera block
            // resets it only when the vertex shader changes. Without this line the next list could
            // be drawn with the sign of a back face.
            SetV(device, VReg(pass, VertexShader::R_CLIPPLANE2), plus, 1);
            for (const Bucket* b = list.First; b != nullptr; b = b->Next)
                draw(*b);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
            return;
        }
        // Front and back are drawn bucket by bucket, which makes two draw calls per bucket. The
        // cull mode goes back to CCW each time, because the next bucket's front draw relies on it.
        for (const Bucket* b = list.First; b != nullptr; b = b->Next)
        {
            SetV(device, VReg(pass, VertexShader::R_CLIPPLANE2), plus, 1);
            draw(*b);
            SetV(device, VReg(pass, VertexShader::R_CLIPPLANE2), minus, 1);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
            draw(*b);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        }
    };
    for (int32_t i = 0; i < count;)
    {
        const BatchGroup& first = *pipe[i]->Group;
        Shader::RenderState* state = ChooseState(first, receiveShadows, specialState, blendState);
        int32_t end = i + 1;
        // Only neighbours are joined. The sort is by NormalState, so when shadows are received one
        // ReceiveState may come up in several runs; that costs extra state changes but draws the
        // same plants.
        while (end < count && (receiveShadows ? pipe[end]->Group->ReceiveState == first.ReceiveState
                                              : pipe[end]->Group->NormalState == first.NormalState))
            ++end;
        if (state == nullptr)
        {
            i = end;
            continue;
        }
        for (int32_t p = 0; p < state->GetNumPasses(); ++p)
        {
            Shader::Pass* pass = state->GetPass(p);
            if (pass == nullptr)
                continue;
            pass->Apply();
            const VertexShader* vs = pass->GetVertexShader();
            if (vs == nullptr)
            {
                LogWarning("WARNING: Vegetation pass without a vertex shader is left out");
                continue;
            }
            // Constants stay on the device between passes, so these are uploaded only when the
            // vertex shader changes. Only the last shader is remembered: the sequence A, B, A
            // uploads three times, as B may have used the same registers for other values.
            if (vs != lastVS)
            {
                lastVS = vs;
                SetV(device, VReg(pass, VertexShader::R_CAMERAVIEW), &viewT.m[0][0], 4);
                SetV(device, VReg(pass, VertexShader::R_CAMERAPROJ), &projT.m[0][0], 4);
                SetV(device, VReg(pass, VertexShader::R_INVCAMERAVIEW), &invViewT.m[0][0], 4);
                SetV(device, VReg(pass, VertexShader::R_CAMERAVIEWPROJ), &vpT.m[0][0], 4);
                SetV(device, VReg(pass, VertexShader::R_FOGPARAMETERS), m_FogParameters, 1);
                if (m_ShadowMatrix != nullptr)
                {
                    // A shader takes one of the two shadow matrices. If it has neither register,
                    // the second upload is dropped by SetV.
                    if (VReg(pass, VertexShader::R_PROJECTMAPID1) != kNoRegister)
                        SetV(device, VReg(pass, VertexShader::R_PROJECTMAPID1), &shadowT.m[0][0], 4);
                    else
                        SetV(device, VReg(pass, VertexShader::R_PROJECTMAPID2), &shadow2T.m[0][0], 4);
                }
                SetV(device, VReg(pass, VertexShader::R_CAMERAWORLDPOS), eyeV, 1);
                SetV(device, VReg(pass, VertexShader::R_CLIPPLANE2), plus, 1);
            }
            const PixelShader* ps = pass->GetPixelShader();
            if (ps != lastPS)
            {
                lastPS = ps;
                SetP(device, PReg(pass, PixelShader::R_ALPHAREF), alphaRefV, 1);
                const float fog[4] = {m_FogColor != nullptr ? m_FogColor[0] : 0.0f,
                                      m_FogColor != nullptr ? m_FogColor[1] : 0.0f,
                                      m_FogColor != nullptr ? m_FogColor[2] : 0.0f, 1.0f};
                SetP(device, PReg(pass, PixelShader::R_FOGCOLOR), fog, 1);
            }
            // These start afresh for each pass, since the next pass may use another shader that
            // expects the same constants in other registers.
            const float* lastFade = nullptr;
            uint32_t lastColor = kNoKey;
            uint32_t lastConstant = kNoKey;
            for (int32_t e = i; e < end; ++e)
            {
                const BucketList& list = *pipe[e];
                const Object& o = *list.Group->Object_;
                if (list.Group->Material_ != nullptr)
                    pass->ApplyObjectParameters(nullptr, nullptr);
                // Compares addresses, not contents: two lists with equal fade values stored in
                // different places upload twice, and values changed in place during the run would
                // not be noticed.
                if (list.FadeParams != lastFade)
                {
                    lastFade = list.FadeParams;
                    SetV(device, VReg(pass, VertexShader::R_CLIPPLANE1), list.FadeParams, 1);
                }
                if (o.ColorKey != lastColor)
                {
                    lastColor = o.ColorKey;
                    // The scene's ambient light is tinted by the object's colour per channel:
                    // ambient 0.4 with object colour 0.5 uploads 0.2.
                    const float ambient[4] = {m_AmbientColor[0] * o.Color[0], m_AmbientColor[1] * o.Color[1],
                                              m_AmbientColor[2] * o.Color[2], 0.0f};
                    SetP(device, PReg(pass, PixelShader::R_AMBIENTCOLOR), ambient, 1);
                }
                if (uint32_t(o.ObjectConstantKey) != lastConstant)
                {
                    lastConstant = uint32_t(o.ObjectConstantKey);
                    SetV(device, VReg(pass, VertexShader::R_DIFFUSECOLOR), o.ObjectConstant, 1);
                }
                drawBuckets(list, pass);
            }
        }
        // Applied once per run, after its last pass, so that the next run does not inherit render
        // states from this one.
        if (Shader::Pass* restore = state->GetRestorePass())
            restore->Apply();
        i = end;
    }
}

// Builds its own batches into the same two pipes, so the main view's walk is gone afterwards and
// must be repeated before a colour draw. The result says whether batches were built, not whether
// they were drawn: without a device it is still true.
bool Vegetation::RenderShadows(const TWorldPlane* splitFrustum, const TWorldPlane* lightFrustum,
                               const Matrix4& lightView, const Matrix4& lightViewProjection)
{
    if (!BuildShadowBatches(splitFrustum, lightFrustum, lightView, lightViewProjection))
        return false;
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || rs->GetDevice() == nullptr)
        return true;
    IDirect3DDevice9* device = rs->GetDevice();
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    for (int32_t which = 0; which < 2; ++which)
    {
        BucketList** pipe = which == 0 ? m_NormalPipe : m_AlphaTestPipe;
        const int32_t count = which == 0 ? m_NumNormalPipe : m_NumAlphaTestPipe;
        for (int32_t i = 0; i < count;)
        {
            Shader::RenderState* state = pipe[i]->Group->ShadowState;
            int32_t end = i + 1;
            // This pipe is not sorted here, so only casters that already lie next to each other
            // share the pass setup. Groups without a shadow state form runs too, and those are
            // stepped over without drawing.
            while (end < count && pipe[end]->Group->ShadowState == state)
                ++end;
            for (int32_t p = 0; state != nullptr && p < state->GetNumPasses(); ++p)
            {
                Shader::Pass* pass = state->GetPass(p);
                if (pass == nullptr || pass->GetVertexShader() == nullptr)
                    continue;
                pass->Apply();
                for (int32_t e = i; e < end; ++e)
                {
                    pass->ApplyObjectParameters(nullptr, nullptr);
                    for (const Bucket* b = pipe[e]->First; b != nullptr; b = b->Next)
                    {
                        // Four registers per instance, against three in the main view: the matrix
                        // already contains the light's projection, so its last column cannot be
                        // left out. A bucket of 10 takes 40 registers.
                        SetV(device, VReg(pass, VertexShader::R_WORLDVIEWPROJ), b->Matrices,
                             uint32_t(4 * b->NumInstances));
                        SetV(device, VReg(pass, VertexShader::R_DEFORMFACTOR1), b->Params,
                             uint32_t(b->NumInstances));
                        DrawBuffer(pipe[e]->Group->Buffer, b->NumPrimitives, b->NumVertices);
                    }
                }
            }
            if (state != nullptr)
                if (Shader::Pass* restore = state->GetRestorePass())
                    restore->Apply();
            i = end;
        }
    }
    return true;
}

// Relies on an earlier Render for the camera, the matrices, the fog and the ambient colour. It
// blends, so the batches have to be drawn in the order BuildAlphaBatches gives them; grouping them
// by state would break the back-to-front order.
void Vegetation::RenderAlphaInstances(RenderServer* rs, RenderManager* rm)
{
    (void)rm;
    if (m_RenderNumAlphaInstances <= 0 || rs == nullptr || rs->GetDevice() == nullptr || m_Camera == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    // Direct3D 9 compares alpha against an eight-bit reference, so a value such as 300 is held at
    // 255 instead of losing its upper bits.
    device->SetRenderState(D3DRS_ALPHAREF, uint32_t(std::clamp(r_grassalpha.GetInt(), 0, 255)));
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    rs->SetZWrite(r_vegalphazw.GetBool());
    std::vector<AlphaBatch> batches;
    BuildAlphaBatches(batches);
    const Matrix4 viewT = Transposed(*m_View), projT = Transposed(*m_Projection);
    const Matrix4 invViewT = Transposed(m_InverseView), vpT = Transposed(*m_ViewProjection);
    const Vector3 eye = m_Camera->GetPosition();
    const float eyeV[4] = {eye.x, eye.y, eye.z, 1.0f};
    const float plus[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float params[MAX_ALPHA_BATCH * 4];
    for (const AlphaBatch& batch : batches)
    {
        // A batch is a range in the index list, and its first instance stands for all: object,
        // level of detail, colour and fade are taken from it. Instances that differ in these must
        // not share a batch.
        const Instance& head = *m_AlphaInstances[m_AlphaIndices[batch.First]];
        const Object& o = m_Objects[head.ObjectID];
        const Lod& lod = o.Lods[head.Lod & 1];
        // Keeps the loop inside params, which has room for MAX_ALPHA_BATCH instances of four
        // floats.
        const int32_t n = std::min(batch.Count, int32_t(MAX_ALPHA_BATCH));
        // Instance k starts at float 12k of the matrices and float 4k of the parameters: for k = 2
        // that is 24 and 8. This matches the three registers and one register per instance
        // uploaded below.
        for (int32_t k = 0; k < n; ++k)
            WriteInstance(*m_AlphaInstances[m_AlphaIndices[batch.First + k]], m_AlphaMatrices + k * 12,
                          params + k * 4);
        for (int32_t g = 0; g < lod.NumGroups; ++g)
        {
            const BatchGroup& group = lod.Groups[g];
            Shader::RenderState* state = group.NormalState;
            for (int32_t p = 0; state != nullptr && p < state->GetNumPasses(); ++p)
            {
                Shader::Pass* pass = state->GetPass(p);
                if (pass == nullptr || pass->GetVertexShader() == nullptr)
                    continue;
                pass->Apply();
                // Unlike DrawPipe, this uploads the constants on every pass without remembering
                // the last shader.
                SetV(device, VReg(pass, VertexShader::R_CAMERAVIEW), &viewT.m[0][0], 4);
                SetV(device, VReg(pass, VertexShader::R_CLIPPLANE2), plus, 1);
                SetV(device, VReg(pass, VertexShader::R_FOGPARAMETERS), m_FogParameters, 1);
                SetV(device, VReg(pass, VertexShader::R_CAMERAPROJ), &projT.m[0][0], 4);
                SetV(device, VReg(pass, VertexShader::R_INVCAMERAVIEW), &invViewT.m[0][0], 4);
                SetV(device, VReg(pass, VertexShader::R_CAMERAVIEWPROJ), &vpT.m[0][0], 4);
                SetV(device, VReg(pass, VertexShader::R_CAMERAWORLDPOS), eyeV, 1);
                const float ambient[4] = {m_AmbientColor[0] * o.Color[0], m_AmbientColor[1] * o.Color[1],
                                          m_AmbientColor[2] * o.Color[2], 0.0f};
                SetP(device, PReg(pass, PixelShader::R_AMBIENTCOLOR), ambient, 1);
                SetV(device, VReg(pass, VertexShader::R_CLIPPLANE1), o.FadeParams, 1);
                SetV(device, VReg(pass, VertexShader::R_WORLD), m_AlphaMatrices, uint32_t(3 * n));
                SetV(device, VReg(pass, VertexShader::R_DEFORMFACTOR1), params, uint32_t(n));
                pass->ApplyObjectParameters(nullptr, nullptr);
                // The group's counts are for one plant: 5 instances of 4 triangles draw 20, so the
                // buffer must hold that many copies in a row. A negative vertex count stays -1 and
                // is not multiplied, because DrawBuffer reads it as the whole buffer.
                DrawBuffer(group.Buffer, n * group.NumPrimitives,
                           group.NumVertices < 0 ? -1 : n * group.NumVertices);
            }
            if (state != nullptr)
                if (Shader::Pass* restore = state->GetRestorePass())
                    restore->Apply();
        }
    }
    // Depth writes come back on and alpha test and blending go off, the same alpha settings Render
    // starts its walk with.
    rs->SetZWrite(true);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

} // namespace Vesk
