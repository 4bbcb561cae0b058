// The human ragdoll: ten rigid bodies (torso, head, two segments per arm and per leg) joined by
// nine joints in the world's ragdoll physics world. It takes over an animated character's
// skeleton: the body poses are written back into the bones so that the skinned model follows
// them, and the character can blend between them and its animation.
//
// Threads. The main thread only records requests (transform, velocities, forces, pushes, mass,
// gravity, enabling); the physics thread applies them once per pass (ApplyEnableRequests, then
// Synchronize) and publishes fresh copies of the torso's velocities and the torso and head
// positions. The locking is:
//  - the request block (flags, sums, velocities, requested transform, displacement, mass, the
//    published copies) is guarded by its own spin lock m_RequestLock: every main-thread request
//    and every read of a published copy takes it, and ApplyEnableRequests and Synchronize take it
//    while they read and clear the block;
//  - the impulse list and the push list have spin locks of their own;
//  - the skeleton lock guards the body matrices the skeleton reads and the interpolation
//    parameters: ReadBack holds it on the physics thread, ApplyToSkeleton and BlendSkeleton on the
//    main thread;
//  - the base's busy counter guards the colliders (collisions from other objects, the read-back of
//    the body poses, moving the whole ragdoll, the overlay's bounds).
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "Collision/Collision.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeRagdollController.h"

namespace Vesk
{

class Skeleton;
class SkeletonContext;
template <class T> class TDebugOutput;

// The bodies, in the controller's order.
enum HumanRagdollBody : int32_t
{
    RAGDOLL_BODY_TORSO = 0,
    RAGDOLL_BODY_HEAD,
    RAGDOLL_BODY_UPPER_LEFT_ARM,
    RAGDOLL_BODY_FORE_LEFT_ARM,
    RAGDOLL_BODY_UPPER_RIGHT_ARM,
    RAGDOLL_BODY_FORE_RIGHT_ARM,
    RAGDOLL_BODY_HIP_LEFT, // the left thigh
    RAGDOLL_BODY_CALF_LEFT,
    RAGDOLL_BODY_HIP_RIGHT,
    RAGDOLL_BODY_CALF_RIGHT,
    RAGDOLL_NUM_BODIES
};

// The joints, in the controller's order (the order they are built in).
enum HumanRagdollJoint : int32_t
{
    RAGDOLL_HJOINT_NECK = 0,      // universal: torso, head
    RAGDOLL_HJOINT_SHOULDER_LEFT, // universal: torso, upper left arm
    RAGDOLL_HJOINT_SHOULDER_RIGHT,
    RAGDOLL_HJOINT_ELBOW_LEFT, // hinge: upper left arm, fore left arm
    RAGDOLL_HJOINT_ELBOW_RIGHT,
    RAGDOLL_HJOINT_HIP_LEFT, // universal: torso, left thigh
    RAGDOLL_HJOINT_HIP_RIGHT,
    RAGDOLL_HJOINT_KNEE_LEFT, // hinge: left thigh, left calf
    RAGDOLL_HJOINT_KNEE_RIGHT,
    RAGDOLL_NUM_HJOINTS
};

// The record the character passes when the ragdoll takes over: how the bodies start moving.
struct RagdollInitializeState
{
    enum : int32_t
    {
        KIND_AT_REST = 0,     // no initial motion
        KIND_KNOCKED = 1,     // knocked over, with random kicks
        KIND_FRAME_RANGE = 2, // the motion of an animation between two times
        KIND_KEEP = 3,        // keep the velocities the bodies have (a restored ragdoll)
    };
    enum : uint32_t
    {
        FLAG_REDUCED_FRICTION = 0x1, // forearms and calves slide
        FLAG_IGNORE_VELOCITIES = 0x2,
    };
    static constexpr int32_t MAX_VELOCITIES = 10;

