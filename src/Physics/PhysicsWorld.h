// The rigid-body layer over the dynamics library: worlds, bodies, joints and contact joints.
//
// Bodies and joints are held by value inside the objects that own them. While a body is in no
// world it keeps its whole state here (pose, mass, velocities, accumulators, flags); joining a
// world creates the library's body from that state and leaving copies the state back and
// destroys it. Joints work alike: their anchors, axes and limits live here and are handed to
// the library's joint while the joint is in a world. Contact joints come from a fixed pool of
// 2048 per world, made in one joint group that is emptied after every step.
//
// The library steps connected groups of bodies (islands) with one of two solvers. The layer
// keeps its own islands: each step it finds them from its body and joint lists and lets the
// exact solver step the small ones and the iterative solver the large ones, disabling the
// other group's bodies around each solver call. Everything crosses the boundary in the
// engine's floats; the library computes in doubles.
#pragma once

#include <cstdint>
#include <vector>

#include "Math/Vector4.h"

// The library's opaque handles (its public headers stay out of the engine's).
struct dxWorld;
struct dxBody;
struct dxJoint;
struct dxJointGroup;

namespace Vesk
{

class INodePhysicsController;
struct CollisionContact;

namespace physics
{

class World;
class Body;

// A mass record in the library's layout: the total mass, the centre of mass (fourth entry
// unused) and the inertia tensor as three rows of four (fourth column unused).
struct Mass
{
    float mass;
    float c[4];
    float I[12];

    void SetZero();
    // Total mass and inertia tensor about the centre of mass (I11, I22, I33, I12, I13, I23).
    void SetParameters(float total, float cx, float cy, float cz, float i11, float i22, float i33, float i12,
                       float i13, float i23);
    // A solid box of the given full side lengths, or sphere, with the given total mass.
    void SetBoxTotal(float total, float lx, float ly, float lz);
    void SetSphereTotal(float total, float radius);
    // A solid capped cylinder along direction 1, 2 or 3 (x, y, z) of the given radius and
    // cylinder length, of density 1, then adjusted to the total mass. Another direction gives
    // a zero record (which a body refuses) with a warning; a radius not above 0 or a length that
    // is negative or not finite gives one without.
    void SetCapsuleTotal(float total, int32_t direction, float radius, float length);
    // Scales the mass and the inertia to the new total (no change for a total not above 0).
    void Adjust(float total);
};

// Contact surface mode bits (the library's values).
enum : int32_t
{
    CONTACT_MU2 = 0x001,
    CONTACT_FDIR1 = 0x002,
    CONTACT_BOUNCE = 0x004,
    CONTACT_SOFT_ERP = 0x008,
    CONTACT_SOFT_CFM = 0x010,
    CONTACT_MOTION1 = 0x020,
    CONTACT_MOTION2 = 0x040,
    CONTACT_MOTION_N = 0x080,
    CONTACT_SLIP1 = 0x100,
    CONTACT_SLIP2 = 0x200,
    CONTACT_APPROX1_1 = 0x1000,
    CONTACT_APPROX1_2 = 0x2000,
    CONTACT_APPROX1 = 0x3000, // friction pyramid on both directions
};

// The surface of one contact.
struct SurfaceParameters
{
    int32_t mode;
    float mu;
    float mu2;
    float bounce;
    float bounce_vel;
    float soft_erp;
    float soft_cfm;
    float motion1;
    float motion2;
    float motionN;
    float slip1;
    float slip2;
};

// Where the contact is: its position, the normal pointing into the first body, the depth and
// the two geometries that met (not read by the layer).
struct ContactGeom
{
    Vector3 pos;
    Vector3 normal;
    float depth;
    void* g1;
    void* g2;
};

// One contact as a contact joint takes it.
struct Contact
{
    SurfaceParameters surface;
    ContactGeom geom;
    Vector3 fdir1;
};

// The library's joint type numbers of the joints built here.
enum : uint32_t
{
    JOINT_TYPE_BALL = 1,
    JOINT_TYPE_HINGE = 2,
    JOINT_TYPE_CONTACT = 4,
    JOINT_TYPE_UNIVERSAL = 5,
};

// Joint limit and motor parameters; add PARAM_GROUP2 for the second axis of a universal joint.
// These are the older library's numbers, kept as saved states and data hold them; the joints
// translate them to the library's own.
enum : int32_t
{
    PARAM_LO_STOP = 0,
    PARAM_HI_STOP = 1,
    PARAM_VEL = 2,
    PARAM_FMAX = 3,
    PARAM_FUDGE_FACTOR = 4,
    PARAM_BOUNCE = 5,
    PARAM_CFM = 6,
    PARAM_STOP_ERP = 7,
    PARAM_STOP_CFM = 8,
    PARAM_GROUP2 = 0x100,
    NUM_JOINT_PARAMS = 9,
};

// The common part of every joint: its world, its two bodies and its place in the world's list.
class Joint
{
public:
    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;

