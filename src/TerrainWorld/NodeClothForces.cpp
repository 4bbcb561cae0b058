// The forces and velocities game code gives a cloth, its displacement, the nearest-vertex
// search and the parameter setters.
#include <cmath>
#include <cstring>

#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

namespace
{

// Converts world-space input into the cloth's local space with the inverse transform before it
// touches per-vertex data. Forces accumulate in ExternalForceLS as force times inverse mass, under
// m_ForceLock, while the velocity setters overwrite the vertex velocities directly. A call that
// needs vertex positions to place a force takes m_StepLock first and m_ForceLock second; new code
// must keep that order or two callers can deadlock. The point-based calls share one nearest-vertex
// search, whose index is valid for both the render and the simulated vertex array.
constexpr float kEpsilon = 1e-6f;
constexpr uint32_t kNumWindWaves = NUM_WIND_WAVES;
constexpr float kForceReach = 1000.0f; // how far from a pushed point the nearest vertex may be

void Add(float* f, const Vector3& v)
{
    f[0] += v.x;
    f[1] += v.y;
    f[2] += v.z;
}

} // namespace

// Measures to the drawn positions in local space and returns an index, or -1 when no vertex is
// strictly inside the limit. On equal distances the lowest index wins.
int32_t NodeClothController::FindNearestVertex(const Vector3& point, float radius) const
{
    if (m_NumVertexes == 0)
        return -1;
    const Vector3 local = m_InverseTransform.TransformPoint(point);
    // Distances are compared squared, so the limit is squared too. A radius of zero or less
    // selects m_PickRadius.
    const float limit = radius > 0.0f ? radius * radius : m_PickRadius * m_PickRadius;
    // As a squared distance this start value caps the reach at 1000 units, whatever larger radius
    // is passed.
    float best = 1e6f;
    int32_t found = -1;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        const float d2 = (ClothV3(m_RenderVertexes[i].Position) - local).GetSquaredLength();
        if (d2 < best && d2 < limit)
        {
            best = d2;
            found = int32_t(i);
        }
    }
    return found;
}

// Gives the world velocity of the vertex nearest the point. With no vertex within the pick radius
// it falls back to the velocity of the cloth as a whole. The returned reference is out itself in
// the case of a hit.
Vector3& NodeClothController::GetPointVelocity(const Vector3& point, Vector3& out) const
{
    const int32_t vertex = FindNearestVertex(point, m_PickRadius);
    if (vertex < 0)
        return GetLinearVelocity(out);
    out = m_WorldTransform.TransformVector(ClothV3(m_VertexesData[vertex].Velocity));
    return out;
}

// Overwrites the velocity of one vertex; its neighbours keep theirs, and a point out of reach
// changes nothing.
void NodeClothController::SetPointVelocity(const Vector3& v, const Vector3& point)
{
    const int32_t vertex = FindNearestVertex(point, m_PickRadius);
    if (vertex >= 0)
        ClothStore(m_VertexesData[vertex].Velocity, m_InverseTransform.TransformVector(v));
}

void NodeClothController::Translate(const Vector3& offset)
{
    if (m_NumVertexes == 0)
        return;
    ScopedSpinLock section(&m_StepSectionLock);
    const Vector3 d = m_InverseTransform.TransformVector(offset);
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        // Drawn and simulated positions move by the same amount, so the two arrays stay in
        // agreement. Velocities are left alone, which makes this a displacement and not a push.
        Add(m_RenderVertexes[i].Position, d);
        Add(m_VertexesData[i].Position, d);
    }
    UpdateNormals();
    UpdateBoundingBox();
}

// Every vertex gets the same velocity, so any motion of the vertexes relative to each other is
// lost.
void NodeClothController::SetLinearVelocity(const Vector3& v)
{
    const Vector3 local = m_InverseTransform.TransformVector(v);
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
        ClothStore(m_VertexesData[i].Velocity, local);
}

