/*
 * Keeps the state of one shown instance of a shared model: local and world matrices, skeleton
 * contexts, mesh masks and the chosen skin. Bind takes over a model reference, picks matrix
 * storage and fills it from the meshes' rest matrices. After that, Animate, AnimateWithHints or
 * SetRestPose write local matrices, and UpdateTransforms combines these with the owner's world
 * matrix. Skeletons are posed before meshes, because a mesh can hang on a bone. The skin is looked
 * up through the bound model, so it has to be released before the model is.
 */
#include "MeshSystem/VmfModelContext.h"

#include "Animation/AnimationTrack.h"
#include "Core/Log.h"
#include "Animation/VmfAnimator.h"
#include "Core/Memory.h"
#include "MeshSystem/Material.h"

#include <cstring>
#include <new>

namespace Vesk
{

namespace
{

// One mesh costs two matrices, world and local. A block holds the world matrices of all meshes
// first and the local ones after them.
constexpr size_t kMatrixPair = 2 * sizeof(Matrix4);

uint32_t Bit(int32_t i)
{
    // The mask keeps the shift defined for any index, but indices wrap: 33 gives the same bit as
    // 1, and -1 gives bit 31. Callers have to pass a real mesh index.
    return 1u << (uint32_t(i) & 31u);
}

} // namespace

// The scale goes into the columns of the rotation part, so a scale of (2, 1, 1) doubles the three
// entries of column 0. The position is set last and stays unscaled.
void BuildLocalMatrix(const Quaternion& rotation, const Vector3& scale, const Vector3& position, Matrix4& out)
{
    rotation.ToMatrix(out);
    for (int r = 0; r < 3; ++r)
    {
        out.m[r][0] *= scale.x;
        out.m[r][1] *= scale.y;
        out.m[r][2] *= scale.z;
    }
    out.SetTranslationPart(position);
}

VmfModelContext::VmfModelContext() = default;

VmfModelContext::~VmfModelContext()
{
    // Goes first, since the skin is found through m_ModelRef, which is released next.
    ReleaseSkin();
    if (m_ModelRef != nullptr)
        m_ModelRef->Release();
    m_ModelRef = nullptr;
    FreeMatrixCache();
    m_Decals.DeleteAll();
    ReleaseSkelContexts();
    VESK_DELETE_ARRAY("VmfModelContext", m_RestOverrides);
}

// Leaves the world and local pointers as they were, so the caller must point them at other storage
// or clear them. The flag goes with the block because SubclassModel reads the capacity from it.
void VmfModelContext::FreeMatrixCache()
{
    VESK_DELETE_ARRAY("VmfModelContext", m_MatrixCache);
    m_MatrixCache = nullptr;
    m_Flags &= ~FLAG_FIXED_POOL;
}

// Clears every record, not just those in use, so that no pointer to a mesh of a released model
// stays behind.
void VmfModelContext::ReleaseSkelContexts()
{
    for (SkelContextRecord& record : m_SkelContext)
    {
        record.Context.ReleaseContext();
        record.Context.m_MeshRef = nullptr;
        record.MeshRef = nullptr;
        record.MeshIndex = -1;
    }
    m_NumSkelContexts = 0;
}

// Records are filled in mesh order, one for each skinned mesh: if meshes 1 and 3 have skeletons,
// they get records 0 and 1. This record number is the skeleton id that GetBoneMatrix takes.
void VmfModelContext::CreateSkelContexts(VmfModelRef* model)
{
    ReleaseSkelContexts();
    int32_t skinned = 0;
    for (int32_t i = 0; i < model->GetNumMeshes(); ++i)
        skinned += model->GetMesh(0, i)->m_Skeleton != nullptr;
    // The count serves only this warning. Skinned meshes past the limit get no record, and
    // FindSkelContext returns null for them.
    if (skinned > MAX_NUM_SKELCONTEXTS)
        LogPrintf("WARNING: Model <%s> has %d skinned meshes; the first %d are posed", model->GetName(), skinned,
                  MAX_NUM_SKELCONTEXTS);
    for (int32_t i = 0; i < model->GetNumMeshes() && m_NumSkelContexts < MAX_NUM_SKELCONTEXTS; ++i)
    {
        Mesh* mesh = model->GetMesh(0, i);
        if (mesh->m_Skeleton == nullptr)
            continue;
        SkelContextRecord& record = m_SkelContext[m_NumSkelContexts++];
        record.MeshRef = mesh;
        record.MeshIndex = i;
        record.Context.Initialize(mesh->m_Skeleton);
        record.Context.m_MeshRef = mesh;
    }
}

// Chooses between the inline pool for one mesh, a fixed block of MATRIX_POOL pairs and a block of
// exact size. On failure no block is held, and Bind gives the model up.
bool VmfModelContext::SetupStorage(VmfModelRef* model, bool fixedPool)
{
    const int32_t n = model->GetNumMeshes();
    FreeMatrixCache();
    if (n == 1)
    {
        m_WorldTransforms = reinterpret_cast<Matrix4*>(m_InlinePool);
        m_LocalTransforms = m_WorldTransforms + 1;
        return true;
    }
    if (fixedPool && n > MATRIX_POOL)
        LogPrintf("WARNING: Model <%s> has %d meshes; the fixed matrix block holds %d, a block of its own is used",
                  model->GetName(), n, MATRIX_POOL);
    // A fixed block has full size even for a small model, which lets SubclassModel change to a
    // larger one without allocating.
    const bool fixed = fixedPool && n <= MATRIX_POOL;
    const size_t bytes = (fixed ? size_t(MATRIX_POOL) : size_t(n)) * kMatrixPair;
    VESK_MARK_ALLOCATION_SITE("VmfModelContext::SetupStorage");
    m_MatrixCache = new (std::nothrow) uint8_t[bytes];
    if (m_MatrixCache == nullptr)
        return false;
    if (fixed)
        m_Flags |= FLAG_FIXED_POOL;
    m_WorldTransforms = reinterpret_cast<Matrix4*>(m_MatrixCache);
    // The local matrices start right after the n world matrices in use, not after the capacity of
    // the block: with n = 3 the worlds are slots 0 to 2 and the locals 3 to 5. A change of n has
    // to move this pointer.
    m_LocalTransforms = m_WorldTransforms + n;
    return true;
}

bool VmfModelContext::Load(const char* name, uint32_t flags)
{
    if (m_ModelRef != nullptr)
    {
        LogPrintf("WARNING: VmfModelContext::Load(%s) - a model is bound already", name != nullptr ? name : "");
        return false;
    }
    // LOAD_FIXED_POOL concerns the storage of this instance, so it is kept from the model loader
    // and passed to Bind only. A null model from a failed load is turned into false there.
    return Bind(VmfModelRef::Load(name, flags & ~LOAD_FIXED_POOL), flags);
}

// Takes over the caller's reference to the model in every case: on success the instance holds it,
// on failure it is released here. The caller must not release it again after false.
bool VmfModelContext::Bind(VmfModelRef* model, uint32_t flags)
{
    if (model == nullptr)
        return false;
    if (m_ModelRef != nullptr || model->GetNumMeshes() <= 0 || model->GetNumMeshes() > MAX_MESHES)
    {
        if (model->GetNumMeshes() > MAX_MESHES)
            LogPrintf("WARNING: Model <%s> has %d meshes; an instance shows at most %d", model->GetName(),
                      model->GetNumMeshes(), MAX_MESHES);
        model->Release();
        return false;
    }
    if (!SetupStorage(model, (flags & LOAD_FIXED_POOL) != 0))
    {
        model->Release();
        return false;
    }
    m_ModelRef = model;
    CreateSkelContexts(model);
    m_TransformedMask = 0;
    for (int32_t i = 0; i < model->GetNumMeshes(); ++i)
    {
        const Mesh& mesh = *model->GetMesh(0, i);
        // A starting value only; UpdateTransforms overwrites it for each enabled mesh.
        m_WorldTransforms[i] = mesh.m_RestMatrix;
        // Static and skinned meshes get no transform bit, so UpdateTransforms hands them the
        // owner's world matrix unchanged. A skinned mesh moves through its bones instead.
        if (mesh.IsStatic() || mesh.m_Skeleton != nullptr)
            m_LocalTransforms[i] = Matrix4::IDENTITY;
        else
        {
            m_TransformedMask |= Bit(i);
            m_LocalTransforms[i] = mesh.m_RestMatrix;
        }
    }
    UpdateSkinFlags();
    return true;
}

// An override left by SubclassModel wins over the mesh's own record. The bit is tested for each
// mesh, as only some meshes of a swapped model may have one.
void VmfModelContext::Rest(int32_t i, Vector3& position, Vector3& scale, Quaternion& rotation) const
{
    if (m_RestOverrides != nullptr && (m_RestOverrideMask & Bit(i)))
    {
        position = m_RestOverrides[i].Position;
        scale = m_RestOverrides[i].Scale;
        rotation = m_RestOverrides[i].Rotation;
        return;
    }
    const Mesh& mesh = *m_ModelRef->GetMesh(0, i);
    position = mesh.m_Position;
    scale = mesh.m_Scale;
    rotation = mesh.m_Rotation;
}

// Leaves the local matrix alone when the mesh has no parent bone or the bone has no matrix at
// present.
void VmfModelContext::AttachToBone(const Mesh& mesh, Matrix4& local) const
{
    if (mesh.m_ParentBoneID == int32_t(VESK_INVALID))
        return;
    // The id packs two numbers, the skeleton record in the low 16 bits and the bone in the high
    // 16: 0x00050001 is bone 5 of record 1. The mask after the shift removes copies of the sign
    // bit.
    const int32_t c = mesh.m_ParentBoneID & 0xFFFF;
    const int32_t b = (mesh.m_ParentBoneID >> 16) & 0xFFFF;
    Matrix4 bone;
    if (GetBoneMatrix(c, b, bone))
        MultiplyAffine(local, local, bone);
}

// Starts from the rest transform and lets each track replace its part, so a mesh with only a
// rotation track keeps its rest position and scale. The next argument is the running slot in hints
// and moves on by one for each track present.
void VmfModelContext::PoseMesh(int32_t i, float time, uint16_t* hints, int32_t& next)
{
    const Mesh& mesh = *m_ModelRef->GetMesh(0, i);
    Vector3 position, scale;
    Quaternion rotation;
    Rest(i, position, scale, rotation);
    if (mesh.IsAnimated())
    {
        auto hinted = [&](AnimationTrack* track, auto sample) {
            if (track == nullptr)
                return;
            // Each slot holds the key returned by the previous call and goes back in as the place
            // to start from; -1 means there is no hint.
            const int32_t hint = hints != nullptr ? int32_t(hints[next]) : -1;
            const int32_t key = sample(track, hint);
            if (hints != nullptr)
                hints[next++] = uint16_t(key);
        };
        // The order rotation, position, scale fixes which slot belongs to which track and has to
        // stay the same between calls that share a hint array.
        hinted(mesh.m_RotationTrack, [&](AnimationTrack* t, int32_t h) { return t->EvaluateQuat(time, rotation, h); });
        hinted(mesh.m_PositionTrack,
               [&](AnimationTrack* t, int32_t h) { return t->EvaluateVector3(time, position, h); });
        hinted(mesh.m_ScaleTrack, [&](AnimationTrack* t, int32_t h) { return t->EvaluateVector3(time, scale, h); });
    }
    BuildLocalMatrix(rotation, scale, position, m_LocalTransforms[i]);
    AttachToBone(mesh, m_LocalTransforms[i]);
}

void VmfModelContext::Animate(float time)
{
    if (m_ModelRef == nullptr)
        return;
    // Skeletons first: PoseMesh reads bone matrices through AttachToBone, and in the other order
    // attached meshes would follow the previous pose.
    for (int32_t c = 0; c < m_NumSkelContexts; ++c)
        if (m_SkelContext[c].Context.m_Skeleton != nullptr)
            m_SkelContext[c].Context.Animate(time);
    int32_t unused = 0;
    for (int32_t i = 0; i < m_ModelRef->GetNumMeshes(); ++i)
        if (m_EnabledMask & m_TransformedMask & Bit(i))
            PoseMesh(i, time, nullptr, unused);
}

// The caller owns hints and keeps it between calls. The array begins with two slots for each bone
// of each skeleton context, followed by one for each track of the posed meshes. With one skeleton
// of 10 bones, slots 0 to 19 are for bones, and a mesh with rotation and position tracks uses 20
// and 21. Without an array this falls back to Animate.
void VmfModelContext::AnimateWithHints(float time, uint16_t* hints)
{
    if (m_ModelRef == nullptr || hints == nullptr)
    {
        if (hints == nullptr)
            Animate(time);
        return;
    }
    int32_t next = 0;
    for (int32_t c = 0; c < m_NumSkelContexts; ++c)
    {
        SkeletonContext& context = m_SkelContext[c].Context;
        if (context.m_Skeleton == nullptr)
            continue;
        context.AnimateWithHints(time, hints + next);
        next += 2 * context.m_Skeleton->GetNumBones();
    }
    for (int32_t i = 0; i < m_ModelRef->GetNumMeshes(); ++i)
        if (m_EnabledMask & m_TransformedMask & Bit(i))
            PoseMesh(i, time, m_ModelRef->GetMesh(0, i)->IsAnimated() ? hints : nullptr, next);
}

void VmfModelContext::AnimateBlended(float time, float weight)
{
    // Written as a negated comparison so that a NaN weight is turned away along with zero and
    // negative ones.
    if (m_ModelRef == nullptr || !(weight > 0.0f))
        return;
    for (int32_t c = 0; c < m_NumSkelContexts; ++c)
        if (m_SkelContext[c].Context.m_Skeleton != nullptr)
            m_SkelContext[c].Context.AnimateBlended(time, weight);
    // The blended pose of a mesh lives in its record, as the animator leaves it.
    for (int32_t i = 0; i < m_ModelRef->GetNumMeshes(); ++i)
    {
        // No local matrix is built here. SetRestPose does that from the mesh record, unless the
        // mesh has a rest override.
        Mesh& mesh = *m_ModelRef->GetMesh(0, i);
        if ((m_EnabledMask & m_TransformedMask & Bit(i)) != 0 && mesh.IsAnimated())
            BlendMeshPose(mesh, time, weight);
    }
}

// Gives the number of hint slots AnimateWithHints can need. The masks are ignored, so the result
// is an upper bound that holds whichever meshes are enabled: one skeleton of 10 bones and a mesh
// with three tracks make 23.
int32_t VmfModelContext::CountAnimationTracks() const
{
    if (m_ModelRef == nullptr)
        return 0;
    int32_t count = 0;
    for (int32_t c = 0; c < m_NumSkelContexts; ++c)
        if (const Skeleton* skeleton = m_SkelContext[c].Context.m_Skeleton)
            count += 2 * skeleton->GetNumBones();
    for (int32_t i = 0; i < m_ModelRef->GetNumMeshes(); ++i)
    {
        const Mesh& mesh = *m_ModelRef->GetMesh(0, i);
        if (mesh.IsAnimated())
            count += (mesh.m_RotationTrack != nullptr) + (mesh.m_PositionTrack != nullptr) +
                     (mesh.m_ScaleTrack != nullptr);
    }
    return count;
}

// Expects the local matrices to be up to date. Disabled meshes are skipped and keep their old
// world matrix.
void VmfModelContext::UpdateTransforms(const Matrix4& world)
{
    if (m_ModelRef == nullptr)
        return;
    const int32_t n = m_ModelRef->GetNumMeshes();
    for (int32_t i = 0; i < n; ++i)
    {
        if (!(m_EnabledMask & Bit(i)))
            continue;
        if (m_TransformedMask & Bit(i))
        {
            const Mesh& mesh = *m_ModelRef->GetMesh(0, i);
            // A parent counts only if its index is lower, since an enabled one then already has
            // its new world matrix in this pass. For mesh 2, parents 0 and 1 qualify; parent 5 or
            // a negative id means the owner's matrix.
            const Matrix4& parent = mesh.m_ParentID >= 0 && mesh.m_ParentID < i ? m_WorldTransforms[mesh.m_ParentID]
                                                                                : world;
            m_LocalTransforms[i].Multiply(parent, m_WorldTransforms[i]);
        }
        else
            m_WorldTransforms[i] = world;
    }
    if (!(m_Flags & FLAG_INVERSE) || m_InverseWorldTransforms == nullptr)
        return;
    // Enabled meshes without a transform all share the owner's matrix, so its inverse is computed
    // for the first of them and copied to the others.
    int32_t firstUntransformed = -1;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!(m_EnabledMask & Bit(i)))
            continue;
        if (!(m_TransformedMask & Bit(i)) && firstUntransformed >= 0)
        {
            m_InverseWorldTransforms[i] = m_InverseWorldTransforms[firstUntransformed];
            continue;
        }
        m_WorldTransforms[i].GetInverse(m_InverseWorldTransforms[i]);
        if (!(m_TransformedMask & Bit(i)))
            firstUntransformed = i;
    }
}

