/*
 * Compiles effect text and render-state text into an Effect or a RenderState and fills the shared
 * parameter table on the way. An FXParser reads the file and calls back into this class:
 * OnNewBlock starts an object and pushes the block kind, OnValue hands each statement to the
 * handler for that kind, and OnEndBlock files the finished object with its owner. Objects not yet
 * filed sit in members that Reset frees. A variant key and a macro set describe the same choices,
 * and CompileShader makes them agree while it parses. Files named inside a file start nested
 * compiles, bounded by one shared depth count.
 */
#include "RenderSystem/ShaderParser.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderNames.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderParserValues.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "resvault/resvault.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Vesk
{

namespace Shader
{

namespace
{

// Nested compiles (lods, condition shaders, render-state files) deeper than this are refused, so
// that files that name each other end.
constexpr int32_t kMaxNestedCompiles = 16;
// The count is shared by all parsers, so it also bounds a chain that runs through several Parser
// objects. It is a plain integer without locking, so compiles must not run on several threads at
// once.
int32_t s_CompileDepth = 0;

// Ties the count to a scope, so every way out of a compile lowers it again. It is created after
// the limit test, so a refused compile is not counted: with 16 compiles running, the next one is
// turned away.
struct CompileDepth
{
    CompileDepth() { ++s_CompileDepth; }
    ~CompileDepth() { --s_CompileDepth; }
    CompileDepth(const CompileDepth&) = delete;
    CompileDepth& operator=(const CompileDepth&) = delete;
};

// The macro set of a compile rewritten to another variant key, and back when the compile ends.
struct MacroKeyScope
{
    // Null means that the macros were not changed and there is nothing to put back.
    IFXParserMacros* macros = nullptr;
    uint32_t previous = 0;
    ~MacroKeyScope()
    {
        // The restore goes through the key, so it touches just the macros a key can describe and
        // leaves the others in the set alone.
        if (macros != nullptr)
            Parser::WriteKeyToMacros(previous, *macros);
    }
};

void RemoveMacro(IFXParserMacros& macros, const char* name)
{
    // Repeats until the name is no longer found, so a name that was defined more than once is
    // removed completely.
    while (macros.Find(name, false) >= 0)
        macros.Undefine(name, false);
}

} // namespace

Parser::Parser() = default;

Parser::~Parser()
{
    Reset();
}

// Frees whatever an unfinished parse left behind and returns to the empty state; it runs before
// and after a compile. The root render state belongs to the caller of CompilerRenderState and must
// not be released, so both comparisons with it come before it is set to null. m_RefusedTotal is
// left alone here, which lets the total survive the final Reset of a compile.
void Parser::Reset()
{
    if (m_Pass != nullptr)
        delete m_Pass;
    m_Pass = nullptr;
    if (m_RenderState != nullptr && m_RenderState != m_RootRenderState)
        m_RenderState->Release();
    m_RenderState = nullptr;
    if (m_BlendRenderState != nullptr && m_BlendRenderState != m_RootRenderState)
        m_BlendRenderState->Release();
    m_BlendRenderState = nullptr;
    m_RootRenderState = nullptr;
    m_Stack = 0;
    m_RefusedDepth = 0;
    m_CachedKey = nullptr;
    m_IsRestorePass = false;
}

const char* Parser::FileName() const
{
    // The parser pointer is set only while a file is being parsed; outside that time messages get
    // an empty name.
    return m_FXParser != nullptr ? m_FXParser->GetFileName() : "";
}

// ---- Variant keys ----

uint32_t Parser::KeyFromMacros(const IFXParserMacros& macros)
{
    uint32_t key = 0;
    // The three skinning keys exclude one another here, and a value other than 2, 3 or 4 adds
    // nothing to the key.
    if (const char* skinned = macros.GetValue("SHADER_SKINNED", true))
    {
        if (std::strcmp(skinned, "2") == 0)
            key |= KEY_SKINNED_2;
        else if (std::strcmp(skinned, "3") == 0)
            key |= KEY_SKINNED_3;
        else if (std::strcmp(skinned, "4") == 0)
            key |= KEY_SKINNED_4;
    }
    if (macros.Find("SHADER_ALPHATEST", true) >= 0)
    {
        const char* value = macros.GetValue("SHADER_ALPHATEST", true);
        // Defined without a value counts as on, and so does a value that does not start with 0. So
        // 1 sets the bit and 0 leaves it clear.
        if (value == nullptr || value[0] != '0')
            key |= KEY_ALPHATEST;
    }
    for (int32_t i = 0; i < GetNumShaderConditions(); ++i)
    {
        // For a condition the mere presence of the macro counts, whatever its value.
        if (macros.Find(GetShaderConditionName(i), true) >= 0)
            key |= GetShaderConditionMask(i);
    }
    return key;
}

// The counterpart of KeyFromMacros: macros for bits that are clear are removed rather than set to
// 0, because KeyFromMacros takes the presence of a condition macro as on. If a key carries several
// skinning bits, the lowest count wins.
void Parser::WriteKeyToMacros(uint32_t key, IFXParserMacros& macros)
{
    if (key & KEY_SKINNED_2)
        macros.Define("SHADER_SKINNED", "2", true);
    else if (key & KEY_SKINNED_3)
        macros.Define("SHADER_SKINNED", "3", true);
    else if (key & KEY_SKINNED_4)
        macros.Define("SHADER_SKINNED", "4", true);
    else
        RemoveMacro(macros, "SHADER_SKINNED");
    if (key & KEY_ALPHATEST)
        macros.Define("SHADER_ALPHATEST", "1", true);
    else
        RemoveMacro(macros, "SHADER_ALPHATEST");
    for (int32_t i = 0; i < GetNumShaderConditions(); ++i)
    {
        const char* name = GetShaderConditionName(i);
        if (key & GetShaderConditionMask(i))
            macros.Define(name, "1", true);
        else
            RemoveMacro(macros, name);
    }
}

// ---- Compiles ----

bool Parser::CompileShader(const char* path, Effect* effect, uint32_t key, Parameters* params,
                           IFXParserMacros* macros)
{
    // The parser can be used again and again, so leftovers of an earlier compile are cleared
    // first.
    Reset();
    m_RefusedTotal = 0;
    if (s_CompileDepth >= kMaxNestedCompiles)
    {
        LogPrintf("WARNING: ShaderParser -> Files nested too deep, <%s> not compiled..", path != nullptr ? path : "");
        return false;
    }
    CompileDepth depth;
    m_BlockKind = BLOCK_EFFECT;
    m_Shader = effect;
    m_Params = params;
    // The key is stored before parsing because ShaderKey reads it while the file is parsed, as the
    // default key of nested lods.
    if (effect != nullptr)
        effect->m_Key = key;
    // Without a set from the caller the parser's own one is used, so there is always a set to
    // write the key into.
    if (macros == nullptr)
        macros = &m_OwnMacros;
    m_Macros = macros;
    // Declared before the FXParser and therefore destroyed after it, so the macros are put back
    // only once the parser that reads them is gone.
    MacroKeyScope scope;
    // The macros are rewritten only when they describe another variant. If the set has
    // SHADER_SKINNED as 2 and the key holds just KEY_ALPHATEST, SHADER_SKINNED is removed and
    // SHADER_ALPHATEST defined as 1 for the parse, and the scope brings the old choice back
    // afterwards.
    const uint32_t described = KeyFromMacros(*macros);
    if (described != key)
    {
        WriteKeyToMacros(key, *macros);
        scope.macros = macros;
        scope.previous = described;
    }
    FXParser fx;
    // Points to a local object, so it has to be set to null again before this function returns.
    m_FXParser = &fx;
    const bool ok = path != nullptr && fx.Parse(path, this, macros);
    // An effect that parsed but named no default falls back to the first entry of its state map.
    // With an empty map the default stays null and the compile still counts as successful.
    if (ok && effect != nullptr && effect->m_DefaultRenderState == nullptr)
    {
        RenderState* first = effect->m_StateMap.empty() ? nullptr : effect->m_StateMap.begin()->second;
        if (first != nullptr)
            effect->SetDefaultRenderState(first);
        LogPrintf("WARNING: ShaderParser (%s) -> Default render state not defined, use (%s)..", path,
                  first != nullptr ? first->GetName() : "null");
    }
    // Frees unfinished objects only; the effect belongs to the caller and, even after a failed
    // parse, keeps what was already filed in it.
    Reset();
    m_FXParser = nullptr;
    m_Shader = nullptr;
    m_Params = nullptr;
    m_Macros = nullptr;
    return ok;
}

bool Parser::CompilerRenderState(const char* path, RenderState* rstate, Parameters* params, IFXParserMacros* macros,
                                 uint32_t macroKey)
{
    Reset();
    m_RefusedTotal = 0;
    if (s_CompileDepth >= kMaxNestedCompiles)
    {
        LogPrintf("WARNING: ShaderParser -> Files nested too deep, <%s> not compiled..", path != nullptr ? path : "");
        return false;
    }
    CompileDepth depth;
    // The file's top level is the body of the render state itself, so parsing starts as if that
    // block were already open.
    m_BlockKind = BLOCK_RENDERSTATE;
    m_Shader = nullptr;
    m_RenderState = rstate;
    // Marks the state as the caller's, so that neither Reset nor the end of a block releases or
    // files it.
    m_RootRenderState = rstate;
    m_Params = params;
    m_Macros = macros != nullptr ? macros : &m_OwnMacros;
    FXParser fx;
    m_FXParser = &fx;
    const bool ok = path != nullptr && rstate != nullptr && fx.Parse(path, this, m_Macros);
    // The flag and the key are set even when the parse failed, so the caller has to go by the
    // return value. The macro key is only recorded here; unlike CompileShader, this function does
    // not rewrite the macros to match it.
    if (rstate != nullptr)
    {
        rstate->m_Flags |= RenderState::F_LISTED;
        rstate->m_MacroKey = macroKey;
    }
    Reset();
    m_FXParser = nullptr;
    m_Params = nullptr;
    m_Macros = nullptr;
    return ok;
}

// ---- Blocks ----

void Parser::PushKind(int32_t kind)
{
    // Saves the enclosing kind, which OnEndBlock takes back. There is no bounds check here: the
    // caller must have made sure that m_Stack is below MAX_LOAD_STACK, as OnNewBlock does at its
    // start.
    m_KindStack[m_Stack++] = m_BlockKind;
    m_BlockKind = kind;
}

// Returns 1 for a block that was pushed, skipped ones included, and -1 for a refused one.
// OnEndBlock tells them apart by that handle, so exactly the pushed blocks are popped.
int32_t Parser::OnNewBlock(const char* type, const char* name)
{
    // The block, command and value callbacks all drop m_CachedKey, so nothing kept there outlives
    // one statement.
    m_CachedKey = nullptr;
    // Inside a refused block nothing is read; its blocks are counted with it.
    if (m_RefusedDepth > 0)
    {
        // Keeps the nesting inside a refused block. If the refused block holds one more block, the
        // depth goes 1, 2 and the two ends bring it back to 0, after which reading resumes.
        ++m_RefusedDepth;
        ++m_RefusedTotal;
        return -1;
    }
    if (m_Stack >= MAX_LOAD_STACK)
    {
        m_RefusedDepth = 1;
        ++m_RefusedTotal;
        VESK_ASSERT_TEXT(false, "m_Stack<MAX_LOAD_STACK");
        return -1;
    }
    const char* blockName = name != nullptr ? name : "";
    const int32_t kind = m_BlockKind;
    int32_t next = BLOCK_IGNORED;
    if (kind == BLOCK_EFFECT && EqualsNoCase(type, "renderstate"))
    {
        RenderState* previous = m_RenderState;
        // The new state stays in m_RenderState until its block ends, and the statements and passes
        // in between go to it.
        m_RenderState = new RenderState;
        m_RenderState->SetName(blockName);
        PushKind(BLOCK_RENDERSTATE);
        if (previous != nullptr)
        {
            previous->Release();
            LogError("ShaderParser (%s) -> Inner renderstates not allowed (%s)..", FileName(), blockName);
        }
        return 1;
    }
    if (kind == BLOCK_EFFECT && EqualsNoCase(type, "sampler"))
    {
        // A sampler is gathered in members and reaches the parameter table only in EndSampler, so
        // everything a previous sampler left has to be reset here.
        m_SamplerName = blockName;
        m_SamplerHasName = blockName[0] != '\0';
        m_SamplerTexture = "";
        m_SamplerHasTexture = false;
        m_SamplerSlot = SLOT_WORD_FILE;
        // The order is min, mag, mip filter, then address U, V, W, the same as the key list in
        // SamplerKey. The starting values stand for whatever the block leaves out.
        m_SamplerStates[0] = m_SamplerStates[1] = m_SamplerStates[2] = 255;
        m_SamplerStates[3] = m_SamplerStates[4] = m_SamplerStates[5] = D3DTADDRESS_WRAP;
        // The block is pushed even without a name, so that its contents are read in their place
        // and its end is matched; EndSampler then drops it.
        PushKind(BLOCK_SAMPLER);
        if (!m_SamplerHasName)
            LogError("ShaderParser (%s) -> Name must be specified for sampler..", FileName());
        return 1;
    }
    if (kind == BLOCK_RENDERSTATE && m_RenderState != nullptr)
    {
        if (EqualsNoCase(type, "condition"))
        {
            // A condition block starts from an empty key, so a second one in the same render state
            // replaces the first instead of adding to it.
            m_RenderState->m_ConditionKey = 0;
            PushKind(BLOCK_CONDITION);
            return 1;
        }
        if (EqualsNoCase(type, "pass"))
        {
            m_Pass = new Pass;
            // Remembered until the end of the block, where EndPass decides by it whether the pass
            // becomes the restore pass or joins the ordinary ones.
            m_IsRestorePass = EqualsNoCase(blockName, "restore");
            PushKind(BLOCK_PASS);
            return 1;
        }
        // A blend block holds a render state of its own; one inside another is not read.
        if (EqualsNoCase(type, "blend") && m_BlendRenderState == nullptr)
        {
            // The owner is parked while the variant takes its place in m_RenderState, so passes
            // and statements inside the block reach the variant without special treatment. A
            // non-null m_BlendRenderState is also how other methods know that a blend block is
            // open.
            m_BlendRenderState = m_RenderState;
            m_RenderState = new RenderState;
            m_RenderState->SetName(blockName);
            m_BlendName = blockName;
            PushKind(BLOCK_RENDERSTATE);
            if (blockName[0] == '\0')
                LogError("ShaderParser (%s) -> Unknown blend render state (%s) specified..", FileName(),
                         m_BlendRenderState->GetName());
            return 1;
        }
    }
    // Unknown here: skipped to its end. Blocks inside a skipped block are skipped quietly.
    if (kind != BLOCK_IGNORED)
        LogPrintf("ShaderParser (%s) -> Unknown block (%s)..", FileName(), type != nullptr ? type : "");
    // A skipped block is pushed like any other so that its end finds a matching entry. The blocks
    // inside it match no case above and are skipped in turn.
    PushKind(next);
    return 1;
}

void Parser::OnEndBlock(const char*, const char*, int32_t handle)
{
    m_CachedKey = nullptr;
    if (handle == -1)
    {
        // A refused block pushed nothing.
        if (m_RefusedDepth > 0)
            --m_RefusedDepth;
        return;
    }
    switch (m_BlockKind)
    {
    case BLOCK_RENDERSTATE:
        // This test comes first because blend blocks are pushed as render states too. While an
        // owner is parked, the render state that ends is the blend variant.
        if (m_BlendRenderState != nullptr)
        {
            RenderState* owner = m_BlendRenderState;
            RenderState* variant = m_RenderState;
            m_BlendRenderState = nullptr;
            m_RenderState = owner;
            if (variant != nullptr)
            {
                // The variant takes the owner's key as it stands now, so a condition block has to
                // come before the blend block to have an effect on it.
                variant->m_ConditionKey = owner->m_ConditionKey;
                SetBlendVariant(owner, m_BlendName.Get(), variant);
            }
        }
        else if (m_RenderState != nullptr && m_RenderState != m_RootRenderState)
        {
            RenderState* rs = m_RenderState;
            // The member is cleared before filing, since FileRenderState takes over the reference
            // and Reset must not release it a second time.
            m_RenderState = nullptr;
            FileRenderState(rs, rs->GetName());
        }
        break;
    case BLOCK_SAMPLER:
        EndSampler();
        break;
    case BLOCK_PASS:
        EndPass();
        break;
    default:
        break;
    }
    VESK_ASSERT_TEXT(m_Stack > 0, "m_Stack>0");
    // Goes back to the kind of the enclosing block, so later statements are read by its rules
    // again.
    if (m_Stack > 0)
        m_BlockKind = m_KindStack[--m_Stack];
}

// Takes over the caller's reference: the state is handed to the effect or released, and the caller
// must not release it afterwards. The name decides first whether it fills a special slot; other
// states are added under their condition key.
void Parser::FileRenderState(RenderState* rstate, const char* name)
{
    if (m_Shader == nullptr)
    {
        rstate->Release();
        VESK_ASSERT_TEXT(false, "m_Shader");
        return;
    }
    const int32_t special = Effect::FindSpecialId(name);
    if (special >= 0)
    {
        // Read before the slot is filled, because afterwards it would hold a state in either case.
        const bool duplicate = m_Shader->m_SpecialRenderStates[special] != nullptr;
        m_Shader->SetSpecialRenderState(special, rstate);
        if (duplicate)
            LogError("ShaderParser (%s) -> Duplicate special render state (%s) found..", FileName(), name);
        return;
    }
    const uint32_t key = rstate->m_ConditionKey;
    if (!m_Shader->AddRenderState(rstate))
    {
        LogPrintf("WARNING: ShaderParser (%s) -> Failed to insert render state (%s)..", FileName(), name);
        // Spells out the refused key. The low 12 bits are three four-bit counts and the top bits
        // are single flags, so 0x80000021 prints 1 point light, 2 direct lights and Shadows 1.
        LogPrintf(" PointLights       : %d", int(key & 0xF));
        LogPrintf(" DirectLights      : %d", int((key >> 4) & 0xF));
        LogPrintf(" ProjectLights     : %d", int((key >> 8) & 0xF));
        LogPrintf(" Shadows           : %d", int((key >> 31) & 1));
        LogPrintf(" ShadowMask        : %d", int((key >> 30) & 1));
        LogPrintf(" DetailEnabled     : %d", int((key >> 29) & 1));
        LogPrintf(" SphericalHarmonics: %d", int((key >> 28) & 1));
        LogPrintf(" MultipleLights    : %d", int((key >> 27) & 1));
        LogPrintf(" AmbientCube       : %d", int((key >> 26) & 1));
        LogPrintf(" LightPass         : %d", int((key >> 25) & 1));
        rstate->Release();
        return;
    }
    // The first state filed as Default wins, and a default chosen earlier by a statement is kept.
    // Special states have returned above and cannot become the default here.
    if (m_Shader->m_DefaultRenderState == nullptr && EqualsNoCase(name, "Default"))
        m_Shader->SetDefaultRenderState(rstate);
}

// Takes over the reference to the variant, from a blend block as well as from a blend file: it
// goes to the owner or, for an unknown blend name, is released.
void Parser::SetBlendVariant(RenderState* owner, const char* name, RenderState* variant)
{
    int32_t mode = -1;
    for (int32_t i = 0; i < RenderState::NUM_BLEND_STATES; ++i)
    {
        if (EqualsNoCase(name, RenderState::s_BlendNames[i]))
            mode = i;
    }
    if (mode < 0)
    {
        variant->Release();
        LogError("ShaderParser (%s) -> Unknown blend state (%s) for render state (%s)..", FileName(), name,
                 owner->GetName());
        return;
    }
    // Has to be read before SetBlendState puts the new variant there.
    const bool occupied = owner->m_BlendStates[mode] != nullptr;
    owner->SetBlendState(mode, variant);
    if (occupied)
        LogError("ShaderParser (%s) -> Unknown blend state (%s) for render state (%s)..", FileName(), name,
                 owner->GetName());
}

void Parser::EndSampler()
{
    // Nothing has been added to the table yet, so a sampler without a name or a compile without
    // parameters can simply be dropped.
    if (!m_SamplerHasName || m_Params == nullptr)
        return;
    // Record order: mag, min, mip filters, then the address modes.
    SamplerState record;
    // The gathered values start with min and mag while the first line here fills mag, hence the
    // crossed indices 1 and 0.
    record.magFilter = uint8_t(m_SamplerStates[1]);
    record.minFilter = uint8_t(m_SamplerStates[0]);
    record.mipFilter = uint8_t(m_SamplerStates[2]);
    record.addressU = uint8_t(m_SamplerStates[3]);
    record.addressV = uint8_t(m_SamplerStates[4]);
    record.addressW = uint8_t(m_SamplerStates[5]);
    VESK_ASSERT_TEXT(g_pRenderSg != nullptr, "g_pRenderSg");
    const int32_t stateSet = g_pRenderSg != nullptr ? g_pRenderSg->FindSamplerStateSet(record, true) : -1;
    const char* texture = m_SamplerHasTexture ? m_SamplerTexture.Get() : nullptr;
    // A sampler declared again is changed in place and keeps its index, so references by index go
    // on working and now read the new state set and texture.
    const int32_t index = m_Params->FindSamplerIndex(m_SamplerName.Get());
    if (index >= 0)
    {
        m_Params->GetSampler(uint32_t(index)).StateSet = stateSet;
        m_Params->SetSamplerTexture(index, m_SamplerSlot, texture);
    }
    else
        m_Params->AddSampler(m_SamplerName.Get(), stateSet, m_SamplerSlot, texture);
    // The sampler stays: it reads the null constant texture.
    if (!m_SamplerHasTexture && m_SamplerSlot == SLOT_WORD_FILE)
        LogError("ShaderParser (%s) -> Texture must be specified for sampler (%s)..", FileName(), m_SamplerName.Get());
}

void Parser::EndPass()
{
    // The pass is taken out of the member first, so from here on exactly one owner has it and
    // Reset cannot delete it again.
    Pass* pass = m_Pass;
    m_Pass = nullptr;
    if (pass == nullptr || m_RenderState == nullptr)
    {
        delete pass;
        return;
    }
    if (m_IsRestorePass)
    {
        // The first restore pass stays and a later one is deleted, the opposite of samplers and
        // variables, where the later declaration takes effect.
        if (m_RenderState->m_RestorePass != nullptr)
        {
            delete pass;
            LogError("ShaderParser (%s) -> Duplicate restore pass specified for renderstate (%s)..", FileName(),
                     m_RenderState->GetName());
            return;
        }
        m_RenderState->SetRestorePass(pass);
        return;
    }
    // Inside a blend block m_RenderState is the variant, so the pass goes there and not to the
    // owner.
    m_RenderState->AddPass(pass);
}

// ---- Statements ----

void Parser::OnCommand(const char* name, const char* const* args, int32_t count)
{
    m_CachedKey = nullptr;
    // Two words without "=": a variable declared without values.
    if (m_RefusedDepth == 0 && m_BlockKind == BLOCK_EFFECT && count == 1)
        Declare(name, args[0], nullptr, 0);
}

int32_t Parser::OnValue(const char* type, const char* name, const int32_t* size, const FXParser::Param* params,
                        int32_t count)
{
    if (m_RefusedDepth == 0 && type != nullptr)
    {
        const char* n = name != nullptr ? name : "";
        // The same key can mean different things in different blocks, so the kind of the innermost
        // open block picks the handler. Statements in skipped blocks reach the default case and
        // have no effect.
        switch (m_BlockKind)
        {
        case BLOCK_EFFECT:
            EffectKey(type, n, params, count);
            break;
        case BLOCK_RENDERSTATE:
            RenderStateKey(type, n, params, count);
            break;
        case BLOCK_SAMPLER:
            SamplerKey(type, params, count);
            break;
        case BLOCK_CONDITION:
            ConditionKey(type, params, count);
            break;
        case BLOCK_PASS:
            PassKey(type, size, params, count);
            break;
        default:
            break;
        }
    }
    m_CachedKey = nullptr;
    return -1;
}

// Tries the reserved keys first and takes everything else as a variable declaration, so an unknown
// key is reported by Declare as an unknown type.
void Parser::EffectKey(const char* type, const char* name, const FXParser::Param* params, int32_t count)
{
    if (EqualsNoCase(type, "CompileMacros"))
    {
        CompileMacros(params, count);
        return;
    }
    const bool isRenderState = EqualsNoCase(type, "renderstate");
    const bool isShader = EqualsNoCase(type, "shader");
    const char* const flagKeys[] = {"UseEnvSamples", "UseRefractTexture", "UseTangentSpace", "UseHardRefraction"};
    const uint16_t flagBits[] = {Effect::F_USE_ENV_SAMPLES, Effect::F_USE_REFRACT_TEXTURE, Effect::F_USE_TANGENT_SPACE,
                                 Effect::F_USE_HARD_REFRACTION};
    int32_t flagKey = -1;
    // The index found here selects from both arrays, so the names and the bits must stay in the
    // same order.
    for (int32_t i = 0; i < 4; ++i)
    {
        if (EqualsNoCase(type, flagKeys[i]))
            flagKey = i;
    }
    if (isRenderState || isShader || flagKey >= 0)
    {
        // Keys that fill an effect; without one (the common parameters) they are skipped.
        if (m_Shader == nullptr)
            return;
        if (flagKey >= 0)
        {
            // The statement can only switch a flag on; a false value does not clear one that an
            // earlier line set.
            if (count > 0 && IsTrue(params[0]))
                m_Shader->m_Flags |= flagBits[flagKey];
            return;
        }
        if (isShader)
        {
            if (name[0] != '\0' && count > 0 && params[0].Type == FXParser::VP_STRING)
                ShaderKey(name, params, count);
            return;
        }
        if (count == 0 || name[0] == '\0')
            return;
        // The form of the value decides: a string names a file to load as a new render state, a
        // bare word refers to a state that already exists.
        if (params[0].Type == FXParser::VP_STRING)
        {
            if (RenderState* rs = LoadRenderStateFile(StringValue(params[0]).c_str(), params, count))
                FileRenderState(rs, name);
            return;
        }
        if (params[0].Type == FXParser::VP_NAME)
        {
            const char* word = params[0].ValueS;
            if (!EqualsNoCase(name, "default"))
            {
                LogError("ShaderParser (%s) -> Failed to assign renderstate (%s = %s)", FileName(), name, word);
                return;
            }
            // Only states filed so far can be found, so the line that picks the default has to
            // come after the state it names. Ordinary states are searched before the special ones.
            RenderState* rs = m_Shader->FindRenderState(word);
            if (rs == nullptr)
            {
                const int32_t special = Effect::FindSpecialId(word);
                rs = special >= 0 ? m_Shader->m_SpecialRenderStates[special] : nullptr;
            }
            if (rs != nullptr)
                m_Shader->SetDefaultRenderState(rs);
            else
                LogPrintf("WARNING: ShaderParser (%s) -> Failed to assign default render state (%s)..", FileName(),
                          word);
        }
        return;
    }
    Declare(type, name, params, count);
}

void Parser::RenderStateKey(const char* type, const char* name, const FXParser::Param* params, int32_t count)
{
    if (m_RenderState == nullptr)
        return;
    if (EqualsNoCase(type, "CompileMacros"))
    {
        CompileMacros(params, count);
        return;
    }
    if (EqualsNoCase(type, "Name"))
    {
        // A blend variant keeps the name of its block, which OnEndBlock uses to find its blend
        // mode.
        if (m_BlendRenderState != nullptr)
            return;
        std::string joined;
        for (int32_t i = 0; i < count; ++i)
        {
            const std::string part = ValueText(params[i], "%5.4f", false);
            // The name is built from whole parts and stays below 256 characters. With 250
            // characters gathered, a part of 6 would make 256, so that part and those after it are
            // left out.
            if (joined.size() + part.size() >= 256)
                break;
            joined += part;
        }
        if (!joined.empty())
            m_RenderState->SetName(joined.c_str());
        return;
    }
    if (EqualsNoCase(type, "blend"))
    {
        if (name[0] == '\0' || count == 0 || params[0].Type != FXParser::VP_STRING)
            return;
        if (RenderState* variant = LoadRenderStateFile(StringValue(params[0]).c_str(), params, count))
            SetBlendVariant(m_RenderState, name, variant);
    }
}

void Parser::SamplerKey(const char* type, const FXParser::Param* params, int32_t count)
{
    if (EqualsNoCase(type, "Texture"))
    {
        if (count > 0 && params[0].Type == FXParser::VP_STRING)
        {
            m_SamplerTexture = StringValue(params[0]).c_str();
            m_SamplerHasTexture = true;
            // Resets the slot word, so a file given after a slot wins; in the other order the slot
            // word set below wins.
            m_SamplerSlot = SLOT_WORD_FILE;
            return;
        }
        // A part that is not given keeps its default. With index 3 alone the result is slot 2,
        // index 3, that is the word 0x00030002.
        int32_t slot = SLOT_MATERIAL;
        int32_t index = 0;
        bool given = false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (params[i].Name == nullptr || !IsNumber(params[i]))
                continue;
            if (EqualsNoCase(params[i].Name, "slot"))
            {
                slot = IntValue(params[i]);
                given = true;
            }
            else if (EqualsNoCase(params[i].Name, "index"))
            {
                index = IntValue(params[i]);
                given = true;
            }
        }
        // Without a usable slot or index the statement changes nothing, and a texture set earlier
        // stays.
        if (!given)
            return;
        // The values are tested while still signed, before MakeSlotWord packs them as unsigned
        // fields. A refused value leaves the earlier choice in force.
        if (slot < 0 || slot >= int32_t(TEXTURE_NUMBER_SLOTS))
        {
            LogError("ShaderParser (%s) -> Invalid slot number %d for sampler %s", FileName(), slot,
                     m_SamplerName.Get());
            return;
        }
        if (index < 0 || index >= int32_t(TEXTURE_NUMBER_IDS))
        {
            LogError("ShaderParser (%s) -> Invalid texture index %d for sampler %s", FileName(), index,
                     m_SamplerName.Get());
            return;
        }
        m_SamplerSlot = MakeSlotWord(uint32_t(slot), uint32_t(index));
        return;
    }
    // The position in this list is the index into m_SamplerStates, so both must keep the same
    // order.
    const char* const stateKeys[] = {"MinFilter", "MagFilter", "MipFilter", "AddressU", "AddressV", "AddressW"};
    for (int32_t i = 0; i < 6; ++i)
    {
        if (!EqualsNoCase(type, stateKeys[i]))
            continue;
        // Words for filters and address modes have been turned into integers by ResolveName before
        // they arrive here; a word it does not know fails this test and is reported.
        if (count > 0 && params[0].Type == FXParser::VP_INT)
            m_SamplerStates[i] = uint16_t(params[0].ValueI);
        else
            LogError("ShaderParser (%s) -> Invalid parameter for sampler state (%s->%s)..", FileName(),
                     m_SamplerName.Get(), type);
        return;
    }
    LogError("ShaderParser (%s) -> Unknown sampler state parameter (%s->%s)..", FileName(), m_SamplerName.Get(), type);
}

void Parser::ConditionKey(const char* type, const FXParser::Param* params, int32_t count)
{
    // Conditions in a blend block are ignored, since the variant gets its owner's key when the
    // block ends.
    if (m_RenderState == nullptr || m_BlendRenderState != nullptr || count == 0)
        return;
    uint32_t& key = m_RenderState->m_ConditionKey;
    const uint32_t value = uint32_t(IntValue(params[0]));
    const bool on = value != 0;
    struct Bit
    {
        const char* Name;
        uint32_t Mask;
    };
    // Two names, sharmonics and bump, control the same bit, so the later of the two lines decides.
    static const Bit bits[] = {{"shadows", COND_SHADOWS},         {"shadowmask", COND_SHADOWMASK},
                               {"detail", COND_DETAIL},           {"sharmonics", COND_SHARMONICS},
                               {"bump", COND_SHARMONICS},         {"multiplelights", COND_MULTIPLELIGHTS},
                               {"ambientcube", COND_AMBIENTCUBE}, {"lightpass", COND_LIGHTPASS}};
    // In this table the Mask field holds a shift, not a mask.
    static const Bit counts[] = {{"pointlights", COND_POINTLIGHTS_SHIFT},
                                 {"dirlights", COND_DIRLIGHTS_SHIFT},
                                 {"projectorlights", COND_PROJECTORS_SHIFT}};
    for (const Bit& c : counts)
    {
        if (EqualsNoCase(type, c.Name))
        {
            // Replaces one four-bit field and leaves the rest of the key. With a shift of 4, a
            // value of 3 clears bits 4 to 7 and writes 0x30. Only the low four bits of the value
            // count, so 18 is stored as 2.
            key = (key & ~(0xFu << c.Mask)) | ((value & 0xF) << c.Mask);
            return;
        }
    }
    for (const Bit& b : bits)
    {
        if (EqualsNoCase(type, b.Name))
        {
            // Writes the bit either way, so a line with 0 takes back what an earlier line in the
            // block set.
            key = on ? (key | b.Mask) : (key & ~b.Mask);
            return;
        }
    }
    if (EqualsNoCase(type, "id"))
    {
        // Replaces the whole key. Lines before this one in the block lose their effect, and lines
        // after it change the new key.
        key = value;
        return;
    }
    LogPrintf("WARNING: ShaderParser (%s) -> Unknown render state condition (%s)..", FileName(), type);
}

// Gives back a render state for the caller to file, or null after a path that is too long or a
// load that failed. Callers pass the result to FileRenderState or SetBlendVariant, which take over
// the reference.
RenderState* Parser::LoadRenderStateFile(const char* file, const FXParser::Param* params, int32_t count)
{
    const bool fits = std::strlen(file) < 256;
    VESK_ASSERT_TEXT(fits, "strlen(File)<256");
    if (!fits)
        return nullptr;
    BufString<32, 0> path;
    ResolvePathTo(file, path);
    bool useMacros = false;
    // Starts at 1 because the first parameter is the file. The option counts only when spelled
    // exactly UseMacros and given a nonzero integer.
    for (int32_t i = 1; i < count; ++i)
    {
        if (params[i].Name != nullptr && std::strcmp(params[i].Name, "UseMacros") == 0 &&
            params[i].Type == FXParser::VP_INT && params[i].ValueI != 0)
            useMacros = true;
    }
    // By default the file is compiled with the macros of the current compile and key 0. With
    // UseMacros the set gathered by CompileMacros and its key are used instead, and a key of 0
    // there means that no macros are passed.
    IFXParserMacros* macros = m_Macros;
    uint32_t key = 0;
    if (useMacros)
    {
        key = uint32_t(m_CompileMacrosKey);
        macros = key != 0 ? &m_CompileMacros : nullptr;
    }
    RenderState* rs = GetOrLoadRenderState(path.Get(), m_Params, macros, key);
    if (rs == nullptr)
        LogPrintf("WARNING: ShaderParser (%s) -> Failed to load render state (%s)..", FileName(), path.Get());
    return rs;
}

// EffectKey has already made sure that there is an effect and that the first parameter is a
// string; this method relies on both.
void Parser::ShaderKey(const char* name, const FXParser::Param* params, int32_t count)
{
    const bool fits = std::strlen(params[0].ValueS) < 256;
    VESK_ASSERT_TEXT(fits, "strlen(params[0].ValueS)<256");
    if (!fits)
        return;
    const std::string file = StringValue(params[0]);
    const bool hasSecond = count > 1 && IsNumber(params[1]);
    const uint32_t second = hasSecond ? uint32_t(IntValue(params[1])) : 0;
    bool useMacros = false;
    for (int32_t i = 1; i < count; ++i)
    {
        if (params[i].Name != nullptr && std::strcmp(params[i].Name, "UseMacros") == 0 &&
            params[i].Type == FXParser::VP_INT && params[i].ValueI != 0)
            useMacros = true;
    }
    IFXParserMacros* macros = useMacros ? &m_CompileMacros : m_Macros;
    const bool lod = EqualsNoCase(name, "lod");
    const bool condition = EqualsNoCase(name, "condition");
    // Tested before compiling, so no work is spent on a lod that could not be kept.
    if (lod && m_Shader->m_NumLods >= MAX_NUM_LODS)
    {
        LogPrintf("WARNING: ShaderParser (%s) -> Maximum number of lods already loaded.. %s skiped..", FileName(),
                  file.c_str());
        return;
    }
    // A lod uses the number after the file as its key, or the key of this effect when there is
    // none. For a condition that number, 0 when absent, is both the compile key and the key in the
    // map. ResolveName lets the text give the number as a condition name.
    uint32_t key = m_Shader->m_Key;
    uint32_t value = 0xFFFFFFFFu;
    if (lod)
        key = hasSecond ? second : m_Shader->m_Key;
    else if (condition)
        key = value = second;
    // Has to be found out before the insertion below, after which the map would contain the value
    // in either case.
    const bool duplicate = !lod && m_Shader->m_Conditions.count(value) != 0;
    Effect* compiled = Shader::CompileShader(file.c_str(), key, macros);
    if (compiled == nullptr)
        LogPrintf("WARNING: ShaderParser (%s) -> Failed to compile shader (%s)..", FileName(), file.c_str());
    else if (lod)
        m_Shader->AddLod(compiled);
    else if (!m_Shader->m_Conditions.emplace(value, compiled).second)
        compiled->Release();
    if (!lod && !condition)
        LogError("ShaderParser (%s) -> Unknown shader type (%s,%s)..", FileName(), name, file.c_str());
    else if (duplicate)
        LogError("ShaderParser (%s) -> Duplicate condition shader specified <%s>..", FileName(), file.c_str());
}

void Parser::CompileMacros(const FXParser::Param* params, int32_t count)
{
    // Each CompileMacros statement replaces the earlier set completely. Removing from the end
    // needs no renumbering of those that remain.
    while (m_CompileMacros.GetNumMacros() > 0)
        m_CompileMacros.Undefine(int32_t(m_CompileMacros.GetNumMacros() - 1), false);
    uint32_t key = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (params[i].Name == nullptr)
            continue;
        const std::string text = ValueText(params[i], "%f", true);
        m_CompileMacros.Define(params[i].Name, text.c_str(), true);
        const uint32_t weight = params[i].Type == FXParser::VP_INT ? uint32_t(params[i].ValueI) : 1u;
        // The key is a sum of name checksums, each multiplied by an integer value or by 1 for
        // other types. The order of the macros therefore does not matter: A=2, B=1 and B=1, A=2
        // both give twice the checksum of A plus that of B. The unsigned sum wraps on overflow,
        // and a macro set to 0 adds nothing.
        key += weight * VFS_GetStringLowerCRC(params[i].Name);
    }
    m_CompileMacrosKey = int32_t(key);
}

