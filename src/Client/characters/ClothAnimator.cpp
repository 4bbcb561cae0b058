// Cloth of characters' clothes: definitions, the per-character animator and the level's worker.
#include "Client/characters/ClothAnimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Animation/Skeleton.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/app/Level.h"
#include "MeshSystem/VmfModelContext.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldClothMaterial.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

// Simulates cloth on a worker thread and hands the resulting bone matrices to the character's
// skeleton. The character creates an animator, sets it up with Init and only then registers it
// with the level's system, whose thread runs from the first registration to the last removal. On
// the main thread SyncFromActor stores the node's matrix, wind, collider places and LOD bones, and
// writes out the latest bones; on the worker Simulate takes copies of that input and steps the
// controller. m_Lock keeps a step apart from moving, saving and loading, and smaller spin locks
// guard the node, colliders and bones.
extern ConVar r_clothes;
extern ConVar r_clothes_lod;

bool ClothesEnabled()
{
    return r_clothes.GetBool();
}

bool ClothesLodEnabled()
{
    return r_clothes_lod.GetBool();
}

namespace
{

// Upper bound, 16 MiB, for the size read from a save, checked before memory of that size is
// allocated.
constexpr uint32_t kMaxStateRecord = 1u << 24;

// Re-orthogonalises the three axes of a matrix (Gram-Schmidt, x first).
void Orthogonalise(Matrix4& m)
{
    Vector3 x = m.GetRow(0), y = m.GetRow(1);
    const float lx = x.GetLength();
    // A row shorter than 1e-6 is left as it is, since scaling it to length one would divide by
    // almost nothing.
    if (lx > 1e-6f)
        x = x * (1.0f / lx);
    y = y - x * x.Dot(y);
    const float ly = y.GetLength();
    if (ly > 1e-6f)
        y = y * (1.0f / ly);
    // The third axis is built from the other two, so its old direction and length are lost and the
    // result is not mirrored. The translation row is not touched.
    const Vector3 z = x.Cross(y);
    m.SetRow(0, x);
    m.SetRow(1, y);
    m.SetRow(2, z);
}

} // namespace

// ---- the animator ----

namespace
{
GlobalObjectWrapper<TDebugOutput<ClothAnimator>, 1> g_ClothAnimatorOutput("ph_draw_cloth_animator", false);
} // namespace

TDebugOutput<ClothAnimator>* GetClothAnimatorDebugOutput()
{
    return g_ClothAnimatorOutput;
}

ClothAnimator::ClothAnimator()
{
    if (TDebugOutput<ClothAnimator>* output = GetClothAnimatorDebugOutput())
        output->Add(this);
}

// The destructor does not take the animator off the worker's list. It has to be unregistered
// before it is deleted, as ReleaseClothAnimator does.
ClothAnimator::~ClothAnimator()
{
    ReleasePhysics();
    if (TDebugOutput<ClothAnimator>* output = GetClothAnimatorDebugOutput())
        output->Remove(this);
}

void ClothAnimator::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    (void)device;
}

// Both threads use this matrix. The lock keeps a reader from seeing one that is half old and half
// new.
void ClothAnimator::SetNodeMatrix(const Matrix4& m)
{
    ScopedSpinLock guard(&m_NodeMatrixLock);
    m_NodeMatrix = m;
}

// Bit 0 of m_Flags holds the idle wind switch, which ComputeWind reads; the other bits are kept.
void ClothAnimator::SetFactors(float gravity, float moveWind, bool idleWind)
{
    m_GravityFactor = gravity;
    m_MoveWindFactor = moveWind;
    m_Flags = idleWind ? (m_Flags | 1u) : (m_Flags & ~1u);
}

