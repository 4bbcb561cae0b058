// The spring cloth's frame step: the colliders carried through the frame with their attached
// particles, the contacts, the pre-step (this frame's gravity, wind and acceleration bound; per
// particle damping, speed limit and contact projection), the force pass, the sub-steps of the
// selected integrator over the springs and contacts, the postprocessor and the write-back.
#include <cmath>
#include <cstring>

#include "Collision/Collision.h"
#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/NodeSpringClothController.h"

namespace Vesk
{

namespace
{

using VertexData = NodeClothController::VertexData;
using VertexConfig = NodeClothController::VertexConfig;
using Contact = NodeClothController::Contact;
using ColliderWork = NodeSpringClothController::ColliderWork;

// Guard for the divisions below: a length or time step at or below it is not divided by, so the
// vector stays unscaled or the term is skipped.
constexpr float kEpsilon = 1e-6f;

// One work record per collider position and work slot.
ColliderWork g_ColliderWork[NodeClothController::NUM_THREAD_SLOTS][NodeClothController::MAX_COLLIDERS];

bool IsFree(const VertexConfig& c)
{
    return c.AttachKind == NodeClothController::ATTACH_FREE;
}

// Scratch carries the acceleration while the integrators run: Derivatives fills it, and Advance
// and Integrate read it back through here.
Vector3 Acc(const VertexData& d)
{
    return ClothV3(d.Scratch);
}

// A uniform draw in (-1, 1): the difference of two draws of the engine's generator.
float Jitter()
{
    const float r1 = float(Rand()) / float(VESK_RAND_MAX);
    const float r2 = float(Rand()) / float(VESK_RAND_MAX);
    return r1 - r2;
}

// Each axis is shifted by less than the wind's length times strength: a wind of length 10 with
// strength 0.2 moves each axis by less than 2. No wind stays no wind, since the shift scales with
// the length.
Vector3 Turbulent(const Vector3& w, float strength)
{
    const float len = w.GetLength();
    Vector3 out = w;
    out.x += Jitter() * len * strength;
    out.y += Jitter() * len * strength;
    out.z += Jitter() * len * strength;
    return out;
}

// The contact's push on a velocity: the approaching part along the normal is removed, bounced by
// the restitution and the contact's own normal speed added.
Vector3 ProjectOnContact(const Vector3& v, const Contact& c)
{
    // With normal (0, 1, 0), v.y = -3, restitution 0.5 and a surface rising at 1, the normal part
    // is removed (0), bounced (1.5) and the surface speed added (2.5). A particle already leaving
    // faster than the surface is returned unchanged; one that moves away but slower than the
    // surface takes the surface's speed without a bounce.
    const Vector3 n = ClothV3(c.Normal);
    const float vn = v.Dot(n), cn = ClothV3(c.SurfaceVelocity).Dot(n);
    if (vn - cn >= 0.0f)
        return v;
    Vector3 out = v - n * vn;
    if (vn < 0.0f)
        out = out - n * (vn * c.Data[NodeSpringClothController::CONTACT_RESTITUTION]);
    return out + n * cn;
}

// The contact's answer to an acceleration: the penalty push, then friction that never reverses
// the tangential motion.
void RespondToContact(Vector3& a, const Vector3& v, const Contact& c, float h)
{
    // The inward part of the acceleration is cancelled and the push of stiffness times depth
    // added. With an = -10, stiffness 100 and depth 0.02 the normal part becomes -10 + 2 + 10 = 2;
    // with an = 3 nothing is cancelled and it becomes 5.
    const Vector3 n = ClothV3(c.Normal);
    const float an = a.Dot(n);
    a = a + n * (c.Data[NodeSpringClothController::CONTACT_STIFFNESS] * c.Depth - std::fmin(an, 0.0f));
    // Friction needs a load: without an acceleration pressing the particle onto the surface there
    // is none, however deep the contact is. an still holds the value from before the push.
    if (!(an < 0.0f))
        return;
    const float friction = c.Data[NodeSpringClothController::CONTACT_FRICTION];
    const Vector3 t = a - n * a.Dot(n);
    const float l = t.GetLength() + 0.000001f;
    // friction * an is negative and bounded by -l, so the tangential part is at most cancelled.
    // With friction 0.5 and an = -10 the bound is 5: a tangential 8 drops to 3, a tangential 4
    // drops to about 0. The small addend in l keeps a zero tangent from dividing by zero.
    a = a + t * (std::fmax(friction * an, -l) / l);
    const Vector3 r = v - ClothV3(c.SurfaceVelocity);
    const Vector3 q = r - n * r.Dot(n);
    // The second friction term brakes the sliding speed relative to the surface. -ql / h is the
    // deceleration that stops the sliding within h, so it cannot turn the motion round: sliding at
    // 0.1 with h = 0.01 allows up to 10. It needs a positive h for that bound.
    if (q.GetSquaredLength() > 0.000001f && h > 0.0f)
    {
        const float ql = q.GetLength();
        a = a + q * (std::fmax(friction * an, -ql / h) / ql);
    }
}

} // namespace

// The local box that encloses a world box.
void SpringClothEnclosingBox(const Matrix4& toLocal, const float world[6], Vector3& outMin, Vector3& outMax)
{
    // Only the minimum corner is transformed. Each world axis i then adds its extent times m[i][j]
    // to one side of local axis j: an extent of 2 with a factor of -0.5 lowers lo[j] by 1. The
    // sums give the extremes of all eight corners without transforming the other seven.
    const Vector3 corner = toLocal.TransformPoint(Vector3(world[0], world[1], world[2]));
    float lo[3] = {corner.x, corner.y, corner.z}, hi[3] = {corner.x, corner.y, corner.z};
    for (int32_t i = 0; i < 3; ++i)
    {
        const float extent = world[3 + i] - world[i];
        for (int32_t j = 0; j < 3; ++j)
        {
            const float term = toLocal.m[i][j] * extent;
            if (term > 0.0f)
                hi[j] += term;
            else
                lo[j] += term;
        }
    }
    outMin = Vector3(lo[0], lo[1], lo[2]);
    outMax = Vector3(hi[0], hi[1], hi[2]);
}

namespace
{

// A contact for the maximum distance and the limit box. The cleared record leaves the surface
// velocity at zero, and friction and restitution are 0, so it stops outward motion and pushes back
// by stiffness times depth without bounce or drag along the limit.
void FillConstraintContact(Contact& c, const Vector3& position, const Vector3& normal, float depth,
                           const float* coeff)
{
    std::memset(&c, 0, sizeof(c));
    ClothStore(c.Position, position);
    ClothStore(c.Normal, normal);
    c.Depth = depth;
    c.Data[NodeSpringClothController::CONTACT_FRICTION] = 0.0f;
    c.Data[NodeSpringClothController::CONTACT_RESTITUTION] = 0.0f;
    c.Data[NodeSpringClothController::CONTACT_STIFFNESS] = coeff[NodeSpringClothController::COEFF_CONSTRAINT_STIFFNESS];
    c.Data[NodeSpringClothController::CONTACT_PRIORITY] = 0.0f;
}

} // namespace

// --- Forces ------------------------------------------------------------------------------------------

void NodeSpringClothController::PreStepForces(float dt)
{
    const float* coeff = m_Material.Coeff;
    m_GravityLS = (m_Flags & FLAG_GRAVITY) != 0 ? m_InverseTransform.TransformVector(m_Gravity) : Vector3(0.0f, 0.0f, 0.0f);
    if ((m_Flags & FLAG_WIND) != 0)
    {
        // With turbulence this is one draw for the whole cloth and frame; ForcePass draws again
        // per particle around the result.
        Vector3 w = m_WindForce;
        if ((m_Flags & FLAG_STEP_10) != 0)
            w = Turbulent(w, coeff[COEFF_TURBULENCE]);
        m_WindLS = m_InverseTransform.TransformVector(w);
    }
    else
        m_WindLS = Vector3(0.0f, 0.0f, 0.0f);
    // Derivatives cuts accelerations to this bound. Up to a gravity of 100 it is 5000, above that
    // 50 times gravity, so 200 gives 10000; the two rules meet at 100 without a jump.
    const float g = m_Gravity.GetLength();
    m_MaxAcceleration = g > 100.0f ? g * 50.0f : 5000.0f;

    const float maxSpeed2 = m_StepLimit * m_StepLimit;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        VertexConfig& c = *d.pConfig;
        std::memset(d.Scratch, 0, sizeof(d.Scratch));
        // Integrate advances every position by its velocity, attached or not, so a velocity left
        // here would carry the particle away.
        if (c.AttachKind == 0)
        {
            std::memset(d.Velocity, 0, sizeof(d.Velocity));
            continue;
        }
        Vector3 v = ClothV3(d.Velocity);
        // Linear damping over the frame: a coefficient of 2 at dt 0.02 keeps 0.96 of the velocity.
        // It runs once per frame, so the number of sub-steps does not change it.
        v = v - v * (coeff[COEFF_VELOCITY_DAMPING] * dt);
        // The limit comes before the contacts, so a fast surface can still give a particle more
        // than m_StepLimit. Squares are compared to spare the root for particles below the limit.
        if (v.GetSquaredLength() > maxSpeed2)
            v = v * (m_StepLimit / v.GetLength());
        // The contacts are answered one after another, each seeing the velocity the last one left,
        // and the further contact made by the previous frame's sweeps comes last. With
        // FLAG_FORCES_PER_SUBSTEP, Step has not yet called UpdateContacts for this frame at this
        // point.
        for (uint32_t k = 0; k < c.NumDynamicContacts && k < MAX_DYNAMIC_CONTACTS; ++k)
            if (c.pDynamicContact[k] != nullptr)
                v = ProjectOnContact(v, *c.pDynamicContact[k]);
        if (c.pStaticContact != nullptr)
            v = ProjectOnContact(v, *c.pStaticContact);
        ClothStore(d.Velocity, v);
    }
}

