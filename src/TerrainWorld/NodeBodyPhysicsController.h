// The rigid-body controller (kind 5) of world models and scene nodes: one ODE body of the world's
// main physics world, its collision object, up to four springs, at most one joint to the static
// world, a queue of pending impacts, sweep spheres against tunnelling, water and wind.
//
// Most operations called by the game only record a request; the world's pre-step pass (main
// thread, physics thread idle) applies them, BuildContacts runs on the physics thread once per
// fixed step, and Step publishes the node's transform after each physics pass.
#pragma once

#include <cstdint>

#include "Core/FixArray.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

class RenderServer;
class DebugOutputDevice;

// The body controllers' interface: a simulated controller that can be shaped from a material, a
// shape kind and a node, with a few options and parameters. The interface's own bodies refuse.
class INodeBodyPhysicsController : public TWorldBodyController
{
public:
    // Shapes the body from a ready geometry and shape description placed at a world matrix.
    virtual bool InitializeBody(PhysicsMaterialParams* material, CollisionGeom* geometry,
                                PhysicsTemplateParams* physicsTemplate, const TPhysicsManager::ShapeParams& shape,
                                const Matrix4& world)
    {
        (void)material;
        (void)geometry;
        (void)physicsTemplate;
        (void)shape;
        (void)world;
        return false;
    }
    // Shapes the body from the node's box (or the given box: minimum, maximum corner) with the
    // shape kind; a mass above 0 replaces the material's density.
    virtual bool Initialize(PhysicsMaterialParams* material, int32_t shapeId, PhysicsTemplateParams* physicsTemplate,
                            float massFactor, INode* node, const float* shapeBox = nullptr,
                            TPhysicsManager::ShapeParams* shapeOut = nullptr)
    {
        (void)material;
        (void)shapeId;
        (void)physicsTemplate;
        (void)massFactor;
        (void)node;
        (void)shapeBox;
        (void)shapeOut;
        return false;
    }
    virtual void SetOption(int32_t which, bool on)
    {
        (void)which;
        (void)on;
    }
    virtual void SetParameter(int32_t which, float value)
    {
        (void)which;
        (void)value;
    }
};

// Records of the body controller.
namespace BodyRecords
{
inline constexpr int32_t MAX_SWEEP_TEST = 4;
inline constexpr int32_t MAX_SPRINGS = 4;
inline constexpr int32_t MAX_IMPACTS = 8;

// A sphere tested against tunnelling: centre relative to the mass centre in body space; the
// threshold is the point speed above which it moves half its radius in one step.
struct SweepTest
{
    Vector3 Center;
    float Radius;
    float Threshold;
};

struct SweepContact
{
    Vector3 Normal;
    float Depth;
    Vector3 Position;
};

enum : uint32_t
{
    IMPACT_ONE_STEP = 0x1,  // dropped once applied in a physics step
    IMPACT_ONE_PASS = 0x2,  // dropped at the next Step
};

struct Impact
{
    Vector3 Position; // world
    float VelN;       // target speed along the normal
    float VelT;       // target speed along the tangent, never negative
    Vector3 Normal;   // unit, the contact normal given to the solver
    Vector3 Tangent;  // unit or zero
    float PusherMass;
    uint32_t Flags;
};

struct ContactPoint
{
    Vector3 Position;
    Vector3 Normal;
    float OtherMass; // -1 for static geometry
};

struct PointForce
{
    Vector3 Position;
    Vector3 Force;
};

struct Spring
{
    Vector3 Anchor; // on this body, node coordinates
    INode* Other;   // null: a fixed point of the world
    Vector3 OtherAnchor;
    float RestLength;
    float Stiffness;
    float Damping;
    Vector3 OtherWorld; // the other end in world space, refreshed by PreStep
};

// Axis and anchor in world space, anchor and axis in body space (origin at the mass centre).
struct WorldJointData
{
    Vector3 Axis;
    Vector3 Anchor;
    Vector3 AnchorBody;
    Vector3 AxisBody;
};

// The saved solver state of the world joint, in words.
inline constexpr int32_t BALL_JOINT_STATE_WORDS = 11;
inline constexpr int32_t HINGE_JOINT_STATE_WORDS = 27;

// State blob flags.
enum : uint32_t
{
    BLOB_SPRINGS = 0x1,
    BLOB_WORLD_JOINT = 0x2,
    BLOB_VELOCITIES = 0x4,
};
} // namespace BodyRecords

