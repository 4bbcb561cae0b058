// Any bytes as the "#zones" configuration block: the zone manager reads it, and every lookup runs
// on what it read.
#include <cstddef>
#include <cstdint>

#include "ZoneFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    Manager& manager = vfuzz::ZoneFuzzManager();
    if (size > (1u << 15))
        return 0;
    VScript script;
    const VScriptBlock* root = script.Load(data, uint32_t(size), "fuzz");
    if (root == nullptr)
        return 0;
    ZoneManager zones(&manager);
    zones.LoadConfig(root);
    vfuzz::WalkZones(zones);
    return 0;
}
