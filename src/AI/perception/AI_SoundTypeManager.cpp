/*
 * Keeps three tables indexed by sound type: names, descriptions and presence bits. Initialize
 * creates the state cache and registers the fixed names. LoadConfig then fills descriptions from
 * the "sound" blocks, adds names it has not met, and loads the optional attention logic against
 * the same state cache. Lookups by kind go through the kind table to an index, and an index
 * without a loaded description answers the default one. EvaluateAttention feeds a description's
 * state and the guard's conditions to the logic, then reads its outputs through register numbers
 * found at load time.
 */
#include "AI/perception/AI_SoundTypeManager.h"

#include <cstring>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/logic/AI_Logic.h"
#include "AI/manager/AI_AttentionNames.h"
#include "AI/manager/AI_Manager.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The position here is the Kind value, so the order must follow the enum: "decoy" stands at 10
// because SOUND_DECOY is 10.
const char* const KIND_NAMES[SoundTypeManager::NUM_KINDS] = {
    "whistle", "player_movement", "body_fall", "hit",   "player_shooting", "explosion",
    "item",    "default",         "glass",     "lamp",  "decoy",           "boom",
};

const char* const ATTENTION_STATES[3] = {"ATTENTION_RELAX", "ATTENTION_GUARDER", "ATTENTION_ALARM"};

struct SourceName
{
    const char* name;
    uint32_t code;
};
const SourceName SOURCE_NAMES[3] = {
    {"SOURCE_STRANGE_SOUND", SoundTypeManager::SOURCE_STRANGE_SOUND},
    {"SOURCE_COMBAT_ACTION", SoundTypeManager::SOURCE_COMBAT_ACTION},
    {"SOURCE_GRENADE_EXPLOSION", SoundTypeManager::SOURCE_GRENADE_EXPLOSION},
};

struct FlagKey
{
    const char* key;
    uint32_t bit;
};
const FlagKey FLAG_KEYS[8] = {
    {"Combat", SoundTypeManager::FLAG_COMBAT},
    {"OutdoorOnly", SoundTypeManager::FLAG_OUTDOOR_ONLY},
    {"IndoorOnly", SoundTypeManager::FLAG_INDOOR_ONLY},
    {"UseThreat", SoundTypeManager::FLAG_USE_THREAT},
    {"IgnoreBySlipping", SoundTypeManager::FLAG_IGNORE_BY_SLIPPING},
    {"AlertTrigger", SoundTypeManager::FLAG_ALERT_TRIGGER},
    {"CanUseAlternativeThreat", SoundTypeManager::FLAG_CAN_USE_ALTERNATIVE_THREAT},
    {"InformPlayerPosition", SoundTypeManager::FLAG_INFORM_PLAYER_POSITION},
};

const char* const RADIUS_KEYS[4] = {"DefaultRadius", "DefaultRadius_1", "DefaultRadius_2", "DefaultRadius_3"};

// Turns VESK_INVALID into -1, so that EvaluateAttention can tell a missing output with a plain
// sign test.
int32_t FindOutput(const RegCache& cache, const char* name)
{
    const uint32_t reg = cache.Find(name);
    return reg == VESK_INVALID ? -1 : int32_t(reg);
}
} // namespace

// The kind table has no initializer of its own; -1 makes HasDescription answer false for a kind
// until Initialize has run.
SoundTypeManager::SoundTypeManager(Manager* manager) : IComponent(manager)
{
    for (int32_t& entry : m_KindTable)
        entry = -1;
}

SoundTypeManager::~SoundTypeManager()
{
    ReleaseLogic();
    if (m_StateCache != nullptr)
        m_StateCache->Release();
}

// The output numbers are registers of this logic's own cache, so they are dropped with it and must
// not be used with another logic.
void SoundTypeManager::ReleaseLogic()
{
    if (m_AttentionLogic != nullptr)
        m_AttentionLogic->Release();
    m_AttentionLogic = nullptr;
    m_InformOutput = m_AttentionOutput = m_SourceOutput = -1;
}

