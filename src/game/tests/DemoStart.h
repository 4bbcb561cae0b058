// The game starts in its start menu over the menu level; the demo tests run on the demo level,
// loaded here as the start menu's new game would load it.
#pragma once

#include <strings.h>

#include "Client/Level.h"
#include "Client/MainPC.h"
#include "level/LevelDemo.h"

namespace Vesk::test
{

inline bool OnDemoLevel(MainProcess& process)
{
    const kavrel::Level* level = process.GetActiveLevel();
    if (level != nullptr && strcasecmp(level->GetName(), levelwriters::kDemoLevelName) == 0)
        return true;
    return process.LoadLevel(levelwriters::kDemoLevelName, 0);
}

} // namespace Vesk::test
