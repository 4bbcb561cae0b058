// Any bytes as the saved record of an NPC's body (first byte 0), head (1) or fire part (2). A
// record that loads is stepped once and saved again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/GlobalObject.h"

#include "../EngineGlobals.h"

namespace
{
using namespace Vesk::kavrel::ai;

struct NoNPC : npcparts::IFireNPC
{
    void QueueEvent(int32_t) override {}
    bool CommandsPending() override { return false; }
    void PlayCustomAnimation(const char*) override {}
    void SendAnimationEvent(const char*) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    // The save stream's references (the objects the parts' records name) go through the codecs
    // the program registers at start.
    static const bool registered = (Vesk::kavrel::ai::RegisterLevelAI(), true);
    (void)registered;
    if (size < 1 || size > 65536)
        return 0;
    test::MemoryLoad load(std::vector<uint8_t>(data + 1, data + size));
    SetAITime(100.0f);
    SetAITimeStep(0.05f);
    utility::Timer::ResetConnectedTimers();
    const npcparts::Frame frame;
    test::MemorySave again;
    switch (data[0])
    {
    case 0:
    {
        BaseNPC::Body body(nullptr, nullptr);
        if (body.Load(&load, nullptr))
        {
            utility::Timer::SyncConnectedTimers();
            npcparts::UpdateBody(body, frame, npcparts::TargetView{}, false, true);
            body.Save(&again, nullptr);
        }
        break;
    }
    case 1:
    {
        BaseNPC::Head head(nullptr, nullptr);
        if (head.Load(&load, nullptr))
        {
            utility::Timer::SyncConnectedTimers();
            npcparts::UpdateHead(head, frame, nullptr, false, false, false);
            head.Save(&again, nullptr);
        }
        break;
    }
    case 2:
    {
        BaseNPC::Fire fire(nullptr, nullptr);
        if (fire.Load(&load, nullptr))
        {
            utility::Timer::SyncConnectedTimers();
            // Saved weapon references name no live weapon here (no entities): none is kept.
            NoNPC npc;
            npcparts::UpdateFire(fire, frame, npc, true);
            fire.Save(&again, nullptr);
        }
        break;
    }
    default:
        break;
    }
    if (utility::Timer::HasConnectedTimers())
        utility::Timer::SyncConnectedTimers();
    return 0;
}