    // Joins the world (its joint list and count); the joint connects nothing until the world's
    // AttachJoint gives it its bodies.
    void Attach(World* world);
    // Leaves the world: the bodies lose their references to the joint, which keeps its
    // anchors and axes for the next time.
    void Detach();

    World* GetWorld() const { return m_World; }
    uint32_t GetType() const { return m_Type; }
    // The first and second body; a joint attached to one body has it first.
    Body* GetBody(int32_t index) const { return (index == 0 || index == 1) ? m_Bodies[index] : nullptr; }
    // True when the joint was attached with its one body given second.
    bool IsReversed() const { return m_Reversed; }
    dxJoint* GetODEJoint() const { return m_Id; }

protected:
    explicit Joint(uint32_t type);
    ~Joint();

    // The library's joint of this type in the world (contact joints: in the contact group).
    virtual dxJoint* CreateODEJoint() = 0;
    // Hands the kept anchors, axes and parameters to the library's joint (after attaching).
    virtual void ApplyState() {}
    // Reads them back before the library's joint goes.
    virtual void SaveState() {}
    // Gives the library's joint its bodies (either may be null); false when this kind of joint
    // cannot join them, and the library's joint is left as it was.
    virtual bool AttachLibraryJoint(Body* body1, Body* body2);
    bool IsLive() const { return m_Id != nullptr; }

    dxJoint* m_Id = nullptr;

private:
    friend class World;
    friend class Body;

    // Forgets both bodies, in the library too.
    void ForgetBodies();
    // Drops the library's joint (a contact joint's goes with its group).
    void DestroyODEJoint();

    uint32_t m_Type;
    World* m_World = nullptr;
    Body* m_Bodies[2] = {nullptr, nullptr};
    bool m_Reversed = false;
    Joint* m_Next = nullptr;
    Joint* m_Prev = nullptr;
};

// Parameters of a joint's limit and motor, kept while the joint is out of a world.
struct JointParams
{
    float value[2][NUM_JOINT_PARAMS];
    uint32_t set[2] = {0, 0}; // one bit per parameter that was given

    void Store(int32_t parameter, float v);
    bool Load(int32_t parameter, float& v) const;
};

class BallJoint : public Joint
{
public:
    BallJoint();
    ~BallJoint();
    void SetAnchor(const Vector3& anchor);
    Vector3 GetAnchor() const;

private:
    dxJoint* CreateODEJoint() override;
    void ApplyState() override;
    void SaveState() override;

    Vector3 m_Anchor{0.0f, 0.0f, 0.0f};
    bool m_HasAnchor = false;
};

class HingeJoint : public Joint
{
public:
    HingeJoint();
    ~HingeJoint();
    void SetAnchor(const Vector3& anchor);
    void SetAxis(const Vector3& axis);
    Vector3 GetAnchor() const;
    Vector3 GetAxis() const;
    void SetParam(int32_t parameter, float value);
    float GetParam(int32_t parameter) const;
    float GetAngle() const;

private:
    dxJoint* CreateODEJoint() override;
    void ApplyState() override;
    void SaveState() override;

    Vector3 m_Anchor{0.0f, 0.0f, 0.0f};
    Vector3 m_Axis{0.0f, 0.0f, 1.0f};
    bool m_HasAnchor = false;
    bool m_HasAxis = false;
    JointParams m_Params;
};

class UniversalJoint : public Joint
{
public:
    UniversalJoint();
    ~UniversalJoint();
    void SetAnchor(const Vector3& anchor);
    void SetAxis1(const Vector3& axis);
    void SetAxis2(const Vector3& axis);
    Vector3 GetAnchor() const;
    Vector3 GetAxis1() const;
    Vector3 GetAxis2() const;
    void SetParam(int32_t parameter, float value);
    float GetParam(int32_t parameter) const;

private:
    dxJoint* CreateODEJoint() override;
    void ApplyState() override;
    void SaveState() override;
    // Hands one axis (0 or 1) to the library's joint.
    void GiveLibraryAxis(int32_t which, const Vector3& axis);

