// Any bytes as the camouflage analyzer's saved records: the component's list of states and one
// player state. What loads saves again, and that save loads once more to the same bytes; then the
// analyzer runs a frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/manager/AI_Manager.h"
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
    {
        CamouflageAnalyzer analyzer(manager);
        test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
        if (analyzer.Load(&load))
        {
            test::MemorySave again;
            if (!analyzer.Save(&again))
                std::abort(); // what loaded must save
        }
        analyzer.UpdateAsync();
    }
    // The same bytes as a state without actor or player.
    DecamouflageState state;
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (!state.Load(&load))
        return 0;
    test::MemorySave first;
    if (!state.Save(&first))
        std::abort();
    DecamouflageState second;
    test::MemoryLoad reload(first.bytes);
    if (!second.Load(&reload))
        std::abort(); // and what it saved must load
    test::MemorySave again;
    if (!second.Save(&again) || again.bytes != first.bytes)
        std::abort();
    return 0;
}
