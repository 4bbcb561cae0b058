// The component classes of the perception folder, registered with the manager's factory.
#pragma once

namespace Vesk::kavrel::ai
{

// The sense machine, the memory manager, the camouflage, conference and vision analyzers, the
// zones, the wear forms, the sound types and the guards' voices.
void RegisterPerceptionLevelAI();

} // namespace Vesk::kavrel::ai
