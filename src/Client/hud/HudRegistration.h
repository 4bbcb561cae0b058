// The HUD's services to the game code of the folders below it, which reaches them through the
// interface the lowest of them declares: the level's calls and the player's control's
// (Client/app/GameHud.h).
#pragma once

namespace Vesk::hud
{

// Registers the HUD with the game code below it. Initialize does it first; a program or a test
// that runs that code without starting the HUD calls it itself.
void RegisterServices();

} // namespace Vesk::hud
