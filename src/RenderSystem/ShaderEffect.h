// Effects: the renderer's unit of shading. An effect is a named, reference-counted object that
// holds render states filed under condition keys, up to eight special render states for special
// rendering modes, up to three lower levels of detail and a set of condition shaders that take
// its place for objects carrying a condition value. Effects are compiled from effect text or
// read ready-made from the shader arena, and kept in one process-wide registry: the shader
// list's aliases name effect files, FindEffect shares one effect per alias and variant key, and
// the device sweeps reach every loaded effect once.
#pragma once

#include "Core/BufString.h"
#include "Core/RefClass.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace Vesk
{

class IFXParserMacros;

namespace Shader
{

class Parameters;
class RenderState;

static constexpr int32_t MAX_NUM_LODS = 3;
static constexpr int32_t MAX_NUM_SPECIAL_RSTATES = 8;
static constexpr int32_t MAX_NUM_SHADER_CONDITION_MASK = 16;

// Bits of a variant key.
static constexpr uint32_t KEY_SKINNED_2 = 0x1; // "SHADER_SKINNED" "2"
static constexpr uint32_t KEY_SKINNED_3 = 0x2; // "3"
static constexpr uint32_t KEY_SKINNED_4 = 0x4; // "4"
static constexpr uint32_t KEY_SKIN_MASK = 0x7;
static constexpr uint32_t KEY_ALPHATEST = 0x8; // "SHADER_ALPHATEST" defined and not "0"
// Bits 16 and up: the registered shader condition masks.

class Effect : public RefClass
{
public:
    // Flags.
    static constexpr uint16_t F_USE_ENV_SAMPLES = 0x01;
    static constexpr uint16_t F_USE_REFRACT_TEXTURE = 0x02;
    static constexpr uint16_t F_USE_TANGENT_SPACE = 0x04;
    static constexpr uint16_t F_VALIDATED = 0x08;
    static constexpr uint16_t F_USE_HARD_REFRACTION = 0x10;

    // Special render states by id (7 has no name: only the shader arena fills it).
    enum : int32_t
    {
        SPECIAL_ZDEPTH = 0,
        SPECIAL_SHADOWMAP = 1,
        SPECIAL_RECEIVE_PROJECTED_SHADOW = 2,
        SPECIAL_PROJECTED_SHADOW = 3,
        SPECIAL_SHADOWMASK = 4,
        SPECIAL_SHADOWMASK_OMNI = 5,
        SPECIAL_SELECTED = 6,
        NUM_NAMED_SPECIALS = 7,
    };
    static const char* const s_SpecialNames[NUM_NAMED_SPECIALS];
    // The special id of a render-state name (ASCII letters without case), -1 for none.
    static int32_t FindSpecialId(const char* name);

    Effect() = default;
    ~Effect() override;
    // Leaves the registry, then deletes the effect (an arena effect is never deleted).
    void DeleteThis() override;

    // Files the render state under its condition key, taking over the caller's reference;
    // false, and nothing filed, when the key is taken.
    bool AddRenderState(RenderState* rstate);
    // Adds a reference to the new default and releases the previous one.
    void SetDefaultRenderState(RenderState* rstate);
    // The first render state in key order with this name (ASCII letters without case).
    RenderState* FindRenderState(const char* name) const;
    RenderState* GetDefaultRenderState() const { return m_DefaultRenderState; }
    RenderState* GetSpecialRenderState(int32_t specialId) const;
    // Replaces the special render state of an id, taking over the caller's reference.
    void SetSpecialRenderState(int32_t specialId, RenderState* rstate);

    // Checks and prepares every render state once (the render states that fail to check are
    // logged); then the lods and the condition shaders. Always true.
    bool Validate();
    void ReleaseDeviceObjects(uint16_t stamp);
    void RestoreDeviceObjects(uint16_t stamp);

    int32_t GetNumLods() const { return m_NumLods; }
    Effect* GetLod(int32_t index) const;
    // Appends a lower level of detail, taking over the caller's reference; false (nothing
    // taken) when three are there.
    bool AddLod(Effect* lod);
    // The condition shader of a value, or null.
    Effect* GetConditionShader(uint32_t value) const;

    // What a draw uses: the condition shader of a non-zero condition value the effect has,
    // then the level of detail (0 the effect itself, beyond the last lod the last one).
    Effect* Select(uint32_t conditionValue, int32_t lodLevel);
    // The render state of a draw: the special render state of a special mode (specialId >= 0),
    // else the one filed under the condition key, else, for a key with point lights, the one
    // filed under the key with them cleared and multiple lights set, else the default; a blend
    // mode (0..2) picks the chosen render state's variant when it has one.
    RenderState* SelectRenderState(uint32_t conditionKey, int32_t specialId, int32_t blendMode) const;

    const char* GetName() const { return m_Name.Get(); }
    uint32_t GetKey() const { return m_Key; }
    uint16_t GetFlags() const { return m_Flags; }
    int32_t GetAliasIndex() const { return m_AliasIndex; }
    bool IsArenaEffect() const { return m_InArena; }
    // The arena frees its effects with its blocks, whoever still holds them.
    void ForgetReferences() { m_nRefCount = 0; }

    std::map<uint32_t, RenderState*> m_StateMap;
    std::map<uint32_t, Effect*> m_Conditions;
    uint16_t m_Flags = 0;
    uint16_t m_VisitStamp = 0;
    Effect* m_Lods[MAX_NUM_LODS] = {};
    int32_t m_NumLods = 0;
    uint32_t m_Key = 0;
    RenderState* m_SpecialRenderStates[MAX_NUM_SPECIAL_RSTATES] = {};
    BufString<32, 0> m_Name;
    RenderState* m_DefaultRenderState = nullptr;
    int32_t m_AliasIndex = -1;
    // Read from the shader arena: its links hold no references and it lives until ClearAll.
    bool m_InArena = false;
};

// A record of the alias table: an alias (at most 23 characters) and the effect file it names.
struct ShaderAlias
{
    static constexpr size_t MAX_ALIAS_LENGTH = 23;
    char Alias[MAX_ALIAS_LENGTH + 1] = {};
    BufString<32, 0> File;
};

// Reads the shader list: the aliases of the block's "shader" keys and the parameters of its
// "common" file. False when the file or the block is missing (the alias table stays as it was).
bool Initialize(const char* path, const char* blockName);
// The effect of an alias for a variant key, with one reference added for the caller; compiled
// from the alias's file when it is not loaded yet. Null for an unknown alias or a file that
// does not compile.
Effect* FindEffect(const char* alias, uint32_t key);
// The shared effect of a file and key with a reference for the caller, compiled when absent
// (macros: the set to compile with, null for the global set emptied first).
Effect* CompileShader(const char* fileName, uint32_t key, IFXParserMacros* macros);
// Registers a new empty effect (a name that exists already is reported and made again).
Effect* CreateEmptyShader(const char* name, uint32_t key);
int32_t GetNumLoadedEffects();
Effect* GetLoadedEffect(int32_t index);
// Takes an effect out of the registry and drops the registry's reference (the render server's
// default effect goes with its server).
void ReleaseRegisteredEffect(Effect* effect);
// Registers the macro that a condition mask of variant keys stands for (at most 16).
void RegisterShaderCondition(const char* name, uint32_t mask);
int32_t GetNumShaderConditions();
const char* GetShaderConditionName(int32_t index);
uint32_t GetShaderConditionMask(int32_t index);
// The mask of a registered condition macro, 0 for none.
uint32_t FindShaderConditionMask(const char* name);
int32_t GetNumShaderAliases();
const ShaderAlias* GetShaderAlias(int32_t index);
// Releases the registry's effects, clears the parameters and the global macro set and frees the
// alias table and the arena.
void ClearAll();
// Loads the shader arena: the file's bytes and their count. False, with the alias table, the
// parameters, the arena and the registry as they were, when the file is refused.
bool LoadShaderArena(const void* data, size_t size);

} // namespace Shader

// The render server's default effect "_defaultShader": one render state "RS_Default" of one pass
// that draws with the fixed stages (texture times diffuse, no blending, no alpha test). Null when
// the effect cannot be made.
Shader::Effect* RenderServer_CreateDefaultShader();

} // namespace Vesk
