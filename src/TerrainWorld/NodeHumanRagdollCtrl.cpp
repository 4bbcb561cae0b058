// The human ragdoll: construction, set-up from the character's record, masses, entering and
// leaving the ragdoll world with its joints and start motion, and the coupling of bodies and
// bones (the skeleton follows the bodies, blended with the animation on request).
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/NodeHumanRagdollMath.h"

#include <cmath>
#include <cstring>

#include "Animation/AnimCurve.h"
#include "Animation/AnimationTrack.h"
#include "Animation/Skeleton.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/INode.h"
#include "World/IWorld.h"

namespace Vesk
{

namespace
{

// The template order of the character's bone links: torso, head, upper left, upper right,
// fore left, fore right arm, left, right thigh, left, right calf, then the five extra bones.
constexpr int32_t kTemplateOfBody[NodeHumanRagdollCtrl::NUM_BODIES] = {0, 1, 2, 4, 3, 5, 6, 8, 7, 9};
// The attachments (stored order) as bone links and the bodies they ride on.
constexpr int32_t kAttachmentLink[NodeHumanRagdollCtrl::NUM_ATTACHMENTS] = {10, 13, 14, 11, 12};
// Entry i here and entry i of kAttachmentLink describe the same attachment, so the two tables must
// change together. Attachment 1, for instance, reads bone link 13 and is carried by the left
// forearm; attachment 3 reads link 11 and rides on that same forearm.
constexpr int32_t kAttachmentBody[NodeHumanRagdollCtrl::NUM_ATTACHMENTS] = {
    RAGDOLL_BODY_TORSO, RAGDOLL_BODY_FORE_LEFT_ARM, RAGDOLL_BODY_FORE_RIGHT_ARM, RAGDOLL_BODY_FORE_LEFT_ARM,
    RAGDOLL_BODY_FORE_RIGHT_ARM};
// Bodies are added to and set in the world head first, then the torso, then the limbs.
constexpr int32_t kWorldOrder[NodeHumanRagdollCtrl::NUM_BODIES] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9};

// Meant for the eight limbs. The torso and the head have records of their own and would fall into
// the default case and get the right calf's, so callers start at body 2 or sort those two out
// first, as BodyOffset does.
const RagdollLimbBody& Limb(const RagdollTemplate& t, int32_t body)
{
    switch (body)
    {
    case RAGDOLL_BODY_UPPER_LEFT_ARM:
        return t.UpperLeftArm;
    case RAGDOLL_BODY_FORE_LEFT_ARM:
        return t.ForeLeftArm;
    case RAGDOLL_BODY_UPPER_RIGHT_ARM:
        return t.UpperRightArm;
    case RAGDOLL_BODY_FORE_RIGHT_ARM:
        return t.ForeRightArm;
    case RAGDOLL_BODY_HIP_LEFT:
        return t.HipLeft;
    case RAGDOLL_BODY_CALF_LEFT:
        return t.CalfLeft;
    case RAGDOLL_BODY_HIP_RIGHT:
        return t.HipRight;
    default:
        return t.CalfRight;
    }
}

// Left and right limbs share one mass, so eight bodies need four values. As in Limb, the default
// case stands for the calves, and the torso and head masses have to be read from the template
// directly.
float LimbMass(const RagdollTemplate& t, int32_t body)
{
    switch (body)
    {
    case RAGDOLL_BODY_UPPER_LEFT_ARM:
    case RAGDOLL_BODY_UPPER_RIGHT_ARM:
        return t.UpperArmMass;
    case RAGDOLL_BODY_FORE_LEFT_ARM:
    case RAGDOLL_BODY_FORE_RIGHT_ARM:
        return t.ForeArmMass;
    case RAGDOLL_BODY_HIP_LEFT:
    case RAGDOLL_BODY_HIP_RIGHT:
        return t.HipMass;
    default:
        return t.CalfMass;
    }
}

// A bone's local matrix from its pose (bone rotations are the transposed quaternion matrices).
Matrix4 LocalMatrix(const Quaternion& q, const Vector3& p)
{
    Matrix4 m;
    q.ToMatrixTransposed(m);
    m.SetTranslationPart(p);
    return m;
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t)
{
    return a + (b - a) * t;
}

// The shared easing rule: -1 idle (at the target), 1 or more finishes, else the blend.
template <class R> bool CurrentPose(R& r, Vector3& p, Quaternion& q)
{
    // Comparing a float for equality works because -1 is a marker that is assigned as such, not
    // computed. A different negative T would fall through to the blend below and extrapolate
    // backwards from the start pose.
    if (r.T == -1.0f)
    {
        p = r.TargetPosition;
        q = r.TargetRotation;
        return false;
    }
    // True is returned once for each easing, which lets ApplyToSkeleton count finished bones. With
    // T at 0.25 the pose lies a quarter of the way to the target; with T at 1.2 the target itself
    // is returned, T becomes -1, and the next call takes the idle branch and returns false.
    if (r.T >= 1.0f)
    {
        r.T = -1.0f;
        p = r.TargetPosition;
        q = r.TargetRotation;
        return true;
    }
    p = Lerp(r.StartPosition, r.TargetPosition, r.T);
    Slerp(q, r.StartRotation, r.TargetRotation, r.T);
    return false;
}

// The difference of two random fractions, such as 0.75 - 0.5 = 0.25. It is centred on zero, stays
// within -1 and 1, and gives small values more often than large ones, so the added motion favours
// no direction.
float RandomTerm()
{
    return float(Rand()) / float(VESK_RAND_MAX) - float(Rand()) / float(VESK_RAND_MAX);
}

} // namespace

// ---- Construction ----

NodeHumanRagdollCtrl::NodeHumanRagdollCtrl()
{
    for (Matrix4& m : m_BodyMatrices)
        m = Matrix4::IDENTITY;
    for (Matrix4& m : m_Attachments)
        m = Matrix4::IDENTITY;
    // The shapes start with no extent; Initialize gives them their sizes from the character's
    // record.
    InitCollisionGeom(&m_TorsoBox);
    m_TorsoBox.Size = Vector3(0.0f, 0.0f, 0.0f);
    InitCollisionGeom(&m_Sphere);
    m_Sphere.Radius = 0.0f;
    for (CollisionGeomCylinder& c : m_Cylinders)
    {
        InitCollisionGeom(&c);
        c.Radius = 0.0f;
        c.Length = 0.0f;
        c.Axis = 2;
    }
    m_Impulses.reserve(32);
}

NodeHumanRagdollCtrl::~NodeHumanRagdollCtrl()
{
    // The owner leaves the world first; a ragdoll still in one leaves it here rather than leave
    // the world with bodies that are gone.
    if (m_World != nullptr)
        RemoveFromWorld(m_World);
}

// ---- Template access ----

int32_t NodeHumanRagdollCtrl::BodyBone(int32_t body) const
{
    // Goes from body order to template order to a skeleton index: body 3, the left forearm, reads
    // BoneLinks[4]. Before set-up the result is -1. The body number itself is not checked and must
    // be below NUM_BODIES.
    return m_InitInfo != nullptr ? m_InitInfo->BoneLinks[kTemplateOfBody[body]] : -1;
}

// Unlike BodyBone this needs the record to be there already, so it may be called only once
// m_InitInfo is set. The reference points into the record and lives as long as that does.
const Vector3& NodeHumanRagdollCtrl::BodyOffset(int32_t body) const
{
    const RagdollTemplate& t = m_InitInfo->m_RagdollInfo;
    if (body == RAGDOLL_BODY_TORSO)
        return t.Torso.Offset;
    if (body == RAGDOLL_BODY_HEAD)
        return t.Head.Offset;
    return Limb(t, body).Offset;
}

// A result of -1 means either that there is no record yet or that the character has no such bone,
// which Initialize accepts. Callers therefore have to skip negative results before they touch the
// skeleton.
int32_t NodeHumanRagdollCtrl::ExtraBone(int32_t i) const
{
    return m_InitInfo != nullptr ? m_InitInfo->BoneLinks[kAttachmentLink[i]] : -1;
}

// Null for a joint number that is a hinge. RemoveFromWorld relies on this to walk all joint
// numbers and to ask GetHingeJoint when this method has nothing to offer.
physics::UniversalJoint* NodeHumanRagdollCtrl::GetUniversalJoint(int32_t joint)
{
    switch (joint)
    {
    case RAGDOLL_HJOINT_NECK:
        return &m_Universal[0];
    case RAGDOLL_HJOINT_SHOULDER_LEFT:
        return &m_Universal[1];
    case RAGDOLL_HJOINT_SHOULDER_RIGHT:
        return &m_Universal[2];
    case RAGDOLL_HJOINT_HIP_LEFT:
        return &m_Universal[3];
    case RAGDOLL_HJOINT_HIP_RIGHT:
        return &m_Universal[4];
    default:
        return nullptr;
    }
}