// Does not look for duplicates: LoadConfig calls FindSoundType first. The index returned is the
// count before the increment, so the first name gets 0.
int32_t SoundTypeManager::AddName(const char* name)
{
    if (m_NumNames >= MAX_SOUND_TYPES)
        return -1;
    m_Names[m_NumNames] = name;
    return int32_t(m_NumNames++);
}

bool SoundTypeManager::Initialize()
{
    // A repeated call keeps the existing cache, and with it the state numbers already stored in
    // descriptions.
    if (m_StateCache == nullptr)
    {
        m_StateCache = StateRegCache::New();
        if (m_StateCache == nullptr)
            return false;
        for (const char* state : ATTENTION_STATES)
            m_StateCache->GetCache().GetReg(state);
    }
    // Runs while the name list is still empty, which gives the kinds indices 0 to 11; names first
    // met in the configuration start at 12.
    if (m_NumNames == 0)
        for (uint32_t kind = 0; kind < NUM_KINDS; ++kind)
            m_KindTable[kind] = AddName(KIND_NAMES[kind]);
    return LoadConfigFile("scripts:ai.veskvs#sound_types");
}

bool SoundTypeManager::ReadDescription(const VScriptBlock* block, Description& description)
{
    description.dwFlags = 0;
    for (const FlagKey& flag : FLAG_KEYS)
    {
        bool on = false;
        // The key must be present and true; "Combat" set to false leaves the bit clear, just as
        // leaving it out does.
        if (block->GetBool(flag.key, on) && on)
            description.dwFlags |= flag.bit;
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The default is stored before the read and the read's result is ignored, so a missing key
        // has to leave the value as it was. The other numeric keys below follow the same pattern.
        description.fDefaultRadius[i] = 50.0f;
        block->GetFloat(RADIUS_KEYS[i], description.fDefaultRadius[i]);
    }
    description.fSoundVelocity = 3600.0f;
    block->GetFloat("SoundVelocity", description.fSoundVelocity);
    description.iPriority = 0;
    block->GetInt("Priority", description.iPriority);
    description.fPortalDampFactor = 0.5f;
    block->GetFloat("PortalDampFactor", description.fPortalDampFactor);
    description.fThreatRadiusCoeff = 1.5f;
    block->GetFloat("ThreatRadiusCoeff", description.fThreatRadiusCoeff);
    // Without this key the source already in the description stays. An unknown name is reported
    // and becomes SOURCE_STRANGE_SOUND; this works because 0 is reserved for "not found".
    if (const char* source = block->GetString("AttentionSource"))
    {
        const uint32_t code = GetSourceCodeByName(source);
        if (code == 0)
            LogWarning("Warning: Incorrect attention source name <%s>", source);
        description.dwAttentionSource = code != 0 ? code : SOURCE_STRANGE_SOUND;
    }
    return true;
}

