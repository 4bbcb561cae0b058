// The tactics' readers of the level's AI data (the anchors, and their binding once the waypoints
// are read), registered with the manager's level data readers.
#pragma once

namespace Vesk::kavrel::ai
{

void RegisterTacticsLevelData();

} // namespace Vesk::kavrel::ai