    Vector3 m_Anchor{0.0f, 0.0f, 0.0f};
    Vector3 m_Axis1{1.0f, 0.0f, 0.0f};
    Vector3 m_Axis2{0.0f, 1.0f, 0.0f};
    bool m_HasAnchor = false;
    bool m_HasAxis1 = false;
    bool m_HasAxis2 = false;
    JointParams m_Params;
};

// A contact of one step. Its contact record is whatever the caller writes after taking it from
// the world's pool; the library's joint is made from the record when the world attaches it.
class ContactJoint : public Joint
{
public:
    ContactJoint();
    ~ContactJoint();

    Contact contact{};

private:
    dxJoint* CreateODEJoint() override;
};

// A linear or angular velocity history of the last 20 passes, with the running sum.
struct VelocityHistory
{
    static constexpr uint16_t kSamples = 20;

    uint16_t count = 0;
    uint16_t index = 0;
    Vector3 samples[kSamples];
    Vector3 sum{0.0f, 0.0f, 0.0f};

    void Clear();
    void Push(const Vector3& v);
};

class Body
{
public:
    // Body flags: the rotation mode bits and the disabled bit follow the library; the last is
    // the engine's own: a body re-added to a world with it keeps its velocities, its force and
    // torque accumulators and its other flags (the flag is cleared on joining).
    enum : uint32_t
    {
        FLAG_FINITE_ROTATION = 0x1,
        FLAG_FINITE_ROTATION_AXIS = 0x2,
        FLAG_DISABLED = 0x4,
        FLAG_NO_GRAVITY = 0x8,
        FLAG_KEEP_VELOCITY = 0x1000000,
    };

    // The body's whole state; `world` is null while the body is in none.
    struct State
    {
        World* world = nullptr;
        dxBody* id = nullptr; // the library's body while in a world
        Vector3 pos{0.0f, 0.0f, 0.0f};
        float R[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}; // rows, column vectors
        float q[4] = {1.0f, 0.0f, 0.0f, 0.0f};                               // w, x, y, z
        Mass mass{};
        float invI[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        float invMass = 1.0f;
        Vector3 lvel{0.0f, 0.0f, 0.0f};
        Vector3 avel{0.0f, 0.0f, 0.0f};
        Vector3 facc{0.0f, 0.0f, 0.0f};
        Vector3 tacc{0.0f, 0.0f, 0.0f};
        Vector3 finite_rot_axis{0.0f, 0.0f, 0.0f};
        uint32_t flags = 0;
        int32_t tag = 0; // the body's index during a step's island search
    };

    Body();
    ~Body();
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    // Joins the world's body list at its head (see the flags for what the body keeps).
    void AddToWorld(World* world);
    // Leaves the world, detaching every joint attached to the body; returns the world it left.
    World* RemoveFromWorld();
    World* GetWorld() const { return m_Body.world; }
    dxBody* GetODEBody() const { return m_Body.id; }

    // Copies the mass and inverts its inertia; false (with a warning, and the identity as the
    // inverse inertia) when the inertia is not positive definite or the mass not positive.
    bool SetMass(const Mass& mass);
    void GetMass(Mass& out) const;
    float GetInvMass() const;

    // A position that is not finite, or a transform whose rotation is not finite or has rows
    // of no length or along one line (the library cannot make a rotation of it and would end
    // the process), is not taken: the body keeps its own, with one warning naming its owner.
    void SetPosition(const Vector3& position);
    Vector3 GetPosition() const;
    void SetQuaternion(const Quaternion& q);
    Quaternion GetQuaternion() const;
    // The pose in the engine's row-vector layout (out row i, column j = rotation[j][i], the
    // position in the last row); SetTransform is the inverse mapping.
    Matrix4& GetTransform(Matrix4& out) const;
    void SetTransform(const Matrix4& m);

    void SetLinearVel(const Vector3& v);
    Vector3 GetLinearVel() const;
    void SetAngularVel(const Vector3& v);
    Vector3 GetAngularVel() const;
    void AddForce(const Vector3& force);
    void AddTorque(const Vector3& torque);
    void AddForceAtPos(const Vector3& force, const Vector3& pos);
    Vector3 GetForce() const;
    Vector3 GetTorque() const;
    void GetPointVel(const Vector3& point, Vector3& out) const;

    void SetFiniteRotationMode(bool on);
    // A zero axis turns the axis off; one that is not finite is not taken (with a warning).
    void SetFiniteRotationAxis(float x, float y, float z);

    void Enable();
    void Disable();
    bool IsEnabled() const;
    // Whether the world's gravity acts on the body (on by default).
    void SetGravityEnabled(bool on);
    bool IsGravityEnabled() const;

    uint32_t GetFlags() const;
    // Sets or clears FLAG_KEEP_VELOCITY (the other bits have operations of their own).
    void SetKeepVelocity(bool keep);