void VmfModelContext::ResetTrackState()
{
    for (int32_t c = 0; c < m_NumSkelContexts; ++c)
        if (m_SkelContext[c].Context.m_Skeleton != nullptr)
            m_SkelContext[c].Context.ResetBlend();
    if (m_ModelRef != nullptr)
        for (int32_t i = 0; i < m_ModelRef->GetNumMeshes(); ++i)
            m_ModelRef->GetMesh(0, i)->m_BlendWord = 0;
}

// Builds the local matrices without sampling any track. An attached mesh is placed by the m_Matrix
// of the skeleton's bone, where PoseMesh uses the matrix from GetBoneMatrix.
void VmfModelContext::SetRestPose()
{
    if (m_ModelRef == nullptr)
        return;
    for (int32_t c = 0; c < m_NumSkelContexts; ++c)
        if (m_SkelContext[c].Context.m_Skeleton != nullptr)
            m_SkelContext[c].Context.UpdateFromCurrentPose();
    for (int32_t i = 0; i < m_ModelRef->GetNumMeshes(); ++i)
    {
        if (!(m_EnabledMask & m_TransformedMask & Bit(i)))
            continue;
        Vector3 position, scale;
        Quaternion rotation;
        Rest(i, position, scale, rotation);
        BuildLocalMatrix(rotation, scale, position, m_LocalTransforms[i]);
        const Mesh& mesh = *m_ModelRef->GetMesh(0, i);
        if (mesh.m_ParentBoneID == int32_t(VESK_INVALID))
            continue;
        const int32_t c = mesh.m_ParentBoneID & 0xFFFF;
        const int32_t b = (mesh.m_ParentBoneID >> 16) & 0xFFFF;
        if (c < m_NumSkelContexts && m_SkelContext[c].Context.m_Skeleton != nullptr)
            if (const Skeleton::Bone* bone = m_SkelContext[c].Context.m_Skeleton->GetBone(b))
                MultiplyAffine(m_LocalTransforms[i], m_LocalTransforms[i], bone->m_Matrix);
    }
}