// Does the work of ProjectOnContact, but gathers the surfaces' normal velocities in t, so that the
// velocity transfer coefficient scales them and several contacts are merged rather than summed.
void NodeSpringClothController::ProjectOnDynamicContacts()
{
    const float transfer = m_Material.Coeff[COEFF_VELOCITY_TRANSFER];
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        const VertexConfig& c = *d.pConfig;
        if (!IsFree(c) || c.NumDynamicContacts == 0)
            continue;
        Vector3 v = ClothV3(d.Velocity);
        Vector3 t(0.0f, 0.0f, 0.0f);
        const uint32_t count = c.NumDynamicContacts < MAX_DYNAMIC_CONTACTS ? c.NumDynamicContacts : MAX_DYNAMIC_CONTACTS;
        for (uint32_t k = 0; k < count; ++k)
        {
            const Contact* contact = c.pDynamicContact[k];
            if (contact == nullptr)
                continue;
            const Vector3 n = ClothV3(contact->Normal);
            const float vn = v.Dot(n), cn = ClothV3(contact->SurfaceVelocity).Dot(n);
            if (vn - cn >= 0.0f)
                continue;
            v = v - n * vn;
            if (vn < 0.0f)
                v = v - n * (vn * contact->Data[CONTACT_RESTITUTION]);
            const Vector3 offer = n * cn;
            // One contact needs no merging, and its offer cannot conflict with another surface, so
            // the check further down is skipped for it too.
            if (count == 1)
            {
                t = offer;
                break;
            }
            // Per axis the offer of largest size; the earlier one on ties.
            if (std::fabs(offer.x) > std::fabs(t.x))
                t.x = offer.x;
            if (std::fabs(offer.y) > std::fabs(t.y))
                t.y = offer.y;
            if (std::fabs(offer.z) > std::fabs(t.z))
                t.z = offer.z;
        }
        // The merged push is dropped when it would drive the particle into one of its contacts: a
        // push of (2, 0, 0) against a resting surface with normal (-1, 0, 0) gives 0 <= 2 and -1 <
        // 0, so t becomes zero. l and e are taken before the loop, so clearing t does not alter
        // the remaining tests.
        if (count > 1)
        {
            const float l = t.GetLength();
            const Vector3 e = l > kEpsilon ? t * (1.0f / l) : t;
            for (uint32_t k = 0; k < count; ++k)
            {
                const Contact* contact = c.pDynamicContact[k];
                if (contact != nullptr && ClothV3(contact->SurfaceVelocity).Dot(e) <= l &&
                    ClothV3(contact->Normal).Dot(e) < -0.000001f)
                    t = Vector3(0.0f, 0.0f, 0.0f);
            }
        }
        ClothStore(d.Velocity, v + t * transfer);
    }
}