    int32_t Kind = KIND_AT_REST;
    Vector3 LinearOffset{0.0f, 0.0f, 0.0f};  // added to every body's linear velocity
    Vector3 AngularOffset{0.0f, 0.0f, 0.0f}; // added to every body's angular velocity
    float Frame0 = 0.0f;
    float Frame1 = 0.0f;
    float Fps = 0.0f;
    uint32_t Flags = 0;
    uint32_t Reserved[2] = {0, 0};
    // Initial linear velocities per body (in the character's frame), added to the computed ones;
    // at most the first ten are used.
    const Vector3* Velocities = nullptr;
    int32_t NumVelocities = 0;
};

// What the collision listener receives with 'CLRG' (as the sender): the torso's squared speed,
// then its position.
struct RagdollCollisionEvent
{
    float SquaredSpeed;
    Vector3 Position;
};

class RenderServer;
class DebugOutputDevice;

class NodeHumanRagdollCtrl : public NodeRagdollController
{
public:
    static constexpr int32_t NUM_BODIES = RAGDOLL_NUM_BODIES;
    static constexpr int32_t NUM_JOINTS = RAGDOLL_NUM_HJOINTS;
    static constexpr int32_t MAX_INTERPOLATED_BONES = Init_HumanRagdoll::MAX_INTERPOLATED + 1; // 12
    static constexpr int32_t MAX_MESHES = 16;
    static constexpr int32_t MAX_PUSHES = 8;
    static constexpr int32_t NUM_ATTACHMENTS = RagdollTemplate::NUM_EXTRA_IDS;
    // The body pairs the self-collision tests, and the bodies' linear damping per step.
    struct BodyPair
    {
        int32_t a, b;
    };
    static constexpr BodyPair SELF_COLLISION_PAIRS[] = {
        {RAGDOLL_BODY_TORSO, RAGDOLL_BODY_UPPER_LEFT_ARM},
        {RAGDOLL_BODY_TORSO, RAGDOLL_BODY_UPPER_RIGHT_ARM},
        {RAGDOLL_BODY_TORSO, RAGDOLL_BODY_FORE_LEFT_ARM},
        {RAGDOLL_BODY_TORSO, RAGDOLL_BODY_FORE_RIGHT_ARM},
        {RAGDOLL_BODY_HEAD, RAGDOLL_BODY_FORE_LEFT_ARM},
        {RAGDOLL_BODY_HEAD, RAGDOLL_BODY_FORE_RIGHT_ARM},
        {RAGDOLL_BODY_HEAD, RAGDOLL_BODY_UPPER_LEFT_ARM},
        {RAGDOLL_BODY_HEAD, RAGDOLL_BODY_UPPER_RIGHT_ARM},
        {RAGDOLL_BODY_HIP_LEFT, RAGDOLL_BODY_HIP_RIGHT},
        {RAGDOLL_BODY_CALF_LEFT, RAGDOLL_BODY_CALF_RIGHT},
        {RAGDOLL_BODY_HIP_LEFT, RAGDOLL_BODY_FORE_LEFT_ARM},
        {RAGDOLL_BODY_HIP_RIGHT, RAGDOLL_BODY_FORE_RIGHT_ARM},
    };
    static constexpr int32_t NUM_SELF_COLLISION_PAIRS = int32_t(std::size(SELF_COLLISION_PAIRS));
    static constexpr float LINEAR_DAMPING[RAGDOLL_NUM_BODIES] = {0.0f,  0.02f, 0.02f, 0.02f, 0.02f,
                                                                 0.02f, 0.0f,  0.02f, 0.0f,  0.02f};
    static constexpr uint8_t STATE_VERSION = 0x64;
    static constexpr uint32_t BODY_TAG = 0x424F4459;          // 'BODY'
    static constexpr uint32_t COLLISION_MESSAGE = 0x434C5247; // 'CLRG'

    // Flags of the state word beyond the base's.
    enum : uint32_t
    {
        F_REDUCED_FRICTION = 0x10,
    };

    // Pending requests (m_SynchroFlags).
    enum : uint32_t
    {
        SYNC_ENABLE = 0x001,
        SYNC_DISABLE = 0x002,
        SYNC_LINEAR_VELOCITY = 0x004,
        SYNC_ANGULAR_VELOCITY = 0x008,
        SYNC_TRANSFORM = 0x010,
        SYNC_MASS = 0x020,
        SYNC_GRAVITY_ON = 0x040,
        SYNC_GRAVITY_OFF = 0x080,
        SYNC_DISPLACE = 0x100,
    };

