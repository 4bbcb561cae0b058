// The virtual ragdoll: set-up from the skeleton, posing between the stored and the animation
// pose, blending back into the live animation, its saved state and its overlay.
#include "TerrainWorld/NodeVirtualRagdollController.h"

#include <algorithm>
#include <cstring>

#include "Animation/Skeleton.h"
#include "Core/CriticalSection.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelContext.h"
#include "RenderSystem/DebugDraw.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"

namespace Vesk
{

// Poses a ragdoll from its skeleton instead of letting the bodies decide the pose. Initialize
// records a stored pose and a target pose for each bone, UpdateAnimation mixes the two by the
// weight the timing gives, and the bodies are then placed to match the bones. In a physics world
// that placement is deferred: BodiesFromSkeleton computes matrices under a lock and PreStep
// applies them. BlendSkeleton later takes over from UpdateAnimation and leads the skeleton to the
// live animation. Loading is staged, so ReadDerivedItems must succeed before ApplyDerivedItems
// changes the controller.
GlobalObjectWrapper<TDebugOutput<NodeVirtualRagdollController>, 1>
    g_VirtualRagdollOutput("ph_draw_node_virtual_ragdoll_controller", false);

TDebugOutput<NodeVirtualRagdollController>* GetVirtualRagdollDebugOutput()
{
    return g_VirtualRagdollOutput;
}

namespace
{

// A bone's matrix from its local pose (bone rotations are the transposed quaternion matrices).
Matrix4 LocalMatrix(const Quaternion& q, const Vector3& p)
{
    // The counterpart of SetFromMatrixTransposed, which reads the rotations out of the matrices
    // elsewhere here. Using the untransposed form on one side only would turn the bones the
    // opposite way.
    Matrix4 m;
    q.ToMatrixTransposed(m);
    m.SetTranslationPart(p);
    return m;
}

// The bytes of this controller's items after the bone matrices.
constexpr uint32_t kTailFloats = 9;
// Nine floats, two matrices and the flags word: 36 + 64 + 64 + 4 = 168 bytes.
constexpr uint32_t kTailBytes = kTailFloats * 4 + 64 + 64 + 4;

// Reads the sixteen floats in one piece, so it depends on Matrix4 keeping its rows contiguous and
// on the stream holding them in that order.
bool ReadMatrix(ILoad& load, Matrix4& m)
{
    return load.ReadBytes(&m.m[0][0], 64);
}

} // namespace

NodeVirtualRagdollController::NodeVirtualRagdollController()
{
    m_ClassID = CLASS_ID;
    if (TDebugOutput<NodeVirtualRagdollController>* output = GetVirtualRagdollDebugOutput())
        output->Add(this);
}

// Takes the controller off the overlay's list, which would otherwise keep a pointer to a destroyed
// object. The overlay may already be gone, hence the null test.
NodeVirtualRagdollController::~NodeVirtualRagdollController()
{
    if (TDebugOutput<NodeVirtualRagdollController>* output = GetVirtualRagdollDebugOutput())
        output->Remove(this);
}

// Gives the first skeleton context, or null unless it has both a skeleton and skinning matrices.
// Callers test the result, except PoseWithWeight, which relies on the test in UpdateAnimation.
SkeletonContext* NodeVirtualRagdollController::Skeleton0() const
{
    if (m_ModelContext == nullptr || m_ModelContext->GetNumSkelContexts() <= 0)
        return nullptr;
    SkeletonContext* skel = &m_ModelContext->GetSkelContext(0);
    if (skel->m_Skeleton == nullptr || skel->m_BonesTM == nullptr)
        return nullptr;
    return skel;
}

// ---- Set-up ----

bool NodeVirtualRagdollController::Initialize(const RagdollSetup& setup)
{
    // Both refusals, here and for too few matrices, come before any member is changed, so a
    // refused set-up leaves the previous one standing.
    VmfModelContext* context = setup.Context;
    if (context == nullptr || setup.Node == nullptr || context->GetNumSkelContexts() <= 0 ||
        context->GetSkelContext(0).m_Skeleton == nullptr || context->GetSkelContext(0).m_BonesTM == nullptr ||
        context->GetSkelContext(0).m_Skeleton->GetNumBones() <= 0)
    {
        LogWarning("WARNING: Virtual ragdoll: %s", setup.Node == nullptr ? "set-up without a node"
                                                   : context == nullptr  ? "set-up without a model context"
                                                                         : "the model has no skeleton bones");
        return false;
    }
    SkeletonContext& skel = context->GetSkelContext(0);
    Skeleton* skeleton = skel.m_Skeleton;
    const int32_t n = skeleton->GetNumBones();
    if (skel.GetNumMatrices() < n)
    {
        LogWarning("WARNING: Virtual ragdoll: the skeleton context has %d matrices for %d bones",
                   skel.GetNumMatrices(), n);
        return false;
    }

    m_ModelContext = context;
    m_CtrlSkeleton = &skel;
    m_SetupTransform = setup.Node->GetWorldMatrix();

    // The stored pose: every bone relative to its parent as the skeleton stands now.
    m_BoneRecords.assign(size_t(n), BoneRecord{});
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone* b = skeleton->GetBone(i);
        // Rest matrix times skinning matrix gives the bone's model matrix. Parents must come
        // first, because a child divides out its parent's finished matrix: a parent at height 10
        // and an unrotated child at 14 give a local height of 4.
        b->m_RestMatrix.Multiply(skel.m_BonesTM[i], b->m_Matrix);
        Matrix4 local = b->m_Matrix;
        if (b->m_Parent != nullptr && b->m_ParentID >= 0 && b->m_ParentID < i)
        {
            Matrix4 inverse;
            b->m_Parent->m_Matrix.GetInverse(inverse);
            MultiplyAffine(local, b->m_Matrix, inverse);
        }
        BoneRecord& r = m_BoneRecords[size_t(i)];
        r.Position = local.GetTranslation();
        r.Rotation.SetFromMatrixTransposed(local);
        r.Word = 0;
        // Without an animation the set-up pose is also the target.
        r.AnimPosition = r.Position;
        r.AnimRotation = r.Rotation;
        // Kept because Animate below writes over the context's matrices; the set-up pose is put
        // back from this copy.
        r.Skinning = skel.m_BonesTM[i];
    }