    void SetRestThresholds(float linear, float angular);
    // Whether the body has come to rest: true once the averages of the last 20 passes' linear
    // and angular velocities are below the thresholds; called once per pass with the step.
    bool IsAtRest(float stepSize);
    const VelocityHistory& GetLinearHistory() const { return m_LinearHistory; }
    const VelocityHistory& GetAngularHistory() const { return m_AngularHistory; }
    // Empties both rest-test sample rings.
    void ClearRestHistory()
    {
        m_LinearHistory.Clear();
        m_AngularHistory.Clear();
    }

    void SetOwner(INodePhysicsController* owner) { m_Owner = owner; }
    INodePhysicsController* GetOwner() const { return m_Owner; }
    // True once the body reached a step with a state the solver cannot take (see World::Step).
    bool WasFaulted() const { return m_Faulted; }

    // The joints attached to the body (while in a world).
    int32_t GetNumJoints() const;
    Joint* GetJoint(int32_t index) const;

    Body* GetNext() const { return m_Next; }

private:
    friend class World;
    friend int32_t AddContactJoints(World& world, const CollisionContact* contacts, int32_t count,
                                    Body* body1, Body* body2, const SurfaceParameters& surface);

    // Copies the library's body into the state (before it goes).
    void ReadBack();
    // Gives the state's rotation to the library and notes what the library made of it.
    void GiveRotation(const double* q);
    // Before a step: true when the library's body is finite throughout; a body that is not is
    // put back where it last was sound, at rest, with one warning naming its owner.
    bool MakeSound();
    // The first refusal of each kind of input (REFUSED_*) is warned about, naming the owner.
    void WarnRefused(uint32_t kind, const char* what);

    enum : uint32_t
    {
        REFUSED_POSITION = 0x1,
        REFUSED_ROTATION = 0x2,
        REFUSED_AXIS = 0x4,
        REFUSED_POSE = 0x8,
    };

    State m_Body;
    VelocityHistory m_LinearHistory;
    VelocityHistory m_AngularHistory;
    float m_AngularRest = 0.02f; // squared speeds
    float m_LinearRest = 0.02f;
    INodePhysicsController* m_Owner = nullptr;
    // The pose of the last step that found the body sound.
    Vector3 m_SoundPos{0.0f, 0.0f, 0.0f};
    float m_SoundQ[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    // The library's rotation when the state's was last given to it: while the library still holds
    // it, the state's rotation is the one read back (the library normalises again, which can move
    // a component by a rounding, and a restored body would not save the bytes it was read from).
    double m_GivenLibraryQ[4] = {0.0, 0.0, 0.0, 0.0};
    bool m_Faulted = false;
    uint32_t m_Refused = 0; // the REFUSED_* kinds warned about
    Body* m_Next = nullptr;
    Body* m_Prev = nullptr;
};

// What the last step did: islands and the solver that stepped each.
struct StepStats
{
    int32_t islands = 0;
    int32_t standardIslands = 0; // exact solver
    int32_t quickIslands = 0;    // iterative solver
};

class World
{
public:
    static constexpr int32_t kMaxContacts = 2048;
    // Islands with this many joints or more go to the iterative solver.
    static constexpr int32_t kStepQuickThreshold = 16;
    static constexpr int32_t kStepQuickAllThreshold = 1024;
    static constexpr int32_t kStepVehicleThreshold = 128;

    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A setting that is not finite is not taken (it would spoil every body at every step): the
    // world keeps the one it had, with one warning per setting.
    void SetGravity(float x, float y, float z);
    void GetGravity(float& x, float& y, float& z) const;
    // The error reduction, the constraint force mixing and the contacts' surface layer.
    void SetERP(float erp);
    void SetCFM(float cfm);
    void SetContactSurfaceLayer(float depth);
    float GetERP() const;
    float GetCFM() const;

    // Steps the world once: islands with fewer than 16 joints by the exact solver, the others by
    // the iterative one with the world's iteration count (the argument is not used). Every step
    // first puts each body that is not finite back where it last was sound (one warning per
    // body), and a check of the library that fails inside the solver abandons that step with a
    // warning instead of ending the process.
    void Step(float stepSize, int32_t iterations);
    // Sets the iteration count; every island by the iterative solver.
    void StepQuick(float stepSize, int32_t iterations);
    // Islands below 128 joints by the exact solver, the others by the iterative one.
    void StepVehicle(float stepSize);

