// What the NPC's folder adds to the level AI at start-up: its component class, registered with the
// manager's factory, and its report at the process-wide AI's start.
#pragma once

namespace Vesk::kavrel::ai
{

// The animation configurator, and the report that the NPCs' curves are ready.
void RegisterNpcLevelAI();

} // namespace Vesk::kavrel::ai
