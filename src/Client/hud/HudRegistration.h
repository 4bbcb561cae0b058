// The HUD's services to the game code of the folders below it, which reaches them through the
// interface the lowest of them declares: the level's calls and the player's control's
// (Client/app/GameHud.h).
#pragma once

namespace Vesk::hud
{

// Registers the HUD with the game code below it. A program calls it before it makes the
// application object, which starts and ends the HUD through it; Initialize does it too, for a
// program or a test that starts the HUD itself.
void RegisterServices();

} // namespace Vesk::hud