// ---- Variable declarations ----

void Parser::Declare(const char* type, const char* name, const FXParser::Param* params, int32_t count)
{
    // Without a parameter table there is nowhere to store a value, so declarations are passed over
    // silently.
    if (m_Params == nullptr)
        return;
    enum Kind
    {
        KIND_NONE,
        KIND_FLOAT,
        KIND_FLOAT4,
        KIND_INT,
        KIND_ARRAY
    };
    Kind kind = KIND_NONE;
    // Type words must match exactly, unlike the keys of the other handlers, which ignore case.
    if (std::strcmp(type, "float") == 0)
        kind = KIND_FLOAT;
    else if (std::strcmp(type, "float4") == 0 || std::strcmp(type, "float3") == 0 || std::strcmp(type, "float2") == 0)
        kind = KIND_FLOAT4;
    else if (std::strcmp(type, "int") == 0)
        kind = KIND_INT;
    else if (std::strcmp(type, "float_array") == 0)
        kind = KIND_ARRAY;
    if (kind == KIND_NONE)
    {
        LogError("ShaderParser (%s) -> Unknown parameter type (%s) specified..", FileName(), type);
        return;
    }
    if (name == nullptr || name[0] == '\0')
    {
        LogError("ShaderParser (%s) -> Name must be specified for variable (%s)..", FileName(), type);
        return;
    }
    // A component of a referenced parameter: float, integer or float4 (selected or x).
    auto scalarOf = [this](const ParamRef& ref, float& out) -> bool
    {
        // Reads the value the parameter has now, so the new variable gets a copy and does not
        // follow later changes. Sources other than the three below give false, which callers
        // report as an invalid value.
        const uint32_t c = ref.NumSwizzle > 0 ? ref.Swizzle[0] : 0;
        switch (ref.Source)
        {
        case Pass::DSTATE_PARAM_FLOAT:
            out = m_Params->GetFloat(ref.Handle).Value;
            return true;
        case Pass::DSTATE_PARAM_INT:
            out = float(m_Params->GetInt(ref.Handle).Value);
            return true;
        case Pass::DSTATE_PARAM_FLOAT4:
            out = m_Params->GetFloat4(ref.Handle).Value[c];
            return true;
        default:
            return false;
        }
    };
    switch (kind)
    {
    case KIND_FLOAT:
    {
        // Stays 0 when no value is given or the value is neither a number nor a word.
        float value = 0.0f;
        if (count > 0 && IsNumber(params[0]))
            value = FloatValue(params[0]);
        else if (count > 0 && params[0].Type == FXParser::VP_NAME)
        {
            ParamRef ref;
            if (!ResolveParamRef(params[0].ValueS, REF_ANY, ref))
            {
                LogError("ShaderParser (%s) -> Unknown value (%s = %s)..", FileName(), name, params[0].ValueS);
                return;
            }
            if (!scalarOf(ref, value))
            {
                LogError("ShaderParser (%s) -> Invalid value for (%s = %s)..", FileName(), name, params[0].ValueS);
                return;
            }
        }
        // A name declared again has its value overwritten and keeps its index, so users holding
        // the index see the new value. Declaring it without a value sets it back to 0.
        const int32_t index = m_Params->FindFloatIndex(name);
        if (index >= 0)
            m_Params->GetFloat(uint32_t(index)).Value = value;
        else
            m_Params->AddFloat(name, value);
        break;
    }
    case KIND_INT:
    {
        int32_t value = 0;
        if (count > 0 && IsNumber(params[0]))
            value = IntValue(params[0]);
        else if (count > 0 && params[0].Type == FXParser::VP_NAME)
        {
            const char* w = params[0].ValueS;
            ParamRef ref;
            uint32_t v = 0;
            float f = 0.0f;
            // Parameter names are tried first and so hide device value words of the same spelling;
            // the sampler, render-state and texture-stage words follow in that order.
            if (ResolveParamRef(w, REF_ANY, ref))
            {
                // Integers are copied directly and not through scalarOf, whose float result cannot
                // hold every large integer: 16777217 would come back as 16777216.
                if (ref.Source == Pass::DSTATE_PARAM_INT)
                    value = m_Params->GetInt(ref.Handle).Value;
                else if (scalarOf(ref, f))
                    value = TruncToInt(f);
                else
                {
                    LogError("ShaderParser (%s) -> Invalid value for (%s = %s)..", FileName(), name, w);
                    return;
                }
            }
            else if (FindSamplerValue(w, v) || FindRenderStateValue(w, v) || FindTextureStageValue(w, v))
                value = int32_t(v);
            else
            {
                LogError("ShaderParser (%s) -> Unknown value (%s = %s)..", FileName(), name, w);
                return;
            }
        }
        const int32_t index = m_Params->FindIntIndex(name);
        if (index >= 0)
            m_Params->GetInt(uint32_t(index)).Value = value;
        else
            m_Params->AddInt(name, value);
        break;
    }
    case KIND_FLOAT4:
    {
        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int32_t filled = 0;
        // Values are appended from left to right until four components are filled. For example
        // 0.5, then a reference selecting x and y of (1, 2, 3, 4), then 7 gives (0.5, 1, 2, 7).
        // Missing components stay 0 and surplus values are dropped.
        for (int32_t i = 0; i < count && i < 4 && filled < 4; ++i)
        {
            const FXParser::Param& p = params[i];
            if (IsNumber(p))
            {
                v[filled++] = FloatValue(p);
                continue;
            }
            // A string is passed over without using up a component.
            if (p.Type != FXParser::VP_NAME)
                continue;
            ParamRef ref;
            if (!ResolveParamRef(p.ValueS, REF_ANY, ref))
            {
                LogError("ShaderParser (%s) -> Unknown value (%s = %s)..", FileName(), name, p.ValueS);
                return;
            }
            if (ref.Source == Pass::DSTATE_PARAM_FLOAT4)
            {
                const float* src = m_Params->GetFloat4(ref.Handle).Value;
                if (ref.NumSwizzle > 0)
                {
                    for (int32_t c = 0; c < ref.NumSwizzle && filled < 4; ++c)
                        v[filled++] = src[ref.Swizzle[c]];
                }
                else
                {
                    // A whole vector fills what is left, starting at its x: after one number it
                    // supplies x, y and z. At most four components are open, so the source index
                    // cannot go past 3.
                    for (int32_t c = 0; filled < 4; ++c)
                        v[filled++] = src[c];
                }
                continue;
            }
            float scalar = 0.0f;
            if (!scalarOf(ref, scalar))
            {
                LogError("ShaderParser (%s) -> Invalid value for (%s = %s)..", FileName(), name, p.ValueS);
                return;
            }
            // A float or integer reference with a selection is repeated once for each selected
            // component, so two selected components give the same value twice.
            const int32_t n = ref.NumSwizzle > 0 ? ref.NumSwizzle : 1;
            for (int32_t c = 0; c < n && filled < 4; ++c)
                v[filled++] = scalar;
        }
        // The four values were gathered in a separate array, so a vector may refer to itself in
        // its new declaration: its old value is read completely before it is overwritten.
        const int32_t index = m_Params->FindIndex(name);
        if (index >= 0)
            std::memcpy(m_Params->GetFloat4(uint32_t(index)).Value, v, sizeof v);
        else
            m_Params->AddFloat4(name, v);
        break;
    }
    case KIND_ARRAY:
        // Declaring an array only reserves its name. An existing array keeps its count and data,
        // unlike the other types, whose values are overwritten.
        if (m_Params->FindArrayIndex(name) < 0)
            m_Params->AddArray(name, 0, nullptr);
        break;
    default:
        break;
    }
}