void NodeSpringClothController::WindOcclusion()
{
    // A factor under 0.01 ends the pass before anything is written, so the particles keep the
    // MaterialCoeff11 they had.
    const float a = m_Material.Coeff[COEFF_WIND_FACTOR];
    if (a < 0.01f)
        return;
    // Every particle is exposed again first; otherwise one hidden in an earlier frame would stay
    // hidden after its collider moved away.
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
        m_Configs[i].MaterialCoeff11 = a;
    // The bound is on the squared length, so winds shorter than 0.1 cast no shadow and leave all
    // particles exposed.
    if (m_WindLS.GetSquaredLength() < 0.01f || m_NumColliders == 0)
        return;
    // A ray of 500 up-wind from every particle: a collider it meets hides the particle.
    Vector3 u = m_WorldTransform.TransformVector(m_WindLS) * -1.0f;
    if (u.GetLength() > kEpsilon)
        u.Normalize();
    CollisionGeomRay ray{};
    InitCollisionGeom(&ray);
    ray.Length = 500.0f;
    Matrix4 rayTransform;
    rayTransform.SetDirection(u);
    // The object points at rayTransform, so moving its translation in the loop below re-aims this
    // one object for each particle; the direction is shared because the wind is the same for the
    // whole cloth.
    const CollisionObject rayObject{&ray, &rayTransform, nullptr, nullptr};
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        rayTransform.SetTranslationPart(m_WorldTransform.TransformPoint(ClothV3(m_VertexesData[i].Position)));
        for (uint32_t k = 0; k < m_NumColliders && k < MAX_COLLIDERS; ++k)
        {
            // Hiding is all or nothing: one contact with one collider is enough, so a single
            // contact is asked for and the search stops at the first hit.
            const CollisionObject* object = m_Colliders[k].Object;
            CollisionContact contact;
            if (object != nullptr && object->Geom != nullptr && object->Transform != nullptr &&
                Vesk::Collide(&rayObject, object, 1, &contact, nullptr, nullptr) > 0)
            {
                m_Configs[i].MaterialCoeff11 = 0.0f;
                break;
            }
        }
    }
}

