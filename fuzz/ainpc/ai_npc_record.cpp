// Any bytes as the saved record of an NPC (its BaseNPC and NPC passes, behind the parts' own). A
// record that loads has its loaded timers put on the clock and saves again, and that save loads once
// more; then the loaded NPC runs one frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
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
    static BaseCombatActor entity;
    SetAITime(100.0f);
    SetAITimeStep(0.05f);
    utility::Timer::ResetConnectedTimers();
    test::MemorySave again;
    {
        NPC npc(manager, &entity);
        test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
        const bool loaded = npc.Load(&load, manager);
        utility::Timer::SyncConnectedTimers();
        if (!loaded)
            return 0;
        if (!npc.Save(&again, manager))
            std::abort(); // what loaded must save
        utility::Timer::ResetConnectedTimers();
        {
            NPC second(manager, &entity);
            test::MemoryLoad reload(again.bytes);
            const bool ok = second.Load(&reload, manager);
            utility::Timer::SyncConnectedTimers();
            if (!ok)
                std::abort(); // and what it saved must load
        }
        npc.ReadActorState();
        npc.Update();
    }
    return 0;
}
