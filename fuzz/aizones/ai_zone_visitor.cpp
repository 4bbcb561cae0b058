// Any bytes as a zone visitor's saved record. A record that loads is put on the clock, saves
// again, and that save loads once more; the zone manager then reads the loaded visitor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "ZoneFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    Manager& manager = vfuzz::ZoneFuzzManager();
    if (size > (1u << 16))
        return 0;
    auto* zones = dynamic_cast<ZoneManager*>(manager.GetComponentSlot(COMPONENT_ZONE_MANAGER));
    if (zones == nullptr)
        return 0;
    SetAITime(100.0f);
    utility::Timer::ResetConnectedTimers();
    ZoneVisitor visitor;
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    const bool loaded = visitor.Load(&load, zones);
    utility::Timer::SyncConnectedTimers();
    if (!loaded)
        return 0;
    for (uint32_t i = 0; i < visitor.GetNumZones(); ++i)
        (void)visitor.GetZone(i);
    for (int32_t a = -1; a < 3; ++a)
        (void)zones->FindZoneReaction(visitor, a, 0, 0), (void)zones->GetDecamouflageTimeCoeff(visitor, &a, &a);
    test::MemorySave again;
    if (!visitor.Save(&again, zones))
        return 0; // a loaded list may name zones only by index past the table: refused on save
    utility::Timer::ResetConnectedTimers();
    {
        ZoneVisitor second;
        test::MemoryLoad reload(again.bytes);
        const bool ok = second.Load(&reload, zones);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
            std::abort(); // what saved must load
    }
    visitor.Enter("z1", {9, 1}, zones);
    visitor.Leave("z1", {9, 1}, zones);
    return 0;
}