// Leaves in GlobalForceDynamicLS an acceleration that stays fixed for the whole frame; every
// Derivatives call starts from it. It needs m_GravityLS and m_WindLS from PreStepForces and, when
// occlusion is on, the factors from WindOcclusion.
void NodeSpringClothController::ForcePass(float dt)
{
    // Held over both the reading and the clearing of ExternalForceLS, so that a push made under
    // the same lock cannot fall between the two and be lost.
    ScopedSpinLock lock(&m_ForceLock);
    const float* coeff = m_Material.Coeff;
    const bool turbulence = (m_Flags & FLAG_STEP_10) != 0;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        VertexConfig& c = *d.pConfig;
        if (!IsFree(c))
        {
            std::memset(c.GlobalForceDynamicLS, 0, sizeof(c.GlobalForceDynamicLS));
            continue;
        }
        Vector3 a = m_GravityLS;
        // A pending push is a change of velocity. Divided by dt and applied over the frame it adds
        // up to itself whatever the number of sub-steps: 3 at dt 0.02 is an acceleration of 150,
        // and 150 * 0.02 = 3, unless the acceleration bound cuts it. At a dt of about zero the
        // push is discarded by the clearing that follows.
        if (dt > kEpsilon)
            a = a + ClothV3(c.ExternalForceLS) * (1.0f / dt);
        std::memset(c.ExternalForceLS, 0, sizeof(c.ExternalForceLS));
        const Vector3 v = ClothV3(d.Velocity);
        const float s = v.GetLength();
        const Vector3 dir = s > kEpsilon ? v * (1.0f / s) : v;
        // The drawn wind w decides only how strongly the surface catches the wind; the push itself
        // runs along m_WindLS.
        const Vector3 w = turbulence ? Turbulent(m_WindLS, coeff[COEFF_TURBULENCE]) : m_WindLS;
        const Vector3 n = ClothV3(c.pRenderVertex->Normal);
        // Area over mass turns pressure into acceleration, so a particle with InvMass 0 feels
        // neither drag nor wind.
        const float k = c.Area * c.InvMass;
        const float nd = n.Dot(dir);
        // Drag depends on how squarely the surface faces its motion: 1 face on, 0 edge on. The
        // bound s / dt is the deceleration that stops the particle within the frame, 100 for a
        // speed of 2 at dt 0.02; beyond it drag would reverse the motion.
        const float drag = dt > 0.0f ? std::fmin(nd * nd * coeff[COEFF_AIR_DRAG] * k, s * (1.0f / dt))
                                     : nd * nd * coeff[COEFF_AIR_DRAG] * k;
        a = a - dir * drag;
        // The absolute value lets the wind push alike on the front and the back of the cloth.
        a = a + m_WindLS * (k * std::fabs(n.Dot(w)) * c.MaterialCoeff11);
        ClothStore(c.GlobalForceDynamicLS, a);
    }
}

// --- Derivatives and integrators -----------------------------------------------------------------

void NodeSpringClothController::Derivatives(VertexData* x, float h) const
{
    const uint32_t n = m_NumVertexes;
    // Overwrites whatever acceleration x held, so a state can be evaluated again without clearing
    // it.
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(x[i].Scratch, x[i].pConfig->GlobalForceDynamicLS, sizeof(x[i].Scratch));
    for (uint32_t k = 0; k < m_NumConnections; ++k)
    {
        const Connection& s = m_Connections[k];
        VertexData& p = x[s.Index1];
        VertexData& q = x[s.Index2];
        // A spring between two attached particles can move neither. With one free end both sums
        // are still written; the attached end's is cleared in the loop below.
        if (!IsFree(*p.pConfig) && !IsFree(*q.pConfig))
            continue;
        const Vector3 d = ClothV3(q.Position) - ClothV3(p.Position);
        const float l = d.GetLength() + 0.000001f;
        // With rest length 0.5 and length 0.6 the strain is 0.1 * 2 = 0.2, and a stiffness of 100
        // gives f = 20. f multiplies d, not its unit vector, so the force is 20 * 0.6 = 12. The
        // rate term is the speed at which the ends part times the damping. Both ends get the same
        // force in opposite directions, each scaled by its own InvMass.
        const float strain = (l - s.InitialLength) * s.InvInitialLength;
        const float rate = (ClothV3(q.Velocity) - ClothV3(p.Velocity)).Dot(d) * s.Damping / l;
        const float f = (strain < 0.0f ? s.Compression : s.Stiffness) * strain + rate;
        ClothStore(p.Scratch, Acc(p) + d * (f * p.pConfig->InvMass));
        ClothStore(q.Scratch, Acc(q) - d * (f * q.pConfig->InvMass));
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        VertexData& d = x[i];
        const VertexConfig& c = *d.pConfig;
        if (!IsFree(c))
        {
            std::memset(d.Scratch, 0, sizeof(d.Scratch));
            continue;
        }
        Vector3 a = Acc(d);
        // The bound comes before the contact answers, so it tames stiff springs without weakening
        // the push that holds a particle out of a collider.
        if (a.GetSquaredLength() > m_MaxAcceleration * m_MaxAcceleration)
        {
            const float len = a.GetLength();
            if (len > kEpsilon)
                a = a * (m_MaxAcceleration / len);
        }
        const Vector3 v = ClothV3(d.Velocity);
        for (uint32_t k = 0; k < c.NumDynamicContacts && k < MAX_DYNAMIC_CONTACTS; ++k)
            if (c.pDynamicContact[k] != nullptr)
                RespondToContact(a, v, *c.pDynamicContact[k], h);
        if (c.pStaticContact != nullptr)
            RespondToContact(a, v, *c.pStaticContact, h);
        ClothStore(d.Scratch, a);
    }
}

