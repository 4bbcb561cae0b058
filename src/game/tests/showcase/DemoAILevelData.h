// What the level hands the AI manager while it loads, for the stand-in level until the level
// object does it: the world file's global AI chunk and the zones file (the jobs file the manager
// loads itself from the mission's name).
#pragma once

namespace Vesk::kavrel::ai
{
class IManager;
}

namespace Vesk::kavrel
{

// The demo level's mission (its jobs file is "game:Levels\demo\jobs.veskvs").
inline constexpr const char* kDemoAIMission = "demo";

// Gives the game's data root a "game" folder when it has none, so the manager finds the jobs.
void PrepareDemoAIRoots();

// Reads the demo world file's 'AI  ' chunk into the manager and loads the zones file; false when
// the world file or its chunk is missing or refused (logged).
bool HandDemoAIData(ai::IManager* manager);

} // namespace Vesk::kavrel