bool SoundTypeManager::LoadConfig(const VScriptBlock* block)
{
    VESK_ASSERT_TEXT(block != nullptr, "block != NULL");
    if (block == nullptr || m_StateCache == nullptr)
        return false;
    bool warnedFull = false;
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* sound = block->GetBlock(int32_t(i));
        if (sound == nullptr || sound->GetName() == nullptr || strcasecmp(sound->GetName(), "sound") != 0)
            continue;
        const char* name = sound->GetId() != nullptr ? sound->GetId() : "";
        // A name already listed, whether a fixed kind or an earlier block, keeps its index, so a
        // later block of the same name replaces the earlier description. Names compare with regard
        // to case, unlike the "sound" keyword above.
        int32_t index = FindSoundType(name);
        if (index < 0)
            index = AddName(name);
        if (index < 0)
        {
            // The presence bits address 128 types: the rest of the blocks are not read.
            if (!warnedFull)
                LogWarning("WARNING: Too many sound types: <%s> and the ones after it are ignored (at most %u)",
                           name, MAX_SOUND_TYPES);
            warnedFull = true;
            // Goes on instead of leaving the loop, so a later block whose name is already listed
            // still updates its description.
            continue;
        }
        Description description;
        description.name = name;
        ReadDescription(sound, description);
        // The sound's name is also a state name. Its state number is separate from the sound type
        // index, since the cache received the attention states first.
        const uint32_t state = m_StateCache->GetCache().GetReg(name);
        description.iStateIndex = state == VESK_INVALID ? -1 : int32_t(state);
        // Fills the gap up to the index with defaults. If the first block read is "hit" (index 3),
        // entries 0 to 3 are filled, the count becomes 4 and entry 3 is then overwritten; entries
        // 0 to 2 stay marked absent. AddName's limit keeps the index inside the array.
        while (m_NumDescriptions <= uint32_t(index))
            m_Descriptions[m_NumDescriptions++] = m_Default;
        m_Descriptions[index] = description;
        m_Present.Set(uint32_t(index), true);
    }

    // Done before the key is looked up, so a configuration that names no logic also removes the
    // one loaded earlier.
    ReleaseLogic();
    const char* logicName = block->GetString("AttentionLogic");
    if (logicName == nullptr)
        return true;
    auto* conditions = dynamic_cast<ConditionsSystem*>(GetComponentAt(m_Manager, COMPONENT_CONDITIONS_SYSTEM));
    ConditionsRegCache* registers =
        conditions != nullptr ? conditions->GetRegCache(ConditionsSystem::ACTOR_CONDITIONS) : nullptr;
    // The logic is bound to the same state cache and actor condition registers that
    // EvaluateAttention later supplies as input, so the numbers on both sides agree.
    logic::LogicCache cache{m_StateCache, registers};
    // The name comes from the configuration: one outside the data roots loads nothing.
    m_AttentionLogic = registers != nullptr && VFS_IsSafeName(logicName)
                           ? logic::LogicManager::GetSg().GetLogic(logicName, cache, 0)
                           : nullptr;
    if (m_AttentionLogic == nullptr)
    {
        LogWarning("WARNING: Can't load conditions logic <%s>", logicName);
        // The descriptions read above remain in place although the call reports failure.
        return false;
    }
    ConditionsRegCache* outputs = m_AttentionLogic->GetConditionsRegCash();
    VESK_ASSERT_TEXT(outputs != nullptr, "crc != NULL");
    if (outputs != nullptr)
    {
        // An output the logic does not define becomes -1 and is skipped during evaluation.
        m_InformOutput = FindOutput(outputs->GetBoolCache(), "inform_player_position");
        m_AttentionOutput = FindOutput(outputs->GetStringCache(), "attention");
        m_SourceOutput = FindOutput(outputs->GetStringCache(), "attention_source");
    }
    return true;
}

bool SoundTypeManager::HasDescriptionByIndex(uint32_t index) const
{
    // The count alone is not enough: filler entries lie below it, and only the presence bit tells
    // them from loaded ones.
    return index < MAX_SOUND_TYPES && index < m_NumDescriptions && m_Present.Test(index);
}

bool SoundTypeManager::HasDescription(uint32_t kind) const
{
    return kind < NUM_KINDS && m_KindTable[kind] >= 0 && HasDescriptionByIndex(uint32_t(m_KindTable[kind]));
}

// Static with an untyped context so that it can serve as a callback. A null context gives 0 for
// each index, which makes all sounds rank equally.
int32_t SoundTypeManager::PriorityOf(void* context, int32_t index)
{
    const auto* types = static_cast<const SoundTypeManager*>(context);
    return types != nullptr ? types->GetSoundPriority(index) : 0;
}

int32_t SoundTypeManager::GetSoundPriority(int32_t index) const
{
    return index >= 0 && HasDescriptionByIndex(uint32_t(index)) ? m_Descriptions[uint32_t(index)].iPriority
                                                                 : m_Default.iPriority;
}

// The reference points into the manager's own storage: it stays valid as long as the manager, but
// a later LoadConfig may change what it shows.
const SoundTypeManager::Description& SoundTypeManager::GetDescriptionByIndex(uint32_t index) const
{
    const bool present = HasDescriptionByIndex(index);
    VESK_ASSERT_TEXT(present, "m_Descriptions.Has(reg)");
    return present ? m_Descriptions[index] : m_Default;
}

