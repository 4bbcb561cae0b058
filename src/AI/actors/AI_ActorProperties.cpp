// The actor properties records and their manager: kind names get one bit each in order of first
// declaration, and each "Logic" block becomes one record. The file is data: a name or number the
// records cannot use is skipped with a warning, never taken on trust.
#include "AI/actors/AI_ActorProperties.h"

#include <strings.h>

#include <cstring>
#include <string_view>

#include "AI/manager/AI_AttentionNames.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Position carries meaning: LoadRecord turns the index of a matching name into the bit 1 << index,
// so the order has to follow the F_SYNCH_ values of the header. F_SYNCH_FORM sits at index 4 and
// gives 0x10.
const char* const g_SynchInfoNames[ActorProperties::SYNCH_NUMBER] = {
    "F_SYNCH_ATTENTION", "F_SYNCH_PLAYER_INFO", "F_SYNCH_GRENADE_INFO",  "F_SYNCH_BODIES",
    "F_SYNCH_FORM",      "F_SYNCH_MEMORY",      "F_SYNCH_DANGER_POINTS", "F_SYNCH_SOURCE_STRANGE_BODIES"};

// One yes/no setting of a record; def holds when the block does not give the key. The defaults in
// the table below add up to 0x1 + 0x4 + 0x2 + 0x20 + 0x40 = 0x67, which is DEFAULT_FLAGS, so a
// change to one calls for a change to the other.
struct FlagKey
{
    const char* key;
    uint32_t bit;
    bool def;
};
// In the order the loader applies them.
const FlagKey g_FlagKeys[] = {
    {"DecamouflagePlayer", ActorProperties::F_DECAMOUFLAGE_PLAYER, true},
    {"PlayerIsEnemy", ActorProperties::F_PLAYER_IS_ENEMY, true},
    {"SoundCondCivilian", ActorProperties::F_SOUND_COND_CIVILIAN, false},
    {"DangerForPlayer", ActorProperties::F_DANGER_FOR_PLAYER, true},
    {"IgnoreMood", ActorProperties::F_IGNORE_MOOD, false},
    {"DecamouflageStupiedAction", ActorProperties::F_DECAMOUFLAGE_STUPIED_ACTION, true},
    {"DecamouflageStopPlayer", ActorProperties::F_DECAMOUFLAGE_STOP_PLAYER, true},
    {"HudCheckThreat", ActorProperties::F_HUD_CHECK_THREAT, false},
};

constexpr uint32_t ALL_BITS = 0xFFFFFFFFu;

// Both passes of LoadConfig filter with this one test, so they agree on which children are
// records. Case does not matter, and a null child is no record.
bool IsLogicBlock(const VScriptBlock* block)
{
    return block != nullptr && strcasecmp(block->GetName(), "Logic") == 0;
}

// The text of a string value, or null (with a warning) for a value of another type.
const char* StringValue(const VScriptKey* key, uint32_t i, const char* record)
{
    // A null answer costs the caller one value only: the mask readers skip it and go on with the
    // rest of the list.
    const VScriptValue* value = key->GetValues()[i];
    if (value == nullptr || value->Type != VScriptKey::T_STRING || value->Text == nullptr)
    {
        LogWarning("WARNING: Actor properties <%s>: a value of %s is not a string and is skipped", record,
                   key->GetName());
        return nullptr;
    }
    return value->Text;
}

} // namespace

const char* GetSynchInfoName(uint32_t index)
{
    return index < ActorProperties::SYNCH_NUMBER ? g_SynchInfoNames[index] : nullptr;
}

ActorPropertiesManager::ActorPropertiesManager(Manager* manager) : IComponent(manager)
{
    m_Default.m_Name = "default";
}

ActorPropertiesManager::~ActorPropertiesManager() = default;

bool ActorPropertiesManager::Initialize()
{
    // The reset matters on a repeated call: LoadConfig hands m_Default to records that fail to
    // load, and they would otherwise receive the first record of the previous load. The built
    // record has its flags and masks at 0 and the default file names.
    m_Default = ActorProperties();
    m_Default.m_Name = "default";
    if (!LoadConfigFile(CONFIG_REFERENCE))
        return false;
    // The first record is everyone's default; a file without records keeps the built one.
    if (!m_Records.empty())
        m_Default = m_Records.front();
    else
        LogWarning("WARNING: No actor properties in <%s>: every actor gets the default record",
                   CONFIG_REFERENCE);
    return true;
}

