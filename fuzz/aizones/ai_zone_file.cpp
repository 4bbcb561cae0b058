// Any bytes as a level's zone file read after a base configuration: each block it has replaces
// the base's, and every lookup runs on the result; then the records save and load back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AI/tests/AI_MemoryStreams.h"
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
    vfuzz::ZoneConfig base({"yard", "hall"}, {"guard", "civil"});
    ZoneManager zones(&manager);
    if (!zones.LoadConfig(base.block))
        std::abort(); // the base configuration itself must load
    zones.LoadConfig(root);
    vfuzz::WalkZones(zones);
    test::MemorySave save;
    if (!zones.Save(&save))
        std::abort();
    test::MemoryLoad load(save.bytes);
    if (!zones.Load(&load))
        std::abort(); // what saved must load
    return 0;
}
