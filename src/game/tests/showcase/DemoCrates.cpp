#include "game/tests/showcase/DemoCrates.h"

#include <vector>

#include "Core/Log.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk::kavrel
{

namespace
{

// A crate: a rigid body that neither a world joint nor a spring holds (those are the level's
// machines).
bool IsFreeBody(INodeController* c)
{
    const auto* body = dynamic_cast<const NodeBodyPhysicsController*>(c);
    return body == nullptr || (body->GetWorldJointType() == NodeBodyPhysicsController::WORLD_JOINT_NONE &&
                               body->GetNumSprings() == 0);
}

// The world's brushes that have had a rigid body, and how many of them rest: asleep, or settled
// (a world model gives its body back once it has slept long enough).
void CountBodies(TerrainWorld& world, std::vector<bool>& hadBody, DemoCratesResult& out)
{
    out.bodies = out.resting = 0;
    hadBody.resize(size_t(world.m_NumBrushes), false);
    for (int32_t i = 0; i < world.m_NumBrushes; ++i)
    {
        INodeController* c = world.m_Brushes[i].m_PhysicsCtrl;
        const bool body = c != nullptr && c->GetClassID() == 5 && IsFreeBody(c);
        if (body)
            hadBody[size_t(i)] = true;
        if (!hadBody[size_t(i)])
            continue;
        ++out.bodies;
        if (!body || static_cast<TWorldBodyController*>(c)->IsAsleep())
            ++out.resting;
    }
}

} // namespace

DemoCratesResult RunDemoCrates(TerrainWorld& world, float maxSeconds)
{
    DemoCratesResult result;
    std::vector<bool> hadBody;
    const float dt = 1.0f / 60.0f;
    float time = world.GetWorldTime();
    const int32_t maxFrames = int32_t(maxSeconds * 60.0f);
    for (; result.frames < maxFrames; ++result.frames)
    {
        time += dt;
        world.Update(time, dt, 1);
        world.SuspendThreads(2); // the pass just started has ended
        CountBodies(world, hadBody, result);
        if (result.frames > 0 && result.bodies > 0 && result.resting == result.bodies)
            break;
    }
    // One more hand-off takes over the last pass's poses.
    world.Update(time + dt, dt, 1);
    world.SuspendThreads(2);
    for (int32_t i = 0; i < world.m_NumBrushes; ++i)
    {
        TWorldModel& m = world.m_Brushes[i];
        if (size_t(i) >= hadBody.size() || !hadBody[size_t(i)])
            continue;
        const bool body = m.m_PhysicsCtrl != nullptr && m.m_PhysicsCtrl->GetClassID() == 5;
        const Vector3 p = m.GetWorldPosition();
        LogPrintf("Demo crate %u %s at (%.2f, %.2f, %.2f)", unsigned(m.m_SaveID),
                  !body || static_cast<TWorldBodyController*>(m.m_PhysicsCtrl)->IsAsleep() ? "rests" : "still moves",
                  double(p.x), double(p.y), double(p.z));
    }
    LogPrintf("Demo crates: %d of %d at rest after %d frames", result.resting, result.bodies, result.frames);
    return result;
}

} // namespace Vesk::kavrel
