// The component classes of the navigation folder, registered with the manager's factory.
#pragma once

namespace Vesk::kavrel::ai
{

// The space, the waypoint network, the dynamic obstacles, the path manager, the navigate service
// and the room analyzer.
void RegisterNavigationLevelAI();

} // namespace Vesk::kavrel::ai
