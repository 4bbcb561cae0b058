/*
 * Loads two cloth files through the shared cache and sums their vertices, then simulates the flag
 * alone for a fixed number of steps while a skeleton follows it. The order of the stages matters:
 * the skeleton is paired with the flag's loaded mesh first, the prepared pose is read next, then
 * the edge is pinned and the wind set, and only then does the stepping begin. What each stage
 * finds goes into one result, whose fields keep their zero or false defaults when a stage doesn't
 * run.
 */
#include "game/DemoCloth.h"

#include <cmath>
#include <cstring>

#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "TerrainWorld/BoneClothTransformer.h"
#include "TerrainWorld/ClothCache.h"
#include "TerrainWorld/NodeSpringClothController.h"

namespace Vesk::kavrel
{

DemoClothResult PreloadDemoCloths()
{
    DemoClothResult result;
    ClothCache* cache = ClothCache::Get();
    // Without a cache nothing can be loaded, so the caller gets the default result and no log
    // line.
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
        // Twenty bytes are the least that hold both reads: the tag at offset 0 and the count at
        // offset 16, four bytes each. A shorter image leaves the tag at zero, so it counts as a
        // file but adds no vertices.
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
    // The pole's skeleton follows the flag: its bones are paired with the flag's vertices while the
    // flag lies at rest, and take their motion after every step.
    Skeleton* pole = loaded ? Skeleton::LoadSkeleton(kDemoFlagPoleSkeleton) : nullptr;
    SkeletonContext poleContext;
    BoneClothTransformer transformer;
    // The chain stops at the first failure, so the transformer is initialized only with a loaded
    // skeleton and a ready context. Everything below that uses the transformer or the bones tests
    // bound first.
    const bool bound = pole != nullptr && poleContext.Initialize(pole) &&
                       transformer.Init(&flag, &poleContext, nullptr, -1);
    result.flagPose = loaded && flag.LoadStateFromFile(kDemoFlagState);
    if (result.flagPose)
        LogPrintf("Cloth: the flag's pose <%s> read into its %u vertices", kDemoFlagState, flag.GetNumVertexes());
    else
        LogWarning("WARNING: Can't load cloth state: <%s>", kDemoFlagState);
    // Shared by both exits after this point. The context goes first, since it was initialized from
    // the skeleton that is released after it.
    auto releasePole = [&] {
        poleContext.ReleaseContext();
        if (pole != nullptr)
            pole->Release();
    };
    // The corner search starts from vertex 0, so a flag without vertices must leave before it.
    if (!loaded || flag.GetNumVertexes() == 0)
    {
        releasePole();
        return result;
    }
    result.springs = flag.GetNumConnections();
    const NodeClothController::RenderVertex* v = flag.GetRenderVertexes();
    uint32_t corner = 0;
    for (uint32_t i = 0; i < flag.GetNumVertexes(); ++i)
    {
        // The pole edge at x = 0; the free corner farthest out and lowest.
        if (v[i].Position[0] < 0.01f)
            flag.AttachVertex(i, 0, 0, Vector3(v[i].Position[0], v[i].Position[1], v[i].Position[2]));
        // Far out and low both raise x - y: a vertex at (2, -1) scores 3 and beats one at (2, 0),
        // which scores 2. On a tie the earlier vertex stays.
        if (v[i].Position[0] - v[i].Position[1] > v[corner].Position[0] - v[corner].Position[1])
            corner = i;
    }
    flag.SetWindAffects(true);
    flag.SetWindEnabled(true);
    flag.SetWindForce(Vector3(0.3f, 0.0f, 1.0f), 40.0f);
    // Taken after the pose is read and before the first step, so flagSwing measures the distance
    // along z from the starting pose.
    const float start = flag.GetVertexesData()[corner].Position[2];
    for (int32_t frame = 0; frame < kDemoFlagFrames; ++frame)
    {
        // A fixed step keeps the run independent of real time: 120 frames of 1/30 s make 4
        // simulated seconds.
        flag.Step(1.0f / 30.0f);
        if (bound)
            transformer.ApplyBoneTransforms(true);
        result.flagSwing = std::fmax(result.flagSwing, std::fabs(flag.GetVertexesData()[corner].Position[2] - start));
    }
    const float* c = flag.GetVertexesData()[corner].Position;
    result.flagEnergy = flag.GetKineticEnergy();
    for (int32_t a = 0; a < 3; ++a)
        result.flagCorner[a] = c[a];
    LogPrintf("Cloth: the flag waves on %u springs: energy %.3f, free corner (%.2f, %.2f, %.2f) after %d frames",
              result.springs, double(result.flagEnergy), double(c[0]), double(c[1]), double(c[2]), kDemoFlagFrames);
    if (bound)
    {
        result.poleBones = transformer.GetNumEntries();
        const int32_t fixed = pole->FindBone("Cloth_FixedBone"), tip = pole->FindBone("flag_corner");
        // The bone matrices are offsets from rest, as the product with m_RestMatrix below shows,
        // so a bone that kept its place has exactly the identity. A bone that isn't found reads as
        // not held.
        result.fixedBoneHeld = fixed >= 0 && poleContext.m_BonesTM[fixed] == Matrix4::IDENTITY;
        if (tip >= 0)
        {
            Matrix4 world;
            pole->GetBone(tip)->m_RestMatrix.Multiply(poleContext.m_BonesTM[tip], world);
            const Vector3 p = world.GetTranslation();
            result.cornerBone[0] = p.x;
            result.cornerBone[1] = p.y;
            result.cornerBone[2] = p.z;
        }
        LogPrintf("Cloth: the pole's %d bones follow the flag (\"Cloth_FixedBone\" %s), its corner bone at "
                  "(%.2f, %.2f, %.2f)",
                  result.poleBones, result.fixedBoneHeld ? "held" : "moved", double(result.cornerBone[0]),
                  double(result.cornerBone[1]), double(result.cornerBone[2]));
    }
    else
        LogWarning("WARNING: Cloth: the flag's pole skeleton <%s> does not follow the flag", kDemoFlagPoleSkeleton);
    releasePole();
    return result;
}

} // namespace Vesk::kavrel
