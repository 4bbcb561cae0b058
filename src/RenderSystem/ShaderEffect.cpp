/*
 * Loads shader effects on demand, shares them through a process-wide list, and picks the render
 * state an effect draws with. Initialize fills the alias table; FindEffect turns an alias into a
 * file, and CompileShader returns a loaded effect with the same path and key or parses the file
 * and adds the result to the list. An effect then answers Select (condition, then lod) and
 * SelectRenderState (special slot or condition key, then blend mode). Effects and states are
 * reference counted, except that those in the arena are freed with its blocks. ClearAll therefore
 * releases the listed effects first and frees the arena last.
 */
#include "RenderSystem/ShaderEffect.h"

#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/FXParser.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderParser.h"
#include "RenderSystem/ShaderRegistry.h"

#include <algorithm>
#include <cstring>

namespace Vesk
{

namespace Shader
{

namespace
{

struct ShaderCondition
{
    // The pointer is stored, not the text, so the string given to RegisterShaderCondition must
    // outlive this table.
    const char* Name = nullptr;
    uint32_t Mask = 0;
};
// Entries below s_NumShaderConditionMask are in use. ClearAll leaves this table as it is.
ShaderCondition s_ShaderConditions[MAX_NUM_SHADER_CONDITION_MASK];
int32_t s_NumShaderConditionMask = 0;

// Changes ASCII a to z only: 'a' (97) becomes 'A' (65). Other bytes pass through, whatever the
// locale.
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// Deletes an effect whose compile did not finish (also when a report leaves the compile).
struct EffectGuard
{
    // Set to null once the compile has succeeded; deleting null does nothing.
    Effect* effect;
    ~EffectGuard() { delete effect; }
};

// Empties a macro set.
void EmptyMacros(IFXParserMacros* macros)
{
    if (macros == nullptr)
        return;
    // Removes from the last index down and reads the count again each turn, so no index goes stale
    // as the set shrinks.
    while (macros->GetNumMacros() > 0)
        macros->Undefine(int32_t(macros->GetNumMacros() - 1), false);
}

} // namespace

// ---- Registry state ----

namespace Registry
{

// Built at the first call, so it can be used during static initialization too. The list holds
// plain pointers, and DeleteThis edits it, so an iterator into it must not be kept across a
// Release or a compile.
std::vector<Effect*>& LoadedEffects()
{
    static std::vector<Effect*> s_LoadedEffects;
    return s_LoadedEffects;
}

std::vector<ShaderAlias>& Aliases()
{
    static std::vector<ShaderAlias> s_Aliases;
    return s_Aliases;
}

ArenaBlocks& Arena()
{
    static ArenaBlocks s_Arena;
    return s_Arena;
}

// Takes the arena's effects out of the loaded list before their memory goes, so that no lookup
// meets a dangling pointer. With no arena loaded, it just resets empty blocks and zero counts.
void FreeArena()
{
    ArenaBlocks& arena = Arena();
    if (arena.Effects)
    {
        std::vector<Effect*>& loaded = LoadedEffects();
        Effect* first = arena.Effects.get();
        Effect* last = first + arena.NumEffects;
        // The effects sit in one array, so an address in the half-open range from first to last
        // marks an arena effect; separately allocated ones stay listed.
        loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                    [&](Effect* e) { return e >= first && e < last; }),
                     loaded.end());
        // They are freed with the arena, whoever still holds them.
        for (int32_t i = 0; i < arena.NumEffects; ++i)
            first[i].ForgetReferences();
    }
    arena.PassParams.reset();
    arena.RenderStates.reset();
    arena.Passes.reset();
    arena.Effects.reset();
    arena.NumRenderStates = arena.NumPasses = arena.NumPassParamBytes = arena.NumEffects = 0;
}

// Compares without regard to ASCII case. A null never matches, not even another null.
bool AliasEquals(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        if (Upper(*a) != Upper(*b))
            return false;
    }
    // At least one text has ended here, so equality means both have: "Sky" against "SkyBox"
    // compares the zero with 'B' and fails.
    return *a == *b;
}

