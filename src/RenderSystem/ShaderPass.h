// A shader pass: one drawing pass of a render state, everything the device must be told before
// the geometry of the pass is drawn. Fixed device settings (render, sampler and texture-stage
// states and constant shader registers) are recorded once into a state block and replayed with
// one call; the pass binds its vertex and pixel programs, feeds sampler stages from sampler
// parameters, and applies dynamic states (device states and shader constants read from the
// shader parameters, the material or the drawn object) and light streams (constant registers
// loaded from the light arrays). Entries are grouped by the level at which their values change,
// so that Apply, ApplyMaterialParameters, ApplyObjectParameters and SetLights each walk one
// contiguous range.
#pragma once

#include "Core/Array.h"
#include "Core/BufString.h"
#include "RenderSystem/Shaders.h"

#include <cstdint>

class IDirect3DStateBlock9;

namespace Vesk
{

class Texture;

namespace ShaderArena
{
class Reader;
}

namespace Shader
{

class Parameters;
struct Sampler;

// Texture bindings a pass can hold.
static constexpr uint32_t MAX_TEXTURE_STAGE = 6;
// Sampler stages a binding can name.
static constexpr uint32_t MAX_SAMPLER_COUNT = 16;
// Floats of the material's and of the object's constant blocks.
static constexpr uint32_t MATERIAL_CONSTANT_FLOATS = 16;
static constexpr uint32_t OBJECT_CONSTANT_FLOATS = 32;
// A version word of -1: the pass leaves the device's shader of that kind alone.
static constexpr int32_t SHADER_VERSION_NONE = -1;

class Pass
{
public:
    // Flags.
    static constexpr uint32_t F_RECORD_STATES = 0x1;    // the state block must be recorded again
    static constexpr uint32_t F_ACQUIRE_PS = 0x2;       // the pixel shader must be acquired again
    static constexpr uint32_t F_ACQUIRE_VS = 0x4;       // the vertex shader must be acquired again
    static constexpr uint32_t F_GROUP_TEXTURES = 0x8;   // texture bindings changed
    static constexpr uint32_t F_GROUP_DYNAMIC = 0x10;   // dynamic states changed
    static constexpr uint32_t F_MATERIAL_LEVEL = 0x20;  // has material textures or dynamic states
    static constexpr uint32_t F_OBJECT_LEVEL = 0x40;    // has object textures or dynamic states
    static constexpr uint32_t F_GROUP_LIGHTS = 0x80;    // light streams changed
    static constexpr uint32_t F_HAS_LIGHTS = 0x100;     // has light streams
    static constexpr uint32_t F_HAS_SPECULAR = 0x200;   // has specular-colour light streams
    static constexpr uint32_t F_MULTIPLE_LIGHTS = 0x400; // drawn again for each further light
    static constexpr uint32_t F_NO_MULTIPLE_LIGHT_STATES = 0x800; // those draws keep the blend states
    static constexpr uint32_t F_LOCKED = 0x1000;        // arena pass: the add operations refuse
    static constexpr uint32_t F_USE_LIGHT_COLOR0 = 0x2000;

    // Dynamic-state types.
    enum : uint8_t
    {
        DSTATE_RENDERSTATE = 0, // render state Param[1] := integer parameter Param[0]
        DSTATE_TEXTURESTAGE = 1, // texture-stage state Param[1] of stage Param[2]
        DSTATE_SAMPLER = 2,      // sampler state Param[1] of sampler Param[2]
        DSTATE_PSCONST = 3,      // pixel-shader constants from Register
        DSTATE_VSCONST = 4,      // vertex-shader constants from Register
    };
    // Sources of a dynamic value.
    enum : uint8_t
    {
        DSTATE_PARAM_FLOAT = 0,
        DSTATE_PARAM_INT = 1,
        DSTATE_PARAM_FLOAT4 = 2,
        DSTATE_PARAM_ARRAY = 3,
        DSTATE_PARAM_LITERAL = 4,
        DSTATE_PARAM_MATERIAL = 5,
        DSTATE_PARAM_OBJECT = 6,
    };
    // Light kinds of a light stream, and the bit of each in a SetLights mask (1 << kind).
    enum : uint8_t
    {
        LIGHT_POSITION = 0,
        LIGHT_DIFFUSE = 1,
        LIGHT_ATTENUATION = 2,
        LIGHT_SPECULAR = 3,
        NUM_LIGHT_KINDS = 4,
    };
    // The bytes of m_LightEnds, in their stored order.
    enum : uint8_t
    {
        END_VS_POSITION = 0,
        END_VS_DIFFUSE = 1,
        END_VS_SPECULAR = 2,
        END_VS_ATTENUATION = 3,
        END_PS_POSITION = 4,
        END_PS_DIFFUSE = 5,
        END_PS_SPECULAR = 6,
        END_PS_ATTENUATION = 7,
    };

