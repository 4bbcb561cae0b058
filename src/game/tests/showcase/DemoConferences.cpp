/*
 * Finds the conference analyzer among the AI manager's components, asks it for one more named
 * template and logs how many it then holds.
 */
#include "game/tests/showcase/DemoConferences.h"

#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/manager/AI_IManager.h"
#include "Core/Log.h"
#include "databuilder/AIConferenceDemo.h"

namespace Vesk::kavrel
{

void ReportDemoConferences(ai::IManager* manager)
{
    auto* analyzer = manager != nullptr ? dynamic_cast<ai::ConferentionAnalyzer*>(ai::GetComponentAt(
                                              manager, ai::ConferentionAnalyzer::CLASS_ID))
                                        : nullptr;
    // Covers both a null manager and a component that is absent or of another type.
    if (analyzer == nullptr)
        return;
    // The templates belong to the AI thread: ask between its frames.
    manager->WaitFrame();
    // An analyzer with zero templates is just counted.
    if (analyzer->GetNumTemplates() > 0)
        analyzer->GetTemplate(demo::kDemoConferenceGateName);
    LogPrintf("AI: %u conference logic templates", analyzer->GetNumTemplates());
}

} // namespace Vesk::kavrel
