// The std physics controller: the simple dynamic collider that characters and the player move
// with. It simulates no body: it keeps a box (and the ellipsoid inside it) around its node, the
// motion its owner asks for, a fall factor, a timed push (impulse), the shift by which other
// characters pushed it, the area triggers its node is in, and a cylinder through which others
// collide with it. The world's standard movement moves it once per frame on the main thread.
#pragma once

#include <cstdint>

#include "Collision/Collision.h"
#include "Math/Vector4.h"
#include "World/INodeController.h"
#include "World/INodePhysicsController.h"
#include "World/IPhysicsCallback.h"

namespace Vesk
{

class IAreaTrigger;
class INode;
class RenderServer;
class DebugOutputDevice;
class NodePhysicsController;
template <class T> class TDebugOutput;

// The controllers' overlay; null before the global objects are built and after they go.
TDebugOutput<NodePhysicsController>* GetNodePhysicsControllerOutput();

// Bits of NodePhysicsController::m_Flags.
struct NodePhysicsFlags
{
    enum : uint32_t
    {
        Simulate = 0x1,                   // the step moves the node
        Gravity = 0x2,                    // gravity, collision and movement apply
        Collide = 0x4,                    // the node collides with the world
        StandingGround = 0x8,             // the node stood on something after its last step
        Impulse = 0x10,                   // a timed push is running
        WasStandingGround = 0x20,         // the ground state last told to the notify client
        AreaAtPosition = 0x40,            // the world finds the node's room at its position
        TriggersDirty = 0x80,             // moved from outside: the area triggers are re-evaluated
        Shifted = 0x100,                  // m_Shift holds an offset
        Pushable = 0x200,                 // other characters may push the node
        ChangeDynamicPosition = 0x400,    // m_DynamicPosition was set this frame
        PendingShape = 0x800,             // a new shape waits to be applied
        PressizeTesting = 0x2000,         // precise ground test, box enlarged by 0.15
        SimulateDisabled = 0x4000,        // asleep
        DisabledDynamicCollider = 0x8000, // nothing collides with the node
        BlockByStd = 0x10000,             // other characters block the motion instead of deflecting it
    };
};

// Movement modes, the high half of m_StepState.
enum : uint32_t
{
    PM_MODE_VELOCITY = 1,
    PM_MODE_SHIFT = 2,
    PM_MODE_DYNAMIC = 4,
    PM_MODE_MASK = 0xFFFF,
};

// Four-character codes the controller sends to its notify client (first character highest).
enum : uint32_t
{
    NPC_NOTIFY_GROUND = 0x50475244,      // 'PGRD': standing began (1) or ended (0)
    NPC_NOTIFY_TOUCH = 0x54415453,       // 'TATS': may this node be pushed?
    NPC_NOTIFY_TOUCH_BLOCKED = 0x54415442, // 'TATB': the same, asked for a mover that is stuck
};

// The owner's receiver of the controller's notifications; the questions are answered through
// result.
class INodePhysicsNotify
{
public:
    virtual void OnPhysicsNotify(uint32_t code, uintptr_t argument, bool* result) = 0;
    virtual ~INodePhysicsNotify() = default;
};

// The world lists it through its controller link.
class NodePhysicsController : public INodeController, public IPhysicsCallback
{
public:
    static constexpr int32_t CLASS_ID = 1; // the physics manager's NODECTRL_CLASSID_PHYSICS_STD
    static constexpr int32_t MAX_TRIGGERS = 8;
    static constexpr int32_t MAX_TOUCHED = 4;

    NodePhysicsController();
    ~NodePhysicsController() override;

    // With a node, the controller takes the node's world matrix.
    void SetNode(INode* node) override;
    // The save record 'NPSC' (version 256, 404 bytes); false when the writer reports an error.
    bool Save(ISave& save) override;
    // False on another tag or version (nothing further is read) or a short record; nothing
    // changes unless the whole record was read. A pending size is applied after the read.
    bool Load(ILoad& load) override;
    static constexpr uint32_t SAVE_TAG = 0x4E505343; // 'NPSC'
    static constexpr uint32_t SAVE_VERSION = 256;
    static constexpr uint32_t SAVE_SIZE = 404;
    // The new position and rotation; the dynamic transform follows and the triggers are dirty.
    void SetTransform(const Matrix4& m) override;
    void SetPosition(const Vector3& position) override;
    void ForgetNode(INode* node) override { (void)node; }
    // The other object's contacts against this controller's collider (the other's body first);
    // 0 while the dynamic collider is disabled.
    virtual int32_t Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts);

    // IPhysicsCallback: waking clears SimulateDisabled; releasing does nothing.
    bool ActivatePhysics() override;
    void DeactivatePhysics() override {}

    // Area triggers, in entry order; the sum of their addresses tells a changed set at a glance.
    int32_t ClearTriggers();
    bool AddTrigger(IAreaTrigger* trigger);
    // The number of entries that stood behind the removed one.
    int32_t RemoveTrigger(int32_t index);
    int32_t GetNumTriggers() const { return m_NumTriggers; }
    IAreaTrigger* GetTrigger(int32_t i) const { return m_Triggers[i]; }
    uintptr_t GetTriggerSum() const { return m_TriggerSum; }