// Takes a length, so alias needs no terminating zero. A longer alias is cut to MAX_ALIAS_LENGTH
// characters, and the array must have one more place for the zero.
void SetAlias(ShaderAlias& record, const char* alias, size_t length)
{
    const size_t n = std::min(length, ShaderAlias::MAX_ALIAS_LENGTH);
    std::memcpy(record.Alias, alias, n);
    record.Alias[n] = '\0';
}

} // namespace Registry

// ---- Effect ----

const char* const Effect::s_SpecialNames[NUM_NAMED_SPECIALS] = {
    "RenderZDepth",     "RenderShadowMap",      "RecieveProjectedShadow", "RenderProjectedShadow",
    "RenderShadowMask", "RenderShadowMaskOmni", "RenderSelected"};

// The result is both the position in the name table and the slot for Get/SetSpecialRenderState:
// "rendershadowmap" gives 1. An unknown or null name gives -1, which SelectRenderState takes as
// "no special state".
int32_t Effect::FindSpecialId(const char* name)
{
    for (int32_t i = 0; i < NUM_NAMED_SPECIALS; ++i)
    {
        if (Registry::AliasEquals(s_SpecialNames[i], name))
            return i;
    }
    return -1;
}

// Gives back one reference for each state, condition effect and lod held. An arena effect skips
// this, because what it points to is not released through it.
Effect::~Effect()
{
    if (m_InArena)
        return;
    if (m_DefaultRenderState != nullptr)
        m_DefaultRenderState->Release();
    m_DefaultRenderState = nullptr;
    for (auto& entry : m_StateMap)
        entry.second->Release();
    m_StateMap.clear();
    for (RenderState*& rs : m_SpecialRenderStates)
    {
        if (rs != nullptr)
            rs->Release();
        rs = nullptr;
    }
    for (auto& entry : m_Conditions)
        entry.second->Release();
    m_Conditions.clear();
    for (int32_t i = 0; i < m_NumLods; ++i)
        m_Lods[i]->Release();
    m_NumLods = 0;
}

// Leaves the loaded list before the delete, so the list never keeps a pointer to a dead effect. An
// effect already taken off, as ClearAll and ReleaseRegisteredEffect do, is simply not found.
void Effect::DeleteThis()
{
    // Arena effects live in the arena's block until ClearAll.
    if (m_InArena)
        return;
    std::vector<Effect*>& loaded = Registry::LoadedEffects();
    auto it = std::find(loaded.begin(), loaded.end(), this);
    if (it != loaded.end())
        loaded.erase(it);
    delete this;
}

// Takes over the caller's reference without adding one. If the condition key is already present,
// the first state stays, the result is false and the caller still owns rstate.
bool Effect::AddRenderState(RenderState* rstate)
{
    if (rstate == nullptr)
        return false;
    return m_StateMap.emplace(rstate->m_ConditionKey, rstate).second;
}

// Adds its own reference, unlike AddRenderState. A state that is both in the map and the default
// thus holds two, and the destructor releases both.
void Effect::SetDefaultRenderState(RenderState* rstate)
{
    if (m_DefaultRenderState != nullptr)
        m_DefaultRenderState->Release();
    m_DefaultRenderState = nullptr;
    VESK_ASSERT_TEXT(rstate != nullptr, "rstate");
    if (rstate == nullptr)
        return;
    m_DefaultRenderState = rstate;
    rstate->AddRef();
}

// Searches the states under condition keys, not the special slots, and ignores case. The result
// carries no added reference.
RenderState* Effect::FindRenderState(const char* name) const
{
    VESK_ASSERT_TEXT(name != nullptr, "name");
    if (name == nullptr)
        return nullptr;
    for (const auto& entry : m_StateMap)
    {
        if (Registry::AliasEquals(entry.second->GetName(), name))
            return entry.second;
    }
    return nullptr;
}