// Builds everything in order of need: controller, cloth model, bones, colliders, anchors, starting
// state. A failure after the controller exists goes through ReleasePhysics and returns false,
// which leaves an animator without a controller whose steps do nothing. It does not take m_Lock,
// so it has to run before the animator is registered with the worker.
bool ClothAnimator::Init(SkeletonContext* context, INode* node, IPhysicsManager* pm,
                         const ClothAnimatorInit& init, int32_t stateIndex)
{
    if (context == nullptr || pm == nullptr || node == nullptr)
    {
        LogWarning("WARNING: Cloth animator without %s",
                   context == nullptr ? "a skeleton" : "a physics manager");
        return false;
    }
    // Must come before the new manager is stored below, because the old colliders and controller
    // are given back to the manager that is still in m_PhysicsManager.
    ReleasePhysics();
    static_cast<ClothAnimatorInit&>(*this) = init;
    m_PhysicsManager = pm;
    m_Node = node;
    m_Skeleton = context;
    SetNodeMatrix(node->GetWorldMatrix());

    auto* controller =
        static_cast<NodeClothController*>(pm->CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, 1, true));
    if (controller == nullptr)
        return false;
    m_Controller = controller;
    if (!controller->LoadCloth(init.ModelName.Get(), true))
    {
        LogWarning("WARNING: Cloth animator: the cloth <%s> does not load", init.ModelName.Get());
        ReleasePhysics();
        return false;
    }
    // The model's own particle places are kept, because Postprocess finds mirrored pairs by them.
    // Process does nothing when the particle count differs from this one.
    m_RestPositions.resize(controller->GetNumVertexes());
    for (uint32_t i = 0; i < controller->GetNumVertexes(); ++i)
    {
        const float* p = controller->GetVertexesData()[i].Position;
        m_RestPositions[i] = Vector3(p[0], p[1], p[2]);
    }
    controller->SetNode(node);
    // The cloth's own space is the node's: its particles are the model's, and it turns the
    // world places it is given (colliders, anchors, shifts) into that space itself.
    controller->SetWorldTransform(m_NodeMatrix);
    // Euler gives 0, fourth-order Runge-Kutta 2, and every other type falls back to 1.
    const int32_t method =
        init.SimulatorType == SIM_EULER ? 0 : (init.SimulatorType == SIM_RUNGE_KUTTA4 ? 2 : 1);
    const struct
    {
        uint32_t kind;
        int32_t i;
        float f;
    } params[] = {{0, 1, 0.0f},      {1, 1, 0.25f}, {2, 0, 0.0f},   {3, 0, 0.0f},
                  {4, 1, 0.0f},      {5, 1, 0.0f},  {7, 0, 0.0f},   {8, 1, init.VertexRadius},
                  {9, method, 0.0f}, {10, 8, 0.0f}, {11, 1, 100.0f}};
    for (const auto& p : params)
        controller->SetParam(p.kind, p.i, p.f);
    // From here the controller can call back into Process, so ReleasePhysics has to clear this
    // pointer before it lets the controller go.
    controller->SetPostprocessor(this);
    controller->Enable(true);
    controller->SetWind(Vector3(0.0f, 0.0f, 0.0f));

    std::vector<BoneClothTransformer::BoneDesc> bones;
    for (int32_t i = 0; i < init.NumBones; ++i)
        bones.push_back({init.Bones[i].Get()});
    if (!BoneClothTransformer::Init(controller, context, bones.data(), int32_t(bones.size())))
    {
        ReleasePhysics();
        return false;
    }
    Skeleton* skeleton = context->m_Skeleton;
    int32_t indices[ClothAnimatorInit::MAX_BONES];
    // Record i here belongs to the transformer's entry i. LimitChains and PoseFromLodBones rely on
    // the two sharing one numbering.
    m_NumBoneInfo = GetBoneIndices(indices, ClothAnimatorInit::MAX_BONES);
    for (int32_t i = 0; i < m_NumBoneInfo; ++i)
    {
        BoneInfo& b = m_BoneInfo[i];
        b = BoneInfo{};
        b.Index = indices[i];
        if (context->m_BonesTM != nullptr && b.Index >= 0 && b.Index < context->GetNumMatrices())
            b.Reference = context->m_BonesTM[b.Index];
        const char* clothName =
            skeleton != nullptr && skeleton->GetBone(b.Index) ? skeleton->GetBone(b.Index)->m_Name : "";
        for (int32_t l = 0; l < init.NumLods; ++l)
        {
            // LOD entries are matched by the cloth bone's name. A bone takes at most MAX_LOD_BONES
            // of them, and further matches are passed over without a warning.
            if (std::strcmp(init.Lods[l].ClothBone.Get(), clothName) != 0 ||
                b.NumLodBones >= BoneInfo::MAX_LOD_BONES)
                continue;
            const int32_t parent = skeleton != nullptr ? skeleton->FindBone(init.Lods[l].LodBone.Get()) : -1;
            if (parent < 0)
            {
                LogWarning("WARNING: Cloth animator: no LOD bone <%s>", init.Lods[l].LodBone.Get());
                continue;
            }
            BoneInfo::LodBone& lod = b.LodBones[b.NumLodBones++];
            lod.ParentBoneId = parent;
            lod.Weight = init.Lods[l].Weight;
            Quaternion q;
            // The definition's angles are reordered on the way in: (10, 20, 30) becomes (-10, 30,
            // 20).
            q.SetEulerAngles(
                Vector3(-init.Lods[l].Rotation.x, init.Lods[l].Rotation.z, init.Lods[l].Rotation.y));
            q.ToMatrix(b.Reference);
            b.Reference.SetTranslationPart(init.Lods[l].Position);
        }
    }
    // The physics material by name, when the manager has it.
    if (auto* manager = dynamic_cast<TPhysicsManager*>(pm))
        if (const TPhysicsManager::Material* material = manager->FindMaterial(init.Material.Get()))
        {
            controller->SetMaterialData(ClothMaterialOf(*material));
            m_MaterialId = material;
        }

    // The colliders: a shape each from the physics manager, following their bones, handed to the
    // controller in the world's space.
    const int32_t numColliders = std::min(init.NumCollisionShapes, int32_t(MAX_COLLIDERS));
    // Maps a collider of the definition to its number in the controller, which the anchors need
    // when they attach a particle to it.
    int32_t controllerIndex[MAX_COLLIDERS] = {};
    for (int32_t i = 0; i < numColliders; ++i)
    {
        const Collider& c = init.Colliders[i];
        // A capsule is given the cylinder class too. An unknown shape yields 0, and the whole
        // set-up then fails.
        const int32_t geomClass = c.Geom == GEOM_BOX      ? COLOBJ_CLASSID_BOX
                                  : c.Geom == GEOM_SPHERE ? COLOBJ_CLASSID_SPHERE
                                  : c.Geom == GEOM_CYLINDER || c.Geom == GEOM_CAPSULE
                                      ? COLOBJ_CLASSID_CYLINDER
                                      : 0;
        CollisionGeom* shape = geomClass != 0 ? pm->CreateCollisionGeom(uint32_t(geomClass), true) : nullptr;
        if (shape == nullptr)
        {
            if (geomClass == 0)
                LogWarning("WARNING: Cloth animator: a collider of an unknown shape");
            else
                LogWarning("WARNING: Cloth animator: no shape for collider %d of <%s>", i,
                           init.ModelName.Get());
            ReleasePhysics();
            return false;
        }
        // The record is counted as soon as it is taken, so if a later collider fails,
        // ReleasePhysics also gives back the shapes made so far.
        ColliderRecord& r = m_Colliders[m_NumColliders++];
        r = ColliderRecord{};
        r.Shape = shape;
        if (shape->Ops != nullptr && shape->Ops->SetSize != nullptr)
        {
            const float sizes[3] = {c.Size.x, c.Size.y, c.Size.z};
            shape->Ops->SetSize(shape, sizes);
        }
        Matrix4 local;
        c.Rotation.ToMatrix(local);
        local.SetTranslationPart(c.Offset);
        for (int32_t j = 0; j < c.NumBones; ++j)
        {
            const int32_t bone = skeleton != nullptr ? skeleton->FindBone(c.Bones[j].Get()) : -1;
            r.BoneIndex[j] = bone;
            r.BoneWeight[j] = c.BoneWeight[j];
            const Skeleton::Bone* sb = skeleton != nullptr ? skeleton->GetBone(bone) : nullptr;
            // The offset is the collider's rest place seen from the bone. UpdateColliders
            // multiplies it by the bone's rest matrix, which gives the rest place back, and then
            // by the bone's present matrix, which moves it along with the bone.
            if (sb != nullptr)
                sb->m_InvRestMatrix.Multiply(local, r.BoneOffset[j]);
            else
                r.BoneOffset[j] = Matrix4::IDENTITY;
        }
        r.NumBones = c.NumBones;
    }
    // The world places have to be computed before the loop below copies them, since the controller
    // is given objects that point at those copies.
    UpdateColliders();
    for (int32_t i = 0; i < m_NumColliders; ++i)
    {
        ColliderRecord& r = m_Colliders[i];
        r.StepWorld = r.World;
        // The controller keeps working with StepWorld, not World. SyncFromActor can therefore
        // write new places at any time, and Simulate copies them over between steps.
        r.Object = CollisionObject{r.Shape, &r.StepWorld, nullptr, this};
        controllerIndex[i] = int32_t(controller->GetNumColliders());
        if (!controller->AddCollider(&r.Object, false, uint16_t(init.Colliders[i].Priority)))
        {
            LogWarning("WARNING: Cloth animator: the cloth <%s> refuses collider %d", init.ModelName.Get(),
                       i);
            ReleasePhysics();
            return false;
        }
    }

    // The anchors: the particle nearest to each is held, fixed in the cloth or on its collider;
    // the cloth bone resting nearest to it is marked anchored.
    for (int32_t a = 0; a < init.NumAnchors; ++a)
    {
        const Anchor& anchor = init.Anchors[a];
        // A collider of -1 means the anchor is fixed in the cloth. An anchor naming a collider
        // that does not exist is skipped with a warning and does not make the set-up fail.
        if (anchor.Collider >= m_NumColliders || anchor.Collider < -1)
        {
            LogWarning("WARNING: Cloth animator: anchor %d of <%s> names collider %d of %d", a,
                       init.ModelName.Get(), anchor.Collider, m_NumColliders);
            continue;
        }
        const Vector3 world = m_NodeMatrix.TransformPoint(anchor.Position);
        if (anchor.Collider >= 0)
            controller->AttachVertexAt(NodeClothController::ATTACH_COLLIDER, world,
                                       uint32_t(controllerIndex[anchor.Collider]), init.VertexRadius);
        else
            controller->AttachVertexAt(0, world, 0, init.VertexRadius);
        int32_t nearest = -1;
        float best = 0.0f;
        for (int32_t i = 0; i < m_NumBoneInfo; ++i)
        {
            const Skeleton::Bone* sb = skeleton != nullptr ? skeleton->GetBone(m_BoneInfo[i].Index) : nullptr;
            if (sb == nullptr)
                continue;
            // Bone rest places and anchor positions are both in the model's space, so they are
            // compared directly, without the node's matrix. Of two equally near bones the first is
            // taken.
            const float d = (sb->m_RestMatrix.GetTranslation() - anchor.Position).GetSquaredLength();
            if (nearest < 0 || d < best)
            {
                nearest = i;
                best = d;
            }
        }
        if (nearest >= 0)
            m_BoneInfo[nearest].Flags |= 1u;
    }
    SetFactors(init.GravityFactor, init.MoveWindFactor, init.IdleWind);
    // The starting state: the one asked for, else the first. Its file places the particles, and
    // those places are the state the cloth returns to (ResetPose); a file that does not load
    // leaves the cloth as its model gives it.
    const int32_t state = stateIndex >= 0 && stateIndex < init.NumStates ? stateIndex : 0;
    // An index out of range selects state 0: asking for 5 of 3 states loads the first. With no
    // states at all this step is skipped.
    if (state < init.NumStates && init.States[state].Get()[0] != '\0')
    {
        if (!controller->LoadStateFromFile(init.States[state].Get()))
            LogWarning("WARNING: Cloth animator: the state <%s> of <%s> does not load",
                       init.States[state].Get(), init.ModelName.Get());
        controller->StoreInitialState(0);
    }
    // Makes the first step see no movement. Otherwise ComputeWind would take the node's whole
    // distance from the previous matrix for one step's travel and blow a strong wind.
    m_PrevNodeMatrix = m_NodeMatrix;
    TakeLodBoneMatrices();
    ComputeBones();
    // The LOD bones' offsets: from each LOD bone's rest into the cloth bone's reference.
    for (int32_t i = 0; i < m_NumBoneInfo; ++i)
        for (int32_t l = 0; l < m_BoneInfo[i].NumLodBones; ++l)
        {
            BoneInfo::LodBone& lod = m_BoneInfo[i].LodBones[l];
            const Skeleton::Bone* sb = skeleton != nullptr ? skeleton->GetBone(lod.ParentBoneId) : nullptr;
            if (sb != nullptr)
                sb->m_InvRestMatrix.Multiply(m_BoneInfo[i].Reference, lod.Offset);
        }
    return true;
}