    // A bone eased from its pose when the ragdoll took over to a target pose. T = -1: idle.
    struct InterpolatedBone
    {
        Vector3 StartPosition;
        Quaternion StartRotation;
        float T;
        Vector3 TargetPosition;
        Quaternion TargetRotation;
    };
    // A mesh rigidly bound to a bone, eased the same way.
    struct MeshState
    {
        Vector3 StartPosition;
        Quaternion StartRotation;
        float T;
        Vector3 TargetPosition;
        Quaternion TargetRotation;
        uint16_t Mesh;
        uint16_t Bone;
    };
    struct PushRecord
    {
        Vector3 Velocity;
        Vector3 Normal; // zero for none
        Vector3 Point;
        float PusherMass;
    };
    struct Impulse
    {
        Vector3 Force;
        Vector3 Point;
    };

    NodeHumanRagdollCtrl();
    ~NodeHumanRagdollCtrl() override;

    // ---- Set-up ----
    // The template and material by name, the node and its world, the model context whose first
    // skeleton the ragdoll drives, the character's record and setup.InitializeState. False, with
    // a warning, when anything needed is missing or does not fit the skeleton.
    bool Initialize(const RagdollSetup& setup) override;

    // ---- INodeController ----
    bool Save(ISave& save) override;
    // The whole record is read and checked before anything changes; false for a short, damaged
    // or foreign record.
    bool Load(ILoad& load) override;
    void SetTransform(const Matrix4& m) override;
    void SetPosition(const Vector3& position) override;
    void EnterPhysicsWorld(physics::World* world) override { AddToWorld(world); }
    void LeavePhysicsWorld(physics::World* world) override { RemoveFromWorld(world); }

    // ---- INodePhysicsController (requests and published values) ----
    Vector3& GetLinearVelocity(Vector3& out) const override;
    Vector3& GetAngularVelocity(Vector3& out) const override;
    Vector3& GetPointVelocity(const Vector3& point, Vector3& out) const override;
    void Enable(bool on) override;                  // SetEnabled
    void Translate(const Vector3& offset) override; // AddDisplacement
    void SetMass(float mass) override;
    float GetMass() const override;
    void SetLinearVelocity(const Vector3& v) override;
    void SetAngularVelocity(const Vector3& v) override;
    void PushAtPoint(const Vector3& velocity, const Vector3& point, float normalValue,
                     float pusherMass) override
    {
        (void)normalValue;
        Push(velocity, point, pusherMass);
    }
    void Push(const Vector3& velocity, const Vector3& point, float pusherMass) override;
    void PushOnSurface(const Vector3& velocity, const Vector3& point, const Vector3& normal,
                       float pusherMass);
    void AddForce(const Vector3& force) override;
    void AddForceAtPoint(const Vector3& force, const Vector3& point) override;
    void AddTorque(const Vector3& torque) override;
    void AddRadialForce(const Vector3& centre, float radius, float strength) override; // AddExplosion
    void SetOptionFlag(bool on) override { SetGravityEnabled(on); }
    void SetGravityEnabled(bool on);

    // ---- INodeRagdollController ----
    // The character's pose operation: the node is moved to the torso (where the body is, for
    // whatever reads the node), then the bones take the bodies' poses relative to it.
    void SyncSkeleton(bool force) override { ApplyToSkeleton(force, true); }
    void BlendSkeleton(const Matrix4* source, const Matrix4* destTransform,
                       const Matrix4* inversedBlendedTransform, float weight) override;
    // The mesh's eased pose (rotation and translation) in out; false for an untracked mesh.
    bool GetMeshTransform(int32_t meshId, const Vector3& point, Matrix4& out) override;
    const void* GetSavedState() override { return m_SavedState.empty() ? nullptr : m_SavedState.data(); }
    int32_t GetNumInterpolated() const override { return m_NumInterpolated; }
    void SaveInterpolated(RagdollInterpolationSnapshot* snapshot) override;
    void LoadInterpolated(const RagdollInterpolationSnapshot* snapshot) override;
    const Vector3* GetCentre() const override { return &m_TorsoPosition; }
    const Vector3* GetReferencePosition() const override { return &m_HeadPosition; }
    void SetFrozen(bool frozen) override { SetStopRequest(frozen); }

