// The actors' tactical data records as the tactics keep them for the actors.
#pragma once

namespace Vesk::kavrel::ai
{

// Makes the tactics' records the ones the actors keep (RegisterTacticsLevelAI).
void RegisterTacticalDataKeeper();

} // namespace Vesk::kavrel::ai