    // Cleared first, since a repeated set-up may have a different animation, or none.
    m_VirtualFlags &= ~uint32_t(VF_LOOPING);
    m_Timing = VirtualRagdollTiming{};
    if (setup.Animation != nullptr)
    {
        m_Timing.Start(*setup.Animation);
        if (m_Timing.Looping)
            m_VirtualFlags |= VF_LOOPING;
        for (int32_t i = 0; i < n; ++i)
            skeleton->GetBone(i)->m_Matrix = Matrix4::IDENTITY;
        // The target pose is the animation's end. Only the pose is wanted here, so the current
        // time goes back to the start afterwards.
        skel.Animate(m_Timing.EndTime);
        TakeAnimationPose();
        m_Timing.CurrentTime = m_Timing.StartTime;
    }

    // The human ragdoll's set-up places the bodies from the skeleton; it must see the set-up pose.
    for (int32_t i = 0; i < n; ++i)
    {
        const BoneRecord& r = m_BoneRecords[size_t(i)];
        skel.m_BonesTM[i] = r.Skinning;
        skeleton->GetBone(i)->m_Position = r.Position;
        skeleton->GetBone(i)->m_Rotation = r.Rotation;
    }
    if (!NodeHumanRagdollCtrl::Initialize(setup))
        return false;
    ApplyToSkeleton(true); // its node stays where it was set up

    // The ragdoll now stands where the torso is; the base matrix carries the stored pose's roots
    // from the set-up frame into that one.
    NodeRagdollController::SetTransform(m_BodyMatrices[RAGDOLL_BODY_TORSO]);
    // The base matrix is the inverse of the ragdoll's place relative to the set-up frame. Without
    // rotation, a set-up node at height 0 and a torso at height 3 give a relative height of 3 and
    // a base of -3, so a root stored at 3 lands on the ragdoll's origin.
    Matrix4 inverseSetup, relative;
    m_SetupTransform.GetInverse(inverseSetup);
    MultiplyAffine(relative, m_RagdollTransform, inverseSetup);
    relative.GetInverse(m_BaseMatrix);