    // ---- The ragdoll pass (the base's hooks) ----
    void PreStep() override { ApplyEnableRequests(); }
    void Step(float dt) override { Synchronize(dt); }
    bool ShouldSkipStep(float dt) override { return ShouldStop(dt); }
    void UpdateColliders() override { UpdateBounds(); }
    void ApplyPose(const Matrix4& m) override { ApplyTransform(m); }
    void NotifyListener() override { NotifyCollision(); }
    // Water acts in every fixed step (StepBodies), not once per pass.
    void UpdateWater(float dt) override { (void)dt; }
    void ApplyWaterForces(float dt) override { WaterStep(dt); }
    void DoEnable() override { Start(); }
    void DoDisable() override { Stop(); }
    void HookG(uintptr_t world) override { SelfCollide(reinterpret_cast<physics::World*>(world)); }
    void StepBodies(float dt) override;
    void AfterWorldStep(float dt) override;
    void GetBodyFrictions(float factors[]) const override { GetFrictionFactors(factors); }
    void SetBodyContacts(int32_t body, int32_t count) override;

    // ---- World entry ----
    void AddToWorld(physics::World* world);
    // With the bodies in the joints' pose: which self-collision pairs overlap there.
    void FindOverlappingPairs();
    void RemoveFromWorld(physics::World* world);
    // Places the bodies (model space) at the animation's pose at the time and sets the eased
    // bones' and meshes' targets.
    void PoseAtTime(float time);

    // ---- The physics thread ----
    void ApplyEnableRequests();
    void Synchronize(float dt);
    void ReadBack(float dt);
    void ApplyTransform(const Matrix4& m);
    void ScaleMasses(float newMass);
    void WaterStep(float dt);
    void BodyInWater(float dt, physics::Body& body, const CollisionObject& object, float waterHeight,
                     float buoyancy, float angularDrag);
    void SelfCollide(physics::World* world);
    bool ShouldStop(float dt);
    void Start();
    void Stop();
    void SetBodiesEnabled(bool on);
    void UpdateBounds();
    void GetFrictionFactors(float out[NUM_BODIES]) const;
    // Contacts of another object against the ten colliders, bodies attached.
    int32_t CollideBodies(const CollisionObject& other, int32_t maxContacts, CollisionContact* contacts);
    // 'CLRG' to the collision listener when the torso touches something fast enough.
    void NotifyCollision();
    // The first body whose geometry holds the point; the torso when none does.
    physics::Body& BodyAtPoint(const Vector3& point);
    const physics::Body& BodyAtPoint(const Vector3& point) const;

    // ---- Skeleton coupling ----
    // With moveNode the controller transform and the node first take the torso's matrix, so that
    // the node stays with the body as it falls, slides and comes to rest.
    void ApplyToSkeleton(bool force, bool moveNode = false);
    void SavedStateToBones();
    void RebuildFromSkeleton();
    static Matrix4& MatrixLerp(Matrix4& out, const Matrix4& a, const Matrix4& b, float t);

    // ---- Main-thread requests ----
    void SetStopRequest(bool stop) { m_StopRequest = stop ? 1 : 0; }
    const Vector3* GetTorsoPosition() const { return &m_TorsoPosition; }
    const Vector3* GetHeadPosition() const { return &m_HeadPosition; }
    void NodeFromTorso(float dt);

