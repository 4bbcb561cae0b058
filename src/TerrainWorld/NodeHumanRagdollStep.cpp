// The human ragdoll on the physics thread: the work of each fixed step (pushes, water,
// self-collision, damping), the rest test, starting and stopping, the bounds, the collision
// message; and the requests of the main thread with their hand-over (ApplyEnableRequests,
// Synchronize) and the read-back of the body poses.
#include <algorithm>
#include <cmath>

#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "TerrainWorld/NodeControllerStatics.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/NodeHumanRagdollMath.h"
#include "TerrainWorld/TWorldOcean.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/INode.h"

namespace Vesk
{

namespace
{

// Drives a jointed ragdoll of ten bodies through the physics steps and passes requests between the
// main thread and the physics thread. Setters only record what is wanted under a lock;
// ApplyEnableRequests and then Synchronize carry it to the bodies. StepBodies adds water forces,
// push contacts, self-collision and damping before the world step, and AfterWorldStep copies the
// new poses back and reports a hard torso hit. ShouldStop decides from contacts, movement and time
// when to switch the bodies off. Where locks are nested, m_RequestLock comes first, then
// m_SkeletonLock, then m_Busy.
constexpr float kWaterFactor[NodeHumanRagdollCtrl::NUM_BODIES] = {0.78f, 1.8f,  1.15f, 1.2f,  1.15f,
                                                                  1.2f,  0.75f, 0.74f, 0.75f, 0.74f};
// Indexed by body number like the other tables, so the order must match m_Bodies. A 0 means that
// StepBodies leaves the spin of that body alone.
constexpr float kAngularDamping[NodeHumanRagdollCtrl::NUM_BODIES] = {0.0f,  1.0f, 0.75f, 0.75f, 0.75f,
                                                                     0.75f, 0.0f, 0.5f,  0.0f,  0.5f};
constexpr const auto& kSelfPairs = NodeHumanRagdollCtrl::SELF_COLLISION_PAIRS;
constexpr const auto& kLinearDamping = NodeHumanRagdollCtrl::LINEAR_DAMPING;
// Both the size of the contact buffer in SelfCollide and the upper limit for the setting read
// there.
constexpr int32_t kMaxSelfContacts = 8;
// The push contacts' soft error reduction, which the push leaves to us: a firm, fixed value.
constexpr float kPushSoftErp = 0.2f;
// ApplyTransform sets the bodies in this order. Each number from 0 to 9 must appear once, or a
// body would keep its old pose.
constexpr int32_t kWorldOrder[NodeHumanRagdollCtrl::NUM_BODIES] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9};

// Gives 50 when there is no manager to ask, but 0 when the manager's rate isn't positive. Callers
// must test for 0 before dividing; UpdateBounds and Synchronize do.
float StepRate(const INode* node)
{
    IWorld* world = node != nullptr ? node->GetWorld() : nullptr;
    IPhysicsManager* manager = world != nullptr ? world->GetPhysicsManager() : nullptr;
    if (manager == nullptr)
        return 50.0f;
    const int32_t fps = manager->GetStepRate(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL);
    return fps > 0 ? float(fps) : 0.0f;
}

Vector3 BoundsGravity(const INode* node)
{
    IWorld* world = node != nullptr ? node->GetWorld() : nullptr;
    IPhysicsManager* manager = world != nullptr ? world->GetPhysicsManager() : nullptr;
    if (manager == nullptr)
        return Vector3(0.0f, -98.0f, 0.0f);
    return manager->GetGravity(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL);
}

bool IsFiniteVector(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// ---- The fixed step ----

void NodeHumanRagdollCtrl::StepBodies(float dt)
{
    // Water, pushes and self-collision only add forces and contacts for the coming world step,
    // while the damping below changes the velocities at once.
    if (m_Flags & F_IN_WATER)
        WaterStep(dt);
    // Synchronize fills the step pushes and resets their count on its next run; nothing is
    // consumed here.
    const int32_t pushes = std::clamp(m_NumStepPushes, 0, MAX_PUSHES);
    for (int32_t i = 0; i < pushes; ++i)
        AddPushContact(m_StepPushes[i]);
    if (m_World != nullptr)
        SelfCollide(m_World);
    for (int32_t i = 0; i < NUM_BODIES; ++i)
    {
        physics::Body& body = m_Bodies[i];
        if (kLinearDamping[i] > 0.0f)
        {
            const Vector3 v = body.GetLinearVel();
            // Takes off a share of the velocity: a factor of 0.75 with dt 0.02 removes 1.5 percent
            // per step. The product of factor and dt must stay below 1, or the velocity would
            // change sign.
            body.SetLinearVel(v - v * (kLinearDamping[i] * dt));
        }
        if (kAngularDamping[i] > 0.0f)
        {
            const Vector3 w = body.GetAngularVel();
            body.SetAngularVel(w - w * (kAngularDamping[i] * dt));
        }
    }
}

// Turns a push into a contact that drives the body at a wanted speed instead of adding a force.
// The second side of the joint is empty, so the solver works against the fixed surroundings and
// not against a pusher body.
void NodeHumanRagdollCtrl::AddPushContact(const PushRecord& push)
{
    if (m_World == nullptr)
        return;
    physics::Body& body = BodyAtPoint(push.Point);
    physics::ContactJoint* joint = m_World->NewContactJoint();
    if (joint == nullptr)
        return;
    physics::Contact& c = joint->contact;
    c = physics::Contact{};
    c.surface.mu = 0.8f;
    c.surface.bounce = 0.1f;
    c.surface.bounce_vel = 1.0f;
    c.surface.soft_erp = kPushSoftErp;
    c.geom.depth = 0.01f;
    c.geom.pos = push.Point;
    physics::Mass mass;
    body.GetMass(mass);
    // A pusher without a mass passes on its full speed; otherwise PushFactor weighs it against the
    // mass of the body that was hit, not of the whole ragdoll.
    const float k =
        push.PusherMass <= 0.0f ? 1.0f : INodePhysicsController::PushFactor(push.PusherMass, mass.mass);
    const Vector3& v = push.Velocity;
    if (push.Normal.GetSquaredLength() > 1e-6f)
    {
        // The given normal is turned round and the velocity split along it. Velocity (3, 4, 0)
        // with normal (-1, 0, 0) gives n = (1, 0, 0), w = 3 and a tangent of (0, 4, 0), so motionN
        // is 3k and motion1 is 4 along (0, 1, 0).
        const Vector3 n = -push.Normal.GetNormalized();
        const float w = v.Dot(n);
        const Vector3 tangent = v - n * w;
        c.geom.normal = n;
        c.surface.motionN = w * k;
        const float t = tangent.GetLength();
        // A push straight along the normal has no tangent to normalize, so the friction direction
        // and its motion are left out of the mode.
        if (t > 1e-6f)
        {
            c.fdir1 = tangent * (1.0f / t);
            c.surface.motion1 = t;
            c.surface.mode = physics::CONTACT_SOFT_ERP | physics::CONTACT_MOTION_N | physics::CONTACT_FDIR1 |
                             physics::CONTACT_MOTION1;
        }
        else
            c.surface.mode = physics::CONTACT_SOFT_ERP | physics::CONTACT_MOTION_N;
    }
    else
    {
        // Push passes a zero normal to come here: the velocity's own direction serves as the
        // contact normal and there is no sideways part.
        const float speed = v.GetLength();
        c.geom.normal = speed > 1e-6f ? v * (1.0f / speed) : v;
        c.surface.motionN = speed * k;
        c.surface.mode = physics::CONTACT_SOFT_ERP | physics::CONTACT_MOTION_N;
    }
    m_World->AttachJoint(joint, &body, nullptr);
}

void NodeHumanRagdollCtrl::SelfCollide(physics::World* world)
{
    if (world == nullptr)
        return;
    // A setting of 0 or less turns self-collision off; larger values are cut to the buffer size.
    const int32_t n = std::clamp(ph_rdollbc.GetInt(), 0, kMaxSelfContacts);
    if (n <= 0)
        return;
    CollisionContact contacts[kMaxSelfContacts];
    const PhysicsMaterialParams& material = m_OwnMaterial;
    // Most pairs are apart most of the time: a pair whose spheres around the shapes do not meet
    // is passed over before the shape test, which could find nothing there.
    float reach[NUM_BODIES];
    Vector3 centre[NUM_BODIES];
    // Half the diagonal of the box reaches its corners from the centre: a size of (2, 4, 4) has a
    // diagonal of 6 and a reach of 3.
    reach[RAGDOLL_BODY_TORSO] = 0.5f * m_TorsoBox.Size.GetLength();
    reach[RAGDOLL_BODY_HEAD] = std::fabs(m_Sphere.Radius);
    // The torso and the head have their own shapes, so the cylinder of body i is entry i - 2. Half
    // the length plus the radius covers the ends whether they are flat or round.
    for (int32_t i = 2; i < NUM_BODIES; ++i)
        reach[i] = 0.5f * std::fabs(m_Cylinders[i - 2].Length) + std::fabs(m_Cylinders[i - 2].Radius);
    for (int32_t i = 0; i < NUM_BODIES; ++i)
        centre[i] = m_BodyMatrices[i].GetTranslation();
    for (int32_t index = 0; index < NUM_SELF_COLLISION_PAIRS; ++index)
    {
        const NodeHumanRagdollCtrl::BodyPair& pair = kSelfPairs[index];
        if (IsSelfPairLeftOut(index))
            continue;
        // A hundredth more than the reach, for rows of the rotations a little off unit length.
        const float apart = (reach[pair.a] + reach[pair.b]) * 1.01f + 1e-3f;
        // Compares squares and so saves a square root. Two reaches of 3 give 6 * 1.01 + 0.001 =
        // 6.061, and a pair whose centres are further apart than that is skipped.
        if ((centre[pair.a] - centre[pair.b]).GetSquaredLength() > apart * apart)
            continue;
        physics::Body* a = &m_Bodies[pair.a];
        physics::Body* b = &m_Bodies[pair.b];
        const int32_t found = Vesk::Collide(&m_Objects[pair.a], &m_Objects[pair.b], n, contacts, a, b);
        for (int32_t i = 0; i < found; ++i)
        {
            physics::ContactJoint* joint = world->NewContactJoint();
            // Without a joint the whole pass ends, not just this pair, and the current pair's
            // contacts are not counted.
            if (joint == nullptr)
                return;
            physics::Contact& c = joint->contact;
            c = physics::Contact{};
            c.surface.mode = physics::CONTACT_BOUNCE | physics::CONTACT_SOFT_ERP | physics::CONTACT_SOFT_CFM;
            c.surface.mu = material.Friction;
            c.surface.bounce = material.Bounce;
            c.surface.bounce_vel = material.BounceVelocity;
            c.surface.soft_erp = 0.2f;
            c.surface.soft_cfm = 0.0005f;
            c.geom.pos = contacts[i].position;
            c.geom.normal = contacts[i].normal;
            c.geom.depth = contacts[i].depth;
            world->AttachJoint(joint, a, b);
        }
        // The counts are bytes, so they stop at 255: 250 + 6 would otherwise wrap to 0, which
        // ShouldStop reads as touching nothing.
        m_Contacts[pair.a] = uint8_t(std::min(255, m_Contacts[pair.a] + found));
        m_Contacts[pair.b] = uint8_t(std::min(255, m_Contacts[pair.b] + found));
    }
}

void NodeHumanRagdollCtrl::AfterWorldStep(float dt)
{
    // Comes first so that the body matrices already hold the new poses when the listener is
    // called.
    ReadBack(dt);
    if ((m_Flags & F_ENABLED) != 0)
        NotifyCollision();
}

// Replaces the count instead of adding to it, so whatever SelfCollide had counted for that body is
// lost. A body number out of range is ignored, and 300 is stored as 255.
void NodeHumanRagdollCtrl::SetBodyContacts(int32_t body, int32_t count)
{
    if (body >= 0 && body < NUM_BODIES)
        m_Contacts[body] = uint8_t(std::clamp(count, 0, 255));
}

// ---- Water ----

void NodeHumanRagdollCtrl::WaterStep(float dt)
{
    WaterState* water = m_WaterState;
    if (water == nullptr)
        return;
    const PhysicsMaterialParams& material = m_OwnMaterial;
    const bool waves = (m_Flags & F_SPECIAL_WATER) != 0;
    // In a world of another type the cast gives null, and the wave height is simply left out.
    const TerrainWorld* world =
        m_Node != nullptr ? dynamic_cast<const TerrainWorld*>(m_Node->GetWorld()) : nullptr;
    for (int32_t i = 0; i < NUM_BODIES; ++i)
    {
        // Calm water uses one surface height for every body and leaves Factor out of the buoyancy;
        // the wave case looks up the height at each body and scales by Factor.
        if (!waves)
        {
            BodyInWater(dt, m_Bodies[i], m_Objects[i], water->SurfaceHeight,
                        water->VolumeFactor1 * material.WaterFactor * kWaterFactor[i],
                        water->VolumeFactor2 * material.WaterViscosity);
            continue;
        }
        float height = water->SurfaceHeight;
        if (world != nullptr)
            height += world->GetOcean().GetWaterHeight(m_Bodies[i].GetPosition(), world->GetWorldTime());
        BodyInWater(dt, m_Bodies[i], m_Objects[i], height,
                    water->Factor * material.WaterFactor * water->VolumeFactor1 * kWaterFactor[i],
                    water->VolumeFactor2 * material.WaterViscosity);
    }
    // Buoyancy in waves fades by 0.02 per second. From 1.0 it takes 40 seconds to reach 0.2, the
    // value down to which ShouldStop keeps the ragdoll awake, and 5 more to reach the floor of
    // 0.1.
    if (waves)
        water->Factor -= 0.02f * dt;
    if (water->Factor <= 0.1f)
        water->Factor = 0.1f;
}

void NodeHumanRagdollCtrl::BodyInWater(float dt, physics::Body& body, const CollisionObject& object,
                                       float waterHeight, float buoyancy, float angularDrag)
{
    const CollisionGeomOps* ops = object.Geom != nullptr ? object.Geom->Ops : nullptr;
    // The negated test also turns away a dt that is NaN; dt divides further down, so it must be
    // above 0.
    if (ops == nullptr || m_Node == nullptr || m_WaterState == nullptr || !(dt > 0.0f))
        return;
    const float below = ops->GetVolumeBelow(&object, waterHeight);
    if (!(below > 0.0f))
        return;
    float gx = 0.0f, gy = 0.0f, gz = 0.0f;
    if (body.GetWorld() != nullptr)
        body.GetWorld()->GetGravity(gx, gy, gz);
    const Vector3 g(gx, gy, gz);
    physics::Mass mass;
    body.GetMass(mass);
    const float m = mass.mass;
    // Without the centre of the part below the surface there is no point to act at: no water
    // forces for this body this step.
    Vector3 centre;
    if (!ops->GetCenterBelow(&object, &centre, waterHeight) || !IsFiniteVector(centre))
        return;
    // The lift goes against gravity and grows with the volume under water, but is capped at twice
    // the body's weight. With mass 2, gravity 98 and volume 10, 980 is cut to 392. The buoyancy
    // factor comes after the cap and can raise it again.
    Vector3 force = -g * below;
    if (force.GetSquaredLength() > 4.0f * m * m * g.GetSquaredLength())
        force = force.GetNormalized() * (2.0f * m * g.GetLength());
    // Acting at the centre of the submerged part instead of the centre of mass also turns a body
    // that is only partly under.
    body.AddForceAtPos(force * buoyancy, centre);

    const float total = ops->GetVolume(&object);
    const float fraction = total > 0.0f ? below / total : 0.0f;
    // Drag is judged by the velocity change it causes, which needs a division by the mass; a body
    // this light gets the lift only.
    if (!(m > 1e-6f))
        return;
    Vector3 v;
    // The speed at the submerged centre, which includes the body's spin and not just its linear
    // velocity.
    body.GetPointVel(centre, v);
    const float speed = v.GetLength();
    const Vector3 d = speed > 1e-6f ? v * (1.0f / speed) : v;
    const float area = ops->GetCrossSection(&object, centre, d);
    Vector3 drag = -v * (2.0f * m_OwnMaterial.WaterViscosity) * area * fraction;
    // Drag may at most stop the body, never throw it back. If one step would take off more than
    // the present speed, the force becomes m * speed / dt: mass 2 at speed 3 with dt 0.02 gives
    // 300.
    const Vector3 change = drag * (dt / m);
    if (change.GetSquaredLength() > v.GetSquaredLength() && drag.GetSquaredLength() > 0.0f)
        drag = drag.GetNormalized() * (m * speed / dt);

    const Vector3 w = body.GetAngularVel();
    const float spin = w.GetLength();
    const Vector3 e = spin > 1e-6f ? w * (1.0f / spin) : w;
    const float areaSpin = ops->GetCrossSection(&object, centre, e);
    Vector3 torque = -w * (16.0f * angularDrag) * areaSpin * fraction;
    // The diagonal of an inertia matrix stored in rows of four. An axis with almost no inertia
    // would make the divisions below blow up, so the torque is then left out altogether.
    const float ix = mass.I[0], iy = mass.I[5], iz = mass.I[10];
    if (ix > 1e-6f && iy > 1e-6f && iz > 1e-6f)
    {
        const float tx = torque.x / ix * dt, ty = torque.y / iy * dt, tz = torque.z / iz * dt;
        // The same limit as for the drag, for spin. The smallest of the three inertias is used, so
        // the cut torque is small enough for each axis: spin 4, inertia 0.5 and dt 0.02 give 100.
        if (tx * tx + ty * ty + tz * tz > w.GetSquaredLength() && torque.GetSquaredLength() > 0.0f)
            torque = torque.GetNormalized() * (spin * std::min(ix, std::min(iy, iz)) / dt);
        body.AddTorque(torque);
    }
    body.AddForceAtPos(drag, centre);
}

// ---- Rest and activity ----

bool NodeHumanRagdollCtrl::ShouldStop(float dt)
{
    // A stop request wins over everything below, even over a virtually disabled ragdoll.
    if (m_StopRequest != 0)
    {
        Stop();
        return true;
    }
    if (m_InitInfo == nullptr || (m_Flags & F_ENABLED) == 0)
        return true;
    // Virtually disabled ragdolls, and in the next test those in strong waves, leave before the
    // timers below, so neither the rest counter nor the elapsed time moves for them.
    if (IsVirtuallyDisabled())
        return false;
    const bool inWater = (m_Flags & F_IN_WATER) != 0;
    if (inWater && (m_Flags & F_SPECIAL_WATER) != 0 && m_WaterState != nullptr && m_WaterState->Factor > 0.2f)
        return false;
    const bool torso = m_Contacts[RAGDOLL_BODY_TORSO] != 0;
    const bool left =
        m_Contacts[RAGDOLL_BODY_UPPER_LEFT_ARM] != 0 || m_Contacts[RAGDOLL_BODY_FORE_LEFT_ARM] != 0;
    const bool right =
        m_Contacts[RAGDOLL_BODY_UPPER_RIGHT_ARM] != 0 || m_Contacts[RAGDOLL_BODY_FORE_RIGHT_ARM] != 0;
    const bool calves = m_Contacts[RAGDOLL_BODY_CALF_LEFT] != 0 && m_Contacts[RAGDOLL_BODY_CALF_RIGHT] != 0;
    // Lying on the ground means the torso touches together with an arm on both sides or with both
    // calves. The torso and one arm alone don't count.
    const bool grounded = torso && ((left && right) || calves);
    // The call stands before rest in the condition so that it is made for all four limbs each
    // time; the other way round, the first restless limb would keep the later ones from being
    // given their dt.
    bool rest = true;
    for (int32_t b : {RAGDOLL_BODY_FORE_LEFT_ARM, RAGDOLL_BODY_FORE_RIGHT_ARM, RAGDOLL_BODY_CALF_LEFT,
                      RAGDOLL_BODY_CALF_RIGHT})
        rest = m_Bodies[b].IsAtRest(dt) && rest;
    const Vector3 torsoPosition = m_Bodies[RAGDOLL_BODY_TORSO].GetPosition();
    if (grounded || inWater)
    {
        // Measured from the previous call, so the torso must move less than 0.02 between calls 15
        // times before a stop, and the limbs must be at rest at that moment too. One larger move
        // starts the count again.
        if ((torsoPosition - m_LastTorsoPosition).GetLength() < 0.02f)
        {
            ++m_RestCounter;
            if (m_RestCounter >= 15 && rest)
            {
                Stop();
                return true;
            }
        }
        else
            m_RestCounter = 0;
    }
    m_LastTorsoPosition = torsoPosition;
    m_ElapsedTime += dt;
    const float speed2 = m_Bodies[RAGDOLL_BODY_TORSO].GetLinearVel().GetSquaredLength();
    // Limits for a ragdoll that never settles: its own time since the last Start, 120 awake with a
    // torso slower than 1, or 1200 awake at any speed.
    if (m_ElapsedTime > m_InitInfo->m_RagdollInfo.AutoDisableTime ||
        (m_AwakeTime > 120.0f && speed2 < 1.0f) || m_AwakeTime > 1200.0f)
    {
        Stop();
        return true;
    }
    return false;
}

void NodeHumanRagdollCtrl::Start()
{
    // The awake time is reset only when the ragdoll was off, while the elapsed time and the rest
    // counter restart on every call. Repeated enabling therefore can't put off the long limits in
    // ShouldStop.
    if ((m_Flags & F_ENABLED) == 0)
        m_AwakeTime = 0.0f;
    m_Flags |= F_ENABLED;
    SetBodiesEnabled(true);
    m_ElapsedTime = 0.0f;
    m_RestCounter = 0;
}

void NodeHumanRagdollCtrl::Stop()
{
    // Reduced friction lasts for one active spell and ends here with the enabled flag.
    m_Flags &= ~(uint32_t(F_ENABLED) | uint32_t(F_REDUCED_FRICTION));
    m_AwakeTime = 0.0f;
    for (physics::Body& body : m_Bodies)
        body.Disable();
}

void NodeHumanRagdollCtrl::SetBodiesEnabled(bool on)
{
    for (physics::Body& body : m_Bodies)
    {
        if (on)
        {
            body.Enable();
            body.ClearRestHistory();
        }
        else
            body.Disable();
    }
}

// Builds one world-axis box around all colliders, widened by the motion expected in the next step.
// It takes no lock, so the caller must keep the transforms still; PrintDebug holds m_Busy for
// that.
void NodeHumanRagdollCtrl::UpdateBounds()
{
    const float fps = StepRate(m_Node);
    // Without a usable step rate the previous box is kept.
    if (!(fps > 0.0f))
        return;
    const Vector3 gravity = BoundsGravity(m_Node) * (1.0f / fps);
    // Starts inside out, so the first collider sets both sides. If no collider is usable, the
    // minimum stays above the maximum.
    float lo[3] = {10000000.0f, 10000000.0f, 10000000.0f};
    float hi[3] = {-10000000.0f, -10000000.0f, -10000000.0f};
    const float fall[3] = {gravity.x, gravity.y, gravity.z};
    const float step = 1.0f / fps;
    // Collider i is taken to belong to body i, since its velocity is read from m_Bodies[i].
    for (int32_t i = 0; i < m_NumColliders && i < NUM_BODIES; ++i)
    {
        const CollisionObject* o = m_Colliders[i];
        if (o == nullptr || o->Transform == nullptr || o->Geom == nullptr || o->Geom->Ops == nullptr)
            continue;
        const float r = o->Geom->Ops->GetMaxSize(o);
        const Vector3 p = o->Transform->GetTranslation();
        const Vector3 v = m_Bodies[i].GetLinearVel() * step;
        const float centre[3] = {p.x, p.y, p.z};
        const float move[3] = {v.x, v.y, v.z};
        for (int32_t k = 0; k < 3; ++k)
        {
            // The body's sphere swept by its motion over one step, then by the step's fall.
            float a = centre[k] - r, b = centre[k] + r;
            // Only the side in the direction of motion is moved out. Centre 10, radius 2, motion
            // +1 and fall -1.96 give 6.04 to 13.
            if (move[k] > 0.0f)
                b += move[k];
            else
                a += move[k];
            if (fall[k] > 0.0f)
                b += fall[k];
            else
                a += fall[k];
            lo[k] = std::min(lo[k], a);
            hi[k] = std::max(hi[k], b);
        }
    }
    const Box3 bounds{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
    m_Box = bounds;
}

void NodeHumanRagdollCtrl::GetFrictionFactors(float out[NUM_BODIES]) const
{
    for (int32_t i = 0; i < NUM_BODIES; ++i)
        out[i] = 1.0f;
    // The ends of the limbs slide more easily while the flag is set, until Stop clears it.
    if ((m_Flags & F_REDUCED_FRICTION) != 0)
    {
        out[RAGDOLL_BODY_FORE_LEFT_ARM] = out[RAGDOLL_BODY_FORE_RIGHT_ARM] = 0.4f;
        out[RAGDOLL_BODY_CALF_LEFT] = out[RAGDOLL_BODY_CALF_RIGHT] = 0.1f;
    }
}

// Collects contacts from one collider after another into a single array. With room for 16 and 5
// found on the first, the next may write 11 from index 5. m_Busy is held throughout so that the
// poses don't change between colliders.
int32_t NodeHumanRagdollCtrl::CollideBodies(const CollisionObject& other, int32_t maxContacts,
                                            CollisionContact* contacts)
{
    if (contacts == nullptr || maxContacts <= 0)
        return 0;
    ScopedSpinLock guard(&m_Busy);
    int32_t total = 0;
    for (int32_t i = 0; i < m_NumColliders && total < maxContacts; ++i)
        if (m_Colliders[i] != nullptr)
            total += Vesk::Collide(&other, m_Colliders[i], maxContacts - total, contacts + total, other.Body,
                                   m_Colliders[i]->Body);
    return total;
}

void NodeHumanRagdollCtrl::NotifyCollision()
{
    IMessageListener* listener = m_CollisionListener;
    if (listener == nullptr || m_Contacts[RAGDOLL_BODY_TORSO] == 0)
        return;
    const physics::Body& torso = m_Bodies[RAGDOLL_BODY_TORSO];
    // The speed is left squared, so the threshold must be squared as well: a speed of 5 is
    // compared as 25. The event lives on the stack, and its address is valid only during the call.
    RagdollCollisionEvent event{torso.GetLinearVel().GetSquaredLength(), torso.GetPosition()};
    if (event.SquaredSpeed > m_CollisionThreshold)
        listener->OnMessage(COLLISION_MESSAGE, &event, 0);
}

// Returns the first body in index order whose shape holds the point, so where shapes overlap at a
// joint the lower number wins. A point outside every shape goes to the torso, and callers always
// get a body.
physics::Body& NodeHumanRagdollCtrl::BodyAtPoint(const Vector3& point)
{
    for (int32_t i = 0; i < NUM_BODIES; ++i)
    {
        const CollisionObject& o = m_Objects[i];
        if (o.Geom != nullptr && o.Geom->Ops != nullptr && o.Transform != nullptr &&
            o.Geom->Ops->IsPointInside(&o, point))
            return m_Bodies[i];
    }
    return m_Bodies[RAGDOLL_BODY_TORSO];
}

const physics::Body& NodeHumanRagdollCtrl::BodyAtPoint(const Vector3& point) const
{
    // The cast does no harm because the other version changes nothing; it only returns a
    // reference.
    return const_cast<NodeHumanRagdollCtrl*>(this)->BodyAtPoint(point);
}

Vector3& NodeHumanRagdollCtrl::GetPointVelocity(const Vector3& point, Vector3& out) const
{
    // Without a world, out keeps whatever the caller put in it.
    if (m_World != nullptr)
        BodyAtPoint(point).GetPointVel(point, out);
    return out;
}

// ---- Requests (main thread) ----

namespace
{

// The squared limit of 0.0001 is a length of 0.01; anything shorter doesn't wake a ragdoll that is
// off.
bool Wakes(const Vector3& v)
{
    return v.GetSquaredLength() > 0.0001f;
}

} // namespace

void NodeHumanRagdollCtrl::SetTransform(const Matrix4& m)
{
    ScopedSpinLock guard(&m_RequestLock);
    m_RequestedTransform = m;
    m_SynchroFlags |= SYNC_TRANSFORM;
}

void NodeHumanRagdollCtrl::SetPosition(const Vector3& position)
{
    ScopedSpinLock guard(&m_RequestLock);
    // Replaces only the translation. The rotation is the one Synchronize last stored here, or the
    // one from a SetTransform still waiting.
    m_RequestedTransform.SetTranslationPart(position);
    m_SynchroFlags |= SYNC_TRANSFORM;
}

void NodeHumanRagdollCtrl::Enable(bool on)
{
    ScopedSpinLock guard(&m_RequestLock);
    // Both bits are cleared first, so the last call wins and the two are never set together.
    m_SynchroFlags &= ~(SYNC_ENABLE | SYNC_DISABLE);
    m_SynchroFlags |= on ? SYNC_ENABLE : SYNC_DISABLE;
}

void NodeHumanRagdollCtrl::Translate(const Vector3& offset)
{
    ScopedSpinLock guard(&m_RequestLock);
    // Offsets add up until the next hand-over, unlike a transform, where the last one counts.
    m_Displacement += offset;
    m_SynchroFlags |= SYNC_DISPLACE;
}

void NodeHumanRagdollCtrl::SetMass(float mass)
{
    // The negated comparison also catches NaN, and the second test catches infinity. ScaleMasses
    // could make nothing sensible of either.
    if (!(mass > 1e-6f) || !std::isfinite(mass))
    {
        LogWarning("WARNING: Human ragdoll: a mass of %f is refused", double(mass));
        return;
    }
    ScopedSpinLock guard(&m_RequestLock);
    m_MassValue = mass;
    m_SynchroFlags |= SYNC_MASS;
}

float NodeHumanRagdollCtrl::GetMass() const
{
    ScopedSpinLock guard(&m_RequestLock);
    // The value last asked for, which the bodies take on only when Synchronize runs.
    return m_MassValue;
}

void NodeHumanRagdollCtrl::SetLinearVelocity(const Vector3& v)
{
    // Enable takes m_RequestLock itself, so it must be called before the guard below. The other
    // methods that wake the ragdoll keep the same order.
    if (Wakes(v) && IsDisabled())
        Enable(true);
    ScopedSpinLock guard(&m_RequestLock);
    m_LinearVelocity = v;
    m_SynchroFlags |= SYNC_LINEAR_VELOCITY;
}

void NodeHumanRagdollCtrl::SetAngularVelocity(const Vector3& v)
{
    if (Wakes(v) && IsDisabled())
        Enable(true);
    ScopedSpinLock guard(&m_RequestLock);
    m_AngularVelocity = v;
    m_SynchroFlags |= SYNC_ANGULAR_VELOCITY;
}

Vector3& NodeHumanRagdollCtrl::GetLinearVelocity(Vector3& out) const
{
    ScopedSpinLock guard(&m_RequestLock);
    // Either a velocity still waiting to be applied or the torso's velocity as Synchronize last
    // read it.
    out = m_LinearVelocity;
    return out;
}

Vector3& NodeHumanRagdollCtrl::GetAngularVelocity(Vector3& out) const
{
    ScopedSpinLock guard(&m_RequestLock);
    out = m_AngularVelocity;
    return out;
}

void NodeHumanRagdollCtrl::AddForce(const Vector3& force)
{
    if (Wakes(force) && IsDisabled())
        Enable(true);
    ScopedSpinLock guard(&m_RequestLock);
    // Sets no flag; Synchronize looks at the length of the sum itself.
    m_ForceSum += force;
}

void NodeHumanRagdollCtrl::AddTorque(const Vector3& torque)
{
    if (Wakes(torque) && IsDisabled())
        Enable(true);
    ScopedSpinLock guard(&m_RequestLock);
    m_TorqueSum += torque;
}

void NodeHumanRagdollCtrl::AddForceAtPoint(const Vector3& force, const Vector3& point)
{
    if (Wakes(force) && IsDisabled())
        Enable(true);
    // Impulses and pushes have locks of their own, so adding one doesn't wait for a Synchronize
    // that holds m_RequestLock.
    ScopedSpinLock guard(&m_ImpulseLock);
    m_Impulses.push_back(Impulse{force, point});
}

void NodeHumanRagdollCtrl::Push(const Vector3& velocity, const Vector3& point, float pusherMass)
{
    PushOnSurface(velocity, point, Vector3(0.0f, 0.0f, 0.0f), pusherMass);
}

void NodeHumanRagdollCtrl::PushOnSurface(const Vector3& velocity, const Vector3& point, const Vector3& normal,
                                         float pusherMass)
{
    if (Wakes(velocity) && IsDisabled())
        Enable(true);
    ScopedSpinLock guard(&m_PushLock);
    if (m_NumPushes >= MAX_PUSHES)
        return; // a ninth push in one frame is dropped
    m_Pushes[m_NumPushes++] = PushRecord{velocity, normal, point, pusherMass};
}

void NodeHumanRagdollCtrl::AddRadialForce(const Vector3& centre, float radius, float strength)
{
    Vector3 torso;
    {
        // The torso position is a copy left by Synchronize, so the main thread doesn't touch the
        // body. The block ends the lock before AddForce takes it again.
        ScopedSpinLock guard(&m_RequestLock);
        torso = m_TorsoPosition;
    }
    const Vector3 diff = torso - centre;
    const float d = diff.GetLength();
    if (!(d <= radius) || !(radius > 0.0f))
        return;
    const Vector3 direction = d > 1e-6f ? diff * (1.0f / d) : diff;
    // Full strength near the centre, falling to 0 at the radius: with radius 10 and distance 7.5
    // the factor is sqrt(0.25) = 0.5.
    AddForce(direction * (std::sqrt((radius - d) / radius) * strength));
}

void NodeHumanRagdollCtrl::SetGravityEnabled(bool on)
{
    ScopedSpinLock guard(&m_RequestLock);
    m_SynchroFlags &= ~(SYNC_GRAVITY_ON | SYNC_GRAVITY_OFF);
    m_SynchroFlags |= on ? SYNC_GRAVITY_ON : SYNC_GRAVITY_OFF;
}

void NodeHumanRagdollCtrl::NodeFromTorso(float dt)
{
    (void)dt;
    // Names the base class on purpose: this class's own SetTransform would file a request and move
    // the bodies.
    NodeRagdollController::SetTransform(m_BodyMatrices[RAGDOLL_BODY_TORSO]);
}

// ---- Hand-over (physics thread) ----

void NodeHumanRagdollCtrl::ApplyEnableRequests()
{
    uint32_t flags;
    {
        // Only these two bits are taken, and the lock is let go before Stop or Start runs. This
        // has to come before Synchronize, which clears the whole flag word.
        ScopedSpinLock guard(&m_RequestLock);
        flags = m_SynchroFlags & (SYNC_ENABLE | SYNC_DISABLE);
        m_SynchroFlags &= ~(SYNC_ENABLE | SYNC_DISABLE);
    }
    if (flags & SYNC_DISABLE)
    {
        m_Flags &= ~F_VIRTUALLY_DISABLED;
        Stop();
    }
    if (flags & SYNC_ENABLE)
    {
        m_Flags &= ~F_VIRTUALLY_DISABLED;
        Start();
    }
}

void NodeHumanRagdollCtrl::Synchronize(float dt)
{
    // Looked up first under their own locks. What arrives after a look that found nothing waits
    // for the next call.
    bool impulses, pushes;
    {
        ScopedSpinLock guard(&m_ImpulseLock);
        impulses = !m_Impulses.empty();
    }
    {
        ScopedSpinLock guard(&m_PushLock);
        pushes = m_NumPushes > 0;
    }
    ScopedSpinLock guard(&m_RequestLock);
    // A ragdoll that is off and has nothing waiting is left alone. Tiny force sums are not cleared
    // here, so they can build up until they count.
    if (IsDisabled() && m_SynchroFlags == 0 && m_ForceSum.GetSquaredLength() < 0.001f &&
        m_TorqueSum.GetSquaredLength() < 0.001f && !impulses && !pushes)
    {
        m_NumStepPushes = 0;
        return;
    }
    physics::Body& torso = m_Bodies[RAGDOLL_BODY_TORSO];
    const float fps = StepRate(m_Node);
    if (dt > 0.0f && fps > 0.0f)
    {
        // The sum is treated as an impulse: a force of sum * fps over a step of 1 / fps changes
        // the momentum by the sum. A sum of 10 at 50 steps becomes 500 for 0.02 seconds.
        torso.AddForce(m_ForceSum * fps);
        torso.AddTorque(m_TorqueSum * fps);
    }
    // Cleared even when dt or the rate is 0, in which case the sums are dropped without effect.
    m_ForceSum = m_TorqueSum = Vector3(0.0f, 0.0f, 0.0f);
    m_HeadPosition = m_Bodies[RAGDOLL_BODY_HEAD].GetPosition();
    m_TorsoPosition = torso.GetPosition();
    if (m_SynchroFlags & SYNC_TRANSFORM)
        ApplyTransform(m_RequestedTransform);
    else
    {
        // The main thread moves the controller transform with the torso under this lock.
        ScopedSpinLock skeleton(&m_SkeletonLock);
        m_RequestedTransform = m_RagdollTransform;
    }
    // Comes after the transform, so a requested pose and an offset from the same frame add up.
    // Bodies and matrices are moved together to stay in agreement.
    if (m_SynchroFlags & SYNC_DISPLACE)
    {
        ScopedSpinLock skeleton(&m_SkeletonLock);
        ScopedSpinLock busy(&m_Busy);
        for (int32_t i = 0; i < NUM_BODIES; ++i)
        {
            m_Bodies[i].SetPosition(m_Bodies[i].GetPosition() + m_Displacement);
            m_BodyMatrices[i].SetTranslationPart(m_BodyMatrices[i].GetTranslation() + m_Displacement);
        }
        m_RequestedTransform.SetTranslationPart(m_RequestedTransform.GetTranslation() + m_Displacement);
        // Must be zeroed, or the next Translate would repeat this offset.
        m_Displacement = Vector3(0.0f, 0.0f, 0.0f);
    }
    if (impulses)
    {
        ScopedSpinLock impulse(&m_ImpulseLock);
        if (dt > 0.0f && fps > 0.0f)
            for (const Impulse& i : m_Impulses)
                BodyAtPoint(i.Point).AddForceAtPos(i.Force * fps, i.Point);
        m_Impulses.clear();
    }
    m_NumStepPushes = 0;
    if (pushes)
    {
        ScopedSpinLock push(&m_PushLock);
        // Copied so that StepBodies can read the pushes without the lock while the main thread
        // gathers new ones.
        m_NumStepPushes = std::clamp(m_NumPushes, 0, MAX_PUSHES);
        for (int32_t i = 0; i < m_NumStepPushes; ++i)
            m_StepPushes[i] = m_Pushes[i];
        m_NumPushes = 0;
    }
    if (m_SynchroFlags != 0)
    {
        // A requested velocity replaces the torso's own; without one the stored value is refreshed
        // from the torso for the getters.
        if (m_SynchroFlags & SYNC_LINEAR_VELOCITY)
            torso.SetLinearVel(m_LinearVelocity);
        else
            m_LinearVelocity = torso.GetLinearVel();
        if (m_SynchroFlags & SYNC_ANGULAR_VELOCITY)
            torso.SetAngularVel(m_AngularVelocity);
        else
            m_AngularVelocity = torso.GetAngularVel();
        if (m_SynchroFlags & SYNC_MASS)
            ScaleMasses(m_MassValue);
        if (m_SynchroFlags & SYNC_GRAVITY_ON)
            for (physics::Body& body : m_Bodies)
                body.SetGravityEnabled(true);
        if (m_SynchroFlags & SYNC_GRAVITY_OFF)
            for (physics::Body& body : m_Bodies)
                body.SetGravityEnabled(false);
        m_SynchroFlags = 0;
    }
    else
    {
        m_LinearVelocity = torso.GetLinearVel();
        m_AngularVelocity = torso.GetAngularVel();
        // Keeps the stored transform in step with the torso, so that a later SetPosition starts
        // from the present rotation.
        torso.GetTransform(m_RequestedTransform);
    }
}

void NodeHumanRagdollCtrl::ScaleMasses(float newMass)
{
    float present = 0.0f;
    for (const physics::Body& body : m_Bodies)
    {
        physics::Mass m;
        body.GetMass(m);
        present += m.mass;
    }
    if (!(present > 1e-6f) || !(newMass > 1e-6f))
        return;
    // One factor for all bodies keeps their proportions: from a total of 80 to 120 it is 1.5, and
    // a body of 30 becomes 45. Adjust takes the new mass, not the factor.
    const float scale = newMass / present;
    for (physics::Body& body : m_Bodies)
    {
        physics::Mass m;
        body.GetMass(m);
        m.Adjust(m.mass * scale);
        body.SetMass(m);
    }
}

void NodeHumanRagdollCtrl::ApplyTransform(const Matrix4& m)
{
    ScopedSpinLock skeleton(&m_SkeletonLock);
    ScopedSpinLock guard(&m_Busy);
    Matrix4 inverse;
    // The inverse comes from the old torso pose, so it must be taken before that matrix is
    // overwritten.
    m_BodyMatrices[RAGDOLL_BODY_TORSO].GetInverse(inverse);
    Matrix4 change;
    ragdoll::AffineProduct(change, inverse, m);
    // Each body follows the torso's change, so the pose stays rigid: with the torso going from x =
    // 10 to 15 and no rotation, a forearm at 12 goes to 17. The torso gets m itself, free of
    // rounding.
    for (int32_t i = 1; i < NUM_BODIES; ++i)
        ragdoll::AffineProduct(m_BodyMatrices[i], m_BodyMatrices[i], change);
    m_BodyMatrices[RAGDOLL_BODY_TORSO] = m;
    for (int32_t i : kWorldOrder)
        m_Bodies[i].SetTransform(m_BodyMatrices[i]);
    m_RagdollTransform = m;
    // Read back from the body, which supplies the orientation as a quaternion to match the
    // transform.
    m_RagdollPosition = m_Bodies[RAGDOLL_BODY_TORSO].GetPosition();
    m_RagdollOrientation = m_Bodies[RAGDOLL_BODY_TORSO].GetQuaternion();
    m_PoseChanged = 1;
}

void NodeHumanRagdollCtrl::ReadBack(float dt)
{
    if ((m_Flags & F_ENABLED) == 0)
        return;
    ScopedSpinLock skeleton(&m_SkeletonLock);
    {
        ScopedSpinLock busy(&m_Busy);
        for (int32_t i = 0; i < NUM_BODIES; ++i)
            m_Bodies[i].GetTransform(m_BodyMatrices[i]);
    }
    // The matrices are already up to date, but the blend factors live in the set-up data, so
    // without it the blending stands still.
    if (m_InitInfo == nullptr)
        return;
    // The loop is skipped once every interpolated bone has finished. A T of exactly -1 marks an
    // entry that must not advance; for others a Factor of 2 at dt 0.02 adds 0.04 per step.
    if (m_Finished < m_NumInterpolated)
        for (int32_t i = 0; i < m_NumInterpolated; ++i)
            if (m_Interpolated[i].T != -1.0f)
                m_Interpolated[i].T += m_InitInfo->Interpolated[i].Factor * dt;
    for (int32_t i = 0; i < m_NumMeshes; ++i)
        if (m_MeshStates[i].T != -1.0f)
            m_MeshStates[i].T += m_MeshRate * dt;
    m_PoseChanged = 1;
}

} // namespace Vesk
