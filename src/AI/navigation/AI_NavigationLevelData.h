// The navigation's readers of the level's AI data (the bounds and obstacles of the global data,
// the waypoints, the static paths), registered with the manager's level data readers.
#pragma once

namespace Vesk::kavrel::ai
{

void RegisterNavigationLevelData();

} // namespace Vesk::kavrel::ai
