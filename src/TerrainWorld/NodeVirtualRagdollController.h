// The virtual ragdoll: a ragdoll that is not simulated. At set-up it takes the pose the
// character's skeleton has, and over a blend time turns every bone towards the pose of an
// animation (played between a start and an end time, optionally looping), writing the result
// into the skeleton at each update. It keeps the human ragdoll's bodies and colliders, placed from
// the posed skeleton, so that other objects still collide with the figure; its bodies never move
// on their own. When the character returns to its animation, BlendSkeleton blends the stored pose
// against the live one.
//
// Threads. UpdateAnimation, SyncSkeleton and BlendSkeleton run on the main thread. The body
// matrices they derive from the skeleton change under the base's busy counter (which guards the
// colliders); the physics thread hands them to the bodies before the ragdoll world steps, under
// the same counter.
#pragma once

#include <cstdint>
#include <vector>

#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/NodeVirtualRagdollTiming.h"

namespace Vesk
{

class NodeVirtualRagdollController : public NodeHumanRagdollCtrl
{
public:
    static constexpr int32_t CLASS_ID = 9;
    static constexpr uint32_t NOTIFY_EVENT = VirtualRagdollTiming::NOTIFY_EVENT; // 'VRGN'
    // A saved record of more bones than this is damaged (skeletons are far smaller).
    static constexpr int32_t MAX_SAVED_BONES = 4096;

    enum : uint32_t
    {
        VF_BLENDING = 0x1,     // blending against the live animation has begun
        VF_NOT_BLENDING = 0x2, // cleared when that blending begins
        VF_LOOPING = 0x8,
    };

    // One per skeleton bone.
    struct BoneRecord
    {
        // The bone relative to its parent at set-up (the stored pose).
        Vector3 Position{0.0f, 0.0f, 0.0f};
        Quaternion Rotation = Quaternion::IDENTITY;
        uint32_t Word = 0;
        // The animation's pose of the bone.
        Vector3 AnimPosition{0.0f, 0.0f, 0.0f};
        Quaternion AnimRotation = Quaternion::IDENTITY;
        // The bone's last skinning matrix.
        Matrix4 Skinning = Matrix4::IDENTITY;
        // Kept across saves.
        Matrix4 Second = Matrix4::IDENTITY;
    };

    NodeVirtualRagdollController();
    ~NodeVirtualRagdollController() override;

    // The human ragdoll's set-up, after the stored and the animation poses are taken from the
    // skeleton (setup.Animation: what to play; without one the set-up pose stays). False, with a
    // warning, for a model without a skeleton or bones.
    bool Initialize(const RagdollSetup& setup) override;

    // The human ragdoll's record, then this controller's. Load (the human ragdoll's) reads both
    // before anything changes: a short or damaged record of either leaves the whole controller
    // as it was. A record of more bones than the skeleton has keeps the first ones and skips the
    // rest.
    bool Save(ISave& save) override;

    // The bodies join the ragdoll world only as colliders: they are disabled and follow the pose.
    void EnterPhysicsWorld(physics::World* world) override;

    // ---- Not simulated ----
    Vector3& GetLinearVelocity(Vector3& out) const override { return out; }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out; }
    void Enable(bool on) override { (void)on; }
    bool IsDisabled() const override { return true; }
    bool IsLoadState() const override { return false; }
    bool GetMeshTransform(int32_t meshId, const Vector3& point, Matrix4& out) override
    {
        (void)meshId;
        (void)point;
        (void)out;
        return true;
    }
    const void* GetSavedState() override { return nullptr; }
    int32_t GetNumInterpolated() const override { return 0; }
    void SaveInterpolated(RagdollInterpolationSnapshot* snapshot) override { (void)snapshot; }
    void LoadInterpolated(const RagdollInterpolationSnapshot* snapshot) override { (void)snapshot; }
    void SetFrozen(bool frozen) override { (void)frozen; }

    // ---- Posing ----
    // Advances the clock and poses the skeleton between the stored and the animation pose; the
    // collision listener gets 'VRGN' once the notify time has passed.
    void UpdateAnimation(float dt, bool force) override;
    // The per-frame step the world gives each virtual ragdoll of its list once the frame is drawn
    // (force false): the animation advanced by the frame's time.
    void FrameUpdate(float dt, bool force) { UpdateAnimation(dt, force); }
    // The bone records' skinning matrices into the skeleton, the meshes after them.
    void SyncSkeleton(bool force) override;
    // weight 1: the stored pose placed by sourceTransform; 0: the live animation's pose placed by
    // destTransform.
    void BlendSkeleton(const Matrix4* sourceTransform, const Matrix4* destTransform,
                       const Matrix4* inversedBlendedTransform, float weight) override;
    // The node back to the transform it had at set-up.
    void RestoreTransform() override;

    // ---- The ragdoll pass ----
    // The posed body matrices to the bodies, before the ragdoll world steps.
    void PreStep() override;
    // The bodies do not move: nothing to read back.
    void AfterWorldStep(float dt) override { (void)dt; }

    // ---- Overlay ----
    // A red marker at the node, a green one where the skeleton puts the torso body.
    void DrawDebug();
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);
    // Where the skeleton puts the torso body (world).
    Vector3 GetTorsoPoint() const;

    // ---- Queries ----
    int32_t GetNumBoneRecords() const { return int32_t(m_BoneRecords.size()); }
    const BoneRecord& GetBoneRecord(int32_t i) const { return m_BoneRecords[size_t(i)]; }
    BoneRecord& GetBoneRecord(int32_t i) { return m_BoneRecords[size_t(i)]; }
    const VirtualRagdollTiming& GetTiming() const { return m_Timing; }
    uint32_t GetVirtualFlags() const { return m_VirtualFlags; }
    const Matrix4& GetBaseMatrix() const { return m_BaseMatrix; }
    const Matrix4& GetSetupTransform() const { return m_SetupTransform; }

protected:
    bool ReadDerivedItems(ILoad& load) override;
    void ApplyDerivedItems() override;

private:
    // This controller's items of a record being loaded, read and not yet applied.
    struct PendingLoad
    {
        std::vector<Matrix4> Matrices; // per kept bone: the second matrix, the skinning matrix
        float Floats[9] = {};
        Matrix4 Base = Matrix4::IDENTITY;
        Matrix4 SetupTransform = Matrix4::IDENTITY;
        uint32_t Flags = 0;
        bool Ready = false;
    };

    // The skeleton's current local pose into the records' animation pose.
    void TakeAnimationPose();
    // The skeleton between the stored (0) and the animation pose (1).
    void PoseWithWeight(float w);
    // The body matrices from the posed skeleton (and the bodies, outside a world).
    void BodiesFromSkeleton();
    SkeletonContext* Skeleton0() const;

    std::vector<BoneRecord> m_BoneRecords;
    VirtualRagdollTiming m_Timing;
    Matrix4 m_BaseMatrix = Matrix4::IDENTITY;
    Matrix4 m_SetupTransform = Matrix4::IDENTITY;
    uint32_t m_VirtualFlags = VF_NOT_BLENDING;
    // Scratch of TakeAnimationPose: the animated bones' model matrices.
    std::vector<Matrix4> m_AnimationModels;
    // Set when the body matrices changed since the physics thread last placed the bodies.
    bool m_BodiesMoved = false;
    PendingLoad m_PendingLoad;
};

// The virtual ragdolls' debug overlay ("ph_draw_node_virtual_ragdoll_controller"); null before the
// program's global objects are built.
TDebugOutput<NodeVirtualRagdollController>* GetVirtualRagdollDebugOutput();

} // namespace Vesk
