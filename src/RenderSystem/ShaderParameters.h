// The shader parameters: the one process-wide table of named values that effects feed into
// shader constants, device states and textures (floats, four-float vectors, integers, float
// arrays and samplers), and the texture tables that samplers read. Effect text declares them,
// the shader arena restores them in one block, passes read them when they are applied, and the
// game and the world write their values every frame through g_pShaderParameters. A parameter is
// known by its index in its own table; indices stay valid until the table is cleared.
#pragma once

#include "Core/BufString.h"
#include "Core/VeskArray.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vesk
{

namespace Shader
{

// Texture tables a sampler can read.
static constexpr uint32_t TEXTURE_NUMBER_SLOTS = 4;
// Entries of the core, material and object tables.
static constexpr uint32_t TEXTURE_NUMBER_IDS = 8;
// Constant textures loaded by file name, the null entry at index 0 included.
static constexpr int32_t MAX_CONST_TEXTURES = TextureArray::MAX_NUM_TEXTURES;

enum TextureSlot : uint16_t
{
    SLOT_CORE = 0,     // the core table the game sets by id
    SLOT_CONST = 1,    // a constant texture loaded from a file
    SLOT_MATERIAL = 2, // the material's table, given when a pass is applied for a material
    SLOT_OBJECT = 3,   // the drawn object's table
};

// A slot word of effect text: slot id in the low 16 bits, texture index in the high 16 bits;
// -1 names a constant texture from a file.
inline constexpr int32_t MakeSlotWord(uint32_t slot, uint32_t index)
{
    return int32_t((index << 16) | (slot & 0xFFFF));
}
static constexpr int32_t SLOT_WORD_FILE = -1;

struct FloatParam
{
    BufString<32, 0> Name;
    float Value = 0.0f;
};

// float2, float3 and float4 declarations alike; missing components are 0.
struct Float4Param
{
    BufString<32, 0> Name;
    float Value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct IntParam
{
    BufString<32, 0> Name;
    int32_t Value = 0;
};

// Data that the parameter's user provides (not owned): Count floats at Data.
struct ArrayParam
{
    BufString<32, 0> Name;
    int32_t Count = 0;
    const float* Data = nullptr;
};

struct Sampler
{
    BufString<32, 0> Name;
    int32_t StateSet = -1;     // the render server's sampler-state set, -1 for none
    uint16_t SlotId = 0;       // which texture table
    uint16_t TextureIndex = 0; // the entry in that table
};

// What an arena parameter block holds, read and checked but not yet in the table.
struct StagedParameters;

class Parameters
{
public:
    Parameters();
    ~Parameters();
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    // Lookups in table order, names compared exactly; -1 (or null) when absent.
    int32_t FindFloatIndex(const char* name) const;
    int32_t FindIndex(const char* name) const; // float4 records
    int32_t FindIntIndex(const char* name) const;
    int32_t FindArrayIndex(const char* name) const;
    int32_t FindSamplerIndex(const char* name) const;
    Sampler* FindSampler(const char* name);

    // Append a record and return its index (no look-up of an existing name).
    int32_t AddFloat(const char* name, float value);
    int32_t AddFloat4(const char* name, const float* value);
    int32_t AddInt(const char* name, int32_t value);
    int32_t AddArray(const char* name, int32_t count, const float* data);
    // A sampler with the state set; its texture is placed by SetSamplerTexture.
    int32_t AddSampler(const char* name, int32_t stateSet, int32_t slotWord, const char* textureFile);
    // Slot word -1: a constant texture loaded from the file (the null texture when it cannot be
    // had); otherwise the slot and index of the word. A slot above 3 or an index above 7 is
    // reported and the sampler reads the null constant texture instead.
    void SetSamplerTexture(int32_t index, int32_t slotWord, const char* textureFile);

    // Empties every table; one null constant texture remains.
    void Clear();
    // Restores the whole table from an arena parameter block that ends no later than end. Null,
    // with the table unchanged, when the block is broken; else the position just past it.
    const uint8_t* Load(const uint8_t* block, const uint8_t* end);
    // The two halves of Load, for a caller that must check more before the table changes:
    // Stage reads and checks a block, Commit replaces the table's contents by it.
    static const uint8_t* Stage(const uint8_t* block, const uint8_t* end, StagedParameters& staged);
    void Commit(StagedParameters& staged);

    // The records, by index (index errors are reported as "index < Size()").
    FloatParam& GetFloat(uint32_t index) { return m_FloatParams[index]; }
    Float4Param& GetFloat4(uint32_t index) { return m_Float4Params[index]; }
    IntParam& GetInt(uint32_t index) { return m_IntParams[index]; }
    ArrayParam& GetArray(uint32_t index) { return m_ArrayParams[index]; }
    Sampler& GetSampler(uint32_t index) { return m_Samplers[index]; }
    const FloatParam& GetFloat(uint32_t index) const { return m_FloatParams[index]; }
    const Float4Param& GetFloat4(uint32_t index) const { return m_Float4Params[index]; }
    const IntParam& GetInt(uint32_t index) const { return m_IntParams[index]; }
    const ArrayParam& GetArray(uint32_t index) const { return m_ArrayParams[index]; }
    const Sampler& GetSampler(uint32_t index) const { return m_Samplers[index]; }
    uint32_t GetNumFloats() const { return m_FloatParams.Size(); }
    uint32_t GetNumFloat4s() const { return m_Float4Params.Size(); }
    uint32_t GetNumInts() const { return m_IntParams.Size(); }
    uint32_t GetNumArrays() const { return m_ArrayParams.Size(); }
    uint32_t GetNumSamplers() const { return m_Samplers.Size(); }
    bool IsEmpty() const;

    // The core table, set by id (an id of 8 or more is reported and ignored).
    void SetCoreTexture(uint32_t id, Texture* texture);
    Texture* GetCoreTexture(uint32_t id) const { return id < TEXTURE_NUMBER_IDS ? m_CoreTextures[id] : nullptr; }
    const TextureArray& GetConstTextures() const { return m_ConstTextures; }
    // The texture a table entry holds: core (0), constant (1) or the tables that stand for the
    // material (2) and the object (3), which are the core table outside a material or object.
    // Null for an entry the table does not have.
    Texture* GetSlotTexture(uint32_t slot, uint32_t index) const;

private:
    // A texture table: either an array of TEXTURE_NUMBER_IDS pointers or the constant textures.
    struct TextureTable
    {
        Texture* const* Table = nullptr;
        const TextureArray* Array = nullptr;
    };
    void ResetSlots();

    VArray<FloatParam> m_FloatParams{0, 4};
    VArray<Float4Param> m_Float4Params{0, 4};
    VArray<IntParam> m_IntParams{0, 4};
    VArray<ArrayParam> m_ArrayParams{0, 3};
    VArray<Sampler> m_Samplers{0, 8};
    TextureTable m_TextureSlots[TEXTURE_NUMBER_SLOTS];
    Texture* m_CoreTextures[TEXTURE_NUMBER_IDS] = {};
    TextureArray m_ConstTextures;
};

// A checked arena parameter block, ready to replace the table.
struct StagedParameters
{
    struct StagedSampler
    {
        std::string Name;
        uint16_t SlotId = 0;
        uint16_t TextureIndex = 0;
        SamplerState States;
    };
    std::vector<FloatParam> Floats;
    std::vector<Float4Param> Float4s;
    std::vector<IntParam> Ints;
    std::vector<std::string> Arrays;
    std::vector<StagedSampler> Samplers;
    std::vector<std::string> ConstTextures; // non-empty names in file order
};

// The process-wide parameters (set when the effect system's global objects are built).
extern Parameters* g_pShaderParameters;

} // namespace Shader

} // namespace Vesk