    // The next contact joint of the pool, joined to the world; null when all 2048 are in use.
    ContactJoint* NewContactJoint();
    // Every contact joint leaves the world; the pool is empty again. Called after each step.
    void ReleaseContactJoints();
    int32_t GetNumContactJoints() const { return m_NumContacts; }

    // Connects a joint of this world to up to two bodies of this world; false (with a warning
    // naming the bodies' owner) when the joint cannot join these bodies, which it then does not:
    // a body joined to itself, a body of another world or of none, or a pair this kind of joint
    // does not take.
    bool AttachJoint(Joint* joint, Body* body1, Body* body2);
    bool AreConnectedByContact(const Body* body1, const Body* body2) const;

    void AddBody(Body& body);
    void RemoveBody(Body& body);

    int32_t GetNumBodies() const { return m_NumBodies; }
    int32_t GetNumJoints() const { return m_NumJoints; }
    Body* GetFirstBody() const { return m_FirstBody; }
    const StepStats& GetLastStepStats() const { return m_LastStep; }
    dxWorld* GetODEWorld() const { return m_World; }
    int32_t GetQuickStepIterations() const;

    // Names a body's owner in the warnings of the step (the layer above knows its nodes); without
    // one the owner is named by its address.
    using OwnerNamer = void (*)(const INodePhysicsController* owner, char* out, size_t size);
    static void SetOwnerNamer(OwnerNamer namer);
    static void NameOwner(const INodePhysicsController* owner, char* out, size_t size);

private:
    friend class Body;
    friend class Joint;
    friend class ContactJoint;
    friend bool GuardLibraryCall(World& world, void (*call)(void* context), void* context);

    template <class T> static void LinkAtHead(T*& first, T* item);
    template <class T> static void Unlink(T*& first, T* item);
    void LinkBody(Body* body);
    void UnlinkBody(Body* body);
    void LinkJoint(Joint* joint);
    void UnlinkJoint(Joint* joint);
    // Finds the islands and steps them by the two solvers around the threshold.
    void StepIslands(float stepSize, int32_t threshold, bool quickOnly);
    int32_t FindRoot(int32_t i);
    // One call of the exact or the iterative solver under the library's check guard.
    int RunSolver(bool quick, float stepSize);
    // After a check stopped the solver: the world's working memory and job list start afresh.
    void RecoverFromLibraryCheck();
    // False, with the setting's first warning, for values that are not all finite.
    bool IsSoundSetting(uint32_t bit, const char* name, float x, float y = 0.0f, float z = 0.0f);

    dxWorld* m_World;
    struct dxThreadingImplementation* m_Threading = nullptr;
    dxJointGroup* m_ContactGroup;
    ContactJoint* m_Contacts;
    int32_t m_NumContacts = 0;

    Body* m_FirstBody = nullptr;
    Joint* m_FirstJoint = nullptr;
    int32_t m_NumBodies = 0;
    int32_t m_NumJoints = 0;
    StepStats m_LastStep;
    uint32_t m_RefusedSettings = 0; // one bit per setting warned about

    // Island search scratch, kept between steps so that a steady world allocates nothing.
    std::vector<int32_t> m_Parent;
    std::vector<int32_t> m_IslandJoints;
    std::vector<uint8_t> m_IslandEnabled;
    std::vector<Body*> m_Bodies;
    std::vector<Body*> m_Parked;
};

// Turns contacts of the collision library between the bodies into contact joints with the
// given surface: each contact's position, normal and depth; body2 may be null (the static
// world). Stops when the pool is exhausted; returns the number of joints made.
int32_t AddContactJoints(World& world, const CollisionContact* contacts, int32_t count, Body* body1,
                         Body* body2, const SurfaceParameters& surface);

// The memory of the library's solver: one engine object (the global object "Physics") hands
// every world the blocks its steps work in and counts them; at exit every block must be back.
// Worlds keep their working memory between steps (a reservation policy), so a steady world
// takes no block per step.
class SolverMemory
{
public:
    SolverMemory();
    ~SolverMemory();
    SolverMemory(const SolverMemory&) = delete;
    SolverMemory& operator=(const SolverMemory&) = delete;

    static SolverMemory* Get();

    int64_t GetNumBlocks() const;
    int64_t GetNumBytes() const;
    int64_t GetNumAllocations() const;
    // Blocks the library itself allocates through the engine's operators (bodies, joints,
    // groups, its per-thread data), as a count of calls.
    static int64_t GetNumLibraryAllocations();

    // Sets up the library's per-thread data for the calling thread, once per thread.
    static void PrepareThread();
    // Gives a world this object's memory functions and the reservation policy.
    void Attach(dxWorld* world);
};

} // namespace physics
} // namespace Vesk
