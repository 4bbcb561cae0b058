#include "Client/player/ControlHud.h"

#include <cstdlib>

#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{
IControlHud* g_ControlHud = nullptr;
}

void SetControlHud(IControlHud* hud)
{
    g_ControlHud = hud;
}

IControlHud& ControlHud()
{
    if (g_ControlHud == nullptr)
    {
        LogError("The player's control called the HUD, but the HUD has not registered (hud::Initialize or "
                 "hud::RegisterServices)");
        // LogError returns only while the process is already ending.
        std::abort();
    }
    return *g_ControlHud;
}

} // namespace Vesk::kavrel
