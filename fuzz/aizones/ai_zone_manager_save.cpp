// Any bytes as the zone manager's saved record: records of known names are taken, the rest are
// dropped; a record that loads saves again, and that save loads once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "ZoneFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    Manager& manager = vfuzz::ZoneFuzzManager();
    if (size > (1u << 16))
        return 0;
    vfuzz::ZoneConfig base({"yard", "hall"}, {"guard", "civil"});
    ZoneManager zones(&manager);
    if (!zones.LoadConfig(base.block))
        std::abort();
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (!zones.Load(&load))
        return 0;
    vfuzz::WalkZones(zones);
    test::MemorySave again;
    if (!zones.Save(&again))
        std::abort();
    test::MemoryLoad reload(again.bytes);
    if (!zones.Load(&reload))
        std::abort();
    return 0;
}