RenderState* Effect::GetSpecialRenderState(int32_t specialId) const
{
    VESK_ASSERT_TEXT(specialId >= 0 && specialId < MAX_NUM_SPECIAL_RSTATES, "specialId<MAX_NUM_SPECIAL_RSTATES");
    // The range is tested again after the assert, so a bad id gives null even when execution
    // continues past it. An empty slot gives null as well.
    return specialId >= 0 && specialId < MAX_NUM_SPECIAL_RSTATES ? m_SpecialRenderStates[specialId] : nullptr;
}

// Takes over the caller's reference. The previous state is released unless it is the same one; a
// null rstate empties the slot.
void Effect::SetSpecialRenderState(int32_t specialId, RenderState* rstate)
{
    if (specialId < 0 || specialId >= MAX_NUM_SPECIAL_RSTATES)
        return;
    RenderState*& slot = m_SpecialRenderStates[specialId];
    if (slot != nullptr && slot != rstate)
        slot->Release();
    slot = rstate;
}

// The index counts from 0, whereas Select's lodLevel counts from 1: level 1 is GetLod(0).
Effect* Effect::GetLod(int32_t index) const
{
    VESK_ASSERT_TEXT(index >= 0 && index < m_NumLods, "index < m_NumLods");
    return index >= 0 && index < m_NumLods ? m_Lods[index] : nullptr;
}

// Takes over the caller's reference on success. On false, for a null lod or a full table, the
// caller keeps it.
bool Effect::AddLod(Effect* lod)
{
    if (lod == nullptr || m_NumLods >= MAX_NUM_LODS)
        return false;
    m_Lods[m_NumLods++] = lod;
    return true;
}

Effect* Effect::GetConditionShader(uint32_t value) const
{
    auto it = m_Conditions.find(value);
    return it != m_Conditions.end() ? it->second : nullptr;
}

// The condition is applied first, so the lods searched are those of the condition's effect, not of
// this one. A condition with no effect registered falls back to this effect. No reference is
// added.
Effect* Effect::Select(uint32_t conditionValue, int32_t lodLevel)
{
    Effect* effect = this;
    if (conditionValue != 0)
    {
        if (Effect* condition = GetConditionShader(conditionValue))
            effect = condition;
    }
    if (lodLevel <= 0 || effect->m_NumLods == 0)
        return effect;
    // Levels past the last lod use the last: with 2 lods, level 1 gives m_Lods[0] and level 5
    // gives min(5, 2) - 1 = m_Lods[1].
    return effect->m_Lods[std::min(lodLevel, effect->m_NumLods) - 1];
}

// A specialId of 0 or more overrides the condition key, and an empty special slot gives null
// rather than the default state. The result may also be null when there is no default.
RenderState* Effect::SelectRenderState(uint32_t conditionKey, int32_t specialId, int32_t blendMode) const
{
    RenderState* rs = nullptr;
    if (specialId >= 0)
        rs = GetSpecialRenderState(specialId);
    else
    {
        auto it = m_StateMap.find(conditionKey);
        // With no state for the exact point light bits, they are replaced by COND_MULTIPLELIGHTS
        // and the other conditions kept. If that key is missing too, the default state is used.
        if (it == m_StateMap.end() && (conditionKey & COND_POINTLIGHTS_MASK) != 0)
            it = m_StateMap.find((conditionKey & ~COND_POINTLIGHTS_MASK) | COND_MULTIPLELIGHTS);
        rs = it != m_StateMap.end() ? it->second : m_DefaultRenderState;
    }
    // A blend mode that is out of range, such as -1, or has no variant keeps the state chosen
    // above.
    if (rs != nullptr && blendMode >= 0 && blendMode < RenderState::NUM_BLEND_STATES &&
        rs->m_BlendStates[blendMode] != nullptr)
        rs = rs->m_BlendStates[blendMode];
    return rs;
}

