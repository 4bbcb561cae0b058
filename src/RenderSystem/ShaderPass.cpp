/*
 * Gathers the states, constants, textures, shaders and light streams of one rendering pass and
 * sends them to a Direct3D 9 device. The editing methods mostly fill tables and set flags for work
 * that is due, and Compile does that work: it groups the tables, fetches the shaders and records
 * the fixed states into a state block. Dynamic states and textures are sorted by global, material
 * and object level, and the stored group ends tell each Apply method which slice to send. Compile
 * therefore has to follow the edits and come before applying. Parameter values are read while
 * applying, so changing one needs no new compile.
 */
#include "RenderSystem/ShaderPass.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/Texture.h"

#include <algorithm>
#include <cstring>

namespace Vesk
{

namespace Shader
{

namespace
{

// Stands in a binding for a sampler handle that does not fit 16 bits.
constexpr uint16_t kNoSampler = 0xFFFF;
// Light streams a pass can count in its eight one-byte ends.
constexpr int32_t kMaxLightStreams = 254;

// The group of a dynamic state: 0 global, 1 material, 2 object.
uint32_t DynamicGroup(const Pass::DynamicState& ds)
{
    // The highest level among the four components decides: a register that mixes a literal with a
    // material value has to wait for the material, and one object component moves it to the object
    // group.
    uint32_t group = 0;
    for (uint8_t type : ds.ParamType)
    {
        if (type == Pass::DSTATE_PARAM_OBJECT)
            return 2;
        if (type == Pass::DSTATE_PARAM_MATERIAL)
            group = 1;
    }
    return group;
}

float FloatOfBits(uint32_t bits)
{
    // Undoes the bit copy with which the parser stored a literal component in an integer slot.
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

IDirect3DDevice9* Device()
{
    // Null without a render server. Compile, Apply, the two parameter methods and SetLights test
    // for this, and the helpers they call rely on that test.
    return g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
}

// The stored byte of each light group's end, by shader kind and light kind.
const uint8_t s_LightEndOf[2][Pass::NUM_LIGHT_KINDS] = {
    {Pass::END_VS_POSITION, Pass::END_VS_DIFFUSE, Pass::END_VS_ATTENUATION, Pass::END_VS_SPECULAR},
    {Pass::END_PS_POSITION, Pass::END_PS_DIFFUSE, Pass::END_PS_ATTENUATION, Pass::END_PS_SPECULAR}};

// Reports a parameter index its table does not have; true when the index is usable.
bool CheckIndex(uint32_t index, uint32_t size)
{
    // The assertion reports the bad index, and the returned value lets the caller skip the entry
    // and go on with the rest.
    VESK_ASSERT_TEXT(index < size, "index < Size()");
    return index < size;
}

} // namespace

Pass::Pass() = default;

Pass::~Pass()
{
    // The pass holds one reference to the state block and to each shader it has fetched, and gives
    // them back here.
    if (m_StateBlock != nullptr)
        m_StateBlock->Release();
    m_StateBlock = nullptr;
    if (m_PixelShader != nullptr)
        m_PixelShader->Release();
    if (m_VertexShader != nullptr)
        m_VertexShader->Release();
    m_PixelShader = nullptr;
    m_VertexShader = nullptr;
}

// ---- Editing ----

bool Pass::RefuseLocked() const
{
    // The Add methods ask this before they touch a table. A locked pass asserts and stays
    // unchanged.
    if (!(m_Flags & F_LOCKED))
        return false;
    VESK_ASSERT_TEXT(false, "0");
    return true;
}

void Pass::AddRenderState(uint32_t state, uint32_t value, bool replace)
{
    if (RefuseLocked())
        return;
    if (replace)
    {
        for (RenderState& rs : m_RenderStates)
        {
            if (rs.State == state)
            {
                rs.Value = value;
                return;
            }
        }
    }
    // Without replacement the same state can be in the table twice. The block is recorded in table
    // order, so the later entry takes effect.
    m_RenderStates.Add(RenderState{state, value});
    m_Flags |= F_RECORD_STATES;
}

namespace
{

// Sets the value of a sampler's or a stage's state: the entry of that unit and type when one is
// there and replace is asked for, else a new entry. True when an entry was appended.
template <class Entry>
bool SetUnitState(Array<Entry>& table, uint16_t Entry::*unit, uint32_t index, uint32_t type, uint32_t value,
                  bool replace)
{
    // The member pointer names the entry's Sampler or Stage field, so one search serves both
    // tables.
    if (replace)
    {
        for (Entry& e : table)
        {
            if (e.*unit == index && e.Type == type)
            {
                e.Value = value;
                return false;
            }
        }
    }
    Entry e;
    // Nothing is lost in the narrowing, since both callers have refused units and types that do
    // not fit.
    e.*unit = uint16_t(index);
    e.Type = uint16_t(type);
    e.Value = value;
    table.Add(e);
    return true;
}

} // namespace

void Pass::AddSamplerState(uint32_t sampler, uint32_t type, uint32_t value, bool replace)
{
    if (RefuseLocked())
        return;
    VESK_ASSERT_TEXT(type < 0xFFFF, "t < 0xFFFF");
    // Entries keep the type and the sampler number in 16 bits. A larger number would be cut and
    // address another state, so the call is dropped.
    if (type >= 0xFFFF || sampler > 0xFFFF)
        return;
    if (SetUnitState(m_SamplerStates, &SamplerState::Sampler, sampler, type, value, replace))
        m_Flags |= F_RECORD_STATES;
}

void Pass::AddTextureStageState(uint32_t stage, uint32_t type, uint32_t value, bool replace)
{
    if (RefuseLocked())
        return;
    VESK_ASSERT_TEXT(type < 0xFFFF, "t < 0xFFFF");
    if (type >= 0xFFFF || stage > 0xFFFF)
        return;
    if (SetUnitState(m_TextureStageStates, &TextureStageState::Stage, stage, type, value, replace))
        m_Flags |= F_RECORD_STATES;
}

void Pass::AddPixelShaderConstant(uint32_t reg, float x, float y, float z, float w)
{
    AddShaderConstant(true, reg, x, y, z, w);
}

void Pass::AddVertexShaderConstant(uint32_t reg, float x, float y, float z, float w)
{
    AddShaderConstant(false, reg, x, y, z, w);
}

void Pass::AddShaderConstant(bool pixel, uint32_t reg, float x, float y, float z, float w)
{
    if (RefuseLocked())
        return;
    // Constants are always appended, never replaced. When a register is given twice, the one added
    // later is recorded later and wins.
    ShaderConstantF c;
    c.Value[0] = x;
    c.Value[1] = y;
    c.Value[2] = z;
    c.Value[3] = w;
    c.Register = uint16_t(reg);
    c.IsPixel = pixel ? 1 : 0;
    m_PixelVertexConstants.Add(c);
    m_Flags |= F_RECORD_STATES;
}

void Pass::AddDynamicState(const DynamicState& state)
{
    if (RefuseLocked())
        return;
    // The new entry stands behind all groups, whatever its level, and the stored ends do not cover
    // it until Compile has sorted the table.
    m_DynamicState.Add(state);
    m_Flags |= F_GROUP_DYNAMIC;
}

void Pass::AddLightStream(const LightStream& stream)
{
    if (RefuseLocked())
        return;
    // This runs only for the first stream added after a grouping. While the flag is set, the table
    // already has the two-part form, and converting it again would spoil the kinds.
    if (!(m_Flags & F_GROUP_LIGHTS))
    {
        // Grouped streams keep only their light kind: give them their shader kind back so that
        // the next grouping sorts them with the new one.
        const uint32_t vertexEnd = m_LightEnds[END_VS_SPECULAR];
        // The end of the last vertex group is also the number of vertex streams. With an end of 3,
        // kind 1 at place 0 becomes 0x10 again, and at place 3 it becomes 0x11.
        for (int32_t i = 0; i < m_LightParams.Size(); ++i)
        {
            LightStream& l = m_LightParams[i];
            l.Kind = uint8_t((l.Kind << 4) | (uint32_t(i) < vertexEnd ? 0 : 1));
        }
    }
    m_LightParams.Add(stream);
    m_Flags |= F_GROUP_LIGHTS;
}

void Pass::SetTexture(uint32_t sampler, uint32_t samplerHandle)
{
    VESK_ASSERT_TEXT(m_NumTextures < MAX_TEXTURE_STAGE, "m_NumTextures<MAX_TEXTURE_STAGE");
    const uint16_t handle = samplerHandle > 0xFFFF ? kNoSampler : uint16_t(samplerHandle);
    m_Flags |= F_GROUP_TEXTURES;
    for (uint32_t i = 0; i < m_NumTextures; ++i)
    {
        // Binding a sampler again changes its handle in place, so each sampler occurs once in the
        // table and takes up one place.
        if (m_Textures[i].Sampler == sampler)
        {
            m_Textures[i].SamplerHandle = handle;
            return;
        }
    }
    // A stage beyond the six bindings is refused.
    if (m_NumTextures >= MAX_TEXTURE_STAGE)
        return;
    m_Textures[m_NumTextures].Sampler = uint16_t(sampler);
    m_Textures[m_NumTextures].SamplerHandle = handle;
    ++m_NumTextures;
}

void Pass::SetPixelShader(const char* name, int32_t version, const PixelShaderKey* key)
{
    // Only the request is stored, so no device is needed here. Compile fetches the shader through
    // AcquireShaders. A null name becomes empty, meaning no shader, and a null key means no
    // features.
    m_PixelShaderName = name != nullptr ? name : "";
    m_PixelShaderVersion = version;
    m_PixelShaderKey = key != nullptr ? *key : 0;
    m_Flags |= F_ACQUIRE_PS;
}

void Pass::SetVertexShader(const char* name, int32_t version, const VertexShaderKey* key)
{
    m_VertexShaderName = name != nullptr ? name : "";
    m_VertexShaderVersion = version;
    // A null key falls back to a default-constructed one, the same start the parser uses before it
    // adds features.
    m_VertexShaderKey = key != nullptr ? *key : VertexShaderKey();
    m_Flags |= F_ACQUIRE_VS;
}

// ---- Grouping ----

void Pass::GroupDynamicStates()
{
    // Sorts the table so that each level is one run, which lets the Apply methods walk a slice
    // without testing every entry.
    m_Flags &= ~F_GROUP_DYNAMIC;
    m_DynamicGlobalEnd = m_DynamicMaterialEnd = m_DynamicObjectEnd = 0;
    uint32_t counts[3] = {0, 0, 0};
    for (const DynamicState& ds : m_DynamicState)
    {
        VESK_ASSERT_TEXT(ds.Swizzle < 16, "ff==((ds.Swizzle&0xF0)>>4)");
        ++counts[DynamicGroup(ds)];
    }
    // The sort has to be stable: when two entries of a level write the same state or register, the
    // one added later must still be sent later.
    std::stable_sort(m_DynamicState.begin(), m_DynamicState.end(),
                     [](const DynamicState& a, const DynamicState& b) { return DynamicGroup(a) < DynamicGroup(b); });
    // The ends are running sums, so each group starts where the one before it stops. Counts of 3,
    // 2 and 1 give the ends 3, 5 and 6.
    m_DynamicGlobalEnd = uint16_t(counts[0]);
    m_DynamicMaterialEnd = uint16_t(counts[0] + counts[1]);
    m_DynamicObjectEnd = uint16_t(m_DynamicState.Size());
}

void Pass::GroupLightStreams()
{
    // Expects each kind with the light in the high four bits and the shader in the low ones, the
    // form that AddLightStream restores when streams are added to a grouped table.
    m_Flags &= ~F_GROUP_LIGHTS;
    std::fill(std::begin(m_LightEnds), std::end(m_LightEnds), uint8_t(0));
    VESK_ASSERT_TEXT(m_LightParams.Size() <= kMaxLightStreams, "nbLights<255");
    // The ends are single bytes, so surplus streams are removed from the back until their number
    // fits.
    while (m_LightParams.Size() > kMaxLightStreams)
        m_LightParams.Remove(m_LightParams.Size() - 1);
    // A light kind the pass cannot load is reported and dropped.
    for (int32_t i = m_LightParams.Size(); i-- > 0;)
    {
        if ((m_LightParams[i].Kind >> 4) >= NUM_LIGHT_KINDS)
        {
            VESK_ASSERT_TEXT(false, "0");
            m_LightParams.Remove(i);
        }
    }
    // The ends were set to zero above, so every range is already empty and only the flags need
    // clearing.
    if (m_LightParams.Size() == 0)
    {
        m_Flags &= ~(F_HAS_LIGHTS | F_HAS_SPECULAR);
        return;
    }
    m_Flags |= F_HAS_LIGHTS;
    // Vertex streams first, then by light kind.
    auto order = [](const LightStream& l) { return uint32_t(l.Kind & 0xF ? 8 : 0) + uint32_t(l.Kind >> 4); };
    // The vertex kinds sort as 0 to 3 and the pixel kinds as 8 and up: 0x30 gives 3 and 0x21 gives
    // 8 + 2 = 10. Stability keeps the order of adding within a group.
    std::stable_sort(m_LightParams.begin(), m_LightParams.end(),
                     [&](const LightStream& a, const LightStream& b) { return order(a) < order(b); });
    uint32_t counts[2][NUM_LIGHT_KINDS] = {};
    bool specular = false;
    for (LightStream& l : m_LightParams)
    {
        const uint32_t light = l.Kind >> 4;
        ++counts[(l.Kind & 0xF) ? 1 : 0][light];
        specular = specular || light == LIGHT_SPECULAR;
        // From here on the place in the table tells vertex from pixel, and the kind alone is left
        // so that SetLights can use it directly as an index into the light data.
        l.Kind = uint8_t(light);
    }
    if (specular)
        m_Flags |= F_HAS_SPECULAR;
    else
        m_Flags &= ~F_HAS_SPECULAR;
    // Running sums in the order position, diffuse, attenuation, specular, into the stored bytes.
    uint32_t sum = 0;
    // One sum runs through both shader kinds. Vertex counts 2, 1, 0, 0 and pixel counts 0, 1, 0, 0
    // give the ends 2, 3, 3, 3 and then 3, 4, 4, 4.
    for (uint32_t shader = 0; shader < 2; ++shader)
    {
        for (uint32_t light = 0; light < NUM_LIGHT_KINDS; ++light)
        {
            sum += counts[shader][light];
            m_LightEnds[s_LightEndOf[shader][light]] = uint8_t(sum);
        }
    }
}

void Pass::GetLightRange(uint32_t pixel, uint32_t lightKind, uint32_t& first, uint32_t& end) const
{
    // With the vertex ends 2, 3, 3, 3 and the pixel ends 3, 4, 4, 4, pixel kind 1 covers places 3
    // to 4, the end not included. An unknown light kind is treated as kind 0.
    const uint32_t s = pixel ? 1 : 0;
    const uint32_t k = lightKind < NUM_LIGHT_KINDS ? lightKind : 0;
    // Each group starts where the one before it (in the order position, diffuse, attenuation,
    // specular; vertex before pixel) ends.
    first = k > 0 ? m_LightEnds[s_LightEndOf[s][k - 1]] : s > 0 ? m_LightEnds[END_VS_SPECULAR] : 0;
    end = m_LightEnds[s_LightEndOf[s][k]];
    // Ends that do not rise give an empty range, so a loop from first to end does nothing.
    if (end < first)
        end = first;
}

void Pass::GroupTextures()
{
    m_Flags &= ~F_GROUP_TEXTURES;
    m_TextureGlobalEnd = m_TextureMaterialEnd = m_TextureObjectEnd = 0;
    const Parameters* params = g_pShaderParameters;
    // 0 global, 1 material, 2 object.
    auto group = [params](const TextureBinding& b) -> uint32_t
    {
        // Without the parameter table, or with a handle it does not have, the binding counts as
        // global, and BindTextures checks the handle again before using it.
        if (params == nullptr || b.SamplerHandle >= params->GetNumSamplers())
            return 0;
        // The level comes from the slot that the sampler parameter names at this moment. It is not
        // looked up again until textures are set again and the pass is compiled.
        const uint16_t slot = params->GetSampler(b.SamplerHandle).SlotId;
        return slot == SLOT_MATERIAL ? 1 : slot == SLOT_OBJECT ? 2 : 0;
    };
    uint32_t counts[3] = {0, 0, 0};
    for (uint32_t i = 0; i < m_NumTextures; ++i)
    {
        VESK_ASSERT_TEXT(m_Textures[i].SamplerHandle != kNoSampler, "m_Textures[i].SamplerHandle!=VESK_INVALID");
        ++counts[group(m_Textures[i])];
    }
    if (m_NumTextures >= 2)
        std::stable_sort(m_Textures, m_Textures + m_NumTextures,
                         [&](const TextureBinding& a, const TextureBinding& b) { return group(a) < group(b); });
    m_TextureGlobalEnd = uint16_t(counts[0]);
    m_TextureMaterialEnd = uint16_t(counts[0] + counts[1]);
    m_TextureObjectEnd = m_NumTextures;
}

void Pass::AcquireShaders()
{
    // Each shader is fetched only when its request flag is set, so compiling again for other
    // changes keeps the present one. Compile has made sure that the render server exists.
    if (m_Flags & F_ACQUIRE_PS)
    {
        // The flag is cleared before the fetch, so a shader that could not be had is not asked for
        // again until it is set anew.
        m_Flags &= ~F_ACQUIRE_PS;
        // The old reference is given back first, and the pointer is cleared so that an empty name
        // leaves the pass without a shader.
        if (m_PixelShader != nullptr)
            m_PixelShader->Release();
        m_PixelShader = nullptr;
        if (!m_PixelShaderName.Empty())
            m_PixelShader = g_pRenderSg->GetPixelShader(m_PixelShaderName.Get(), &m_PixelShaderKey);
    }
    if (m_Flags & F_ACQUIRE_VS)
    {
        m_Flags &= ~F_ACQUIRE_VS;
        if (m_VertexShader != nullptr)
            m_VertexShader->Release();
        m_VertexShader = nullptr;
        if (!m_VertexShaderName.Empty())
            m_VertexShader = g_pRenderSg->GetVertexShader(m_VertexShaderName.Get(), &m_VertexShaderKey);
    }
}

bool Pass::RecordStateBlock()
{
    IDirect3DDevice9* device = Device();
    // The old block goes before recording starts, and the pointer is cleared so that a failure
    // leaves no block instead of one already released.
    if (m_StateBlock != nullptr)
        m_StateBlock->Release();
    m_StateBlock = nullptr;
    m_Flags &= ~F_RECORD_STATES;
    // Between this call and EndStateBlock the device records the states it is given and does not
    // apply them, so compiling a pass leaves the current drawing state alone.
    HRESULT hr = device->BeginStateBlock();
    if (FAILED(hr))
    {
        LogPrintf("WARNING: Failed to begin recording state block, code(0x%X)", uint32_t(hr));
        return false;
    }
    for (const RenderState& rs : m_RenderStates)
    {
        hr = device->SetRenderState(D3DRENDERSTATETYPE(rs.State), rs.Value);
        // A state the device refuses is logged and left out, and the rest of the block is still
        // recorded.
        if (FAILED(hr))
            LogPrintf("WARNING: Failed to set render state %d, value(%d), code(0x%X)", int(rs.State), int(rs.Value),
                      uint32_t(hr));
    }
    const D3DCAPS9& caps = g_pRenderSg->GetDeviceCaps();
    // Constants are recorded only for a shader type that the device supports, as told by its
    // capabilities.
    const bool pixelConstants = caps.PixelShaderVersion >= D3DPS_VERSION(1, 1);
    const bool vertexConstants = caps.VertexShaderVersion >= D3DVS_VERSION(1, 0);
    for (const ShaderConstantF& c : m_PixelVertexConstants)
    {
        if (c.IsPixel && pixelConstants)
            device->SetPixelShaderConstantF(c.Register, c.Value, 1);
        else if (!c.IsPixel && vertexConstants)
            device->SetVertexShaderConstantF(c.Register, c.Value, 1);
    }
    for (const SamplerState& ss : m_SamplerStates)
    {
        hr = device->SetSamplerState(ss.Sampler, D3DSAMPLERSTATETYPE(ss.Type), ss.Value);
        if (FAILED(hr))
            LogPrintf("WARNING: Failed to set sampler state, stage(%d), state(%d), value(%d), code(0x%X)",
                      int(ss.Sampler), int(ss.Type), int(ss.Value), uint32_t(hr));
    }
    for (const TextureStageState& ts : m_TextureStageStates)
    {
        hr = device->SetTextureStageState(ts.Stage, D3DTEXTURESTAGESTATETYPE(ts.Type), ts.Value);
        if (FAILED(hr))
            LogPrintf("WARNING: Failed to set texture stage state, stage(%d), state(%d), value(%d),code(0x%X)",
                      int(ts.Stage), int(ts.Type), int(ts.Value), uint32_t(hr));
    }
    // On success the pass owns the new block and releases it on the next recording, in
    // ReleaseStateBlock or in the destructor.
    hr = device->EndStateBlock(&m_StateBlock);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: Failed to end recording state block, code(0x%X)", uint32_t(hr));
        m_StateBlock = nullptr;
        return false;
    }
    return true;
}

bool Pass::Compile()
{
    // Does only the work whose flags are set, so calling it on an unchanged pass costs little.
    // Without a device it fails before touching anything, and the flags keep the work for a later
    // call.
    if (Device() == nullptr)
        return false;
    // Read before the grouping calls, because they clear these flags.
    const bool regroup = (m_Flags & (F_GROUP_DYNAMIC | F_GROUP_TEXTURES)) != 0;
    if (m_Flags & F_GROUP_DYNAMIC)
        GroupDynamicStates();
    if (m_Flags & F_GROUP_LIGHTS)
        GroupLightStreams();
    if (m_Flags & F_GROUP_TEXTURES)
        GroupTextures();
    if (regroup)
    {
        // A level is in use when its group is not empty, that is, when its end lies past the end
        // of the level before it. Textures and dynamic states both count, so both tables must be
        // grouped by now.
        const bool material = m_TextureMaterialEnd > m_TextureGlobalEnd || m_DynamicMaterialEnd > m_DynamicGlobalEnd;
        const bool object = m_TextureObjectEnd > m_TextureMaterialEnd || m_DynamicObjectEnd > m_DynamicMaterialEnd;
        m_Flags = material ? (m_Flags | F_MATERIAL_LEVEL) : (m_Flags & ~F_MATERIAL_LEVEL);
        m_Flags = object ? (m_Flags | F_OBJECT_LEVEL) : (m_Flags & ~F_OBJECT_LEVEL);
    }
    AcquireShaders();
    // With no states to record, the present block is still valid and the compile has succeeded.
    if (!(m_Flags & F_RECORD_STATES))
        return true;
    return RecordStateBlock();
}

void Pass::ReleaseStateBlock()
{
    // Direct3D 9 wants state blocks released before a device is reset. The tables stay, and the
    // flag makes the next Compile record the block from them again.
    if (m_StateBlock == nullptr)
        return;
    m_StateBlock->Release();
    m_StateBlock = nullptr;
    m_Flags |= F_RECORD_STATES;
}

// ---- Applying ----

void Pass::BindTexture(uint32_t sampler, const Shader::Sampler& param, Texture* texture) const
{
    VESK_ASSERT_TEXT(sampler < MAX_SAMPLER_COUNT, "sampler<MAX_SAMPLER_COUNT");
    if (sampler >= MAX_SAMPLER_COUNT)
        return;
    // The render server's record of the current sampler states and textures is compared first, so
    // that a binding already in place causes no device call.
    if (param.StateSet != g_pRenderSg->GetCurrentSamplerStateSet(sampler))
        g_pRenderSg->ApplySamplerStateSet(sampler, param.StateSet);
    // A missing texture is bound as null, so the sampler does not keep the texture of an earlier
    // pass.
    IDirect3DBaseTexture9* device = texture != nullptr ? texture->GetTexture() : nullptr;
    if (device != g_pRenderSg->GetStageTexture(sampler))
        g_pRenderSg->SetTexture(sampler, device);
}

void Pass::BindTextures(uint32_t first, uint32_t end, Texture* const* table) const
{
    const Parameters* params = g_pShaderParameters;
    VESK_ASSERT_TEXT(params != nullptr, "g_pShaderParameters != NULL");
    if (params == nullptr)
        return;
    // Binds one slice of the grouped table. Without a caller's table the texture comes from the
    // parameter's slot, as for the global level. With one it is picked by the parameter's texture
    // index.
    for (uint32_t i = first; i < end; ++i)
    {
        const TextureBinding& b = m_Textures[i];
        // A binding with an unknown handle is left out, and its sampler keeps what it had.
        if (!CheckIndex(b.SamplerHandle, params->GetNumSamplers()))
            continue;
        const Shader::Sampler& s = params->GetSampler(b.SamplerHandle);
        Texture* texture = nullptr;
        if (table == nullptr)
            texture = params->GetSlotTexture(s.SlotId, s.TextureIndex);
        else if (s.TextureIndex < TEXTURE_NUMBER_IDS)
            texture = table[s.TextureIndex];
        BindTexture(b.Sampler, s, texture);
    }
}

void Pass::SetConstant(const DynamicState& ds, const float* value, uint32_t count) const
{
    // The count is in registers, so value must hold four floats for each. Callers cut the count
    // down to what their source still has, and it can reach 0.
    if (count == 0)
        return;
    IDirect3DDevice9* device = Device();
    if (ds.Type == DSTATE_PSCONST)
        device->SetPixelShaderConstantF(ds.Register, value, count);
    else
        device->SetVertexShaderConstantF(ds.Register, value, count);
}

void Pass::ApplyDynamic(uint32_t first, uint32_t end, const float* material, const float* object) const
{
    // Sends the entries from first up to end. Both pointers are null for the global level, and
    // otherwise one of them points at the constants of the level being applied.
    const Parameters* params = g_pShaderParameters;
    VESK_ASSERT_TEXT(params != nullptr, "g_pShaderParameters != NULL");
    if (params == nullptr)
        return;
    IDirect3DDevice9* device = Device();
    // The level's own constant block: the material's or the object's (the global level has none).
    const float* block = material != nullptr ? material : object;
    const uint32_t blockFloats = material != nullptr ? MATERIAL_CONSTANT_FLOATS : OBJECT_CONSTANT_FLOATS;
    const bool global = material == nullptr && object == nullptr;
    for (uint32_t i = first; i < end; ++i)
    {
        const DynamicState& ds = m_DynamicState[int32_t(i)];
        switch (ds.Type)
        {
        case DSTATE_RENDERSTATE:
        case DSTATE_TEXTURESTAGE:
        case DSTATE_SAMPLER:
        {
            // A device state takes its value from an integer parameter, which belongs to no
            // material or object, so it is sent only with the global group.
            if (!global)
            {
                VESK_ASSERT_TEXT(false, "0");
                break;
            }
            VESK_ASSERT_TEXT(ds.ParamType[0] == DSTATE_PARAM_INT, "ds.ParamType[0]==Pass::DSTATE_PARAM_INT");
            if (ds.ParamType[0] != DSTATE_PARAM_INT || !CheckIndex(ds.Param[0], params->GetNumInts()))
                break;
            const uint32_t value = uint32_t(params->GetInt(ds.Param[0]).Value);
            if (ds.Type == DSTATE_RENDERSTATE)
                device->SetRenderState(D3DRENDERSTATETYPE(ds.Param[1]), value);
            else if (ds.Type == DSTATE_TEXTURESTAGE)
                device->SetTextureStageState(ds.Param[2], D3DTEXTURESTAGESTATETYPE(ds.Param[1]), value);
            else
                device->SetSamplerState(ds.Param[2], D3DSAMPLERSTATETYPE(ds.Param[1]), value);
            break;
        }
        case DSTATE_PSCONST:
        case DSTATE_VSCONST:
        {
            // A plain copy sends whole registers straight from the parameter's memory. Other
            // constants are put together below.
            if (ds.Swizzle == 0)
            {
                if (!global)
                {
                    // Whole registers of the level's block, as many as it holds.
                    if (block == nullptr)
                        break;
                    const uint32_t offset = ds.Offset[0];
                    // Registers that still fit behind the offset: in a block of 16 floats with
                    // offset 8, (16 - 8) / 4 = 2, so a count of 4 sends two. An offset past the
                    // end gives 0, and the unsigned subtraction cannot wrap.
                    const uint32_t fit = offset < blockFloats ? (blockFloats - offset) / 4 : 0;
                    SetConstant(ds, block + offset, std::min<uint32_t>(ds.Count, fit));
                }
                else if (ds.ParamType[0] == DSTATE_PARAM_FLOAT4)
                {
                    // A float4 parameter holds a single vector, so one register is sent whatever
                    // count was asked for.
                    if (CheckIndex(ds.Param[0], params->GetNumFloat4s()))
                        SetConstant(ds, params->GetFloat4(ds.Param[0]).Value, 1);
                }
                else
                {
                    VESK_ASSERT_TEXT(ds.ParamType[0] == DSTATE_PARAM_ARRAY, "ds.ParamType[0]==DSTATE_PARAM_ARRAY");
                    if (ds.ParamType[0] != DSTATE_PARAM_ARRAY || !CheckIndex(ds.Param[0], params->GetNumArrays()))
                        break;
                    const ArrayParam& a = params->GetArray(ds.Param[0]);
                    const uint32_t offset = ds.Offset[0];
                    // The count is tested for sign before the cast, since a negative one would
                    // turn into a huge limit.
                    if (a.Data == nullptr || a.Count <= 0 || offset >= uint32_t(a.Count))
                        break;
                    // Only full registers are sent: 10 floats with offset 4 leave 6, which makes
                    // one register, and the last two floats stay behind.
                    const uint32_t fit = (uint32_t(a.Count) - offset) / 4;
                    SetConstant(ds, a.Data + offset, std::min<uint32_t>(ds.Count, fit));
                }
                break;
            }
            // Components whose source cannot be read keep 0, and the register is sent all the
            // same.
            float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (uint32_t c = 0; c < 4; ++c)
            {
                const uint32_t param = ds.Param[c];
                const uint32_t offset = ds.Offset[c];
                switch (ds.ParamType[c])
                {
                case DSTATE_PARAM_FLOAT:
                    if (CheckIndex(param, params->GetNumFloats()))
                        value[c] = params->GetFloat(param).Value;
                    break;
                case DSTATE_PARAM_FLOAT4:
                    if (CheckIndex(param, params->GetNumFloat4s()) && offset < 4)
                        value[c] = params->GetFloat4(param).Value[offset];
                    break;
                case DSTATE_PARAM_ARRAY:
                    if (CheckIndex(param, params->GetNumArrays()))
                    {
                        const ArrayParam& a = params->GetArray(param);
                        if (a.Data != nullptr && a.Count > 0 && offset < uint32_t(a.Count))
                            value[c] = a.Data[offset];
                    }
                    break;
                case DSTATE_PARAM_LITERAL:
                    // For a literal the slot holds the number's bits and not an index, so no table
                    // is involved.
                    value[c] = FloatOfBits(param);
                    break;
                case DSTATE_PARAM_MATERIAL:
                    if (material != nullptr && offset < MATERIAL_CONSTANT_FLOATS)
                        value[c] = material[offset];
                    break;
                case DSTATE_PARAM_OBJECT:
                    if (object != nullptr && offset < OBJECT_CONSTANT_FLOATS)
                        value[c] = object[offset];
                    break;
                default:
                    break;
                }
            }
            // A mixed constant always fills exactly one register, and the entry's count is not
            // used.
            SetConstant(ds, value, 1);
            break;
        }
        default:
            VESK_ASSERT_TEXT(false, "0");
            break;
        }
    }
}

void Pass::Apply()
{
    // Reaching this with states still to be recorded is reported, but the pass compiles itself and
    // carries on.
    if (m_Flags & F_RECORD_STATES)
    {
        VESK_ASSERT_TEXT(false, "0");
        Compile();
    }
    if (g_pRenderSg == nullptr || Device() == nullptr)
        return;
    // A pass that never set a pixel shader leaves the current one in place. One set with an empty
    // name, or whose shader could not be had, binds null.
    if (m_PixelShaderVersion != SHADER_VERSION_NONE)
    {
        IDirect3DPixelShader9* ps = m_PixelShader != nullptr ? m_PixelShader->GetShader() : nullptr;
        if (ps != g_pRenderSg->GetCurrentPixelShader())
            g_pRenderSg->SetPixelShader(ps);
    }
    if (m_VertexShaderVersion != SHADER_VERSION_NONE)
    {
        IDirect3DVertexShader9* vs = m_VertexShader != nullptr ? m_VertexShader->GetShader() : nullptr;
        if (vs != g_pRenderSg->GetCurrentVertexShader())
            g_pRenderSg->SetVertexShader(vs);
    }
    // The recorded states go first, so that a dynamic state or constant for the same target
    // overrides the fixed value.
    if (m_StateBlock != nullptr)
        m_StateBlock->Apply();
    // Only the global slice is sent here. Material and object slices wait for the calls that bring
    // their data.
    BindTextures(0, m_TextureGlobalEnd, nullptr);
    ApplyDynamic(0, m_DynamicGlobalEnd, nullptr, nullptr);
}

void Pass::ApplyMaterialParameters(const float* constants, Texture* const* textures)
{
    if (g_pRenderSg == nullptr || Device() == nullptr)
        return;
    // The pointers are needed only when the pass has entries of this level, so a caller may give
    // null for a pass without them.
    if (m_TextureMaterialEnd > m_TextureGlobalEnd)
    {
        VESK_ASSERT_TEXT(textures != nullptr, "textures");
        if (textures != nullptr)
            BindTextures(m_TextureGlobalEnd, m_TextureMaterialEnd, textures);
    }
    if (m_DynamicMaterialEnd > m_DynamicGlobalEnd)
    {
        VESK_ASSERT_TEXT(constants != nullptr, "constants");
        // The object pointer stays null, which tells ApplyDynamic that it works on a material
        // block.
        if (constants != nullptr)
            ApplyDynamic(m_DynamicGlobalEnd, m_DynamicMaterialEnd, constants, nullptr);
    }
}

void Pass::ApplyObjectParameters(const float* constants, Texture* const* textures)
{
    if (g_pRenderSg == nullptr || Device() == nullptr)
        return;
    // Missing data skips its part without a report, and an empty slice makes the call do nothing.
    if (textures != nullptr)
        BindTextures(m_TextureMaterialEnd, m_TextureObjectEnd, textures);
    if (constants != nullptr)
        ApplyDynamic(m_DynamicMaterialEnd, m_DynamicObjectEnd, nullptr, constants);
}

void Pass::SetLights(uint32_t mask, const float* const* data, uint32_t nbLights)
{
    IDirect3DDevice9* device = Device();
    // Each entry of data points to the values of one light kind, four floats for each of nbLights
    // lights. The streams say which lights go to which registers.
    if (device == nullptr || data == nullptr || m_LightParams.Size() == 0)
        return;
    auto load = [&](uint32_t pixel, uint32_t kind)
    {
        uint32_t first = 0, end = 0;
        GetLightRange(pixel, kind, first, end);
        // The table size is a second limit next to the stored end, so ends that no longer match
        // the table cannot lead past it.
        for (uint32_t i = first; i < end && i < uint32_t(m_LightParams.Size()); ++i)
        {
            const LightStream& l = m_LightParams[int32_t(i)];
            // The start counts floats, so shifting by two gives the first light: start 8 with 3
            // lights needs 2 + 3 = 5 lights in the data.
            const bool inside = (uint32_t(l.LightStart) >> 2) + l.LightCount <= nbLights;
            VESK_ASSERT_TEXT(inside, "((l.LightStart>>2)+l.LightCount) <= nbLights");
            // A skipped stream leaves its registers as they were. A null pointer for one kind is
            // allowed and does not stop the others.
            if (!inside || l.Kind >= NUM_LIGHT_KINDS || data[l.Kind] == nullptr)
                continue;
            const float* values = data[l.Kind] + l.LightStart;
            if (pixel)
                device->SetPixelShaderConstantF(l.Register, values, l.LightCount);
            else
                device->SetVertexShaderConstantF(l.Register, values, l.LightCount);
        }
    };
    // With all four kinds asked for, the streams are sent in table order, all vertex groups before
    // the pixel ones.
    if ((mask & 15) == 15)
    {
        for (uint32_t pixel = 0; pixel < 2; ++pixel)
        {
            for (uint32_t kind = 0; kind < NUM_LIGHT_KINDS; ++kind)
                load(pixel, kind);
        }
        return;
    }
    for (uint32_t kind = 0; kind < NUM_LIGHT_KINDS; ++kind)
    {
        // Bit k of the mask stands for light kind k, so a mask of 5 loads kinds 0 and 2 for both
        // shader types.
        if (mask & (1u << kind))
        {
            load(0, kind);
            load(1, kind);
        }
    }
}

} // namespace Shader

} // namespace Vesk