// Joins the bone's rest matrix with its entry in the context's m_BonesTM. The output is written
// only when true is returned, so callers must check the result.
bool VmfModelContext::GetBoneMatrix(int32_t skeletonId, int32_t boneId, Matrix4& out) const
{
    if (skeletonId < 0 || skeletonId >= m_NumSkelContexts)
        return false;
    const SkeletonContext& context = m_SkelContext[skeletonId].Context;
    const Skeleton* skeleton = context.m_Skeleton;
    const Skeleton::Bone* bone = skeleton != nullptr ? skeleton->GetBone(boneId) : nullptr;
    if (bone == nullptr || context.m_BonesTM == nullptr || boneId >= context.GetNumMatrices())
        return false;
    MultiplyAffine(out, bone->m_RestMatrix, context.m_BonesTM[boneId]);
    return true;
}

SkeletonContext* VmfModelContext::FindSkelContext(const Mesh* mesh)
{
    for (int32_t c = 0; c < m_NumSkelContexts; ++c)
        if (m_SkelContext[c].MeshRef == mesh)
            return &m_SkelContext[c].Context;
    return nullptr;
}

// --- Skins and masks ---

void VmfModelContext::AcquireSkin()
{
    if (m_ModelRef != nullptr)
        if (Skin* skin = m_ModelRef->GetSkin(m_Skin))
            skin->Acquire();
}