// The counterpart of GetUniversalJoint for elbows and knees. A joint number must be answered by
// one of the two methods, or RemoveFromWorld would leave that joint attached.
physics::HingeJoint* NodeHumanRagdollCtrl::GetHingeJoint(int32_t joint)
{
    switch (joint)
    {
    case RAGDOLL_HJOINT_ELBOW_LEFT:
        return &m_Hinges[0];
    case RAGDOLL_HJOINT_ELBOW_RIGHT:
        return &m_Hinges[1];
    case RAGDOLL_HJOINT_KNEE_LEFT:
        return &m_Hinges[2];
    case RAGDOLL_HJOINT_KNEE_RIGHT:
        return &m_Hinges[3];
    default:
        return nullptr;
    }
}

// ---- Initialize ----

bool NodeHumanRagdollCtrl::Initialize(const RagdollSetup& setup)
{
    // All the checks that can refuse the set-up come before the first member is assigned, so a
    // call that returns false leaves the controller as it was. A new check belongs above the point
    // where m_Node is set.
    const Init_HumanRagdoll* info = setup.Info;
    if (info == nullptr || setup.Context == nullptr || setup.World == nullptr || setup.Node == nullptr)
    {
        LogWarning("WARNING: Human ragdoll: set-up without %s", info == nullptr ? "a ragdoll record"
                                                                : setup.Context == nullptr ? "a model context"
                                                                : setup.World == nullptr   ? "a world"
                                                                                           : "a node");
        return false;
    }
    // Checked before the record's list is walked, because the count is used as the bound for both
    // info->Interpolated and the controller's own m_Interpolated array.
    const int32_t numInterpolated = info->m_RagdollInfo.NumInterpolated;
    if (numInterpolated < 0 || numInterpolated > Init_HumanRagdoll::MAX_INTERPOLATED)
    {
        LogWarning("WARNING: Human ragdoll: %d interpolated bones, at most %d", numInterpolated,
                   Init_HumanRagdoll::MAX_INTERPOLATED);
        return false;
    }
    // The flag is raised near the end of this method and lowered by AddToWorld once the start
    // motion has been used. A second set-up in between would overwrite a start state that has not
    // been applied yet.
    if (m_HasInitializeState)
    {
        LogWarning("WARNING: Human ragdoll: set up twice before entering a world");
        return false;
    }
    VmfModelContext* context = setup.Context;
    if (context->GetNumSkelContexts() <= 0 || context->GetSkelContext(0).m_Skeleton == nullptr ||
        context->GetSkelContext(0).m_BonesTM == nullptr)
    {
        LogWarning("WARNING: Human ragdoll: the model has no skeleton");
        return false;
    }
    SkeletonContext* skel = &context->GetSkelContext(0);
    Skeleton* skeleton = skel->m_Skeleton;
    const int32_t numBones = skeleton->GetNumBones();

    // Every bone the record names must lie in the skeleton.
    for (int32_t b = 0; b < NUM_BODIES; ++b)
    {
        // The ten bodies must each have a bone, so -1 is refused here, while the extra bones
        // checked next may be -1.
        const int32_t bone = info->BoneLinks[kTemplateOfBody[b]];
        if (bone < 0 || bone >= numBones)
        {
            LogWarning("WARNING: Human ragdoll: body %d names bone %d, the skeleton has %d", b, bone,
                       numBones);
            return false;
        }
    }
    for (int32_t i = RAGDOLL_NUM_BODIES; i < Init_HumanRagdoll::NUM_BONE_LINKS; ++i)
        if (info->BoneLinks[i] < -1 || info->BoneLinks[i] >= numBones)
        {
            LogWarning("WARNING: Human ragdoll: extra bone %d out of the skeleton (%d bones)",
                       info->BoneLinks[i], numBones);
            return false;
        }
    for (int32_t i = 0; i < numInterpolated; ++i)
        if (info->Interpolated[i].Bone < 0 || info->Interpolated[i].Bone >= numBones)
        {
            LogWarning("WARNING: Human ragdoll: interpolated bone %d out of the skeleton (%d bones)",
                       info->Interpolated[i].Bone, numBones);
            return false;
        }
    const RagdollTemplate& t = info->m_RagdollInfo;
    const RagdollLimbBody* limbs[] = {&t.UpperLeftArm, &t.UpperRightArm, &t.ForeLeftArm, &t.ForeRightArm,
                                      &t.HipLeft,      &t.HipRight,      &t.CalfLeft,    &t.CalfRight};
    // The axis is an index from 0 to 2. SetMasses passes it on as Axis + 1, so a larger value
    // would name a direction that a capsule does not have.
    for (const RagdollLimbBody* l : limbs)
        if (l->Axis > 2)
        {
            LogWarning("WARNING: Human ragdoll: a limb axis of %u", unsigned(l->Axis));
            return false;
        }

    // A restored ragdoll already holds its pose, easing states and meshes. They are compared with
    // the character here and kept further down, where a fresh ragdoll builds its own.
    const bool restored = IsLoadState();
    if (restored)
    {
        if (m_NumInterpolated != numInterpolated)
        {
            LogWarning("WARNING: Human ragdoll: the saved state has %d interpolated bones, the character %d",
                       m_NumInterpolated, numInterpolated);
            return false;
        }
        // The saved pose is a single list: first one local matrix for each bone, then one for each
        // bound mesh. A skeleton of 40 bones with 3 bound meshes needs exactly 43 entries; any
        // other size would make the mesh matrices start at the wrong place.
        if (m_SavedState.empty() || int32_t(m_SavedState.size()) != numBones + m_NumMeshes)
        {
            LogWarning("WARNING: Human ragdoll: the saved pose does not fit the skeleton (%d bones)",
                       numBones);
            return false;
        }
        for (int32_t i = 0; i < m_NumMeshes; ++i)
            if (m_MeshStates[i].Bone >= numBones)
            {
                LogWarning("WARNING: Human ragdoll: a saved mesh rides on bone %u, the skeleton has %d",
                           unsigned(m_MeshStates[i].Bone), numBones);
                return false;
            }
    }

    // The meshes rigidly bound to bones (first skeleton context), checked before anything changes.
    MeshState meshes[MAX_MESHES];
    // The bindings are gathered in a local array and copied to the members only after all checks
    // have passed, so a refusal half way through the model changes nothing.
    int32_t numMeshes = 0;
    VmfModelRef* model = context->GetModel();
    if (!restored && model != nullptr)
    {
        for (int32_t i = 0; i < model->GetNumMeshes(); ++i)
        {
            const Mesh* mesh = model->GetMesh(0, i);
            // The binding packs two numbers: the bone in the upper 16 bits and the skeleton
            // context in the lower 16. 0x00050000 is bone 5 of context 0 and is taken; 0x00050001
            // belongs to another context and is skipped, as is the all-ones value of an unbound
            // mesh.
            const uint32_t binding = uint32_t(mesh->m_ParentBoneID);
            if (binding == 0xFFFFFFFFu || (binding & 0xFFFFu) != 0)
                continue;
            const int32_t bone = int32_t(binding >> 16);
            if (numMeshes >= MAX_MESHES)
            {
                LogWarning("WARNING: Human ragdoll: more than %d meshes bound to bones", MAX_MESHES);
                return false;
            }
            if (bone >= numBones)
            {
                LogWarning("WARNING: Human ragdoll: mesh %d is bound to bone %d, the skeleton has %d", i,
                           bone, numBones);
                return false;
            }
            MeshState& m = meshes[numMeshes++];
            // Start and target are equal, so nothing visibly moves, yet T starts at 0 and not at
            // -1. UpdateMeshes writes a mesh's local matrix only while T is not -1; an idle start
            // would leave the identity from BuildSavedState in its place.
            m.StartPosition = m.TargetPosition = mesh->m_Position;
            m.StartRotation = m.TargetRotation = mesh->m_Rotation;
            m.T = 0.0f;
            m.Mesh = uint16_t(i);
            m.Bone = uint16_t(bone);
        }
    }

    // The material and template, with the "Ragdoll" fallbacks.
    m_Node = setup.Node;
    IPhysicsManager* manager = setup.World->GetPhysicsManager();
    if (manager != nullptr)
    {
        // A missing material falls back to "Ragdoll" silently, a missing template does so with a
        // warning. If the fallback is not found either, or the world has no physics manager, the
        // controller keeps the material and template it had.
        PhysicsMaterialParams* material =
            setup.MaterialName != nullptr ? manager->FindMaterial(setup.MaterialName) : nullptr;
        if (material == nullptr)
            material = manager->FindMaterial("Ragdoll");
        if (material != nullptr)
            SetMaterial(material);
        PhysicsTemplateParams* physicsTemplate =
            setup.TemplateName != nullptr ? manager->FindTemplate(setup.TemplateName) : nullptr;
        if (physicsTemplate == nullptr)
        {
            LogWarning("WARNING: Can't find template: %s",
                       setup.TemplateName != nullptr ? setup.TemplateName : "");
            physicsTemplate = manager->FindTemplate("Ragdoll");
        }
        if (physicsTemplate != nullptr)
            m_Template = physicsTemplate;
    }
    GetPassPart().Follow();

    m_CtrlSkeleton = skel;
    m_ModelContext = context;
    // A restored ragdoll goes on with its saved rest count and times.
    if (!restored)
    {
        m_ElapsedTime = 0.0f;
        m_RestCounter = 0;
        m_LastTorsoPosition = Vector3(0.0f, 0.0f, 0.0f);
    }
    // Contacts are cleared for a restored ragdoll too; they belong to the steps of the world it is
    // about to enter.
    std::memset(m_Contacts, 0, sizeof(m_Contacts));

    {
        ScopedSpinLock guard(&m_Busy);
        for (int32_t i = 0; i < NUM_BODIES; ++i)
        {
            // Body 0 takes the box, body 1 the sphere, and bodies 2 to 9 take cylinders 0 to 7,
            // hence the i - 2. The same shift is used where the cylinder sizes are set.
            CollisionGeom* geom = i == RAGDOLL_BODY_TORSO  ? static_cast<CollisionGeom*>(&m_TorsoBox)
                                  : i == RAGDOLL_BODY_HEAD ? static_cast<CollisionGeom*>(&m_Sphere)
                                                           : static_cast<CollisionGeom*>(&m_Cylinders[i - 2]);
            // The collision object keeps the addresses of the body's matrix, shape and body. Later
            // changes to m_BodyMatrices are seen without binding anew, but the controller must
            // stay at its place in memory while these objects are in use.
            m_Objects[i] = CollisionObject{geom, &m_BodyMatrices[i], nullptr, &m_Bodies[i]};
            m_Colliders[i] = &m_Objects[i];
            m_Bodies[i].SetOwner(&GetPassPart());
        }
        m_NumColliders = NUM_BODIES;
    }
    // The record is kept by pointer and must outlive its use here. BodyBone, BodyOffset and
    // SetMasses read it, so this has to come before the body matrices and masses are computed.
    m_InitInfo = info;

    if (!restored)
    {
        m_Flags |= F_ENABLED;
        NodeRagdollController::SetTransform(m_Node->GetWorldMatrix());
        m_RagdollPosition = m_Node->GetWorldPosition();
        // T starts at 0 with start and target both at the bone's present pose. The first
        // ApplyToSkeleton therefore writes this pose into the saved state; PoseAtTime later
        // replaces the target where the bone has curves.
        for (int32_t i = 0; i < numInterpolated; ++i)
        {
            const Skeleton::Bone* bone = skeleton->GetBone(info->Interpolated[i].Bone);
            InterpolatedBone& r = m_Interpolated[i];
            r.StartPosition = r.TargetPosition = bone->m_Position;
            r.StartRotation = r.TargetRotation = bone->m_Rotation;
            r.T = 0.0f;
        }
        m_NumInterpolated = numInterpolated;
        m_Finished = 0;
        m_NumMeshes = numMeshes;
        for (int32_t i = 0; i < numMeshes; ++i)
            m_MeshStates[i] = meshes[i];
    }

    // The geometry sizes follow the record, also for a restored ragdoll.
    m_TorsoBox.Size = Vector3(t.Torso.Sides.x, 0.9f * t.Torso.Sides.y, t.Torso.Sides.z);
    m_Sphere.Radius = t.Head.Radius;
    for (int32_t b = 2; b < NUM_BODIES; ++b)
    {
        const RagdollLimbBody& l = Limb(t, b);
        CollisionGeomCylinder& c = m_Cylinders[b - 2];
        c.Radius = l.Radius;
        const bool upper = b == RAGDOLL_BODY_UPPER_LEFT_ARM || b == RAGDOLL_BODY_UPPER_RIGHT_ARM;
        // Only the upper arms' collision cylinders are shortened, by three radii: a length of 0.30
        // with a radius of 0.05 leaves 0.15. SetMasses goes on using the full length, so mass and
        // shape differ on purpose of the formula, not by rounding.
        c.Length = upper ? float(double(l.Length) - 3.0 * double(l.Radius)) : l.Length;
        c.Axis = l.Axis;
    }

    if (!restored)
    {
        // The order matters. The bodies are placed with the node's frame still in
        // m_RagdollTransform; only then does the base class get the torso's matrix. The other way
        // round, the bones would be placed relative to the torso instead of the node.
        // BuildSavedState also needs m_NumMeshes, set above, for the size of its list.
        ComputeBodyMatrices(m_RagdollTransform);
        BuildSavedState();
        SetBodyTransforms();
        NodeRagdollController::SetTransform(m_BodyMatrices[RAGDOLL_BODY_TORSO]);
        m_RagdollPosition = m_Bodies[RAGDOLL_BODY_TORSO].GetPosition();
        m_RagdollOrientation = m_Bodies[RAGDOLL_BODY_TORSO].GetQuaternion();
    }

    for (physics::Body& body : m_Bodies)
        body.SetRestThresholds(0.15f, 0.15f);
    // Must follow the loop, which would otherwise overwrite it. The torso gets the much smaller
    // threshold of 0.02 where the limbs have 0.15.
    m_Bodies[RAGDOLL_BODY_TORSO].SetRestThresholds(0.02f, 0.02f);

    // The node now stands where the torso is; its old matrix gives the start motion its frame.
    const Matrix4 entry = m_Node->m_LocalMatrix;
    m_Node->m_LocalMatrix = m_RagdollTransform;
    m_Node->m_Position = m_RagdollTransform.GetTranslation();
    m_Node->m_Rotation = m_RagdollOrientation;
    m_Node->TransformChanged(3);

    m_HasInitializeState = true;
    // Without a start state from the caller a default one is used, so AddToWorld can read the kind
    // and the flags in either case.
    m_InitializeState = setup.InitializeState != nullptr ? *setup.InitializeState : RagdollInitializeState{};
    m_EntryMatrix = entry;
    m_HasVelocities = false;
    for (Vector3& v : m_InitVelocities)
        v = Vector3(0.0f, 0.0f, 0.0f);
    if ((m_InitializeState.Flags & RagdollInitializeState::FLAG_IGNORE_VELOCITIES) == 0 &&
        m_InitializeState.Velocities != nullptr && m_InitializeState.NumVelocities > 0)
    {
        // Extra velocities beyond the maximum are dropped, and bodies without an entry keep the
        // zero set above. With three velocities given, bodies 0, 1 and 2 get them and the others
        // start with none from this list.
        const int32_t n = m_InitializeState.NumVelocities < RagdollInitializeState::MAX_VELOCITIES
                              ? m_InitializeState.NumVelocities
                              : RagdollInitializeState::MAX_VELOCITIES;
        for (int32_t i = 0; i < n; ++i)
            m_InitVelocities[i] = m_InitializeState.Velocities[i];
        m_HasVelocities = true;
    }
    // The caller's list is not kept past this call.
    m_InitializeState.Velocities = nullptr;

    // Has to come before the mass sum below, which asks each body for its mass.
    SetMasses();

    // The lock is held until the method returns, so that the request values change together: a
    // reader holding it sees the forces, velocities, positions, total mass and transform of one
    // and the same set-up.
    ScopedSpinLock guard(&m_RequestLock);
    m_SynchroFlags = 0;
    m_ForceSum = m_TorqueSum = Vector3(0.0f, 0.0f, 0.0f);
    m_LinearVelocity = m_Bodies[RAGDOLL_BODY_TORSO].GetLinearVel();
    m_AngularVelocity = m_Bodies[RAGDOLL_BODY_TORSO].GetAngularVel();
    m_HeadPosition = m_Bodies[RAGDOLL_BODY_HEAD].GetPosition();
    m_TorsoPosition = m_Bodies[RAGDOLL_BODY_TORSO].GetPosition();
    m_MassValue = 0.0f;
    for (const physics::Body& body : m_Bodies)
    {
        physics::Mass m;
        body.GetMass(m);
        m_MassValue += m.mass;
    }
    m_RequestedTransform = m_RagdollTransform;
    return true;
}