    // Forced, with no time passing, so that bones, bodies and meshes take the first pose at once
    // and do not wait for a frame.
    UpdateAnimation(0.0f, true);
    return true;
}

// Turns the context's current skinning matrices into local target poses. It writes only the
// records' animation fields and leaves the stored pose and the bones' own matrices alone. The
// model matrices go into a member vector, which does not allocate again while the bone count stays
// the same.
void NodeVirtualRagdollController::TakeAnimationPose()
{
    SkeletonContext* skel = Skeleton0();
    if (skel == nullptr)
        return;
    // From the skinning matrices the animation wrote: a bone without curves of its own follows
    // its parent there, whatever its local values say.
    Skeleton* skeleton = skel->m_Skeleton;
    const int32_t n = std::min(skeleton->GetNumBones(), int32_t(m_BoneRecords.size()));
    std::vector<Matrix4>& models = m_AnimationModels;
    models.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
    {
        const Skeleton::Bone* b = skeleton->GetBone(i);
        b->m_RestMatrix.Multiply(skel->m_BonesTM[i], models[size_t(i)]);
        Matrix4 local = models[size_t(i)];
        if (b->m_Parent != nullptr && b->m_ParentID >= 0 && b->m_ParentID < i)
        {
            Matrix4 inverse;
            models[size_t(b->m_ParentID)].GetInverse(inverse);
            MultiplyAffine(local, models[size_t(i)], inverse);
        }
        BoneRecord& r = m_BoneRecords[size_t(i)];
        r.AnimPosition = local.GetTranslation();
        r.AnimRotation.SetFromMatrixTransposed(local);
    }
}

void NodeVirtualRagdollController::EnterPhysicsWorld(physics::World* world)
{
    AddToWorld(world);
    // No world after the call means the ragdoll was not added, and there is nothing to pose.
    if (m_World == nullptr)
        return;
    // Entering poses the bodies at the template's frame; the virtual ragdoll keeps its own pose.
    Stop();
    if (SkeletonContext* skel = Skeleton0())
        for (int32_t i = 0; i < skel->m_Skeleton->GetNumBones(); ++i)
        {
            Skeleton::Bone* b = skel->m_Skeleton->GetBone(i);
            // The model matrices are rebuilt from the skinning matrices before the bodies are
            // computed, so that both describe the same pose.
            b->m_RestMatrix.Multiply(skel->m_BonesTM[i], b->m_Matrix);
        }
    for (physics::Body& body : m_Bodies)
    {
        // The bodies start at rest; a velocity left over from before would carry them away from
        // the pose.
        body.SetLinearVel(Vector3(0.0f, 0.0f, 0.0f));
        body.SetAngularVel(Vector3(0.0f, 0.0f, 0.0f));
    }
    BodiesFromSkeleton();
}

// ---- Posing ----

void NodeVirtualRagdollController::UpdateAnimation(float dt, bool force)
{
    // While a blend runs, BlendSkeleton owns the skeleton and the animation must not pose it too.
    // Without records there has been no set-up.
    if ((m_VirtualFlags & VF_BLENDING) != 0 || m_BoneRecords.empty())
        return;
    SkeletonContext* skel = Skeleton0();
    // PoseWithWeight indexes the bones by record number without a check, so the two counts must be
    // equal here.
    if (skel == nullptr || skel->m_Skeleton->GetNumBones() != int32_t(m_BoneRecords.size()))
        return;
    const VirtualRagdollTiming::Frame frame = m_Timing.Advance(dt, force);
    if (!frame.Pose)
        return;
    // The animation samples into these matrices (a bone without curves takes its parent's).
    for (int32_t i = 0; i < skel->m_Skeleton->GetNumBones(); ++i)
        skel->m_Skeleton->GetBone(i)->m_Matrix = Matrix4::IDENTITY;
    // At zero speed no sampling is done, and the target pose already in the records is used again.
    if (m_Timing.Speed > 0.0f)
    {
        skel->Animate(frame.Time);
        TakeAnimationPose();
    }
    PoseWithWeight(frame.Weight);
    BodiesFromSkeleton();
    BlendMeshes(0.0f);
    // Sent last, so that a listener finds the new pose already in place.
    if (frame.Notify && m_CollisionListener != nullptr)
        m_CollisionListener->OnMessage(NOTIFY_EVENT, nullptr, 0);
}