// Works on the model and skin index held at the moment, so it has to run before either of them
// changes.
void VmfModelContext::ReleaseSkin()
{
    if (m_ModelRef != nullptr)
        if (Skin* skin = m_ModelRef->GetSkin(m_Skin))
            skin->Release();
}

// Copies two properties of the current skin into m_Flags. Both bits are cleared first, so an
// instance without a skin has neither. Needs to run again after each change of m_Skin or
// m_ModelRef.
void VmfModelContext::UpdateSkinFlags()
{
    m_Flags &= ~(FLAG_SKIN_LODS | FLAG_SKIN_ENV);
    const Skin* skin = m_ModelRef != nullptr ? m_ModelRef->GetSkin(m_Skin) : nullptr;
    if (skin == nullptr)
        return;
    if (skin->GetFlags() & SKIN_FLAG_LODS)
        m_Flags |= FLAG_SKIN_LODS;
    if (skin->GetFlags() & SKIN_FLAG_ENV_SAMPLES)
        m_Flags |= FLAG_SKIN_ENV;
}

void VmfModelContext::SetSkin(int32_t index, uint32_t flags)
{
    if (m_ModelRef == nullptr || index < 0)
        return;
    // An index past the end selects the last skin: 7 becomes 2 in a model with three skins. With
    // no skins it becomes -1 and the next test returns.
    if (index > m_ModelRef->GetNumSkins() - 1)
        index = m_ModelRef->GetNumSkins() - 1;
    // Choosing the current skin again does nothing, so SKIN_ACQUIRE takes no second reference.
    if (index < 0 || index == m_Skin)
        return;
    if (m_Skin >= 0 && !(flags & SKIN_KEEP_OLD))
        ReleaseSkin();
    m_Skin = index;
    if (flags & SKIN_ACQUIRE)
        AcquireSkin();
    UpdateSkinFlags();
    // The mask describes the old skin and is rebuilt below. It stays zero if the new skin lacks
    // SKIN_FLAG_MATERIAL_10.
    m_TransparentMask = 0;
    const Skin& skin = *m_ModelRef->GetSkin(m_Skin);
    if (!(skin.GetFlags() & SKIN_FLAG_MATERIAL_10))
        return;
    // With a single mesh the skin's flag is enough, and no material is looked at.
    if (m_ModelRef->GetNumMeshes() == 1)
    {
        m_TransparentMask = 1;
        return;
    }
    for (int32_t i = 0; i < m_ModelRef->GetNumMeshes(); ++i)
    {
        const Mesh& mesh = *m_ModelRef->GetMesh(0, i);
        for (int32_t g = 0; g < mesh.GetNumMeshGroups(); ++g)
        {
            const Material* material = skin.GetMaterial(mesh.GetGroup(g)->m_MaterialID);
            // One transparent group is enough to mark the whole mesh.
            if (material != nullptr && (material->GetFlags() & MATERIAL_FLAG_TRANSPARENT_MESH))
                m_TransparentMask |= Bit(i);
        }
    }
}