void NodeHumanRagdollCtrl::SetMasses()
{
    const RagdollTemplate& t = m_InitInfo->m_RagdollInfo;
    physics::Mass m;
    m.SetSphereTotal(t.HeadMass, t.Head.Radius);
    m_Bodies[RAGDOLL_BODY_HEAD].SetMass(m);
    // The full sides are used here, while the collision box has only nine tenths of the y side.
    // Changing the shape in Initialize does not change the torso's mass or inertia.
    m.SetBoxTotal(t.TorsoMass, t.Torso.Sides.x, t.Torso.Sides.y, t.Torso.Sides.z);
    m_Bodies[RAGDOLL_BODY_TORSO].SetMass(m);
    for (int32_t b = 2; b < NUM_BODIES; ++b)
    {
        const RagdollLimbBody& l = Limb(t, b);
        // The capsule's direction counts from 1, the record's axis from 0, so axis 2 becomes
        // direction 3. The mass is that of a capsule although the collision shape is a cylinder.
        m.SetCapsuleTotal(LimbMass(t, b), int32_t(l.Axis) + 1, l.Radius, l.Length);
        m_Bodies[b].SetMass(m);
    }
}

// ---- Bodies and bones ----

Matrix4 NodeHumanRagdollCtrl::BodyFromBone(int32_t bone, const Vector3& offset, const Matrix4& node) const
{
    // m_BonesTM holds skinning matrices, the inverse rest matrix times the model matrix.
    // Multiplying by the rest matrix gives back the bone's model matrix, and the node then takes
    // it to the world. Although the method is const, it stores the model matrix in the bone as a
    // side effect.
    Skeleton::Bone* b = m_CtrlSkeleton->m_Skeleton->GetBone(bone);
    Matrix4 model, world;
    ragdoll::Product(model, b->m_RestMatrix, m_CtrlSkeleton->m_BonesTM[bone]);
    b->m_Matrix = model;
    ragdoll::AffineProduct(world, model, node);
    // The offset is measured along the bone's own axes, the rows of its world matrix: an offset of
    // (0, 0.2, 0) moves the body by 0.2 along row 1, wherever the bone points. BoneFromBody
    // subtracts the same sum, so the two methods undo each other.
    world.SetTranslationPart(world.GetTranslation() + world.GetRow(0) * offset.x +
                             world.GetRow(1) * offset.y + world.GetRow(2) * offset.z);
    return world;
}

