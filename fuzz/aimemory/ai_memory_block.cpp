// Any bytes as the image of a "memory" block: its "Memory" blocks are read over the game's kinds,
// and every kind and every register then still has one description under its own name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/actors/AI_KavrelMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "Core/GlobalObject.h"
#include "Core/VScript.h"

#include "../EngineGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> image(data, data + size);
    Vesk::VScript script;
    const Vesk::VScriptBlock* root = script.Load(image.data(), uint32_t(image.size()), "fuzz");
    if (root == nullptr)
        return 0;
    static Manager* manager = new Manager();
    KavrelMemoryManager kinds(manager);
    kinds.RegisterGameKinds();
    if (!kinds.LoadConfig(root))
        __builtin_trap();
    for (uint32_t id = 0; id < MEMORY_KIND_NUMBER; ++id)
    {
        const uint32_t reg = kinds.GetGameRegister(id);
        const MemoryManager::ObjectDscr* d = kinds.Get(reg);
        if (d == nullptr || d->dwRegister != reg || std::strcmp(d->Name.Get(), GetKavrelMemoryKindName(id)) != 0)
            __builtin_trap();
    }
    const uint32_t names = kinds.GetRegs()->GetCache().Size();
    if (names > MemoryManager::MAX_REGISTERS)
        __builtin_trap();
    for (uint32_t reg = 0; reg < names; ++reg)
    {
        const MemoryManager::ObjectDscr* d = kinds.Get(reg);
        if (d != nullptr && d->dwRegister != reg)
            __builtin_trap();
    }
    // A record over the kinds answers its queries.
    BaseMemory* memory = kinds.NewMemory();
    if (memory == nullptr)
        __builtin_trap();
    auto* record = dynamic_cast<KavrelMemory*>(memory);
    if (record == nullptr || record->GetInterestingPoint() != nullptr)
        __builtin_trap();
    for (uint32_t id = 0; id < MEMORY_KIND_NUMBER; ++id)
        (void)record->GetFlagsText(kinds.GetGameRegister(id), 3);
    kinds.ReleaseMemory(memory);
    return 0;
}