// ---- Words ----

int32_t Parser::ResolveName(const char* typeName, const char* name, float*, int32_t* i)
{
    // On failure the result is -1 and the output is left as it was; on success the integer is
    // stored and VP_INT returned. Inside a refused block no word is resolved.
    if (name == nullptr || i == nullptr || m_RefusedDepth > 0)
        return -1;
    uint32_t value = 0;
    switch (m_BlockKind)
    {
    case BLOCK_EFFECT:
        // Lets a shader line name its condition in words. The name must match exactly and is
        // replaced by its mask, which ShaderKey then reads as a number.
        if (typeName != nullptr && EqualsNoCase(typeName, "shader"))
        {
            for (int32_t c = 0; c < GetNumShaderConditions(); ++c)
            {
                const char* condition = GetShaderConditionName(c);
                if (condition != nullptr && std::strcmp(condition, name) == 0)
                {
                    *i = int32_t(GetShaderConditionMask(c));
                    return FXParser::VP_INT;
                }
            }
        }
        return -1;
    case BLOCK_SAMPLER:
        if (typeName != nullptr && EqualsNoCase(typeName, "Texture"))
        {
            // The position is the slot id, so Core gives 0 and Object 3. Slot 1, the constant
            // textures, has no word because it is chosen by giving a file name.
            const char* const slots[] = {"Core", nullptr, "Material", "Object"};
            for (int32_t s = 0; s < 4; ++s)
            {
                if (slots[s] != nullptr && EqualsNoCase(name, slots[s]))
                {
                    *i = s;
                    return FXParser::VP_INT;
                }
            }
            // Ends the search here, so a word in a Texture line is not mistaken for a filter or
            // address value.
            return -1;
        }
        if (!FindSamplerValue(name, value))
            return -1;
        *i = int32_t(value);
        return FXParser::VP_INT;
    case BLOCK_RENDERSTATE:
    case BLOCK_CONDITION:
    case BLOCK_PASS:
    {
        const int32_t r = ResolvePassWord(typeName, name, i);
        return r;
    }
    default:
        return -1;
    }
}

bool Parser::WantsNameResolution()
{
    return true;
}

const char* Parser::ResolveIncludePath(const char* name)
{
    // The result is kept in a member because a pointer to it is returned; that pointer is good
    // only until the next call.
    ResolvePathTo(name != nullptr ? name : "", m_IncludePath);
    return m_IncludePath.Get();
}

void Parser::OnError(const char* message)
{
    LogError("ShaderParser (%s,%d) error -> %s", FileName(), m_FXParser != nullptr ? m_FXParser->GetLine() + 1 : 0,
             message != nullptr ? message : "");
}

int32_t Parser::ResolveFormula(const char* const* tokens, int32_t count)
{
    std::string text;
    // The tokens are joined just for the message, a null one as empty text. Formulas do not yield
    // a value here, so the result is -1 for each of them.
    for (int32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ' ';
        text += tokens[i] != nullptr ? tokens[i] : "";
    }
    LogError("ShaderParser (%s) formula (%s) not supported..Possible undefines?", FileName(), text.c_str());
    return -1;
}

} // namespace Shader

} // namespace Vesk