namespace
{

// to = from advanced by step with the given velocities and accelerations.
void Advance(VertexData* to, const VertexData* from, const VertexData* rates, uint32_t n, float step)
{
    // to may be the same array as from and rates, as in the midpoint method. The position must
    // therefore be written first, while rates[i].Velocity is still the old velocity. Scratch is
    // not carried over; the next Derivatives call fills it.
    for (uint32_t i = 0; i < n; ++i)
    {
        to[i].pConfig = from[i].pConfig;
        ClothStore(to[i].Position, ClothV3(from[i].Position) + ClothV3(rates[i].Velocity) * step);
        ClothStore(to[i].Velocity, ClothV3(from[i].Velocity) + ClothV3(rates[i].Scratch) * step);
    }
}

} // namespace

void NodeSpringClothController::Integrate(float h)
{
    VertexData* x = m_VertexesData;
    const uint32_t n = m_NumVertexes;
    const SlotBuffers work = GetWorkBuffers();
    switch (m_IntegrationMethod)
    {
    case INTEGRATE_EULER:
        Derivatives(x, h);
        for (uint32_t i = 0; i < n; ++i)
        {
            // The position advances with the velocity from before this sub-step, so v is kept
            // before either field is written.
            const Vector3 v = ClothV3(x[i].Velocity);
            ClothStore(x[i].Position, ClothV3(x[i].Position) + v * h);
            ClothStore(x[i].Velocity, v + Acc(x[i]) * h);
        }
        break;
    case INTEGRATE_MIDPOINT:
    {
        // The half step is taken on a copy, so x still holds the start when the midpoint's rates
        // are applied over the full h. From rest under an acceleration of -10 with h = 0.1 the
        // midpoint velocity is -0.5: the position changes by -0.05 and the velocity by -1.
        VertexData* t = work.State[0];
        std::memcpy(static_cast<void*>(t), x, sizeof(VertexData) * n);
        Derivatives(t, h * 0.5f);
        Advance(t, t, t, n, h * 0.5f);
        Derivatives(t, h);
        for (uint32_t i = 0; i < n; ++i)
        {
            ClothStore(x[i].Position, ClothV3(x[i].Position) + ClothV3(t[i].Velocity) * h);
            ClothStore(x[i].Velocity, ClothV3(x[i].Velocity) + Acc(t[i]) * h);
        }
        break;
    }
    case INTEGRATE_RK4:
    {
        // d is the start, c and b are two estimates of the midpoint and e is the end. Each
        // estimate starts again from d with the rates of the one before, so d must stay unchanged
        // until the final sum, which weighs them 1, 2, 2, 1 over 6.
        VertexData *a = work.State[0], *d = work.State[1], *c = work.State[2], *b = work.State[3],
                   *e = work.State[4];
        std::memcpy(static_cast<void*>(d), x, sizeof(VertexData) * n);
        Derivatives(d, h * 0.5f);
        Advance(c, d, d, n, h * 0.5f);
        Derivatives(c, h * 0.5f);
        Advance(b, d, c, n, h * 0.5f);
        Derivatives(b, h);
        Advance(e, d, b, n, h);
        Derivatives(e, h);
        for (uint32_t i = 0; i < n; ++i)
        {
            const Vector3 v = (ClothV3(d[i].Velocity) + (ClothV3(b[i].Velocity) + ClothV3(c[i].Velocity)) * 2.0f +
                               ClothV3(e[i].Velocity)) *
                              0.16666667f;
            const Vector3 acc = (Acc(d[i]) + (Acc(b[i]) + Acc(c[i])) * 2.0f + Acc(e[i])) * 0.16666667f;
            ClothStore(a[i].Velocity, v);
            ClothStore(a[i].Scratch, acc);
            ClothStore(x[i].Position, ClothV3(x[i].Position) + v * h);
            ClothStore(x[i].Velocity, ClothV3(x[i].Velocity) + acc * h);
        }
        break;
    }
    default:
        // Another method leaves the particles as they are.
        break;
    }
}

// --- Contacts --------------------------------------------------------------------------------------

void NodeSpringClothController::ApplyMaxDistance()
{
    const float r = m_SphereConstraintRadius;
    // A radius under 0.001 is no sphere to push back into: every particle, attached ones included,
    // is set on its initial position and no contacts are made. Velocities are left alone.
    if (r * r < 0.000001f)
    {
        for (uint32_t i = 0; i < m_NumVertexes; ++i)
            std::memcpy(m_VertexesData[i].Position, m_VertexesData[i].pConfig->InitialPosLS, 12);
        return;
    }
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        VertexConfig& c = *d.pConfig;
        const Vector3 p = ClothV3(d.Position);
        const Vector3 off = p - ClothV3(c.InitialPosLS);
        if (!(off.GetSquaredLength() > r * r) || c.NumDynamicContacts >= MAX_DYNAMIC_CONTACTS)
            continue;
        const float l = off.GetLength();
        if (!(l > 0.0f))
            continue;
        Contact* contact = NewContact();
        if (contact == nullptr)
            continue;
        const Vector3 dir = off * (1.0f / l);
        // The contact lies on the sphere with its normal pointing inward. With r = 0.5 and a
        // distance of 0.7 the depth is 0.2. The particle is not moved here; the stiffness brings
        // it back over the sub-steps.
        FillConstraintContact(*contact, p - dir * (l - r), dir * -1.0f, l - r, m_Material.Coeff);
        c.pDynamicContact[c.NumDynamicContacts++] = contact;
    }
}