// Can be called repeatedly, as every pointer and count is cleared. Colliders leave the controller
// before their shapes are queued for release.
void ClothAnimator::ReleasePhysics()
{
    for (int32_t i = 0; i < m_NumColliders; ++i)
    {
        ColliderRecord& r = m_Colliders[i];
        if (m_Controller != nullptr && r.Object.Geom != nullptr)
            m_Controller->RemoveCollider(&r.Object);
        if (r.Shape != nullptr && m_PhysicsManager != nullptr)
            m_PhysicsManager->QueueReleaseGeom(r.Shape);
        r = ColliderRecord{};
    }
    if (m_Controller != nullptr)
    {
        // The controller is only queued for release, so it may outlive the animator. Without this
        // it could still call Process on a deleted object.
        m_Controller->SetPostprocessor(nullptr);
        if (m_PhysicsManager != nullptr)
            m_PhysicsManager->QueueReleaseController(m_Controller);
    }
    m_Controller = nullptr;
    m_RestPositions.clear();
    m_NumColliders = 0;
    m_NumBoneInfo = 0;
    m_MaterialId = nullptr;
    // The output buffer belongs to the caller and is only forgotten here. After a new Init it has
    // to be set again.
    m_BoneOutput = nullptr;
    m_NumBoneOutput = 0;
}