    void SetWasStandingGround(bool on);
    // Moves the dynamic target by delta (horizontal deltas only), the shift it gives kept within
    // ph_vs_max; wakes the controller.
    void ChangeDynamicPosition(const Vector3& delta);
    void SetControlWeight(float weight) { m_ControlWeight = weight; }
    void SetExTestSphere(float offset, float radius)
    {
        m_ExTestSphereOffset = offset;
        m_ExTestSphereRadius = radius;
    }
    // The box the step sweeps: the shape's box stretched along m_Motion.
    Box3& GetBoundingBox(Box3& out) const;
    // The shape's box alone: centre at the node plus both offsets, half sizes the extents (the
    // pending ones where larger, 0.15 more with precise testing).
    Box3& GetShapeBox(Box3& out) const;
    void ResetShift();
    Vector3 SyncDynamicPosition();
    Vector3& GetUnshiftedPosition(Vector3& out) const;
    void SetShift(const Vector3& shift);
    // Per component the larger magnitude wins; the vertical one only by a value of at least 0.
    void AddCarryVelocity(const Vector3& velocity);
    void GetDynamicCollisionObject(CollisionObject& out, Matrix4& scratch) const;
    bool IsShiftBeyondLimit() const;
    // The push's displacement for a step of dt, fading over the push duration.
    Vector3& GetPushOffset(Vector3& out, float dt);
    // Starts a push of velocity over duration seconds (0: it does not fade).
    void StartPush(const Vector3& velocity, float duration);
    void UpdateDynamicTransform();
    void SetSize(const Vector3& extents, float radius, const Vector3* centre, bool applyNow);
    void ApplyPendingSize();
    void ClearBlockers(INode** nodes, int32_t count);
    void AddBlocker(INode* node);
    int32_t GetNumBlockers() const { return m_NumTouched; }
    INode* GetBlocker(int32_t i) const { return m_Touched[i]; }

    // The overlay's drawing of this controller ("ph_draw_node_physics_controller").
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);

    // The node's position as the controller sees it: the node's world translation, or the
    // controller's own position without a node.
    Vector3 GetNodePosition() const;
    const CollisionGeomCylinder& GetCylinder() const { return m_Cylinder; }

    // ---- State (read and written by the world's standard movement) ----
    Vector3 m_Motion{0.0f, 0.0f, 0.0f};        // the displacement asked for the next step
    Vector3 m_RotationDelta{0.0f, 0.0f, 0.0f}; // radians about X, Y and Z for the next step
    Vector3 m_CarryVelocity{0.0f, 0.0f, 0.0f}; // from moving bodies touched, per second
    Vector3 m_FrameMotion{0.0f, 0.0f, 0.0f};   // m_Motion as the frame began
    float m_StepHeight = 4.0f;
    float m_SlopeLimit = 0.8f;
    float m_StandSlopeLimit = 0.7f;
    uint32_t m_CollectMask = 3;
    float m_FallAccel = 2.0f;
    float m_FallFactorMax = 10.0f;
    float m_FallFactorStart = 1.0f;
    float m_FallFactor = 1.0f;
    Vector3 m_DynamicPosition{0.0f, 0.0f, 0.0f};
    Vector3 m_Shift{0.0f, 0.0f, 0.0f};
    uint32_t m_StepState = 0xFFFFFFFFu;
    uint32_t m_Reserved2 = 0;
    Vector3 m_NewPosition{0.0f, 0.0f, 0.0f};
    Quaternion m_NewRotation = Quaternion::IDENTITY;
    int32_t m_IdleSteps = 0;
    float m_StuckTime = 0.0f;
    uint32_t m_Flags = 0x207;
    Vector3 m_Extents{0.0f, 0.0f, 0.0f};
    Vector3 m_ShapeOffset{0.0f, 0.0f, 0.0f};
    Vector3 m_CenterOffset{0.0f, 0.0f, 0.0f};
    Vector3 m_ImpulseVelocity{0.0f, 0.0f, 0.0f};
    float m_ImpulseDuration = 1.0f;
    float m_ImpulseElapsed = 0.0f;
    int32_t m_LastSurface = 0;
    uint32_t m_TriggerMask = 0;
    INodePhysicsNotify* m_NotifyClient = nullptr;
    uint32_t m_Reserved3 = 0;
    float m_ControlWeight = 0.25f;
    float m_ExTestSphereOffset = 0.0f;
    float m_ExTestSphereRadius = 0.0f;
    // The node's physics template (collision masks); null: the node collides with everything.
    const PhysicsTemplateParams* m_Template = nullptr;
    Matrix4 m_SavedMatrix = Matrix4::IDENTITY;
    Vector3 m_PendingExtents{0.0f, 0.0f, 0.0f};
    float m_PendingRadius = 0.0f;
    Vector3 m_PendingOffset{0.0f, 0.0f, 0.0f};
    Vector3 m_DynamicOffset{0.0f, 0.0f, 0.0f};

private:
    // Calls f(pointer, words) for each field of the save record after its tag and version.
    template <class F> void VisitSavedFields(F&& f);

    IAreaTrigger* m_Triggers[MAX_TRIGGERS] = {};
    uintptr_t m_TriggerSum = 0;
    uint8_t m_NumTriggers = 0;
    INode* m_Touched[MAX_TOUCHED] = {};
    uint8_t m_NumTouched = 0;
    CollisionGeomCylinder m_Cylinder;
    bool m_OverlayPressizeSeen = false; // the overlay's precise-testing switch as last applied
    Matrix4 m_DynamicTransform = Matrix4::IDENTITY;
    CollisionObject m_DynamicCollisionObject;
    CollisionObject m_CollisionObject2;
};

} // namespace Vesk
