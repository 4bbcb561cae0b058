// The shader arena: a precompiled image of the whole effect system (aliases, parameters, render
// states with their passes, effects) read in one go. Everything is read and checked into blocks
// of its own first; only a file that is whole replaces the alias table, the parameters and the
// arena and joins the registry, so that a refused file leaves the shader list to be read.
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/ShaderArenaFormat.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRegistry.h"
#include "RenderSystem/ShaderRenderState.h"

#include <new>
#include <vector>

namespace Vesk
{

namespace Shader
{

namespace
{

using ShaderArena::Reader;

// Smallest records, so that no count asks for more records than the bytes left can hold.
constexpr size_t kMinAliasBytes = 8;
constexpr size_t kMinRenderStateBytes = 40;
// A pass with empty arrays and names: 8 bytes for tag and flags, 24 for six counts, 8 for the
// shader versions, 8 for two empty strings, 16 for the shader keys and 28 from the mark on, 92 in
// all.
constexpr size_t kMinPassBytes = 92;
constexpr size_t kMinEffectBytes = 72;

// Points an array at entries of the pass-parameter block: they are constructed there and the
// array borrows them (it never frees or grows them).
template <class T> T* Attach(Array<T>& array, uint32_t*& cursor, const uint32_t* end, int32_t n)
{
    // The block is an array of 32-bit words shared by entry types of different sizes, so each type
    // must end on a word boundary and need no stricter alignment.
    static_assert(sizeof(T) % 4 == 0 && alignof(T) <= 4, "entries lie on the block's words");
    const size_t words = size_t(n) * sizeof(T) / 4;
    // Checked before anything is constructed: three 8-byte entries need 3 * 8 / 4 = 6 words
    // between cursor and end.
    if (words > size_t(end - cursor))
        return nullptr;
    T* storage = reinterpret_cast<T*>(cursor);
    for (int32_t i = 0; i < n; ++i)
        new (storage + i) T();
    cursor += words;
    // The array is destroyed and built again in place, since it has to let go of its old storage
    // before it takes the borrowed one.
    array.~Array<T>();
    new (&array) Array<T>(storage, n);
    return storage;
}

// Called after the entries have been read into the storage from Attach, so a record cut short
// returns before its entries are added.
template <class T> void Fill(Array<T>& array, const T* entries, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        array.Add(entries[i]);
}

bool Warn(const char* what)
{
    LogPrintf("WARNING: LoadShaderArena() -> %s..", what);
    return false;
}

} // namespace

// Reads one pass in file order. The six arrays follow one pattern: count, space from the shared
// block, entries, Fill. The cursor advances across all passes, so each one starts where the last
// stopped. On false the pass is left half read, and LoadShaderArena then drops the whole staged
// arena.
bool Pass::ReadArena(ShaderArena::Reader& r, uint32_t*& cursor, const uint32_t* end, const TableSizes& tables)
{
    using namespace ShaderArena;
    uint32_t flags = 0;
    if (!r.Expect(TAG_PASS) || !r.U32(flags))
        return false;
    int32_t n = 0;

    if (!r.Count(n, STATE_ENTRY_BYTES))
        return false;
    RenderState* states = Attach(m_RenderStates, cursor, end, n);
    if (states == nullptr)
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!r.U32(states[i].State) || !r.U32(states[i].Value))
            return false;
    }
    Fill(m_RenderStates, states, n);

