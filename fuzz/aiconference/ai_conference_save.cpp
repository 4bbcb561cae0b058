// Any bytes as the conference analyzer's save record: what loads saves again, that save loads
// once more to the same bytes, and a formation pass and the search run on what was loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/RootServer.h"

#include "../EngineGlobals.h"

using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    vfuzz::StartLoadBuffer();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 65536)
        return 0;
    // Template names resolve through the root paths; the default file is not there.
    static Vesk::RootServer* server = new Vesk::RootServer();
    (void)server;
    static Manager* manager = new Manager();
    SetAITime(100.0f);
    ConferentionAnalyzer analyzer(manager);
    analyzer.Initialize(); // without a default file: one template without nodes
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (!analyzer.Load(&load))
    {
        for (uint32_t i = 0; i < uint32_t(ConferentionAnalyzer::MAX_CONFS); ++i)
            if (analyzer.GetConference(i)->bUses)
                std::abort(); // a refused record leaves no conference
        return 0;
    }
    test::MemorySave first;
    if (!analyzer.Save(&first))
        std::abort(); // what loaded must save
    ConferentionAnalyzer second(manager);
    second.Initialize();
    test::MemoryLoad reload(first.bytes);
    if (!second.Load(&reload))
        std::abort(); // and what it saved must load
    test::MemorySave again;
    if (!second.Save(&again) || again.bytes != first.bytes)
        std::abort();
    ConferentionAnalyzer::Conference* found[ConferentionAnalyzer::MAX_CONFS];
    analyzer.FindConferences(nullptr, found, ConferentionAnalyzer::MAX_CONFS, nullptr);
    analyzer.UpdateAsync();
    analyzer.UpdateConferences(nullptr);
    return 0;
}
