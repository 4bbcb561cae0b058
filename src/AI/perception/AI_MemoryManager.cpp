// The memory manager: the "Memory" blocks read into the memory kinds, and the game's 23 kind ids
// bound to their names. The game's manager makes the actors' memories.
#include "AI/perception/AI_MemoryManager.h"

#include <cstring>
#include <string>
#include <new>

#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Indexed by register id, so the position of a name is its meaning: id 3 is "body", id 22
// "turn_off_light". "alert" stands at both 10 and 14, so a name can't be turned back into a single
// id. g_KindFlags runs in the same order, and a kind inserted in one array has to go in at the
// same place in the other.
const char* const g_KindNames[MEMORY_KIND_NUMBER] = {"entity",
                                                     "investigated_entity",
                                                     "custom_actor",
                                                     "body",
                                                     "investigated_body",
                                                     "strange_body",
                                                     "see_body",
                                                     "accident_body",
                                                     "sound",
                                                     "combat_sound",
                                                     "alert",
                                                     "bullet_effect",
                                                     "investigated_point",
                                                     "strange_point",
                                                     "alert",
                                                     "damage",
                                                     "danger_point",
                                                     "risk_point",
                                                     "interesting_point",
                                                     "suspect_form",
                                                     "takedown_block",
                                                     "hit",
                                                     "turn_off_light"};

// One flag word per id, lined up with g_KindNames: id 5, "strange_body", has 0xE073. The two
// "alert" ids differ, 0x0000 at 10 and 0x4080 at 14, which is why the order of the calls matters.
const uint32_t g_KindFlags[MEMORY_KIND_NUMBER] = {
    0x4042, 0x4022, 0x0042, 0x4073, 0x4073, 0xE073, 0x4084, 0x4084, 0x4408, 0x4408, 0x0000, 0x4408,
    0x2819, 0x4008, 0x4080, 0x4408, 0x6819, 0x0408, 0x4408, 0x0A11, 0x4080, 0x4080, 0x4088};

// The registrations and then the flag words, each in the order that decides which of two ids
// sharing a description (10 and 14, "alert") has the last word.
const uint32_t g_RegisterOrder[MEMORY_KIND_NUMBER] = {3,  4, 5, 15, 8,  9, 14, 12, 16, 13, 1, 10,
                                                      11, 0, 2, 17, 18, 6, 7,  19, 20, 21, 22};
// Lists each id once, as g_RegisterOrder does, but places 6 and 7 right after 5. In both lists 14
// comes before 10, so the last flag word given for "alert" is the 0x0000 of id 10.
const uint32_t g_FlagOrder[MEMORY_KIND_NUMBER] = {3, 4,  5,  6, 7, 15, 8,  9,  14, 12, 16, 13,
                                                  1, 10, 11, 0, 2, 17, 18, 19, 20, 21, 22};

// Ties a boolean key of a "Memory" block to its bit in dwFlags. LoadConfig walks the whole table
// for each block, so a new flag needs a row here and no further parsing code.
struct FlagKey
{
    const char* key;
    uint32_t bit;
    // The value used when the block doesn't set the key. It is true for HashObjects and HashSort
    // alone, so a block that turns on only HasEntity ends with three bits set.
    bool def;
};
const FlagKey g_FlagKeys[] = {
    {"HashObjects", MemoryManager::F_HASH_OBJECTS, true},
    {"HasEntity", MemoryManager::F_HAS_ENTITY, false},
    {"ForgetByTime", MemoryManager::F_FORGET_BY_TIME, false},
    {"HasPosition", MemoryManager::F_HAS_POSITION, false},
    {"Synchronize", MemoryManager::F_SYNCHRONIZE, false},
    {"SortEntity", MemoryManager::F_SORT_ENTITY, false},
    {"EntitySinglethon", MemoryManager::F_ENTITY_SINGLETON, false},
    {"Singleton", MemoryManager::F_SINGLETON, false},
    {"ReplaceUniqueID", MemoryManager::F_REPLACE_UNIQUE_ID, false},
    {"TimeObjSort", MemoryManager::F_TIME_OBJ_SORT, false},
    {"HashSort", MemoryManager::F_HASH_SORT, true},
};
} // namespace

// The id is unsigned, so the one comparison also turns away a negative number converted to
// uint32_t.
const char* GetKavrelMemoryKindName(uint32_t kind)
{
    return kind < MEMORY_KIND_NUMBER ? g_KindNames[kind] : nullptr;
}

MemoryManager::MemoryManager(Manager* manager) : IComponent(manager), MemoryKinds(manager)
{
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
}

MemoryManager::~MemoryManager() = default;

bool MemoryManager::Initialize()
{
    return LoadConfigFile("scripts:ai.veskvs#memory");
}