bool ActorPropertiesManager::LoadConfig(const VScriptBlock* block)
{
    if (block == nullptr)
        return false;
    // Records are held by value, so pointers obtained from GetActorProperties or GetRecord dangle
    // after this clear and have to be looked up again. A null block returns earlier and leaves the
    // old records in place.
    m_Records.clear();
    m_Masks.clear();

    // Kind names first, so masks may name kinds declared further down.
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (!IsLogicBlock(child))
            continue;
        const VScriptKey* key = child->GetKeyOfType("Mask", VScriptKey::T_STRING);
        if (key == nullptr || key->GetNumValues() == 0 || key->GetValues()[0]->Text == nullptr)
            continue;
        const char* name = key->GetValues()[0]->Text;
        // A repeated name keeps its first bit, so several records can share a kind.
        if (m_Masks.find(std::string_view(name)) != m_Masks.end())
            continue;
        // The limit also guards the shift below: a 33rd kind would shift a 32-bit value by 32,
        // which is undefined.
        if (m_Masks.size() >= ActorProperties::MAX_KINDS)
        {
            LogWarning("WARNING: Actor kind <%s> refused: %u kinds are declared already", name,
                       ActorProperties::MAX_KINDS);
            continue;
        }
        // The size before insertion is the next free bit position: the first kind gets 1, the
        // second 2, the third 4. Bits follow the order of the blocks, so reordering the file
        // renumbers the kinds.
        const uint32_t bit = 1u << uint32_t(m_Masks.size());
        m_Masks.emplace(StaticString(name), bit);
    }

    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (!IsLogicBlock(child))
            continue;
        const char* id = child->GetId() != nullptr ? child->GetId() : "";
        ActorProperties record;
        record.m_Name = id;
        if (!LoadRecord(child, record))
        {
            LogPrintf("Can't load actor properties: %s... Assign soldier properties...", id);
            // LoadRecord may have filled some fields before it failed, and the whole copy discards
            // them. The name is put back so that a lookup by this id still finds the record.
            // During Initialize m_Default is still the built record here, as the first record is
            // taken over only after loading.
            record = m_Default;
            record.m_Name = id;
        }
        m_Records.push_back(record);
    }
    return true;
}

uint32_t ActorPropertiesManager::FindMask(const char* name) const
{
    if (name == nullptr)
        return VESK_INVALID;
    const auto it = m_Masks.find(std::string_view(name));
    return it != m_Masks.end() ? it->second : VESK_INVALID;
}

const ActorProperties* ActorPropertiesManager::GetActorProperties(const char* name) const
{
    if (name == nullptr || name[0] == '\0')
        return &m_Default;
    for (const ActorProperties& record : m_Records)
        if (std::strcmp(record.m_Name.Get(), name) == 0)
            return &record;
    LogWarning("Warning: Can't find actor property with name %s", name);
    return &m_Default;
}

// An absent key and an empty list differ. Without the key the result is def, which LoadRecord
// passes as ALL_BITS, so the rule covers every kind; a list that is present starts from 0 and
// covers only what it names. Names with bits 1 and 4 give 5, and a list whose names are all
// skipped gives 0, not def.
uint32_t ActorPropertiesManager::ReadMaskList(const VScriptBlock* block, const char* key, uint32_t def,
                                              const char* record) const
{
    const VScriptKey* k = block->GetKey(key);
    if (k == nullptr)
        return def;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < k->GetNumValues(); ++i)
    {
        const char* name = StringValue(k, i, record);
        if (name == nullptr || name[0] == '\0')
            continue;
        const uint32_t bit = FindMask(name);
        if (bit == VESK_INVALID)
        {
            LogWarning("WARNING: Actor properties <%s>: %s names the undeclared kind <%s>, skipped", record,
                       key, name);
            continue;
        }
        mask |= bit;
    }
    return mask;
}

