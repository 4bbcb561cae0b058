// World models: placement and bounds, the quad-tree and shadow entries, collision meshes,
// occluders in world space, the list of specially rendered models, the physics init records
// and the physics controllers made from them (cloth, scripted mover, rigid body).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Core/Log.h"
#include "MeshSystem/VmfModelRef.h"
#include "MeshSystem/VmfOccluder.h"
#include "TerrainWorld/ClothCache.h"
#include "Core/Rand.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/NodeModelClothController.h"
#include "TerrainWorld/NodePhysicsScriptController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldClothMaterial.h"
#include "TerrainWorld/TWorldModelsPhysicsInit.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "Visibility/BoxTransform.h"

namespace Vesk
{

namespace
{

constexpr uint32_t kModelLoadFlags = 0x1F8;

// The shared pool of single occluder records.
constexpr int32_t kOccluderPoolSize = 64;
// The records and the marks in g_OccluderPoolUsed share one index, so a pointer into the first
// array is enough to find its mark again when the record is given back.
TWorldModel::OccluderInfo g_OccluderPool[kOccluderPoolSize];
bool g_OccluderPoolUsed[kOccluderPoolSize];

// Takes the first unmarked record by a linear scan and returns null when all 64 are out. The
// record still holds whatever its last user left, so the caller must fill it. There is no lock, so
// calls must not overlap.
TWorldModel::OccluderInfo* TakePoolOccluder()
{
    for (int32_t i = 0; i < kOccluderPoolSize; ++i)
    {
        if (!g_OccluderPoolUsed[i])
        {
            g_OccluderPoolUsed[i] = true;
            return &g_OccluderPool[i];
        }
    }
    return nullptr;
}

// Gives occluder records back to where they came from. TMS_OCCLUDERS_ON_HEAP is the sole sign of
// the origin: without it the pointer must lie inside g_OccluderPool, because the subtraction turns
// it into the index of the mark to clear. Pointer and flag are reset together, so a second call
// does nothing.
void FreeOccluders(TWorldModel::OccluderInfo*& info, uint32_t& state)
{
    if (info == nullptr)
        return;
    if (state & TMS_OCCLUDERS_ON_HEAP)
        delete[] info;
    else
        g_OccluderPoolUsed[info - g_OccluderPool] = false;
    info = nullptr;
    state &= ~TMS_OCCLUDERS_ON_HEAP;
}

// Derives the bounding sphere from m_WorldBox, so it has to run after each change of that box. The
// radius is half the diagonal: a box from (0,0,0) to (2,4,4) gives the centre (1,2,2) and the
// radius 0.5 * sqrt(4+16+16) = 3.
void UpdateCentre(TWorldModel& m)
{
    const Box3& b = m.m_WorldBox;
    m.m_Center = {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
    const float dx = b.max.x - b.min.x, dy = b.max.y - b.min.y, dz = b.max.z - b.min.z;
    m.m_Radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

TWorldModel::TWorldModel()
{
    m_ClassID = NODE_CLASSID_WORLD;
    m_PhysicsCallback = this;
    m_QtreeData.m_VisChannel = TERRVIS_STATIC_CHANNEL;
    m_QtreeData.m_VisBits = 0x1;
    m_QtreeData.m_Owner = this;
    // The tree entry refers to the model's box by pointer and holds no copy. The model must
    // therefore leave the tree before it is destroyed, as the destructor does.
    m_QtreeData.m_WorldAABB = &m_WorldBox;
    m_QtreeData.m_Category = 0x1; // a world model among the type-masked queries' objects
    m_ShadowData.m_VisChannel = TERRVIS_STATIC_SHADOW_CHANNEL;
    m_ShadowData.m_VisBits = 0x4;
    m_ShadowData.m_Owner = this;
    // The shadow entry has a box of its own, since a shadow reaches further than the model that
    // casts it.
    m_ShadowData.m_WorldAABB = &m_ShadowBox;
    m_CollisionMode = 0x40;
}

// Both tree entries and the world's list hold raw pointers into this object, so they are taken out
// before any memory is freed.
TWorldModel::~TWorldModel()
{
    if (m_ShadowData.m_Tree != nullptr)
        m_ShadowData.m_Tree->RemoveData(&m_ShadowData, true);
    if (m_QtreeData.m_Tree != nullptr)
        m_QtreeData.m_Tree->RemoveData(&m_QtreeData, true);
    if (m_TMState & TMS_LISTED)
        SetRenderListed(false);
    // The model context only borrows the inverse table; its pointer is cleared first so that it
    // does not outlive the array deleted next.
    m_Model.m_InverseWorldTransforms = nullptr;
    delete[] m_InversedTransform;
    FreeOccluders(m_OccludersInfo, m_TMState);
    delete[] m_PhysicsInit;
    ::operator delete(m_PhysicsState);
    // Physics is not released here. The controller has to be gone already, normally through
    // DeactivatePhysics.
    VESK_ASSERT_TEXT(m_PhysicsCtrl == nullptr, "m_PhysicsCtrl == NULL");
}

void TWorldModel::SetTransform(const Vector3& position, const Vector3& scale, const Quaternion& rotation)
{
    m_Position = position;
    m_Scale = scale;
    m_Rotation = rotation;
    UpdateLocalTransform();
    // Scale factors within 1e-4 of 1 count as unscaled, so rounding noise does not set the flag:
    // 1.00005 leaves TMS_SCALED clear, 1.001 sets it.
    const bool scaled = std::fabs(scale.x - 1.0f) > 1e-4f || std::fabs(scale.y - 1.0f) > 1e-4f ||
                        std::fabs(scale.z - 1.0f) > 1e-4f;
    m_TMState = scaled ? (m_TMState | TMS_SCALED) : (m_TMState & ~TMS_SCALED);
    // The flag must be set before the call below, because TransformChanged returns at once without
    // it.
    m_INodeFlags |= TRANSFORM_CHANGED;
    TransformChanged(3);
}

// Bit 0 of flags asks for the world box and sphere to be rebuilt, bit 1 says that a parent may
// have moved. With bit 1 and a parent the node counts as changed even if its own placement is the
// same. In all other cases nothing happens unless TRANSFORM_CHANGED is already set.
void TWorldModel::TransformChanged(uint32_t flags)
{
    if (m_ParentNode != nullptr && (flags & 2))
        m_INodeFlags |= TRANSFORM_CHANGED;
    if (!(m_INodeFlags & TRANSFORM_CHANGED))
        return;
    // The model context fills the inverse of every mesh's world matrix into the model's table.
    if (const VmfModelRef* model = m_Model.GetModel())
    {
        const int32_t n = model->GetNumMeshes();
        // The table is allocated once, with one matrix for each mesh of the current model. A model
        // with another mesh count needs a new table, which is why Replace deletes this one.
        if (m_InversedTransform == nullptr && n > 0)
            m_InversedTransform = new Matrix4[size_t(n)];
        m_Model.m_InverseWorldTransforms = m_InversedTransform;
        // The context fills the table only when asked to.
        if (m_InversedTransform != nullptr)
            m_Model.SetFlags(m_Model.GetFlags() | VmfModelContext::FLAG_INVERSE);
    }
    // The node's own step keeps the mesh matrices, tag nodes and listeners; the box is ours.
    VmfNode::TransformChanged(flags & ~1u);
    // The box is built after the base call, and from m_LocalBox, so a box set earlier through
    // SetWorldBoxFrom or UpdateBox is overwritten here.
    if (flags & 1)
    {
        TransformBox(m_LocalBox, GetWorldMatrix(), m_WorldBox);
        UpdateCentre(*this);
    }
}

// Uses a box other than m_LocalBox for the bounds without storing it, so the result lasts only
// until the world box is next rebuilt from m_LocalBox.
void TWorldModel::SetWorldBoxFrom(const Box3& local)
{
    TransformBox(local, GetWorldMatrix(), m_WorldBox);
    UpdateCentre(*this);
}

// Rebuilds the bounds as if the model stood at the given matrix; null means its current world
// matrix. The node's placement is not changed, and the returned pointer is to the member itself,
// not to a copy.
Box3* TWorldModel::UpdateBox(const Matrix4* matrix)
{
    TransformBox(m_LocalBox, matrix != nullptr ? *matrix : GetWorldMatrix(), m_WorldBox);
    UpdateCentre(*this);
    return &m_WorldBox;
}

// The entry can be in one tree at a time: a model that is already inserted is refused, and the
// result is otherwise that of AddData.
bool TWorldModel::InsertIntoQuadTree(QuadTree* tree)
{
    VESK_ASSERT_TEXT(tree, "t");
    VESK_ASSERT_TEXT(m_QtreeData.m_Tree == nullptr, "m_QtreeData.GetTree()==NULL");
    if (tree == nullptr || m_QtreeData.m_Tree != nullptr)
        return false;
    m_QtreeData.m_WorldAABB = &m_WorldBox;
    return tree->AddData(&m_QtreeData, 0, true);
}

// Stretches the world box along the light to cover the shadow. The top edge on the side the light
// travels to is projected onto a floor m_ShadowDepth below the box. For a box (0,0,0)-(2,4,2),
// depth 1 and light (0.5,-1,0), the floor is -1, t is (4+1)/1 = 5 and the point is (4.5,-1,0), so
// the shadow box becomes (0,-1,0)-(4.5,4,2).
void TWorldModel::UpdateShadowBox(const Vector3& lightDir)
{
    VESK_ASSERT_TEXT(lightDir.y != 0.0f, "lightDir.y!=0.0f");
    m_ShadowBox = m_WorldBox;
    // A horizontal light never reaches the floor and would divide by zero below, so the shadow box
    // stays equal to the world box.
    if (lightDir.y == 0.0f)
        return;
    const Box3& b = m_WorldBox;
    const float edgeX = lightDir.x > 0.0f ? b.max.x : b.min.x;
    const float edgeZ = lightDir.z > 0.0f ? b.max.z : b.min.z;
    const float floorY = b.min.y - m_ShadowDepth;
    const float t = (b.max.y - floorY) / std::fabs(lightDir.y);
    const Vector3 p(edgeX + lightDir.x * t, floorY, edgeZ + lightDir.z * t);
    m_ShadowBox.min = {std::min(m_ShadowBox.min.x, p.x), std::min(m_ShadowBox.min.y, p.y),
                       std::min(m_ShadowBox.min.z, p.z)};
    m_ShadowBox.max = {std::max(m_ShadowBox.max.x, p.x), std::max(m_ShadowBox.max.y, p.y),
                       std::max(m_ShadowBox.max.z, p.z)};
    if (m_ShadowData.m_Tree != nullptr)
        m_ShadowData.m_Tree->UpdateData(&m_ShadowData, true);
}

// The shadow entry goes into the tree that already holds the model, so InsertIntoQuadTree has to
// come first; without a tree the call does nothing.
void TWorldModel::EnableShadowData(bool on)
{
    QuadTree* tree = m_QtreeData.m_Tree;
    if (tree == nullptr)
        return;
    VESK_ASSERT_TEXT((m_TMFlags & TMF_NODRAW) == 0, "!(m_TMFlags & TMF_NODRAW)");
    if (on)
    {
        VESK_ASSERT_TEXT(m_ShadowData.m_Tree == nullptr, "m_ShadowData.GetTree()==NULL");
        if (m_ShadowData.m_Tree != nullptr)
            return;
        m_ShadowData.m_WorldAABB = &m_ShadowBox;
        // The link from the main entry is set only when the insertion succeeded, and cleared again
        // on removal, so it does not point to an entry outside the tree.
        if (tree->AddData(&m_ShadowData, 2, true))
            m_QtreeData.m_Linked = &m_ShadowData;
    }
    else if (m_ShadowData.m_Tree != nullptr)
    {
        m_ShadowData.m_Tree->RemoveData(&m_ShadowData, true);
        m_QtreeData.m_Linked = nullptr;
    }
}

// Fills up to three slots from collision set 0. Each slot points straight at a mesh's world matrix
// and at its inverse in m_InversedTransform, so moves of the node need no new setup.
// TransformChanged must have built the table first, and replacing the table means running this
// again.
void TWorldModel::InitCollision()
{
    if (m_TMFlags & 0x400000u)
        m_CollisionMode |= 0x2u;
    m_NumCollisionMeshes = 0;
    const VmfModelRef* model = m_Model.GetModel();
    if (model == nullptr || model->GetNumCollisionSets() <= 0)
        return;
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(0);
    const int32_t n = std::min(set.m_NumMeshes, 3);
    for (int32_t k = 0; k < n; ++k)
    {
        // A set without an index array uses mesh 0.
        const int32_t mesh = set.m_MeshIndex != nullptr ? set.m_MeshIndex[k] : 0;
        if (mesh < 0 || mesh >= model->GetNumMeshes() || m_InversedTransform == nullptr)
            break;
        m_CollisionMeshes[k].Object = nullptr; // the shape itself is the model's collision set 0
        m_CollisionMeshes[k].Matrix = &m_Model.GetWorldMatrix(mesh);
        m_CollisionMeshes[k].Inverse = &m_InversedTransform[mesh];
        // The count grows with each finished slot, so a bad mesh index ends the loop and leaves
        // the earlier slots usable.
        m_NumCollisionMeshes = k + 1;
    }
}

// Switches collision through the count alone and leaves the slots filled by InitCollision as they
// are; CollideModel reports no contacts while the count is 0.
void TWorldModel::EnableCollision(bool on)
{
    const VmfModelRef* model = m_Model.GetModel();
    m_NumCollisionMeshes =
        on && model != nullptr && model->GetNumCollisionSets() > 0 ? std::min(model->GetCollisionSet(0).m_NumMeshes, 3) : 0;
}

// While the model hangs on a tag it takes no part in model collision; OnDetachTag restores the
// count from the model.
void TWorldModel::OnAttachTag()
{
    m_NumCollisionMeshes = 0;
}

void TWorldModel::OnDetachTag()
{
    EnableCollision(true);
}

int32_t TWorldModel::CollideModel(const CollisionObject* other, int32_t max, CollisionContact* contacts, void** surfaces)
{
    if (m_NumCollisionMeshes <= 0)
        return 0;
    return VmfNode::CollideModel(other, max, contacts, surfaces);
}

// Builds one world-space box for each occluder of the model, using the world matrix of this
// moment. A single occluder tries the shared pool first; several occluders, or a full pool, go to
// the heap. Existing records must be freed before a new call, or it returns without doing
// anything.
void TWorldModel::InitOccluders()
{
    const VmfModelRef* model = m_Model.GetModel();
    if (model == nullptr || model->GetNumOccluders() <= 0)
        return;
    VESK_ASSERT_TEXT(m_OccludersInfo == nullptr, "m_OccludersInfo == NULL");
    if (m_OccludersInfo != nullptr)
        return;
    const int32_t n = model->GetNumOccluders();
    m_TMState &= ~TMS_OCCLUDERS_ON_HEAP;
    if (n == 1)
        m_OccludersInfo = TakePoolOccluder();
    if (m_OccludersInfo == nullptr)
    {
        m_OccludersInfo = new (std::nothrow) OccluderInfo[size_t(n)];
        // Set before the null check and taken back on failure, so the flag stays set only when
        // there is a heap array to delete.
        m_TMState |= TMS_OCCLUDERS_ON_HEAP;
    }
    if (m_OccludersInfo == nullptr)
    {
        m_TMState &= ~TMS_OCCLUDERS_ON_HEAP;
        LogWarning("WARNING: Not enough memory to allocate for occludersinfo");
        return;
    }
    for (int32_t i = 0; i < n; ++i)
    {
        TransformBox(model->GetOccluder(i)->m_Bounds, GetWorldMatrix(), m_OccludersInfo[i].Box);
        m_OccludersInfo[i].Index = -1;
    }
}

// Swaps the shown model while the node, its skin choice and its tree entry stay. The order
// matters: bind the model, drop the tables sized for the old one, rebuild the transforms, and then
// set up collision and occluders, which read those transforms.
bool TWorldModel::Replace(const char* modelName, const Matrix4& matrix)
{
    // The new model is loaded first, so that a name that does not load changes nothing.
    VmfModelRef* ref = modelName != nullptr ? VmfModelRef::Load(modelName, kModelLoadFlags) : nullptr;
    if (ref == nullptr)
    {
        LogWarning("WARNING: Failed to replace model <%s>", modelName != nullptr ? modelName : "");
        return false;
    }
    const int32_t skin = m_Model.m_Skin;
    m_Model.m_InverseWorldTransforms = nullptr;
    m_Model.ClearAll();
    if (!m_Model.Bind(ref, kModelLoadFlags))
    {
        LogWarning("WARNING: Failed to replace model <%s>", modelName);
        return false;
    }
    SetLocalBox(nullptr);
    // A physics model's body is shaped by the parameters of the model it now shows.
    if ((m_TMFlags & TMF_PHYSICS) != 0 && TPhysicsManager::m_Sg != nullptr)
        m_ModelParameters = TPhysicsManager::m_Sg->FindModelParameters(modelName);
    m_Model.PrepareSkins();
    const int32_t skins = m_Model.GetModel()->GetNumSkins();
    // Keeps the old skin number where the new model has it: skin 5 on a model with 3 skins becomes
    // 2. With no skins the upper limit is -1 and the outer max brings it back to 0.
    m_Model.SetSkin(std::max(0, std::min(skin, skins - 1)), 1);
    // The matrix is the node's world matrix from now on.
    m_LocalMatrix = matrix;
    m_Position = matrix.GetTranslation();
    // The table was sized for the old model's meshes. A null pointer makes TransformChanged
    // allocate one of the right size.
    delete[] m_InversedTransform;
    m_InversedTransform = nullptr;
    FreeOccluders(m_OccludersInfo, m_TMState);
    // Without this flag TransformChanged would return early, and InitCollision would find no
    // inverse table.
    m_INodeFlags |= TRANSFORM_CHANGED;
    TransformChanged(1);
    InitCollision();
    InitOccluders();
    if (m_VisArea == nullptr && m_QtreeData.m_Tree != nullptr)
        m_QtreeData.m_Tree->UpdateData(&m_QtreeData, true);
    return true;
}

bool TWorldModel::Replace(const char* modelName)
{
    // Takes a copy because the other overload overwrites the node's matrix while its argument is
    // still in use.
    const Matrix4 current = GetWorldMatrix();
    return Replace(modelName, current);
}

// TMS_LISTED mirrors membership in the world's list, so adding twice has no effect. When the list
// is full the flag stays clear and the model is not listed.
void TWorldModel::SetRenderListed(bool on)
{
    if (m_TWorld == nullptr)
        return;
    TerrainWorld& w = *m_TWorld;
    if (on)
    {
        if (m_TMState & TMS_LISTED)
            return;
        if (w.m_NumListedModels >= MAX_LISTED_MODELS)
        {
            LogWarning("WARNING: More than %d specially rendered models; <%s> is not listed", MAX_LISTED_MODELS,
                       GetModelName());
            return;
        }
        w.m_ListedModels[w.m_NumListedModels++] = this;
        m_TMState |= TMS_LISTED;
        return;
    }
    for (int32_t i = 0; i < w.m_NumListedModels; ++i)
    {
        if (w.m_ListedModels[i] == this)
        {
            // The last entry fills the gap, so removal does not keep the order. Removing index 1
            // of 4 moves entry 3 to slot 1, clears slot 3 and leaves a count of 3.
            w.m_ListedModels[i] = w.m_ListedModels[--w.m_NumListedModels];
            w.m_ListedModels[w.m_NumListedModels] = nullptr;
            break;
        }
    }
    m_TMState &= ~TMS_LISTED;
}

// Checks a record by parsing it, then stores the raw bytes; InitClothPhysics parses the stored
// copy again. On refusal the earlier record stays in place. The flag bits are only added here, not
// cleared.
bool TWorldModel::SetPhysicsInit(int32_t kind, const void* record, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // The size is kept in 16 bits, so anything above 0xFFFF would be cut short.
    if (record == nullptr || size > 0xFFFF)
    {
        LogWarning("WARNING: Physics init of <%s>: %u bytes refused", GetModelName(), size);
        return false;
    }
    switch (kind)
    {
    case PHYSICS_INIT_CLOTH:
    {
        ClothPhysicsInit init;
        if (!ParseClothPhysicsInit(bytes, size, init))
            return false;
        // The cloth and its state (when named) must be in the cloth cache: a record whose
        // files do not load is refused and the model keeps its old one.
        VESK_ASSERT_TEXT(init.fileName != nullptr, "fileName != NULL");
        if (init.fileName == nullptr || !PreloadClothFile(init.fileName))
        {
            LogWarning("WARNING: Failed to load cloth %s", init.fileName != nullptr ? init.fileName : "");
            return false;
        }
        if (init.stateName != nullptr && init.stateName[0] != '\0' && !PreloadClothFile(init.stateName))
        {
            LogWarning("WARNING: Failed to load cloth state %s", init.stateName);
            return false;
        }
        if (init.flags & 0x80u)
            m_PhysicsFlags |= 0x1;
        if (init.flags & 0x800u)
            m_PhysicsFlags |= 0x2;
        m_ActivationRadius = init.b;
        break;
    }
    case PHYSICS_INIT_MOTION:
    {
        MotionPhysicsInit init;
        if (!ParseMotionPhysicsInit(bytes, size, init))
            return false;
        if (init.flags & 0x1)
            m_PhysicsFlags |= 0x4;
        if (init.flags & 0x2)
            m_TMState |= TMS_PHYSICS_INIT;
        if (init.flags & 0x8)
            m_PhysicsFlags |= 0x18;
        break;
    }
    case PHYSICS_INIT_BODY:
    {
        BodyPhysicsInit init;
        if (!ParseBodyPhysicsInit(bytes, size, init))
            return false;
        if (size > 0 && (bytes[0] & 0x8))
            m_PhysicsFlags |= 0x19;
        break;
    }
    default:
        LogWarning("WARNING: Unknown physics init kind %d of <%s>", kind, GetModelName());
        return false;
    }
    // At least one byte is allocated, so an accepted empty record still leaves m_PhysicsInit
    // non-null. The copy is made before the old record is deleted, so the caller may pass in the
    // stored record itself.
    uint8_t* copy = new uint8_t[size > 0 ? size : 1];
    if (size > 0)
        std::memcpy(copy, bytes, size);
    delete[] m_PhysicsInit;
    m_PhysicsInit = copy;
    m_PhysicsInitSize = uint16_t(size);
    return true;
}

// Makes the controller for the model's kind, with cloth tested first, then scripted motion, then a
// rigid body. Only the last case needs TMF_PHYSICS here. All three pass through
// TakeSavedPhysicsState, so a state kept by DeactivatePhysics is restored whichever kind is made.
bool TWorldModel::InitPhysics(uint32_t userValue)
{
    VESK_ASSERT_TEXT(m_PhysicsCtrl == nullptr, "m_PhysicsCtrl == NULL");
    if (m_PhysicsCtrl != nullptr)
        return false;
    m_PhysicsUserParam = userValue;
    if (m_TMState & TMS_CLOTH)
        return TakeSavedPhysicsState(InitClothPhysics(userValue));
    if (m_TMState & TMS_SCRIPTED)
        return TakeSavedPhysicsState(CreateScriptController(userValue & ~1u));
    if ((m_TMFlags & TMF_PHYSICS) == 0)
        return false;
    auto* manager = m_TWorld != nullptr ? dynamic_cast<TPhysicsManager*>(m_TWorld->GetPhysicsManager()) : nullptr;
    if (manager == nullptr)
        return false;
    // Both indices must name an entry (the count itself is one past the last).
    if (m_PhysicsMaterial >= manager->GetNumMaterials() || m_PhysicsTemplate >= manager->GetNumTemplates())
    {
        LogWarning("WARNING: Physics of <%s>: material %u or template %u out of range", GetModelName(),
                   unsigned(m_PhysicsMaterial), unsigned(m_PhysicsTemplate));
        return false;
    }
    return TakeSavedPhysicsState(CreateWorldModelBody(*this, *manager));
}

bool TWorldModel::TakeSavedPhysicsState(bool created)
{
    // If creation failed, the saved state is kept for a later attempt.
    if (!created || m_PhysicsState == nullptr)
        return created;
    // The state the model kept while it slept goes to its new controller once; a state that does
    // not fit the controller any more is refused by it (with its warning) and dropped.
    if (auto* ctrl = dynamic_cast<INodePhysicsController*>(m_PhysicsCtrl))
        ctrl->LoadState(m_PhysicsState, m_PhysicsStateSize);
    FreePhysicsState();
    return true;
}

void TWorldModel::FreePhysicsState()
{
    ::operator delete(m_PhysicsState);
    m_PhysicsState = nullptr;
    m_PhysicsStateSize = 0;
}

// Stores the controller's state in a buffer that the model owns. An empty, oversized or unsaved
// state also drops the previous one, so an outdated state is not loaded later.
void TWorldModel::KeepPhysicsState(INodePhysicsController& ctrl)
{
    const int32_t size = ctrl.GetStateSize();
    if (size <= 0 || size > 0xFFFF)
    {
        if (size > 0xFFFF)
            LogWarning("WARNING: Physics of <%s>: a state of %d bytes is not kept", GetModelName(), size);
        FreePhysicsState();
        return;
    }
    // The buffer is reused when the new state fits the last recorded size. After 200 bytes and
    // then 120, a state of 150 allocates again, since only the 120 is remembered.
    if (m_PhysicsState == nullptr || m_PhysicsStateSize < uint32_t(size))
    {
        ::operator delete(m_PhysicsState);
        m_PhysicsState = ::operator new(size_t(size));
    }
    m_PhysicsStateSize = uint32_t(size);
    if (!ctrl.SaveState(m_PhysicsState))
    {
        LogWarning("WARNING: Physics of <%s>: its state is not kept", GetModelName());
        FreePhysicsState();
    }
}

namespace
{

// Builds the value from little-endian bytes, so neither the alignment of the record nor the byte
// order of the machine matters. The bytes 00 00 80 3F become 0x3F800000, which is 1.0.
float ReadF32(const uint8_t* p)
{
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Creates the cloth controller from the stored record, configures it, and attaches it together
// with a second controller for collision. The members are set only at the end, so a failure on the
// way disposes of the cloth and leaves the model without a controller.
bool TWorldModel::InitClothPhysics(uint32_t userValue)
{
    auto* manager = m_TWorld != nullptr ? dynamic_cast<TPhysicsManager*>(m_TWorld->GetPhysicsManager()) : nullptr;
    if (manager == nullptr || m_World != m_TWorld)
        return false;
    ClothPhysicsInit init;
    if (m_PhysicsInit == nullptr || !ParseClothPhysicsInit(m_PhysicsInit, m_PhysicsInitSize, init))
    {
        LogWarning("WARNING: Cloth physics of <%s>: no cloth init record", GetModelName());
        return false;
    }
    VESK_ASSERT_TEXT(m_CollisionCtrl == nullptr, "m_CollisionCtrl == NULL");
    if (m_CollisionCtrl != nullptr)
        return false;
    auto* cloth = dynamic_cast<NodeModelClothController*>(
        manager->CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, 1, (m_PhysicsFlags & 0x10) == 0));
    if (cloth == nullptr)
        return false;
    const Vector3 gravity = manager->GetGravity(NODECTRL_CLASSID_PHYSICS_CLOTH);
    (void)userValue; // the model keeps it (m_PhysicsUserParam)
    // The template is optional for cloth: an index out of range passes null, whereas InitPhysics
    // refuses a rigid body for it.
    const PhysicsTemplateParams* templ =
        m_PhysicsTemplate < manager->GetNumTemplates() ? manager->GetTemplate(m_PhysicsTemplate) : nullptr;
    if (!cloth->Initialize(this, init.fileName, templ))
    {
        LogWarning("WARNING: Cloth physics of <%s>: cloth <%s> refused", GetModelName(), init.fileName);
        manager->DisposeController_Impl(cloth);
        return false;
    }

    // The record's switches, bit by bit.
    cloth->SetWorldTrianglesEnabled((init.flags & 0x1u) != 0);
    cloth->SetWindAffects((init.flags & 0x2u) != 0);
    cloth->SetStepFlag10((init.flags & 0x4u) != 0);
    cloth->SetStepFlag20((init.flags & 0x8u) != 0);
    cloth->SetStepFlag100((init.flags & 0x10u) != 0);
    cloth->SetWindEnabled((init.flags & 0x80u) != 0);
    cloth->SetSphereConstraintEnabled((init.flags & 0x100u) != 0);
    cloth->SetWorldSimulateBoxEnabled((init.flags & 0x200u) != 0);
    cloth->SetGravity((init.flags & 0x40u) != 0 ? gravity : Vector3(0.0f, 0.0f, 0.0f));
    if (init.flags & 0x20u)
        m_TMState |= TMS_PHYSICS_INIT;

    // Wave 0 picks one of the sixteen at random; any other names wave d - 1.
    int32_t wave = init.d - 1;
    if (init.d == 0)
        wave = std::min(int32_t(float(Rand()) / 32767.0f * 16.0f), 15);
    cloth->SetWindSettings(init.b, uint16_t(init.c), wave < 0 ? uint16_t(0xFFFF) : uint16_t(wave), &init.wind);
    cloth->SetParam(8, 0, init.e);
    cloth->SetIntegrationMethod(int32_t(init.f));
    if (init.f == 2)
        cloth->SetIterations(5);
    else if (init.f == 1)
        cloth->SetIterations(8);

    // Attachments: vertex, kind, data, point in the cloth's frame.
    for (uint32_t i = 0; i < init.countA; ++i)
    {
        // A record takes 20 bytes: 16-bit vertex, 16-bit kind, 32-bit data, then three floats at
        // offsets 8, 12 and 16.
        const uint8_t* r = init.recordsA + size_t(i) * 20u;
        const uint32_t vertex = uint32_t(r[0]) | uint32_t(r[1]) << 8;
        const uint32_t kind = uint32_t(r[2]) | uint32_t(r[3]) << 8;
        // The kind is passed on as one byte, so 0x101 would otherwise turn into kind 1. Only this
        // record is skipped.
        if (kind > 0xFF)
        {
            LogWarning("WARNING: Cloth physics of <%s>: attachment kind %u refused", GetModelName(), kind);
            continue;
        }
        cloth->AttachVertex(vertex, uint8_t(kind), ReadU32(r + 4),
                            Vector3(ReadF32(r + 8), ReadF32(r + 12), ReadF32(r + 16)));
    }
    // Colliders of its own: kind, size, placement.
    for (uint32_t i = 0; i < init.countB; ++i)
    {
        // A record takes 80 bytes: kind, three size floats, then sixteen matrix floats row by row
        // from offset 16. Row 3, column 1 is read at 16 + 13 * 4 = 68.
        const uint8_t* r = init.recordsB + size_t(i) * 80u;
        Matrix4 placement;
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t col = 0; col < 4; ++col)
                placement.m[row][col] = ReadF32(r + 16 + (row * 4 + col) * 4);
        if (!cloth->AddStaticCollider(ReadU32(r), Vector3(ReadF32(r + 4), ReadF32(r + 8), ReadF32(r + 12)),
                                      placement))
            LogWarning("WARNING: Cloth physics of <%s>: collider %u (kind %u) refused", GetModelName(), i,
                       ReadU32(r));
    }
    if (init.hasSphereConstraint)
        cloth->SetSphereConstraintRadius(init.fSphereConstraintRadius);
    if (init.hasSimulateBox)
    {
        const float box[6] = {init.vWorldSimulateBoxMin.x, init.vWorldSimulateBoxMin.y,
                              init.vWorldSimulateBoxMin.z, init.vWorldSimulateBoxMax.x,
                              init.vWorldSimulateBoxMax.y, init.vWorldSimulateBoxMax.z};
        cloth->SetWorldSimulateBox(box);
        // A box in the record turns the limit on even when flag 0x200 was clear, because this runs
        // after the switches above.
        cloth->SetWorldSimulateBoxEnabled(true);
    }
    if (init.stateName != nullptr && init.stateName[0] != 0 && !cloth->LoadStateFromFile(init.stateName))
        LogWarning("WARNING: Can't load cloth state: <%s>", init.stateName);
    // 255 means that no material is assigned, so it passes without a warning; any other index out
    // of range is reported and the cloth keeps its own values.
    if (m_PhysicsMaterial != 255)
    {
        if (m_PhysicsMaterial < manager->GetNumMaterials())
            cloth->SetMaterialData(ClothMaterialOf(*manager->GetMaterial(m_PhysicsMaterial)));
        else
            LogWarning("WARNING: Cloth physics of <%s>: material %u out of range", GetModelName(),
                       unsigned(m_PhysicsMaterial));
    }
    cloth->SetParam(11, 0, init.a);
    cloth->SetWorldTransform(GetWorldMatrix());
    // The model's factor scales the cloth's mass; a model that gives none (0) keeps the cloth's own,
    // as a massless cloth could never be given a mass again.
    if (m_PhysicsMass > 0.0f)
        cloth->SetMass(cloth->GetMass() * m_PhysicsMass);

    void* room = manager->AllocMemory(uint32_t(sizeof(NodeModelClothCollisionController)));
    if (room == nullptr)
    {
        LogWarning("WARNING: Cloth physics of <%s>: no memory for its collision", GetModelName());
        manager->DisposeController_Impl(cloth);
        return false;
    }
    // Built with placement new in the manager's memory, so it must be ended by an explicit
    // destructor call and FreeMemory, as ReleaseClothPhysics does, and not by delete.
    auto* collision = new (room) NodeModelClothCollisionController(cloth);
    m_PhysicsCtrl = cloth;
    m_TWorld->SetNodeController_Impl(0, this, cloth, nullptr);
    m_CollisionCtrl = collision;
    SetController(2, collision, false);
    return true;
}

// Undoes InitClothPhysics in reverse: the collision controller was built on the cloth, so it goes
// first. Either part may be absent.
void TWorldModel::ReleaseClothPhysics()
{
    if (m_CollisionCtrl != nullptr)
    {
        INodeController* collision = m_CollisionCtrl;
        // The member is cleared before the teardown, and the node's slot is emptied only if it
        // still holds this controller, so another one installed since then stays.
        m_CollisionCtrl = nullptr;
        if (m_CollisionController == collision)
            SetController(2, nullptr, false);
        collision->~INodeController();
        if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
            manager->FreeMemory(collision);
    }
    INodeController* cloth = m_PhysicsCtrl;
    if (cloth == nullptr)
        return;
    m_PhysicsCtrl = nullptr;
    if (m_TWorld != nullptr && m_World == m_TWorld)
        m_TWorld->SetNodeController_Impl(0, this, nullptr, cloth);
    // The cloth is handed to the manager's release queue rather than destroyed here, unlike the
    // collision controller above.
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        manager->QueueReleaseController(static_cast<INodePhysicsController*>(cloth));
}

bool TWorldModel::CreateScriptController(uint32_t userValue)
{
    (void)userValue;
    auto* manager = m_TWorld != nullptr ? dynamic_cast<TPhysicsManager*>(m_TWorld->GetPhysicsManager()) : nullptr;
    return manager != nullptr && CreateWorldModelScript(*this, *manager);
}

// Wakes the model's physics or creates it. True means that a controller exists afterwards; one
// that is already enabled, or not of a simulated kind, is left as it is. Without TMF_PHYSICS
// nothing is created, for cloth and scripted models too.
bool TWorldModel::ActivatePhysics()
{
    if ((m_TMFlags & TMF_PHYSICS) == 0)
        return false;
    if (m_PhysicsCtrl != nullptr)
    {
        // An existing controller is woken.
        if (TerrainWorld::IsSimulatedController(m_PhysicsCtrl))
        {
            auto* ctrl = static_cast<INodePhysicsController*>(m_PhysicsCtrl);
            if (ctrl->IsDisabled())
                ctrl->Enable(true);
        }
        return true;
    }
    // The world's level object reaches the new controller as its listener when it is made (a
    // 32-bit user value cannot hold it), so the model's own value stays 0.
    return InitPhysics(0);
}

// Releases the controller and keeps its state for ActivatePhysics. The state must be saved first,
// because it is read from the controller that the release gives up.
void TWorldModel::DeactivatePhysics()
{
    INodeController* controller = m_PhysicsCtrl;
    if (controller == nullptr)
        return;
    // Only the simulated kinds (ragdoll, body, cloth, scripted motion) belong to a world model.
    TWORLD_REPORT_UNLESS(TerrainWorld::IsSimulatedController(controller), "ctrl != NULL");
    if (!TerrainWorld::IsSimulatedController(controller))
        return;
    // Its state stays with the model for the next activation: a sleeping model woken again keeps
    // its motion, its joint and its springs (its pose is the node's).
    KeepPhysicsState(*static_cast<INodePhysicsController*>(controller));
    // Cloth has its own path because it also owns the collision controller, which has to be taken
    // down with it.
    if (controller->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_CLOTH))
        ReleaseClothPhysics();
    else
        ReleaseWorldModelBody(*this);
}

} // namespace Vesk
