// The interface of every ragdoll controller (the human ragdoll that simulates ten bodies joined at
// nine joints, and the virtual ragdoll that poses the skeleton towards an animation), and the
// ragdoll template: the ten bodies' shapes and masses, the joint anchors, the automatic sleep rule
// and the ragdoll's box, filled from a character template's "Ragdoll" block.
#pragma once

#include <cstdint>

#include "Math/Vector4.h"
#include "World/INodePhysicsController.h"

namespace Vesk
{

class INode;
class IWorld;
class IMessageListener;
class VScriptBlock;
class VmfModelContext;
struct RagdollInitializeState;

// ---- The ragdoll template --------------------------------------------------------------------

// A box body (the torso): its centre's offset and its full side lengths along x, y and z.
struct RagdollBoxBody
{
    int32_t Id;
    Vector3 Offset;
    Vector3 Sides;
};

// A sphere body (the head).
struct RagdollSphereBody
{
    int32_t Id;
    Vector3 Offset;
    float Radius;
};

// A limb body (the arms and legs): a capsule of a length and radius along axis 0, 1 or 2 (x, y, z).
struct RagdollLimbBody
{
    int32_t Id;
    Vector3 Offset;
    float Length;
    float Radius;
    uint16_t Axis;
};

// The nine joints, in the order of RagdollTemplate::Anchors.
enum RagdollJoint : int32_t
{
    RAGDOLL_JOINT_NECK = 0,
    RAGDOLL_JOINT_SHOULDER_LEFT,
    RAGDOLL_JOINT_SHOULDER_RIGHT,
    RAGDOLL_JOINT_ELBOW_LEFT,
    RAGDOLL_JOINT_ELBOW_RIGHT,
    RAGDOLL_JOINT_KNEE_LEFT,
    RAGDOLL_JOINT_KNEE_RIGHT,
    RAGDOLL_JOINT_HIP_LEFT,
    RAGDOLL_JOINT_HIP_RIGHT,
    RAGDOLL_NUM_JOINTS
};

// What LoadRagdollTemplate fills, in the order it is laid out. The limb masses are per pair and
// stand after the bodies they belong to.
struct RagdollTemplate
{
    static constexpr int32_t NUM_EXTRA_IDS = 5;

    int32_t NumInterpolated; // the character template fills it
    float BaseFrame;
    float PutRagdollFrame;
    float PutRagdollFps;
    RagdollBoxBody Torso;
    float TorsoMass;
    RagdollSphereBody Head;
    float HeadMass;
    RagdollLimbBody UpperLeftArm;
    RagdollLimbBody UpperRightArm;
    RagdollLimbBody ForeLeftArm;
    RagdollLimbBody ForeRightArm;
    float UpperArmMass;
    float ForeArmMass;
    RagdollLimbBody HipLeft;
    RagdollLimbBody HipRight;
    RagdollLimbBody CalfLeft;
    RagdollLimbBody CalfRight;
    float HipMass;
    float CalfMass;
    Vector3 Anchors[RAGDOLL_NUM_JOINTS];
    float AutoDisableTime;
    int32_t AutoDisableSteps;
    float AutoDisableLinearVelocity;
    float AutoDisableAngularVelocity;
    Vector3 BoxMin;
    Vector3 BoxMax;
    // Bodies for which the human ragdoll computes extra transforms; -1 for none.
    int32_t ExtraIds[NUM_EXTRA_IDS];
};

// A skeleton bone that follows the bodies without one of its own, by a factor.
struct RagdollInterpolatedBone
{
    int32_t Bone;
    float Factor;
};

// The set-up record of a human ragdoll, owned by the character template: the template above, the
// skeleton bones of the ragdoll's parts and the interpolated bones (RagdollTemplate's
// NumInterpolated of them), which the character template reads itself.
struct Init_HumanRagdoll
{
    static constexpr int32_t NUM_BONE_LINKS = 15;
    static constexpr int32_t MAX_INTERPOLATED = 11;

