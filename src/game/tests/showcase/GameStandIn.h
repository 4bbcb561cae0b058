// What the application's frame draws while no level is loaded: the demo scenes (the cube, the
// figure, the ground and sky, the small world, the effects, the UI window, the console's debug
// overlay, the demo's sounds), made on the application's servers after its start-up and given up
// before its shutdown. Also the game's own parts of the start-up steps (the demo's root paths and
// textures).
#pragma once

#include "Client/app/MainPC.h"

#include <memory>

namespace Vesk::kavrel
{

// Registers the stand-in's factory and the game's start-up step calls with the application.
void RegisterGameStandIn();

// The stand-in on the application's servers (null when the application has no render server).
std::unique_ptr<IFrameStandIn> MakeGameStandIn(MainProcess& process);

} // namespace Vesk::kavrel
