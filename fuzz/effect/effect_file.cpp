// Any bytes as an effect file image: loaded, and when it loads, run as an effect.
#include "EffectFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Vesk::EffectManager* manager = vfuzz::NewManager();
    if (Vesk::EffectInterface* definition = manager->LoadEffect("fuzz", data, uint32_t(size), "fuzz", -1))
        vfuzz::RunEffect(*manager, definition);
    delete manager;
    return 0;
}