void VmfModelContext::PrepareSkins()
{
    if (m_ModelRef != nullptr)
        m_ModelRef->PrepareSkins();
}

void VmfModelContext::EnableMesh(int32_t index, bool on)
{
    if (on)
        m_EnabledMask |= Bit(index);
    else
        m_EnabledMask &= ~Bit(index);
}

// Without its bit a mesh is no longer posed and takes the owner's world matrix, while its local
// matrix keeps its last value.
void VmfModelContext::EnableMeshTransform(int32_t index, bool on)
{
    if (on)
        m_TransformedMask |= Bit(index);
    else
        m_TransformedMask &= ~Bit(index);
}

void VmfModelContext::EnableMeshByName(const char* name, bool on)
{
    if (m_ModelRef == nullptr)
        return;
    const int32_t index = m_ModelRef->FindMesh(name);
    // An unknown name gives a negative index, which must not reach EnableMesh: Bit(-1) would
    // switch mesh 31.
    if (index >= 0)
        EnableMesh(index, on);
}

// --- Rebinding and clearing ---

bool VmfModelContext::SubclassModel(VmfModelRef* model)
{
    // Ownership differs from Bind: on false the caller still holds its reference to the new model
    // and the instance is unchanged, on true the reference has been taken over.
    if (model == nullptr || m_ModelRef == nullptr || model->GetNumMeshes() <= 0)
        return false;
    if (model->GetNumMeshes() > MAX_SUBCLASS_MESHES)
    {
        LogPrintf("WARNING: VmfModelContext::SubclassModel() - <%s> has %d meshes, at most %d", model->GetName(),
                  model->GetNumMeshes(), MAX_SUBCLASS_MESHES);
        return false;
    }
    // The instance already holds a reference to this model, so the one passed in is surplus.
    if (model == m_ModelRef)
    {
        model->Release();
        return true;
    }
    const int32_t n = model->GetNumMeshes();
    VmfModelRef* old = m_ModelRef;

    // The new pose first: matrices, enabled bits and rest transforms taken over by name.
    Matrix4 locals[MAX_SUBCLASS_MESHES];
    // Gathered on the stack because the matrix block may be freed or laid out anew below. Rest
    // also reads overrides from an earlier swap, so these must be collected before that array is
    // overwritten.
    RestTransform rests[MAX_SUBCLASS_MESHES];
    uint32_t enabled = 0, overrides = 0;
    for (int32_t j = 0; j < n; ++j)
    {
        const Mesh& mesh = *model->GetMesh(0, j);
        const int32_t namesake = old->FindMesh(mesh.GetName());
        if (mesh.m_Skeleton != nullptr)
        {
            locals[j] = Matrix4::IDENTITY;
            enabled |= Bit(j);
        }
        else if (namesake >= 0)
        {
            locals[j] = m_LocalTransforms[namesake];
            enabled |= m_EnabledMask & Bit(namesake);
            // The instance keeps the rest transform of the mesh it showed; the shared model's
            // records stay as the file made them.
            Rest(namesake, rests[j].Position, rests[j].Scale, rests[j].Rotation);
            overrides |= Bit(j);
        }
        else
            locals[j] = mesh.m_RestMatrix;
    }

    // Storage: reused when it holds the new model's matrices.
    const bool inlineNow = UsesInlinePool();
    // Capacity in matrix pairs. For a block of exact size the old mesh count stands in, which may
    // be less than was allocated after a swap to a smaller model, but not more.
    const int32_t held = inlineNow ? 1 : ((m_Flags & FLAG_FIXED_POOL) ? MATRIX_POOL : old->GetNumMeshes());
    if (n == 1)
    {
        FreeMatrixCache();
        m_WorldTransforms = reinterpret_cast<Matrix4*>(m_InlinePool);
        m_LocalTransforms = m_WorldTransforms + 1;
    }
    else if (inlineNow || held < n)
    {
        VESK_MARK_ALLOCATION_SITE("VmfModelContext::SubclassModel");
        // The new block is allocated before the old one is freed, so a failure can still return
        // with the instance as it was.
        auto* block = new (std::nothrow) uint8_t[size_t(n) * kMatrixPair];
        if (block == nullptr)
            return false;
        FreeMatrixCache();
        m_MatrixCache = block;
        m_WorldTransforms = reinterpret_cast<Matrix4*>(m_MatrixCache);
        m_LocalTransforms = m_WorldTransforms + n;
    }
    else
        m_LocalTransforms = m_WorldTransforms + n;

    // Skeleton contexts: kept when they pose the same skeletons.
    int32_t skinned = 0;
    // Together with the equal count tested below, this decides whether the contexts can stay and
    // keep their current pose instead of being initialized again.
    bool same = true;
    for (int32_t j = 0; j < n; ++j)
    {
        Mesh* mesh = model->GetMesh(0, j);
        if (mesh->m_Skeleton == nullptr)
            continue;
        ++skinned;
        bool found = false;
        for (int32_t c = 0; c < m_NumSkelContexts && !found; ++c)
            found = m_SkelContext[c].Context.m_Skeleton == mesh->m_Skeleton;
        same = same && found;
    }
    if (skinned == 0)
        ReleaseSkelContexts();
    else if (skinned == m_NumSkelContexts && same)
    {
        for (int32_t j = 0; j < n; ++j)
        {
            Mesh* mesh = model->GetMesh(0, j);
            for (int32_t c = 0; mesh->m_Skeleton != nullptr && c < m_NumSkelContexts; ++c)
                if (m_SkelContext[c].Context.m_Skeleton == mesh->m_Skeleton)
                {
                    // The kept contexts still point at meshes of the old model, which is released
                    // at the end, so they are moved to the new ones.
                    m_SkelContext[c].MeshRef = mesh;
                    m_SkelContext[c].MeshIndex = j;
                    m_SkelContext[c].Context.m_MeshRef = mesh;
                }
        }
    }
    else
        CreateSkelContexts(model);
    // The array is not resized here. Its owner must make room for the new mesh count before
    // UpdateTransforms fills it again.
    if (m_InverseWorldTransforms != nullptr)
        LogPrintf("WARNING: VmfModelContext::SubclassModel() - inverse matrices are kept by the owner");

    if (overrides != 0 && m_RestOverrides == nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("VmfModelContext::SubclassModel");
        // Allocated at the largest size so that later swaps can reuse it. If this fails, the
        // overrides are dropped and the meshes use the new model's own rest transforms.
        m_RestOverrides = new (std::nothrow) RestTransform[MAX_SUBCLASS_MESHES];
        if (m_RestOverrides == nullptr)
            overrides = 0;
    }
    for (int32_t j = 0; j < n && m_RestOverrides != nullptr; ++j)
        m_RestOverrides[j] = rests[j];
    m_RestOverrideMask = overrides;

    m_TransformedMask = 0;
    for (int32_t j = 0; j < n; ++j)
    {
        const Mesh& mesh = *model->GetMesh(0, j);
        m_WorldTransforms[j] = mesh.m_RestMatrix;
        m_LocalTransforms[j] = locals[j];
        if (!mesh.IsStatic() && mesh.m_Skeleton == nullptr)
            m_TransformedMask |= Bit(j);
    }
    // Has to come before m_ModelRef changes, or the index would be looked up in the new model. The
    // instance then has no skin until SetSkin is called.
    ReleaseSkin();
    m_Skin = -1;
    m_Decals.DeleteAll();
    m_EnabledMask = enabled;
    m_TransparentMask = 0;
    m_ModelRef = model;
    old->Release();
    UpdateSkinFlags();
    return true;
}

