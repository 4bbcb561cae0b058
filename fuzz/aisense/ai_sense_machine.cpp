// Any bytes as the sense machine's saved record. A record that loads has its loaded timers put on
// the clock and saves again, and that save loads once more; then the loaded machine runs a step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/GlobalObject.h"

#include "../EngineGlobals.h"

using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 65536)
        return 0;
    static Manager* manager = new Manager();
    SetAITime(100.0f);
    SetAITimeStep(0.05f);
    utility::Timer::ResetConnectedTimers();
    SenseMachine senses(manager);
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    const bool loaded = senses.Load(&load);
    utility::Timer::SyncConnectedTimers();
    if (!loaded)
        return 0;
    test::MemorySave again;
    if (!senses.Save(&again))
        std::abort(); // what loaded must save
    utility::Timer::ResetConnectedTimers();
    {
        SenseMachine second(manager);
        test::MemoryLoad reload(again.bytes);
        const bool ok = second.Load(&reload);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
            std::abort(); // and what it saved must load
    }
    senses.UpdateAsync();
    return 0;
}
