// Not yet: the map screen keeps its selected task with its objectives tab; until that screen is
// built the task marker's choice is kept here.
#include "Client/HudRadarShared.h"

namespace Vesk::hud::map
{
int32_t SelectedTask = -1;
} // namespace Vesk::hud::map
