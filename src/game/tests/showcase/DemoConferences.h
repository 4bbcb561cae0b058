// The level's conference logic templates: at level start the demo asks the conference analyzer
// for the gate guards' conference file beside the default one and logs how many templates the
// level holds. The conversations themselves start with the guards' idle task.
#pragma once

namespace Vesk::kavrel::ai
{
class IManager;
}

namespace Vesk::kavrel
{

// Asks for the gate guards' template and logs the count; nothing without a manager.
void ReportDemoConferences(ai::IManager* manager);

} // namespace Vesk::kavrel
