/*
 * Loads two cloth files through the cache and sums the vertex counts from their headers, then
 * reads the flag's mesh and pose into a temporary controller. Without a cache the result stays at
 * zero and nothing is logged; a file that fails is skipped with a warning.
 */
#include "game/tests/showcase/DemoCloth.h"

#include <cstring>

#include "Core/Log.h"
#include "TerrainWorld/ClothCache.h"
#include "TerrainWorld/NodeSpringClothController.h"

namespace Vesk::kavrel
{

DemoClothResult PreloadDemoCloths()
{
    DemoClothResult result;
    ClothCache* cache = ClothCache::Get();
    if (cache == nullptr)
        return result;
    for (const char* name : {kDemoFlagCloth, kDemoCurtainCloth})
    {
        const ClothCache::Image image = cache->LoadCloth(name);
        if (image.Data == nullptr)
        {
            LogWarning("WARNING: Failed to load cloth %s", name);
            continue;
        }
        ++result.files;
        // The chunk's vertex count: tag, size, two words, then N.
        uint32_t tag = 0, n = 0;
        // N fills bytes 16 to 19, so 20 bytes are the least that hold it; a shorter image leaves n
        // at 0 and adds nothing to the sum.
        if (image.Size >= 20)
        {
            std::memcpy(&tag, image.Data, 4);
            std::memcpy(&n, image.Data + 16, 4);
        }
        if (tag == NodeClothController::CLTH_TAG)
            result.vertices += n;
    }
    LogPrintf("Cloth: %d of 2 demo cloth files loaded, %u vertices", result.files, result.vertices);

    // The flag's file holds its mesh and its springs; its prepared pose fits the mesh.
    NodeSpringClothController flag;
    const bool loaded = flag.LoadCloth(kDemoFlagCloth, true);
    // The pose is read only once the mesh is there to take it.
    result.flagPose = loaded && flag.LoadStateFromFile(kDemoFlagState);
    result.springs = loaded ? flag.GetNumConnections() : 0;
    if (result.flagPose)
        LogPrintf("Cloth: the flag's pose <%s> read into its %u vertices", kDemoFlagState, flag.GetNumVertexes());
    else
        LogWarning("WARNING: Can't load cloth state: <%s>", kDemoFlagState);
    return result;
}

} // namespace Vesk::kavrel
