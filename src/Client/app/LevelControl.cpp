/*
 * Holds one program-wide maker that NewLevelControl calls for each new control, so
 * SetLevelControlMaker has to run before any LevelControlSlots is constructed.
 */
#include "Client/app/LevelControl.h"

#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{
LevelControlMaker g_LevelControlMaker = nullptr;
}

void SetLevelControlMaker(LevelControlMaker maker)
{
    g_LevelControlMaker = maker;
}

LevelControl* NewLevelControl()
{
    if (g_LevelControlMaker == nullptr)
    {
        LogError("Level: no player control is registered (RegisterLevelControls)");
        return nullptr;
    }
    return g_LevelControlMaker();
}

} // namespace Vesk::kavrel