// Weight 0 gives the stored pose and 1 the animation's. Positions are mixed linearly and rotations
// by Slerp: 2 and 6 at weight 0.25 give 2 * 0.75 + 6 * 0.25 = 3. Mixing local poses rather than
// model matrices keeps the children attached to their parents.
void NodeVirtualRagdollController::PoseWithWeight(float w)
{
    SkeletonContext* skel = Skeleton0();
    Skeleton* skeleton = skel->m_Skeleton;
    const int32_t n = int32_t(m_BoneRecords.size());
    for (int32_t i = 0; i < n; ++i)
        skeleton->GetBone(i)->m_Matrix = Matrix4::IDENTITY;
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone* b = skeleton->GetBone(i);
        BoneRecord& r = m_BoneRecords[size_t(i)];
        const Vector3 position = r.Position * (1.0f - w) + r.AnimPosition * w;
        Quaternion rotation;
        Slerp(rotation, r.Rotation, r.AnimRotation, w);
        const Matrix4 local = LocalMatrix(rotation, position);
        // Bones come parents first; a parent given after its child is treated as a root.
        const bool hasParent = b->m_Parent != nullptr && b->m_ParentID >= 0 && b->m_ParentID < i;
        // A child uses the parent matrix finished earlier in this loop. A root uses the base
        // matrix, which brings it into the ragdoll's frame.
        MultiplyAffine(b->m_Matrix, local, hasParent ? b->m_Parent->m_Matrix : m_BaseMatrix);
        b->m_Position = position;
        b->m_Rotation = rotation;
        b->m_Flag = 0;
        b->m_InvRestMatrix.Multiply(b->m_Matrix, skel->m_BonesTM[i]);
        // This copy is what SyncSkeleton puts back, what a blend starts from and what Save writes.
        r.Skinning = skel->m_BonesTM[i];
    }
}

void NodeVirtualRagdollController::BodiesFromSkeleton()
{
    if (m_InitInfo == nullptr || m_CtrlSkeleton == nullptr)
        return;
    // PreStep takes the same lock, so the physics thread cannot apply body matrices that are still
    // being computed.
    ScopedSpinLock guard(&m_Busy);
    ComputeBodyMatrices(m_RagdollTransform);
    // In a world the physics thread places the bodies before its next step; outside one nothing
    // else touches them.
    if (m_World == nullptr)
        SetBodyTransforms();
    else
        m_BodiesMoved = true;
}

void NodeVirtualRagdollController::PreStep()
{
    ScopedSpinLock guard(&m_Busy);
    // Several poses between two steps lead to one placement, with the latest matrices, because the
    // flag only says that something moved.
    if (!m_BodiesMoved)
        return;
    SetBodyTransforms();
    m_BodiesMoved = false;
}

void NodeVirtualRagdollController::SyncSkeleton(bool force)
{
    (void)force;
    SkeletonContext* skel = Skeleton0();
    if (skel == nullptr || skel->m_Skeleton->GetNumBones() != int32_t(m_BoneRecords.size()))
        return;
    // The skeleton is restored from the last pose given, not read from the physics bodies.
    for (size_t i = 0; i < m_BoneRecords.size(); ++i)
        skel->m_BonesTM[i] = m_BoneRecords[i].Skinning;
    BlendMeshes(0.0f);
}

