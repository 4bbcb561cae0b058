// The effect parser: the reader of effect text. The core's text parser preprocesses, tokenizes
// and evaluates an effect file and calls this reader for every block, statement and unresolved
// word; the reader builds an effect (its render states, passes, samplers, lods, condition
// shaders and variable declarations), a render state (render-state files), or only the global
// parameters (the shader list's "common" file). One parser serves one compile; a compile that
// meets a nested effect or render-state file builds a parser of its own for it.
#pragma once

#include "Core/BufString.h"
#include "Core/FXParser.h"

#include <cstdint>

namespace Vesk
{

namespace Shader
{

class Effect;
class Parameters;
class Pass;
class RenderState;
struct StateName;

class Parser : public IFXParserReader
{
public:
    // Saved block kinds: blocks nested deeper are refused (and their contents skipped).
    static constexpr int32_t MAX_LOAD_STACK = 16;

    enum BlockKind : int32_t
    {
        BLOCK_IGNORED = 0,
        BLOCK_EFFECT = 1,
        BLOCK_RENDERSTATE = 2,
        BLOCK_SAMPLER = 3,
        BLOCK_CONDITION = 4,
        BLOCK_PASS = 5,
    };

    Parser();
    ~Parser() override;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Compiles an effect file into the effect for a variant key (the macro set is rewritten to
    // the key for the parse and back afterwards); with no effect only the file's declarations
    // and compile macros count.
    bool CompileShader(const char* path, Effect* effect, uint32_t key, Parameters* params, IFXParserMacros* macros);
    // Compiles a render-state file into the render state, whose top level is the file's.
    bool CompilerRenderState(const char* path, RenderState* rstate, Parameters* params, IFXParserMacros* macros,
                             uint32_t macroKey);

    // The variant key a macro set describes, and the set rewritten to describe a key.
    static uint32_t KeyFromMacros(const IFXParserMacros& macros);
    static void WriteKeyToMacros(uint32_t key, IFXParserMacros& macros);

    // Blocks refused for nesting too deep in the last compile, counted with what they held.
    int32_t GetRefusedBlocks() const { return m_RefusedTotal; }

    // ---- The text parser's reader ----
    int32_t OnNewBlock(const char* type, const char* name) override;
    void OnEndBlock(const char* type, const char* name, int32_t handle) override;
    void OnCommand(const char* name, const char* const* args, int32_t count) override;
    int32_t OnValue(const char* type, const char* name, const int32_t* size, const FXParser::Param* params,
                    int32_t count) override;
    void OnAnnotation(int32_t, const char*, const char*, int32_t, const FXParser::Param*, int32_t) override {}
    int32_t ResolveFormula(const char* const* tokens, int32_t count) override;
    void OnError(const char* message) override;
    int32_t ResolveName(const char* typeName, const char* name, float* f, int32_t* i) override;
    bool WantsNameResolution() override;
    const char* ResolveIncludePath(const char* name) override;

    // What a pass key is (its class is kept for the statement once a value word classified it).
    enum KeyClass : int32_t
    {
        KEY_UNKNOWN,
        KEY_TEXTURE,
        KEY_PS_CONSTANT,
        KEY_VS_CONSTANT,
        KEY_TEXTURE_STAGE,
        KEY_SAMPLER_STATE,
        KEY_RENDER_STATE,
        KEY_VERTEX_SHADER,
        KEY_PIXEL_SHADER,
        KEY_MULTIPLE_LIGHTS,
        KEY_SKIP_LIGHTS,
        KEY_USE_LIGHT_COLOR0,
        KEY_MULTIPLE_LIGHTS_STATES,
    };
    struct KeyInfo
    {
        KeyClass Class = KEY_UNKNOWN;
        const StateName* State = nullptr; // the device state of state keys
    };
    static KeyInfo ClassifyKey(const char* key, bool hasIndex, bool hasNoIndex);

    // A parameter reference resolved: source (a Pass::DSTATE_PARAM_ value, or 7..10 for the
    // light position, diffuse, specular and attenuation constants), handle and swizzle.
    struct ParamRef
    {
        int32_t Source = -1;
        uint32_t Handle = 0;
        int32_t NumSwizzle = 0; // 0: no swizzle given
        uint8_t Swizzle[4] = {0, 0, 0, 0};
    };
    enum : int32_t
    {
        REF_ANY = -1,
        REF_LIGHT_POSITION = 7,
        REF_LIGHT_DIFFUSE = 8,
        REF_LIGHT_SPECULAR = 9,
        REF_LIGHT_ATTENUATION = 10,
    };
    // Resolves "name" or "name.swizzle" among the parameters (wanted: one source, or REF_ANY),
    // then the built-in constants, then a macro of the text that names a built-in constant.
    bool ResolveParamRef(const char* text, int32_t wanted, ParamRef& ref);

private:
    void Reset();
    const char* FileName() const;
    void PushKind(int32_t kind);
    void FileRenderState(RenderState* rstate, const char* name);
    void SetBlendVariant(RenderState* owner, const char* name, RenderState* variant);
    RenderState* LoadRenderStateFile(const char* file, const FXParser::Param* params, int32_t count);
    void EndSampler();
    void EndPass();

    // Keys of each block kind.
    void EffectKey(const char* type, const char* name, const FXParser::Param* params, int32_t count);
    void RenderStateKey(const char* type, const char* name, const FXParser::Param* params, int32_t count);
    void SamplerKey(const char* type, const FXParser::Param* params, int32_t count);
    void ConditionKey(const char* type, const FXParser::Param* params, int32_t count);
    void ShaderKey(const char* name, const FXParser::Param* params, int32_t count);
    void CompileMacros(const FXParser::Param* params, int32_t count);
    void Declare(const char* type, const char* name, const FXParser::Param* params, int32_t count);

    // Pass statements.
    void PassKey(const char* type, const int32_t* size, const FXParser::Param* params, int32_t count);
    void PassDeviceState(const KeyInfo& key, int32_t kind, uint32_t index, const FXParser::Param* params,
                         int32_t count);
    void PassTexture(int32_t stage, const FXParser::Param* params, int32_t count);
    void PassShader(bool pixel, const FXParser::Param* params, int32_t count);
    void PassConstant(bool pixel, int32_t reg, const FXParser::Param* params, int32_t count);
    int32_t ResolvePassWord(const char* key, const char* word, int32_t* out);

    int32_t m_BlockKind = BLOCK_IGNORED;
    FXParser* m_FXParser = nullptr;
    IFXParserMacros* m_Macros = nullptr; // the set the text parser runs with
    Effect* m_Shader = nullptr;
    RenderState* m_RenderState = nullptr;
    RenderState* m_BlendRenderState = nullptr;
    Pass* m_Pass = nullptr;
    bool m_IsRestorePass = false;
    Parameters* m_Params = nullptr;
    int32_t m_KindStack[MAX_LOAD_STACK] = {};
    int32_t m_Stack = 0;
    // Depth of blocks inside a refused block, and how many were refused in all.
    int32_t m_RefusedDepth = 0;
    int32_t m_RefusedTotal = 0;
    // The last key classified by a value word, valid for its statement only.
    const char* m_CachedKey = nullptr;
    KeyInfo m_CachedClass;
    IFXParserMacros m_CompileMacros;
    int32_t m_CompileMacrosKey = 0;
    // The sampler being read.
    BufString<32, 0> m_SamplerName;
    BufString<32, 0> m_SamplerTexture;
    int32_t m_SamplerSlot = -1;
    uint16_t m_SamplerStates[6] = {}; // min, mag, mip filters; address U, V, W
    bool m_SamplerHasName = false;
    bool m_SamplerHasTexture = false;
    // The name of the blend block being read.
    BufString<32, 0> m_BlendName;
    // The render state a render-state file is compiled into (the caller's).
    RenderState* m_RootRenderState = nullptr;
    // An include path resolved for the text parser.
    BufString<32, 0> m_IncludePath;
    // The macro set of a compile that was given none.
    IFXParserMacros m_OwnMacros;
};

} // namespace Shader

} // namespace Vesk