    struct RenderState
    {
        uint32_t State = 0;
        uint32_t Value = 0;
    };
    struct SamplerState
    {
        uint16_t Sampler = 0;
        uint16_t Type = 0;
        uint32_t Value = 0;
    };
    struct TextureStageState
    {
        uint16_t Stage = 0;
        uint16_t Type = 0;
        uint32_t Value = 0;
    };
    struct ShaderConstantF
    {
        float Value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        uint16_t Register = 0;
        uint16_t IsPixel = 0;
    };
    // Before grouping Kind holds the light kind in its high four bits and 1 (pixel shader) or
    // 0 (vertex shader) in its low four bits; grouping leaves the light kind alone.
    struct LightStream
    {
        uint8_t Register = 0;
        uint8_t LightCount = 0;
        uint8_t LightStart = 0; // floats into the light array; LightStart / 4 is the first light
        uint8_t Kind = 0;
    };
    struct DynamicState
    {
        uint8_t Type = 0;
        uint8_t Count = 0; // registers, for constants taken whole from an array
        uint8_t Register = 0;
        uint8_t Swizzle = 0; // 0: the constant comes whole from one source
        uint8_t ParamType[4] = {0, 0, 0, 0};
        uint32_t Param[4] = {0, 0, 0, 0};
        uint16_t Offset[4] = {0, 0, 0, 0};
    };
    struct TextureBinding
    {
        uint16_t Sampler = 0;       // the stage
        uint16_t SamplerHandle = 0; // the sampler parameter, 0xFFFF for none
    };
    static_assert(sizeof(RenderState) == 8 && sizeof(SamplerState) == 8 && sizeof(TextureStageState) == 8 &&
                      sizeof(ShaderConstantF) == 20 && sizeof(LightStream) == 4 && sizeof(DynamicState) == 32,
                  "pass records have the sizes of their arena entries");

    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // ---- Editing (a locked pass refuses the add operations) ----

    // With replace an entry of the same state gets the new value (the flags stay as they are);
    // otherwise the entry is appended and the state block must be recorded again.
    void AddRenderState(uint32_t state, uint32_t value, bool replace);
    void AddSamplerState(uint32_t sampler, uint32_t type, uint32_t value, bool replace);
    void AddTextureStageState(uint32_t stage, uint32_t type, uint32_t value, bool replace);
    void AddPixelShaderConstant(uint32_t reg, float x, float y, float z, float w);
    void AddVertexShaderConstant(uint32_t reg, float x, float y, float z, float w);
    // Appended as the effect text gives them; grouped at the next Compile.
    void AddDynamicState(const DynamicState& state);
    void AddLightStream(const LightStream& stream);
    // A binding of the same stage gets the new sampler; otherwise one is appended (a seventh
    // stage is reported and refused).
    void SetTexture(uint32_t sampler, uint32_t samplerHandle);
    // The program's file (null or empty: none), its version word and feature key (null: the
    // default key).
    void SetPixelShader(const char* name, int32_t version, const PixelShaderKey* key);
    void SetVertexShader(const char* name, int32_t version, const VertexShaderKey* key);

    // ---- Use ----

    // Regroups what changed, acquires the shaders and records the state block. False without a
    // device or when the block cannot be recorded.
    bool Compile();
    bool Restore() { return Compile(); }
    // Drops the state block (device lost); the next Compile records it again.
    void ReleaseStateBlock();
    // Binds the shaders, replays the state block, binds the global textures and applies the
    // global dynamic states.
    void Apply();
    // The material's 16 constant floats and its texture table (either may be null only when the
    // pass has nothing of that kind at the material level).
    void ApplyMaterialParameters(const float* constants, Texture* const* textures);
    // The object's 32 constant floats and texture table; a null one is skipped.
    void ApplyObjectParameters(const float* constants, Texture* const* textures);
    // Loads the light streams of the kinds in the mask (bit 1 << kind) from data[kind], four
    // floats per light, nbLights lights in each array.
    void SetLights(uint32_t mask, const float* const* data, uint32_t nbLights);

