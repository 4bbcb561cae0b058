// Any bytes as the vision analyzer's save pass. What loads is saved, loaded into a fresh analyzer
// and saved again: the two saves must be the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/GlobalObject.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    static const bool started = [] {
        GlobalObjectManager::Build();
        return true;
    }();
    (void)started;
    if (size > (1u << 16))
        return 0;
    VisionAnalyzer vision(nullptr);
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (!vision.Load(&load))
        return 0;
    test::MemorySave first;
    if (!vision.Save(&first))
        __builtin_trap();
    VisionAnalyzer copy(nullptr);
    test::MemoryLoad again(first.bytes);
    if (!copy.Load(&again))
        __builtin_trap();
    test::MemorySave second;
    if (!copy.Save(&second) || second.bytes != first.bytes)
        __builtin_trap();
    return 0;
}
