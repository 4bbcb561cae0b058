// Any bytes as the saved blocks of the risk level analyzer, the safety analyzer and the grenade
// analyzer. What loads saves again to bytes that load once more and save the same; a failed load
// leaves the component as it was; then each runs a step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/tactics/AI_GrenadeAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"

#include "../EngineGlobals.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{
template <class C> void RoundTrip(C& fresh, C& again, const std::vector<uint8_t>& bytes)
{
    test::MemorySave before;
    if (!fresh.Save(&before))
        std::abort();
    test::MemoryLoad load(bytes);
    // As a game load does: loaded timers take the clock once the load is over.
    utility::Timer::ResetConnectedTimers();
    const bool loaded = fresh.Load(&load);
    utility::Timer::SyncConnectedTimers();
    if (!loaded)
    {
        test::MemorySave after;
        if (!fresh.Save(&after) || after.bytes != before.bytes)
            std::abort(); // a failed load changes nothing
        return;
    }
    test::MemorySave first;
    if (!fresh.Save(&first))
        std::abort(); // what loaded must save
    test::MemoryLoad reload(first.bytes);
    utility::Timer::ResetConnectedTimers();
    const bool reloaded = again.Load(&reload);
    utility::Timer::SyncConnectedTimers();
    if (!reloaded)
        std::abort(); // and load again
    test::MemorySave second;
    if (!again.Save(&second) || second.bytes != first.bytes)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 4096)
        return 0;
    static Manager* manager = new Manager();
    SetAITime(100.0f);
    SetAITimeStep(0.05f);
    const std::vector<uint8_t> bytes(data, data + size);
    {
        RiskLevelAnalyzer risk(manager), other(manager);
        RoundTrip(risk, other, bytes);
        risk.UpdateAsync();
    }
    {
        SafetyAnalizer safety(manager, SafetyAnalizer::DEFAULT_SCALE), other(manager, 1.0f);
        RoundTrip(safety, other, bytes);
        (void)safety.GetSafety(Vector3(1.0f, 0.0f, -1.0f), Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -1.0f));
    }
    {
        GrenadeAnalyzer grenades(manager), other(manager);
        RoundTrip(grenades, other, bytes);
        grenades.UpdateAsync();
    }
    return 0;
}
