// Any bytes as the text of a script-task file: its state list is scanned.
#include <cstddef>
#include <cstdint>

#include "AI/tasks/routine/AI_TaskStateList.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    StateRegCache* cache = ParseScriptStateList(reinterpret_cast<const char*>(data), size);
    if (cache != nullptr)
    {
        // The three fixed states come first whatever the list repeats.
        if (cache->GetCache().Size() < 3 || cache->GetCache().Find("STATE_EXIT") != 2)
            __builtin_trap();
        cache->Release();
    }
    return 0;
}
