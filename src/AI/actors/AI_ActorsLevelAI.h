// The component classes of the actors' folder, registered with the manager's factory.
#pragma once

namespace Vesk::kavrel::ai
{

// The actor manager, the actor properties manager and the objects manager.
void RegisterActorsLevelAI();

} // namespace Vesk::kavrel::ai
