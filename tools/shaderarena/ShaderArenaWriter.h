// A writer of shader arenas: the records of an arena (aliases, parameters, render states with
// their passes, effects) given as plain values, written in the file's layout. The pass counts and
// the size of the pass-parameter block follow from the records. The data builder writes the demo
// arena with it, and the tests write their cases (and broken ones).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vesk::ShaderArenaWriter
{

struct StateEntry
{
    uint32_t State = 0;
    uint32_t Value = 0;
};

// A sampler-state or texture-stage-state entry.
struct StageEntry
{
    uint16_t Stage = 0;
    uint16_t Type = 0;
    uint32_t Value = 0;
};

struct ConstantEntry
{
    std::array<float, 4> Value = {0.0f, 0.0f, 0.0f, 0.0f};
    uint16_t Register = 0;
    uint16_t IsPixel = 0;
};

struct LightEntry
{
    uint8_t Register = 0, LightCount = 0, LightStart = 0, Kind = 0;
};

struct DynamicEntry
{
    uint8_t Type = 0, Count = 0, Register = 0, Swizzle = 0;
    std::array<uint8_t, 4> ParamType = {0, 0, 0, 0};
    std::array<uint32_t, 4> Param = {0, 0, 0, 0};
    std::array<uint16_t, 4> Offset = {0, 0, 0, 0};
};

struct TextureEntry
{
    uint16_t Sampler = 0;
    uint16_t SamplerHandle = 0;
};

// A pass as a compiled pass holds it: arrays grouped, with their group ends.
struct PassRecord
{
    uint32_t Flags = 0;
    std::vector<StateEntry> RenderStates;
    std::vector<StageEntry> SamplerStates;
    std::vector<StageEntry> TextureStageStates;
    std::vector<ConstantEntry> Constants;
    std::vector<LightEntry> Lights;
    std::vector<DynamicEntry> Dynamic;
    int32_t PixelShaderVersion = -1;
    int32_t VertexShaderVersion = -1;
    std::string PixelShaderName;
    std::string VertexShaderName;
    uint32_t VertexFlags = 0;
    uint16_t VertexPointLights = 0;
    uint16_t VertexDirLights = 0;
    uint32_t VertexPacked = 1; // texture sets, then projectors << 8
    uint32_t PixelKey = 0;
    uint16_t DynamicGlobalEnd = 0, DynamicObjectEnd = 0, DynamicMaterialEnd = 0, SkipLights = 0;
    std::array<uint8_t, 8> LightEnds = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<TextureEntry> Textures;
    uint16_t TextureGlobalEnd = 0, TextureMaterialEnd = 0, TextureObjectEnd = 0;
};

struct RenderStateRecord
{
    std::string Name; // stored, not read back
    uint16_t Flags = 0;
    uint32_t MacroKey = 0;
    uint32_t ConditionKey = 0;
    std::vector<PassRecord> Passes;
    bool HasRestore = false;
    PassRecord Restore;
    std::array<int32_t, 3> Blend = {-1, -1, -1}; // AlphaTest, AlphaBlend, Additive
};

struct EffectRecord
{
    std::string Name;
    int32_t AliasIndex = -1;
    uint32_t Key = 0;
    uint16_t Flags = 0;
    int32_t Default = -1;
    std::vector<int32_t> States;
    std::array<int32_t, 8> Special = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<int32_t> Lods;
    std::vector<std::pair<uint32_t, int32_t>> Conditions;
};

struct SamplerRecord
{
    std::string Name;
    uint16_t Slot = 0;
    uint16_t Index = 0;
    // Min, mag, mip filters; address U, V, W.
    std::array<uint8_t, 6> States = {255, 255, 255, 1, 1, 1};
};

struct ParamsRecord
{
    std::vector<std::pair<std::string, float>> Floats;
    std::vector<std::pair<std::string, std::array<float, 4>>> Float4s;
    std::vector<std::pair<std::string, int32_t>> Ints;
    std::vector<std::string> Arrays;
    std::vector<SamplerRecord> Samplers;
    std::vector<std::string> ConstTextures; // an empty name stands for no texture
};

struct Arena
{
    std::vector<std::pair<std::string, std::string>> Aliases; // alias, effect file
    ParamsRecord Params;
    std::vector<RenderStateRecord> RenderStates;
    std::vector<EffectRecord> Effects;
    // Added to the counts the records give, to write broken files.
    int32_t ExtraPasses = 0;
    int32_t ExtraParamBytes = 0;
    uint32_t Version = 256;
    int32_t LodSlots = 3;
    int32_t SpecialSlots = 8;
};

// The arena file's bytes.
std::string Write(const Arena& arena);

} // namespace Vesk::ShaderArenaWriter