void NodeSpringClothController::ApplyLimitBox()
{
    Vector3 lo, hi;
    // For a cloth turned against the world axes the enclosing local box is larger than the world
    // box, so a particle may leave the world box somewhat before it is pushed back.
    SpringClothEnclosingBox(m_InverseTransform, m_WorldSimulateBox, lo, hi);
    const float mn[3] = {lo.x, lo.y, lo.z}, mx[3] = {hi.x, hi.y, hi.z};
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        VertexConfig& c = *d.pConfig;
        float clamped[3], push[3];
        bool any = false;
        for (int32_t a = 0; a < 3; ++a)
        {
            const float p = d.Position[a];
            clamped[a] = p;
            push[a] = 0.0f;
            if (p > mx[a])
            {
                clamped[a] = mx[a];
                push[a] = mx[a] - p;
                any = true;
            }
            else if (p < mn[a])
            {
                clamped[a] = mn[a];
                push[a] = mn[a] - p;
                any = true;
            }
        }
        if (!any || c.NumDynamicContacts >= MAX_DYNAMIC_CONTACTS)
            continue;
        Contact* contact = NewContact();
        if (contact == nullptr)
            continue;
        // Several crossed sides make one contact: 0.3 past the maximum in x and 0.4 below the
        // minimum in y gives the push (-0.3, 0.4, 0), so the normal is (-0.6, 0.8, 0) and the
        // depth 0.5.
        const Vector3 pv = ClothV3(push);
        const float len = pv.GetLength();
        FillConstraintContact(*contact, ClothV3(clamped), len > kEpsilon ? pv * (1.0f / len) : pv, len,
                              m_Material.Coeff);
        c.pDynamicContact[c.NumDynamicContacts++] = contact;
    }
}

void NodeSpringClothController::UpdateContacts()
{
    // A particle holds at most MAX_DYNAMIC_CONTACTS, and the constraints skip one that is full, so
    // the order here is a priority: colliders first, then the maximum distance, then the box.
    ReleaseDynamicContacts();
    const float* b = m_BoundingBox;
    for (uint32_t i = 0; i < m_NumColliders && i < MAX_COLLIDERS; ++i)
    {
        const auto* work = static_cast<const ColliderWork*>(m_Colliders[i].pScratch);
        // Boxes that only touch overlap.
        if (work != nullptr && work->BoxMin.x <= b[3] && work->BoxMax.x >= b[0] && work->BoxMin.y <= b[4] &&
            work->BoxMax.y >= b[1] && work->BoxMin.z <= b[5] && work->BoxMax.z >= b[2])
            CollideCollider(m_Colliders[i]);
    }
    if ((m_Flags & FLAG_SPHERE_CONSTRAINT) != 0)
        ApplyMaxDistance();
    if ((m_Flags & FLAG_SIMULATE_BOX) != 0)
        ApplyLimitBox();
}

// --- Sweeps after the sub-steps ----------------------------------------------------------------------

namespace
{

// Unlike the constraint contact this one has friction and restitution, from the constraint
// coefficients. Its surface velocity is zero, so the next frame treats the surface as at rest.
void FillFurtherContact(Contact& c, const Vector3& position, const Vector3& normal, float depth, const float* coeff)
{
    std::memset(&c, 0, sizeof(c));
    ClothStore(c.Position, position);
    ClothStore(c.Normal, normal);
    c.Depth = depth;
    c.Data[NodeSpringClothController::CONTACT_FRICTION] = coeff[NodeSpringClothController::COEFF_CONSTRAINT_FRICTION];
    c.Data[NodeSpringClothController::CONTACT_RESTITUTION] =
        coeff[NodeSpringClothController::COEFF_CONSTRAINT_RESTITUTION];
    c.Data[NodeSpringClothController::CONTACT_STIFFNESS] = coeff[NodeSpringClothController::COEFF_CONSTRAINT_STIFFNESS];
    c.Data[NodeSpringClothController::CONTACT_PRIORITY] = 0.0f;
}

} // namespace