void NodeHumanRagdollCtrl::BoneFromBody(const Matrix4& body, int32_t bone, const Vector3& offset,
                                        const Matrix4& invNode, bool skin)
{
    Skeleton::Bone* b = m_CtrlSkeleton->m_Skeleton->GetBone(bone);
    if (b == nullptr)
        return;
    Matrix4 world = body;
    world.SetTranslationPart(body.GetTranslation() - body.GetRow(0) * offset.x - body.GetRow(1) * offset.y -
                             body.GetRow(2) * offset.z);
    ragdoll::AffineProduct(b->m_Matrix, world, invNode);
    // A flag of 0 marks the bone as placed by a body, and the passes that fill the other bones
    // from the saved pose skip it. The flags of all bones must have been set to 1 beforehand.
    b->m_Flag = 0;
    // Skinning is left alone on request because BlendSkeleton still has to read the animation's
    // pose out of m_BonesTM after the bodies have placed their bones.
    if (skin)
        ragdoll::Product(m_CtrlSkeleton->m_BonesTM[bone], b->m_InvRestMatrix, b->m_Matrix);
}

// The variant for attachments: the matrix is already the bone's own, so no offset is removed, and
// the skinning matrix is always written.
void NodeHumanRagdollCtrl::BoneFromMatrix(const Matrix4& invNode, const Matrix4& world, int32_t bone)
{
    Skeleton::Bone* b = m_CtrlSkeleton->m_Skeleton->GetBone(bone);
    if (b == nullptr)
        return;
    ragdoll::AffineProduct(b->m_Matrix, world, invNode);
    b->m_Flag = 0;
    ragdoll::Product(m_CtrlSkeleton->m_BonesTM[bone], b->m_InvRestMatrix, b->m_Matrix);
}

void NodeHumanRagdollCtrl::ComputeBodyMatrices(const Matrix4& node)
{
    for (int32_t b = 0; b < NUM_BODIES; ++b)
        m_BodyMatrices[b] = BodyFromBone(BodyBone(b), BodyOffset(b), node);
    // Runs after the bodies' loop because each attachment is stored relative to the body that
    // carries it. With unrotated axes, a bone at x = 2.3 on a body at x = 2 is stored as 0.3; when
    // the body has moved to 5, ApplyToSkeleton puts the bone at 5.3.
    for (int32_t i = 0; i < NUM_ATTACHMENTS; ++i)
    {
        const int32_t bone = ExtraBone(i);
        if (bone < 0)
            continue;
        const Matrix4 world = BodyFromBone(bone, Vector3(0.0f, 0.0f, 0.0f), node);
        Matrix4 inverse;
        m_BodyMatrices[kAttachmentBody[i]].GetInverse(inverse);
        ragdoll::AffineProduct(m_Attachments[i], world, inverse);
    }
}

// Copies from the matrices to the physics bodies. AddToWorld also uses it to bring the bodies back
// from the reference pose, so m_BodyMatrices must hold the world pose whenever this is called.
void NodeHumanRagdollCtrl::SetBodyTransforms()
{
    for (int32_t i : kWorldOrder)
        m_Bodies[i].SetTransform(m_BodyMatrices[i]);
}

// Drops the pose the bodies have and takes the one now in the skeleton's skinning matrices. It
// changes neither the saved pose nor the velocities, and does nothing before set-up.
void NodeHumanRagdollCtrl::RebuildFromSkeleton()
{
    if (m_InitInfo == nullptr || m_CtrlSkeleton == nullptr)
        return;
    ComputeBodyMatrices(m_RagdollTransform);
    SetBodyTransforms();
}

void NodeHumanRagdollCtrl::BuildSavedState()
{
    Skeleton* skeleton = m_CtrlSkeleton->m_Skeleton;
    const int32_t n = skeleton->GetNumBones();
    // A change of size resets the whole list, the mesh matrices included; with the right size only
    // the bone entries are rewritten below.
    if (int32_t(m_SavedState.size()) != n + m_NumMeshes)
        m_SavedState.assign(size_t(n + m_NumMeshes), Matrix4::IDENTITY);
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone* b = skeleton->GetBone(i);
        ragdoll::Product(b->m_Matrix, b->m_RestMatrix, m_CtrlSkeleton->m_BonesTM[i]);
        Matrix4 local = b->m_Matrix;
        // The parent's model matrix is taken as it stands, so parents must come before their
        // children in the skeleton. Model matrix times the parent's inverse gives the local
        // matrix, which ApplyToSkeleton multiplies by the parent again.
        if (b->m_Parent != nullptr)
        {
            Matrix4 inverse;
            b->m_Parent->m_Matrix.GetInverse(inverse);
            ragdoll::AffineProduct(local, b->m_Matrix, inverse);
        }
        b->m_Position = local.GetTranslation();
        // The transposed conversion matches the one in LocalMatrix; mixing it with the plain
        // conversion would turn the rotation into its inverse.
        b->m_Rotation.SetFromMatrixTransposed(local);
        m_SavedState[size_t(i)] = local;
    }
}

// Fills the bones that no body has placed, from the saved local matrices. It expects flags
// prepared by the caller and parents ahead of children, and it leaves m_BonesTM untouched, which
// is why the blend can use it before it has read the animation.
void NodeHumanRagdollCtrl::SavedStateToBones()
{
    if (m_CtrlSkeleton == nullptr || m_CtrlSkeleton->m_Skeleton == nullptr)
        return;
    Skeleton* skeleton = m_CtrlSkeleton->m_Skeleton;
    const int32_t n = skeleton->GetNumBones();
    if (int32_t(m_SavedState.size()) < n)
        return;
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone* b = skeleton->GetBone(i);
        if (b->m_Flag == 0)
            continue;
        if (b->m_Parent != nullptr)
            ragdoll::AffineProduct(b->m_Matrix, m_SavedState[size_t(i)], b->m_Parent->m_Matrix);
        else
            b->m_Matrix = m_SavedState[size_t(i)];
    }
}

void NodeHumanRagdollCtrl::ApplyToSkeleton(bool force, bool moveNode)
{
    if (m_InitInfo == nullptr || m_SavedState.empty() || m_StopRequest != 0 || m_CtrlSkeleton == nullptr ||
        m_CtrlSkeleton->m_Skeleton == nullptr)
        return;
    // An idle ragdoll costs nothing: unless forced, the skeleton is written only while the ragdoll
    // is enabled or its pose has been marked as changed. The mark is cleared at the end.
    if (!force && (m_Flags & F_ENABLED) == 0 && m_PoseChanged == 0)
        return;
    ScopedSpinLock guard(&m_SkeletonLock);
    Skeleton* skeleton = m_CtrlSkeleton->m_Skeleton;
    const int32_t n = skeleton->GetNumBones();
    if (int32_t(m_SavedState.size()) < n + m_NumMeshes)
        return;
    if (moveNode && m_Node != nullptr)
    {
        // Under the skeleton's lock the torso's matrix is the one the other bodies' matrices were
        // read with.
        NodeFromTorso(0.0f);
        m_Node->m_LocalMatrix = m_RagdollTransform;
        m_Node->m_Position = m_RagdollTransform.GetTranslation();
        m_Node->m_Rotation = m_RagdollOrientation;
        m_Node->TransformChanged(3);
    }
    // Taken after the node may have been moved to the torso. The inverse of the old transform
    // would put the bones off by the distance the torso has travelled.
    Matrix4 invNode;
    m_RagdollTransform.GetInverse(invNode);
    // Each bone starts as not yet placed. Bodies and attachments then clear the flag of the bones
    // they place, and the last pass computes the rest from the saved pose.
    for (int32_t i = 0; i < n; ++i)
        skeleton->GetBone(i)->m_Flag = 1;
    for (int32_t b = 0; b < NUM_BODIES; ++b)
        BoneFromBody(m_BodyMatrices[b], BodyBone(b), BodyOffset(b), invNode, true);
    for (int32_t i = 0; i < NUM_ATTACHMENTS; ++i)
    {
        const int32_t bone = ExtraBone(i);
        if (bone < 0)
            continue;
        Matrix4 world;
        ragdoll::AffineProduct(world, m_Attachments[i], m_BodyMatrices[kAttachmentBody[i]]);
        BoneFromMatrix(invNode, world, bone);
    }
    // Once every easing has been counted as finished the loop is skipped: with three interpolated
    // bones it stops running when m_Finished reaches 3. The final local matrix stays in the saved
    // state, so an idle bone keeps its target pose.
    if (m_Finished < m_NumInterpolated)
        for (int32_t i = 0; i < m_NumInterpolated; ++i)
        {
            InterpolatedBone& r = m_Interpolated[i];
            if (r.T == -1.0f)
                continue;
            Vector3 p;
            Quaternion q;
            if (CurrentPose(r, p, q))
                ++m_Finished;
            m_SavedState[size_t(m_InitInfo->Interpolated[i].Bone)] = LocalMatrix(q, p);
        }
    // Goes up through the indices so that a parent's matrix is final before its children use it.
    // Bones placed by bodies are passed over, but their children hang on them, which is how hands
    // and feet follow the limbs.
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone* b = skeleton->GetBone(i);
        if (b->m_Flag == 0)
            continue;
        if (b->m_Parent != nullptr)
            ragdoll::AffineProduct(b->m_Matrix, m_SavedState[size_t(i)], b->m_Parent->m_Matrix);
        else
            b->m_Matrix = m_SavedState[size_t(i)];
        ragdoll::Product(m_CtrlSkeleton->m_BonesTM[i], b->m_InvRestMatrix, b->m_Matrix);
    }
    // Comes after the bones, since the meshes are placed with the bones' model matrices.
    UpdateMeshes();
    m_PoseChanged = 0;
}