// Where the body overlay's shapes go: the render server's debug drawing, or a test's record.
class IBodyOverlayShapes
{
public:
    virtual ~IBodyOverlayShapes() = default;
    virtual void Line(const Vector3& from, const Vector3& to, uint32_t color) = 0;
    // A wire sphere of the radius under the matrix.
    virtual void Sphere(const Matrix4& world, float radius, uint32_t color) = 0;
};

class NodeBodyPhysicsController final : public INodeBodyPhysicsController, public PhysicsCollisionController
{
public:
    enum : uint32_t
    {
        FLAG_SWEEP_TESTS = 0x1,
        FLAG_OWN_GEOMETRY = 0x2,
        FLAG_COUNT_PASSES = 0x4,
        FLAG_READY_TO_SLEEP = 0x8, // the same bit as BODY_ASLEEP
        FLAG_IN_WATER = 0x20,
        FLAG_WIND = 0x40,
        FLAG_WIDE_MERGE = 0x80, // the same bit as BODY_WIDE_MERGE
    };
    enum : uint32_t
    {
        REQ_ENABLE = 0x1,
        REQ_DISABLE = 0x2,
        REQ_LINEAR_VELOCITY = 0x4,
        REQ_ANGULAR_VELOCITY = 0x8,
        REQ_POSITION = 0x10,
        REQ_TRANSFORM = 0x20,
        REQ_MASS = 0x40,
        REQ_GRAVITY_ON = 0x80,
        REQ_GRAVITY_OFF = 0x100,
        REQ_DISPLACEMENT = 0x200,
    };
    enum : int32_t
    {
        WORLD_JOINT_NONE = -1,
        WORLD_JOINT_BALL = 0,
        WORLD_JOINT_HINGE = 1,
    };

    NodeBodyPhysicsController();
    ~NodeBodyPhysicsController() override;

    // ---- Shaping ----
    bool InitializeBody(PhysicsMaterialParams* material, CollisionGeom* geometry, PhysicsTemplateParams* physicsTemplate,
                        const TPhysicsManager::ShapeParams& shape, const Matrix4& world) override;
    bool Initialize(PhysicsMaterialParams* material, int32_t shapeId, PhysicsTemplateParams* physicsTemplate,
                    float massFactor, INode* node, const float* shapeBox = nullptr,
                    TPhysicsManager::ShapeParams* shapeOut = nullptr) override;
    void SetOption(int32_t which, bool on) override;
    void SetParameter(int32_t which, float value) override;