void NodeSpringClothController::SweepStaticTriangles(float dt, const VertexData* previous)
{
    if (m_NearTriangles == nullptr || m_NumNearTriangles == 0)
        return;
    const float thickness = m_CollisionMargin;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        // previous is the state copied just before the sub-steps, so the segment tested is the
        // whole frame's motion.
        const Vector3 prev = ClothV3(previous[i].Position);
        const Vector3 move = ClothV3(d.Position) - prev;
        const float length = move.GetLength();
        if (length < 0.001f)
            continue;
        const Vector3 u = move * (1.0f / length);
        float best = 1000000.0f;
        bool found = false;
        Vector3 hit, normal;
        for (uint32_t k = 0; k < m_NumNearTriangles; ++k)
        {
            const Vector3* t = m_NearTriangles[k].Vertices;
            const Vector3 n = (t[1] - t[0]).Cross(t[2] - t[0]);
            // A triangle the particle leaves through its back is no obstacle.
            if (n.Dot(u) > 0.0f)
                continue;
            const float s = ClothRayTriangle(prev, u, t[0], t[1], t[2]);
            // The nearest hit wins. Adding the thickness also catches a particle that stops just
            // short: with a move of 0.5 and thickness 0.05 a triangle at 0.52 counts (0.5 > 0.47),
            // one at 0.56 does not (0.5 < 0.51).
            if (s >= 0.0f && s < best && length > s - thickness)
            {
                best = s;
                found = true;
                hit = prev + u * s;
                const float nl = n.GetLength();
                normal = nl > kEpsilon ? n * (1.0f / nl) : n;
                if (normal.Dot(u) > 0.0f)
                    normal = normal * -1.0f;
            }
        }
        if (!found)
            continue;
        // A particle falling straight from height 0.3 to -0.1 onto a floor at 0, with thickness
        // 0.05, has its target at 0.05, so w = 0.15, it ends at 0.051 and the contact's depth is
        // 0.2. The lower bound of 0 keeps a particle already in front from being pulled toward the
        // surface.
        const Vector3 target = hit - u * thickness;
        const float w = std::fmax((target - ClothV3(d.Position)).Dot(normal), 0.0f);
        const Vector3 position = ClothV3(d.Position) + normal * (w + 0.001f);
        ClothStore(d.Position, position);
        // A frame of no time keeps the velocities it has.
        if (dt > 0.0f)
            ClothStore(d.Velocity, (position - prev) * (1.0f / dt));
        // With no contact left in the pool the particle still keeps its corrected position and
        // velocity. Step has freed the old pStaticContact before the sweep, so storing the new one
        // loses none.
        Contact* c = NewContact();
        if (c == nullptr)
            continue;
        FillFurtherContact(*c, hit, normal, thickness + w, m_Material.Coeff);
        d.pConfig->pStaticContact = c;
    }
}

void NodeSpringClothController::SelfCollisionRays(const VertexData* previous)
{
    if (m_NumTriangles == 0 || m_Triangles == nullptr)
        return;
    const float thickness = m_CollisionMargin;
    // A mesh read from a chunk keeps no list of its own: its triangles are walked in order.
    const bool listed = m_TriangleListHead != nullptr;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        VertexConfig& config = *d.pConfig;
        // There is room for one further contact per particle, and the one from the world's
        // triangles wins; this relies on SweepStaticTriangles running first.
        if (config.pStaticContact != nullptr)
            continue;
        const Vector3 prev = ClothV3(previous[i].Position);
        const Vector3 position = ClothV3(d.Position);
        const Vector3 move = position - prev;
        const float length = move.GetLength();
        if (!(length > kEpsilon))
            continue; // a ray of no direction meets nothing
        const Vector3 u = move * (1.0f / length);
        float best = 10000000.0f;
        bool found = false;
        Vector3 normal;
        const ClothTriangle* t = listed ? m_TriangleListHead : m_Triangles;
        for (uint32_t walked = 0; t != nullptr && walked < m_NumTriangles; ++walked)
        {
            // The particle's own triangles never stop it.
            if (t->P1 != &config && t->P2 != &config && t->P3 != &config)
            {
                // The write-back comes after this pass, so the render vertices still hold the
                // shape of the last write-back; the moved particles are tested against that.
                const float s = ClothRayTriangle(prev, u, ClothV3(t->P1->pRenderVertex->Position),
                                                 ClothV3(t->P2->pRenderVertex->Position),
                                                 ClothV3(t->P3->pRenderVertex->Position));
                if (s >= 0.0f && s < best)
                {
                    best = s;
                    found = true;
                    normal = ClothV3(t->Normal);
                    if (normal.Dot(u) > 0.0f)
                        normal = normal * -1.0f;
                }
            }
            t = listed ? t->pNext : (walked + 1 < m_NumTriangles ? t + 1 : nullptr);
        }
        if (!found)
            continue;
        // w is how far the hit lies from the new position. With a move of 0.2 and thickness 0.02,
        // a hit at 0.25 gives w = 0.05 and a contact; a hit at 0.5 gives 0.3, more than 0.22, and
        // none. The particle itself is not moved; only the contact is left.
        const Vector3 hit = prev + u * best;
        const float w = (hit - position).GetLength();
        // A hit at the particle's new place is the particle's own surface.
        if (!(w > 0.01f && thickness + length > w))
            continue;
        Contact* c = NewContact();
        if (c == nullptr)
            continue;
        FillFurtherContact(*c, hit, normal, w, m_Material.Coeff);
        config.pStaticContact = c;
    }
}

// --- The step --------------------------------------------------------------------------------------

