#include "game/tests/showcase/DemoNPCAnim.h"

#include <string>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{
// The demo data's chair of the guard and its sitting state.
constexpr const char* kChairName = "GuardChair";
constexpr const char* kChairSitState = "Sit_Chair";
} // namespace

void DemoNPCAnim::Frame()
{
    if (!m_Enabled || m_Done || m_Process.GetFrameCount() < kFrame)
        return;
    Level* level = m_Process.GetActiveLevel();
    ai::Manager* manager = level != nullptr ? dynamic_cast<ai::Manager*>(level->GetAI()) : nullptr;
    if (manager == nullptr)
        return;
    m_Done = true;
    auto* configurator = dynamic_cast<ai::AnimationConfigurator*>(
        ai::GetComponentAt(manager, ai::AnimationConfigurator::ClassId));
    auto* guard = dynamic_cast<BaseCombatActor*>(level->FindActorById(StringToFourCC("GRD1")));
    if (configurator == nullptr || guard == nullptr)
    {
        LogPrintf("Animation: no %s for the guard's chair sit",
                  configurator == nullptr ? "configurator" : "guard");
        return;
    }
    const ai::AnimationConfigurator::ChairInfo* chair = configurator->FindChair(kChairName);
    if (chair != nullptr)
        LogPrintf("Animation: the guard's chair <%s> is found, facing (%.1f %.1f %.1f)", chair->Name.Get(),
                  double(chair->x), double(chair->y), double(chair->z));
    else
        LogPrintf("Animation: the guard's chair <%s> is not in the chair table (%u chairs)", kChairName,
                  configurator->GetNumChairs());
    // The NPC's records are the AI thread's while it steps.
    manager->WaitFrame();
    // The guard's own NPC comes with the AI actors; this one stands in for it while the command
    // is queued, and goes with this step.
    ai::NPC npc(manager, guard);
    const std::string command = std::string(kChairSitState) + ": chair=" + kChairName;
    const bool queued = npc.DoCustomAnimation(command.c_str());
    LogPrintf("Animation: the guard is given <%s>: %s (custom animation: %s, %u event(s) waiting for the "
              "NPC's update)",
              command.c_str(), queued ? "queued" : "refused", npc.IsUsingCustomAnimation() ? "yes" : "no",
              npc.NumActorEvents());
}

} // namespace Vesk::kavrel
