// Any bytes as the wear form manager's saved record: clothes ids with their forms by name. A
// record that loads saves again, and that save loads once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/perception/AI_WearFormManager.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "ZoneFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    Manager& manager = vfuzz::ZoneFuzzManager();
    if (size > (1u << 16))
        return 0;
    WearFormManager wear(&manager);
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (!wear.Load(&load))
        return 0;
    for (uint32_t i = 0; i < wear.GetNumRecords(); ++i)
        (void)wear.GetZoneFormId(uint32_t(wear.GetRecord(i).wearFormId));
    test::MemorySave again;
    if (!wear.Save(&again))
        std::abort(); // every loaded form has a name
    WearFormManager second(&manager);
    test::MemoryLoad reload(again.bytes);
    if (!second.Load(&reload) || second.GetNumRecords() != wear.GetNumRecords())
        std::abort();
    return 0;
}