void NodeSpringClothController::Step(float dt)
{
    // Both locks are held for the whole step, early returns included. Code that needs both must
    // take them in this order, or two threads can wait on each other for ever.
    ScopedSpinLock step(&m_StepLock);
    ScopedSpinLock section(&m_StepSectionLock);
    NodeClothController::Step(dt);
    if (m_NumVertexes == 0)
        return;
    const SlotBuffers work = GetWorkBuffers();
    if (work.Capacity < m_NumVertexes)
    {
        // Only a cloth whose own buffers could not be had gets here.
        LogWarning("WARNING: Cloth: %u particles do not fit the step's buffers of %u; not stepped", m_NumVertexes,
                   work.Capacity);
        return;
    }
    // The work records belong to the slot, not to the cloth, so the colliders are pointed at them
    // again in each step. UpdateContacts reads them through pScratch.
    const uint32_t slot = m_ThreadSlot < NUM_THREAD_SLOTS ? m_ThreadSlot : 0;
    for (uint32_t i = 0; i < m_NumColliders && i < MAX_COLLIDERS; ++i)
        m_Colliders[i].pScratch = &g_ColliderWork[slot][i];

    const bool perSubStep = (m_Flags & FLAG_FORCES_PER_SUBSTEP) != 0;
    if (!perSubStep)
    {
        // The order matters: the attached particles follow the moved colliders, and the contacts
        // are found from the places both have reached.
        UpdateColliders(dt);
        MoveAttachedParticles();
        UpdateContacts();
    }
    // PreStepForces sets the local wind that WindOcclusion aims its rays by, and WindOcclusion
    // sets the factors ForcePass multiplies the wind by, so the three cannot change places.
    PreStepForces(dt);
    if ((m_Flags & FLAG_STEP_20) != 0)
        WindOcclusion();
    ForcePass(dt);
    std::memcpy(static_cast<void*>(work.Previous), m_VertexesData, sizeof(VertexData) * m_NumVertexes);

    const bool blend = (m_Flags & FLAG_BLENDING) != 0;
    if (blend)
        BlendStep(dt);
    else if (m_Iterations <= 0)
        LogWarning("WARNING: Cloth: %d sub-steps leave the cloth unstepped", m_Iterations);
    else
    {
        // Four sub-steps of a 0.02 frame are 0.005 each. In per-sub-step mode the colliders also
        // advance by h, so they cover the full dt by the last one.
        const float h = (1.0f / float(m_Iterations)) * dt;
        for (int32_t k = 0; k < m_Iterations; ++k)
        {
            if (perSubStep)
            {
                UpdateColliders(h);
                MoveAttachedParticles();
                UpdateContacts();
                ProjectOnDynamicContacts();
            }
            Integrate(h);
        }
    }

    // Last frame's further contacts go; the sweep and the self-collision rays make this frame's,
    // which the next frame's pre-step and sub-steps answer.
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        // This runs after the sub-steps because they still answer the old contact, and before the
        // sweeps because SelfCollisionRays skips a particle that has one.
        VertexConfig& c = m_Configs[i];
        if (c.pStaticContact != nullptr)
        {
            FreeContact(c.pStaticContact);
            c.pStaticContact = nullptr;
        }
    }
    if (!blend)
    {
        if ((m_Flags & FLAG_WORLD_TRIANGLES) != 0)
            SweepStaticTriangles(dt, work.Previous);
        if ((m_Flags & FLAG_STEP_100) != 0)
            SelfCollisionRays(work.Previous);
    }

    // The first test avoids the lock when there is no postprocessor; the second is needed because
    // it may have been removed before the lock was taken.
    if (!blend && m_Postprocessor != nullptr)
    {
        ScopedSpinLock lock(&m_PostprocessorLock);
        if (m_Postprocessor != nullptr)
        {
            if (m_PostprocessorState == nullptr)
                AllocatePostprocessorState();
            if (m_PostprocessorState != nullptr)
            {
                for (uint32_t i = 0; i < m_NumVertexes; ++i)
                {
                    // Four floats per particle: the position, then 1 for a free particle and 0 for
                    // an attached one. Only free particles take their positions back, so Process
                    // cannot shift an attached one.
                    std::memcpy(m_PostprocessorState + 4 * i, m_VertexesData[i].Position, 12);
                    m_PostprocessorState[4 * i + 3] = IsFree(m_Configs[i]) ? 1.0f : 0.0f;
                }
                m_Postprocessor->Process(m_PostprocessorState, m_NumVertexes);
                for (uint32_t i = 0; i < m_NumVertexes; ++i)
                    if (IsFree(m_Configs[i]))
                        std::memcpy(m_VertexesData[i].Position, m_PostprocessorState + 4 * i, 12);
                // The velocities are rebuilt from the frame's whole displacement, so that they
                // agree with the positions Process returned; without this the next frame would
                // start with motion that was corrected away.
                if (dt > kEpsilon)
                    for (uint32_t i = 0; i < m_NumVertexes; ++i)
                    {
                        VertexData& d = m_VertexesData[i];
                        ClothStore(d.Velocity, (ClothV3(d.Position) - ClothV3(work.Previous[i].Position)) * (1.0f / dt));
                    }
            }
        }
    }

    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        VertexConfig& c = *d.pConfig;
        // Particle i must write to render vertex i; if the link is broken the particle is reported
        // and its vertex keeps its old position.
        if (c.pRenderVertex != &m_RenderVertexes[i])
        {
            LogWarning("WARNING: Cloth: the particle %u is not the one of its render vertex", i);
            continue;
        }
        std::memset(c.GlobalForceDynamicLS, 0, sizeof(c.GlobalForceDynamicLS));
        std::memcpy(c.pRenderVertex->Position, d.Position, 12);
    }
    // Both come after the write-back because the next frame depends on them: ForcePass reads the
    // normals for drag and wind, and UpdateContacts tests the colliders against the bounding box.
    UpdateNormals();
    UpdateBoundingBox();
}

} // namespace Vesk
