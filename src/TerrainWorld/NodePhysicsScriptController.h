// Scripted motion: the motion description a scripted node follows (constant or periodic
// velocities, position and rotation curves, callbacks, a pivot or an axis, floating on the
// ocean) and the listener that hears of a physics controller's state changes.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

class INode;
class AnimationTrack;
class OceanParams;

// The time record handed to the motion callbacks.
struct MoveScriptTime
{
    float ScriptTime; // the curve time, which stops while the body is blocked
    float RunTime;    // since the script was started
    float TimeStep;
};

// Fills or adjusts three floats (a position, three Euler angles or a velocity).
using MoveScriptCallback = void (*)(void* userData, const MoveScriptTime* time, float* values);

// One motion description, copied whole (16 four-byte words).
struct MoveScript
{
    enum : uint32_t
    {
        F_USE_ANGULAR_VELOCITY = 0x1,
        F_USE_LINEAR_VELOCITY = 0x2,
        F_USE_PIVOT = 0x4,
        F_USE_AXIS = 0x8,
        F_USE_LINEAR_PERIOD = 0x10,
        F_USE_ANGULAR_PERIOD = 0x20,
        F_USE_OCEAN = 0x40,
        F_USE_POSITION_CURVE = 0x80,
        F_USE_ROTATION_CURVE = 0x100,
        F_ALIGN_TO_PATH_BANKED = 0x200,
        F_ALIGN_TO_PATH = 0x400,
        F_RELATIVE_POSITION = 0x800,
        F_RELATIVE_ROTATION = 0x1000,
        F_LOOP_POSITION_CURVE = 0x2000,
        F_LOOP_ROTATION_CURVE = 0x4000,
        F_USE_LINEAR_VELOCITY_CALLBACK = 0x8000,
        F_USE_ANGULAR_VELOCITY_CALLBACK = 0x10000,
        F_USE_POSITION_CALLBACK = 0x20000,
        F_USE_ROTATION_CALLBACK = 0x40000,
    };

    uint32_t Flags;
    Vector3 Pivot;           // world point the body turns about (F_USE_PIVOT)
    Vector3 Axis;            // world unit direction of the turning axis (F_USE_AXIS)
    Vector3 AngularVelocity; // radians per second
    Vector3 LinearVelocity;  // units per second
    union
    {
        AnimationTrack* RotationCurve; // a quaternion track
        float AngularPeriod;           // seconds
        MoveScriptCallback AngularCallback;
    };
    union
    {
        AnimationTrack* PositionCurve; // a point track
        float LinearPeriod;            // seconds
        MoveScriptCallback LinearCallback;
    };
    union
    {
        void* UserData; // handed to the callbacks
        struct
        {
            uint8_t OceanLinearGain; // 0..255
            uint8_t OceanAngularGain;
            uint8_t OceanUnused[2];
        };
    };
};

// The listener of a physics controller's state changes; each call takes the node and one more
// argument.
class IPhysicsNotification
{
public:
    virtual void OnPhysicsStarted(INode* node, uintptr_t argument) = 0;
    virtual void OnPhysicsStopped(INode* node, uintptr_t argument) = 0;
    virtual void OnPhysicsLocked(INode* node, uintptr_t argument) = 0;
    virtual void OnPhysicsUnlocked(INode* node, uintptr_t argument) = 0;
    virtual void OnPhysicsContact(INode* node, uintptr_t argument) = 0;
    // A contact of the pass with the node it touched (null for the ground) and the speed along the
    // contact's normal; a listener that keeps only the node's hears OnPhysicsContact.
    virtual void OnPhysicsContactWith(INode* node, INode* other, float strength)
    {
        (void)other;
        (void)strength;
        OnPhysicsContact(node, 0);
    }

protected:
    ~IPhysicsNotification() = default;
};

// A node moved along its motion description instead of by the solver: it integrates its own
// pose from the script's velocities, stops while a contact faces its motion, and tells its
// listener when it starts, stops, is locked and unlocked.
class NodePhysicsScriptController final : public TWorldScriptController, public PhysicsCollisionController
{
public:
    enum : uint32_t
    {
        STATE_STARTED = 0x1,
        STATE_PAUSED = 0x2,
        STATE_OWN_GEOMETRY = 0x4,
        STATE_BLOCKED = 0x8,
        STATE_AUTO_SLEEP = 0x10,
        STATE_SEEN = 0x20,    // the pass's SCRIPT_VISIBLE
        STATE_COLLIDE = 0x40, // the pass's SCRIPT_COLLIDES
        STATE_OWN_MATERIAL = 0x80,
        STATE_OWN_TEMPLATE = 0x100,
        NOTIFY_LOCKED = 0x200,
        NOTIFY_UNLOCKED = 0x400,
        NOTIFY_STOPPED = 0x800,
        NOTIFY_STARTED = 0x1000,
        STATE_TIME_RESTORED = 0x2000,
    };
    static constexpr int32_t MAX_CONTACTS = 8;

    NodePhysicsScriptController();
    ~NodePhysicsScriptController() override;

