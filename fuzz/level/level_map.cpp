// Any bytes as a level's "map.veskvs" tree: refused, or read into floors, marks with their
// inscriptions inside the map's buffer, sense marks and tasks.
#include "Client/hud/HudRegistration.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Core/VScript.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The game code reaches the HUD's services as in the game, where the HUD registers them.
    Vesk::hud::RegisterServices();
    Vesk::kavrel::RegisterLevelControls();
    using namespace Vesk::kavrel;
    vfuzz::QuietLog();
    if (size > (1u << 20) || size < 4)
        return 0;
    static Level* level = new Level();
    LevelMap map(level);
    Vesk::VScript script;
    // The file's magic is passed over: the image starts with its version word.
    const bool tree = std::memcmp(data, "VDVS", 4) == 0;
    const uint8_t* image = tree ? data + 4 : data;
    const size_t imageSize = tree ? size - 4 : size;
    if (Vesk::VScriptBlock* root = script.Load(image, uint32_t(imageSize), "map.veskvs"))
    {
        if (map.Load(root) && map.m_InscriptionsUsed > LevelMap::kInscriptionsSize)
            __builtin_trap();
    }
    return 0;
}
