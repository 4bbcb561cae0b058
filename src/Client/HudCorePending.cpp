// Not yet: stand-ins for what the menus bring (the in-game and start menus' windows and the
// start menu's textures), until their branches meet this one.
#include "Client/HudInternal.h"
#include "Client/HudUtils.h"

namespace Vesk::hud
{

void OpenGameMenuWindow()
{
    NotYet("GameMenu");
}

void OpenStartupMenuWindow()
{
    NotYet("StartupMenu");
}

void ReleaseStartupMenuResources() {}

} // namespace Vesk::hud