void NodeVirtualRagdollController::BlendSkeleton(const Matrix4* sourceTransform, const Matrix4* destTransform,
                                                 const Matrix4* inversedBlendedTransform, float weight)
{
    SkeletonContext* skel = Skeleton0();
    if (skel == nullptr || skel->m_Skeleton->GetNumBones() != int32_t(m_BoneRecords.size()))
        return;
    if (sourceTransform == nullptr || destTransform == nullptr || inversedBlendedTransform == nullptr)
    {
        LogWarning("WARNING: Virtual ragdoll: a blend without its transforms");
        return;
    }
    // Must run while the context still holds the live animation's matrices, since the loop below
    // writes blended ones over them.
    TakeAnimationPose();
    if ((m_VirtualFlags & VF_BLENDING) == 0)
    {
        m_VirtualFlags |= VF_BLENDING;
        m_VirtualFlags &= ~uint32_t(VF_NOT_BLENDING);
    }
    Skeleton* skeleton = skel->m_Skeleton;
    const int32_t n = skeleton->GetNumBones();
    // Entries are reset only when the bone count differs, so those of a running blend last from
    // call to call.
    if (int32_t(m_Blend.size()) != n)
        m_Blend.assign(size_t(n), BlendEntry{Matrix4::IDENTITY, Matrix4::IDENTITY, 0});
    NodeHumanRagdollCtrl::SavedStateToBones();

    // The share is turned round for BlendBone and BlendMeshes: a weight of 0.25 is passed on as
    // 0.75.
    const float v = 1.0f - weight;
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone* b = skeleton->GetBone(i);
        Matrix4 model, a, live;
        // The recorded pose is placed by the source transform and the live one by the destination
        // transform, so both are in a common space before mixing. The live matrix has to be read
        // first, because BlendBone is handed the same slot.
        b->m_RestMatrix.Multiply(m_BoneRecords[size_t(i)].Skinning, model);
        MultiplyAffine(a, model, *sourceTransform);
        b->m_RestMatrix.Multiply(skel->m_BonesTM[i], model);
        MultiplyAffine(live, model, *destTransform);
        BlendBone(skeleton, i, a, live, v, *inversedBlendedTransform, skel->m_BonesTM[i]);
    }
    BlendMeshes(v);
}

void NodeVirtualRagdollController::RestoreTransform()
{
    // The ragdoll is moved first because the node's rotation is taken from m_RagdollOrientation
    // below. Without a node only the ragdoll goes back.
    NodeRagdollController::SetTransform(m_SetupTransform);
    if (m_Node == nullptr)
        return;
    m_Node->m_LocalMatrix = m_SetupTransform;
    m_Node->m_Position = m_SetupTransform.GetTranslation();
    m_Node->m_Rotation = m_RagdollOrientation;
    m_Node->TransformChanged(3);
}

// ---- Saved state ----

bool NodeVirtualRagdollController::Save(ISave& save)
{
    // The order is the base record, bone count, two matrices per bone, nine floats, two matrices
    // and the flags. ReadDerivedItems reads the same sequence, so a change here needs the same
    // change there.
    if (!NodeHumanRagdollCtrl::Save(save))
        return false;
    bool ok = save.WriteInt(int32_t(m_BoneRecords.size()));
    for (size_t i = 0; ok && i < m_BoneRecords.size(); ++i)
        ok = save.WriteMatrix4(m_BoneRecords[i].Second) && save.WriteMatrix4(m_BoneRecords[i].Skinning);
    const VirtualRagdollTiming& t = m_Timing;
    // ApplyDerivedItems takes these back by index, so the order is part of the saved format.
    const float floats[kTailFloats] = {t.BlendTime, t.Elapsed, t.NotifyTime, t.StartTime,  t.EndTime,
                                       t.LoopStart, t.LoopEnd, t.Speed,      t.CurrentTime};
    for (float f : floats)
        ok = ok && save.WriteFloat(f);
    ok = ok && save.WriteMatrix4(m_BaseMatrix) && save.WriteMatrix4(m_SetupTransform) &&
         save.WriteDword(m_VirtualFlags);
    return ok && !save.GetError(nullptr);
}

