// Any bytes as an actor's threat channels. A record that loads saves again, that save loads once
// more to the same bytes, and the loaded channels are released and decay through a few steps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/actors/AI_Threat.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/GlobalObject.h"

#include "../EngineGlobals.h"

using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    if (size > 65536)
        return 0;
    SetAITime(100.0f);
    SetAITimeStep(0.05f);
    utility::Timer::ResetConnectedTimers();
    Threat threat(nullptr, nullptr);
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    const bool loaded = threat.Load(&load);
    utility::Timer::SyncConnectedTimers();
    if (!loaded)
        return 0;
    test::MemorySave again;
    if (!threat.Save(&again))
        std::abort();
    utility::Timer::ResetConnectedTimers();
    {
        Threat second(nullptr, nullptr);
        test::MemoryLoad reload(again.bytes);
        const bool ok = second.Load(&reload);
        utility::Timer::SyncConnectedTimers();
        test::MemorySave third;
        if (!ok || !second.Save(&third) || third.bytes != again.bytes)
            std::abort();
    }
    for (int step = 0; step < 4; ++step)
    {
        SetAITime(100.0f + 0.5f * float(step));
        threat.Update(true);
        threat.Update(false);
    }
    (void)threat.GetThreat(7);
    return 0;
}