    if (!r.Count(n, STATE_ENTRY_BYTES))
        return false;
    SamplerState* samplers = Attach(m_SamplerStates, cursor, end, n);
    if (samplers == nullptr)
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!r.U16(samplers[i].Sampler) || !r.U16(samplers[i].Type) || !r.U32(samplers[i].Value))
            return false;
    }
    Fill(m_SamplerStates, samplers, n);

    if (!r.Count(n, STATE_ENTRY_BYTES))
        return false;
    TextureStageState* stages = Attach(m_TextureStageStates, cursor, end, n);
    if (stages == nullptr)
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!r.U16(stages[i].Stage) || !r.U16(stages[i].Type) || !r.U32(stages[i].Value))
            return false;
    }
    Fill(m_TextureStageStates, stages, n);

    if (!r.Count(n, CONSTANT_ENTRY_BYTES))
        return false;
    ShaderConstantF* constants = Attach(m_PixelVertexConstants, cursor, end, n);
    if (constants == nullptr)
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        ShaderConstantF& c = constants[i];
        if (!r.F32(c.Value[0]) || !r.F32(c.Value[1]) || !r.F32(c.Value[2]) || !r.F32(c.Value[3]) ||
            !r.U16(c.Register) || !r.U16(c.IsPixel))
            return false;
    }
    Fill(m_PixelVertexConstants, constants, n);

    if (!r.Count(n, LIGHT_ENTRY_BYTES))
        return false;
    LightStream* lights = Attach(m_LightParams, cursor, end, n);
    if (lights == nullptr)
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        LightStream& l = lights[i];
        if (!r.U8(l.Register) || !r.U8(l.LightCount) || !r.U8(l.LightStart) || !r.U8(l.Kind) ||
            l.Kind >= NUM_LIGHT_KINDS)
            return false;
    }
    Fill(m_LightParams, lights, n);

    if (!r.Count(n, DYNAMIC_ENTRY_BYTES))
        return false;
    DynamicState* dynamic = Attach(m_DynamicState, cursor, end, n);
    if (dynamic == nullptr)
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        DynamicState& ds = dynamic[i];
        if (!r.U8(ds.Type) || !r.U8(ds.Count) || !r.U8(ds.Register) || !r.U8(ds.Swizzle) ||
            !r.Bytes(ds.ParamType, 4))
            return false;
        for (uint32_t& p : ds.Param)
        {
            if (!r.U32(p))
                return false;
        }
        for (uint16_t& o : ds.Offset)
        {
            if (!r.U16(o))
                return false;
        }
        // Every parameter a state reads must be in its table.
        if (ds.Type > DSTATE_VSCONST || ds.Swizzle >= 16)
            return false;
        // The state types up to DSTATE_SAMPLER use a single parameter, which must be an index into
        // the integer table.
        if (ds.Type <= DSTATE_SAMPLER && (ds.ParamType[0] != DSTATE_PARAM_INT || ds.Param[0] >= tables.Ints))
            return false;
        // Swizzle 0 has one parameter to check, values 1 to 15 have four. The loop's type test
        // lets it run for the shader-constant types alone.
        const uint32_t components = ds.Swizzle == 0 ? 1 : 4;
        for (uint32_t c = 0; ds.Type >= DSTATE_PSCONST && c < components; ++c)
        {
            const uint32_t p = ds.Param[c];
            switch (ds.ParamType[c])
            {
            case DSTATE_PARAM_FLOAT:
                if (p >= tables.Floats)
                    return false;
                break;
            case DSTATE_PARAM_INT:
                if (p >= tables.Ints)
                    return false;
                break;
            case DSTATE_PARAM_FLOAT4:
                if (p >= tables.Float4s || ds.Offset[c] >= 4)
                    return false;
                break;
            case DSTATE_PARAM_ARRAY:
                if (p >= tables.Arrays)
                    return false;
                break;
            // These kinds have no table in TableSizes, so there is no bound to test Param against.
            case DSTATE_PARAM_LITERAL:
            case DSTATE_PARAM_MATERIAL:
            case DSTATE_PARAM_OBJECT:
                break;
            default:
                return false;
            }
        }
    }
    Fill(m_DynamicState, dynamic, n);

    const char* text = nullptr;
    size_t length = 0;
    if (!r.I32(m_PixelShaderVersion) || !r.I32(m_VertexShaderVersion) || !r.String(text, length))
        return false;
    m_PixelShaderName = text;
    if (!r.String(text, length))
        return false;
    m_VertexShaderName = text;
    uint32_t packed = 0;
    if (!r.U32(m_VertexShaderKey.flags) || !r.U16(m_VertexShaderKey.numPointLights) ||
        !r.U16(m_VertexShaderKey.numDirLights) || !r.U32(packed) || !r.U32(m_PixelShaderKey))
        return false;
    // The four small fields share one word, lowest byte first: 0x00000203 gives 3 texture
    // coordinates and 2 projectors.
    m_VertexShaderKey.numTexCoords = uint8_t(packed);
    m_VertexShaderKey.numProjectors = uint8_t(packed >> 8);
    m_VertexShaderKey.spare[0] = uint8_t(packed >> 16);
    m_VertexShaderKey.spare[1] = uint8_t(packed >> 24);

    // A tag in the middle of the record: if the variable-length arrays and names before it were
    // read out of step, the mark does not match and the pass is refused. The dynamic ends are
    // stored as global, object, material, while the texture ends come as global, material, object.
    if (!r.Expect(TAG_MARK) || !r.U16(m_DynamicGlobalEnd) || !r.U16(m_DynamicObjectEnd) ||
        !r.U16(m_DynamicMaterialEnd) || !r.U16(m_SkipLights) || !r.Bytes(m_LightEnds, 8) || !r.U16(m_NumTextures) ||
        !r.U16(m_TextureGlobalEnd) || !r.U16(m_TextureMaterialEnd) || !r.U16(m_TextureObjectEnd))
        return false;
    if (m_NumTextures > MAX_TEXTURE_STAGE)
        return false;
    for (uint32_t i = 0; i < m_NumTextures; ++i)
    {
        if (!r.U16(m_Textures[i].Sampler) || !r.U16(m_Textures[i].SamplerHandle) ||
            m_Textures[i].Sampler >= MAX_SAMPLER_COUNT || m_Textures[i].SamplerHandle >= tables.Samplers)
            return false;
    }
    // The groups lie back to back and cover their arrays.
    const uint8_t* e = m_LightEnds;
    // Each end is where the next group starts. With six states and ends of 2, 5 and 6, states 0
    // and 1 are global, 2 to 4 material and 5 object; equal ends mean an empty group. The last end
    // must equal the array's size, so that no group reaches past it.
    const bool dynamicEnds = m_DynamicGlobalEnd <= m_DynamicMaterialEnd && m_DynamicMaterialEnd <= m_DynamicObjectEnd &&
                             m_DynamicObjectEnd == uint32_t(m_DynamicState.Size());
    const bool textureEnds = m_TextureGlobalEnd <= m_TextureMaterialEnd &&
                             m_TextureMaterialEnd <= m_TextureObjectEnd && m_TextureObjectEnd == m_NumTextures;
    // The eight light ends run through the vertex shader's groups first and then the pixel
    // shader's, in one chain over m_LightParams.
    const bool lightEnds = e[END_VS_POSITION] <= e[END_VS_DIFFUSE] && e[END_VS_DIFFUSE] <= e[END_VS_ATTENUATION] &&
                           e[END_VS_ATTENUATION] <= e[END_VS_SPECULAR] && e[END_VS_SPECULAR] <= e[END_PS_POSITION] &&
                           e[END_PS_POSITION] <= e[END_PS_DIFFUSE] && e[END_PS_DIFFUSE] <= e[END_PS_ATTENUATION] &&
                           e[END_PS_ATTENUATION] <= e[END_PS_SPECULAR] &&
                           e[END_PS_SPECULAR] == uint32_t(m_LightParams.Size());
    if (!dynamicEnds || !textureEnds || !lightEnds)
        return false;
    // The ends above already describe the groups, so the file's F_GROUP_ bits are dropped; the
    // other four bits are set whatever the file held.
    m_Flags = (flags & ~(F_GROUP_TEXTURES | F_GROUP_DYNAMIC | F_GROUP_LIGHTS)) | F_LOCKED | F_RECORD_STATES |
              F_ACQUIRE_PS | F_ACQUIRE_VS;
    return true;
}

