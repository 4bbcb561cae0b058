// The common base of the ragdoll controllers: the ragdoll's transform, the collision objects of
// its bodies that other objects collide with, its world box, flags, contact material and water
// state, the nodes its contacts refer to, the busy guard of collisions and the timed "virtual
// disable". It saves and restores that shared state; the concrete ragdolls append theirs.
//
// The world's physics pass drives ragdolls through the pass part (RagdollPassPart), which the
// world's ragdoll list holds and which hands every call to its ragdoll.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/ListClass.h"
#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "World/INodeRagdollController.h"

namespace Vesk
{

class NodeRagdollController;

// The ragdoll as the world's physics pass sees it (kind 3): each pass call goes to the ragdoll.
class RagdollPassPart final : public TWorldRagdollController
{
public:
    explicit RagdollPassPart(NodeRagdollController& ragdoll) : m_Ragdoll(ragdoll) {}
    NodeRagdollController& GetRagdoll() const { return m_Ragdoll; }
    // The node, collision kinds, material and template follow the ragdoll's.
    void Follow();

    // The physics pass.
    void PreparePass() override;
    void PreparePassTime(float h) override;
    bool SkipStep(float h) override;
    void PrepareStep(float h) override;
    void ApplyResults() override;
    void StepBeforeWorld(float dRagdoll) override;
    void PostStep(float dRagdoll) override;
    void GetBoneFrictions(float factors[]) const override;
    void SetBoneContacts(int32_t bone, int32_t count) override;
    bool IsActive() const override;
    void SetWaterState(const TWorldWaterState& water) override;
    void GetBox(Box3& out) const override;
    int32_t GetNumBones() const override;
    physics::Body* GetBoneBody(int32_t bone) override;
    const CollisionObject* GetBoneCollision(int32_t bone) override;
    int32_t GetCollisionShapes(const CollisionObject** out, int32_t max) override;
    // An explosion reaches the ragdoll as a radial force.
    void ApplyExplosion(const Vector3& centre, float radius, float force) override;

    // The controller's own operations, as the ragdoll answers them.
    Vector3& GetLinearVelocity(Vector3& out) const override;
    Vector3& GetAngularVelocity(Vector3& out) const override;
    void Enable(bool on) override;
    bool IsDisabled() const override;
    int32_t Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts) override;
    bool HasCollision() const override;
    void ForgetNode(INode* node) override;

private:
    NodeRagdollController& m_Ragdoll;
};

// The nodes a ragdoll's contacts refer to: three short lists; a node leaves them by the last entry
// taking its place.
struct RagdollNodeReferences
{
    static constexpr int32_t NUM_LISTS = 3;
    static constexpr int32_t LIST_SIZE = 8;

    // False when the list is full (or the list index is not one of the three).
    bool Add(int32_t list, INode* node);
    void Remove(INode* node);
    int32_t GetCount(int32_t list) const { return Count[list]; }

    INode* Nodes[NUM_LISTS][LIST_SIZE] = {};
    int32_t Count[NUM_LISTS] = {};
};

class NodeRagdollController : public INodeRagdollController, public ListStruct, public IVirtualDisablable
{
public:
    static constexpr int32_t CLASS_ID = 3;
    static constexpr int32_t MAX_COLLIDERS = 20;
    // The bytes of the shared save record.
    static constexpr uint32_t SAVE_SIZE = 64 + 16 + 12 + 4 + 4 + 4 + 24;

    enum : uint32_t
    {
        F_ENABLED = 0x1,
        F_LOADED = 0x2,
        F_IN_WATER = 0x4,
        F_VIRTUALLY_DISABLED = 0x8,
        F_SPECIAL_WATER = 0x20,
    };

    // The water the ragdoll is in (16 bytes, from the physics manager's memory).
    struct WaterState
    {
        float SurfaceHeight;
        float Factor; // kept at 0.8
        float VolumeFactor1;
        float VolumeFactor2;
    };

    NodeRagdollController();
    ~NodeRagdollController() override;

    // ---- INodeController ----
    void SetNode(INode* node) override;
    // The shared record; false at the first write that fails.
    bool Save(ISave& save) override;
    // The shared record; nothing changes unless the whole record was read.
    bool Load(ILoad& load) override;
    void SetTransform(const Matrix4& m) override;
    void SetPosition(const Vector3& position) override;
    // The controlled node is forgotten only when it is that node; the node leaves the references
    // in any case.
    void ForgetNode(INode* node) override;