    // ---- The controller interface ----
    void SetTransform(const Matrix4& world) override;
    void SetPosition(const Vector3& position) override;
    void ForgetNode(INode* node) override;
    Vector3& GetLinearVelocity(Vector3& out) const override;
    Vector3& GetAngularVelocity(Vector3& out) const override;
    Vector3& GetPointVelocity(const Vector3& point, Vector3& out) const override;
    void Enable(bool on) override;
    bool IsDisabled() const override;
    void Translate(const Vector3& offset) override;
    void SetMass(float mass) override;
    float GetMass() const override { return m_Mass; }
    void SetLinearVelocity(const Vector3& v) override;
    void SetAngularVelocity(const Vector3& v) override;
    // PushOnSurface: the surface normal points out of the body.
    void PushAtPoint(const Vector3& velocity, const Vector3& point, float normalValue, float pusherMass) override;
    void PushOnSurface(const Vector3& velocity, const Vector3& point, const Vector3& normal, float pusherMass);
    void Push(const Vector3& velocity, const Vector3& point, float pusherMass) override;
    void AddForce(const Vector3& force) override;
    void AddForceAtPoint(const Vector3& force, const Vector3& point) override;
    void AddTorque(const Vector3& torque) override;
    void AddRadialForce(const Vector3& centre, float radius, float strength) override;
    void SetGravityEnabled(bool on);
    int32_t Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts) override;
    void ReleaseCollision() override;
    // Only an owned geometry is given back; a collision object set from outside stays its owner's.
    void ReleaseCollisionObject();
    void SetCollision(CollisionObject* collision) override;
    bool SaveState(void* buffer) override;
    // The blob of `size` bytes; a blob that does not match the controller's springs and joint is
    // refused with a warning and changes nothing.
    bool LoadState(const void* state, uint32_t size) override;
    int32_t GetStateSize() const override;
    bool CountPass(float dt);
    bool DisableIfReady(float dt);

    // ---- The world's pass (the simulated controller's hooks) ----
    void PrepareFrame() override { ApplyEnableRequests(); }
    bool QueryPreStep(float h) override { return CountPass(h); }
    void AdvanceTime(float h) override { ApplyRequests(h); }
    bool SkipStep(float h) override { return DisableIfReady(h); }
    void UpdateRest(float h) override { UpdateRestState(h); }
    physics::Body* GetBody() override { return &m_Body; }
    void GetSweptBox(float h, Box3& out) override { GetSweptBounds(h, out); }
    void SetWaterState(const TWorldWaterState& water) override;
    void RecordPose() override { UpdateCollisionTransform(); }
    void PushFromContact(const Vector3& velocity, const Vector3& position, const Vector3& normal, float mass,
                         bool flag) override;
    void AddContactHistory(const Vector3& position, const Vector3& normal, float otherMass) override;
    void ApplyImpulse(const Vector3& impulse, const Vector3& point) override;
    void ApplyExplosion(const Vector3& centre, float radius, float force) override;
    void EnterPhysicsWorld(physics::World* world) override { AttachToWorld(world); }
    void LeavePhysicsWorld(physics::World* world) override;
    void PreStep(float dt) override;
    void Step(float dt) override;
    void BuildContacts(float step) override;

    // ---- Outside the tables ----
    void AttachToWorld(physics::World* world);
    void DetachFromWorld();
    void SetWaterState(bool inWater, float level, float density, float viscosity);
    void SetSettleNotify(bool on);
    void SetWindAffected(bool on);
    void ApplyEnableRequests();
    void ApplyRequests(float dt);
    void UpdateRestState(float dt);
    void GetSweptBounds(float dt, Box3& out);
    void UpdateCollisionTransform();
    void AddImpact(const Vector3& velocity, const Vector3& point, const Vector3& normal, float pusherMass,
                   uint32_t flags);
    void AddPush(const Vector3& velocity, const Vector3& point, float pusherMass, uint32_t flags);
    BodyRecords::ContactPoint* AppendContactPoint();
    void FilterImpacts();
    void ApplyImpact(const BodyRecords::Impact& impact);
    void ApplyBuoyancy(float step);
    void ApplyWind(float step);
    void GetSpringEnds(const BodyRecords::Spring& spring, Vector3& anchor, Vector3& otherEnd,
                       Vector3& anchorVelocity, Vector3& otherVelocity) const;

    // World joints and springs.
    void SetWorldJoint(int32_t type, const Vector3& anchor, const Vector3& axis);
    void RemoveWorldJoint();
    void CreateWorldJointInWorld();
    BodyRecords::Spring* AddSpring(INode* other, const Vector3& otherAnchor, const Vector3& anchor, float stiffness,
                                   float dampingRatio);

    // The overlay's drawing of this body.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);
    // The overlay's shapes: the inertia ellipsoid, the sweep spheres, the pending pushes' arrows,
    // the world joint and the springs; none for a body without a node or asleep.
    void DrawShapes(IBodyOverlayShapes& out);

    // ---- Queries (tests, the overlay, the world) ----
    uint32_t GetFlags() const { return m_BodyFlags; }
    uint32_t GetRequests() const { return m_Requests; }
    float GetAngularDamping() const { return m_AngularDamping; }
    int32_t GetWorldJointType() const { return m_WorldJointType; }
    const BodyRecords::WorldJointData* GetWorldJointData() const { return m_WorldJointData; }
    physics::Joint* GetWorldJoint() const { return m_WorldJoint; }
    int32_t GetNumSprings() const { return m_NumSprings; }
    const BodyRecords::Spring* GetSpring(int32_t i) const
    {
        return i >= 0 && i < m_NumSprings ? &m_Springs[i] : nullptr;
    }
    int32_t GetNumSweepTests() const { return m_NumSweepTest; }
    const BodyRecords::SweepTest& GetSweepTest(int32_t i) const { return m_SweepTests[i]; }
    int32_t GetNumSweepContacts() const { return int32_t(m_SweepContacts.Size()); }
    int32_t GetNumImpacts() const { return int32_t(m_Impacts.Size()); }
    const BodyRecords::Impact& GetImpact(int32_t i) const { return m_Impacts[i]; }
    int32_t GetNumContactPoints() const { return m_NumContacts; }
    const BodyRecords::ContactPoint& GetContactPoint(int32_t i) const { return m_Contacts[i]; }
    int32_t GetNumPointForces() const { return m_NumPointForces; }
    const Vector3& GetMassCenter() const { return m_MassCenter; }
    const Matrix4& GetNodeTransform() const { return m_Pose; }
    const Matrix4& GetRequestedTransform() const { return m_Transform; }
    float GetAwakeTime() const { return m_AwakeTime; }
    float GetWindFactor() const { return m_WindFactor; }
    int32_t GetSavedJointStateSize() const { return m_SavedJointStateSize; }
    // The bytes of the joint's solver state that the state blob carries (0 without a world joint).
    int32_t GetJointStateBytes() const { return 4 * JointStateWords(); }
    const void* GetSavedJointState() const { return m_SavedJointState; }
    const PhysicsMaterialParams& GetMaterialRecord() const { return m_MaterialRecord; }
    physics::World* GetPhysicsWorld() const { return m_WorldODE; }
    // Test seams: the awake time and the fixed step rate.
    void SetAwakeTime(float t) { m_AwakeTime = t; }

