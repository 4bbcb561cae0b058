// The HUD's services to the game code of the folders below it, which reaches them through the
// interfaces those folders declare: the player's control (Client/player/ControlHud.h).
#pragma once

namespace Vesk::hud
{

// Registers the HUD with the game code below it. Initialize does it first; a program or a test
// that runs that code without starting the HUD calls it itself.
void RegisterServices();

} // namespace Vesk::hud
