/*
 * Damages one brush until it breaks, has the world carry out the break, then sets off an explosion
 * at the same spot and counts the loose parts it reached, all within one call. Without a brush of
 * the save id, or without its explosion model, the result keeps its zeros.
 */
#include "game/tests/showcase/DemoBreakable.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kBreakableSaveId = 4; // the demo level's breakable brush, as the data builder writes it
constexpr int32_t kHitDamage = 10;
constexpr int32_t kMaxHits = 20;
constexpr float kExplosionRadius = 6.0f * kDemoScale;
constexpr float kExplosionValue = 100.0f;

TWorldModel* FindBySaveId(TerrainWorld& world, uint32_t id)
{
    for (int32_t i = 0; i < world.m_NumBrushes; ++i)
        if (world.m_Brushes[i].m_SaveID == id)
            return &world.m_Brushes[i];
    return nullptr;
}

// A crate reached by the explosion: its controller took it, or it waits for its physics.
bool Reached(const TWorldModel& crate)
{
    return (crate.m_FramePhysicsFlags & INode::FRAME_PHYSICS_ACTIVATE) != 0 || crate.m_PhysicsCtrl != nullptr;
}

} // namespace

DemoBreakableResult RunDemoBreakable(TerrainWorld& world)
{
    DemoBreakableResult r;
    TWorldModel* brush = FindBySaveId(world, kBreakableSaveId);
    if (brush == nullptr || brush->m_ExplosionModel == nullptr)
    {
        LogWarning("WARNING: The demo level has no breakable brush");
        return r;
    }
    // Copied before the hits, because the explosion needs the place after the brush has been
    // broken up.
    const Vector3 at = brush->GetWorldPosition();
    // At most 20 hits of 10 are dealt, 200 damage in all; a brush that outlasts them leaves broken
    // false and hits at 20.
    for (; r.hits < kMaxHits && !r.broken;)
    {
        ++r.hits;
        const int32_t result = world.AddObjectDamage(brush, kHitDamage, &at);
        r.broken = result != 0;
        LogPrintf("Breakable brush <%s>: hit %d, damage %d%s", brush->GetModelName(), r.hits, brush->m_Damage,
                  r.broken ? ", it breaks" : "");
    }
    // Has to be read before ProcessExplodedNodes, which makes the parts. With 5 dynamic brushes
    // before and 9 after, parts is 4 and the loop below looks at indices 5 to 8, relying on new
    // brushes being added at the end.
    const int32_t before = world.GetNumDynamicBrushes();
    world.ProcessExplodedNodes();
    r.parts = world.GetNumDynamicBrushes() - before;
    LogPrintf("Breakable brush broke into %d loose parts", r.parts);

    // An explosion where the brush stood throws its loose parts about.
    world.ApplyExplosion(at, kExplosionRadius, kExplosionValue);
    for (int32_t i = before; i < world.GetNumDynamicBrushes(); ++i)
        r.pushed += Reached(*world.GetDynamicBrush(i)) ? 1 : 0;
    LogPrintf("Explosion at (%.1f, %.1f, %.1f): %d of %d loose parts pushed", double(at.x), double(at.y),
              double(at.z), r.pushed, r.parts);
    return r;
}

} // namespace Vesk::kavrel