// Places each collider by its bones, first in the model's space (Transform) and then in the
// world's (World). The averaging works on local copies, so the colliders' lock is held only while
// the results are written.
void ClothAnimator::UpdateColliders()
{
    Skeleton* skeleton = m_Skeleton != nullptr ? m_Skeleton->m_Skeleton : nullptr;
    Matrix4 node;
    {
        ScopedSpinLock guard(&m_NodeMatrixLock);
        node = m_NodeMatrix;
    }
    Matrix4 updated[MAX_COLLIDERS];
    for (int32_t i = 0; i < m_NumColliders; ++i)
    {
        const ColliderRecord& r = m_Colliders[i];
        Matrix4 sum;
        std::memset(&sum, 0, sizeof(sum));
        int32_t valid = 0;
        for (int32_t j = 0; j < r.NumBones; ++j)
        {
            const int32_t bone = r.BoneIndex[j];
            // A bone that is missing or has no matrix is left out, and the average is taken over
            // those that remain.
            if (skeleton == nullptr || skeleton->GetBone(bone) == nullptr ||
                m_Skeleton->m_BonesTM == nullptr || bone >= m_Skeleton->GetNumMatrices())
                continue;
            Matrix4 a, b;
            skeleton->GetBone(bone)->m_RestMatrix.Multiply(r.BoneOffset[j], a);
            a.Multiply(m_Skeleton->m_BonesTM[bone], b);
            for (int32_t x = 0; x < 4; ++x)
                for (int32_t y = 0; y < 4; ++y)
                    sum.m[x][y] += b.m[x][y];
            ++valid;
        }
        if (valid > 0)
        {
            // The bones count equally: with two valid ones each element is half their sum. An
            // average of rotations is in general no longer a rotation, hence the orthogonalising
            // that follows.
            for (auto& row : sum.m)
                for (float& e : row)
                    e /= float(valid);
            Orthogonalise(sum);
        }
        updated[i] = sum;
    }
    ScopedSpinLock guard(&m_CollidersLock);
    for (int32_t i = 0; i < m_NumColliders; ++i)
    {
        m_Colliders[i].Transform = updated[i];
        updated[i].Multiply(node, m_Colliders[i].World);
    }
}

void ClothAnimator::SyncFromActor()
{
    if (m_Node != nullptr)
    {
        // The ambient wind and whether the node lies in a room are read here, on the main
        // thread, where the world and the physics manager's wind change; the worker takes them
        // with the node's matrix.
        IWorld* world = m_Node->GetWorld();
        const WorldHandle area = world != nullptr ? world->GetNodeArea(m_Node) : AREA_NONE;
        const auto* manager = dynamic_cast<const TPhysicsManager*>(m_PhysicsManager);
        const Vector3 wind = manager != nullptr ? manager->GetWindWave(0) : Vector3(0.0f, 0.0f, 0.0f);
        const Matrix4 node = m_Node->GetWorldMatrix();
        ScopedSpinLock guard(&m_NodeMatrixLock);
        m_NodeMatrix = node;
        m_AmbientWind = wind;
        // A node with no area, or in the outside area, counts as outdoors; any other area shelters
        // it from the ambient wind.
        m_InArea = area != AREA_NONE && area != AREA_OUTSIDE;
    }
    UpdateColliders();
    ScopedSpinLock guard(&m_BonesLock);
    // The LOD bones are copied before WriteBones runs, because without an output buffer it writes
    // into the same skeleton array these matrices come from.
    TakeLodBoneMatrices();
    LimitChains();
    if (m_Controller != nullptr)
        WriteBones(false);
}

// The caller must hold m_BonesLock. With an output buffer set, the results go there, and the
// skeleton is written only when skeletonToo asks for it; without a buffer they go straight to the
// skeleton.
void ClothAnimator::WriteBones(bool skeletonToo)
{
    const int32_t n = GetNumEntries();
    if (m_BoneOutput != nullptr)
        for (int32_t i = 0; i < n && i < m_NumBoneOutput; ++i)
            m_BoneOutput[i] = {GetEntry(i).Result, int32_t(GetEntry(i).BoneIndex)};
    if (m_BoneOutput != nullptr && !skeletonToo)
        return;
    Matrix4* matrices = m_Skeleton != nullptr ? m_Skeleton->m_BonesTM : nullptr;
    const int32_t count = m_Skeleton != nullptr ? m_Skeleton->GetNumMatrices() : 0;
    if (matrices == nullptr)
        return;
    for (int32_t i = 0; i < n; ++i)
        if (int32_t(GetEntry(i).BoneIndex) < count)
            matrices[GetEntry(i).BoneIndex] = GetEntry(i).Result;
}

// Splits dt into steps of at most 1/m_StepRate. At a rate of 100, 0.025 gives 0.01, 0.01 and
// 0.005. Time beyond max steps is dropped, and a remainder of a millionth or less is ignored.
int32_t ClothAnimator::SubSteps(float dt, float* out, int32_t max) const
{
    const float h = 1.0f / m_StepRate;
    int32_t n = 0;
    float left = dt;
    while (left > 0.000001f && n < max)
    {
        const float step = std::min(h, left);
        out[n++] = step;
        left -= step;
    }
    return n;
}

// Returns the wind of the character's own movement, in the node's space and against its direction.
// When that is too weak, the ambient wind takes its place if idle wind is on and the node is not
// in a room.
Vector3 ClothAnimator::ComputeWind(float dt, const Vector3& ambient, bool inArea)
{
    Matrix4 node;
    {
        ScopedSpinLock guard(&m_NodeMatrixLock);
        node = m_NodeMatrix;
    }
    Vector3 v = node.GetTranslation() - m_PrevNodeMatrix.GetTranslation();
    if (dt > 0.000001f)
        v = v * (1.0f / dt);
    m_PrevNodeMatrix = node;
    Matrix4 inverse;
    node.GetInverse(inverse);
    v = inverse.TransformVector(v);
    const float s = v.GetLength();
    const Vector3 d = s > 0.000001f ? v * (1.0f / s) : Vector3(0.0f, 0.0f, 0.0f);
    // At 20 units per second and a factor of 1 the wind has strength 1, and its vertical part is
    // reduced to three quarters.
    const float k = s / 20.0f * m_MoveWindFactor;
    const Vector3 w(-d.x * k, -d.y * k * 0.75f, -d.z * k);
    // The limit is a squared length, so the wind must exceed about 0.32. With a factor of 1 that
    // is a level speed of about 6.3 units per second.
    if (w.GetSquaredLength() > 0.1f)
    {
        m_IdleWindTime = 0.0f;
        return w;
    }
    if ((m_Flags & 1u) == 0)
        return Vector3(0.0f, 0.0f, 0.0f);
    // The ambient wind grows in over a second after the character stops, up to a tenth of its
    // strength: after 0.5 seconds, a wind of 4 gives 0.2. Movement sets the time back to zero.
    m_IdleWindTime = std::min(1.0f, m_IdleWindTime + dt);
    if (inArea)
        return Vector3(0.0f, 0.0f, 0.0f);
    return ambient * (m_IdleWindTime * 0.1f);
}

