// Any bytes as the tactical level's saved block. What loads saves again to bytes that load once
// more and save the same; a failed load leaves the binders as they were; then every loaded name is
// tested and the level runs a step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"

#include "../EngineGlobals.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{
bool LoadFrom(TacticalLevel& level, const std::vector<uint8_t>& bytes)
{
    test::MemoryLoad load(bytes);
    // As a game load does: loaded timers take the clock once the load is over.
    utility::Timer::ResetConnectedTimers();
    const bool loaded = level.Load(&load);
    utility::Timer::SyncConnectedTimers();
    return loaded;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 8192)
        return 0;
    static Manager* manager = new Manager();
    SetAITime(100.0f);
    SetAITimeStep(0.05f);
    const std::vector<uint8_t> bytes(data, data + size);
    TacticalLevel level(manager), again(manager);
    level.BindCinematographicEvent("KEPT", 2.0f);
    test::MemorySave before;
    if (!level.Save(&before))
        std::abort();
    if (!LoadFrom(level, bytes))
    {
        test::MemorySave after;
        if (!level.Save(&after) || after.bytes != before.bytes)
            std::abort(); // a failed load changes nothing
        return 0;
    }
    test::MemorySave first;
    if (!level.Save(&first))
        std::abort(); // what loaded must save
    if (!LoadFrom(again, first.bytes))
        std::abort(); // and load again
    test::MemorySave second;
    if (!again.Save(&second) || second.bytes != first.bytes)
        std::abort();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < level.NumEventBinders(); ++i)
        names.emplace_back(level.GetEventBinder(i).m_Name.Get());
    SetAITime(200.0f);
    for (const std::string& name : names)
        (void)level.CinematographicTest(nullptr, name.c_str(), false, true);
    level.UpdateAsync();
    return 0;
}