// Turns each "Memory" child, matched without regard to case, into one ObjectDscr and registers it
// under the child's identifier. Other children are passed over. Only a null block gives false: a
// block with no "Memory" child at all still counts as loaded.
bool MemoryManager::LoadConfig(const VScriptBlock* block)
{
    if (block == nullptr)
        return false;
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (child == nullptr || strcasecmp(child->GetName(), "Memory") != 0)
            continue;
        // Made afresh for each child, so no setting of one kind carries over to the next.
        ObjectDscr dscr;
        dscr.dwFlags = 0;
        for (const FlagKey& f : g_FlagKeys)
        {
            // Seeded with the default before the read, because the result of GetBool is ignored
            // and whatever is left in the variable decides the bit. The four floats below work the
            // same way.
            bool on = f.def;
            child->GetBool(f.key, on);
            if (on)
                dscr.dwFlags |= f.bit;
        }
        dscr.fDefaultStoreTime = -1.0f;
        dscr.fSynchronizeSpeed = 10.0f;
        dscr.fSynchronizeRadius = 100.0f;
        dscr.fUpdateInterval = 0.1f;
        child->GetFloat("DefaultStoreTime", dscr.fDefaultStoreTime);
        child->GetFloat("SynchronizeSpeed", dscr.fSynchronizeSpeed);
        child->GetFloat("SynchronizeRadius", dscr.fSynchronizeRadius);
        child->GetFloat("UpdateInterval", dscr.fUpdateInterval);
        int32_t most = -1;
        // Unlike the floats, the limit is written only when the key was read; without it
        // nMaxObjects stays as ObjectDscr's construction left it, and the -1 is not stored.
        if (child->GetInt("MaxObjects", most))
            dscr.nMaxObjects = most;
        // The kind's name is the block's identifier; a block without one is named by itself.
        const char* name = child->GetId() != nullptr && child->GetId()[0] != '\0' ? child->GetId() : nullptr;
        // A null or empty identifier costs only this block: it is reported and skipped, the blocks
        // after it are still read, and the result stays true.
        if (name == nullptr)
        {
            LogWarning("WARNING: A memory kind without a name is skipped");
            continue;
        }
        RegisterObjectDscr(name, dscr);
    }
    return true;
}

// ---- the game's manager ---------------------------------------------------------------------

KavrelMemoryManager::KavrelMemoryManager(Manager* manager) : MemoryManager(manager) {}

KavrelMemoryManager::~KavrelMemoryManager() = default;

// Binds every name first and only then sets the flags, so each id already has its name when
// SetGameRegFlags addresses it by number.
void KavrelMemoryManager::RegisterKinds()
{
    for (uint32_t id : g_RegisterOrder)
        SetGameReg(g_KindNames[id], id);
    for (uint32_t id : g_FlagOrder)
        SetGameRegFlags(id, g_KindFlags[id]);
}

// The ids are bound before the configuration is read, so LoadConfig registers its descriptions
// after the game's names are in place. The result is that of the configuration alone; the bindings
// remain even if it can't be loaded.
bool KavrelMemoryManager::Initialize()
{
    RegisterKinds();
    return MemoryManager::Initialize();
}

namespace
{
// The game's memory records: 512 in one pool; past them, records of the AI static space.
using KavrelMemoryPool = FixPool<KavrelMemory, int(KavrelMemoryManager::MEMORY_POOL_SIZE), 0>;
// One pool for the whole program, not one per manager: managers that exist together draw on the
// same 512 records. Get may give null, and each user below checks for it.
GlobalObjectWrapper<KavrelMemoryPool, 4> g_KavrelMemoryPool(GlobalObjectCategory{"AI:Memory"});
} // namespace

// Counts pool records only. With 513 records alive the last one lies in the static space and the
// answer is still 512; without a pool it is 0.
uint32_t KavrelMemoryManager::NumPooledMemories()
{
    const KavrelMemoryPool* pool = g_KavrelMemoryPool.Get();
    return pool != nullptr ? pool->GetAllocated() : 0;
}

// Gives null while m_Regs is null, since a record is built on the registers. The caller hands the
// record back through ReleaseMemory, which knows both places it can come from.
BaseMemory* KavrelMemoryManager::NewMemory()
{
    if (m_Regs == nullptr)
        return nullptr;
    KavrelMemoryPool* pool = g_KavrelMemoryPool.Get();
    KavrelMemory* memory = pool != nullptr ? pool->New(m_Regs, static_cast<MemoryManager*>(this)) : nullptr;
    // A full pool: the record comes from the AI static space, still the game's record.
    if (memory == nullptr)
        memory = utility::new_static<KavrelMemory>(m_Regs, static_cast<MemoryManager*>(this));
    return memory;
}

// Null trips the assertion and is otherwise ignored. The cast to KavrelMemory is unchecked, so
// only records made by NewMemory may be passed.
void KavrelMemoryManager::ReleaseMemory(BaseMemory* memory)
{
    VESK_ASSERT_TEXT(memory != nullptr, "obj != NULL");
    if (memory == nullptr)
        return;
    KavrelMemoryPool* pool = g_KavrelMemoryPool.Get();
    auto* record = static_cast<KavrelMemory*>(memory);
    // The address decides which allocator gets the record back, as the record itself carries no
    // mark of its origin. Giving a static-space record to the pool, or the reverse, would corrupt
    // the allocator that receives it.
    if (pool != nullptr && pool->Contains(record))
        pool->Delete(record);
    else
        utility::delete_static(memory);
}

} // namespace Vesk::kavrel::ai