    RagdollTemplate m_RagdollInfo;
    int32_t BoneLinks[NUM_BONE_LINKS];
    RagdollInterpolatedBone Interpolated[MAX_INTERPOLATED];
};

// Fills the template from a "Ragdoll" block (null: the defaults). Missing blocks and keys keep the
// defaults; a key of the wrong value types, or a limb axis of 3 or more, is refused with a warning
// and leaves the value it would have set as it was.
void LoadRagdollTemplate(RagdollTemplate& record, const VScriptBlock* block);

// ---- The ragdoll interface -------------------------------------------------------------------

// What SaveInterpolated copies out of a ragdoll and LoadInterpolated back: the eased bones'
// progress and their start and target poses.
struct RagdollInterpolationSnapshot
{
    static constexpr int32_t MAX_BONES = Init_HumanRagdoll::MAX_INTERPOLATED + 1;
    struct Bone
    {
        float T;
        Vector3 StartPosition;
        Quaternion StartRotation;
        Vector3 TargetPosition;
        Quaternion TargetRotation;
    };
    uint16_t Finished = 0;
    int32_t NumBones = 0;
    Bone Bones[MAX_BONES] = {};
};

// What the virtual ragdoll plays: the animation's span, speed and loop, and when it tells the
// collision listener that it has arrived.
struct VirtualRagdollAnimation
{
    enum : uint32_t
    {
        F_SPEED = 0x2,  // Speed holds a value (else the animation is not played)
        F_NOTIFY = 0x4, // NotifyTime holds a value
    };
    float StartTime = 0.0f;
    float EndTime = 0.0f;
    float Speed = 0.0f;
    float BlendTime = 0.0f;
    float NotifyTime = -1.0f;
    float LoopStart = -1.0f;
    float LoopEnd = -1.0f;
    uint32_t Flags = 0;
};

// The set-up arguments of a ragdoll (Initialize): the physics template and material by name, the
// node and its world, the model context whose skeleton the ragdoll drives, the character
// template's record and, for the virtual ragdoll, its animation.
struct RagdollSetup
{
    const char* TemplateName = nullptr;
    const char* MaterialName = nullptr;
    INode* Node = nullptr;
    IWorld* World = nullptr;
    VmfModelContext* Context = nullptr;
    const Init_HumanRagdoll* Info = nullptr;
    const VirtualRagdollAnimation* Animation = nullptr;
    // The human ragdoll's start motion (copied by Initialize); null: at rest.
    const RagdollInitializeState* InitializeState = nullptr;
};

class INodeRagdollController : public INodePhysicsController
{
public:
    INodeRagdollController() = default;

    // Sixteen operations, in this order.
    virtual void UpdateAnimation(float dt, bool force)
    {
        (void)dt;
        (void)force;
    }
    virtual void SyncSkeleton(bool force) = 0;
    virtual void BlendSkeleton(const Matrix4* sourceTransform, const Matrix4* destTransform,
                               const Matrix4* inversedBlendedTransform, float weight) = 0;
    virtual bool Initialize(const RagdollSetup& setup) = 0;
    virtual bool IsLoadState() const = 0;
    virtual bool IsInWater() const = 0;
    virtual bool GetMeshTransform(int32_t meshId, const Vector3& point, Matrix4& out) = 0;
    virtual const void* GetSavedState() = 0;
    virtual int32_t GetNumInterpolated() const = 0;
    virtual void SaveInterpolated(RagdollInterpolationSnapshot* snapshot) = 0;
    virtual void LoadInterpolated(const RagdollInterpolationSnapshot* snapshot) = 0;
    // The point from which radial forces are measured; null for none.
    virtual const Vector3* GetCentre() const { return nullptr; }
    // Where the characters place the ragdoll's sounds; null for none.
    virtual const Vector3* GetReferencePosition() const { return nullptr; }
    virtual void SpareHook() {}
    // While frozen the human ragdoll stops copying its bodies into the skeleton.
    virtual void SetFrozen(bool frozen) { (void)frozen; }
    // The virtual ragdoll puts its node back to the transform it had at set-up.
    virtual void RestoreTransform() {}

    // The receiver of the ragdoll's collision events and the impact above which it is told.
    void SetCollisionListener(IMessageListener* listener, float threshold)
    {
        m_CollisionListener = listener;
        m_CollisionThreshold = threshold;
    }
    IMessageListener* GetCollisionListener() const { return m_CollisionListener; }
    float GetCollisionThreshold() const { return m_CollisionThreshold; }
    const Matrix4& GetRagdollTransform() const { return m_RagdollTransform; }
    const Quaternion& GetRagdollOrientation() const { return m_RagdollOrientation; }
    const Vector3& GetRagdollPosition() const { return m_RagdollPosition; }

protected:
    Matrix4 m_RagdollTransform = Matrix4::IDENTITY;
    Quaternion m_RagdollOrientation = Quaternion::IDENTITY;
    Vector3 m_RagdollPosition{0.0f, 0.0f, 0.0f};
    IMessageListener* m_CollisionListener = nullptr;
    float m_CollisionThreshold = 0.0f;
};

} // namespace Vesk
