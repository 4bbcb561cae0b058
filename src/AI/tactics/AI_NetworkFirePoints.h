// The fire points the tactics make for the waypoint networks.
#pragma once

namespace Vesk::kavrel::ai
{

// Makes the tactics' fire points the ones the networks hold (RegisterTacticsLevelAI).
void RegisterNetworkFirePoints();

} // namespace Vesk::kavrel::ai
