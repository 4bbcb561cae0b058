// The vehicle controller: attachment to the vehicle world, the wheels' hinge-2 joints, the node
// synchronisation test, speed and energy, driving, and the saved state.
#include "TerrainWorld/NodeVehicleController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/Log.h"
#include "Core/ISave.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"

namespace Vesk
{

namespace
{

constexpr float kDefaultGravity = 98.1f;
constexpr float kSteerGain = 10.0f;

// Both axes start locked: equal stops at zero hold the angle and a zero FMAX gives the motor no
// force. Activate later opens the stops and StepWheels supplies the motor rates and forces, so a
// freshly attached wheel neither steers nor spins until then.
void SetParams(physics::Hinge2Joint& j, float stopErp)
{
    using namespace physics;
    j.SetParam(HINGE2_SUSPENSION_ERP, 0.7f);
    j.SetParam(HINGE2_SUSPENSION_CFM, 0.0002f);
    j.SetParam(HINGE2_STOP_CFM, 0.0007f);
    j.SetParam(HINGE2_STOP_ERP, stopErp);
    j.SetParam(HINGE2_CFM, 0.0009f);
    j.SetParam(HINGE2_BOUNCE, 0.15f);
    j.SetParam(HINGE2_LO_STOP, 0.0f);
    j.SetParam(HINGE2_HI_STOP, 0.0f);
    j.SetParam(HINGE2_FMAX, 0.0f);
    j.SetParam(HINGE2_LO_STOP2, 0.0f);
    j.SetParam(HINGE2_HI_STOP2, 0.0f);
    j.SetParam(HINGE2_FMAX2, 0.0f);
    j.SetParam(HINGE2_FUDGE_FACTOR, 0.25f);
}

// A body's place and velocities as saved: position, quaternion (x, y, z, w), linear and angular
// velocity.
constexpr uint32_t kBodyWords = 13;
// The size of one saved joint in 32-bit words. Save and Load copy Hinge2State as raw words, so
// this must equal the struct's size; the static_assert in Load stops the build if it drifts.
constexpr uint32_t kJointWords = 12 + physics::NUM_HINGE2_PARAMS + 1;

// The order here is part of the saved format and must match UnpackBody. Load also relies on words
// 3 to 6 being the quaternion when it tests the rotation's length.
void PackBody(const physics::Body& b, float* out)
{
    const Vector3 p = b.GetPosition(), v = b.GetLinearVel(), w = b.GetAngularVel();
    const Quaternion q = b.GetQuaternion();
    const float values[kBodyWords] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z, w.x, w.y, w.z};
    std::memcpy(out, values, sizeof(values));
}

// Does no checking of its own: Load has already refused non-finite values and a quaternion of
// almost no length.
void UnpackBody(physics::Body& b, const float* in)
{
    b.SetPosition(Vector3(in[0], in[1], in[2]));
    b.SetQuaternion(Quaternion(in[3], in[4], in[5], in[6]));
    b.SetLinearVel(Vector3(in[7], in[8], in[9]));
    b.SetAngularVel(Vector3(in[10], in[11], in[12]));
}

} // namespace

NodeVehicleController::NodeVehicleController()
{
    m_ClassID = CLASS_ID;
    InitCollisionGeom(&m_ChassisGeom);
    for (CollisionGeomSphere& g : m_WheelGeoms)
        InitCollisionGeom(&g);
    for (Matrix4& m : m_ObjectMatrices)
        m = Matrix4::IDENTITY;
    for (Matrix4& m : m_WheelPoses)
        m = Matrix4::IDENTITY;
}

NodeVehicleController::~NodeVehicleController()
{
    // The bodies and joints are members of this object, so they must leave the world before their
    // memory goes.
    if (m_World != nullptr)
        DetachFromWorld(*m_World);
}