// Runs once per effect and returns true in any case: a state that fails is logged, and Prepare
// still runs on it.
bool Effect::Validate()
{
    if (m_Flags & F_VALIDATED)
        return true;
    // Marked first, so that lods and conditions that lead back here stop.
    m_Flags |= F_VALIDATED;
    auto check = [this](RenderState* rs)
    {
        if (!rs->Validate())
            LogPrintf("WARNING: ShaderEffect(%s), RenderState(%s) failed to validate..", m_Name.Get(), rs->GetName());
        rs->Prepare();
    };
    for (auto& entry : m_StateMap)
        check(entry.second);
    for (RenderState* rs : m_SpecialRenderStates)
    {
        if (rs != nullptr)
            check(rs);
    }
    for (int32_t i = 0; i < m_NumLods; ++i)
        m_Lods[i]->Validate();
    for (auto& entry : m_Conditions)
        entry.second->Validate();
    return true;
}

void Effect::ReleaseDeviceObjects(uint16_t stamp)
{
    if (m_VisitStamp == stamp)
        return;
    // Marked before descending, so an effect reached by several paths, or by a loop of lods and
    // conditions, is handled once per walk.
    m_VisitStamp = stamp;
    for (auto& entry : m_StateMap)
        entry.second->ReleaseDeviceObjects(stamp);
    for (RenderState* rs : m_SpecialRenderStates)
    {
        if (rs != nullptr)
            rs->ReleaseDeviceObjects(stamp);
    }
    for (int32_t i = 0; i < m_NumLods; ++i)
        m_Lods[i]->ReleaseDeviceObjects(stamp);
    for (auto& entry : m_Conditions)
        entry.second->ReleaseDeviceObjects(stamp);
}

// Shares m_VisitStamp with ReleaseDeviceObjects, so a restore needs a stamp other than the release
// before it: after a release with 7, a restore with 7 would return at once and restore nothing.
void Effect::RestoreDeviceObjects(uint16_t stamp)
{
    if (m_VisitStamp == stamp)
        return;
    m_VisitStamp = stamp;
    for (auto& entry : m_StateMap)
        entry.second->RestoreDeviceObjects(stamp);
    for (RenderState* rs : m_SpecialRenderStates)
    {
        if (rs != nullptr)
            rs->RestoreDeviceObjects(stamp);
    }
    for (int32_t i = 0; i < m_NumLods; ++i)
        m_Lods[i]->RestoreDeviceObjects(stamp);
    for (auto& entry : m_Conditions)
        entry.second->RestoreDeviceObjects(stamp);
}

// ---- Registry ----

bool Initialize(const char* path, const char* blockName)
{
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    VScriptBlock* block = script.GetBlock(blockName);
    if (block == nullptr)
        return false;
    std::vector<ShaderAlias>& aliases = Registry::Aliases();
    // The old list is dropped only after the script and its block were found, so a failed call
    // leaves it intact. Loaded effects refer to this list by position (m_AliasIndex), so new
    // contents change the alias they answer to.
    aliases.clear();
    aliases.reserve(block->CountKeys("shader"));
    VScriptIterator it;
    for (VScriptKey* key = block->FindFirstKey("shader", it); key != nullptr; key = block->FindNextKey(it))
    {
        const bool twoStrings = key->CheckArgs("ss");
        VESK_ASSERT_TEXT(twoStrings, "key->CheckSignature(\"ss\")");
        if (!twoStrings)
            continue;
        ShaderAlias record;
        const char* alias = key->GetString(0);
        Registry::SetAlias(record, alias, std::strlen(alias));
        record.File = key->GetString(1);
        aliases.push_back(record);
    }
    const char* common = block->GetString("common");
    if (common != nullptr)
    {
        BufString<32, 0> commonPath;
        ResolvePathTo(common, commonPath);
        Parser parser;
        // Compiled with no effect, for the parameters it puts in g_pShaderParameters. A failure is
        // logged but does not fail Initialize, as the aliases are usable without it.
        if (!parser.CompileShader(commonPath.Get(), nullptr, 0, g_pShaderParameters, GetGlobalFXParserMacros()))
            LogPrintf("WARNING: Failed to compile common params <%s>..", commonPath.Get());
    }
    return true;
}