void NodeHumanRagdollCtrl::UpdateMeshes()
{
    if (m_ModelContext == nullptr || m_ModelContext->GetModel() == nullptr ||
        m_ModelContext->m_WorldTransforms == nullptr)
        return;
    Skeleton* skeleton = m_CtrlSkeleton->m_Skeleton;
    VmfModelRef* model = m_ModelContext->GetModel();
    // The mesh matrices follow the bones' in the saved state; ApplyToSkeleton has checked that the
    // list is long enough for both.
    Matrix4* meshMatrices = m_SavedState.data() + skeleton->GetNumBones();
    for (int32_t i = 0; i < m_NumMeshes; ++i)
    {
        MeshState& s = m_MeshStates[i];
        // The mask has 32 bits and the mesh number wraps around in it, so mesh 33 is governed by
        // bit 1. A disabled mesh is skipped before its easing is looked at and takes it up again
        // when it is enabled.
        if (s.Mesh >= model->GetNumMeshes() ||
            (m_ModelContext->GetEnabledMask() & (1u << (s.Mesh % 32))) == 0)
            continue;
        const Mesh* mesh = model->GetMesh(0, s.Mesh);
        // A finished mesh needs no new local matrix. The call that ends the easing still writes
        // the target pose before T is seen as -1, so the stored matrix is the final one.
        if (s.T != -1.0f)
        {
            Vector3 p;
            Quaternion q;
            CurrentPose(s, p, q);
            BuildLocalMatrix(q, mesh->m_Scale, p, meshMatrices[i]);
        }
        ragdoll::AffineProduct(m_ModelContext->m_WorldTransforms[s.Mesh], meshMatrices[i],
                               skeleton->GetBone(s.Bone)->m_Matrix);
    }
}

void NodeHumanRagdollCtrl::BlendMeshes(float t)
{
    if (m_ModelContext == nullptr || m_ModelContext->GetModel() == nullptr ||
        m_ModelContext->m_WorldTransforms == nullptr)
        return;
    Skeleton* skeleton = m_CtrlSkeleton->m_Skeleton;
    VmfModelRef* model = m_ModelContext->GetModel();
    Matrix4* meshMatrices = m_SavedState.data() + skeleton->GetNumBones();
    // The local matrices are refreshed in a loop of their own, for disabled meshes too; the second
    // loop places just the enabled ones.
    for (int32_t i = 0; i < m_NumMeshes; ++i)
    {
        MeshState& s = m_MeshStates[i];
        if (s.T == -1.0f || s.Mesh >= model->GetNumMeshes())
            continue;
        Vector3 p;
        Quaternion q;
        CurrentPose(s, p, q);
        BuildLocalMatrix(q, model->GetMesh(0, s.Mesh)->m_Scale, p, meshMatrices[i]);
    }
    for (int32_t i = 0; i < m_NumMeshes; ++i)
    {
        MeshState& s = m_MeshStates[i];
        if (s.Mesh >= model->GetNumMeshes() ||
            (m_ModelContext->GetEnabledMask() & (1u << (s.Mesh % 32))) == 0)
            continue;
        const Mesh* mesh = model->GetMesh(0, s.Mesh);
        Skeleton::Bone* b = skeleton->GetBone(s.Bone);
        Matrix4 bone;
        // Read from the skinning matrices, which by now hold the blended pose. BlendSkeleton
        // therefore calls this method last; earlier, the meshes would ride on the animation's
        // bones instead of the blended ones.
        ragdoll::Product(bone, b->m_RestMatrix, m_CtrlSkeleton->m_BonesTM[s.Bone]);
        Matrix4 animation;
        BuildLocalMatrix(mesh->m_Rotation, mesh->m_Scale, mesh->m_Position, animation);
        Matrix4 blend;
        // t is the share of the animation: 0 keeps the ragdoll's mesh pose and 1 gives the pose
        // stored in the mesh.
        MatrixLerp(blend, meshMatrices[i], animation, t);
        ragdoll::AffineProduct(m_ModelContext->m_WorldTransforms[s.Mesh], blend, bone);
    }
}

// Treats both matrices as a rotation and a translation, blending the first on the sphere and the
// second on a line. The output is written after both inputs have been read, so it may be one of
// them.
Matrix4& NodeHumanRagdollCtrl::MatrixLerp(Matrix4& out, const Matrix4& a, const Matrix4& b, float t)
{
    Quaternion qa, qb, q;
    qa.SetFromMatrix(a);
    qb.SetFromMatrix(b);
    Slerp(q, qa, qb, t);
    const Vector3 p = Lerp(a.GetTranslation(), b.GetTranslation(), t);
    q.ToMatrix(out);
    out.SetTranslationPart(p);
    return out;
}

void NodeHumanRagdollCtrl::BlendSkeleton(const Matrix4* source, const Matrix4* destTransform,
                                         const Matrix4* inversedBlendedTransform, float weight)
{
    if (m_CtrlSkeleton == nullptr || m_CtrlSkeleton->m_Skeleton == nullptr || m_InitInfo == nullptr)
        return;
    if (inversedBlendedTransform == nullptr || destTransform == nullptr)
    {
        LogWarning("WARNING: Human ragdoll: a blend without its transforms");
        return;
    }
    Skeleton* skeleton = m_CtrlSkeleton->m_Skeleton;
    const int32_t n = skeleton->GetNumBones();
    if (int32_t(m_SavedState.size()) < n + m_NumMeshes)
        return;
    // Without a source transform the physics pose is placed with the ragdoll's own. The physics
    // and animation poses may thus stand in different frames; both are taken to the world before
    // they are blended.
    const Matrix4& src = source != nullptr ? *source : m_RagdollTransform;
    Matrix4 invNode;
    m_RagdollTransform.GetInverse(invNode);
    if (int32_t(m_Blend.size()) != n)
        m_Blend.assign(size_t(n), BlendEntry{Matrix4::IDENTITY, Matrix4::IDENTITY, 0});
    for (int32_t i = 0; i < n; ++i)
        skeleton->GetBone(i)->m_Flag = 1;
    {
        // The lock covers the reading of the body matrices, so the ten bones come from one state
        // of the bodies.
        ScopedSpinLock guard(&m_SkeletonLock);
        for (int32_t b = 0; b < NUM_BODIES; ++b)
            BoneFromBody(m_BodyMatrices[b], BodyBone(b), BodyOffset(b), invNode, false);
    }
    for (int32_t i = 0; i < m_NumInterpolated; ++i)
    {
        InterpolatedBone& r = m_Interpolated[i];
        if (r.T == -1.0f)
            continue;
        Vector3 p;
        Quaternion q;
        CurrentPose(r, p, q);
        m_SavedState[size_t(m_InitInfo->Interpolated[i].Bone)] = LocalMatrix(q, p);
    }
    SavedStateToBones();

    // The weight passed in is the share of physics, whereas the blending helpers expect that of
    // the animation. A weight of 0.75 becomes 0.25 here: three quarters ragdoll, one quarter
    // animation.
    const float u = 1.0f - weight;
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone* b = skeleton->GetBone(i);
        Matrix4 p, a, animModel;
        ragdoll::AffineProduct(p, b->m_Matrix, src);
        // Must be read before BlendBone, which overwrites this same skinning matrix with the
        // result. Other bones are not disturbed, as each call writes the slot of its own bone.
        ragdoll::Product(animModel, b->m_RestMatrix, m_CtrlSkeleton->m_BonesTM[i]);
        ragdoll::AffineProduct(a, animModel, *destTransform);
        BlendBone(skeleton, i, p, a, u, *inversedBlendedTransform, m_CtrlSkeleton->m_BonesTM[i]);
    }
    BlendMeshes(u);
}

