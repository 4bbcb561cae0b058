// Any bytes as an actor's enemy record. A record that loads saves again, that save loads once
// more to the same bytes, and the loaded record ages through a few steps and exchanges with a
// fresh one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/actors/AI_EnemyInformation.h"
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
    EnemyInformation record(nullptr, nullptr);
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    const bool loaded = record.Load(&load);
    utility::Timer::SyncConnectedTimers();
    if (!loaded)
        return 0;
    test::MemorySave again;
    if (!record.Save(&again))
        std::abort(); // what loaded must save
    utility::Timer::ResetConnectedTimers();
    {
        EnemyInformation second(nullptr, nullptr);
        test::MemoryLoad reload(again.bytes);
        const bool ok = second.Load(&reload);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
            std::abort(); // and what it saved must load
        test::MemorySave third;
        if (!second.Save(&third) || third.bytes != again.bytes)
            std::abort(); // to the same bytes
    }
    for (int step = 0; step < 4; ++step)
    {
        SetAITime(100.0f + 20.0f * float(step));
        record.UpdateReaction();
        record.Update();
    }
    (void)record.GetMark();
    (void)record.GetAttentionLevel();
    return 0;
}
