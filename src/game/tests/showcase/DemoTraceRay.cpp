/*
 * Gathers frame time and, once a second of it is there, casts one ray along the camera's
 * direction, counts it and logs which kind of thing it met.
 */
#include "game/tests/showcase/DemoTraceRay.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/Camera.h"
#include "World/ITraceCollision.h"

namespace Vesk::kavrel
{

bool DemoTraceRay::Frame(float dt, TerrainWorld* world, const Camera* camera)
{
    m_Time += dt;
    if (m_Time < kInterval || world == nullptr || camera == nullptr)
        return false;
    // Subtracting rather than zeroing keeps the remainder: at 1.02 s, 0.02 s already counts toward
    // the next ray.
    m_Time -= kInterval;
    ITraceCollision* trace = world->GetTraceContext(0);
    if (trace == nullptr)
        return false;
    const Vector3 from = camera->GetPosition();
    const Vector3 dir = camera->GetDirection();
    Vector3 normal(0.0f, 0.0f, 0.0f);
    TraceResult hit;
    // The result holds the normal by pointer, so it gets a local vector that outlives the call.
    hit.Normal = &normal;
    ++m_Rays;
    if (!trace->TraceRay(from, dir, kLength, -1, hit, nullptr, nullptr))
    {
        LogPrintf("Trace: the ray from (%.2f, %.2f, %.2f) hits nothing within %.0f", from.x, from.y, from.z, kLength);
        return true;
    }
    ++m_Hits;
    const Vector3& at = hit.Position;
    // With neither an object nor a node in the result, the hit counts as ground.
    if (hit.HitObject != nullptr)
        LogPrintf("Trace: the ray from (%.2f, %.2f, %.2f) hits world model %u at (%.2f, %.2f, %.2f)", from.x, from.y,
                  from.z, hit.HitObject->m_SaveID, at.x, at.y, at.z);
    else if (hit.HitNode != nullptr)
        LogPrintf("Trace: the ray from (%.2f, %.2f, %.2f) hits a scene node at (%.2f, %.2f, %.2f)", from.x, from.y,
                  from.z, at.x, at.y, at.z);
    else
        LogPrintf("Trace: the ray from (%.2f, %.2f, %.2f) hits the ground at (%.2f, %.2f, %.2f)", from.x, from.y, from.z,
                  at.x, at.y, at.z);
    return true;
}

} // namespace Vesk::kavrel
