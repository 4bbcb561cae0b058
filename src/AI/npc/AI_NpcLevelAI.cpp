/*
 * Hooks the animation configurator into the component factory and queues a report for the AI's
 * start. The report reads the shared curve tables and the head effect manager, and logs a line
 * once they all exist.
 */
#include "AI/npc/AI_NpcLevelAI.h"

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_StartReports.h"
#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/npc/AI_HeadEffect.h"
#include "AI/npc/AI_SampledCurve.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The NPCs' sampled curves and their head effect manager are global objects of the start-up.
void ReportCurves()
{
    // The tables are null until the global objects are built, so a missing one skips the line.
    const HeadCurveTable* turn = GetHeadProfile180Table();
    if (turn != nullptr && GetSwayTable() != nullptr && GetHeadEffectManager() != nullptr)
        LogPrintf("AI: the NPCs' curves are sampled (a fast head turn starts at %.3f rad/s), the head effect "
                  "manager is ready",
                  double(turn->Get(0.0f)));
}
} // namespace

void RegisterNpcLevelAI()
{
    ComponentCreators::Get().Register(COMPONENT_ANIMATION_CONFIGURATOR, &CreateComponentOf<AnimationConfigurator>);
    AddStartReport(&ReportCurves);
}

} // namespace Vesk::kavrel::ai