bool NodeVehicleController::Create(const Desc& desc)
{
    // Every number must be finite and every mass and radius positive: the bodies, joints and
    // collision shapes made of them go to the solver.
    const auto finite = [](const Vector3& v)
    { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    // All tests run before the first member is written, so a refused description leaves the
    // controller as it was. Writing the mass tests as !(x > 0) also turns away NaN, which x <= 0
    // would let through. An attached vehicle is refused because its bodies and joints are in use
    // by the world.
    if (m_World != nullptr || desc.NumWheels < 0 || desc.NumWheels > MAX_WHEELS ||
        !(desc.ChassisMass > 0.0f) || !std::isfinite(desc.ChassisMass) || !finite(desc.ChassisSize) ||
        !finite(desc.Forward) || !finite(desc.Side) || !std::isfinite(desc.SteerLimit) ||
        !std::isfinite(desc.StopErp) || !std::isfinite(desc.DriveForce) || !std::isfinite(desc.SteerForce))
        return false;
    for (int32_t i = 0; i < desc.NumWheels; ++i)
    {
        const WheelDesc& w = desc.Wheels[i];
        if (!(w.Mass > 0.0f) || !std::isfinite(w.Mass) || !(w.Radius > 0.0f) || !std::isfinite(w.Radius) ||
            !finite(w.Position))
            return false;
    }
    m_ChassisMass.SetBoxTotal(desc.ChassisMass, desc.ChassisSize.x, desc.ChassisSize.y, desc.ChassisSize.z);
    m_Forward = desc.Forward;
    m_Side = desc.Side;
    m_SteerLimit = desc.SteerLimit;
    m_StopErp = desc.StopErp;
    m_DriveForce = desc.DriveForce;
    m_SteerForce = desc.SteerForce;
    m_NumWheels = desc.NumWheels;
    m_BoxMin = desc.ChassisSize * -0.5f;
    m_BoxMax = desc.ChassisSize * 0.5f;
    for (int32_t i = 0; i < m_NumWheels; ++i)
    {
        const WheelDesc& d = desc.Wheels[i];
        Wheel& w = m_Wheels[i];
        w.Flags = d.Steerable ? WHEEL_STEERABLE : 0u;
        w.Position = d.Position;
        w.Transform = Matrix4::IDENTITY;
        // The wheel's local transform is a pure translation, so PlaceBodies gives each wheel the
        // chassis's orientation.
        w.Transform.SetTranslationPart(d.Position);
        w.Mass.SetSphereTotal(d.Mass, d.Radius);
        w.SteeringAxis = Vector3(0.0f, 1.0f, 0.0f);
        w.Radius = d.Radius;
        m_WheelGeoms[i].Radius = d.Radius;
    }
    // The wheelbase: from the driven wheels to the steering ones, along the forward axis.
    float steer = 0.0f, fixed = 0.0f;
    int32_t numSteer = 0, numFixed = 0;
    for (int32_t i = 0; i < m_NumWheels; ++i)
    {
        const float along = m_Wheels[i].Position.Dot(m_Forward);
        if (m_Wheels[i].Flags & WHEEL_STEERABLE)
            steer += along, ++numSteer;
        else
            fixed += along, ++numFixed;
    }
    // The difference of the two average positions. Steering wheels at 1.5 along the forward axis
    // and fixed ones at -1.0 give 2.5. With only one kind of wheel there is no such distance; the
    // zero then tells StepWheels to use no curvature.
    m_Wheelbase =
        numSteer > 0 && numFixed > 0 ? std::fabs(steer / float(numSteer) - fixed / float(numFixed)) : 0.0f;
    m_ChassisGeom.Size = desc.ChassisSize;
    // Object 0 is the chassis and object i + 1 is wheel i. PlaceColliders, GetSweptBox and
    // GetContactBodies all count on this layout.
    m_NumObjects = m_NumWheels + 1;
    for (int32_t i = 0; i < m_NumObjects; ++i)
    {
        CollisionObject& o = m_Objects[i];
        o.Geom = i == 0 ? static_cast<CollisionGeom*>(&m_ChassisGeom) : &m_WheelGeoms[i - 1];
        // The object points at the matrix instead of holding a copy, so PlaceColliders can move a
        // shape just by rewriting the matrix.
        o.Transform = &m_ObjectMatrices[i];
        o.InvTransform = nullptr;
        o.Body = i == 0 ? &m_Chassis : &m_Wheels[i - 1].Body;
    }
    // Drops any state loaded earlier, since it belonged to the previous description. Load
    // therefore has to come after Create, which also sets the wheel count Load compares against.
    m_Flags &= ~(F_LOAD_STATE | F_SAVED_JOINTS);
    m_NumSavedJoints = 0;
    return true;
}

// Changes only the controller's own copies, not the bodies. The bodies take this transform when
// PlaceBodies runs at attachment, and only if there is no node; StepDynamics later overwrites it
// with the chassis's pose.
void NodeVehicleController::SetTransform(const Matrix4& m)
{
    m_Transform = m;
    m_Position = m.GetTranslation();
    m_Orientation.SetFromMatrix(m);
}

// ---- Attachment ----

void NodeVehicleController::EnterPhysicsWorld(physics::World* world)
{
    if (world != nullptr)
        AttachToWorld(*world);
}

void NodeVehicleController::LeavePhysicsWorld(physics::World* world)
{
    if (world != nullptr)
        DetachFromWorld(*world);
}

void NodeVehicleController::PlaceBodies()
{
    // A node's world matrix takes precedence over whatever SetTransform stored.
    if (m_Node != nullptr)
        m_Transform = m_Node->GetWorldMatrix();
    m_Position = m_Transform.GetTranslation();
    m_Orientation.SetFromMatrix(m_Transform);
    m_Chassis.SetTransform(m_Transform);
    m_Chassis.SetLinearVel(Vector3(0.0f, 0.0f, 0.0f));
    m_Chassis.SetAngularVel(Vector3(0.0f, 0.0f, 0.0f));
    for (int32_t i = 0; i < m_NumWheels; ++i)
    {
        Wheel& w = m_Wheels[i];
        Matrix4 world;
        // Chassis-local wheel transform first, then the chassis's, which yields the wheel's place
        // in the world.
        w.Transform.Multiply(m_Transform, world);
        w.Body.SetTransform(world);
        w.Body.SetLinearVel(Vector3(0.0f, 0.0f, 0.0f));
        w.Body.SetAngularVel(Vector3(0.0f, 0.0f, 0.0f));
    }
}

// The order matters: bodies get their poses, enter the world, are joined by the hinges and are
// finally put to rest. The joints need both bodies in the same world, and a new joint's anchor and
// axes are worked out from the same matrix that placed the bodies.
void NodeVehicleController::AttachToWorld(physics::World& world)
{
    // Read once up front, because the flag is cleared at the end. In the loaded case PlaceBodies
    // is skipped: it would overwrite the poses and zero the velocities that Load put into the
    // bodies.
    const bool loaded = (m_Flags & F_LOAD_STATE) != 0;
    if (loaded)
        m_Chassis.SetKeepVelocity(true);
    else
        PlaceBodies();
    VESK_ASSERT_TEXT(m_Chassis.GetWorld() == nullptr, "body.m_Body.world==NULL");
    if (m_Chassis.GetWorld() != nullptr)
        return;
    world.AddBody(m_Chassis);
    m_Chassis.SetOwner(this);
    m_Chassis.SetGravityEnabled(true);
    m_Chassis.SetMass(m_ChassisMass);
    for (int32_t i = 0; i < m_NumWheels; ++i)
    {
        Wheel& w = m_Wheels[i];
        if (loaded)
            w.Body.SetKeepVelocity(true);
        VESK_ASSERT_TEXT(w.Body.GetWorld() == nullptr, "body.m_Body.world==NULL");
        if (w.Body.GetWorld() != nullptr)
            continue;
        world.AddBody(w.Body);
        w.Body.SetOwner(this);
        w.Body.SetMass(w.Mass);
        w.Body.SetGravityEnabled(true);
    }
    m_World = &world;
    if (TDebugOutput<NodeVehicleController>* output = GetNodeVehicleControllerOutput())
        output->Add(this);

    // Saved joints are matched to wheels by index, which works only if each wheel had one. Save
    // leaves out joints that gave no state, so with 4 wheels and 3 saved joints the indices can't
    // be trusted and all the joints are built from the wheel positions instead.
    const bool useSaved = loaded && (m_Flags & F_SAVED_JOINTS) != 0 && m_NumWheels == m_NumSavedJoints;
    m_NumJoints = 0;
    for (int32_t i = 0; i < m_NumWheels; ++i)
    {
        Wheel& w = m_Wheels[i];
        if (w.Body.GetWorld() != &world)
            continue;
        // Joints are packed: the count advances only on success, so the first m_NumJoints entries
        // are the live ones. If wheel 1 fails to attach, its slot is reused and wheel 2 gets joint
        // 1. Go through wheel.Joint to find a wheel's joint, not through the wheel's index.
        physics::Hinge2Joint& joint = m_Joints[m_NumJoints];
        joint.Attach(&world);
        if (!world.AttachJoint(&joint, &m_Chassis, &w.Body))
        {
            // The physics layer warned: the wheel stays loose.
            joint.Detach();
            w.Joint = nullptr;
            continue;
        }
        SetupWheelJoint(joint, w, useSaved ? &m_SavedJoints[i] : nullptr);
        w.Body.Enable();
        ++m_NumJoints;
    }

    // The vehicle starts parked; Activate wakes the bodies. Because F_ACTIVE is cleared below,
    // activation has to follow attachment.
    m_Chassis.Disable();
    for (int32_t i = 0; i < m_NumWheels; ++i)
        m_Wheels[i].Body.Disable();
    // Clearing F_LOAD_STATE makes the loaded state good for one attachment. F_SAVED_JOINTS may
    // stay set, as the saved joints are used only when both flags are present.
    m_Flags &= ~(F_ACTIVE | F_ACTIVE_2 | F_LOAD_STATE);
    m_Speed = 0.0f;
    m_Steering = 0.0f;
}

// Either restores a saved joint whole or derives one from the wheel's position. The wheel keeps a
// pointer into m_Joints, which DetachFromWorld resets.
void NodeVehicleController::SetupWheelJoint(physics::Hinge2Joint& joint, Wheel& wheel,
                                            const physics::Hinge2State* saved)
{
    if (saved != nullptr)
    {
        VESK_ASSERT_TEXT((m_Flags & F_LOAD_STATE) != 0, "(m_dwFlags & F_LOAD_STATE) != FALSE");
        // The saved state replaces the anchor, axes and parameters that would otherwise be set
        // below, so the axle is read back from the joint.
        joint.SetState(*saved);
        wheel.Axle = joint.GetAxis2();
        wheel.Joint = &joint;
        return;
    }
    const Matrix4 n = m_Node != nullptr ? m_Node->GetWorldMatrix() : m_Transform;
    const Vector3 anchor = n.TransformPoint(wheel.Position);
    const Vector3 axis1 = n.TransformVector(wheel.SteeringAxis);
    const Vector3 s = n.TransformVector(m_Side);
    // How far the chassis's origin lies from the wheel, measured along the side axis. A wheel at
    // +1 on that axis gives d = -1, so sigma is -1 and the axle is the reversed side axis; a wheel
    // at -1 gives d = 1 and keeps it. Axles thus point inwards on both sides, and StepWheels has
    // to undo the difference in sign.
    const float d = s.Dot(n.GetTranslation() - anchor);
    const float sigma = d > 0.0f ? 1.0f : -1.0f;
    const Vector3 axis2 = s * sigma;
    wheel.Axle = axis2;
    if (d < 0.0f)
        wheel.Flags |= WHEEL_NEGATIVE_SIDE;
    else
        wheel.Flags &= ~WHEEL_NEGATIVE_SIDE;
    joint.SetAnchor(anchor);
    joint.SetAxes(&axis1, &axis2);
    SetParams(joint, m_StopErp);
    wheel.Joint = &joint;
}

void NodeVehicleController::DetachFromWorld(physics::World& world)
{
    // A vehicle that was never attached (its node left the world before the attachment was due)
    // has nothing in any world.
    if (m_World == nullptr)
        return;
    if (TDebugOutput<NodeVehicleController>* output = GetNodeVehicleControllerOutput())
        output->Remove(this);
    // Joints go before the bodies they connect, so no joint is left holding a body that has been
    // removed.
    for (int32_t i = 0; i < m_NumJoints; ++i)
        if (m_Joints[i].GetWorld() != nullptr)
            m_Joints[i].Detach();
    m_NumJoints = 0;
    VESK_ASSERT_TEXT(m_Chassis.GetWorld() == &world, "body.m_Body.world==&m_World");
    if (m_Chassis.GetWorld() == &world)
        world.RemoveBody(m_Chassis);
    for (int32_t i = 0; i < m_NumWheels; ++i)
    {
        Wheel& w = m_Wheels[i];
        VESK_ASSERT_TEXT(w.Body.GetWorld() == &world, "body.m_Body.world==&m_World");
        if (w.Body.GetWorld() == &world)
            world.RemoveBody(w.Body);
        // Activate and StepWheels skip wheels with a null joint, so they do nothing to the joints
        // of a detached vehicle.
        w.Joint = nullptr;
    }
    if (m_World == &world)
        m_World = nullptr;
}

// ---- Measures ----

bool NodeVehicleController::HasChanged() const
{
    // An active vehicle reports a change on each call. An inactive one reports it once, so that
    // its resting place is still passed on, and then stays quiet until Activate clears
    // F_SYNCED_INACTIVE. The question itself uses up that one report, even though the method is
    // const.
    if (m_Flags & F_ACTIVE)
        return true;
    if (m_Flags & F_SYNCED_INACTIVE)
        return false;
    m_Flags |= F_SYNCED_INACTIVE;
    return true;
}

bool NodeVehicleController::ShouldSyncNode()
{
    return HasChanged();
}

float NodeVehicleController::GetSpeed() const
{
    const Vector3 forward = m_Transform.TransformVector(m_Forward);
    // Sign and scale differ from the speed given to SetDrive: moving at 50 along the forward axis
    // reads as -5. The direction comes from m_Transform but the velocity from the body, so
    // StepDynamics should have run first, as it does in ApplyResults.
    return -0.1f * m_Chassis.GetLinearVel().Dot(forward);
}

float NodeVehicleController::GetEnergy(const physics::Body& body, uint32_t parts,
                                       const physics::World* gravitySource) const
{
    physics::Mass mass;
    body.GetMass(mass);
    float energy = 0.0f;
    if ((parts & ENERGY_POTENTIAL) && (body.GetFlags() & physics::Body::FLAG_NO_GRAVITY) == 0)
    {
        float g = kDefaultGravity;
        if (gravitySource != nullptr)
        {
            float x, y, z;
            gravitySource->GetGravity(x, y, z);
            // Only the strength of gravity is used; height is always taken along world y.
            g = std::sqrt(x * x + y * y + z * z);
        }
        // A constant 100 is added, so the value is useful for comparison and not as an absolute.
        // Mass 2 at height 3 under the default gravity gives 2 * 98.1 * 3 + 100 = 688.6.
        energy += mass.mass * g * body.GetPosition().y + 100.0f;
    }
    if (parts & ENERGY_KINETIC)
        energy += 0.5f * mass.mass * body.GetLinearVel().GetSquaredLength();
    if (parts & ENERGY_ROTATIONAL)
    {
        // The angular velocity in the body's frame against the inertia tensor there.
        Matrix4 m;
        body.GetTransform(m);
        const Vector3 w = body.GetAngularVel();
        // The matrix rows are the body's axes in world space, so each dot product is the angular
        // velocity about one of those axes.
        const float local[3] = {m.m[0][0] * w.x + m.m[0][1] * w.y + m.m[0][2] * w.z,
                                m.m[1][0] * w.x + m.m[1][1] * w.y + m.m[1][2] * w.z,
                                m.m[2][0] * w.x + m.m[2][1] * w.y + m.m[2][2] * w.z};
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                sum += local[i] * mass.I[i * 4 + j] * local[j];
        // Half of w * I * w. The tensor is stored in rows of four, hence the index i * 4 + j
        // above.
        energy += 0.5f * sum;
    }
    return energy;
}

// ---- Driving ----

void NodeVehicleController::Activate(bool on)
{
    // Repeated calls with the same value do nothing, so bodies and joint stops are touched only on
    // a real switch.
    if (on == IsActive())
        return;
    if (on)
    {
        m_Flags |= F_ACTIVE;
        m_Flags &= ~F_SYNCED_INACTIVE;
        m_Chassis.Enable();
        for (int32_t i = 0; i < m_NumWheels; ++i)
            m_Wheels[i].Body.Enable();
        // The axles roll free and the steerable wheels turn within the limit.
        for (int32_t i = 0; i < m_NumWheels; ++i)
            if (physics::Hinge2Joint* j = m_Wheels[i].Joint)
            {
                const bool steers = (m_Wheels[i].Flags & WHEEL_STEERABLE) != 0;
                // Replaces the zero stops from SetParams, which would hold the axle still.
                j->SetParam(physics::HINGE2_LO_STOP2, -INFINITY);
                j->SetParam(physics::HINGE2_HI_STOP2, INFINITY);
                // Wheels that don't steer keep both stops at zero and so stay straight.
                j->SetParam(physics::HINGE2_LO_STOP, steers ? -m_SteerLimit : 0.0f);
                j->SetParam(physics::HINGE2_HI_STOP, steers ? m_SteerLimit : 0.0f);
            }
    }
    else
    {
        m_Flags &= ~F_ACTIVE;
        m_Chassis.Disable();
        for (int32_t i = 0; i < m_NumWheels; ++i)
            m_Wheels[i].Body.Disable();
    }
}

void NodeVehicleController::SetDrive(float speed, float steering)
{
    // Only stores the request; the joints see it at the next StepWheels. With a limit of 0.6, a
    // steering of 0.9 is kept as 0.6.
    m_Speed = speed;
    m_Steering = std::fmax(-m_SteerLimit, std::fmin(m_SteerLimit, steering));
}

void NodeVehicleController::StepDynamics(float dMain)
{
    (void)dMain;
    m_Transform = m_Chassis.GetTransform(m_Transform);
    m_Position = m_Transform.GetTranslation();
    m_Orientation.SetFromMatrix(m_Transform);
    // Only the box's translation follows the chassis. The corners set in Create are not turned
    // with it.
    m_BoxTranslation = m_Position;
}

void NodeVehicleController::StepWheels(float dMain)
{
    (void)dMain;
    // Uses the pose from the last StepDynamics, so that has to be current before the motors are
    // set.
    const Vector3 forward = m_Transform.TransformVector(m_Forward);
    const Vector3 up = m_Transform.TransformVector(Vector3(0.0f, 1.0f, 0.0f));
    // The wheels that do not steer drive; the steering ones roll free, so that they turn the car
    // instead of scrubbing against the driven ones. A car whose wheels all steer drives them all.
    bool anyFixed = false;
    for (int32_t i = 0; i < m_NumWheels; ++i)
        anyFixed = anyFixed || (m_Wheels[i].Flags & WHEEL_STEERABLE) == 0;
    // The driven wheels turn as a differential lets them: on a turn of curvature
    // tan(steering) / wheelbase a wheel's speed grows with its distance from the turn's centre
    // (positive steering turns towards the negative side).
    const float curvature = m_Wheelbase > 0.0f ? std::tan(m_Steering) / m_Wheelbase : 0.0f;
    for (int32_t i = 0; i < m_NumWheels; ++i)
    {
        Wheel& w = m_Wheels[i];
        physics::Hinge2Joint* j = w.Joint;
        if (j == nullptr)
            continue;
        const bool driven = !anyFixed || (w.Flags & WHEEL_STEERABLE) == 0;
        // A wheel turning at rate r about its axle a rolls its centre along r * radius * (a x up).
        // The joint's motor drives the chassis's turn about the axle against the wheel's: the
        // wheel's own rate is the negative of it.
        const Vector3 axle = j->GetAxis2();
        // SetupWheelJoint points the axles inwards, so the same spin rolls opposite wheels in
        // opposite directions. The sign makes up for this: at speed 10, radius 0.5 and no
        // steering, the motor rate is -20 on one side and 20 on the other, and both wheels roll
        // forwards.
        const float sign = axle.Cross(up).Dot(forward) >= 0.0f ? 1.0f : -1.0f;
        const float side = w.Position.Dot(m_Side);
        // With a wheelbase of 2.5 and steering of 0.3 the curvature is about 0.124, so a wheel at
        // side 0.8 turns about 1.1 times as fast as the plain speed asks and one at -0.8 about 0.9
        // times. The division relies on Create having refused a radius of zero.
        j->SetParam(physics::HINGE2_VEL2, -sign * m_Speed * (1.0f + curvature * side) / w.Radius);
        // An undriven wheel gets a target rate as well, but with no force behind it the motor has
        // no effect and the wheel rolls freely.
        j->SetParam(physics::HINGE2_FMAX2, driven ? m_DriveForce : 0.0f);
        w.Direction = forward;
        if (w.Flags & WHEEL_STEERABLE)
        {
            // Proportional control: an error of 0.1 gives a rate of 1, falling to zero as the
            // wheel reaches its angle. The rate must be renewed at each step, because the joint
            // would otherwise keep turning at the old one until it met a stop.
            j->SetParam(physics::HINGE2_VEL, kSteerGain * (m_Steering - j->GetAngle1()));
            j->SetParam(physics::HINGE2_FMAX, m_SteerForce);
        }
    }
}

void NodeVehicleController::ApplyResults()
{
    // Must come before GetSpeed below, which projects the velocity on the forward axis of
    // m_Transform.
    StepDynamics(0.0f);
    for (int32_t i = 0; i < m_NumWheels; ++i)
        m_Wheels[i].Body.GetTransform(m_WheelPoses[i]);
    m_HandOffSpeed = GetSpeed();
}

// ---- Contacts ----

void NodeVehicleController::PlaceColliders()
{
    m_Chassis.GetTransform(m_ObjectMatrices[0]);
    for (int32_t i = 0; i < m_NumWheels; ++i)
        m_Wheels[i].Body.GetTransform(m_ObjectMatrices[i + 1]);
}

bool NodeVehicleController::GetSweptBox(float h, Box3& out)
{
    if (m_World == nullptr || m_NumObjects == 0)
        return false;
    // The bounds are taken from the objects, whose transforms point at these matrices; without the
    // refresh the box would be built around old poses.
    PlaceColliders();
    bool first = true;
    for (int32_t i = 0; i < m_NumObjects; ++i)
    {
        const CollisionObject& o = m_Objects[i];
        Box3 b;
        o.Geom->Ops->GetBounds(&o, &b);
        // Grown by the way the body may go in the pass, and a little more.
        const physics::Body& body = i == 0 ? m_Chassis : m_Wheels[i - 1].Body;
        // At speed 20 and h = 0.05 the box grows by 1.1 on each side. Spin is not counted, so only
        // the fixed 0.1 allows for turning.
        const float reach = body.GetLinearVel().GetLength() * h + 0.1f;
        const Vector3 grow(reach, reach, reach);
        b.min = b.min - grow;
        b.max = b.max + grow;
        // The first box is copied, as the caller's box may hold anything. When the method returns
        // false, the box is left untouched.
        if (first)
            out = b;
        else
        {
            out.min = Vector3(std::fmin(out.min.x, b.min.x), std::fmin(out.min.y, b.min.y),
                              std::fmin(out.min.z, b.min.z));
            out.max = Vector3(std::fmax(out.max.x, b.max.x), std::fmax(out.max.y, b.max.y),
                              std::fmax(out.max.z, b.max.z));
        }
        first = false;
    }
    return true;
}

// Fills two parallel arrays, chassis first, where entry i of both belongs to the same part. A max
// below the object count drops the last wheels. The pointers refer to members and stay owned by
// the controller.
int32_t NodeVehicleController::GetContactBodies(physics::Body** bodies, const CollisionObject** objects,
                                                int32_t max)
{
    PlaceColliders();
    const int32_t n = std::min(max, m_NumObjects);
    for (int32_t i = 0; i < n; ++i)
    {
        bodies[i] = i == 0 ? &m_Chassis : &m_Wheels[i - 1].Body;
        objects[i] = &m_Objects[i];
    }
    return n;
}

int32_t NodeVehicleController::GetCollisionShapes(const CollisionObject** out, int32_t max)
{
    // Does not refresh the matrices, unlike GetContactBodies: the shapes are where PlaceColliders
    // last put them.
    const int32_t n = std::min(max, m_NumObjects);
    for (int32_t i = 0; i < n; ++i)
        out[i] = &m_Objects[i];
    return n;
}

bool NodeVehicleController::UpdateAttached(float time)
{
    // False tells the caller that no listener was there to take the step.
    if (m_Listener == nullptr)
        return false;
    m_Listener->OnVehicleStep(time);
    return true;
}

Vector3& NodeVehicleController::GetLinearVelocity(Vector3& out) const
{
    out = m_Chassis.GetLinearVel();
    return out;
}

Vector3& NodeVehicleController::GetAngularVelocity(Vector3& out) const
{
    out = m_Chassis.GetAngularVel();
    return out;
}

// ---- Saved state ----

bool NodeVehicleController::Save(ISave& save)
{
    float body[kBodyWords];
    // The layout is the wheel count, the chassis, each wheel, the joint count and then the joints.
    // Load reads in exactly this order, so a change here needs the same change there.
    save.WriteInt(m_NumWheels);
    PackBody(m_Chassis, body);
    save.WriteFloats(body, kBodyWords);
    for (int32_t i = 0; i < m_NumWheels; ++i)
    {
        PackBody(m_Wheels[i].Body, body);
        save.WriteFloats(body, kBodyWords);
    }
    int32_t joints = 0;
    physics::Hinge2State states[MAX_WHEELS];
    // The index moves on only when a state was obtained, so a joint without one leaves no gap and
    // its entry is overwritten by the next.
    for (int32_t i = 0; i < m_NumJoints; ++i)
        if (m_Joints[i].GetState(states[joints]))
            ++joints;
    save.WriteInt(joints);
    for (int32_t i = 0; i < joints; ++i)
        save.WriteInts(reinterpret_cast<uint32_t*>(&states[i]), kJointWords);
    return !save.GetError(nullptr);
}

bool NodeVehicleController::Load(ILoad& load)
{
    static_assert(sizeof(physics::Hinge2State) == kJointWords * 4);
    int32_t wheels = 0;
    // A state fits only a vehicle with the same number of wheels, and only before it is attached,
    // since the bodies are about to be rewritten. This comparison also bounds the count, as Create
    // never accepts more than MAX_WHEELS.
    if (!load.ReadInt(wheels) || wheels != m_NumWheels || m_World != nullptr)
        return false;
    float bodies[(MAX_WHEELS + 1) * kBodyWords];
    // The chassis and wheels are read in one run: 4 wheels make 5 * 13 = 65 floats.
    for (uint32_t i = 0; i < uint32_t(wheels + 1) * kBodyWords; ++i)
        if (!load.ReadFloat(bodies[i]))
            return false;
    int32_t joints = 0;
    // The count comes from the saved data and must be checked before it is used to index the fixed
    // array below.
    if (!load.ReadInt(joints) || joints < 0 || joints > MAX_WHEELS)
        return false;
    physics::Hinge2State states[MAX_WHEELS];
    for (int32_t i = 0; i < joints; ++i)
    {
        uint32_t* words = reinterpret_cast<uint32_t*>(&states[i]);
        for (uint32_t k = 0; k < kJointWords; ++k)
            if (!load.ReadDword(words[k]))
                return false;
    }
    if (load.GetError(nullptr))
        return false;
    // Body 0 is the chassis and body b is wheel b - 1, hence the <=.
    for (int32_t b = 0; b <= wheels; ++b)
    {
        const float* body = bodies + b * kBodyWords;
        bool finite = true;
        for (uint32_t k = 0; k < kBodyWords; ++k)
            finite = finite && std::isfinite(body[k]);
        // Summed in double, because squaring a large finite float could overflow to infinity. A
        // quaternion of nearly zero length cannot be normalised into a rotation.
        const double lengthSq = double(body[3]) * body[3] + double(body[4]) * body[4] +
                                double(body[5]) * body[5] + double(body[6]) * body[6];
        if (!finite || !(lengthSq > 1e-12))
        {
            LogWarning("WARNING: NodeVehicleController::Load - body %d has no sound place or rotation; the state "
                       "is refused",
                       int(b));
            return false;
        }
    }
    // Nothing in the controller has been changed up to here, so a refused or truncated state
    // leaves the vehicle as it was.
    UnpackBody(m_Chassis, bodies);
    for (int32_t i = 0; i < wheels; ++i)
        UnpackBody(m_Wheels[i].Body, bodies + (i + 1) * kBodyWords);
    for (int32_t i = 0; i < joints; ++i)
        m_SavedJoints[i] = states[i];
    m_NumSavedJoints = joints;
    m_Chassis.GetTransform(m_Transform);
    m_Position = m_Transform.GetTranslation();
    m_Orientation.SetFromMatrix(m_Transform);
    // Tells the next AttachToWorld to keep these poses and velocities and, if the counts match, to
    // restore the joints too.
    m_Flags |= F_LOAD_STATE | F_SAVED_JOINTS;
    return true;
}

} // namespace Vesk