// One pass of the worker over this cloth. m_Lock is held to the end, so MoveBy, SaveState and
// LoadState wait until the step is complete. The counter and the last dt are updated even when
// there is no controller.
void ClothAnimator::Simulate(float dt)
{
    CriticalSectionGuard guard(m_Lock);
    m_NumSimulated.fetch_add(1);
    m_LastSimulated.store(dt);
    if (m_Controller == nullptr)
        return;
    // In LOD mode the physics is not stepped at all; the bones follow the LOD bones' last stored
    // matrices instead.
    if (ClothesLodEnabled())
    {
        ScopedSpinLock lock(&m_BonesLock);
        PoseFromLodBones();
        return;
    }
    Matrix4 node;
    Vector3 ambient;
    bool inArea = false;
    {
        ScopedSpinLock lock(&m_NodeMatrixLock);
        // The inputs are copied out, so the main thread is not kept waiting for the length of a
        // step.
        node = m_NodeMatrix;
        ambient = m_AmbientWind;
        inArea = m_InArea;
    }
    m_Controller->SetWorldTransform(node);
    Matrix4 inverse;
    node.GetInverse(inverse);
    const Vector3 gravity = m_PhysicsManager != nullptr
                                ? m_PhysicsManager->GetGravity(NODECTRL_CLASSID_PHYSICS_CLOTH)
                                : Vector3(0.0f, -98.1f, 0.0f);
    // The controller works in the node's space, so world gravity is turned by the inverse matrix.
    // For a node lying on its side, gravity then points along a different local axis.
    m_Controller->SetGravity(inverse.TransformVector(gravity * m_GravityFactor));
    m_Controller->SetWind(ComputeWind(dt, ambient, inArea));
    {
        // The colliders' places for this step: the controller reads them all through the step,
        // while the main thread writes the next ones.
        ScopedSpinLock lock(&m_CollidersLock);
        for (int32_t i = 0; i < m_NumColliders; ++i)
            m_Colliders[i].StepWorld = m_Colliders[i].World;
    }
    m_Controller->PreStep(dt);
    float steps[16];
    // At most 16 sub-steps are run. PreStep and PostStep enclose them and get the whole dt, while
    // each Step gets only its own part.
    const int32_t n = SubSteps(dt, steps, 16);
    for (int32_t i = 0; i < n; ++i)
        m_Controller->Step(steps[i]);
    m_Controller->PostStep(dt);
    ComputeBones();
}

void ClothAnimator::MoveBy(const Vector3& d)
{
    CriticalSectionGuard guard(m_Lock);
    if (m_Controller != nullptr)
    {
        // The cloth turns the world offset into the node's space (its own) itself.
        m_Controller->Translate(d);
        m_Controller->ResetColliders();
    }
    const Vector3 t = m_PrevNodeMatrix.GetTranslation() - d;
    m_PrevNodeMatrix.SetTranslationPart(t);
    if (m_Controller == nullptr)
        return;
    if (ClothesLodEnabled())
    {
        ScopedSpinLock lock(&m_BonesLock);
        PoseFromLodBones();
    }
    else
        ComputeBones();
    // The figure shows its cloth where it was put at once, not at the next synchronisation.
    ScopedSpinLock lock(&m_BonesLock);
    // True makes the skeleton be written as well, even when an output buffer is set.
    WriteBones(true);
}

// Returns the cloth to the state Init stored in slot 0, with the given blend time. False means
// there is no controller.
bool ClothAnimator::ResetPose(float blendTime)
{
    if (m_Controller == nullptr)
        return false;
    m_Controller->SetInitialState(blendTime, 0);
    return true;
}

// A buffer with fewer places than there are cloth bones is refused, and the previous one stays in
// use. Null switches the buffer off, so the results go to the skeleton again. The buffer has to
// live as long as it is set.
void ClothAnimator::SetBoneOutput(BoneOutput* buffer, int32_t capacity)
{
    if (buffer != nullptr && capacity < m_NumBoneInfo)
    {
        LogWarning("WARNING: Cloth animator: a bone output of %d for %d bones is not used", capacity,
                   m_NumBoneInfo);
        return;
    }
    m_BoneOutput = buffer;
    m_NumBoneOutput = capacity;
}

// Takes m_BonesLock itself; none of its callers holds it at the time of the call.
void ClothAnimator::ComputeBones()
{
    ScopedSpinLock guard(&m_BonesLock);
    if (m_Controller != nullptr)
        BoneClothTransformer::ComputeBoneTransforms();
    LimitChains();
}

void ClothAnimator::ApplyBones(bool recompute)
{
    if (m_Controller == nullptr)
        return;
    if (recompute)
        ComputeBones();
    ScopedSpinLock guard(&m_BonesLock);
    WriteBones(false);
}

// Blends the poses that the LOD bones suggest for one cloth bone. Each is the rest pose with its
// offset, carried by the LOD bone's present matrix and multiplied by its weight. The sum is not
// divided by the total weight, so the weights have to add up to 1: translations of x = 0 and x = 2
// at 0.5 each give 1, but at 0.25 each only 0.5.
Matrix4 ClothAnimator::LodPose(const Matrix4* lodRest, const Matrix4* offsets, const Matrix4* current,
                               const float* weights, int32_t count, const Matrix4& clothInvRest)
{
    Matrix4 sum;
    std::memset(&sum, 0, sizeof(sum));
    for (int32_t l = 0; l < count; ++l)
    {
        Matrix4 a, b;
        lodRest[l].Multiply(offsets[l], a);
        a.Multiply(current[l], b);
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t y = 0; y < 4; ++y)
                sum.m[x][y] += b.m[x][y] * weights[l];
    }
    // A sum of rotations may be scaled or sheared. Passing it through a normalised quaternion
    // leaves a pure rotation, and a sum too small to normalise gives none. The translation is
    // taken from the sum unchanged.
    Quaternion q;
    q.SetFromMatrix(sum);
    const float len = std::sqrt(q.Dot(q));
    if (len > 1e-6f)
        q = Quaternion(q.x / len, q.y / len, q.z / len, q.w / len);
    else
        q = Quaternion::IDENTITY;
    Matrix4 pose;
    q.ToMatrix(pose);
    pose.SetTranslationPart(sum.GetTranslation());
    Matrix4 out;
    clothInvRest.Multiply(pose, out);
    return out;
}

