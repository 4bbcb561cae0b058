// The memory kinds an actor's memory reads: one description per memory register (its flags,
// store time, synchronisation and limits), registered by name (each name's position in the
// register-name cache is its register number), and the game's 23 kind ids bound to them. The
// memory manager component fills the table from its configuration and makes the actors' memory
// records; the memory reads it through this class.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "Core/BitSet.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"

namespace Vesk::kavrel::ai
{

class IManager;
class StateRegCache;
// The actor's memory, with one register per memory kind.
class BaseMemory;

// The game's memory kinds: register ids 0..22 and their kind names.
enum KavrelMemoryKind : uint32_t
{
    MEMORY_ENTITY = 0,
    MEMORY_INVESTIGATED_ENTITY = 1,
    MEMORY_CUSTOM_ACTOR = 2,
    MEMORY_BODY = 3,
    MEMORY_INVESTIGATED_BODY = 4,
    MEMORY_STRANGE_BODY = 5,
    MEMORY_SEE_BODY = 6,
    MEMORY_ACCIDENT_BODY = 7,
    MEMORY_SOUND = 8,
    MEMORY_COMBAT_SOUND = 9,
    MEMORY_ALERT = 10,
    MEMORY_BULLET_EFFECT = 11,
    MEMORY_INVESTIGATED_POINT = 12,
    MEMORY_STRANGE_POINT = 13,
    MEMORY_ALERT_2 = 14,
    MEMORY_DAMAGE = 15,
    MEMORY_DANGER_POINT = 16,
    MEMORY_RISK_POINT = 17,
    MEMORY_INTERESTING_POINT = 18,
    MEMORY_SUSPECT_FORM = 19,
    MEMORY_TAKEDOWN_BLOCK = 20,
    MEMORY_HIT = 21,
    MEMORY_TURN_OFF_LIGHT = 22,
    MEMORY_KIND_NUMBER = 23,
};
// Flag bits of remembered objects of some kinds.
enum : uint32_t
{
    MEMORY_F_SEE_SOURCE = 0x1,   // sounds and alerts: the source was seen
    MEMORY_F_RAYTRACED = 0x2,    // sounds and alerts: a ray reached the source
    MEMORY_F_PLAYER_SHOOT = 0x1, // damage: the player shot
    MEMORY_F_LEG_SHOOT = 0x2,    // damage: a shot in the leg
};

class MemoryKinds
{
public:
    static constexpr uint32_t MAX_REGISTERS = 32 * uint32_t(BASE_BITSET_SIZE);

    // Flag bits of a description.
    enum : uint32_t
    {
        F_HASH_OBJECTS = 0x1,
        F_HAS_ENTITY = 0x2,
        F_FORGET_BY_TIME = 0x4,
        F_HAS_POSITION = 0x8,
        F_SYNCHRONIZE = 0x10,
        F_SORT_ENTITY = 0x20,
        F_ENTITY_SINGLETON = 0x40,
        F_SINGLETON = 0x80,
        F_REPLACE_UNIQUE_ID = 0x200,
        F_TIME_OBJ_SORT = 0x400,
        F_HASH_SORT = 0x800,
        LOADED_DEFAULT_FLAGS = F_HASH_OBJECTS | F_HASH_SORT,
        // Bits without a configuration key: only the game's kind registration sets them.
        GAME_ONLY_FLAGS = 0x100 | 0x2000 | 0x4000 | 0x8000,
    };

    struct ObjectDscr
    {
        uint32_t dwFlags = 0;
        float fDefaultStoreTime = -1.0f;
        float fSynchronizeSpeed = 25.0f;
        int32_t nMaxObjects = -1;
        uint32_t dwRegister = 0xFFFFFFFFu;
        BufString<32, 0> Name;
        float fUpdateInterval = 0.1f;
        int32_t dwGameReg = -1;
        float fSynchronizeRadius = 100.0f;
    };

    // The owner is the manager whose components the memory records may ask (the sound types).
    explicit MemoryKinds(IManager* owner);
    virtual ~MemoryKinds();
    MemoryKinds(const MemoryKinds&) = delete;
    MemoryKinds& operator=(const MemoryKinds&) = delete;

    // A new memory record of the table's kinds, and its release (none without a record pool).
    virtual BaseMemory* NewMemory() { return nullptr; }
    virtual void ReleaseMemory(BaseMemory*) {}

    ObjectDscr* RegisterObjectDscr(const char* name, const ObjectDscr& description);
    ObjectDscr* RegisterDefaultDscr(const char* name);
    void SetGameReg(const char* name, uint32_t gameReg);
    void SetGameRegFlags(uint32_t gameReg, uint32_t flags);
    bool Has(uint32_t reg) const;
    const ObjectDscr* Get(uint32_t reg) const;
    uint32_t GetGameRegister(uint32_t gameReg) const;
    StateRegCache* GetRegs() const { return m_Regs; }
    IManager* GetOwner() const { return m_Owner; }

protected:
    IManager* m_Owner;
    StateRegCache* m_Regs = nullptr;
    BitSet<BASE_BITSET_SIZE> m_ObjectDscrSet;
    BufArray<ObjectDscr*, 32> m_ObjectDscr;
    ObjectDscr* m_FillValue = nullptr;
    BufArray<uint32_t, 32> m_GameRegs;
};

} // namespace Vesk::kavrel::ai