    // ---- Queries ----
    physics::Body& GetBody(int32_t i) { return m_Bodies[i]; }
    const physics::Body& GetBody(int32_t i) const { return m_Bodies[i]; }
    const Matrix4& GetBodyMatrix(int32_t i) const { return m_BodyMatrices[i]; }
    const CollisionObject& GetBodyCollision(int32_t i) const { return m_Objects[i]; }
    const CollisionGeomBox& GetTorsoGeom() const { return m_TorsoBox; }
    const CollisionGeomSphere& GetHeadGeom() const { return m_Sphere; }
    const CollisionGeomCylinder& GetLimbGeom(int32_t body) const { return m_Cylinders[body - 2]; }
    physics::UniversalJoint* GetUniversalJoint(int32_t joint);
    physics::HingeJoint* GetHingeJoint(int32_t joint);
    physics::World* GetPhysicsWorld() const { return m_World; }
    int32_t GetBodyContacts(int32_t body) const { return m_Contacts[body]; }
    // Whether the self-collision leaves pair i (of SELF_COLLISION_PAIRS) out in this world.
    bool IsSelfPairLeftOut(int32_t pair) const
    {
        return pair >= 0 && pair < NUM_SELF_COLLISION_PAIRS && (m_SelfPairsLeftOut & (1u << pair)) != 0;
    }
    uint32_t GetSynchroFlags() const { return m_SynchroFlags; }
    int32_t GetNumMeshes() const { return m_NumMeshes; }
    const MeshState& GetMeshState(int32_t i) const { return m_MeshStates[i]; }
    const InterpolatedBone& GetInterpolated(int32_t i) const { return m_Interpolated[i]; }
    int32_t GetFinishedCount() const { return m_Finished; }
    int32_t GetRestCounter() const { return m_RestCounter; }
    float GetElapsedTime() const { return m_ElapsedTime; }
    bool IsPoseChanged() const { return m_PoseChanged != 0; }
    bool HasInitializeState() const { return m_HasInitializeState; }
    const Vector3* GetInitialVelocities() const { return m_HasVelocities ? m_InitVelocities : nullptr; }
    int32_t GetNumPendingPushes() const { return m_NumPushes; }
    const Matrix4& GetAttachment(int32_t i) const { return m_Attachments[i]; }
    void SetMeshInterpolationRate(float rate) { m_MeshRate = rate; }
    // The overlay's drawing of one ragdoll.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);
    // The neck joint's anchor as the torso holds it and as the head holds it (the two part while
    // the joint is stretched); false while the ragdoll is in no world.
    bool GetNeckAnchors(Vector3& onTorso, Vector3& onHead) const;

protected:
    // A derived controller's items after this record. Load reads them once this record was read
    // and checked, before anything changes, and refuses the whole record when they are short or
    // damaged; it applies them after this record.
    virtual bool ReadDerivedItems(ILoad& load)
    {
        (void)load;
        return true;
    }
    virtual void ApplyDerivedItems() {}

    // The body transform a bone implies (the bone's world matrix moved by the body's offset).
    Matrix4 BodyFromBone(int32_t bone, const Vector3& offset, const Matrix4& node) const;
    void BoneFromBody(const Matrix4& body, int32_t bone, const Vector3& offset, const Matrix4& invNode,
                      bool skin);
    void BoneFromMatrix(const Matrix4& invNode, const Matrix4& world, int32_t bone);
    void BuildSavedState();
    void UpdateMeshes();
    void BlendMeshes(float t);
    // Bone i of a blend from a physics pose towards the animation's (world matrices of the bone),
    // in skeleton order: the parent's entry is turned into its inverse once, both poses are taken
    // relative to it, their blend by `animationWeight` placed under the parent's blended matrix,
    // and the bone's skinning matrix written from it.
    void BlendBone(Skeleton* skeleton, int32_t i, const Matrix4& physics, const Matrix4& animation,
                   float animationWeight, const Matrix4& inversedBlendedTransform, Matrix4& skinning);
    void ComputeBodyMatrices(const Matrix4& node);
    void SetBodyTransforms();
    void SetMasses();
    void ComputeInitialVelocities(Vector3 linear[NUM_BODIES], Vector3 angular[NUM_BODIES]);
    void AddPushContact(const PushRecord& push);
    void EvaluateBone(int32_t bone, float time);
    int32_t BodyBone(int32_t body) const;
    const Vector3& BodyOffset(int32_t body) const;
    int32_t ExtraBone(int32_t i) const;
    // In the overlay's list while in a world.
    void RegisterWithOverlay(bool on);

