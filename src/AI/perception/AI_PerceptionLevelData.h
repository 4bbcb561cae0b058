// The perception's readers of the level's AI data (the boxes and faders of the global data, the
// vision maps), registered with the manager's level data readers.
#pragma once

namespace Vesk::kavrel::ai
{

void RegisterPerceptionLevelData();

} // namespace Vesk::kavrel::ai