    // The sizes of the parameter tables an arena pass may index.
    struct TableSizes
    {
        uint32_t Floats = 0, Float4s = 0, Ints = 0, Arrays = 0, Samplers = 0;
    };
    // Reads a pass record of the shader arena: its arrays are copied to the cursor in the arena's
    // pass-parameter block (which they then point into) and the cursor advances; the pass is
    // locked and marked to record its state block and acquire its shaders at first use. False
    // for a record that does not begin with its tag, runs past the file or the block, or holds
    // counts, group ends or parameter indices its tables do not have.
    bool ReadArena(ShaderArena::Reader& reader, uint32_t*& cursor, const uint32_t* end, const TableSizes& tables);

    uint32_t GetFlags() const { return m_Flags; }
    bool IsLocked() const { return (m_Flags & F_LOCKED) != 0; }
    bool UsesPrograms() const { return m_PixelShader != nullptr || m_VertexShader != nullptr; }
    IDirect3DStateBlock9* GetStateBlock() const { return m_StateBlock; }
    PixelShader* GetPixelShader() const { return m_PixelShader; }
    VertexShader* GetVertexShader() const { return m_VertexShader; }

    // The group ranges (valid after Compile).
    uint32_t GetNumDynamicStates() const { return uint32_t(m_DynamicState.Size()); }
    uint32_t GetNumTextures() const { return m_NumTextures; }
    // Light streams of one shader kind (0 vertex, 1 pixel) and light kind: [first, end).
    void GetLightRange(uint32_t pixel, uint32_t lightKind, uint32_t& first, uint32_t& end) const;

    uint32_t m_Flags = 0;
    Array<RenderState> m_RenderStates{4};
    Array<SamplerState> m_SamplerStates{5};
    Array<TextureStageState> m_TextureStageStates{8};
    IDirect3DStateBlock9* m_StateBlock = nullptr;
    Array<ShaderConstantF> m_PixelVertexConstants{4};
    Array<LightStream> m_LightParams{4};
    Array<DynamicState> m_DynamicState{6};
    int32_t m_PixelShaderVersion = SHADER_VERSION_NONE;
    int32_t m_VertexShaderVersion = SHADER_VERSION_NONE;
    PixelShader* m_PixelShader = nullptr;
    VertexShader* m_VertexShader = nullptr;
    VertexShaderKey m_VertexShaderKey;
    PixelShaderKey m_PixelShaderKey = 0;
    BufString<32, 0> m_VertexShaderName;
    BufString<32, 0> m_PixelShaderName;
    uint16_t m_DynamicGlobalEnd = 0;
    uint16_t m_DynamicObjectEnd = 0;
    uint16_t m_DynamicMaterialEnd = 0;
    uint16_t m_SkipLights = 0;
    uint8_t m_LightEnds[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    TextureBinding m_Textures[MAX_TEXTURE_STAGE];
    uint16_t m_NumTextures = 0;
    uint16_t m_TextureGlobalEnd = 0;
    uint16_t m_TextureMaterialEnd = 0;
    uint16_t m_TextureObjectEnd = 0;

private:
    bool RefuseLocked() const;
    void AddShaderConstant(bool pixel, uint32_t reg, float x, float y, float z, float w);
    void GroupDynamicStates();
    void GroupLightStreams();
    void GroupTextures();
    void AcquireShaders();
    bool RecordStateBlock();
    void BindTexture(uint32_t sampler, const Shader::Sampler& param, Texture* texture) const;
    void BindTextures(uint32_t first, uint32_t end, Texture* const* table) const;
    void ApplyDynamic(uint32_t first, uint32_t end, const float* material, const float* object) const;
    void SetConstant(const DynamicState& ds, const float* value, uint32_t count) const;
};

} // namespace Shader

} // namespace Vesk