    InterpolatedBone m_Interpolated[MAX_INTERPOLATED_BONES] = {};
    int32_t m_NumInterpolated = 0;
    int32_t m_Finished = 0;
    MeshState m_MeshStates[MAX_MESHES] = {};
    int32_t m_NumMeshes = 0;
    float m_MeshRate = 1.0f;
    float m_ElapsedTime = 0.0f;
    int32_t m_RestCounter = 0;
    Vector3 m_LastTorsoPosition{0.0f, 0.0f, 0.0f};
    // One local matrix per skeleton bone, then one per mesh state.
    std::vector<Matrix4> m_SavedState;
    struct BlendEntry
    {
        Matrix4 Physics;
        Matrix4 Animation;
        int32_t Inverted;
    };
    std::vector<BlendEntry> m_Blend;
    SkeletonContext* m_CtrlSkeleton = nullptr;
    VmfModelContext* m_ModelContext = nullptr;
    Matrix4 m_BodyMatrices[NUM_BODIES];
    CollisionObject m_Objects[NUM_BODIES] = {};
    CollisionGeomBox m_TorsoBox{};
    CollisionGeomSphere m_Sphere{};
    CollisionGeomCylinder m_Cylinders[NUM_BODIES - 2] = {};
    physics::Body m_Bodies[NUM_BODIES];
    physics::UniversalJoint m_Universal[5]; // neck, shoulders, hips
    Vector3 m_NeckAnchorOnHead{0.0f, 0.0f, 0.0f}; // in the head body's frame, from the joint's building
    physics::HingeJoint m_Hinges[4];        // elbows, knees
    physics::World* m_World = nullptr;
    volatile int32_t m_PoseChanged = 0;
    volatile int32_t m_StopRequest = 0;
    // Stored order: torso extra bone, second left-forearm bone, second right-forearm bone, first
    // left-forearm bone, first right-forearm bone; each relative to its body.
    Matrix4 m_Attachments[NUM_ATTACHMENTS];
    const Init_HumanRagdoll* m_InitInfo = nullptr;
    // The start record, kept from Initialize to the first AddToWorld.
    bool m_HasInitializeState = false;
    RagdollInitializeState m_InitializeState{};
    Matrix4 m_EntryMatrix = Matrix4::IDENTITY; // the node's local matrix before Initialize
    bool m_HasVelocities = false;
    Vector3 m_InitVelocities[RagdollInitializeState::MAX_VELOCITIES] = {};
    uint8_t m_Contacts[NUM_BODIES] = {};
    // The self-collision pairs left out (bit i: pair i): pairs that already overlap in the pose
    // the joints are built in, whose contacts could only push against the joints without end.
    // Set by AddToWorld.
    uint32_t m_SelfPairsLeftOut = 0;

    // The request block, under m_RequestLock.
    uint32_t m_SynchroFlags = 0;
    Vector3 m_ForceSum{0.0f, 0.0f, 0.0f};
    Vector3 m_TorqueSum{0.0f, 0.0f, 0.0f};
    Vector3 m_LinearVelocity{0.0f, 0.0f, 0.0f};
    Vector3 m_AngularVelocity{0.0f, 0.0f, 0.0f};
    Vector3 m_HeadPosition{0.0f, 0.0f, 0.0f};
    Vector3 m_TorsoPosition{0.0f, 0.0f, 0.0f};
    float m_MassValue = 0.0f;
    Matrix4 m_RequestedTransform = Matrix4::IDENTITY;
    Vector3 m_Displacement{0.0f, 0.0f, 0.0f};
    std::vector<Impulse> m_Impulses; // under m_ImpulseLock
    PushRecord m_Pushes[MAX_PUSHES] = {};
    int32_t m_NumPushes = 0; // under m_PushLock
    PushRecord m_StepPushes[MAX_PUSHES] = {};
    int32_t m_NumStepPushes = 0;
    mutable volatile int32_t m_RequestLock = 0;
    volatile int32_t m_PushLock = 0;
    volatile int32_t m_ImpulseLock = 0;
    mutable volatile int32_t m_SkeletonLock = 0;
};

// The human ragdolls' debug overlay ("ph_draw_node_human_ragdoll_controller"); null before the
// program's global objects are built.
TDebugOutput<NodeHumanRagdollCtrl>* GetHumanRagdollDebugOutput();

} // namespace Vesk
