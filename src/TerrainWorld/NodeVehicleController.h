// The vehicle controller (kind 4): a chassis body and up to five wheel bodies, each wheel held to
// the chassis by a hinge-2 joint (steering and suspension axis, axle), in the terrain world's
// vehicle physics world. The world attaches it when the controller is given to a node and
// detaches it when it is taken away; the physics pass steps it while it is active and copies its
// transform to the node when ShouldSyncNode says so.
//
// A vehicle is built from a description of its chassis and wheels (Create), activated, and driven
// by a commanded speed and steering angle: each step drives the axles of the wheels that do not
// steer towards the speed, each as fast as a differential lets it on the turn the steering makes,
// and turns the steerable wheels (which roll free) towards the angle, within the steering limit.
// Its chassis box and wheel spheres collide with the world near it before each vehicle-world step
// (TWorldVehicleContacts.cpp); bodies of the main world are met as fixed surfaces.
#pragma once

#include <cstdint>

#include "Collision/Collision.h"
#include "Physics/PhysicsHinge2.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"

namespace Vesk
{

class ISave;
class ILoad;
class RenderServer;
class DebugOutputDevice;
class NodeVehicleController;
template <class T> class TDebugOutput;

// The vehicles' overlay ("ph_draw_node_vehicle_controller"); null before the global objects are
// built and after they go.
TDebugOutput<NodeVehicleController>* GetNodeVehicleControllerOutput();

// Reports the snow-drift value under a vehicle (shown by the overlay).
class IVehicleSurface
{
public:
    virtual float GetSnowdrift() const = 0;

protected:
    ~IVehicleSurface() = default;
};

// Takes the frame's time step in place of the node's synchronisation.
class IVehicleListener
{
public:
    virtual void OnVehicleStep(float time) = 0;

protected:
    ~IVehicleListener() = default;
};

class NodeVehicleController : public TWorldVehicleController
{
public:
    static constexpr int32_t CLASS_ID = 4;
    static constexpr int32_t MAX_WHEELS = 5;

    enum : uint32_t
    {
        F_ACTIVE = 0x1,
        F_ACTIVE_2 = 0x2, // cleared with F_ACTIVE at the attachment
        F_SYNCED_INACTIVE = 0x4,
        F_LOAD_STATE = 0x8,
        F_SAVED_JOINTS = 0x10,
    };
    enum : uint32_t
    {
        WHEEL_STEERABLE = 0x1,
        WHEEL_NEGATIVE_SIDE = 0x2,
    };
    // What GetEnergy adds up.
    enum : uint32_t
    {
        ENERGY_KINETIC = 0x1,
        ENERGY_ROTATIONAL = 0x2,
        ENERGY_POTENTIAL = 0x4,
    };

    struct Wheel
    {
        physics::Body Body;
        uint32_t Flags = 0;
        Vector3 Position{0.0f, 0.0f, 0.0f}; // relative to the vehicle
        Matrix4 Transform = Matrix4::IDENTITY; // relative to the vehicle
        physics::Mass Mass{};
        Vector3 SteeringAxis{0.0f, 1.0f, 0.0f}; // relative to the vehicle
        physics::Hinge2Joint* Joint = nullptr;
        Vector3 Axle{0.0f, 0.0f, 0.0f}; // the axle direction given to the joint (world)
        Vector3 Direction{0.0f, 0.0f, 0.0f}; // where the wheel rolls (world), drawn by the overlay
        float Radius = 1.0f;
    };

    // Our description of a vehicle: the chassis box and mass, its axes, the wheels, the steering
    // limit and the forces that drive and steer.
    struct WheelDesc
    {
        Vector3 Position;
        float Radius;
        float Mass;
        bool Steerable;
    };
    struct Desc
    {
        Vector3 ChassisSize{4.0f, 1.0f, 8.0f};
        float ChassisMass = 10.0f;
        Vector3 Forward{0.0f, 0.0f, 1.0f};
        Vector3 Side{1.0f, 0.0f, 0.0f};
        float SteerLimit = 0.5f;
        float StopErp = 0.8f;
        float DriveForce = 500.0f;
        float SteerForce = 500.0f;
        int32_t NumWheels = 0;
        WheelDesc Wheels[MAX_WHEELS] = {};
    };

    NodeVehicleController();
    ~NodeVehicleController() override;

    // Takes the description; false (and nothing changes) for more than five wheels, a wheel
    // without mass or radius, or a chassis without mass; not while attached.
    bool Create(const Desc& desc);

    // The vehicle's transform, where PlaceBodies puts it when it has no node.
    void SetTransform(const Matrix4& m) override;

    // ---- Attachment (the world's SetNodeController_Impl) ----
    void EnterPhysicsWorld(physics::World* world) override;
    void LeavePhysicsWorld(physics::World* world) override;
    void AttachToWorld(physics::World& world);
    void DetachFromWorld(physics::World& world);
    void PlaceBodies();
    void SetupWheelJoint(physics::Hinge2Joint& joint, Wheel& wheel, const physics::Hinge2State* saved);

    // ---- Measures ----
    bool ShouldSyncNode();
    float GetSpeed() const;
    float GetEnergy(const physics::Body& body, uint32_t parts, const physics::World* gravitySource) const;

    // ---- Driving ----
    void Activate(bool on);
    // The commanded speed (along the forward axis, world units per second) and steering angle
    // (radians, kept within the steering limit).
    void SetDrive(float speed, float steering);
    void SetListener(IVehicleListener* listener) { m_Listener = listener; }
    void SetSurface(IVehicleSurface* surface) { m_Surface = surface; }

