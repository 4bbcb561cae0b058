// Any bytes as the chair file: every chair that loads is found again by its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "Core/GlobalObject.h"
#include "resvault/resvault.h"

#include "../MemoryFile.h"
#include "../EngineGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::StartEngineGlobals();
    if (size > (1u << 18))
        return 0;
    const char* name = "fuzz_chair.veskvs";
    if (!vfuzz::AddMemoryFile(name, data, size))
        return 0;
    AnimationConfigurator config(nullptr);
    config.LoadChairs(name);
    VFS_RemoveMemoryFile(name, 1);
    for (uint32_t i = 0; i < config.GetNumChairs(); ++i)
        if (config.FindChair(config.GetChairAt(i)->Name.Get()) == nullptr)
            std::abort();
    return 0;
}
