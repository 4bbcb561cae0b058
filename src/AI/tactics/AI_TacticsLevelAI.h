// The component classes of the tactics folder, registered with the manager's factory.
#pragma once

namespace Vesk::kavrel::ai
{

// The tactical level, field and service, the anchor manager, the fire positions, the grenades,
// the risk level and the safety analyzers.
void RegisterTacticsLevelAI();

} // namespace Vesk::kavrel::ai
