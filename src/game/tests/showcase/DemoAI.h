// The game's AI until the application and the level exist: the process-wide AI starts with the
// program (normal difficulty), a stand-in for the level creates the level AI's manager and runs
// its frame handshake for a few frames, the console switches the difficulty meanwhile, and the
// manager stops with the stand-in. The process-wide AI stops at exit.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

struct DemoAIResult
{
    bool manager = false; // the level AI's manager was made and started
    uint32_t frames = 0;
};

// Registers the manager's creator, opens the script host when there is none and starts the
// process-wide AI; then the stand-in level runs frames (one AI pass each) and ends. Prints a line
// of what happened.
DemoAIResult StartDemoAI(uint32_t frames = 30);
// The stand-in level alone, once the application has started the process-wide AI.
DemoAIResult RunDemoAILevel(uint32_t frames = 30);
// Stops the process-wide AI and closes the script host it opened.
void StopDemoAI();

} // namespace Vesk::kavrel
