// The render manager: its pipelines, the frame's set-up, and queuing model instances.
#include "RenderSystem/RenderManager.h"

#include "Animation/Skeleton.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderRenderState.h"

#include <algorithm>
#include <cmath>

namespace Vesk
{

namespace
{

// Capacities of the six pipelines, main and secondary managers.
constexpr int32_t kMainSizes[NUM_PIPELINES] = {4096, 2048, 1024, 64, 512, 960};
// A zero leaves that pipeline without arrays at construction; Append allocates them when a first
// group arrives.
constexpr int32_t kSecondarySizes[NUM_PIPELINES] = {2048, 1024, 1024, 0, 0, 0};

// The render state of a key, falling back to the key with its low four bits cleared and bit
// 0x08000000 set, then to the effect's default render state.
Shader::RenderState* LookUpKey(const Shader::Effect* effect, uint32_t key, bool fallBack = true)
{
    auto it = effect->m_StateMap.find(key);
    if (it != effect->m_StateMap.end())
        return it->second;
    // Key 0x13, for example, is tried as it is and then as 0x08000010. A key whose low four bits
    // are already clear gets no second try and goes straight to the fallback.
    if ((key & 0xF) != 0)
    {
        it = effect->m_StateMap.find((key & ~0xFu) | 0x08000000u);
        if (it != effect->m_StateMap.end())
            return it->second;
    }
    // Without the fallback a missing key gives null, which makes AddModelContext leave the group
    // out of the queue.
    return fallBack ? effect->m_DefaultRenderState : nullptr;
}

// Drops the fraction instead of rounding and limits the result to a byte: 127.5 gives 127, 300
// gives 255 and -4 gives 0.
uint32_t ClampByte(float v)
{
    const float t = std::trunc(v);
    return t <= 0.0f ? 0u : (t >= 255.0f ? 255u : uint32_t(t));
}

// Accepts exactly one pipeline bit. Zero, a combination of bits or a bit beyond the last pipeline
// gives -1, which GetPipeline turns into null.
int32_t PipelineIndex(uint32_t bit)
{
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
        if (bit == (1u << i))
            return i;
    return -1;
}

// The blend variant each pipeline applies when render states are chosen again.
constexpr int32_t kPipelineBlendState[NUM_PIPELINES] = {-1, Shader::RenderState::BLEND_ALPHATEST,
                                                       Shader::RenderState::BLEND_ALPHABLEND,
                                                       Shader::RenderState::BLEND_ADDITIVE, -1, -1};

// A state that lacks the wanted variant is used as it stands, and a null state stays null, so
// callers can chain this after any lookup. A negative blendState asks for no variant.
Shader::RenderState* WithBlendVariant(Shader::RenderState* rs, int32_t blendState)
{
    if (rs != nullptr && blendState >= 0)
        if (Shader::RenderState* variant = rs->GetBlendState(blendState))
            return variant;
    return rs;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Pipelines

RenderManager::Pipeline::~Pipeline()
{
    delete[] m_RenderGroups;
    delete[] m_SortedIndices;
}

// Throws away all queued groups and the sorted list, unlike Reallocate. The sorted list stores
// group indices as 16-bit values, so the limit applied here must never let an index outgrow that
// type.
void RenderManager::Pipeline::SetSize(int32_t n)
{
    VESK_ASSERT_TEXT(n > 0, "nbRenderGroups>0");
    delete[] m_RenderGroups;
    delete[] m_SortedIndices;
    m_RenderGroups = nullptr;
    m_SortedIndices = nullptr;
    m_NumGroups = m_NumSorted = 0;
    n = std::min(n, MAX_PIPELINE_GROUPS);
    m_Capacity = n > 0 ? n : 0;
    if (m_Capacity > 0)
    {
        m_RenderGroups = new RenderGroup[size_t(m_Capacity)];
        m_SortedIndices = new uint16_t[size_t(m_Capacity)];
    }
}

// Only ever grows. The groups move to a new array, so pointers and references to them from before
// the call are dead afterwards. When the sorted list is not kept, its count drops to 0 and the
// pipeline has to be sorted again before it is drawn from that list.
void RenderManager::Pipeline::Reallocate(int32_t n, bool keepIndices)
{
    n = std::min(n, MAX_PIPELINE_GROUPS);
    if (n <= m_Capacity)
        return;
    RenderGroup* groups = new RenderGroup[size_t(n)];
    uint16_t* indices = new uint16_t[size_t(n)];
    // The new capacity is larger than the old one, which bounds both counts, so both copies fit.
    std::copy(m_RenderGroups, m_RenderGroups + m_NumGroups, groups);
    if (keepIndices)
        std::copy(m_SortedIndices, m_SortedIndices + m_NumSorted, indices);
    else
        m_NumSorted = 0;
    delete[] m_RenderGroups;
    delete[] m_SortedIndices;
    m_RenderGroups = groups;
    m_SortedIndices = indices;
    m_Capacity = n;
}

// The returned pointer is good only until the pipeline grows again, so a caller fills the group in
// before appending another.
RenderGroup* RenderManager::Pipeline::Append()
{
    // Tested before growing: below this limit a full array can still gain at least one entry, so
    // the write after Reallocate stays in bounds.
    if (m_NumGroups >= MAX_PIPELINE_GROUPS)
    {
        if (!m_Refused)
            LogWarning("RenderManager: pipeline 0x%02X holds %d groups, further groups are not drawn", m_Bit,
                       MAX_PIPELINE_GROUPS);
        // Limits the warning to one per pipeline until Clear resets the flag.
        m_Refused = true;
        return nullptr;
    }
    if (m_NumGroups >= m_Capacity)
        Reallocate(m_Capacity + PIPELINE_GROWTH, false);
    // Entries are reused after Clear, so the slot is reset to defaults; otherwise fields the
    // caller leaves alone would keep values from an earlier frame.
    RenderGroup* group = &m_RenderGroups[m_NumGroups++];
    *group = RenderGroup();
    return group;
}

// ---------------------------------------------------------------------------------------
// The manager

RenderManager::RenderManager(bool secondary)
{
    const int32_t* sizes = secondary ? kSecondarySizes : kMainSizes;
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
    {
        m_Pipelines[i].m_Owner = this;
        m_Pipelines[i].m_Bit = 1u << i;
        // SetSize asserts a positive count, so pipelines with a zero entry are skipped.
        if (sizes[i] > 0)
            m_Pipelines[i].SetSize(sizes[i]);
    }
    m_DefShader = g_pRenderSg != nullptr ? g_pRenderSg->GetDefaultEffect() : nullptr;
    VESK_ASSERT_TEXT(m_DefShader != nullptr, "m_DefShader");
    if (m_DefShader != nullptr)
        m_DefShader->AddRef();
    // Queued groups keep pointers to these records, so the array is allocated at its full size
    // once and must not move while groups are queued.
    m_VShaderTransforms = new VShaderTransform[MAX_VSHADER_TRANSFORMS];
    m_Constants = new ShaderVector[size_t(m_ConstantSize)];
    m_WritePos = m_Constants;
    m_ConstantsCapacity = m_ConstantSize;
    m_ViewProjection.SetIdentity();
    for (ShaderVector& v : m_Specular)
        v = ShaderVector{{0.0f, 0.0f, 0.0f, 0.0f}};
}

RenderManager::~RenderManager()
{
    if (m_DefShader != nullptr)
        m_DefShader->Release();
    m_DefShader = nullptr;
    delete[] m_Constants;
    // Overflow slots can still be present when the manager dies after a frame that was never
    // cleared.
    FreeSlots();
    delete[] m_VShaderTransforms;
}

// Starts a new frame. Groups, transform records and shader constants of the last frame are given
// up together because they point at one another, so drawing from them must be finished before this
// call.
void RenderManager::Clear()
{
    m_NumModelContexts = 0;
    m_NumVShaderTransforms = 0;
    m_ChannelFilter = 255;
    // Cached effects and states are dropped so that the first group of the new frame looks them up
    // again.
    m_CachedMaterialEffect = m_CachedEffect = nullptr;
    m_CachedRenderState = nullptr;
    m_LastLod = -1;
    m_LastEffectKey = m_LastRenderStateKey = 0;
    m_ColorCached = false;
    m_LastLights = nullptr;
    // The tinted colours live in the constant area, which is rewritten from its start below; a
    // kept pointer would let WriteLightColors hand out overwritten data.
    m_LastTinted = nullptr;
    m_LastLightColorsSource = nullptr;
    m_PremultipliedList = nullptr;
    m_PremultipliedBlock = nullptr;
    m_TransformsRefused = false;
    for (Pipeline& p : m_Pipelines)
    {
        p.m_NumGroups = 0;
        // The index list names groups of the last frame: a pipeline is drawn again only once
        // sorted again.
        p.m_NumSorted = 0;
        p.m_Refused = false;
    }
    // A frame that overflowed into extra slots enlarges the main block now, so that the same load
    // fits into one block next time. It is done here because no queued record uses the old memory
    // any more.
    if (m_NumSlots > 0)
        MergeShaderSlots();
    m_WritePos = m_Constants;
    m_ConstantsUsed = 0;
    m_ConstantsCapacity = m_ConstantSize;
    m_Used = 0;
}

// Only the addresses are kept, and AddModelContext copies them into each transform record, so the
// matrices must stay alive until the queue is drawn. The camera must be set before instances are
// queued, since view depths are worked out at that moment.
void RenderManager::SetCamera(const Matrix4* view, const Matrix4* projection, const Matrix4* viewProjection)
{
    VESK_ASSERT_TEXT(view != nullptr, "camView");
    VESK_ASSERT_TEXT(projection != nullptr, "camProjection");
    camView = view;
    camProjection = projection;
    // The product goes into the manager's own matrix. When either input is null and no product was
    // passed, camViewProjection becomes null too.
    if (viewProjection == nullptr && view != nullptr && projection != nullptr)
    {
        view->Multiply(*projection, m_ViewProjection);
        viewProjection = &m_ViewProjection;
    }
    camViewProjection = viewProjection;
}

void RenderManager::SetFog(float start, float end, float value)
{
    m_Fog.Start = start;
    m_Fog.End = end;
    // Stored as a reciprocal so that later use needs a multiplication only: a range from 100 to
    // 500 gives 0.0025. An empty range gives 1 instead of dividing by zero.
    m_Fog.Scale = end == start ? 1.0f : 1.0f / (end - start);
    m_Fog.Value = value;
}

void RenderManager::SetFogColor(const float* color)
{
    for (int32_t i = 0; i < 3; ++i)
        m_Fog.Color[i] = color[i];
    // The float colour above stays unclamped, but the packed copy is limited per channel and has a
    // zero top byte: (1, 0.5, 0) becomes 0x00FF7F00.
    m_Fog.PackedColor = ClampByte(color[0] * 255.0f) << 16 | ClampByte(color[1] * 255.0f) << 8 |
                        ClampByte(color[2] * 255.0f);
}

void RenderManager::CopyFog(const RenderManager& other)
{
    m_Fog = other.m_Fog;
}

// A negative id means that no special state is in force. The cached state was chosen under the old
// id and the cache test compares the effect only, so the cache has to be emptied here.
void RenderManager::SetSpecialRenderStateId(int32_t id)
{
    m_SpecialId = id;
    m_CachedMaterialEffect = m_CachedEffect = nullptr;
    m_CachedRenderState = nullptr;
}

RenderManager::Pipeline* RenderManager::GetPipeline(uint32_t bit)
{
    const int32_t i = PipelineIndex(bit);
    return i >= 0 ? &m_Pipelines[i] : nullptr;
}

bool RenderManager::HasGroups(uint32_t flags) const
{
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
        if ((flags & (1u << i)) && m_Pipelines[i].m_NumGroups > 0)
            return true;
    return false;
}

// Fills out in ascending pipeline order and returns the count. The caller's array needs room for
// every pipeline selected by flags, at most NUM_PIPELINES entries.
int32_t RenderManager::CollectPipelines(uint32_t flags, Pipeline** out)
{
    int32_t n = 0;
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
        if (flags & (1u << i))
            out[n++] = &m_Pipelines[i];
    return n;
}

// Keeps one level only: a second save replaces the first. AddModelContext already stores the state
// chosen at queuing, so RestoreRenderStates has something to return to even when this was not
// called.
void RenderManager::SaveRenderStates(uint32_t flags)
{
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
        if (flags & (1u << i))
            for (int32_t g = 0; g < m_Pipelines[i].m_NumGroups; ++g)
                m_Pipelines[i].m_RenderGroups[g].SavedRenderState = m_Pipelines[i].m_RenderGroups[g].RenderState;
}

void RenderManager::RestoreRenderStates(uint32_t flags)
{
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
        if (flags & (1u << i))
            for (int32_t g = 0; g < m_Pipelines[i].m_NumGroups; ++g)
                m_Pipelines[i].m_RenderGroups[g].RenderState = m_Pipelines[i].m_RenderGroups[g].SavedRenderState;
}

// Overrides the states of queued groups for a special pass. Groups whose effect has no special
// state for this id keep what they had, and an id out of range changes nothing. SaveRenderStates
// before and RestoreRenderStates after bring the normal states back.
void RenderManager::ApplySpecialRenderState(uint32_t flags, int32_t specialId)
{
    if (specialId < 0 || specialId >= Shader::MAX_NUM_SPECIAL_RSTATES)
        return;
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
    {
        if (!(flags & (1u << i)))
            continue;
        const bool blended = (1u << i) == PIPELINE_ALPHATEST || (1u << i) == PIPELINE_BLENDED ||
                             (1u << i) == PIPELINE_ADDITIVE;
        Pipeline& p = m_Pipelines[i];
        for (int32_t g = 0; g < p.m_NumGroups; ++g)
        {
            RenderGroup& group = p.m_RenderGroups[g];
            Shader::RenderState* special = group.Shader != nullptr ? group.Shader->m_SpecialRenderStates[specialId] : nullptr;
            if (special == nullptr)
                continue;
            if (blended && group.Material != nullptr)
            {
                // The variant follows the material and not the pipeline, because alpha-blended and
                // additive groups share one pipeline.
                const uint16_t kind = group.Material->m_BlendMode;
                int32_t variant = -1;
                if (kind == MATERIAL_BLEND_ALPHATEST)
                    variant = Shader::RenderState::BLEND_ALPHATEST;
                else if (kind == MATERIAL_BLEND_ALPHABLEND)
                    variant = Shader::RenderState::BLEND_ALPHABLEND;
                else if (kind == MATERIAL_BLEND_ADDITIVE || kind == MATERIAL_BLEND_ADDITIVEBLUR)
                    variant = Shader::RenderState::BLEND_ADDITIVE;
                special = WithBlendVariant(special, variant);
            }
            group.RenderState = special;
        }
    }
}

// Chooses states again from the keys as they are now. Groups point at their context's key rather
// than copy it, so a key changed after queuing takes effect here, and the context must still
// exist. A channel of -1 takes all groups; otherwise a group without a channel byte or with
// another value is passed over.
void RenderManager::ResolveRenderStates(uint32_t flags, int32_t channel)
{
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
    {
        if (!(flags & (1u << i)))
            continue;
        Pipeline& p = m_Pipelines[i];
        const Shader::Effect* lastEffect = nullptr;
        uint32_t lastKey = 0;
        Shader::RenderState* last = nullptr;
        for (int32_t g = 0; g < p.m_NumGroups; ++g)
        {
            RenderGroup& group = p.m_RenderGroups[g];
            if (channel != -1 && (group.Channel == nullptr || *group.Channel != uint8_t(channel)))
                continue;
            if (group.Shader == nullptr)
                continue;
            const uint32_t key = group.Key != nullptr ? *group.Key : 0;
            // Neighbouring groups often share effect and key, so the last result is reused while
            // both match. The reused state is the one before blending; the variant is applied for
            // each group below.
            if (last == nullptr || group.Shader != lastEffect || key != lastKey)
            {
                last = LookUpKey(group.Shader, key);
                lastEffect = group.Shader;
                lastKey = key;
            }
            // When nothing was found the group keeps its present state, so a group never loses the
            // state it was queued with.
            if (last != nullptr)
                group.RenderState = WithBlendVariant(last, kPipelineBlendState[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Shader-constant area

ShaderVector* RenderManager::ReserveConstants(int32_t n)
{
    // Only the count is advanced; m_WritePos moves as the caller writes. The caller may write up
    // to n vectors and no more. A new slot holds SLOT_VECTORS, so n must not exceed that.
    if (m_ConstantsUsed + n > m_ConstantsCapacity)
        CreateShaderConstantsSlot();
    m_ConstantsUsed += n;
    return m_WritePos;
}

// Continues the area in a new block instead of enlarging the old one, because transform records
// already hold pointers into the old block. Whatever was left of the old block stays unused for
// this frame.
void RenderManager::CreateShaderConstantsSlot()
{
    Slot* slot = new Slot;
    slot->Data = new ShaderVector[SLOT_VECTORS];
    // Appended, so that the slots are freed in the order they were opened.
    Slot** tail = &m_Slots;
    while (*tail != nullptr)
        tail = &(*tail)->Next;
    *tail = slot;
    ++m_NumSlots;
    m_ConstantsUsed = 0;
    m_ConstantsCapacity = SLOT_VECTORS;
    m_WritePos = slot->Data;
}

void RenderManager::FreeSlots()
{
    while (m_Slots != nullptr)
    {
        Slot* next = m_Slots->Next;
        delete[] m_Slots->Data;
        delete m_Slots;
        m_Slots = next;
    }
    m_NumSlots = 0;
}

// Replaces the main block with one larger by all overflow slots; with two slots it gains twice
// SLOT_VECTORS. The contents are not carried over, so nothing may still point into the old block
// or the slots.
void RenderManager::MergeShaderSlots()
{
    m_ConstantSize += SLOT_VECTORS * m_NumSlots;
    ShaderVector* array = new ShaderVector[size_t(m_ConstantSize)];
    delete[] m_Constants;
    m_Constants = array;
    FreeSlots();
    m_WritePos = m_Constants;
    m_ConstantsUsed = 0;
    m_ConstantsCapacity = m_ConstantSize;
}

// ---------------------------------------------------------------------------------------
// Queuing instances

uint32_t RenderManager::InstanceColor(uint32_t tint)
{
    // The neutral tint skips the arithmetic and returns the packed ambient colour unchanged.
    if (tint == kNeutralTint)
        return m_AmbientPacked;
    // The packed ambient colour is part of the cache test, so a change of ambient between two
    // instances with the same tint is noticed.
    if (m_ColorCached && tint == m_LastTint && m_AmbientPacked == m_LastTintAmbient)
        return m_LastColor;
    const float* a = m_AmbientColor.v;
    // A colour byte of 128 means a factor of 1, so tints can also brighten, up to nearly double,
    // before the clamp. With an ambient red of 0.5 and a tint byte of 64 the result is 0.5 * 0.5 *
    // 255 = 63.75, stored as 63.
    const uint32_t r = ClampByte(a[0] * (float((tint >> 16) & 0xFF) / 128.0f) * 255.0f);
    const uint32_t g = ClampByte(a[1] * (float((tint >> 8) & 0xFF) / 128.0f) * 255.0f);
    const uint32_t b = ClampByte(a[2] * (float(tint & 0xFF) / 128.0f) * 255.0f);
    // Alpha is scaled by 255 instead of 128, so it can only keep or lower the ambient alpha.
    const uint32_t alpha = ClampByte(a[3] * (float(tint >> 24) / 255.0f) * 255.0f);
    m_LastTint = tint;
    m_LastTintAmbient = m_AmbientPacked;
    m_LastColor = alpha << 24 | r << 16 | g << 8 | b;
    m_ColorCached = true;
    return m_LastColor;
}

// Gives colours that may be shared by many instances: the list's own array for the neutral tint,
// the last tinted block when it still matches, or a new block in the constant area. The new block
// is written at m_WritePos, so the caller must have reserved room for it.
void RenderManager::WriteLightColors(const LightList* lights, uint32_t tint, const ShaderVector*& colors)
{
    if (tint == kNeutralTint)
    {
        colors = lights->Colors;
        return;
    }
    // The list and its colour array are compared by address, so colours edited in place within a
    // frame are not noticed by this test.
    if (m_LastTinted != nullptr && tint == m_LastLightTint && lights == m_LastLights &&
        lights->Colors == m_LastLightColorsSource)
    {
        colors = m_LastTinted;
        return;
    }
    const float tr = float((tint >> 16) & 0xFF) / 128.0f;
    const float tg = float((tint >> 8) & 0xFF) / 128.0f;
    const float tb = float(tint & 0xFF) / 128.0f;
    ShaderVector* out = m_WritePos;
    for (int32_t j = 0; j < lights->NumLights; ++j)
    {
        // A list without a colour array yields zero vectors, so the block still has one entry per
        // light.
        const float* c = lights->Colors != nullptr ? lights->Colors[j].v : nullptr;
        *m_WritePos++ = c != nullptr ? ShaderVector{{c[0] * tr, c[1] * tg, c[2] * tb, 0.0f}}
                                     : ShaderVector{{0.0f, 0.0f, 0.0f, 0.0f}};
    }
    m_LastLightTint = tint;
    m_LastLights = lights;
    m_LastLightColorsSource = lights->Colors;
    m_LastTinted = out;
    colors = out;
}

// Turns one model instance into queue entries: one transform record per enabled mesh and one
// render group per drawable mesh group. Instance-wide values such as colour, light colours and fog
// are settled first and shared by all meshes. The records keep pointers into the context, the
// lights and the parameters' targets, so these must outlive the drawing of the frame.
void RenderManager::AddModelContext(VmfModelContext* mc, const ModelRenderParams& params, const Matrix4* inverses,
                                    int32_t lod)
{
    if (mc == nullptr || mc->m_Skin < 0)
        return;
    // Bad data met while a frame is built (a context without its model, a skin or material
    // index the model lacks, more meshes than the frame has transform records for) costs the
    // draw, not the process: each is reported as a warning and left out of the queue.
    VmfModelRef* model = mc->m_ModelRef;
    if (model == nullptr)
    {
        LogWarning("RenderManager: a model context without a model is not drawn");
        return;
    }
    const Skin* skin = model->GetSkin(mc->m_Skin);
    if (skin == nullptr)
    {
        LogWarning("RenderManager: skin %d of a model of %d skins is not drawn", mc->m_Skin, model->m_NumSkins);
        return;
    }
    const int32_t numLods = std::max(model->m_NumLODs, 1);
    // Picks the mesh block for the detail level, clamped to what the model has: with 3 levels, lod
    // 5 uses block 2 and lod -1 uses block 0. The effect lookup further down receives the
    // unclamped lod.
    const int32_t block = lod <= 0 ? 0 : std::min(lod, numLods - 1);
    const int32_t numMeshes = std::min(model->GetNumMeshes(), VmfModelContext::MAX_MESHES);

    const uint32_t color = InstanceColor(params.Tint);

    const LightList* lights = m_LightList;
    const int32_t numLights = lights != nullptr ? std::clamp(lights->NumLights, 0, LightList::MAX_LIGHTS) : 0;
    // An empty list counts as no lights, which spares the constant space and the inverse matrices
    // below.
    if (lights != nullptr && numLights == 0)
        lights = nullptr;
    const ShaderVector* lightColors = nullptr;
    if (lights != nullptr)
    {
        // Room for the colours and one block of light vectors per mesh.
        ReserveConstants((numMeshes + 1) * numLights);
        if (m_PremultipliedList == lights)
        {
            m_PremultipliedList = nullptr;
            m_PremultipliedBlock = nullptr;
        }
        // Must follow the reservation, which may have moved m_WritePos to a new slot. With 10
        // meshes and 4 lights, 44 vectors are reserved: up to 4 for tinted colours and 40 for
        // light vectors.
        WriteLightColors(lights, params.Tint, lightColors);
    }

    // The cached state survives from one instance to the next, so a run of instances with equal
    // settings looks it up once. The later test compares the effect only, so a change in any of
    // these three values must empty the cache here.
    if (lod != m_LastLod || params.EffectKey != m_LastEffectKey || params.RenderStateKey != m_LastRenderStateKey)
    {
        m_CachedMaterialEffect = m_CachedEffect = nullptr;
        m_CachedRenderState = nullptr;
        m_LastLod = lod;
        m_LastEffectKey = params.EffectKey;
        m_LastRenderStateKey = params.RenderStateKey;
    }

    // The record points at the manager's fog instead of copying it, so a later SetFog also reaches
    // meshes queued here.
    const FogRecord* fog = params.Fog != nullptr ? params.Fog : &m_Fog;
    const uint8_t* channel = params.Channel != nullptr ? params.Channel : &mc->m_ChannelByte;
    const uint32_t mask = mc->m_EnabledMask;
    int32_t nextSkel = 0;

    // The material path's result within this instance.
    const Shader::Effect* lastMaterialEffect = nullptr;
    uint32_t lastMaterialKey = 0;
    Shader::Effect* lastResolved = nullptr;
    Shader::RenderState* lastMaterialState = nullptr;

    for (int32_t n = 0; n < numMeshes; ++n)
    {
        // Bit n enables mesh n: a mask of 5 queues meshes 0 and 2.
        if (!(mask & (1u << n)))
            continue;
        Mesh* mesh = model->GetMesh(block, n);
        if (mesh->m_NumMeshGroups <= 0 || mesh->m_MeshGroups == nullptr)
            continue;
        SkeletonContext* skel = nullptr;
        if (mesh->m_Skeleton != nullptr)
        {
            // Skeleton contexts are matched by order, not by mesh index: the counter advances once
            // for each mesh with a skeleton that gets this far. When the contexts run out, the
            // mesh is queued with a null one.
            if (nextSkel < mc->m_NumSkelContexts)
                skel = &mc->m_SkelContext[nextSkel].Context;
            ++nextSkel;
        }
        if (m_NumVShaderTransforms >= MAX_VSHADER_TRANSFORMS)
        {
            if (!m_TransformsRefused)
                LogWarning("RenderManager: more than %d meshes in one frame, further meshes are not drawn",
                           MAX_VSHADER_TRANSFORMS);
            m_TransformsRefused = true;
            // Groups of this instance that were queued before the limit was hit stay in the queue.
            break;
        }
        // Records are reused without being reset, so each field that is read without a guard has
        // to be assigned here. A field added to the record needs a line in this block, or it
        // carries over data from an earlier frame.
        VShaderTransform& t = m_VShaderTransforms[m_NumVShaderTransforms++];
        t.StateFlags = 0;
        t.View = camView;
        t.Projection = camProjection;
        t.ViewProjection = camViewProjection;
        t.ProjectorTransform1 = ProjectorTransform1;
        t.ProjectorTransform2 = ProjectorTransform2;
        t.AmbientCube = params.AmbientCube;
        t.Fog = fog;
        t.DynamicValues = params.DynamicValues;
        t.DynamicTextures = params.DynamicTextures;
        t.World = &mc->m_WorldTransforms[n];
        t.Lights = lights;
        // The caller's array is indexed by mesh number, so it needs entries for disabled meshes
        // too.
        t.InverseWorld = inverses != nullptr ? &inverses[n] : nullptr;
        t.LightVectors = nullptr;
        t.LightColors = nullptr;
        t.PremultipliedColors = nullptr;
        t.ProjectionMade = false;
        t.ProjectionSource = nullptr;
        if (lights != nullptr)
        {
            // The inverse is worked out only when lights need it and is stored inside the record,
            // so the pointer to it stays good as long as the record does.
            if (t.InverseWorld == nullptr)
            {
                t.World->GetInverseRigid(t.OwnInverseWorld);
                t.InverseWorld = &t.OwnInverseWorld;
            }
            // Light vectors are specific to the mesh, as they are in its own space, while the
            // colours are shared. Entry j belongs to the same light in both blocks.
            t.LightVectors = m_WritePos;
            for (int32_t j = 0; j < numLights; ++j)
            {
                const Light* light = lights->Lights[j];
                // A null light keeps this default and still takes up a slot, so the later lights
                // do not slip out of step with their colours.
                ShaderVector v{{0.0f, 0.0f, 0.0f, 1.0f}};
                if (light != nullptr)
                {
                    const Vector3 p(light->Position[0], light->Position[1], light->Position[2]);
                    Vector3 o(0.0f, 0.0f, 0.0f);
                    // For a directional light Position holds a direction, so it is transformed as
                    // a vector and the mesh scale is not applied.
                    if (light->Type == Light::DIRECTIONAL)
                        o = t.InverseWorld->TransformVector(p);
                    else if (light->Type == Light::POINT)
                    {
                        o = t.InverseWorld->TransformPoint(p);
                        if (mesh->IsScaled())
                        {
                            // The mesh's scale is kept apart from its world matrix, so it is
                            // divided out separately: an x of 6 with a scale of 2 becomes 3. A
                            // zero component is left undivided.
                            const Vector3& s = mesh->m_Scale;
                            o = Vector3(s.x != 0.0f ? o.x / s.x : o.x, s.y != 0.0f ? o.y / s.y : o.y,
                                        s.z != 0.0f ? o.z / s.z : o.z);
                        }
                    }
                    else
                        VESK_ASSERT_TEXT(false, "0"); // no other kind of light exists
                    v = ShaderVector{{o.x, o.y, o.z, 1.0f}};
                }
                *m_WritePos++ = v;
            }
            t.LightColors = lightColors;
        }

        Pipeline& opaque = m_Pipelines[0];
        // Makes room for the whole mesh at once, in whole steps of PIPELINE_GROWTH: a shortfall of
        // 1 adds one step, and PIPELINE_GROWTH + 1 adds two. Groups that end up in other pipelines
        // leave this room unused; those pipelines grow in Append.
        if (opaque.m_NumGroups + mesh->m_NumMeshGroups > opaque.m_Capacity)
        {
            const int32_t need = opaque.m_NumGroups + mesh->m_NumMeshGroups - opaque.m_Capacity;
            opaque.Reallocate(opaque.m_Capacity + (need + PIPELINE_GROWTH - 1) / PIPELINE_GROWTH * PIPELINE_GROWTH,
                              false);
        }

        for (int32_t i = 0; i < mesh->m_NumMeshGroups; ++i)
        {
            const Mesh::Group& mg = mesh->m_MeshGroups[i];
            if (mg.m_RenderBuffer == nullptr)
                continue;
            Material* mat = skin->GetMaterial(mg.m_MaterialID);
            if (mat == nullptr)
            {
                LogWarning("RenderManager: group %d of mesh '%s' names material %d of a skin of %d; not drawn", i,
                           mesh->m_Name, int32_t(mg.m_MaterialID), skin->m_NumMaterials);
                continue;
            }
            // A material whose effect could not be loaded draws with the default effect.
            Shader::Effect* effect = mat->GetEffect() != nullptr ? mat->GetEffect() : m_DefShader;
            if (effect == nullptr)
                continue;
            // The forced blend overrides the material's own mode for all groups of the instance,
            // which moves even opaque materials to the blended pipeline.
            const uint16_t kind = (params.Flags & RENDER_FORCE_BLEND) ? uint16_t(MATERIAL_BLEND_ALPHABLEND) : mat->m_BlendMode;
            int32_t pipe = 0;
            int32_t blendState = -1;
            bool depth = false;
            uint32_t groupColor;
            switch (kind)
            {
            case MATERIAL_BLEND_ALPHATEST:
                pipe = 1;
                blendState = Shader::RenderState::BLEND_ALPHATEST;
                break;
            case MATERIAL_BLEND_ALPHABLEND:
                pipe = 2;
                blendState = Shader::RenderState::BLEND_ALPHABLEND;
                depth = !(params.Flags & RENDER_NO_DEPTH);
                break;
            // Shares pipeline 2 with alpha-blended groups and differs from them only in the state
            // variant, so both kinds can be ordered together by depth.
            case MATERIAL_BLEND_ADDITIVE:
                pipe = 2;
                blendState = Shader::RenderState::BLEND_ADDITIVE;
                depth = !(params.Flags & RENDER_NO_DEPTH);
                break;
            case MATERIAL_BLEND_ADDITIVEBLUR:
                pipe = 3;
                blendState = Shader::RenderState::BLEND_ADDITIVE;
                break;
            default:
                if (effect->m_Flags & Shader::Effect::F_USE_REFRACT_TEXTURE)
                {
                    // The effect for the current detail level decides, since a simpler level may
                    // do without refraction and then belongs in the opaque pipeline. With 2
                    // levels, lod 1 reads entry 0 and lod 5 reads entry 1; a null entry also means
                    // opaque.
                    const Shader::Effect* deciding =
                        lod <= 0 || effect->m_NumLods == 0 ? effect
                                                           : effect->m_Lods[std::min(lod, effect->m_NumLods) - 1];
                    if (deciding != nullptr && (deciding->m_Flags & Shader::Effect::F_USE_REFRACT_TEXTURE))
                        pipe = (deciding->m_Flags & Shader::Effect::F_USE_HARD_REFRACTION) ? 5 : 4;
                }
                break;
            }
            // Blended groups combine material and instance alpha: 128 and 128 give 128 * 128 / 256
            // = 64. An instance alpha of 255 is handled apart because dividing by 256 would turn a
            // full 255 into 254. Other pipelines take the alpha from one source, the instance with
            // RENDER_USE_COLOR and the material without it.
            if (pipe >= 2 && pipe <= 3)
            {
                const uint32_t instanceAlpha = color >> 24;
                groupColor = instanceAlpha == 255
                                 ? (color & 0x00FFFFFFu) | mat->GetColorAlpha()
                                 : (color & 0x00FFFFFFu) | ((mat->GetColorAlpha() >> 24) * instanceAlpha / 256) << 24;
            }
            else
                groupColor = (params.Flags & RENDER_USE_COLOR) ? color : (mat->GetColorAlpha() | (color & 0x00FFFFFFu));

            // The render state.
            Shader::Effect* resolved = nullptr;
            Shader::RenderState* rs = nullptr;
            const uint32_t materialKey = uint32_t(mat->GetRenderId());
            // A material with a key of its own ignores the instance's RenderStateKey, unless a
            // special state is in force. Its result is remembered only within this instance, in
            // variables separate from the longer-lived cache, so the two kinds of lookup do not
            // displace each other.
            if (m_SpecialId < 0 && materialKey != 0)
            {
                if (lastMaterialState != nullptr && effect == lastMaterialEffect && materialKey == lastMaterialKey)
                {
                    resolved = lastResolved;
                    rs = lastMaterialState;
                }
                else
                {
                    resolved = effect->Select(params.EffectKey, lod);
                    rs = LookUpKey(resolved, materialKey, m_KeyedStatesOnly == 0);
                    lastMaterialEffect = effect;
                    lastMaterialKey = materialKey;
                    lastResolved = resolved;
                    lastMaterialState = rs;
                }
            }
            else if (m_CachedRenderState != nullptr && effect == m_CachedMaterialEffect)
            {
                resolved = m_CachedEffect;
                rs = m_CachedRenderState;
            }
            else
            {
                resolved = effect->Select(params.EffectKey, lod);
                if (m_SpecialId < 0)
                    rs = LookUpKey(resolved, params.RenderStateKey, m_KeyedStatesOnly == 0);
                else if (m_SpecialId < Shader::MAX_NUM_SPECIAL_RSTATES)
                {
                    // An effect without this special state borrows the default effect's default
                    // state. An id beyond the table leaves the state null, and the group is
                    // dropped below.
                    rs = resolved->m_SpecialRenderStates[m_SpecialId];
                    if (rs == nullptr && m_DefShader != nullptr)
                        rs = m_DefShader->m_DefaultRenderState;
                }
                // Stored before the blend variant is applied, so materials with one effect but
                // different blend modes can share the entry. A null state is stored too, but the
                // test above treats it as a miss.
                m_CachedMaterialEffect = effect;
                m_CachedEffect = resolved;
                m_CachedRenderState = rs;
            }
            rs = WithBlendVariant(rs, blendState);
            if (rs == nullptr)
                continue; // nothing to draw it with

            // Appended only after all checks have passed, so skipped groups take up no entry. A
            // full pipeline costs this group alone, and the remaining groups may still fit
            // elsewhere.
            RenderGroup* group = m_Pipelines[pipe].Append();
            if (group == nullptr)
                continue;
            group->Color = groupColor;
            group->Shader = resolved;
            group->RenderState = rs;
            group->ViewDepth = 0.0f;
            if (t.View != nullptr)
            {
                // The world-view matrix is built for the first group that is really queued and
                // reused by the rest of the mesh; the flag marks it as valid for later users of
                // the record.
                if (!(t.StateFlags & VShaderTransform::MADE_WORLDVIEW))
                {
                    t.WorldView = *t.World;
                    t.WorldView.MultiplyAffineInPlace(*t.View);
                    t.StateFlags |= VShaderTransform::MADE_WORLDVIEW;
                }
                const Vector3 c(mg.m_Center[0], mg.m_Center[1], mg.m_Center[2]);
                // The group's centre is taken into view space, so this depth is measured along the
                // camera's axis.
                group->ViewDepth = t.WorldView.TransformPoint(c).z;
            }
            // Only groups in pipeline 2 can use their own view depth here. The rest, instances
            // with RENDER_NO_DEPTH and frames without a view matrix all take the distance given by
            // the caller, so their groups share one value.
            group->Depth = depth && t.View != nullptr ? group->ViewDepth : params.Distance;
            group->Material = mat;
            group->ObjectFlags = params.Flags;
            group->SkelContext = mesh->m_Skeleton != nullptr ? skel : nullptr;
            group->Skin = mesh->m_SkinInfo;
            group->MeshGroup = uint16_t(i);
            group->Buffer = mg.m_RenderBuffer;
            group->World = t.World;
            group->VShaderTransform = &t;
            group->SavedRenderState = rs;
            // Channel and key are stored as pointers so that ResolveRenderStates sees their values
            // at its own time and not those at queuing.
            group->Channel = channel;
            group->Key = &mc->m_RenderStateKey;
        }
    }
    // Counts each instance that passed the early checks, even if none of its groups was queued.
    ++m_NumModelContexts;
}

// ---------------------------------------------------------------------------------------
// The render server's main manager

namespace
{

RenderManager* CreateManager(bool secondary)
{
    return new RenderManager(secondary);
}

// Counterpart of CreateManager: the server gets both functions as a pair, so creation and deletion
// stay in the same module.
void DestroyManager(RenderManager* manager)
{
    delete manager;
}

// Any program that links the queue has the render server make its main manager.
[[maybe_unused]] const bool s_HooksInstalled = (InstallRenderManagerHooks(), true);

} // namespace

// Registers plain function pointers, so calling it again simply sets the same pair. It affects
// only managers the server makes after the call.
void InstallRenderManagerHooks()
{
    RenderServer::SetRenderManagerHooks(RenderServer::RenderManagerHooks{&CreateManager, &DestroyManager});
}

} // namespace Vesk