bool NodeVirtualRagdollController::ReadDerivedItems(ILoad& load)
{
    // Read into the staging copy: nothing of the controller changes until the human ragdoll's
    // record was taken as well.
    PendingLoad& p = m_PendingLoad;
    p = PendingLoad{};
    int32_t count = 0;
    if (!load.ReadInt(count))
        return false;
    // A negative count must be refused before the casts to size_t below, which would turn it into
    // a huge one.
    if (count < 0 || count > MAX_SAVED_BONES)
    {
        LogWarning("WARNING: Virtual ragdoll state with %d bones", count);
        return false;
    }
    // The records this controller has take the first saved bones; the surplus is read past. A
    // count the stream cannot hold ends at the first missing matrix.
    const size_t kept = std::min(size_t(count), m_BoneRecords.size());
    p.Matrices.resize(kept * 2);
    for (size_t i = 0; i < size_t(count) * 2; ++i)
    {
        Matrix4 m;
        if (!ReadMatrix(load, m))
            return false;
        if (i < p.Matrices.size())
            p.Matrices[i] = m;
    }
    for (float& f : p.Floats)
        if (!load.ReadFloat(f))
            return false;
    if (!ReadMatrix(load, p.Base) || !ReadMatrix(load, p.SetupTransform) || !load.ReadDword(p.Flags))
        return false;
    static_assert(kTailBytes == 9 * 4 + 64 + 64 + 4);
    // Set only after the last item was read, so a record cut short is never applied.
    p.Ready = true;
    return true;
}

void NodeVirtualRagdollController::ApplyDerivedItems()
{
    PendingLoad& p = m_PendingLoad;
    if (!p.Ready)
        return;
    // Matrices come in pairs: for bone 3, entry 6 goes to Second and entry 7 to Skinning. The
    // records must not have become fewer since the read.
    for (size_t i = 0; 2 * i < p.Matrices.size(); ++i)
    {
        m_BoneRecords[i].Second = p.Matrices[2 * i];
        m_BoneRecords[i].Skinning = p.Matrices[2 * i + 1];
    }
    VirtualRagdollTiming& t = m_Timing;
    t.BlendTime = p.Floats[0];
    t.Elapsed = p.Floats[1];
    t.NotifyTime = p.Floats[2];
    t.StartTime = p.Floats[3];
    t.EndTime = p.Floats[4];
    t.LoopStart = p.Floats[5];
    t.LoopEnd = p.Floats[6];
    t.Speed = p.Floats[7];
    t.CurrentTime = p.Floats[8];
    // Looping is not among the nine floats and is recovered from the flags.
    t.Looping = (p.Flags & VF_LOOPING) != 0;
    t.PosedWeight = 0.0f; // the restored pose is given once more
    m_BaseMatrix = p.Base;
    m_SetupTransform = p.SetupTransform;
    m_VirtualFlags = p.Flags;
    // Clearing the staging copy also clears Ready, so a second call changes nothing.
    p = PendingLoad{};
}

// ---- Overlay ----

Vector3 NodeVirtualRagdollController::GetTorsoPoint() const
{
    // Without set-up data there is no torso bone to compute from, and the ragdoll's own position
    // stands in.
    if (m_InitInfo == nullptr || m_CtrlSkeleton == nullptr)
        return m_RagdollPosition;
    return BodyFromBone(BodyBone(RAGDOLL_BODY_TORSO), BodyOffset(RAGDOLL_BODY_TORSO), m_RagdollTransform)
        .GetTranslation();
}

void NodeVirtualRagdollController::DrawDebug()
{
    if (m_Node == nullptr)
        return;
    // The larger red sphere marks the node and the green one the torso, so a gap between them
    // shows how far the pose stands from its node.
    DebugDraw::Sphere(m_Node->GetWorldPosition(), 0xFFFF0000u, 2.0f);
    DebugDraw::Sphere(GetTorsoPoint(), 0xFF00FF00u, 1.5f);
}

void NodeVirtualRagdollController::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    (void)device;
    DrawDebug();
}

} // namespace Vesk
