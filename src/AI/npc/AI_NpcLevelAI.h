// The component classes of the NPC's folder, registered with the manager's factory.
#pragma once

namespace Vesk::kavrel::ai
{

// The animation configurator.
void RegisterNpcLevelAI();

} // namespace Vesk::kavrel::ai
