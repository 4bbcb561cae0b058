// Not yet: stand-ins for what the menus bring (the window contract's defaults, the in-game and
// start menus' windows and the start menu's textures), until their branches meet this one.
#include "Client/HudInternal.h"
#include "Client/HudUtils.h"

namespace Vesk::hud
{

void IHudWindow::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    (void)message;
    (void)sender;
    (void)value;
}

bool IHudWindow::CanClose()
{
    return true;
}

void IHudWindow::Close() {}

void IHudWindow::Reopen()
{
    ListStruct links = *this;
    Open();
    NextIt = links.NextIt;
    PrevIt = links.PrevIt;
}

uint32_t IHudWindow::GetWindowId() const
{
    return 0;
}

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