    // ---- The physics pass ----
    bool IsActive() const override { return (m_Flags & F_ACTIVE) != 0; }
    void StepDynamics(float dMain) override;
    void StepWheels(float dMain) override;
    // At the hand-off: the chassis transform, and the wheels' places and the speed that the main
    // thread reads (GetWheelPose, GetHandOffSpeed).
    void ApplyResults() override;
    bool HasChanged() const override;
    const Matrix4& GetChassisMatrix() const override { return m_Transform; }
    bool UpdateAttached(float time) override;
    // The chassis box and the wheel spheres collide with the world near them.
    bool GetSweptBox(float h, Box3& out) override;
    int32_t GetContactBodies(physics::Body** bodies, const CollisionObject** objects, int32_t max) override;
    void SetNumContacts(int32_t n) override { m_NumContacts = n; }
    // What cloths collide with: the chassis box and the wheels.
    int32_t GetCollisionShapes(const CollisionObject** out, int32_t max) override;
    // The material of its contacts (null: rubber on a road) and the template that decides what it
    // collects, blocks on and pushes (null: the world's collections pass it by).
    void SetPhysicsParams(PhysicsMaterialParams* material, PhysicsTemplateParams* physicsTemplate)
    {
        m_Material = material;
        m_Template = physicsTemplate;
    }

    // ---- INodePhysicsController ----
    Vector3& GetLinearVelocity(Vector3& out) const override;
    Vector3& GetAngularVelocity(Vector3& out) const override;
    void Enable(bool on) override { Activate(on); }
    bool IsDisabled() const override { return !IsActive(); }

    // ---- Saved state: the bodies' places and velocities and the wheel joints as values ----
    bool Save(ISave& save) override;
    // Nothing changes unless the whole record was read and its wheel count is the vehicle's.
    bool Load(ILoad& load) override;

    // The overlay's drawing of this vehicle.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);

    uint32_t GetFlags() const { return m_Flags; }
    int32_t GetNumWheels() const { return m_NumWheels; }
    int32_t GetNumJoints() const { return m_NumJoints; }
    Wheel& GetWheel(int32_t i) { return m_Wheels[i]; }
    const Wheel& GetWheel(int32_t i) const { return m_Wheels[i]; }
    physics::Body& GetChassis() { return m_Chassis; }
    const physics::Body& GetChassis() const { return m_Chassis; }
    physics::Hinge2Joint& GetJoint(int32_t i) { return m_Joints[i]; }
    float GetCommandedSpeed() const { return m_Speed; }
    float GetSteeringAngle() const { return m_Steering; }
    float GetSteeringLimit() const { return m_SteerLimit; }
    const Vector3& GetPosition() const { return m_Position; }
    int32_t GetNumContacts() const { return m_NumContacts; }
    int32_t GetNumCollisionObjects() const { return m_NumObjects; }
    const CollisionObject& GetCollisionObject(int32_t i) const { return m_Objects[i]; }
    // As the last hand-off took them over.
    const Matrix4& GetWheelPose(int32_t i) const { return m_WheelPoses[i]; }
    float GetHandOffSpeed() const { return m_HandOffSpeed; }

private:
    // The collision objects onto their bodies.
    void PlaceColliders();

    physics::Body m_Chassis;
    physics::Mass m_ChassisMass{};
    Wheel m_Wheels[MAX_WHEELS];
    physics::Hinge2Joint m_Joints[MAX_WHEELS];
    physics::Hinge2State m_SavedJoints[MAX_WHEELS] = {};
    int32_t m_NumSavedJoints = 0;
    int32_t m_NumWheels = 0;
    int32_t m_NumJoints = 0;
    float m_Speed = 0.0f;
    float m_Steering = 0.0f;
    float m_SteerLimit = 0.5f;
    IVehicleSurface* m_Surface = nullptr;
    Matrix4 m_Transform = Matrix4::IDENTITY;
    Quaternion m_Orientation = Quaternion::IDENTITY;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Forward{0.0f, 0.0f, 1.0f};
    Vector3 m_Side{1.0f, 0.0f, 0.0f};
    Vector3 m_BoxTranslation{0.0f, 0.0f, 0.0f};
    Vector3 m_BoxMin{0.0f, 0.0f, 0.0f};
    Vector3 m_BoxMax{0.0f, 0.0f, 0.0f};
    int32_t m_NumContacts = 0;
    float m_StopErp = 0.8f;
    IVehicleListener* m_Listener = nullptr;
    // ShouldSyncNode marks the one synchronisation of an inactive vehicle, also when the pass
    // asks through HasChanged.
    mutable uint32_t m_Flags = 0;
    float m_DriveForce = 500.0f;
    float m_SteerForce = 500.0f;
    float m_Wheelbase = 0.0f; // between the steering and the driven wheels; 0 when either is missing
    physics::World* m_World = nullptr;
    // The collision objects: the chassis box first, then one sphere per wheel.
    CollisionGeomBox m_ChassisGeom{};
    CollisionGeomSphere m_WheelGeoms[MAX_WHEELS] = {};
    CollisionObject m_Objects[MAX_WHEELS + 1] = {};
    Matrix4 m_ObjectMatrices[MAX_WHEELS + 1];
    int32_t m_NumObjects = 0;
    Matrix4 m_WheelPoses[MAX_WHEELS];
    float m_HandOffSpeed = 0.0f;
};

} // namespace Vesk