// Pulls a towards b until it is maxDistance away: a at 3 and b at 0 with a limit of 2 moves a to
// 2. Returns whether the limit was reached. Points that practically coincide are left alone, since
// they give no direction to divide by.
bool ClothAnimator::LimitLink(Vector3& a, const Vector3& b, float maxDistance)
{
    const Vector3 d = a - b;
    const float l = d.GetLength();
    if (l < maxDistance || l <= 1e-6f)
        return false;
    a = b + d * (maxDistance / l);
    return true;
}

// Stores the LOD bones' matrices while the main thread has them ready, so that PoseFromLodBones
// can run on the worker without reading an array that is being changed.
void ClothAnimator::TakeLodBoneMatrices()
{
    if (m_Skeleton == nullptr || m_Skeleton->m_BonesTM == nullptr)
        return;
    const int32_t matrices = m_Skeleton->GetNumMatrices();
    for (int32_t i = 0; i < m_NumBoneInfo; ++i)
        for (int32_t l = 0; l < m_BoneInfo[i].NumLodBones; ++l)
        {
            BoneInfo::LodBone& lod = m_BoneInfo[i].LodBones[l];
            if (lod.ParentBoneId >= 0 && lod.ParentBoneId < matrices)
                lod.Current = m_Skeleton->m_BonesTM[lod.ParentBoneId];
        }
}

void ClothAnimator::PoseFromLodBones()
{
    Skeleton* skeleton = m_Skeleton != nullptr ? m_Skeleton->m_Skeleton : nullptr;
    if (skeleton == nullptr || m_Skeleton->m_BonesTM == nullptr)
        return;
    const int32_t matrices = m_Skeleton->GetNumMatrices();
    for (int32_t i = 0; i < m_NumBoneInfo; ++i)
    {
        const BoneInfo& b = m_BoneInfo[i];
        const Skeleton::Bone* cloth = skeleton->GetBone(b.Index);
        if (b.NumLodBones <= 0 || cloth == nullptr)
            continue; // keeps its matrix
        Matrix4 rest[BoneInfo::MAX_LOD_BONES], offsets[BoneInfo::MAX_LOD_BONES],
            current[BoneInfo::MAX_LOD_BONES];
        float weights[BoneInfo::MAX_LOD_BONES];
        int32_t n = 0;
        for (int32_t l = 0; l < b.NumLodBones; ++l)
        {
            const int32_t id = b.LodBones[l].ParentBoneId;
            const Skeleton::Bone* sb = skeleton->GetBone(id);
            if (sb == nullptr || id >= matrices)
                continue;
            // Usable LOD bones are packed to the front and counted by n, so a skipped one leaves
            // no gap in the arrays given to LodPose.
            rest[n] = sb->m_RestMatrix;
            offsets[n] = b.LodBones[l].Offset;
            current[n] = b.LodBones[l].Current;
            weights[n] = b.LodBones[l].Weight;
            ++n;
        }
        if (n > 0)
            SetEntryResult(i, LodPose(rest, offsets, current, weights, n, cloth->m_InvRestMatrix));
    }
}

void ClothAnimator::LimitChains()
{
    // The cloth bones in the order of the particles they follow (the cloth's rows run along the
    // chain, whatever order the definition names them in): each bone stays within 1.25 times its
    // rest distance of the next, corrected from the last link to the first.
    Skeleton* skeleton = m_Skeleton != nullptr ? m_Skeleton->m_Skeleton : nullptr;
    const int32_t n = std::min(GetNumEntries(), m_NumBoneInfo);
    if (skeleton == nullptr || n < 2)
        return;
    int32_t order[ClothAnimatorInit::MAX_BONES];
    for (int32_t i = 0; i < n; ++i)
        order[i] = i;
    // The stable sort keeps bones that follow the same particle in the definition's order, so the
    // result is the same on every call.
    std::stable_sort(order, order + n,
                     [this](int32_t a, int32_t b) { return GetEntry(a).VertexIndex < GetEntry(b).VertexIndex; });
    // Runs from the end backwards, so each bone is measured against a neighbour that has already
    // been corrected. The last bone in the order is the fixed end and is not moved.
    for (int32_t k = n - 2; k >= 0; --k)
    {
        const int32_t i = order[k], j = order[k + 1];
        const Skeleton::Bone* ra = skeleton->GetBone(m_BoneInfo[i].Index);
        const Skeleton::Bone* rb = skeleton->GetBone(m_BoneInfo[j].Index);
        if (ra == nullptr || rb == nullptr)
            continue;
        // A link of rest length 4 may stretch to 5. A bone found 8 away is pulled back along the
        // line to 5 and keeps its rotation.
        const float allowed =
            1.25f * (ra->m_RestMatrix.GetTranslation() - rb->m_RestMatrix.GetTranslation()).GetLength();
        Matrix4 ma, mb;
        ra->m_RestMatrix.Multiply(GetEntry(i).Result, ma);
        rb->m_RestMatrix.Multiply(GetEntry(j).Result, mb);
        Vector3 pa = ma.GetTranslation();
        if (!LimitLink(pa, mb.GetTranslation(), allowed))
            continue;
        ma.SetTranslationPart(pa);
        // Back into the transformer's space by the inverse of how it was taken out, so that an
        // unchanged bone keeps its matrix exactly.
        Matrix4 corrected;
        ra->m_InvRestMatrix.Multiply(ma, corrected);
        SetEntryResult(i, corrected);
    }
}