void NodeHumanRagdollCtrl::BlendBone(Skeleton* skeleton, int32_t i, const Matrix4& physics,
                                     const Matrix4& animation, float animationWeight,
                                     const Matrix4& inversedBlendedTransform, Matrix4& skinning)
{
    Skeleton::Bone* b = skeleton->GetBone(i);
    BlendEntry& e = m_Blend[size_t(i)];
    // The world matrices are kept for the bone's children, which need them to become relative to
    // their parent. Clearing Inverted marks the entry as fresh for this pass.
    e.Physics = physics;
    e.Animation = animation;
    e.Inverted = 0;
    Matrix4 p = physics, a = animation;
    const int32_t parent = b->m_ParentID;
    // The parent must have a lower index, because its entry and its blended matrix have to come
    // from this same pass. A bone that fails the test is treated as a root and blended in world
    // space.
    const bool hasParent = b->m_Parent != nullptr && parent >= 0 && parent < i;
    if (hasParent)
    {
        BlendEntry& pe = m_Blend[size_t(parent)];
        // The parent's entry is inverted in place by its first child and reused by the others, so
        // a parent with three children is inverted once. Its plain matrices are no longer needed,
        // as the parent itself has already been blended.
        if (pe.Inverted == 0)
        {
            Matrix4 ip, ia;
            pe.Physics.GetInverse(ip);
            pe.Animation.GetInverse(ia);
            pe.Physics = ip;
            pe.Animation = ia;
            pe.Inverted = 1;
        }
        ragdoll::AffineProduct(p, e.Physics, pe.Physics);
        ragdoll::AffineProduct(a, e.Animation, pe.Animation);
    }
    Matrix4 blended;
    // Blending relative to the parent keeps the limbs' lengths. Blending world positions instead
    // would pull a joint towards the middle whenever the two poses differ strongly in rotation.
    MatrixLerp(blended, p, a, animationWeight);
    if (hasParent)
        ragdoll::AffineProduct(b->m_Matrix, blended, b->m_Parent->m_Matrix);
    else
        b->m_Matrix = blended;
    Matrix4 local;
    // At this point m_Matrix is in world space. The inverse of the blended transform takes it back
    // to model space, where the skinning matrix is formed.
    ragdoll::AffineProduct(local, b->m_Matrix, inversedBlendedTransform);
    ragdoll::Product(skinning, b->m_InvRestMatrix, local);
}

bool NodeHumanRagdollCtrl::GetMeshTransform(int32_t meshId, const Vector3& point, Matrix4& out)
{
    (void)point;
    if (meshId < 0)
        return false;
    const MeshState* found = nullptr;
    // Tries the slot with the mesh's own number first, which is right when all earlier meshes are
    // bound as well; otherwise the list is searched. An unknown mesh gives false and leaves the
    // output as it was.
    if (meshId < m_NumMeshes && m_MeshStates[meshId].Mesh == meshId)
        found = &m_MeshStates[meshId];
    for (int32_t i = 0; found == nullptr && i < m_NumMeshes; ++i)
        if (m_MeshStates[i].Mesh == meshId)
            found = &m_MeshStates[i];
    if (found == nullptr)
        return false;
    Vector3 p = found->TargetPosition;
    Quaternion q = found->TargetRotation;
    // The test leaves out the idle marker -1 and finished easings, for which the target set above
    // stands. Unlike CurrentPose this only looks: T is not changed, so asking for a transform
    // cannot end an easing.
    if (found->T > -0.5f && found->T < 1.0f)
    {
        p = Lerp(found->StartPosition, found->TargetPosition, found->T);
        Slerp(q, found->StartRotation, found->TargetRotation, found->T);
    }
    q.ToMatrix(out);
    out.SetTranslationPart(p);
    return true;
}

void NodeHumanRagdollCtrl::SaveInterpolated(RagdollInterpolationSnapshot* snapshot)
{
    // Without interpolated bones the snapshot is not written at all, so the caller must not expect
    // cleared fields.
    if (snapshot == nullptr || m_NumInterpolated <= 0)
        return;
    snapshot->Finished = uint16_t(m_Finished);
    snapshot->NumBones = m_NumInterpolated;
    for (int32_t i = 0; i < m_NumInterpolated; ++i)
    {
        const InterpolatedBone& r = m_Interpolated[i];
        // The initialiser follows the member order of the snapshot, with T first, while the
        // controller's own entries have T in third place. Reordering either struct means changing
        // this line or its counterpart in LoadInterpolated.
        snapshot->Bones[i] = {r.T, r.StartPosition, r.StartRotation, r.TargetPosition, r.TargetRotation};
    }
}

void NodeHumanRagdollCtrl::LoadInterpolated(const RagdollInterpolationSnapshot* snapshot)
{
    if (snapshot == nullptr || m_NumInterpolated <= 0)
        return;
    // The number of entries read is the controller's own, so the snapshot has to come from a
    // ragdoll with the same interpolated bones. T values are restored as well, and easings go on
    // from where they were saved.
    m_Finished = snapshot->Finished;
    for (int32_t i = 0; i < m_NumInterpolated; ++i)
    {
        const RagdollInterpolationSnapshot::Bone& s = snapshot->Bones[i];
        m_Interpolated[i] = {s.StartPosition, s.StartRotation, s.T, s.TargetPosition, s.TargetRotation};
    }
}

// ---- World entry ----

void NodeHumanRagdollCtrl::EvaluateBone(int32_t bone, float time)
{
    Skeleton::Bone* b = m_CtrlSkeleton->m_Skeleton->GetBone(bone);
    // In this pair of methods the flag means the opposite of its use in ApplyToSkeleton: 0 is not
    // yet evaluated, 1 is done. A parent shared by several bones is thus evaluated once for each
    // pose.
    if (b == nullptr || b->m_Flag != 0)
        return;
    Skeleton::Bone* parent = b->m_Parent;
    // The parent comes first, since the local matrix is multiplied by its model matrix. Going only
    // to lower indices makes sure that the recursion ends.
    if (parent != nullptr && b->m_ParentID >= 0 && b->m_ParentID < bone)
        EvaluateBone(b->m_ParentID, time);
    // A bone without a curve keeps the position or rotation it last had, which for a fresh ragdoll
    // is the one written by BuildSavedState.
    if (b->m_PositionCurve != nullptr)
        b->m_PositionCurve->EvaluateVector3(time, b->m_Position);
    if (b->m_RotationCurve != nullptr)
        b->m_RotationCurve->EvaluateQuat(time, b->m_Rotation);
    const Matrix4 local = LocalMatrix(b->m_Rotation, b->m_Position);
    if (parent != nullptr)
        ragdoll::AffineProduct(b->m_Matrix, local, parent->m_Matrix);
    else
        b->m_Matrix = local;
    b->m_Flag = 1;
}

void NodeHumanRagdollCtrl::PoseAtTime(float time)
{
    if (m_InitInfo == nullptr || m_CtrlSkeleton == nullptr || m_CtrlSkeleton->m_Skeleton == nullptr)
        return;
    Skeleton* skeleton = m_CtrlSkeleton->m_Skeleton;
    // Clears the marks of the previous pose. Without this a second call with another time would
    // find all bones done and repeat the first pose.
    for (int32_t i = 0; i < skeleton->GetNumBones(); ++i)
        skeleton->GetBone(i)->m_Flag = 0;
    // Template order: torso, head, upper arms, forearms, thighs, calves.
    for (int32_t k = 0; k < NUM_BODIES; ++k)
    {
        // Looks up the body that holds template place k, the reverse of kTemplateOfBody: k = 3
        // gives body 4, the right upper arm.
        int32_t body = 0;
        for (int32_t b = 0; b < NUM_BODIES; ++b)
            if (kTemplateOfBody[b] == k)
                body = b;
        const int32_t bone = BodyBone(body);
        EvaluateBone(bone, time);
        const Skeleton::Bone* b = skeleton->GetBone(bone);
        if (b == nullptr)
            continue;
        Matrix4 m = b->m_Matrix;
        const Vector3& o = BodyOffset(body);
        m.SetTranslationPart(m.GetTranslation() + m.GetRow(0) * o.x + m.GetRow(1) * o.y + m.GetRow(2) * o.z);
        // The body is set in the skeleton's own space; the node's transform is not applied and
        // m_BodyMatrices is not touched. Whoever calls this has to put the bodies back into the
        // world with SetBodyTransforms, as AddToWorld does at its end.
        m_Bodies[body].SetTransform(m);
    }
    for (int32_t i = 0; i < m_NumInterpolated; ++i)
    {
        Skeleton::Bone* b = skeleton->GetBone(m_InitInfo->Interpolated[i].Bone);
        if (b == nullptr)
            continue;
        // The eased bones aim at the reference pose, so their targets are read at BaseFrame
        // whatever time was asked for. The meshes below use the given time, and the last call
        // decides their targets.
        if (b->m_PositionCurve != nullptr)
            b->m_PositionCurve->EvaluateVector3(m_InitInfo->m_RagdollInfo.BaseFrame,
                                                m_Interpolated[i].TargetPosition);
        if (b->m_RotationCurve != nullptr)
            b->m_RotationCurve->EvaluateQuat(m_InitInfo->m_RagdollInfo.BaseFrame,
                                             m_Interpolated[i].TargetRotation);
    }
    VmfModelRef* model = m_ModelContext != nullptr ? m_ModelContext->GetModel() : nullptr;
    for (int32_t i = 0; model != nullptr && i < m_NumMeshes; ++i)
    {
        MeshState& s = m_MeshStates[i];
        if (s.Mesh >= model->GetNumMeshes())
            continue;
        const Mesh* mesh = model->GetMesh(0, s.Mesh);
        if (mesh->m_PositionTrack != nullptr)
            mesh->m_PositionTrack->EvaluateVector3(time, s.TargetPosition);
        if (mesh->m_RotationTrack != nullptr)
            mesh->m_RotationTrack->EvaluateQuat(time, s.TargetRotation);
    }
}

