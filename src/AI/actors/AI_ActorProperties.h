// Actor properties: the settings of a kind of actor (its logic and task files, whom it passes
// what it knows to, whose bodies alarm it, how it treats the player), one record per "Logic"
// block of "scripts:ai.veskvs#logic". Each record declares its own kind name (Mask); every
// distinct kind name gets one bit, and a mask of kinds is the OR of the bits of the names it
// lists. Actor A applies a rule to actor B when B's m_Mask bit is in A's mask for that rule.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "AI/foundation/AI_Component.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/BufString.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai
{

struct ActorProperties
{
    // Bits of m_Flags.
    enum : uint32_t
    {
        F_DECAMOUFLAGE_PLAYER = 0x1,
        F_DANGER_FOR_PLAYER = 0x2,
        F_PLAYER_IS_ENEMY = 0x4,
        F_SOUND_COND_CIVILIAN = 0x8,
        F_IGNORE_MOOD = 0x10,
        F_DECAMOUFLAGE_STUPIED_ACTION = 0x20,
        F_DECAMOUFLAGE_STOP_PLAYER = 0x40,
        F_HUD_CHECK_THREAT = 0x80,
        DEFAULT_FLAGS = 0x67,
    };

    // Bits of m_SynchInfoMask: what kinds of information are exchanged.
    enum : uint32_t
    {
        F_SYNCH_ATTENTION = 0x1,
        F_SYNCH_PLAYER_INFO = 0x2,
        F_SYNCH_GRENADE_INFO = 0x4,
        F_SYNCH_BODIES = 0x8,
        F_SYNCH_FORM = 0x10,
        F_SYNCH_MEMORY = 0x20,
        F_SYNCH_DANGER_POINTS = 0x40,
        F_SYNCH_SOURCE_STRANGE_BODIES = 0x80,
        SYNCH_NUMBER = 8,
    };

    // The HUD colour of a record whose HudColor is "neutral".
    static constexpr uint32_t HUD_COLOR_NEUTRAL = 0xff808080u;
    // Kind names that can be given distinct bits.
    static constexpr uint32_t MAX_KINDS = 32;

    static constexpr const char* DEFAULT_LOGIC_FILE = "scripts:logic\\default.veskvs";
    static constexpr const char* DEFAULT_TASK_FILE = "scripts:tasks.veskvs";

    bool HasFlag(uint32_t bits) const { return (m_Flags & bits) != 0; }
    // Whether an actor whose kind bit is mask is in one of this record's masks.
    static bool InMask(uint32_t masks, uint32_t mask) { return (masks & mask) != 0; }

    uint32_t m_Flags = 0;
    uint32_t m_SynchronizeMask = 0;
    uint32_t m_SynchInfoMask = 0;
    uint32_t m_TacticalGroupMask = 0;
    uint32_t m_DecamouflageMask = 0;
    uint32_t m_AttentionSourceMask = 0;
    uint32_t m_ConferenceMask = 0;
    uint32_t m_SeeBodyMask = 0;
    uint32_t m_DeadBodyAttentionMask = 0;
    uint32_t m_DeadBodyCallAlertMask = 0;
    uint32_t m_HudColor = 0;
    uint32_t m_Mask = 0;
    BufString<32, 0> m_Name;
    BufString<32, 0> m_LogicFile{DEFAULT_LOGIC_FILE};
    BufString<32, 0> m_TaskFile{DEFAULT_TASK_FILE};
};

// The synchronise-information name of a bit position (null past the eight).
const char* GetSynchInfoName(uint32_t index);

class ActorPropertiesManager : public IComponent
{
public:
    static constexpr uint32_t CLASS_ID = 26;
    static constexpr uint32_t ClassId = CLASS_ID;
    static constexpr const char* CONFIG_REFERENCE = "scripts:ai.veskvs#logic";

    explicit ActorPropertiesManager(Manager* manager);
    ~ActorPropertiesManager() override;

    uint32_t GetClassId() const override { return CLASS_ID; }
    const char* GetName() const override { return "actor properties manager"; }
    // Reads the records; false when the configuration cannot be read. Without any record the
    // default record stays as built.
    bool Initialize() override;
    // Reads the records of a block's "Logic" children (replacing any read before).
    bool LoadConfig(const VScriptBlock* block) override;
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }

    // Never null: the default record for an empty name; the first record of the name (exact
    // comparison); otherwise a warning and the default record.
    const ActorProperties* GetActorProperties(const char* name) const;
    // The bit of a kind name, or VESK_INVALID when the name is not declared.
    uint32_t FindMask(const char* name) const;

    const ActorProperties& GetDefault() const { return m_Default; }
    uint32_t GetNumRecords() const { return uint32_t(m_Records.size()); }
    const ActorProperties* GetRecord(uint32_t index) const
    {
        return index < m_Records.size() ? &m_Records[index] : nullptr;
    }
    uint32_t GetNumKinds() const { return uint32_t(m_Masks.size()); }

private:
    // False (with the log lines) when the record has no Mask.
    bool LoadRecord(const VScriptBlock* block, ActorProperties& record) const;
    uint32_t ReadMaskList(const VScriptBlock* block, const char* key, uint32_t def, const char* record) const;

    ActorProperties m_Default;
    std::vector<ActorProperties, StaticStdAllocator<ActorProperties>> m_Records;
    // Kind names (exact comparison) and their bits, in the order of first declaration by bit.
    std::map<StaticString, uint32_t, std::less<>, StaticStdAllocator<std::pair<const StaticString, uint32_t>>>
        m_Masks;
};

} // namespace Vesk::kavrel::ai