void NodeClothController::SetAngularVelocity(const Vector3& w)
{
    const Vector3 local = m_InverseTransform.TransformVector(w);
    // The velocity is w x r, with r taken from the local origin. For w = (0, 0, 2) and a vertex at
    // (1, 0, 0) the result is (0, 2, 0). It replaces the previous velocity, including one given by
    // SetLinearVelocity.
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
        ClothStore(m_VertexesData[i].Velocity, local.Cross(ClothV3(m_VertexesData[i].Position)));
}

void NodeClothController::AddForce(const Vector3& force)
{
    if (IsDisabled())
        Enable(true);
    const Vector3 local = m_InverseTransform.TransformVector(force);
    ScopedSpinLock lock(&m_ForceLock);
    // Each vertex receives the full force scaled by its own inverse mass, not a share of it. An
    // inverse mass of 0 leaves the vertex unaffected.
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
        Add(m_Configs[i].ExternalForceLS, local * m_Configs[i].InvMass);
}

void NodeClothController::AddForceAtPoint(const Vector3& force, const Vector3& point)
{
    if (IsDisabled())
        Enable(true);
    // The search reads the positions the step writes: it waits for a finished step.
    ScopedSpinLock step(&m_StepLock);
    const int32_t vertex = FindNearestVertex(point, kForceReach);
    if (vertex < 0)
        return;
    const Vector3 local = m_InverseTransform.TransformVector(force);
    ScopedSpinLock lock(&m_ForceLock);
    // The search index picks the simulated vertex, and pConfig leads from there to its
    // accumulator. The whole force lands on this one vertex.
    VertexConfig& c = *m_VertexesData[vertex].pConfig;
    Add(c.ExternalForceLS, local * c.InvMass);
}

void NodeClothController::AddTorque(const Vector3& torque)
{
    const Vector3 local = m_InverseTransform.TransformVector(torque);
    ScopedSpinLock step(&m_StepLock); // the positions of a finished step
    ScopedSpinLock lock(&m_ForceLock);
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexConfig& c = *m_VertexesData[i].pConfig;
        // The lever arm is the vertex's position relative to the local origin, so the push grows
        // with distance from it and is zero at the origin.
        Add(c.ExternalForceLS, ClothV3(m_VertexesData[i].Position).Cross(local) * c.InvMass);
    }
}

void NodeClothController::AddRadialForce(const Vector3& centre, float radius, float strength)
{
    if (IsDisabled())
        Enable(true);
    // Written as a negation so that a NaN radius is turned away as well; the falloff below divides
    // by radius.
    if (!(radius > 0.0f))
        return;
    const Vector3 local = m_InverseTransform.TransformPoint(centre);
    // The drawn positions and normals of a finished step.
    ScopedSpinLock step(&m_StepLock);
    ScopedSpinLock lock(&m_ForceLock);
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        const RenderVertex& r = m_RenderVertexes[i];
        const Vector3 offset = ClothV3(r.Position) - local;
        const float d = offset.GetLength();
        if (d > radius)
            continue;
        // Square-root falloff: full strength at the centre, none at the rim. With radius 4,
        // distance 3 and strength 10, k is sqrt(0.25) * 10 = 5.
        const float k = std::sqrt((radius - d) / radius) * strength;
        // A vertex practically at the centre has no usable direction; its tiny offset is kept as
        // it is, which avoids dividing by zero and leaves almost no push.
        const Vector3 u = d > kEpsilon ? offset * (1.0f / d) : offset;
        // Scales by how squarely the cloth faces the centre: 1 when the normal lies along u, 0.5
        // when the surface is edge-on. The absolute value treats both sides of the cloth alike.
        const float s = 0.5f * std::fabs(ClothV3(r.Normal).Dot(u)) + 0.5f;
        VertexConfig& c = m_Configs[i];
        Add(c.ExternalForceLS, u * (k * c.InvMass * s));
    }
}