// The caller sets m_Name beforehand, since the log lines use it, and m_Masks has to be complete,
// which is why LoadConfig collects the kinds in a separate pass. After a false return the record
// is only partly filled.
bool ActorPropertiesManager::LoadRecord(const VScriptBlock* block, ActorProperties& record) const
{
    const char* name = record.m_Name.Get();
    if (const char* logic = block->GetString("Logic"); logic != nullptr)
        record.m_LogicFile = logic;
    if (const char* tasks = block->GetString("Tasks"); tasks != nullptr)
        record.m_TaskFile = tasks;

    const VScriptKey* maskKey = block->GetKeyOfType("Mask", VScriptKey::T_STRING);
    if (maskKey == nullptr || maskKey->GetNumValues() == 0)
    {
        LogPrintf("Error: No actor property mask <%s>", name);
        return false;
    }
    record.m_Mask = FindMask(maskKey->GetValues()[0]->Text);
    if (record.m_Mask == VESK_INVALID)
    {
        // Its kind was refused (past the 32 bits): the record has no kind of its own.
        LogWarning("WARNING: Actor properties <%s>: its kind <%s> has no bit", name,
                   maskKey->GetValues()[0]->Text);
        record.m_Mask = 0;
        return false;
    }

    record.m_HudColor = 0;
    if (const char* hud = block->GetString("HudColor"); hud != nullptr && strcasecmp(hud, "neutral") == 0)
        record.m_HudColor = ActorProperties::HUD_COLOR_NEUTRAL;

    record.m_SynchronizeMask = ReadMaskList(block, "SynchronizeMask", ALL_BITS, name);
    record.m_DeadBodyAttentionMask = ReadMaskList(block, "DeadBodyAttentionMask", ALL_BITS, name);
    record.m_DeadBodyCallAlertMask = ReadMaskList(block, "DeadBodyCallAlertMask", ALL_BITS, name);
    record.m_SeeBodyMask = ReadMaskList(block, "SeeBodyMask", ALL_BITS, name);

    record.m_Flags = ActorProperties::F_DECAMOUFLAGE_PLAYER;
    for (const FlagKey& f : g_FlagKeys)
    {
        // The default goes into GetBool with the variable, and the bit is cleared as well as set,
        // so an explicit false removes a flag that is on by default.
        bool on = f.def;
        block->GetBool(f.key, on);
        record.m_Flags = on ? (record.m_Flags | f.bit) : (record.m_Flags & ~f.bit);
    }

    record.m_SynchInfoMask = ALL_BITS;
    if (const VScriptKey* k = block->GetKey("SynchInfoMask"); k != nullptr)
    {
        record.m_SynchInfoMask = 0;
        for (uint32_t i = 0; i < k->GetNumValues(); ++i)
        {
            const char* info = StringValue(k, i, name);
            if (info == nullptr)
                continue;
            uint32_t index = 0;
            // The bound is tested before the array is read, and an index that ends at SYNCH_NUMBER
            // means that no name matched. The comparison is case-sensitive.
            while (index < ActorProperties::SYNCH_NUMBER && std::strcmp(info, g_SynchInfoNames[index]) != 0)
                ++index;
            if (index == ActorProperties::SYNCH_NUMBER)
            {
                LogWarning(
                    "WARNING: Actor properties <%s>: unknown information <%s> in SynchInfoMask, skipped",
                    name, info);
                continue;
            }
            record.m_SynchInfoMask |= 1u << index;
        }
    }

    record.m_TacticalGroupMask = ReadMaskList(block, "TacticalGroupMask", ALL_BITS, name);

    record.m_DecamouflageMask = ALL_BITS;
    if (const VScriptKey* k = block->GetKey("DecamouflageMask"); k != nullptr)
    {
        record.m_DecamouflageMask = 0;
        for (uint32_t i = 0; i < k->GetNumValues(); ++i)
        {
            const VScriptValue* v = k->GetValues()[i];
            // The range is tested before the shift, where a negative count or one of 32 or more is
            // undefined. A value of 3 sets 0x8.
            if (v == nullptr || v->Type != VScriptKey::T_INT || v->Int < 0 || v->Int >= 32)
            {
                LogWarning("WARNING: Actor properties <%s>: DecamouflageMask takes reasons 0 to 31, a value "
                           "is skipped",
                           name);
                continue;
            }
            record.m_DecamouflageMask |= 1u << uint32_t(v->Int);
        }
    }

    record.m_AttentionSourceMask = ALL_BITS;
    if (const VScriptKey* k = block->GetKey("AttentionSourceMask"); k != nullptr)
    {
        record.m_AttentionSourceMask = 0;
        for (uint32_t i = 0; i < k->GetNumValues(); ++i)
        {
            const char* source = StringValue(k, i, name);
            if (source == nullptr)
                continue;
            const int32_t code = GetSourceByName(source);
            if (code < 0)
            {
                LogWarning("WARNING: Actor properties <%s>: unknown attention source <%s>, skipped", name,
                           source);
                continue;
            }
            // The code of a source is not used as a bit position directly: GetAttentionSourceIndex
            // converts it, so a reader of this mask has to apply the same conversion.
            record.m_AttentionSourceMask |= 1u << GetAttentionSourceIndex(uint32_t(code));
        }
    }

    record.m_ConferenceMask = ReadMaskList(block, "ConferenceMask", ALL_BITS, name);
    return true;
}

} // namespace Vesk::kavrel::ai