void NodeHumanRagdollCtrl::ComputeInitialVelocities(Vector3 linear[NUM_BODIES], Vector3 angular[NUM_BODIES])
{
    for (int32_t i = 0; i < NUM_BODIES; ++i)
        linear[i] = angular[i] = Vector3(0.0f, 0.0f, 0.0f);
    const RagdollInitializeState& s = m_InitializeState;
    // Leaves all velocities at zero, without the caller's velocities or the offsets that are added
    // at the end for other kinds.
    if (s.Kind == RagdollInitializeState::KIND_AT_REST)
        return;
    const Matrix4& entry = m_EntryMatrix;
    if (s.Kind == RagdollInitializeState::KIND_KNOCKED)
    {
        const Vector3 x = m_Node != nullptr ? m_Node->m_LocalMatrix.GetRow(0) : Vector3(1.0f, 0.0f, 0.0f);
        const Vector3 z = m_Node != nullptr ? m_Node->m_LocalMatrix.GetRow(2) : Vector3(0.0f, 0.0f, 1.0f);
        // Torso and thighs are thrown along the node's z axis at 10, head and arms at 8, while the
        // calves only spin. The factor 0.8 below turns this into 8, 6.4 and a spin of 8.
        for (int32_t b : {0, 6, 8})
            linear[b] = z * 10.0f;
        for (int32_t b = 1; b <= 5; ++b)
            linear[b] = z * 8.0f;
        angular[RAGDOLL_BODY_CALF_LEFT] = angular[RAGDOLL_BODY_CALF_RIGHT] = x * -10.0f;
        for (int32_t b = 0; b < NUM_BODIES; ++b)
        {
            linear[b] = linear[b] * 0.8f;
            angular[b] = angular[b] * 0.8f;
            linear[b] += Vector3(RandomTerm(), RandomTerm(), RandomTerm());
            angular[b] += Vector3(RandomTerm(), RandomTerm(), RandomTerm());
        }
        // In about a quarter of the cases the bodies get a second, stronger shake of up to 5 in
        // each component, on top of the first one of up to 1.
        if (float(Rand()) / float(VESK_RAND_MAX) < 0.25f)
            for (int32_t b = 0; b < NUM_BODIES; ++b)
            {
                linear[b] += Vector3(RandomTerm(), RandomTerm(), RandomTerm()) * 5.0f;
                angular[b] += Vector3(RandomTerm(), RandomTerm(), RandomTerm()) * 5.0f;
            }
    }
    else if (s.Kind == RagdollInitializeState::KIND_FRAME_RANGE)
    {
        // A range of no length or no rate gives no motion (its velocities would be infinite).
        const float range = s.Frame1 - s.Frame0;
        if (range > 0.0f && s.Fps > 0.0f && std::isfinite(range) && std::isfinite(s.Fps))
        {
            Vector3 p0[NUM_BODIES];
            Quaternion q0[NUM_BODIES];
            // Velocities are measured by posing the bodies at both frames and comparing them. This
            // leaves the bodies in the second pose, so nothing that needs the reference pose may
            // come after it.
            PoseAtTime(s.Frame0);
            for (int32_t b = 0; b < NUM_BODIES; ++b)
            {
                p0[b] = m_Bodies[b].GetPosition();
                q0[b] = m_Bodies[b].GetQuaternion();
            }
            PoseAtTime(s.Frame1);
            // The inverse of the time between the frames. Frames 10 to 12 at 30 frames a second
            // give 30 / 2 = 15, so a body that moves 0.1 between them gets a speed of 1.5.
            const float rate = s.Fps / range;
            for (int32_t b = 0; b < NUM_BODIES; ++b)
            {
                const Vector3 p1 = m_Bodies[b].GetPosition();
                const Quaternion q1 = m_Bodies[b].GetQuaternion();
                // The poses are in the skeleton's space. The matrix the node had on entry turns
                // the motion into the world; the node's present matrix already follows the torso
                // and would turn it wrongly.
                linear[b] = entry.TransformVector((p1 - p0[b]) * rate);
                const Quaternion& a = q0[b];
                // The inverse is the conjugate divided by the squared length, which also holds for
                // a quaternion that is not quite normalised. A zero quaternion is left undivided.
                const float n = a.Dot(a);
                Quaternion inv(-a.x, -a.y, -a.z, a.w);
                if (n > 0.0f)
                    inv = Quaternion(inv.x / n, inv.y / n, inv.z / n, inv.w / n);
                const Quaternion d = q1 * inv;
                // The vector part of the difference is the axis times the sine of half the angle,
                // so twice that is close to the angle for small turns. A turn of 0.1 at a rate of
                // 15 gives about 1.5 radians a second; large turns between the frames come out too
                // small.
                angular[b] = -entry.TransformVector(Vector3(d.x, d.y, d.z) * (2.0f * rate));
            }
        }
    }
    else if (s.Kind == RagdollInitializeState::KIND_KEEP)
        return;
    // The caller's velocities are relative to the node as it was on entry and are turned into the
    // world, whereas the offsets below are added as they are.
    if (m_HasVelocities)
        for (int32_t b = 0; b < NUM_BODIES; ++b)
            linear[b] += entry.TransformVector(m_InitVelocities[b]);
    for (int32_t b = 0; b < NUM_BODIES; ++b)
    {
        linear[b] += s.LinearOffset;
        angular[b] += s.AngularOffset;
    }
}