// Called by the controller with four floats for each particle. The first three are its place and
// are written back; the fourth is only read, and zero there keeps the particle from being chosen
// as the second of a mirrored pair. The work arrays are members, so they are not allocated anew on
// every call.
void ClothAnimator::Process(float* positions, uint32_t count)
{
    // Particles the model did not give (a cloth loaded anew under the animator) have no rest
    // place to be paired by.
    if (positions == nullptr || count == 0 || count != m_RestPositions.size() || ClothesLodEnabled())
        return;
    m_PostPositions.resize(count);
    m_PostFlags.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* p = positions + 4 * i;
        m_PostPositions[i] = Vector3(p[0], p[1], p[2]);
        m_PostFlags[i] = p[3] != 0.0f ? 1 : 0;
    }
    Postprocess(m_PostPositions.data(), m_RestPositions.data(), m_PostFlags.data(), int32_t(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        float* p = positions + 4 * i;
        p[0] = m_PostPositions[i].x;
        p[1] = m_PostPositions[i].y;
        p[2] = m_PostPositions[i].z;
    }
}

void ClothAnimator::Postprocess(Vector3* positions, const Vector3* rest, const uint8_t* flags, int32_t count)
{
    if (positions == nullptr || rest == nullptr || count <= 0 || ClothesLodEnabled())
        return;
    // Without a second collider there is no plane, and the side axis is the cloth's own x: a
    // mirrored pair rests in order along it (the first of the pair on the negative side). The
    // reverse axis would take every resting pair for crossed and swap it at each sub-step.
    Vector3 n(0.0f, 0.0f, -1.0f);
    if (m_NumColliders >= 2)
    {
        Matrix4 c;
        {
            ScopedSpinLock guard(&m_CollidersLock);
            c = m_Colliders[1].Transform;
        }
        // The plane passes through the second collider, facing against its second axis with the
        // vertical part removed, so particles are pushed only sideways.
        n = -c.GetRow(1);
        n.y = 0.0f;
        const float l = n.GetLength();
        if (l > 0.000001f)
            n = n * (1.0f / l);
        const Vector3 origin = c.GetTranslation();
        for (int32_t i = 0; i < count; ++i)
        {
            // A negative distance means the particle is behind the plane: at -0.3 it is moved 0.3
            // along the normal, exactly onto it.
            const float d = (positions[i] - origin).Dot(n);
            if (d < 0.0f)
                positions[i] = positions[i] - n * d;
        }
    }
    // Mirrored particles that crossed each other are swapped back.
    const Vector3 s(-n.z, 0.0f, n.x);
    for (int32_t i = 0; i < count; ++i)
    {
        // Only particles resting at least 0.05 to the negative side start a pair, so those on the
        // middle line are not paired with each other.
        if (rest[i].x > -0.05f)
            continue;
        for (int32_t j = i + 1; j < count; ++j)
        {
            if (flags != nullptr && flags[j] == 0)
                continue;
            // Two particles form a pair when their x values cancel out and their y values agree,
            // each to within 0.05; z is not compared. Rest places (-0.30, 1.00) and (0.32, 1.02)
            // match.
            if (std::fabs(rest[j].x + rest[i].x) > 0.05f || std::fabs(rest[j].y - rest[i].y) > 0.05f)
                continue;
            const float a = positions[i].Dot(s), b = positions[j].Dot(s);
            if (b < a)
            {
                // Exchanges only the parts along the side axis: with a = 0.4 and b = 0.1 the first
                // moves by -0.3 and the second by 0.3. Height and depth stay as they were.
                positions[i] = positions[i] + s * (b - a);
                positions[j] = positions[j] + s * (a - b);
            }
        }
    }
}

bool ClothAnimator::SaveState(ISave* save)
{
    if (save == nullptr)
        return false;
    // Not while the worker steps the cloth.
    CriticalSectionGuard guard(m_Lock);
    std::vector<uint8_t> state;
    if (m_Controller != nullptr)
    {
        const int32_t size = m_Controller->GetStateSize();
        state.resize(size_t(size > 0 ? size : 0));
        if (size > 0 && !m_Controller->SaveState(state.data()))
            return false;
    }
    // The size is written even when it is 0, as for an animator without a controller, so LoadState
    // always finds a record to read.
    save->WriteDword(uint32_t(state.size()));
    if (!state.empty())
        save->WriteBytes(state.data(), uint32_t(state.size()));
    return !save->GetError(nullptr);
}

bool ClothAnimator::LoadState(ILoad* load)
{
    uint32_t size = 0;
    if (load == nullptr || !load->ReadDword(size) || size > kMaxStateRecord)
        return false;
    std::vector<uint8_t> state(size);
    // The bytes are read before the controller is looked at, so the stream stands after the record
    // whether or not the state can be used.
    if (size > 0 && !load->ReadBytes(state.data(), size))
        return false;
    // An animator without a controller (its set-up failed) skips the record.
    if (m_Controller == nullptr || size == 0)
        return true;
    CriticalSectionGuard guard(m_Lock);
    return m_Controller->LoadState(state.data(), size);
}

// ---- the system ----

ClothAnimationSystem* LevelClothSystem(const Level* level)
{
    // The level's one kind of worker is this one.
    return level != nullptr ? static_cast<ClothAnimationSystem*>(level->m_ClothSystem) : nullptr;
}

ClothAnimationSystem::ClothAnimationSystem() = default;

ClothAnimationSystem::~ClothAnimationSystem()
{
    // The thread has to stop before the array is deleted, because Process works on it.
    if (IsRunning())
        Stop();
    delete[] m_Updating;
}

void ClothAnimationSystem::OnStart()
{
    LogPrintf("Cloth animation system thread started");
}

void ClothAnimationSystem::OnStop()
{
    LogPrintf("Cloth animation system thread stopped");
}