bool NodeClothController::SetParam(uint32_t kind, int32_t intValue, float floatValue)
{
    // Kinds 0 to 7 index this table, so its order is part of the interface. Kind 4 with intValue 1
    // sets FLAG_GRAVITY.
    static constexpr uint32_t kFlagOfKind[8] = {FLAG_WIND,    FLAG_STEP_10,           FLAG_STEP_20,  FLAG_MAY_SLEEP,
                                                FLAG_GRAVITY, FLAG_COMMIT_COLLIDERS, FLAG_STEP_100, FLAG_WORLD_TRIANGLES};
    if (kind < 8)
    {
        SetFlag(kFlagOfKind[kind], intValue != 0);
        return true;
    }
    switch (kind)
    {
    case 8:
        m_CollisionMargin = floatValue;
        return true;
    case 9:
        m_IntegrationMethod = intValue;
        return true;
    case 10:
        m_Iterations = intValue;
        return true;
    case 11:
        m_StepLimit = floatValue;
        return true;
    case 12:
        // Here intValue is the coefficient's index; a negative one is refused before the cast
        // would turn it into a huge unsigned number.
        return intValue >= 0 && SetCoefficient(uint32_t(intValue), floatValue);
    default:
        return false;
    }
}

void NodeClothController::SetPostprocessor(IClothPostprocessor* postprocessor)
{
    ScopedSpinLock lock(&m_PostprocessorLock);
    m_Postprocessor = postprocessor;
    // The state buffer belongs to the cloth and goes away with the postprocessor; replacing one
    // postprocessor by another keeps it.
    if (postprocessor == nullptr && m_PostprocessorState != nullptr)
    {
        ClothFree(m_PostprocessorState);
        m_PostprocessorState = nullptr;
    }
}

void NodeClothController::AllocatePostprocessorState()
{
    ClothFree(m_PostprocessorState);
    // Four floats per vertex, with the count widened first so that the product cannot overflow 32
    // bits.
    m_PostprocessorState = m_NumVertexes > 0 ? static_cast<float*>(ClothAlloc(uint64_t(m_NumVertexes) * 16)) : nullptr;
}

void NodeClothController::SetWindForce(const Vector3& direction, float strength)
{
    const float len = direction.GetLength();
    m_WindForce = (len > kEpsilon ? direction * (1.0f / len) : direction) * strength;
    // The squared threshold means a force longer than 0.01. UpdateSleep uses the same value, so
    // wind strong enough to wake the cloth also counts there as strong enough to keep it awake.
    if ((m_Flags & FLAG_WIND_ACTIVE) != 0 && m_WindForce.GetSquaredLength() > 0.0001f && IsDisabled())
        Enable(true);
}

void NodeClothController::SetWorldSimulateBox(const float box[6])
{
    // The size comes from the member because an array parameter is only a pointer; the caller must
    // supply that many bytes.
    std::memcpy(m_WorldSimulateBox, box, sizeof(m_WorldSimulateBox));
}

void NodeClothController::SetWindSettings(float fadeDistance, uint16_t mode, uint16_t wave, const Vector3* direction)
{
    m_WindFadeDistance = fadeDistance;
    m_WindMode = mode;
    // A bad wave index is reported and the old one kept, while distance and mode have already been
    // taken.
    if (wave < kNumWindWaves)
        m_WindWave = wave;
    else
        LogWarning("WARNING: Cloth: wind wave %u is not one of the %u; the wave stays %u", wave, kNumWindWaves,
                   m_WindWave);
    if (direction != nullptr)
        m_WindDirection = *direction;
}

void NodeClothController::ApplyDamping(float k)
{
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        float* v = m_VertexesData[i].Velocity;
        // Leaves the fraction 1 - k of the velocity: with k = 0.1 a component of 2 becomes 1.8. A
        // k of 1 stops the vertex and a larger one reverses it.
        for (int32_t a = 0; a < 3; ++a)
            v[a] -= v[a] * k;
    }
}

void NodeClothController::SetNearTriangles(const Vesk::ClothTriangle* triangles, uint32_t count)
{
    // Only the pointer is kept, so the array must stay alive until it is replaced. A null array
    // forces the count to 0, whatever count was passed.
    m_NearTriangles = triangles;
    m_NumNearTriangles = triangles != nullptr ? count : 0u;
}

} // namespace Vesk