// Looks among the loaded effects first, then compiles the file of the first record with this
// alias; later duplicates are not tried, even if the compile fails. The caller owns a reference to
// the result.
Effect* FindEffect(const char* alias, uint32_t key)
{
    if (alias == nullptr)
        return nullptr;
    const std::vector<ShaderAlias>& aliases = Registry::Aliases();
    for (Effect* e : Registry::LoadedEffects())
    {
        // The cast makes a negative index huge (-1 becomes 4294967295), so one comparison rejects
        // both an effect without an alias and an index past a shortened list.
        if (uint32_t(e->m_AliasIndex) < aliases.size() && e->m_Key == key &&
            Registry::AliasEquals(aliases[size_t(e->m_AliasIndex)].Alias, alias))
        {
            e->AddRef();
            return e;
        }
    }
    for (size_t i = 0; i < aliases.size(); ++i)
    {
        if (!Registry::AliasEquals(aliases[i].Alias, alias))
            continue;
        // The record is copied: a nested compile may read a new shader list.
        const BufString<32, 0> file = aliases[i].File;
        Effect* effect = CompileShader(file.Get(), key, nullptr);
        // Lets the next lookup succeed in the loop above. CompileShader may return an effect
        // already loaded under another alias of the same file; it then takes this index, and the
        // other alias finds it again by path.
        if (effect != nullptr)
            effect->m_AliasIndex = int32_t(i);
        return effect;
    }
    return nullptr;
}

// An effect is identified by resolved path and key. The macros are not part of that: if a match is
// loaded, it is returned and macros goes unused.
Effect* CompileShader(const char* fileName, uint32_t key, IFXParserMacros* macros)
{
    if (fileName == nullptr)
        return nullptr;
    BufString<32, 0> path;
    ResolvePathTo(fileName, path);
    for (Effect* e : Registry::LoadedEffects())
    {
        if (e->m_Key == key && faststricmp(e->m_Name.Get(), path.Get()))
        {
            e->AddRef();
            return e;
        }
    }
    IFXParserMacros* global = GetGlobalFXParserMacros();
    if (macros == nullptr)
    {
        macros = global;
        // The global set is shared, so definitions left by an earlier compile would otherwise leak
        // into this one. A set passed by the caller is used as it is.
        EmptyMacros(macros);
    }
    EffectGuard guard{new Effect};
    LogPrintf("Compile shader (%s,%d,%s)..", path.Get(), int(key), macros == global ? "null" : "use macros");
    Parser parser;
    if (!parser.CompileShader(path.Get(), guard.effect, key, g_pShaderParameters, macros))
        return nullptr;
    Effect* effect = guard.effect;
    // From here the reference count owns the effect; without this the guard would delete it on
    // return.
    guard.effect = nullptr;
    // Set before Validate, whose warning prints the name. The effect joins the list last, so
    // lookups never see one that is half built.
    effect->m_Name = path;
    effect->Validate();
    effect->AddRef();
    Registry::LoadedEffects().push_back(effect);
    return effect;
}

// Uses the name as given, without resolving it as a path, and does not call Validate as
// CompileShader does.
Effect* CreateEmptyShader(const char* name, uint32_t key)
{
    const char* n = name != nullptr ? name : "";
    for (Effect* e : Registry::LoadedEffects())
    {
        if (e->m_Key == key && faststricmp(e->m_Name.Get(), n))
            LogError("CreateEmptyShader::Shader <%s> already exist.", n);
    }
    Effect* effect = new Effect;
    effect->m_Name = n;
    effect->m_Key = key;
    effect->AddRef();
    Registry::LoadedEffects().push_back(effect);
    return effect;
}