// One pass: copies the list into m_Updating, then steps each animator in turn. A negative step
// time means there is nothing to do.
void ClothAnimationSystem::Process()
{
    const float step = m_StepTime.load();
    if (step < 0.0f)
        return;
    {
        // Where both locks are held, m_UpdatingLock is taken first and m_ListLock second, here as
        // in Register and Unregister. Another order could make two threads wait for each other.
        ScopedSpinLock updating(&m_UpdatingLock);
        ScopedSpinLock list(&m_ListLock);
        m_NumUpdating = 0;
        for (ListStruct* l = m_List.BeginIt; l != nullptr && m_NumUpdating < m_UpdatingCapacity;
             l = l->NextIt)
            m_Updating[m_NumUpdating++] = static_cast<ClothAnimator*>(l);
    }
    const float dt = std::min(step, ClothAnimator::kMaxStep);
    for (int32_t i = 0;; ++i)
    {
        // The lock is held through one animator's step and released before the next, which gives
        // Unregister a chance in between. Count and slot are therefore read anew each time, and an
        // animator removed meanwhile shows up as null.
        ScopedSpinLock updating(&m_UpdatingLock);
        if (i >= m_NumUpdating)
            break;
        if (ClothAnimator* a = m_Updating[i])
            a->Simulate(dt);
    }
    ScopedSpinLock updating(&m_UpdatingLock);
    m_NumUpdating = 0;
}

// Registering the same animator twice has no effect. The first one on the list starts the thread,
// and it has to be set up by then, for the worker may step it at once.
void ClothAnimationSystem::Register(ClothAnimator* animator)
{
    if (animator == nullptr)
        return;
    LogPrintf("Register cloth");
    bool first = false;
    {
        ScopedSpinLock updating(&m_UpdatingLock);
        ScopedSpinLock list(&m_ListLock);
        for (ListStruct* l = m_List.BeginIt; l != nullptr; l = l->NextIt)
            if (l == animator)
                return;
        // The snapshot grows with the list, so every registered animator is stepped.
        if (m_NumRegistered + 1 > m_UpdatingCapacity)
        {
            // The capacity goes 16, 32, 64 and so on. The entries in use are copied because the
            // worker may be between two animators of a pass.
            const int32_t capacity = std::max(16, m_UpdatingCapacity * 2);
            auto** grown = new ClothAnimator*[size_t(capacity)]();
            std::copy(m_Updating, m_Updating + m_NumUpdating, grown);
            delete[] m_Updating;
            m_Updating = grown;
            m_UpdatingCapacity = capacity;
        }
        m_List.AddTail(animator);
        first = ++m_NumRegistered == 1;
    }
    if (first)
        Start(this, "cloth");
}

// When this returns, the worker no longer steps the animator and it can be deleted. Its slot in
// the running pass is emptied and it is taken off the list.
void ClothAnimationSystem::Unregister(ClothAnimator* animator)
{
    if (animator == nullptr)
        return;
    LogPrintf("Unregister cloth");
    bool last = false;
    {
        // Waiting for this lock is waiting for a step of the animator to end.
        ScopedSpinLock updating(&m_UpdatingLock);
        for (int32_t i = 0; i < m_NumUpdating; ++i)
            if (m_Updating[i] == animator)
                m_Updating[i] = nullptr;
        ScopedSpinLock list(&m_ListLock);
        bool listed = false;
        for (ListStruct* l = m_List.BeginIt; l != nullptr; l = l->NextIt)
            listed = listed || l == animator;
        // An animator that was not registered leaves the count alone; otherwise the thread could
        // stop while others still need it.
        if (!listed)
            return;
        m_List.Remove(animator);
        last = --m_NumRegistered == 0;
    }
    // Called after both locks are released, because the worker needs m_UpdatingLock to finish its
    // pass.
    if (last)
        Stop();
}

// The step time is stored before the worker is resumed, so the pass that follows uses it. With
// clothes switched off the worker is not resumed.
void ClothAnimationSystem::Update(float dt)
{
    if (!ClothesEnabled())
        return;
    m_StepTime.store(dt);
    TryResume();
}

} // namespace Vesk::kavrel

// ---- the character's cloth ----

namespace Vesk::kavrel
{

void BaseActor::InitClothsPhysics()
{
    ReleaseClothAnimator();
    if (m_Template == nullptr)
        return;
    const auto* skin = static_cast<const BaseActorTemplate::ActorSkin*>(m_ActorSkin);
    // When a skin is set, only its cloth counts: a skin without one gives no cloth, even if the
    // template has one.
    const auto* init =
        dynamic_cast<const ClothAnimatorInit*>(skin != nullptr ? skin->m_Cloth : m_Template->m_Cloth);
    VmfModelContext& model = m_VmfNode.GetModel();
    if (init == nullptr || model.GetNumSkelContexts() <= 0)
        return;
    // A character whose node is not in a world yet borrows the level's world to reach the physics
    // manager. If neither exists, Init gets null and reports failure.
    IWorld* world = m_VmfNode.GetWorld() != nullptr ? m_VmfNode.GetWorld()
                                                    : (m_Level != nullptr ? m_Level->GetWorld() : nullptr);
    IPhysicsManager* pm = world != nullptr ? world->GetPhysicsManager() : nullptr;
    m_ClothAnimator = new ClothAnimator();
    // A cloth that cannot be set up is still registered: its steps do nothing.
    if (!m_ClothAnimator->Init(&model.GetSkelContext(0), &m_VmfNode, pm, *init, 0))
        LogWarning("WARNING: Actor <%s>: its cloth <%s> is not set up", GetName(), init->ModelName.Get());
    if (m_Level != nullptr)
    {
        // The level's worker comes with its first cloth.
        if (m_Level->m_ClothSystem == nullptr)
            m_Level->m_ClothSystem = new ClothAnimationSystem();
        // Registration comes after Init because Init does not lock out the worker.
        LevelClothSystem(m_Level)->Register(m_ClothAnimator);
    }
    SetFlag(F_USECLOTH, true);
}

void BaseActor::SyncCloth()
{
    if (m_ClothAnimator != nullptr)
        m_ClothAnimator->SyncFromActor();
}

void BaseActor::ReleaseClothAnimator()
{
    if (m_ClothAnimator == nullptr)
        return;
    // Unregistering waits for a running step of this animator, so the delete below cannot take it
    // away from under the worker. The system itself stays with the level.
    if (ClothAnimationSystem* system = LevelClothSystem(m_Level))
        system->Unregister(m_ClothAnimator);
    delete m_ClothAnimator;
    m_ClothAnimator = nullptr;
    SetFlag(F_USECLOTH, false);
}

} // namespace Vesk::kavrel
