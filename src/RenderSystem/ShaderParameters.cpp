/*
 * Holds the named floats, vectors, integers, arrays and samplers that effects use, and resolves a
 * sampler's slot and index to a texture. Records are appended to one array per type and found
 * again by a linear search on the name, which yields the index callers work with. Samplers reach
 * textures indirectly: ResetSlots points the four slots at the core table or the constant
 * textures, and GetSlotTexture follows them. A saved block is restored in two steps: Stage reads
 * and checks it into a separate structure, then Commit replaces the live contents. Two global
 * wrappers at the end build and publish the shared instance.
 */
#include "RenderSystem/ShaderParameters.h"

#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "RenderSystem/ShaderArenaFormat.h"

#include <cstring>

namespace Vesk
{

namespace Shader
{

namespace
{

// Searches from the front, so of two records with the same name the earlier one is found and the
// later one can be reached only by its index. A null name gives -1 like a name that is absent.
template <class T> int32_t FindByName(const VArray<T>& table, const char* name)
{
    if (name == nullptr)
        return -1;
    for (uint32_t i = 0; i < table.Size(); ++i)
    {
        if (std::strcmp(table[i].Name.Get(), name) == 0)
            return int32_t(i);
    }
    return -1;
}

// Empties a table and gives its storage back, so that the next addition allocates afresh.
template <class T> void FreeTable(VArray<T>& table)
{
    // The swap leaves the old storage in the local array, which frees it on return. The grow size
    // is passed along so that the table keeps its growth step.
    VArray<T> empty(0, table.GrowSize());
    table.Swap(empty);
}

} // namespace

Parameters::Parameters()
{
    // Entry 0 is the null texture that samplers without a usable texture read, so it has to exist
    // before the first sampler is added.
    m_ConstTextures.SetCount(1);
    ResetSlots();
}

Parameters::~Parameters() = default;

void Parameters::ResetSlots()
{
    // The loop points all four slots at the core table and the line after it redirects the
    // constant slot, so the order matters. Material and object slots therefore read core textures
    // here. The entries point into this very object, which is one reason it must not be copied.
    for (uint32_t s = 0; s < TEXTURE_NUMBER_SLOTS; ++s)
        m_TextureSlots[s] = TextureTable{m_CoreTextures, nullptr};
    m_TextureSlots[SLOT_CONST] = TextureTable{nullptr, &m_ConstTextures};
}

int32_t Parameters::FindFloatIndex(const char* name) const
{
    return FindByName(m_FloatParams, name);
}

int32_t Parameters::FindIndex(const char* name) const
{
    return FindByName(m_Float4Params, name);
}

int32_t Parameters::FindIntIndex(const char* name) const
{
    return FindByName(m_IntParams, name);
}

int32_t Parameters::FindArrayIndex(const char* name) const
{
    return FindByName(m_ArrayParams, name);
}

int32_t Parameters::FindSamplerIndex(const char* name) const
{
    return FindByName(m_Samplers, name);
}

// The pointer goes into the sampler array, so an added sampler or a Clear can leave it dangling;
// keep the index for longer use.
Sampler* Parameters::FindSampler(const char* name)
{
    const int32_t i = FindSamplerIndex(name);
    return i >= 0 ? &m_Samplers[uint32_t(i)] : nullptr;
}

int32_t Parameters::AddFloat(const char* name, float value)
{
    VESK_ASSERT_TEXT(name != nullptr, "Name");
    FloatParam& p = m_FloatParams.PushBack();
    // A null name is stored as an empty one, so the record still takes its place and the returned
    // index is valid.
    p.Name = name != nullptr ? name : "";
    p.Value = value;
    return int32_t(m_FloatParams.Size() - 1);
}

int32_t Parameters::AddFloat4(const char* name, const float* value)
{
    VESK_ASSERT_TEXT(name != nullptr && value != nullptr, "Name&&Value");
    Float4Param& p = m_Float4Params.PushBack();
    p.Name = name != nullptr ? name : "";
    // A null value pointer gives four zeros; otherwise exactly four floats are read, so a shorter
    // vector must be padded by the caller.
    for (int c = 0; c < 4; ++c)
        p.Value[c] = value != nullptr ? value[c] : 0.0f;
    return int32_t(m_Float4Params.Size() - 1);
}

int32_t Parameters::AddInt(const char* name, int32_t value)
{
    VESK_ASSERT_TEXT(name != nullptr, "Name");
    IntParam& p = m_IntParams.PushBack();
    p.Name = name != nullptr ? name : "";
    p.Value = value;
    return int32_t(m_IntParams.Size() - 1);
}

int32_t Parameters::AddArray(const char* name, int32_t count, const float* data)
{
    VESK_ASSERT_TEXT(name != nullptr, "Name");
    ArrayParam& p = m_ArrayParams.PushBack();
    p.Name = name != nullptr ? name : "";
    p.Count = count;
    // Only the pointer is kept, so the data must outlive its use through this record or be
    // replaced first.
    p.Data = data;
    return int32_t(m_ArrayParams.Size() - 1);
}

int32_t Parameters::AddSampler(const char* name, int32_t stateSet, int32_t slotWord, const char* textureFile)
{
    VESK_ASSERT_TEXT(name != nullptr, "Name");
    Sampler& s = m_Samplers.PushBack();
    s.Name = name != nullptr ? name : "";
    s.StateSet = stateSet;
    const int32_t index = int32_t(m_Samplers.Size() - 1);
    // The record must already be in the array, because the texture is placed through its index.
    SetSamplerTexture(index, slotWord, textureFile);
    return index;
}

void Parameters::SetSamplerTexture(int32_t index, int32_t slotWord, const char* textureFile)
{
    VESK_ASSERT_TEXT(index >= 0 && uint32_t(index) < m_Samplers.Size(), "index < Size()");
    // The range is tested again after the assertion, so the access below does not depend on the
    // assertion stopping the program.
    if (index < 0 || uint32_t(index) >= m_Samplers.Size())
        return;
    Sampler& s = m_Samplers[uint32_t(index)];
    if (slotWord == SLOT_WORD_FILE)
    {
        // The sampler is put on the null constant texture before anything can fail, so each early
        // return below leaves it with a valid slot and index.
        s.SlotId = SLOT_CONST;
        s.TextureIndex = 0;
        // The count includes the null entry, so one file fewer than MAX_CONST_TEXTURES can be
        // loaded.
        if (m_ConstTextures.GetNumTextures() >= MAX_CONST_TEXTURES)
        {
            VESK_ASSERT_TEXT(false, "m_ConstTextures.GetNumTextures()<16");
            return;
        }
        // Without a file the sampler reads the null texture; nothing is added for it.
        if (textureFile == nullptr || textureFile[0] == '\0')
            return;
        // The index moves off 0 only when Add reports success; the new texture is then the last
        // entry.
        if (m_ConstTextures.Add(textureFile))
            s.TextureIndex = uint16_t(m_ConstTextures.GetNumTextures() - 1);
        return;
    }
    // The word is made unsigned before it is split, so a negative word cannot extend its sign into
    // the index. For example 0x00050002 gives slot 2 and index 5, while -2 gives slot 0xFFFE and
    // is refused below.
    const uint32_t slot = uint32_t(slotWord) & 0xFFFF;
    const uint32_t textureIndex = uint32_t(slotWord) >> 16;
    VESK_ASSERT_TEXT(slot < TEXTURE_NUMBER_SLOTS, "s.SlotId<TEXTURE_NUMBER_SLOTS");
    VESK_ASSERT_TEXT(textureIndex < TEXTURE_NUMBER_IDS, "s.TextureIndex<TEXTURE_NUMBER_IDS");
    if (slot >= TEXTURE_NUMBER_SLOTS || textureIndex >= TEXTURE_NUMBER_IDS)
    {
        // Refused: the sampler reads the null constant texture, never past a table.
        s.SlotId = SLOT_CONST;
        s.TextureIndex = 0;
        return;
    }
    s.SlotId = uint16_t(slot);
    s.TextureIndex = uint16_t(textureIndex);
}

bool Parameters::IsEmpty() const
{
    // The null constant texture does not count as content, and neither do core textures. A table
    // holding nothing but core textures is thus empty to Commit, which then leaves them in place.
    return m_FloatParams.Empty() && m_Float4Params.Empty() && m_IntParams.Empty() && m_ArrayParams.Empty() &&
           m_Samplers.Empty() && m_ConstTextures.GetNumTextures() <= 1;
}

void Parameters::Clear()
{
    // Shrinking to one entry drops the loaded files and keeps the null texture at index 0.
    if (m_ConstTextures.GetNumTextures() > 1)
        m_ConstTextures.SetCount(1);
    FreeTable(m_FloatParams);
    FreeTable(m_Float4Params);
    FreeTable(m_IntParams);
    FreeTable(m_ArrayParams);
    FreeTable(m_Samplers);
    // The pointers are dropped without releasing the textures, since this table does not own them.
    for (Texture*& t : m_CoreTextures)
        t = nullptr;
    ResetSlots();
}

void Parameters::SetCoreTexture(uint32_t id, Texture* texture)
{
    VESK_ASSERT_TEXT(id < TEXTURE_NUMBER_IDS, "id<TEXTURE_NUMBER_IDS");
    if (id < TEXTURE_NUMBER_IDS)
        m_CoreTextures[id] = texture;
}

Texture* Parameters::GetSlotTexture(uint32_t slot, uint32_t index) const
{
    if (slot >= TEXTURE_NUMBER_SLOTS)
        return nullptr;
    const TextureTable& t = m_TextureSlots[slot];
    // The constant slot is the one with an Array; the others have a plain table whose length is
    // checked here.
    if (t.Array != nullptr)
        return t.Array->GetTexture(int32_t(index));
    return index < TEXTURE_NUMBER_IDS ? t.Table[index] : nullptr;
}

// ---- The arena's parameter block ----

const uint8_t* Parameters::Stage(const uint8_t* block, const uint8_t* end, StagedParameters& staged)
{
    using namespace ShaderArena;
    // Starts from an empty structure, so nothing from an earlier use of it is mixed in. After a
    // failed read its contents are partial and must not be committed.
    staged = StagedParameters();
    Reader r(block, end);
    uint32_t version = 0;
    int32_t counts[5] = {};
    if (!r.Expect(TAG_PARAMS) || !r.U32(version) || version != VERSION)
        return nullptr;
    // The five counts come first and in a fixed order: floats, float4s, integers, arrays,
    // samplers. The sections below rely on these positions.
    for (int32_t& n : counts)
    {
        // The tables hold at most 65535 records each.
        if (!r.Count(n, 4, 0xFFFF))
            return nullptr;
    }
    const char* text = nullptr;
    size_t length = 0;

    // A count is compared with the bytes left before memory is reserved for it. A float record
    // takes at least 8 bytes, 4 of them the value, so with 80 bytes left a count of 11 is refused.
    // The sections below do the same with their own smallest record sizes.
    if (!r.Expect(TAG_FLOATS) || size_t(counts[0]) > r.Left() / 8)
        return nullptr;
    staged.Floats.resize(size_t(counts[0]));
    for (FloatParam& p : staged.Floats)
    {
        if (!r.String(text, length) || !r.F32(p.Value))
            return nullptr;
        p.Name = text;
    }
    if (!r.Expect(TAG_FLOAT4S) || size_t(counts[1]) > r.Left() / 20)
        return nullptr;
    staged.Float4s.resize(size_t(counts[1]));
    for (Float4Param& p : staged.Float4s)
    {
        if (!r.String(text, length))
            return nullptr;
        p.Name = text;
        for (float& v : p.Value)
        {
            if (!r.F32(v))
                return nullptr;
        }
    }
    if (!r.Expect(TAG_INTS) || size_t(counts[2]) > r.Left() / 8)
        return nullptr;
    staged.Ints.resize(size_t(counts[2]));
    for (IntParam& p : staged.Ints)
    {
        if (!r.String(text, length) || !r.I32(p.Value))
            return nullptr;
        p.Name = text;
    }
    if (!r.Expect(TAG_ARRAYS) || size_t(counts[3]) > r.Left() / 4)
        return nullptr;
    // Arrays are stored by name alone; count and data stay empty after a load until the user of
    // the array supplies them.
    staged.Arrays.resize(size_t(counts[3]));
    for (std::string& name : staged.Arrays)
    {
        if (!r.String(text, length))
            return nullptr;
        name.assign(text, length);
    }
    if (!r.Expect(TAG_SAMPLERS) || size_t(counts[4]) > r.Left() / 16)
        return nullptr;
    staged.Samplers.resize(size_t(counts[4]));
    for (StagedParameters::StagedSampler& s : staged.Samplers)
    {
        uint8_t states[6];
        if (!r.String(text, length) || !r.U16(s.SlotId) || !r.U16(s.TextureIndex) || !r.Bytes(states, 6) ||
            !r.Skip(2))
            return nullptr;
        s.Name.assign(text, length);
        // Stored min, mag, mip, then the three address modes.
        s.States.minFilter = states[0];
        s.States.magFilter = states[1];
        s.States.mipFilter = states[2];
        s.States.addressU = states[3];
        s.States.addressV = states[4];
        s.States.addressW = states[5];
    }
    int32_t numConst = 0;
    if (!r.Expect(TAG_CONST_TEXTURES) || !r.Count(numConst, 4))
        return nullptr;
    for (int32_t i = 0; i < numConst; ++i)
    {
        if (!r.String(text, length))
            return nullptr;
        // An empty name adds no entry, whether its length field is 0 or it holds only the
        // terminator.
        if (length > 0)
            staged.ConstTextures.emplace_back(text, length);
    }
    // The constant table keeps its null entry at index 0.
    if (staged.ConstTextures.size() >= size_t(MAX_CONST_TEXTURES))
    {
        LogPrintf("WARNING: Parameters:Load() -> %d constant textures, at most %d..",
                  int(staged.ConstTextures.size()), MAX_CONST_TEXTURES - 1);
        return nullptr;
    }
    // Every sampler must read an entry its table has.
    for (const StagedParameters::StagedSampler& s : staged.Samplers)
    {
        // This check has to wait until the constant textures are read, because they follow the
        // samplers in the block. With two names kept, indices 0 to 2 are valid, 0 being the null
        // entry.
        const uint32_t entries =
            s.SlotId == SLOT_CONST ? uint32_t(staged.ConstTextures.size() + 1) : TEXTURE_NUMBER_IDS;
        if (s.SlotId >= TEXTURE_NUMBER_SLOTS || s.TextureIndex >= entries)
        {
            LogPrintf("WARNING: Parameters:Load() -> Invalid slot %d or texture index %d for sampler %s..",
                      int(s.SlotId), int(s.TextureIndex), s.Name.c_str());
            return nullptr;
        }
    }
    return r.Position();
}

void Parameters::Commit(StagedParameters& staged)
{
    // Clearing also resets the core textures and makes indices taken from the old contents
    // meaningless.
    if (!IsEmpty())
    {
        LogPrintf("WARNING: Parameters:Load() -> Old parameters is erased..");
        Clear();
    }
    VESK_ASSERT_TEXT(m_FloatParams.Size() == 0, "m_FloatParams.Size() == 0");
    VESK_ASSERT_TEXT(m_Float4Params.Size() == 0, "m_Float4Params.Size() == 0");
    VESK_ASSERT_TEXT(m_IntParams.Size() == 0, "m_IntParams.Size() == 0");
    VESK_ASSERT_TEXT(m_ArrayParams.Size() == 0, "m_ArrayParams.Size() == 0");
    VESK_ASSERT_TEXT(m_Samplers.Size() == 0, "m_Samplers.Size() == 0");
    m_FloatParams.Reserve(uint32_t(staged.Floats.size()));
    for (const FloatParam& p : staged.Floats)
        m_FloatParams.PushBack(p);
    m_Float4Params.Reserve(uint32_t(staged.Float4s.size()));
    for (const Float4Param& p : staged.Float4s)
        m_Float4Params.PushBack(p);
    m_IntParams.Reserve(uint32_t(staged.Ints.size()));
    for (const IntParam& p : staged.Ints)
        m_IntParams.PushBack(p);
    m_ArrayParams.Reserve(uint32_t(staged.Arrays.size()));
    for (const std::string& name : staged.Arrays)
        m_ArrayParams.PushBack().Name = name.c_str();
    m_Samplers.Reserve(uint32_t(staged.Samplers.size()));
    VESK_ASSERT_TEXT(staged.Samplers.empty() || g_pRenderSg != nullptr, "g_pRenderSg");
    for (const StagedParameters::StagedSampler& st : staged.Samplers)
    {
        Sampler& s = m_Samplers.PushBack();
        s.Name = st.Name.c_str();
        // State sets are looked up now rather than in Stage, so checking a block needs no render
        // server. Without one the sampler gets -1, meaning no set.
        s.StateSet = g_pRenderSg != nullptr ? g_pRenderSg->FindSamplerStateSet(st.States, true) : -1;
        s.SlotId = st.SlotId;
        s.TextureIndex = st.TextureIndex;
    }
    VESK_ASSERT_TEXT(m_ConstTextures.GetNumTextures() <= 1, "m_ConstTextures.GetNumTextures() <= 1");
    // The table holds just its null entry at this point, so the first name lands at index 1, which
    // is how the staged samplers count.
    for (const std::string& name : staged.ConstTextures)
    {
        // A texture that cannot be had keeps its entry (null), so later indices keep their places.
        if (!m_ConstTextures.Add(name.c_str()))
            LogPrintf("WARNING: Failed to load const texture <%s>..", name.c_str());
    }
}

const uint8_t* Parameters::Load(const uint8_t* block, const uint8_t* end)
{
    StagedParameters staged;
    const uint8_t* next = Stage(block, end, staged);
    // The live table is touched only after the whole block has passed its checks.
    if (next != nullptr)
        Commit(staged);
    return next;
}

// ---- The global objects ----

Parameters* g_pShaderParameters = nullptr;

namespace
{

// Stores the one parameter set in g_pShaderParameters; built after it.
struct AutoAssignShaderParams
{
    AutoAssignShaderParams();
    // Code that runs later in the shutdown finds null instead of a pointer to a destroyed table.
    ~AutoAssignShaderParams() { g_pShaderParameters = nullptr; }
};

// Objects in one source file are constructed in the order of their declaration, so keep the
// parameter set above the object that reads it.
GlobalObjectWrapper<Parameters, 3> g_ShaderParameters;
GlobalObjectWrapper<AutoAssignShaderParams, 3> g_AutoAssignShaderParams;

AutoAssignShaderParams::AutoAssignShaderParams()
{
    g_pShaderParameters = g_ShaderParameters.Get();
}

} // namespace

} // namespace Shader

} // namespace Vesk