// Reads aliases, parameters, render states with their passes and then effects; the order matters
// because passes are checked against the parameter tables and effects against the render states.
// Local objects own everything until the end, so an earlier return frees it and leaves the
// registry as it was.
bool LoadShaderArena(const void* data, size_t size)
{
    using namespace ShaderArena;
    Registry::ArenaBlocks& current = Registry::Arena();
    VESK_ASSERT_TEXT(current.Empty(), "s_ArenaPasses==NULL && s_ArenaRenderStates==NULL && s_ArenaPassParams==NULL");
    // Only one arena can be loaded at a time, because its blocks are held by a single ArenaBlocks.
    if (!current.Empty() || data == nullptr)
        return false;
    const uint8_t* begin = static_cast<const uint8_t*>(data);
    const uint8_t* end = begin + size;
    Reader r(begin, end);

    uint32_t version = 0;
    if (!r.Expect(TAG_ARENA) || !r.U32(version) || version != VERSION)
        return false;
    int32_t numAliases = 0;
    // With 64 bytes left at most 64 / 8 = 8 aliases pass. A negative count passes too and is taken
    // as none below.
    if (!r.I32(numAliases) || (numAliases > 0 && size_t(numAliases) > r.Left() / kMinAliasBytes))
        return Warn("alias count beyond the file");
    std::vector<ShaderAlias> aliases(size_t(numAliases > 0 ? numAliases : 0));
    const char* text = nullptr;
    size_t length = 0;
    for (ShaderAlias& a : aliases)
    {
        if (!r.String(text, length))
            return Warn("alias record beyond the file");
        Registry::SetAlias(a, text, length);
        if (!r.String(text, length))
            return Warn("alias record beyond the file");
        a.File = text;
    }

    StagedParameters params;
    // Stage reads the block into params, leaving the live parameters alone, and returns the
    // position behind it, where a new Reader takes over.
    const uint8_t* next = Parameters::Stage(r.Position(), end, params);
    if (next == nullptr)
        return Warn("broken parameter block");
    r = Reader(next, end);

    int32_t numRenderStates = 0, numPasses = 0, numParamBytes = 0, lodSlots = 0, specialSlots = 0;
    if (!r.Count(numRenderStates, kMinRenderStateBytes) || !r.Count(numPasses, kMinPassBytes) ||
        !r.Count(numParamBytes, 1) || !r.I32(lodSlots) || !r.I32(specialSlots))
        return Warn("arena counts beyond the file");
    // These slot counts are fixed in the code, so a file with other counts would put every field
    // after the slots out of step.
    if (lodSlots != LOD_SLOTS || specialSlots != SPECIAL_SLOTS)
        return Warn("lod or special render-state slots are not 3 and 8");

    Registry::ArenaBlocks arena;
    arena.NumRenderStates = numRenderStates;
    arena.NumPasses = numPasses;
    arena.NumPassParamBytes = numParamBytes;
    // The nothrow forms return null, so running out of memory for these blocks is a refusal like
    // any other.
    arena.RenderStates.reset(new (std::nothrow) RenderState[size_t(numRenderStates)]);
    arena.Passes.reset(new (std::nothrow) Pass[size_t(numPasses)]);
    // Rounded up to whole words: 10 bytes would take (10 + 3) / 4 = 3. A count that is no multiple
    // of 4 is refused once all passes are read.
    arena.PassParams.reset(new (std::nothrow) uint32_t[(size_t(numParamBytes) + 3) / 4]());
    if (!arena.RenderStates || !arena.Passes || !arena.PassParams)
        return Warn("out of memory");
    for (int32_t i = 0; i < numRenderStates; ++i)
        arena.RenderStates[size_t(i)].m_Flags = RenderState::F_ARENA;

    // Sizes of the staged tables, not of the live ones, since the passes refer to the parameters
    // in the same file.
    const Pass::TableSizes tables{uint32_t(params.Floats.size()), uint32_t(params.Float4s.size()),
                                  uint32_t(params.Ints.size()), uint32_t(params.Arrays.size()),
                                  uint32_t(params.Samplers.size())};
    uint32_t* cursor = arena.PassParams.get();
    const uint32_t* paramsEnd = cursor + (size_t(numParamBytes) + 3) / 4;
    int32_t passesUsed = 0;
    // Hands out passes in file order. Ordinary and restore passes come from the same block, so
    // numPasses must count both.
    auto readPass = [&]() -> Pass*
    {
        if (passesUsed >= numPasses)
            return nullptr;
        Pass* pass = &arena.Passes[size_t(passesUsed++)];
        return pass->ReadArena(r, cursor, paramsEnd, tables) ? pass : nullptr;
    };
    for (int32_t i = 0; i < numRenderStates; ++i)
    {
        RenderState& rs = arena.RenderStates[size_t(i)];
        uint16_t flags = 0;
        int32_t passes = 0;
        if (!r.Expect(TAG_RENDERSTATE) || !r.String(text, length) || !r.U16(flags) || !r.Skip(2) ||
            !r.U32(rs.m_MacroKey) || !r.U32(rs.m_ConditionKey) || !r.I32(passes))
            return Warn("broken render-state record");
        // The stored flags overwrite the mark set earlier, so F_ARENA is added again.
        rs.m_Flags = uint16_t(flags | RenderState::F_ARENA);
        if (passes < 0 || passes > RenderState::MAX_NUM_PASSES)
            return Warn("render state with more than 8 passes");
        for (int32_t p = 0; p < passes; ++p)
        {
            Pass* pass = readPass();
            if (pass == nullptr)
                return Warn("broken pass record");
            rs.m_Passes[rs.m_NumPasses++] = pass;
        }
        int32_t restore = 0;
        if (!r.I32(restore))
            return Warn("broken render-state record");
        // Any nonzero value means that one more pass record follows directly.
        if (restore != 0 && (rs.m_RestorePass = readPass()) == nullptr)
            return Warn("broken pass record");
        // The blocks do not move: indices become pointers as they are read.
        for (int32_t b = 0; b < RenderState::NUM_BLEND_STATES; ++b)
        {
            int32_t index = 0;
            // An index of -1 stands for no variant. The index may name a state further on in the
            // file that is not read yet: only its address is needed.
            if (!r.I32(index) || index < -1 || index >= numRenderStates)
                return Warn("blend variant index out of range");
            rs.m_BlendStates[b] = index >= 0 ? &arena.RenderStates[size_t(index)] : nullptr;
        }
    }
    // The arrays of all passes fill the block exactly.
    if (cursor != arena.PassParams.get() + size_t(numParamBytes) / 4 || numParamBytes % 4 != 0)
        return Warn("arenaPassParams == (s_ArenaPassParams + numPassParamsBytes ) does not hold");
    // Too many passes were refused in readPass; too few only leave unused entries in the block,
    // which is logged and accepted.
    if (passesUsed != numPasses)
        LogPrintf("WARNING: LoadShaderArena() -> passesUsed==numPasses does not hold (%d of %d)..", passesUsed,
                  numPasses);
    int32_t numEffects = 0;
    if (!r.Count(numEffects, kMinEffectBytes))
        return Warn("effect count beyond the file");
    if (numEffects > 0)
    {
        arena.Effects.reset(new (std::nothrow) Effect[size_t(numEffects)]);
        if (!arena.Effects)
            return Warn("out of memory");
        arena.NumEffects = numEffects;
    }
    // Turns a file index into a pointer. An index of -1 is accepted only with none set, giving
    // null; every other index must lie in 0 to numRenderStates - 1.
    auto renderState = [&](int32_t index, bool none, RenderState*& out) -> bool
    {
        if (index == -1 && none)
        {
            out = nullptr;
            return true;
        }
        if (index < 0 || index >= numRenderStates)
            return false;
        out = &arena.RenderStates[size_t(index)];
        return true;
    };
    for (int32_t i = 0; i < numEffects; ++i)
    {
        Effect& effect = arena.Effects[size_t(i)];
        effect.m_InArena = true;
        int32_t defaultIndex = 0, numStates = 0;
        if (!r.Expect(TAG_EFFECT) || !r.String(text, length))
            return Warn("broken effect record");
        effect.m_Name = text;
        if (!r.I32(effect.m_AliasIndex) || !r.U32(effect.m_Key) || !r.U16(effect.m_Flags) || !r.Skip(2) ||
            !r.I32(defaultIndex) || !r.Count(numStates, 4))
            return Warn("broken effect record");
        // Validation is not taken from the file; Validate runs for each effect after the arena is
        // in place.
        effect.m_Flags &= uint16_t(~Effect::F_VALIDATED);
        if (!renderState(defaultIndex, true, effect.m_DefaultRenderState))
            return Warn("default render-state index out of range");
        for (int32_t s = 0; s < numStates; ++s)
        {
            int32_t index = 0;
            RenderState* rs = nullptr;
            if (!r.I32(index) || !renderState(index, false, rs))
                return Warn("render-state index out of range");
            // A state the effect does not take is logged and left out; the file is still accepted.
            if (!effect.AddRenderState(rs))
                LogPrintf("WARNING: Failed to insert state (%s) to effect (%s)..", rs->GetName(), effect.GetName());
        }
        for (RenderState*& special : effect.m_SpecialRenderStates)
        {
            int32_t index = 0;
            if (!r.I32(index) || !renderState(index, true, special))
                return Warn("special render-state index out of range");
        }
        int32_t numLods = 0;
        if (!r.I32(numLods) || numLods < 0 || numLods > MAX_NUM_LODS)
            return Warn("effect with more than 3 lods");
        for (int32_t l = 0; l < numLods; ++l)
        {
            int32_t index = 0;
            // An effect can refer to one that comes later in the file, because the whole block is
            // already allocated. There is no -1 here: each listed lod must exist.
            if (!r.I32(index) || index < 0 || index >= numEffects)
                return Warn("lod index out of range");
            effect.m_Lods[l] = &arena.Effects[size_t(index)];
        }
        effect.m_NumLods = numLods;
        int32_t numConditions = 0;
        if (!r.Count(numConditions, 8))
            return Warn("broken effect record");
        for (int32_t c = 0; c < numConditions; ++c)
        {
            uint32_t value = 0;
            int32_t index = 0;
            if (!r.U32(value) || !r.I32(index) || index < 0 || index >= numEffects)
                return Warn("condition shader index out of range");
            // emplace keeps the first effect for a value; a duplicate is logged and dropped.
            if (!effect.m_Conditions.emplace(value, &arena.Effects[size_t(index)]).second)
                LogPrintf("WARNING: Failed to insert %d condition shader to effect (%s)", int(c), effect.GetName());
        }
    }

    // The file is whole: it replaces the alias table, the parameters and the arena.
    Registry::Aliases() = std::move(aliases);
    if (g_pShaderParameters != nullptr)
        g_pShaderParameters->Commit(params);
    std::vector<Effect*>& loaded = Registry::LoadedEffects();
    // Reserved before the arena moves in, so the push_back calls below do not reallocate.
    loaded.reserve(loaded.size() + size_t(numEffects));
    // The move hands over the blocks without moving their contents, so the pointers among effects,
    // states and passes stay valid. The local arena no longer owns them afterwards, hence the loop
    // goes through current.
    current = std::move(arena);
    for (int32_t i = 0; i < numEffects; ++i)
    {
        Effect& effect = current.Effects[size_t(i)];
        effect.Validate();
        // As a compiled effect is held: by the registry and once more.
        effect.AddRef();
        loaded.push_back(&effect);
    }
    return true;
}

} // namespace Shader

} // namespace Vesk
