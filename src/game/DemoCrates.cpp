/*
 * Steps the world at a fixed 1/60 s until all its rigid bodies sleep or the time limit is reached,
 * then logs where each body lies. Update starts a physics pass and SuspendThreads waits for its
 * end, so the bodies are counted only between passes.
 */
#include "game/DemoCrates.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk::kavrel
{

namespace
{

// The world's brushes with a rigid body, and how many of them rest.
void CountBodies(TerrainWorld& world, DemoCratesResult& out)
{
    out.bodies = out.resting = 0;
    for (int32_t i = 0; i < world.m_NumBrushes; ++i)
    {
        INodeController* c = world.m_Brushes[i].m_PhysicsCtrl;
        // The class id must be tested first: it is what justifies the static_cast below.
        if (c == nullptr || c->GetClassID() != 5)
            continue;
        ++out.bodies;
        if (static_cast<TWorldBodyController*>(c)->IsAsleep())
            ++out.resting;
    }
}

} // namespace

DemoCratesResult RunDemoCrates(TerrainWorld& world, float maxSeconds)
{
    DemoCratesResult result;
    const float dt = 1.0f / 60.0f;
    float time = world.GetWorldTime();
    // A limit of 10 seconds gives 600 frames; zero or less runs none and leaves the counts at 0.
    const int32_t maxFrames = int32_t(maxSeconds * 60.0f);
    for (; result.frames < maxFrames; ++result.frames)
    {
        time += dt;
        world.Update(time, dt, 1);
        world.SuspendThreads(2); // the pass just started has ended
        CountBodies(world, result);
        // The first pass never ends the loop, even if all bodies sleep. A world without bodies
        // doesn't count as resting and runs to the limit.
        if (result.frames > 0 && result.bodies > 0 && result.resting == result.bodies)
            break;
    }
    // One more hand-off takes over the last pass's poses.
    world.Update(time + dt, dt, 1);
    world.SuspendThreads(2);
    for (int32_t i = 0; i < world.m_NumBrushes; ++i)
    {
        TWorldModel& m = world.m_Brushes[i];
        if (m.m_PhysicsCtrl == nullptr || m.m_PhysicsCtrl->GetClassID() != 5)
            continue;
        const Vector3 p = m.GetWorldPosition();
        LogPrintf("Demo crate %u %s at (%.2f, %.2f, %.2f)", unsigned(m.m_SaveID),
                  static_cast<TWorldBodyController*>(m.m_PhysicsCtrl)->IsAsleep() ? "rests" : "still moves",
                  double(p.x), double(p.y), double(p.z));
    }
    LogPrintf("Demo crates: %d of %d at rest after %d frames", result.resting, result.bodies, result.frames);
    return result;
}

} // namespace Vesk::kavrel