const SoundTypeManager::Description& SoundTypeManager::GetDescription(uint32_t kind) const
{
    VESK_ASSERT_TEXT(kind < NUM_KINDS, "kind < m_KindTable.Size()");
    if (kind >= NUM_KINDS)
        return m_Default;
    VESK_ASSERT_TEXT(m_KindTable[kind] >= 0, "reg != VESK_INVALID");
    if (m_KindTable[kind] < 0)
        return m_Default;
    return GetDescriptionByIndex(uint32_t(m_KindTable[kind]));
}

int32_t SoundTypeManager::FindSoundType(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_NumNames; ++i)
        if (std::strcmp(m_Names[i].Get(), name) == 0)
            return int32_t(i);
    return -1;
}

const char* SoundTypeManager::GetSoundTypeName(uint32_t index) const
{
    return index < m_NumNames ? m_Names[index].Get() : "";
}

// Sound types that only the configuration names are not in the kind table, so index 12, for
// example, gives -1.
int32_t SoundTypeManager::GetKindOfIndex(uint32_t index) const
{
    for (uint32_t kind = 0; kind < NUM_KINDS; ++kind)
        if (m_KindTable[kind] == int32_t(index))
            return int32_t(kind);
    return -1;
}

int32_t SoundTypeManager::FindKind(const char* name) const
{
    const int32_t index = FindSoundType(name);
    return index < 0 ? -1 : GetKindOfIndex(uint32_t(index));
}

int32_t SoundTypeManager::GetAttentionByName(const char* name)
{
    // The full qualification is needed: inside the class the plain name finds this method, which
    // would call itself without end.
    return name != nullptr ? ::Vesk::kavrel::ai::GetAttentionByName(name) : -1;
}

uint32_t SoundTypeManager::GetSourceCodeByName(const char* name)
{
    if (name == nullptr)
        return 0;
    for (const SourceName& source : SOURCE_NAMES)
        if (strcasecmp(source.name, name) == 0)
            return source.code;
    return 0;
}

bool SoundTypeManager::EvaluateAttention(Actor* actor, const Description& description, AttentionResult& result) const
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    if (m_AttentionLogic == nullptr || actor == nullptr)
        return false;
    // From here on a false return leaves the result at its defaults, while the checks above leave
    // the caller's values untouched.
    result = AttentionResult();
    logic::LogicInput input;
    // A description without a state, such as one that was never registered in the cache, is passed
    // on as VESK_INVALID.
    input.stateId = description.iStateIndex < 0 ? VESK_INVALID : uint32_t(description.iStateIndex);
    input.pConditions = actor->GetConditions();
    input.pStateRegCache = m_StateCache;
    ConditionsRegCache* outputCache = m_AttentionLogic->GetConditionsRegCash();
    if (input.pConditions == nullptr || outputCache == nullptr)
        return false;
    // The outputs live only for this call, so the strings are translated into numbers before
    // returning.
    logic::Conditions outputs(outputCache);
    logic::LogicOutput output;
    output.pOutputConditions = &outputs;
    if (!m_AttentionLogic->Process(input, output, nullptr))
        return false;
    if (m_InformOutput >= 0)
        result.informPlayerPosition = outputs.GetBool(uint32_t(m_InformOutput));
    // A null or unknown attention name gives -1 and does not make the evaluation fail.
    if (m_AttentionOutput >= 0)
        result.attention = GetAttentionByName(outputs.GetString(uint32_t(m_AttentionOutput)));
    if (m_SourceOutput >= 0)
    {
        const char* source = outputs.GetString(uint32_t(m_SourceOutput));
        result.source = source != nullptr ? GetSourceByName(source) : -1;
    }
    return true;
}

bool SoundTypeManager::StopSoundPropagation(const Vector3&, const Vector3&, bool, float, float& remainingRadius)
{
    remainingRadius = 0.0f;
    return false;
}

} // namespace Vesk::kavrel::ai