int32_t GetNumLoadedEffects()
{
    return int32_t(Registry::LoadedEffects().size());
}

// Adds no reference, and the index holds only until the list next changes.
Effect* GetLoadedEffect(int32_t index)
{
    const std::vector<Effect*>& loaded = Registry::LoadedEffects();
    const bool inside = index >= 0 && size_t(index) < loaded.size();
    VESK_ASSERT_TEXT(inside, "index >= 0 && index < s_LoadedEffects.size()");
    return inside ? loaded[size_t(index)] : nullptr;
}

// Gives up the list's reference; an effect that is not listed is left alone, so a second call
// cannot release it twice.
void ReleaseRegisteredEffect(Effect* effect)
{
    std::vector<Effect*>& loaded = Registry::LoadedEffects();
    auto it = std::find(loaded.begin(), loaded.end(), effect);
    if (it == loaded.end())
        return;
    // Erased before the release, which may delete the effect.
    loaded.erase(it);
    effect->Release();
}

void RegisterShaderCondition(const char* name, uint32_t mask)
{
    VESK_ASSERT_TEXT(s_NumShaderConditionMask < MAX_NUM_SHADER_CONDITION_MASK,
                     "_numShaderConditionMask<MAX_NUM_SHADER_CONDITION_MASK");
    // A condition beyond the table's size is dropped.
    if (s_NumShaderConditionMask >= MAX_NUM_SHADER_CONDITION_MASK)
        return;
    s_ShaderConditions[s_NumShaderConditionMask++] = ShaderCondition{name, mask};
}

int32_t GetNumShaderConditions()
{
    return s_NumShaderConditionMask;
}

const char* GetShaderConditionName(int32_t index)
{
    return index >= 0 && index < s_NumShaderConditionMask ? s_ShaderConditions[index].Name : nullptr;
}

uint32_t GetShaderConditionMask(int32_t index)
{
    return index >= 0 && index < s_NumShaderConditionMask ? s_ShaderConditions[index].Mask : 0;
}

// Case matters here, unlike for aliases, and the first of two equal names wins. 0 means not found,
// so a condition registered with mask 0 looks the same as an unknown one.
uint32_t FindShaderConditionMask(const char* name)
{
    if (name == nullptr)
        return 0;
    for (int32_t i = 0; i < s_NumShaderConditionMask; ++i)
    {
        if (s_ShaderConditions[i].Name != nullptr && std::strcmp(s_ShaderConditions[i].Name, name) == 0)
            return s_ShaderConditions[i].Mask;
    }
    return 0;
}

int32_t GetNumShaderAliases()
{
    return int32_t(Registry::Aliases().size());
}

// Points into the list itself, so it is valid only until Initialize or ClearAll changes the list.
const ShaderAlias* GetShaderAlias(int32_t index)
{
    const std::vector<ShaderAlias>& aliases = Registry::Aliases();
    return index >= 0 && size_t(index) < aliases.size() ? &aliases[size_t(index)] : nullptr;
}

void ClearAll()
{
    // Each effect leaves the registry with the registry's reference, from the last to the first;
    // one that others still hold lives on outside it. A release may take further entries with it.
    std::vector<Effect*>& loaded = Registry::LoadedEffects();
    while (!loaded.empty())
    {
        Effect* effect = loaded.back();
        loaded.pop_back();
        effect->Release();
    }
    if (g_pShaderParameters != nullptr)
        g_pShaderParameters->Clear();
    EmptyMacros(GetGlobalFXParserMacros());
    Registry::Aliases().clear();
    Registry::Aliases().shrink_to_fit();
    // Must follow the loop above, which calls Release on arena effects too and so needs their
    // memory.
    Registry::FreeArena();
}

} // namespace Shader

} // namespace Vesk
