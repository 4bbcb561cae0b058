/*
 * Holds one HUD pointer it does not own, replaced by each SetGameHud call; FindGameHud may return
 * null, while ControlHud logs an error and aborts when none is registered.
 */
#include "Client/app/GameHud.h"

#include <cstdlib>

#include "Core/Log.h"

namespace Vesk::kavrel
{

HudHost g_HudHost;
HudMenuHost g_HudMenuHost;

namespace
{
IGameHud* g_GameHud = nullptr;
}

void SetGameHud(IGameHud* hud)
{
    g_GameHud = hud;
}

IGameHud* FindGameHud()
{
    return g_GameHud;
}

IGameHud& ControlHud()
{
    if (g_GameHud == nullptr)
    {
        LogError("The player's control called the HUD, but the HUD has not registered (hud::RegisterServices)");
        // LogError returns only while the process is already ending.
        std::abort();
    }
    return *g_GameHud;
}

} // namespace Vesk::kavrel