    // ---- INodePhysicsController ----
    Vector3& GetLinearVelocity(Vector3& out) const override
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return out;
    }
    Vector3& GetAngularVelocity(Vector3& out) const override
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return out;
    }
    void Enable(bool on) override;
    bool IsDisabled() const override { return (m_Flags & F_ENABLED) == 0; }
    // The other object's contacts against each body's collision object in turn, under the busy
    // guard, each limited to the room left; the other's body first.
    int32_t Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts) override;
    bool HasCollision() const override { return m_NumColliders != 0; }
    CollisionObject** GetCollisionSlot() override { return m_Colliders; }

    // ---- INodeRagdollController ----
    bool IsLoadState() const override { return (m_Flags & F_LOADED) != 0; }
    bool IsInWater() const override { return (m_Flags & F_IN_WATER) != 0; }

    // ---- The ragdoll loop's operations (the physics pass, through the pass part) ----
    // While enabled the awake time grows; then UpdateColliders.
    virtual void UpdateAwakeTime(float dt);
    // In water: ApplyWaterForces.
    virtual void UpdateWater(float dt);
    virtual void HookA(uintptr_t argument) { (void)argument; }
    virtual bool ShouldSkipStep(float dt)
    {
        (void)dt;
        return false;
    }
    virtual bool HookB(uintptr_t argument)
    {
        (void)argument;
        return false;
    }
    // Copies a ten-word material record (null is refused).
    virtual void SetMaterial(const PhysicsMaterialParams* m);
    virtual void HookC(uintptr_t argument) { (void)argument; }
    virtual void HookD(uintptr_t argument) { (void)argument; }
    virtual void HookE(uintptr_t argument) { (void)argument; }
    virtual void PreStep() = 0;
    virtual void Step(float dt) = 0;
    virtual void HookF(uintptr_t argument) { (void)argument; }
    // The human ragdoll recomputes its box and its colliders' transforms here.
    virtual void UpdateColliders() {}
    virtual void ApplyPose(const Matrix4& m) { NodeRagdollController::SetTransform(m); }
    virtual void NotifyListener() {}
    virtual void ApplyWaterForces(float dt) { (void)dt; }
    virtual void DoEnable() {}
    virtual void DoDisable() {}
    // The human ragdoll reads ph_rdollbc here.
    virtual void HookG(uintptr_t argument) { (void)argument; }
    // In each fixed step of the ragdoll world: before it integrates (the world's contacts of the
    // bodies are made) and after (under the world lock).
    virtual void StepBodies(float dt) { (void)dt; }
    virtual void AfterWorldStep(float dt) { (void)dt; }
    // The bodies' friction factors for their world contacts, and the contacts each one had.
    virtual void GetBodyFrictions(float factors[]) const { (void)factors; }
    virtual void SetBodyContacts(int32_t body, int32_t count)
    {
        (void)body;
        (void)count;
    }

    // ---- IVirtualDisablable ----
    bool IsVirtuallyDisabled() const override { return (m_Flags & F_VIRTUALLY_DISABLED) != 0; }
    // Nothing on a disabled ragdoll; else disables it (unless it is so already) for the seconds.
    void VirtualDisable(float seconds) override;
    // Counts the timer down while virtually disabled and enables the ragdoll when it runs out.
    void UpdateVirtualDisable(float dt) override;

    // The water the ragdoll's box is in (the pass calls it each step).
    void SetWaterState(bool inWater, float surfaceHeight, bool special, float factor1, float factor2);

    uint32_t GetFlags() const { return m_Flags; }
    int32_t GetCollisionKindsMask() const { return m_Mask; }
    int32_t GetNumColliders() const { return m_NumColliders; }
    const Box3& GetBox() const { return m_Box; }
    const WaterState* GetWaterState() const { return m_WaterState; }
    const PhysicsMaterialParams& GetOwnMaterial() const { return m_OwnMaterial; }
    float GetDisableTimer() const { return m_DisableTimer; }
    float GetAwakeTime() const { return m_AwakeTime; }
    RagdollNodeReferences& GetNodeReferences() { return m_NodeReferences; }
    RagdollPassPart& GetPassPart() { return m_PassPart; }

protected:
    int32_t m_NumColliders = 0;
    CollisionObject* m_Colliders[MAX_COLLIDERS] = {};
    Box3 m_Box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    // Read on the main thread (the wake rule asks IsDisabled) while the physics thread sets and
    // clears its bits: every change is one atomic read-modify-write.
    std::atomic<uint32_t> m_Flags{0};
    PhysicsMaterialParams m_OwnMaterial;
    WaterState* m_WaterState = nullptr;
    RagdollNodeReferences m_NodeReferences;
    float m_DisableTimer = 0.0f;
    float m_AwakeTime = 0.0f;
    // Held while another object collides with the bodies, and by the concrete ragdoll while it
    // changes its colliders.
    volatile int32_t m_Busy = 0;

private:
    RagdollPassPart m_PassPart{*this};
};

} // namespace Vesk
