#include "game/DemoCloth.h"

#include <cmath>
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
        if (image.Size >= 20)
        {
            std::memcpy(&tag, image.Data, 4);
            std::memcpy(&n, image.Data + 16, 4);
        }
        if (tag == NodeClothController::CLTH_TAG)
            result.vertices += n;
    }
    LogPrintf("Cloth: %d of 2 demo cloth files loaded, %u vertices", result.files, result.vertices);

    // The flag: a spring cloth of the flag's file (mesh and springs, through the cache), started
    // from its prepared pose, its pole edge held, waving in a steady wind with turbulence.
    NodeSpringClothController flag;
    const bool loaded = flag.LoadCloth(kDemoFlagCloth, true);
    result.flagPose = loaded && flag.LoadStateFromFile(kDemoFlagState);
    if (result.flagPose)
        LogPrintf("Cloth: the flag's pose <%s> read into its %u vertices", kDemoFlagState, flag.GetNumVertexes());
    else
        LogWarning("WARNING: Can't load cloth state: <%s>", kDemoFlagState);
    if (!loaded || flag.GetNumVertexes() == 0)
        return result;
    result.springs = flag.GetNumConnections();
    const NodeClothController::RenderVertex* v = flag.GetRenderVertexes();
    uint32_t corner = 0;
    for (uint32_t i = 0; i < flag.GetNumVertexes(); ++i)
    {
        // The pole edge at x = 0; the free corner farthest out and lowest.
        if (v[i].Position[0] < 0.01f)
            flag.AttachVertex(i, 0, 0, Vector3(v[i].Position[0], v[i].Position[1], v[i].Position[2]));
        if (v[i].Position[0] - v[i].Position[1] > v[corner].Position[0] - v[corner].Position[1])
            corner = i;
    }
    flag.SetWindAffects(true);
    flag.SetWindEnabled(true);
    flag.SetWindForce(Vector3(0.3f, 0.0f, 1.0f), 40.0f);
    const float start = flag.GetVertexesData()[corner].Position[2];
    for (int32_t frame = 0; frame < kDemoFlagFrames; ++frame)
    {
        flag.Step(1.0f / 30.0f);
        result.flagSwing = std::fmax(result.flagSwing, std::fabs(flag.GetVertexesData()[corner].Position[2] - start));
    }
    const float* c = flag.GetVertexesData()[corner].Position;
    result.flagEnergy = flag.GetKineticEnergy();
    for (int32_t a = 0; a < 3; ++a)
        result.flagCorner[a] = c[a];
    LogPrintf("Cloth: the flag waves on %u springs: energy %.3f, free corner (%.2f, %.2f, %.2f) after %d frames",
              result.springs, double(result.flagEnergy), double(c[0]), double(c[1]), double(c[2]), kDemoFlagFrames);
    return result;
}

} // namespace Vesk::kavrel