void NodeHumanRagdollCtrl::AddToWorld(physics::World* world)
{
    if (world == nullptr || m_InitInfo == nullptr || m_CtrlSkeleton == nullptr)
    {
        LogWarning("WARNING: Human ragdoll: entering %s",
                   world == nullptr ? "no world" : "a world before its set-up");
        return;
    }
    // Entering again first leaves the present world, so that joints and bodies are not attached
    // twice.
    if (m_World != nullptr)
        RemoveFromWorld(m_World);
    m_World = world;
    // Keeping the velocities the bodies have: they must survive joining the world.
    if (m_HasInitializeState && m_InitializeState.Kind == RagdollInitializeState::KIND_KEEP)
        for (physics::Body& body : m_Bodies)
            body.SetKeepVelocity(true);
    // The joints are built in the reference pose, because their stops are measured from the pose
    // in which they are set up. Built in the pose of the moment, the same limits would allow
    // different movements each time.
    PoseAtTime(m_InitInfo->m_RagdollInfo.BaseFrame);
    for (int32_t i : kWorldOrder)
        if (m_Bodies[i].GetWorld() == nullptr)
            world->AddBody(m_Bodies[i]);

    const Vector3* anchors = m_InitInfo->m_RagdollInfo.Anchors;
    // The record's anchor is added to the body's position without being rotated, which fits only
    // while the bodies stand in the reference pose.
    auto anchor = [&](int32_t body, int32_t joint) { return m_Bodies[body].GetPosition() + anchors[joint]; };
    struct UniversalSpec
    {
        int32_t joint, second, anchor;
        Vector3 axis1, axis2;
        float lo1, hi1, lo2, hi2, cfm;
        bool anchorFirst;
    };
    // The stops are in radians. The neck bends from -10 to 45 degrees about its first axis and 30
    // to either side about its second. The shoulders mirror each other: the first axis is reversed
    // and the second range goes from -90 to 60 on the left, from -60 to 90 on the right. A
    // negative cfm means that the parameter is not set.
    const UniversalSpec universals[] = {
        {RAGDOLL_HJOINT_NECK,
         RAGDOLL_BODY_HEAD,
         RAGDOLL_JOINT_NECK,
         {-1, 0, 0},
         {0, 1, 0},
         -0.17453292f,
         0.7853982f,
         -0.5235988f,
         0.5235988f,
         0.001f,
         false},
        {RAGDOLL_HJOINT_SHOULDER_LEFT,
         RAGDOLL_BODY_UPPER_LEFT_ARM,
         RAGDOLL_JOINT_SHOULDER_LEFT,
         {0, -1, 0},
         {0, 0, -1},
         -0.2617994f,
         2.0943952f,
         -1.5707964f,
         1.0471976f,
         0.001f,
         false},
        {RAGDOLL_HJOINT_SHOULDER_RIGHT,
         RAGDOLL_BODY_UPPER_RIGHT_ARM,
         RAGDOLL_JOINT_SHOULDER_RIGHT,
         {0, 1, 0},
         {0, 0, -1},
         -0.2617994f,
         2.0943952f,
         -1.0471976f,
         1.5707964f,
         0.001f,
         false},
        {RAGDOLL_HJOINT_HIP_LEFT,
         RAGDOLL_BODY_HIP_LEFT,
         RAGDOLL_JOINT_HIP_LEFT,
         {-1, 0, 0},
         {0, 0, -1},
         -0.4363323f,
         1.7453293f,
         -0.0436332f,
         0.7853982f,
         -1.0f,
         true},
        {RAGDOLL_HJOINT_HIP_RIGHT,
         RAGDOLL_BODY_HIP_RIGHT,
         RAGDOLL_JOINT_HIP_RIGHT,
         {-1, 0, 0},
         {0, 0, -1},
         -0.4363323f,
         1.7453293f,
         -0.0436332f,
         0.7853982f,
         -1.0f,
         true},
    };
    struct HingeSpec
    {
        int32_t joint, first, second, anchor;
        Vector3 axis;
        float lo, hi, cfm;
    };
    // Elbows go from 10 to 130 degrees, so they cannot straighten fully back to the reference
    // pose; knees go from -140 to 5. The opposite axes of the two elbows let one pair of limits
    // serve both sides.
    const HingeSpec hinges[] = {
        {RAGDOLL_HJOINT_ELBOW_LEFT,
         RAGDOLL_BODY_UPPER_LEFT_ARM,
         RAGDOLL_BODY_FORE_LEFT_ARM,
         RAGDOLL_JOINT_ELBOW_LEFT,
         {0, -1, 0},
         0.17453292f,
         2.268928f,
         0.001f},
        {RAGDOLL_HJOINT_ELBOW_RIGHT,
         RAGDOLL_BODY_UPPER_RIGHT_ARM,
         RAGDOLL_BODY_FORE_RIGHT_ARM,
         RAGDOLL_JOINT_ELBOW_RIGHT,
         {0, 1, 0},
         0.17453292f,
         2.268928f,
         0.001f},
        {RAGDOLL_HJOINT_KNEE_LEFT,
         RAGDOLL_BODY_HIP_LEFT,
         RAGDOLL_BODY_CALF_LEFT,
         RAGDOLL_JOINT_KNEE_LEFT,
         {-1, 0, 0},
         -2.4434609f,
         0.0872665f,
         0.01f},
        {RAGDOLL_HJOINT_KNEE_RIGHT,
         RAGDOLL_BODY_HIP_RIGHT,
         RAGDOLL_BODY_CALF_RIGHT,
         RAGDOLL_JOINT_KNEE_RIGHT,
         {-1, 0, 0},
         -2.4434609f,
         0.0872665f,
         0.01f},
    };
    auto buildUniversal = [&](const UniversalSpec& u)
    {
        physics::UniversalJoint* j = GetUniversalJoint(u.joint);
        j->Attach(world);
        // The torso is the first body of each universal joint. Bodies are attached before axes and
        // anchor are given, since the joint stores those relative to its bodies.
        world->AttachJoint(j, &m_Bodies[RAGDOLL_BODY_TORSO], &m_Bodies[u.second]);
        if (u.anchorFirst)
            j->SetAnchor(anchor(RAGDOLL_BODY_TORSO, u.anchor));
        j->SetAxis1(u.axis1);
        j->SetAxis2(u.axis2);
        j->SetParam(physics::PARAM_LO_STOP, u.lo1);
        j->SetParam(physics::PARAM_HI_STOP, u.hi1);
        // Adding PARAM_GROUP2 addresses the second axis; without it the limits of the first axis
        // would be overwritten.
        j->SetParam(physics::PARAM_LO_STOP + physics::PARAM_GROUP2, u.lo2);
        j->SetParam(physics::PARAM_HI_STOP + physics::PARAM_GROUP2, u.hi2);
        if (u.cfm >= 0.0f)
            j->SetParam(physics::PARAM_CFM, u.cfm);
        if (!u.anchorFirst)
            j->SetAnchor(anchor(RAGDOLL_BODY_TORSO, u.anchor));
        if (u.joint == RAGDOLL_HJOINT_NECK)
        {
            // The head keeps the anchor where it lies in the head's frame now, in the reference pose.
            Matrix4 head, inverse;
            m_Bodies[RAGDOLL_BODY_HEAD].GetTransform(head);
            head.GetInverse(inverse);
            m_NeckAnchorOnHead = inverse.TransformPoint(anchor(RAGDOLL_BODY_TORSO, u.anchor));
        }
    };
    auto buildHinge = [&](const HingeSpec& h)
    {
        physics::HingeJoint* j = GetHingeJoint(h.joint);
        j->Attach(world);
        world->AttachJoint(j, &m_Bodies[h.first], &m_Bodies[h.second]);
        j->SetAxis(h.axis);
        j->SetParam(physics::PARAM_LO_STOP, h.lo);
        j->SetParam(physics::PARAM_HI_STOP, h.hi);
        j->SetParam(physics::PARAM_CFM, h.cfm);
        j->SetAnchor(anchor(h.first, h.anchor));
    };
    // The table's order: neck, shoulders, elbows, hips, knees.
    buildUniversal(universals[0]);
    buildUniversal(universals[1]);
    buildUniversal(universals[2]);
    buildHinge(hinges[0]);
    buildHinge(hinges[1]);
    buildUniversal(universals[3]);
    buildUniversal(universals[4]);
    buildHinge(hinges[2]);
    buildHinge(hinges[3]);
    // Belongs exactly here: after the joints, while the bodies still stand in the reference pose,
    // and before ComputeInitialVelocities, which may pose them anew.
    FindOverlappingPairs();

    if (m_HasInitializeState)
    {
        if (m_InitializeState.Kind != RagdollInitializeState::KIND_KEEP)
        {
            Vector3 linear[NUM_BODIES], angular[NUM_BODIES];
            ComputeInitialVelocities(linear, angular);
            for (int32_t b = 0; b < NUM_BODIES; ++b)
            {
                // Set after the bodies have joined the world and been posed. For KIND_KEEP this is
                // skipped altogether, so the velocities they came with remain.
                m_Bodies[b].SetLinearVel(linear[b]);
                m_Bodies[b].SetAngularVel(angular[b]);
            }
        }
        if ((m_InitializeState.Flags & RagdollInitializeState::FLAG_REDUCED_FRICTION) != 0)
            m_Flags |= F_REDUCED_FRICTION;
        // The start motion is used up: entering a world again without a new set-up does not repeat
        // it, and Initialize may be called again.
        m_HasInitializeState = false;
        m_HasVelocities = false;
    }
    {
        ScopedSpinLock guard(&m_Busy);
        // Takes the bodies from the pose used for joints and velocities to their real place in the
        // world. The joints keep their anchors and limits, which are relative to the bodies.
        SetBodyTransforms();
    }
    m_Flags &= ~F_LOADED;
    RegisterWithOverlay(true);
}

void NodeHumanRagdollCtrl::FindOverlappingPairs()
{
    // The bodies stand in the pose the joints were built in. A pair that overlaps there is held
    // in it by the joints and their limits: its contacts would push it apart and the joints pull
    // it back, step after step, and the limbs would never rest. Such a pair is left out, as the
    // pairs that a joint connects are.
    m_SelfPairsLeftOut = 0;
    // Each pair has its bit in the mask, so pair 3 sets the value 8. The shift is done on 32 bits,
    // which limits the table to 32 pairs.
    for (int32_t i = 0; i < NUM_SELF_COLLISION_PAIRS; ++i)
    {
        const BodyPair& pair = SELF_COLLISION_PAIRS[i];
        Matrix4 ma, mb;
        m_Bodies[pair.a].GetTransform(ma);
        m_Bodies[pair.b].GetTransform(mb);
        // Copies are tested, because the registered objects point to m_BodyMatrices, which hold
        // the world pose and not the one the joints were built in. One contact is enough to show
        // an overlap.
        CollisionObject a = m_Objects[pair.a];
        CollisionObject b = m_Objects[pair.b];
        a.Transform = &ma;
        b.Transform = &mb;
        a.InvTransform = b.InvTransform = nullptr;
        CollisionContact contacts[1];
        if (a.Geom != nullptr && b.Geom != nullptr && Vesk::Collide(&a, &b, 1, contacts, nullptr, nullptr) > 0)
            m_SelfPairsLeftOut |= 1u << i;
    }
}

void NodeHumanRagdollCtrl::RemoveFromWorld(physics::World* world)
{
    (void)world;
    RegisterWithOverlay(false);
    m_Flags &= ~F_ENABLED;
    // Joints go before the bodies they connect. The loop skips a joint that is in no world, so a
    // partly built ragdoll can be taken down too.
    for (int32_t j = 0; j < NUM_JOINTS; ++j)
    {
        physics::Joint* joint = GetUniversalJoint(j);
        if (joint == nullptr)
            joint = GetHingeJoint(j);
        if (joint != nullptr && joint->GetWorld() != nullptr)
            joint->Detach();
    }
    // Each body is removed from the world it reports itself, not from the one passed in, whose
    // value is not used.
    for (int32_t i : kWorldOrder)
        if (m_Bodies[i].GetWorld() != nullptr)
            m_Bodies[i].GetWorld()->RemoveBody(m_Bodies[i]);
    m_World = nullptr;
}

} // namespace Vesk