private:
    void CreateSweepTests(CollisionGeom* geometry, const Vector3& offset, int32_t stepsPerSecond);
    void RefreshCollision();
    void ApplySpringForce(const BodyRecords::Spring& spring);
    void WriteJointSolverState(uint32_t* words) const;
    void ApplySavedJointState();
    void FreeBlock(void*& block);
    int32_t JointStateWords() const;

    physics::Body m_Body;
    PhysicsTemplateParams m_TemplateRecord{};
    PhysicsMaterialParams m_MaterialRecord{0.5f, 0.2f, 0.3f, 1.0f, 1.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
    BodyRecords::SweepTest m_SweepTests[BodyRecords::MAX_SWEEP_TEST]{};
    int32_t m_NumSweepTest = 0;
    FixArray<BodyRecords::SweepContact, BodyRecords::MAX_SWEEP_TEST> m_SweepContacts;
    uint32_t m_Requests = 0;
    int32_t m_PassCounter = 0;
    float m_AngularDamping = 0.0f;
    int32_t m_WorldJointType = WORLD_JOINT_NONE;
    BodyRecords::WorldJointData* m_WorldJointData = nullptr;
    BodyRecords::Spring* m_Springs = nullptr;
    int32_t m_NumSprings = 0;
    Vector3 m_MassCenter{0.0f, 0.0f, 0.0f};
    FixArray<BodyRecords::Impact, BodyRecords::MAX_IMPACTS> m_Impacts;
    BodyRecords::ContactPoint* m_Contacts = nullptr;
    int32_t m_NumContacts = 0;
    int32_t m_NumAllocatedContacts = 0;
    physics::World* m_WorldODE = nullptr;
    physics::Joint* m_WorldJoint = nullptr; // a BallJoint or a HingeJoint by m_WorldJointType
    Quaternion m_HingeReference;            // the body's rotation when the hinge axis was set
    Vector3 m_Force{0.0f, 0.0f, 0.0f};
    Vector3 m_Torque{0.0f, 0.0f, 0.0f};
    Vector3 m_LinearVelocity{0.0f, 0.0f, 0.0f};
    Vector3 m_AngularVelocity{0.0f, 0.0f, 0.0f};
    Matrix4 m_Transform = Matrix4::IDENTITY;
    float m_Mass = 0.0f;
    BodyRecords::PointForce* m_PointForces = nullptr;
    int32_t m_NumPointForces = 0;
    int32_t m_NumAllocatedPointForces = 0;
    Vector3 m_Displacement{0.0f, 0.0f, 0.0f};
    volatile int32_t m_ImpactLock = 0;
    volatile int32_t m_PointForceLock = 0;
    void* m_SavedJointState = nullptr;
    int32_t m_SavedJointStateSize = 0;
    float m_AwakeTime = 0.0f;
    float m_WindFactor = 250.0f;
    float* m_WaterState = nullptr; // level, density, viscosity
    float m_WindTimer = 0.0f;
    float m_WindNextToggle = 0.0f;
    bool m_WindGust = false;
    uint32_t m_WindRandom = 1;
    uint32_t m_ShapeKind = 0;
};

class TWorldModel;

// A world model's rigid body from its physics block (material, template, shape and mass indices
// and its body init record, with its world joint and springs): made, initialised and attached to
// the model; false, with a warning, when it cannot be made.
bool CreateWorldModelBody(TWorldModel& model, TPhysicsManager& manager);
// The model's controller detached and queued for release.
void ReleaseWorldModelBody(TWorldModel& model);

} // namespace Vesk
