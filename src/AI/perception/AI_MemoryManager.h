// The memory manager: the memory kinds of the actors' memories (MemoryKinds) read from the
// "memory" configuration block, and the game's binding of its 23 register ids to kind names. The
// game's manager makes the actors' memory records from its pool.
#pragma once

#include <cstdint>

#include "AI/actors/AI_MemoryKinds.h"
#include "AI/foundation/AI_Component.h"
#include "Core/FixPool.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai
{

// The game's memory record (a BaseMemory with the game's texts and two queries).
class KavrelMemory;

// The kind name of a game register id (null outside 0..22).
const char* GetKavrelMemoryKindName(uint32_t kind);

class MemoryManager : public IComponent, public MemoryKinds
{
public:
    static constexpr uint32_t CLASS_ID = 16;
    static constexpr uint32_t ClassId = CLASS_ID;

    explicit MemoryManager(Manager* manager);
    ~MemoryManager() override;

    uint32_t GetClassId() const override { return CLASS_ID; }
    bool Initialize() override;
    const char* GetName() const override { return "memory manager"; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    bool LoadConfig(const VScriptBlock* block) override;
};

class KavrelMemoryManager : public MemoryManager
{
public:
    static constexpr uint32_t MEMORY_POOL_SIZE = 512;

    explicit KavrelMemoryManager(Manager* manager);
    ~KavrelMemoryManager() override;

    bool Initialize() override;
    BaseMemory* NewMemory() override;
    void ReleaseMemory(BaseMemory* memory) override;
    // Binds the game registers 0..22 to their kind names and sets their flags.
    virtual void RegisterKinds();
    // The same under its older name, which fixtures across the AI still call.
    void RegisterGameKinds() { RegisterKinds(); }
    // The game's memory records now taken from the pool of 512.
    static uint32_t NumPooledMemories();
};

} // namespace Vesk::kavrel::ai
