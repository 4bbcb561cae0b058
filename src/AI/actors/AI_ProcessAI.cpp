/*
 * Forwards the client's start, stop, difficulty and count calls to the AI's functions and to
 * ActorManager, through one object without data members.
 */
#include "AI/actors/AI_ProcessAI.h"

#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI.h"

namespace Vesk::kavrel::ai
{

namespace
{

class ProcessAI final : public IProcessAI
{
public:
    // Without the ai:: prefix the method would call itself without end.
    void Initialize() override { ai::Initialize(); }
    void Deinitialize() override { ai::Deinitialize(); }
    void SetDifficulty(uint32_t level) override { ai::SetDifficulty(level); }
    void GetActorCounts(uint32_t* enabled, uint32_t* total) const override
    {
        ActorManager::GetPublishedCounts(enabled, total);
    }
};

ProcessAI g_ProcessAI;

} // namespace

IProcessAI& GetProcessAI()
{
    return g_ProcessAI;
}

} // namespace Vesk::kavrel::ai