// Returns the instance to a state in which Load or Bind accepts a model again. Without a bound
// model nothing is touched.
void VmfModelContext::ClearAll()
{
    if (m_ModelRef == nullptr)
        return;
    ReleaseSkin();
    m_ModelRef->Release();
    m_ModelRef = nullptr;
    FreeMatrixCache();
    m_Decals.DeleteAll();
    ReleaseSkelContexts();
    VESK_DELETE_ARRAY("VmfModelContext::ClearAll", m_RestOverrides);
    m_RestOverrides = nullptr;
    m_RestOverrideMask = 0;
    m_Skin = -1;
    // Bind does not write this mask, so all bits are set here to have every mesh of the next model
    // enabled.
    m_EnabledMask = 0xFFFFFFFFu;
    m_Flags = 0;
    m_TransformedMask = 0;
    m_TransparentMask = 0;
    m_OwnerWord = -1;
    m_DrawnFrame = -1;
    m_OwnerByte = 255;
    m_RendererWord = 0;
    m_OwnerWords[0] = m_OwnerWords[1] = m_OwnerWords[2] = 0;
    m_WorldTransforms = m_LocalTransforms = nullptr;
    // Only the pointer is dropped; the matrices belong to the owner and are not freed.
    m_InverseWorldTransforms = nullptr;
}

} // namespace Vesk