    bool InitializeBody(PhysicsMaterialParams* material, CollisionGeom* geometry, PhysicsTemplateParams* physicsTemplate,
                        const TPhysicsManager::ShapeParams& shape, const Matrix4& world);
    bool Initialize(PhysicsMaterialParams* material, int32_t shapeId, PhysicsTemplateParams* physicsTemplate,
                    float scale, INode* node, const float* shapeBox = nullptr);

    // ---- Control ----
    void SetScript(const MoveScript& script);
    void SetNotification(IPhysicsNotification* notification);
    // With a script it is set first; without one the script is cleared.
    void Start(const MoveScript* script);
    void Stop();
    void Pause();
    void Resume();

    // ---- The controller interface ----
    void ForgetNode(INode* node) override;
    Vector3& GetLinearVelocity(Vector3& out) const override;
    Vector3& GetAngularVelocity(Vector3& out) const override;
    Vector3& GetPointVelocity(const Vector3& point, Vector3& out) const override;
    void Enable(bool on) override;
    bool IsDisabled() const override;
    // A scripted body is never pushed.
    void PushAtPoint(const Vector3&, const Vector3&, float, float) override {}
    void Push(const Vector3&, const Vector3&, float) override {}
    void ReleaseCollision() override {}
    void SetCollision(CollisionObject* collision) override;
    bool SaveState(void* buffer) override;
    bool LoadState(const void* state, uint32_t size) override;
    int32_t GetStateSize() const override;

    // ---- The world's pass ----
    bool TestWake(float dt) override { return TestIdle(dt); }
    bool TestIdle(float dt);
    void GetSweptBox(float dt, Box3& out) override;
    void BeginContacts() override { m_NumContacts = 0; }
    void OnBlockingContact(const WorldContact& contact) override { AddContact(contact.Position, contact.Normal); }
    void AddContact(const Vector3& position, const Vector3& normal);
    void PreStep(float dt) override;
    void Step(float dt) override;
    void BuildContacts(float dt) override;

    // A contact event of the pass reaches the listener, with the node touched (null for the
    // ground) and the contact's normal speed.
    void NotifyContact(INode* other, float strength);

    // The overlay's lines of this controller.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);

    // ---- Queries ----
    uint32_t GetState() const { return m_ScriptFlags; }
    const MoveScript& GetScript() const { return m_Script; }
    const Vector3& GetPosition() const { return m_Position; }
    const Quaternion& GetOrientation() const { return m_Orientation; }
    float GetScriptTime() const { return m_ScriptTime; }
    float GetRunTime() const { return m_RunTime; }
    int32_t GetNumContacts() const { return m_NumContacts; }
    const float* GetPathOffset() const { return m_PathOffset; }
    const float* GetOceanData() const { return m_OceanData; }
    void SetAutoSleep(bool on);
    void SetCollide(bool on);

private:
    struct Contact
    {
        Vector3 Position;
        Vector3 Normal;
    };

    void ComputeVelocities(float dt);
    // The ocean's part of the velocities: adds the vertical correction to v, returns the tilt.
    Vector3 FloatOnWaves(const OceanParams& ocean, float time, Vector3& v) const;
    void ReleaseCurves();
    void ComputePathOffset();
    Quaternion PathFrame(float t, bool banked) const;
    Quaternion CurveRotation(float t) const;
    void FreeBlock(void*& block);

    PhysicsMaterialParams m_MaterialRecord{0.5f, 0.2f, 0.3f, 1.0f, 1.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
    PhysicsTemplateParams m_TemplateRecord{};
    Contact* m_Contacts = nullptr;
    int32_t m_NumContacts = 0;
    int32_t m_NumAllocatedContacts = 0;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Quaternion m_Orientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_LinearVelocity{0.0f, 0.0f, 0.0f};
    Vector3 m_AngularVelocity{0.0f, 0.0f, 0.0f};
    MoveScript m_Script{};
    float m_RunTime = 0.0f;
    float m_ScriptTime = 0.0f;
    float m_IdleTime = 0.0f;
    Vector3 m_LocalPivot{0.0f, 0.0f, 0.0f};
    Vector3 m_LocalAxis{0.0f, 0.0f, 0.0f};
    IPhysicsNotification* m_Notification = nullptr;
    float* m_OceanData = nullptr;  // 9 floats
    float* m_PathOffset = nullptr; // position, rotation (x, y, z, w)
    mutable volatile int32_t m_ScriptLock = 0;
    mutable volatile int32_t m_VelocityLock = 0;
    uint32_t m_ShapeKind = 0;
};

class TWorldModel;
class TerrainWorld;
struct MotionPhysicsInit;

// The motion description of a world model's motion init record (its tracks from the world's
// motion tracks); false, with a warning, for a kind or a track the record cannot have.
bool MakeMoveScript(const MotionPhysicsInit& init, TerrainWorld& world, MoveScript& out);
// A world model's scripted controller from its motion record, started and attached to the model;
// false when it cannot be made.
bool CreateWorldModelScript(TWorldModel& model, TPhysicsManager& manager);

} // namespace Vesk
