/*
 * Places a model in the scene and keeps its matrices, boxes, pose and saved record in step.
 * TransformChanged is the centre: it derives the world matrix from the parent, poses the model,
 * moves the tag nodes, tells the listeners and refreshes the world box. Tag nodes hang in a doubly
 * linked list of their parent, separate from the scene children. Loading takes two passes, Load
 * for the values and RestoreLinks for the tag parent. The NodeSkeletonCollision methods test
 * segments and points against a skeleton's bone shapes, after Bind has pointed the shapes at this
 * model's pose.
 */
#include "World/VmfNode.h"

#include <cmath>
#include <cstring>

#include "Animation/Skeleton.h"
#include "Collision/CollisionMesh.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/SkeletonCollision.h"
#include "MeshSystem/VmfModelRef.h"
#include "World/IWorld.h"

namespace Vesk
{

namespace
{
// A context code has the mark in its low 16 bits, the bone in bits 16 to 23 and the skeleton
// context in bits 24 to 31. GetAttachCode builds such codes.
bool IsContextCode(int32_t code)
{
    return (uint32_t(code) & 0xFFFFu) == VMF_ATTACH_CONTEXT_MARK;
}
} // namespace

VmfNode::VmfNode()
{
    m_ClassID = NODE_CLASSID_VMF;
}

// Leaves its own parent first, then lets go of its tag nodes, so no list or parent pointer still
// names this node afterwards.
VmfNode::~VmfNode()
{
    DetachTagNode();
    FreeTagNodes();
}

// Each detach moves m_TagNodeStart on to the next node, which ends the loop. The tag nodes are
// freed from the list, not deleted.
void VmfNode::FreeTagNodes()
{
    while (m_TagNodeStart != nullptr)
        m_TagNodeStart->DetachTagNode();
}

// The distance flags start clear, so the zero distances set no limit. Both light colours start
// equal, which leaves StepLightColor idle until a new target is set.
void VmfNode::ResetVmfFields()
{
    m_LocalBox = Box3{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    m_UpdateModel = true;
    m_ReservedFlag = false;
    m_VmfOwnerWord = 0;
    m_CastShadow = 0;
    m_ShadowLength = 50.0f;
    m_ViewDistanceSq = m_LodDistanceSq = 0.0f;
    m_VmfOwnerByte = 0;
    m_LightColor = m_TargetLightColor = 0xFF808080u;
    m_VmfNodeFlags = VMFNODE_SAMPLE_LIGHT;
    m_TagNodeStart = m_TagNodeEnd = m_NextTagNode = m_PrevTagNode = m_ParentTagNode = nullptr;
    m_TagAttachPoint = -1;
    m_LoadParentTagId = 0;
}

// The class id is set after the base reset, so whatever the base leaves in it doesn't last.
void VmfNode::Reset()
{
    INode::Reset();
    m_ClassID = NODE_CLASSID_VMF;
    ResetVmfFields();
    if (HasModel())
        m_Model.ClearAll();
}

// Gives the text "null" and not a null pointer when there is no model, so the result can go
// straight into a log line.
const char* VmfNode::GetModelName() const
{
    const VmfModelRef* model = m_Model.GetModel();
    return model != nullptr ? model->GetName() : "null";
}

// A failed load returns before the local box is touched.
bool VmfNode::LoadModel(const char* name, uint32_t flags)
{
    if (!m_Model.Load(name, flags))
        return false;
    float box[6];
    m_Model.GetModel()->GetBoundingBox(0.0f, box, nullptr);
    // Relies on Box3 being six floats in a row, minimum x, y, z and then maximum x, y, z. Load
    // reads the box in the same way.
    std::memcpy(&m_LocalBox, box, sizeof(box));
    return true;
}

// A null box goes back to the model's own bounds; with no model either, the box stays as it is.
// The world box follows at the next UpdateBox or TransformChanged.
void VmfNode::SetLocalBox(const Box3* box)
{
    if (box != nullptr)
        m_LocalBox = *box;
    else if (HasModel())
    {
        float b[6];
        m_Model.GetModel()->GetBoundingBox(0.0f, b, nullptr);
        std::memcpy(&m_LocalBox, b, sizeof(b));
    }
}

// A name starting with '$' is a bone of skeleton 0 and gives VMF_ATTACH_BONE plus its index:
// "$hand" at bone 7 gives VMF_ATTACH_BONE + 7. Other names are looked up as meshes and give the
// mesh index.
int32_t VmfNode::FindAttachPoint(const char* name)
{
    const VmfModelRef* model = m_Model.GetModel();
    if (model == nullptr || name == nullptr)
        return -1;
    if (name[0] == '$')
    {
        const Skeleton* skeleton = model->GetSkeleton(0);
        const int32_t bone = skeleton != nullptr ? skeleton->FindBone(name + 1) : -1;
        return bone >= 0 ? VMF_ATTACH_BONE + bone : -1;
    }
    return model->FindMesh(name);
}

// A context code gives that bone's matrix taken into world space. Other codes, and a bone that
// can't be read, give the node's own world matrix, so out is set in each case.
void VmfNode::GetAttachTransform(int32_t code, Matrix4& out)
{
    Matrix4 bone;
    if (IsContextCode(code) && m_Model.GetBoneMatrix((uint32_t(code) >> 24) & 0xFF, (uint32_t(code) >> 16) & 0xFF, bone))
    {
        MultiplyAffine(out, bone, GetWorldMatrix());
        return;
    }
    out = GetWorldMatrix();
}

// Without a matrix the box is placed by the local matrix, not the world matrix.
Box3* VmfNode::UpdateBox(const Matrix4* matrix)
{
    TransformBox(m_LocalBox, matrix != nullptr ? *matrix : m_LocalMatrix, m_WorldBox);
    return &m_WorldBox;
}

// Bit 2 recomputes the world matrix from the parent, bit 1 the world box. The steps run in this
// order because the model, the tag nodes, the listeners and the box all depend on the new world
// matrix.
void VmfNode::TransformChanged(uint32_t flags)
{
    if (m_ParentNode != nullptr && (flags & 2))
    {
        Matrix4 P;
        // -1 hangs the node on the parent as a whole; other points ask the parent for the place of
        // that attach point.
        if (GetAttachPoint() == -1)
            P = m_ParentNode->GetWorldMatrix();
        else
            m_ParentNode->GetAttachTransform(GetAttachPoint(), P);
        MultiplyAffine(m_WorldMatrix, m_LocalMatrix, P);
        // Set here so that the check below lets a child through whose parent moved while its own
        // flag was clear.
        m_INodeFlags |= TRANSFORM_CHANGED;
    }
    if (!(m_INodeFlags & TRANSFORM_CHANGED))
        return;
    // With m_UpdateModel off, the model and the tag nodes keep their old places, but the listeners
    // and the world box are still served.
    if (m_UpdateModel)
    {
        if (HasModel())
            m_Model.UpdateTransforms(GetWorldMatrix());
        UpdateTagList(false);
    }
    NotifyUpdateListeners();
    if (flags & 1)
        TransformBox(m_LocalBox, GetWorldMatrix(), m_WorldBox);
    m_INodeFlags &= ~TRANSFORM_CHANGED;
}

// For callers that have not placed the model yet: its transforms are updated before the tag nodes
// read them.
void VmfNode::UpdateTagNodes()
{
    UpdateTagList(true);
}

// For callers whose model transforms are already current; TransformChanged takes the same path
// after placing the model.
void VmfNode::UpdateTagNodesOnly()
{
    UpdateTagList(false);
}

// Gives each tag node the place its code names and poses its model there. Hidden tags and those
// without a place are skipped, as is one whose bone or mesh can't be used now; a skipped tag keeps
// its last matrix.
void VmfNode::UpdateTagList(bool updateOwn)
{
    if (updateOwn && HasModel())
        m_Model.UpdateTransforms(GetWorldMatrix());
    for (VmfNode* tag = m_TagNodeStart; tag != nullptr; tag = tag->m_NextTagNode)
    {
        const int32_t code = tag->m_TagAttachPoint;
        // The special codes are compared by value before the bone bit is tested, so they can't be
        // taken for a bone.
        if ((tag->m_INodeFlags & HIDDEN) || code == VMF_ATTACH_NONE)
            continue;
        Matrix4 place;
        if (code == VMF_ATTACH_PARENT_TAG)
            place = GetWorldMatrix();
        else if (uint32_t(code) & uint32_t(VMF_ATTACH_BONE))
        {
            Matrix4 bone;
            // The low 8 bits are the bone index, always in skeleton context 0.
            if (!m_Model.GetBoneMatrix(0, code & 0xFF, bone))
                continue;
            MultiplyAffine(place, bone, GetWorldMatrix());
        }
        else
        {
            // The tag of a mesh that is switched off in the enabled mask is not moved.
            if (!HasModel() || code >= m_Model.GetModel()->GetNumMeshes() || !(m_Model.GetEnabledMask() & (1u << code)))
                continue;
            place = m_Model.GetWorldMatrix(code);
        }
        // The place is already in world space, yet it goes into the local matrix; a tag node has
        // its tag parent here and not a scene parent.
        tag->m_LocalMatrix = place;
        if (tag->HasModel())
            tag->m_Model.UpdateTransforms(place);
        tag->NotifyUpdateListeners();
    }
}

// -1 has all bits set and would pass as a bone code, so it is refused by value. Mesh codes stay
// below 32 because UpdateTagList shifts a 32-bit mask by them: with 40 meshes, 31 is accepted and
// 32 is not.
bool VmfNode::IsValidTagCode(int32_t code) const
{
    if (!HasModel())
        return false;
    if (uint32_t(code) & uint32_t(VMF_ATTACH_BONE))
        return code != -1;
    return code >= 0 && code < m_Model.GetModel()->GetNumMeshes() && code < 32;
}

// A null node or a bad code fails silently, a broken link rule with a warning. A node can have one
// tag parent, must not still be linked in a list, and can't hang on itself or on one of its own
// tag descendants.
bool VmfNode::AttachTagNode(int32_t code, VmfNode* node)
{
    if (node == nullptr || !IsValidTagCode(code))
        return false;
    const char* refused = nullptr;
    if (node == this)
        refused = "node != this";
    else if (node->m_ParentTagNode != nullptr)
        refused = "node->m_ParentTagNode==NULL";
    else if (node->m_NextTagNode != nullptr || node->m_PrevTagNode != nullptr)
        refused = "node->m_NextTagNode==NULL";
    // Walks up from this node: if node is found above it, attaching would close a ring.
    for (const VmfNode* up = m_ParentTagNode; refused == nullptr && up != nullptr; up = up->m_ParentTagNode)
    {
        if (up == node)
            refused = "node is no tag ancestor";
    }
    if (refused != nullptr)
    {
        LogWarning("WARNING: VmfNode::AttachTagNode() refused (%s)", refused);
        return false;
    }
    node->m_ParentTagNode = this;
    node->m_TagAttachPoint = code;
    // Called with the parent and the code set, but before the node is in the parent's list.
    node->OnAttachTag();
    // New nodes go to the end, so the list keeps the order of attachment. Start and end are either
    // both null or both set.
    if (m_TagNodeEnd == nullptr)
        m_TagNodeStart = m_TagNodeEnd = node;
    else
    {
        m_TagNodeEnd->m_NextTagNode = node;
        node->m_PrevTagNode = m_TagNodeEnd;
        m_TagNodeEnd = node;
    }
    return true;
}

// Does nothing on a node without a tag parent. The hook runs first, while the links are still
// whole.
void VmfNode::DetachTagNode()
{
    VmfNode* parent = m_ParentTagNode;
    if (parent == nullptr)
        return;
    OnDetachTag();
    // A node without a previous neighbour is the first one, so the parent's start moves on: taking
    // A from A, B, C leaves the start at B. The end works the same way from the other side.
    if (m_PrevTagNode != nullptr)
        m_PrevTagNode->m_NextTagNode = m_NextTagNode;
    else
        parent->m_TagNodeStart = m_NextTagNode;
    if (m_NextTagNode != nullptr)
        m_NextTagNode->m_PrevTagNode = m_PrevTagNode;
    else
        parent->m_TagNodeEnd = m_PrevTagNode;
    m_NextTagNode = m_PrevTagNode = m_ParentTagNode = nullptr;
}

// The world hears only of a real change; setting the same value again costs nothing.
void VmfNode::SetCastShadow(bool on)
{
    if ((m_CastShadow != 0) == on)
        return;
    m_CastShadow = on ? 1 : 0;
    if (m_World != nullptr)
        m_World->NodeChanged(this, 256);
}

// The square is stored, so 50 is kept as 2500. A distance below 0.0001 clears the flag that makes
// the limit count and leaves the old square in place.
void VmfNode::SetViewDistance(float d)
{
    SetFlag(VMFNODE_VIEW_DISTANCE, d >= 0.0001f);
    if (d >= 0.0001f)
        m_ViewDistanceSq = d * d;
}

// Same rule as SetViewDistance, with its own flag and square.
void VmfNode::SetLodDistance(float d)
{
    SetFlag(VMFNODE_LOD_DISTANCE, d >= 0.0001f);
    if (d >= 0.0001f)
        m_LodDistanceSq = d * d;
}

// Works on the direct scene children: each is marked changed and asked to update, so that it is
// placed again.
void VmfNode::InvalidateTagNodes()
{
    for (INode* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    {
        child->m_INodeFlags |= TRANSFORM_CHANGED;
        child->NotifyUpdate(1);
    }
}

// Moves red, green and blue one step towards the target and keeps the current alpha. Alpha is left
// out of the comparison too, so a difference in alpha alone starts no step.
void VmfNode::StepLightColor(float factor)
{
    if ((m_LightColor & 0xFFFFFFu) == (m_TargetLightColor & 0xFFFFFFu))
        return;
    uint32_t colour = m_LightColor & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const int32_t current = int32_t((m_LightColor >> shift) & 0xFF);
        const int32_t target = int32_t((m_TargetLightColor >> shift) & 0xFF);
        const int32_t d = target - current;
        const int32_t sign = (d > 0) - (d < 0);
        // The added sign makes each step at least 1 for a factor of 0 or more, so the colour can't
        // stall short of its target. From 100 to 200 at 0.1 the step is 10 + 1, giving 111; from
        // 199 it is 1.1, cut to 1, giving 200.
        int32_t next = current + int32_t(float(d) * factor + float(sign));
        // The extra 1 can overshoot: a difference of 10 at factor 1 gives a step of 11, which is
        // cut back to the target.
        if ((d > 0 && next > target) || (d < 0 && next < target))
            next = target;
        colour |= uint32_t(next & 0xFF) << shift;
    }
    m_LightColor = colour;
}

bool VmfNode::IsDrawnThisFrame() const
{
    return m_World != nullptr && uint32_t(m_Model.m_DrawnFrame) == m_World->GetFrameCounter();
}

// Two ways to a surface. With a render mesh, the face's material id picks a material of the
// model's current skin and that material's surface; otherwise the collision mesh's id picks from
// the model's surface list. The render mesh wins when both are given, and null means no surface
// was found.
void* VmfNode::GetSurface(const CollisionGeomMesh* mesh, const Mesh* renderMesh, uint32_t faceIndex) const
{
    const VmfModelRef* model = m_Model.GetModel();
    if (renderMesh != nullptr)
    {
        const uint8_t* ids = renderMesh->GetFaceMaterialIDs();
        if (ids == nullptr || model == nullptr)
            return nullptr;
        if (faceIndex >= uint32_t(renderMesh->GetNumFaces()))
        {
            LogWarning("WARNING: VmfNode::GetSurface() - face %u past the mesh's %d faces", faceIndex,
                       renderMesh->GetNumFaces());
            return nullptr;
        }
        const Skin* skin = model->GetSkin(m_Model.m_Skin);
        if (skin == nullptr)
            return nullptr;
        const int32_t material = ids[faceIndex];
        return material < skin->NumberOfMaterials() ? skin->GetMaterial(material)->GetSurface() : nullptr;
    }
    if (mesh == nullptr || model == nullptr || model->GetNumSurfaceMaterials() <= 0)
        return nullptr;
    // A collision mesh without ids per face is of one surface throughout, the first of the list.
    if (mesh->FacesMatID == nullptr)
        return model->GetSurfaceMaterials()[0];
    if (faceIndex >= uint32_t(mesh->NumFaces))
    {
        LogWarning("WARNING: VmfNode::GetSurface() - face %u past the collision mesh's %d faces", faceIndex,
                   mesh->NumFaces);
        return nullptr;
    }
    const uint8_t id = mesh->FacesMatID[faceIndex];
    // 0xFF marks a face without a surface.
    if (id == 0xFF || id >= model->GetNumSurfaceMaterials())
    {
        LogWarning("WARNING: VmfNode::GetSurface() - face %u has no surface (%u)", faceIndex, unsigned(id));
        return nullptr;
    }
    return model->GetSurfaceMaterials()[id];
}

int32_t MergeContacts(CollisionContact* contacts, int32_t n, float threshold)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const CollisionContact c = contacts[i];
        bool merged = false;
        for (int32_t k = 0; k < kept && !merged; ++k)
        {
            CollisionContact& m = contacts[k];
            const Vector3 d = m.position - c.position;
            if (m.body1 != c.body1 || m.body2 != c.body2 || d.Dot(d) >= threshold)
                continue;
            merged = true;
            // A running mean, so later contacts weigh more: x at 0, 0.1 and 0.2 becomes 0.05 and
            // then 0.125.
            m.position = (m.position + c.position) * 0.5f;
            // Normals on the same side are averaged and brought back to unit length, and so are
            // the depths: 0.2 and 0.4 give 0.3. Opposed normals would cancel out, so there the
            // deeper contact supplies both normal and depth.
            if (m.normal.Dot(c.normal) > 0.0f)
            {
                m.normal = (m.normal + c.normal) * 0.5f;
                const float len = std::sqrt(m.normal.Dot(m.normal));
                if (len > 1e-6f)
                    m.normal = m.normal * (1.0f / len);
                m.depth = (m.depth + c.depth) * 0.5f;
            }
            else if (c.depth > m.depth)
            {
                m.normal = c.normal;
                m.depth = c.depth;
            }
        }
        if (!merged)
            contacts[kept++] = c;
    }
    return kept;
}

// Collides the enabled meshes of collision set 0 with other and returns the number of contacts, at
// most max. surfaces may be null; otherwise it needs room for max entries, since entry i belongs
// to contact i.
int32_t VmfNode::CollideModel(const CollisionObject* other, int32_t max, CollisionContact* contacts, void** surfaces)
{
    const VmfModelRef* model = m_Model.GetModel();
    if (model == nullptr || other == nullptr || model->GetNumCollisionSets() <= 0 || max <= 0)
        return 0;
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(0);
    int32_t n = 0;
    for (int32_t k = 0; k < set.m_NumMeshes && n < max; ++k)
    {
        // Without an index table the shapes all follow mesh 0.
        const int32_t meshIndex = set.m_MeshIndex != nullptr ? set.m_MeshIndex[k] : 0;
        if (meshIndex < 0 || meshIndex >= model->GetNumMeshes() || meshIndex >= 32 ||
            !(m_Model.GetEnabledMask() & (1u << meshIndex)))
            continue;
        CollisionGeomMesh& geom = set.m_Meshes[k];
        CollisionObject object{&geom, &m_Model.GetWorldMatrix(meshIndex),
                               m_Model.m_InverseWorldTransforms != nullptr ? &m_Model.m_InverseWorldTransforms[meshIndex]
                                                                           : nullptr,
                               this};
        const int32_t first = n;
        const int32_t got = Collide(other, &object, max - n, contacts + n, other->Body, this);
        if (got <= 0)
            continue;
        // Merges only what this mesh added, so contacts of different meshes stay apart. Slots
        // freed here are open to the next mesh, and the surfaces are filled in afterwards so that
        // they match the merged order.
        n = first + MergeContacts(contacts + first, got, 0.1f);
        for (int32_t i = first; i < n; ++i)
        {
            if (surfaces != nullptr)
                surfaces[i] = GetSurface(&geom, nullptr, uint32_t(contacts[i].face));
            contacts[i].body2 = object.Body;
        }
    }
    return n;
}

// --- Saving ---------------------------------------------------------------------------------

void VmfNode::PrepareSave()
{
    INode::PrepareSave();
    // The tag parent is marked before saving starts, because this node's record will refer to it
    // by id.
    if (m_ParentTagNode != nullptr)
        m_ParentTagNode->m_INodeFlags |= SAVE_POINTER;
}

// Load reads the fields back in exactly this order; a change to one needs the same change in the
// other and a new record version. Writing stops at the first failure.
bool VmfNode::Save(ISave* save)
{
    // A node others hang on as tag nodes is referred to by them.
    if (m_TagNodeStart != nullptr)
        m_INodeFlags |= SAVE_POINTER;
    if (!INode::Save(save))
        return false;
    bool ok = save->WriteChar(VMF_RECORD_VERSION) && save->WriteBool(m_UpdateModel) && save->WriteBool(m_ReservedFlag);
    ok = ok && save->WriteBox3(m_LocalBox) && save->WriteDword(m_VmfOwnerWord) && save->WriteChar(m_CastShadow);
    ok = ok && save->WriteFloat(m_ShadowLength) && save->WriteFloat(m_ViewDistanceSq) &&
         save->WriteFloat(m_LodDistanceSq) && save->WriteChar(m_VmfOwnerByte);
    ok = ok && save->WriteDword(m_LightColor) && save->WriteDword(m_TargetLightColor) && save->WriteDword(m_VmfNodeFlags);
    // Id 0 stands for no tag parent, and RestoreLinks reads it that way.
    ok = ok && save->WriteDword(m_ParentTagNode != nullptr ? save->GetSaveId(m_ParentTagNode) : 0);
    ok = ok && save->WriteInt(m_TagAttachPoint);
    return ok;
}

// Values go straight into the node, so a failure halfway leaves it partly loaded. The tag parent's
// id is only held in m_LoadParentTagId, since that parent may not be loaded yet.
bool VmfNode::Load(ILoad* load)
{
    if (!INode::Load(load))
        return false;
    uint8_t version = 0;
    if (!load->ReadChar(version))
        return false;
    if (version != VMF_RECORD_VERSION)
    {
        LogWarning("WARNING: VmfNode::Load() - unknown version %u", unsigned(version));
        return false;
    }
    bool ok = load->ReadBool(m_UpdateModel) && load->ReadBool(m_ReservedFlag);
    float* box = &m_LocalBox.min.x;
    for (int i = 0; i < 6 && ok; ++i)
        ok = load->ReadFloat(box[i]);
    ok = ok && load->ReadDword(m_VmfOwnerWord) && load->ReadChar(m_CastShadow) && load->ReadFloat(m_ShadowLength);
    ok = ok && load->ReadFloat(m_ViewDistanceSq) && load->ReadFloat(m_LodDistanceSq) && load->ReadChar(m_VmfOwnerByte);
    ok = ok && load->ReadDword(m_LightColor) && load->ReadDword(m_TargetLightColor) && load->ReadDword(m_VmfNodeFlags);
    ok = ok && load->ReadDword(m_LoadParentTagId) && load->ReadInt(m_TagAttachPoint);
    return ok;
}

// Runs once the nodes are loaded and turns the saved id into a link. The parent needs its model by
// then, as AttachTagNode refuses codes on a node without one.
void VmfNode::RestoreLinks()
{
    INode::RestoreLinks();
    const uint32_t id = m_LoadParentTagId;
    // Id and code are cleared first, so a second call does nothing and a failed restore leaves the
    // node free. AttachTagNode sets the code again.
    m_LoadParentTagId = 0;
    const int32_t code = m_TagAttachPoint;
    m_TagAttachPoint = -1;
    if (id == 0)
        return;
    void* found = ILoad::GetRegisteredPointer(id);
    INode* parent = IsLiveNode(found) ? static_cast<INode*>(found) : nullptr;
    if (parent != nullptr && !parent->IsClassID(NODE_CLASSID_VMF))
    {
        LogWarning("WARNING: parent tag node of vmfnode(%s) is no model node", GetModelName());
        parent = nullptr;
    }
    else if (parent != nullptr)
    {
        // A tag node saved at -1 hung nowhere: it stays free. Given the parent without a place in
        // its list, detaching it later would take the parent's first or last tag node with it.
        if (code == -1)
            return;
        m_NextTagNode = m_PrevTagNode = m_ParentTagNode = nullptr;
        if (static_cast<VmfNode*>(parent)->AttachTagNode(code, this))
            return;
    }
    LogWarning("WARNING: Failed to restore parenttagnode for vmfnode(%s)..", GetModelName());
}

// --- Skeleton collision controller -------------------------------------------------------------

bool NodeSkeletonCollision::Init(VmfModelContext* context, int32_t skelContextIndex)
{
    VESK_ASSERT(context);
    if (context == nullptr || context->GetModel() == nullptr || skelContextIndex < 0 ||
        skelContextIndex >= context->GetNumSkelContexts())
        return false;
    const VmfModelContext::SkelContextRecord& record = context->GetSkelRecord(skelContextIndex);
    m_Model = context;
    m_SkelContext = &context->GetSkelContext(skelContextIndex);
    m_SkeletonIndex = skelContextIndex;
    m_Collision = record.MeshRef != nullptr ? record.MeshRef->m_SkeletonCollision : nullptr;
    return m_Collision != nullptr;
}

// The collision set belongs to the mesh and not to this controller, so its pose and world
// transform are pointed at this model before each query. The binding holds only until someone else
// binds the same set.
bool NodeSkeletonCollision::Bind() const
{
    if (m_Collision == nullptr || m_Model == nullptr || m_SkelContext == nullptr || m_SkeletonIndex < 0)
        return false;
    const int32_t mesh = m_Model->GetSkelRecord(m_SkeletonIndex).MeshIndex;
    if (mesh < 0 || m_Model->GetWorldMatrices() == nullptr)
        return false;
    SkeletonCollision* collision = const_cast<SkeletonCollision*>(m_Collision);
    collision->m_SkeletonContext = m_SkelContext;
    collision->m_WorldTransform = &m_Model->GetWorldMatrix(mesh);
    return true;
}

// Tries the thin ray first and the thick box only if the ray misses and radius is above 0. A
// segment of no length hits nothing. For a box hit only the bone code and the point are filled in.
bool NodeSkeletonCollision::Segment(const Vector3& from, const Vector3& to, float radius, uint32_t mode,
                                    SkeletonCollision::HitInfo& hit) const
{
    if (!Bind())
        return false;
    const Vector3 d = to - from;
    const float length = std::sqrt(d.Dot(d));
    if (length <= 0.0f)
        return false;
    const Vector3 dir = d * (1.0f / length);
    if (m_Collision->RayTest(from, dir, length, hit, mode))
        return true;
    if (radius <= 0.0f)
        return false;
    // A thick segment: the box around it, as wide as the radius on every side.
    Matrix4 box;
    // The helper axis must not be nearly parallel to dir, or the cross product would shrink to
    // nothing; y takes over once x reaches 0.9.
    const Vector3 side = std::fabs(dir.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    const Vector3 x = side.Cross(dir).GetNormalized();
    box.SetRow(0, x);
    box.SetRow(1, dir.Cross(x));
    box.SetRow(2, dir);
    box.SetRow(3, from + d * 0.5f);
    uint32_t code = 0;
    // Half sizes: a segment of length 10 with radius 1 gives 1, 1 and 6 about its middle, so the
    // box reaches 1 past both ends.
    if (!m_Collision->BoxTest(Vector3(radius, radius, length * 0.5f + radius), box, code))
        return false;
    // The point reported is where the segment passes nearest the bone that was touched.
    hit.BoneCode = code;
    // Stays the answer if the bone's matrix can't be found.
    hit.Point = from;
    const int32_t bone = m_Collision->FindBoneByCode(code);
    Matrix4 boneMatrix;
    if (bone != int32_t(VESK_INVALID) && m_Model->GetBoneMatrix(m_SkeletonIndex, bone, boneMatrix))
    {
        const Vector3 centre = m_Collision->m_WorldTransform->TransformPoint(boneMatrix.GetTranslation());
        // Distance along the segment, held between its ends: a bone centre 4 units along gives 4,
        // one behind the start gives 0.
        const float t = std::fmax(0.0f, std::fmin(length, (centre - from).Dot(dir)));
        hit.Point = from + dir * t;
    }
    return true;
}

bool NodeSkeletonCollision::TestSegment(const Vector3& from, const Vector3& to, float radius)
{
    SkeletonCollision::HitInfo hit{};
    return Segment(from, to, radius, SKELCOL_RAY_ANY, hit);
}

// Leaves result untouched on a miss.
bool NodeSkeletonCollision::TraceSegment(const Vector3& from, const Vector3& to, float radius, NodeTraceResult& result)
{
    SkeletonCollision::HitInfo hit{};
    if (!Segment(from, to, radius, 0, hit))
        return false;
    result.Point = hit.Point;
    result.BoneId = int32_t(hit.BoneCode);
    result.Next = 0;
    return true;
}

// Like TraceSegment but with the closest-hit mode for the ray. It reports a single hit, with Next
// at 0.
bool NodeSkeletonCollision::TraceSegmentAll(const Vector3& from, const Vector3& to, float radius,
                                            NodeTraceResult& result)
{
    SkeletonCollision::HitInfo hit{};
    if (!Segment(from, to, radius, SKELCOL_RAY_CLOSEST, hit))
        return false;
    result.Point = hit.Point;
    result.BoneId = int32_t(hit.BoneCode);
    result.Next = 0;
    return true;
}

bool NodeSkeletonCollision::TestVolume(const Box3& box)
{
    (void)box;
    VESK_ASSERT_TEXT(false, "0 && \"$TODO\"");
    return false;
}

// Takes point through matrix into world space and reports the first bone shape that contains it;
// out is written only on a hit.
bool NodeSkeletonCollision::TestPoint(const Vector3& point, const Matrix4& matrix, NodeTraceResult& out)
{
    if (!Bind() || m_SkelContext->m_BonesTM == nullptr)
        return false;
    const Vector3 p = matrix.TransformPoint(point);
    // Bone shapes are closed and convex: a point is inside when it lies behind every face. The
    // shapes are taken in the collision set's test order.
    for (int32_t k = 0; k < m_Collision->m_NumBones && k < SkeletonCollision::MAX_BONES; ++k)
    {
        const int32_t e = m_Collision->m_Order[k];
        if (e >= m_Collision->m_NumBones)
            continue;
        const SkeletonCollision::Entry& entry = m_Collision->m_Entries[e];
        const CollisionGeomMesh& mesh = entry.Collision;
        // A shape without faces has to be skipped, since no face could then put the point outside
        // and it would seem to contain everything.
        if (entry.BoneIndex < 0 || entry.BoneIndex >= m_SkelContext->GetNumMatrices() || mesh.NumFaces <= 0)
            continue;
        Matrix4 placement;
        MultiplyAffine(placement, m_SkelContext->m_BonesTM[entry.BoneIndex], *m_Collision->m_WorldTransform);
        bool inside = true;
        for (int32_t f = 0; f < mesh.NumFaces && inside; ++f)
        {
            const uint16_t* c = mesh.Faces + size_t(f) * 3;
            const Vector3 a = placement.TransformPoint(mesh.Verts[c[0]]);
            const Vector3 b = placement.TransformPoint(mesh.Verts[c[1]]);
            const Vector3 d = placement.TransformPoint(mesh.Verts[c[2]]);
            // The cross product is the face's outward normal, so a product of 0 or less means
            // behind or on the face. For a top face at y = 2, a point at y = 1.5 gives a negative
            // value and stays inside.
            inside = (p - a).Dot((b - a).Cross(d - a)) <= 0.0f;
        }
        if (inside)
        {
            out.Point = p;
            out.BoneId = int32_t(entry.BoneCode);
            out.Next = 0;
            return true;
        }
    }
    return false;
}

// Turns a collision shape into the code GetAttachTransform takes apart again: context 1 and bone
// 12 give 0x010C0000 with the mark in the low 16 bits. The bone has 8 bits, hence the limit of
// 255.
int32_t NodeSkeletonCollision::GetAttachCode(int32_t shape)
{
    if (m_Collision == nullptr || shape < 0 || shape >= m_Collision->m_NumBones || m_Model == nullptr)
        return -1;
    const int32_t boneId = m_Collision->m_Entries[shape].BoneIndex;
    if (boneId < 0 || boneId > 255)
        return -1;
    for (int32_t c = 0; c < m_Model->GetNumSkelContexts(); ++c)
    {
        // The context's index isn't taken from a field but found again by comparing addresses.
        if (&m_Model->GetSkelContext(c) == m_SkelContext)
            return int32_t((uint32_t(c) << 24) | (uint32_t(boneId) << 16) | VMF_ATTACH_CONTEXT_MARK);
    }
    return -1;
}

// shape counts the entries of the collision set, not bones; the entry's BoneIndex leads to the
// bone.
bool NodeSkeletonCollision::GetBoneMatrix(int32_t shape, Matrix4& out)
{
    if (m_Collision == nullptr || m_SkelContext == nullptr || shape < 0 || shape >= m_Collision->m_NumBones)
        return false;
    const int32_t bone = m_Collision->m_Entries[shape].BoneIndex;
    if (m_SkelContext->m_BonesTM == nullptr || bone < 0 || bone >= m_SkelContext->GetNumMatrices())
        return false;
    // The bone's place in the skeleton, then its current pose.
    return m_Model != nullptr && m_Model->GetBoneMatrix(m_SkeletonIndex, bone, out);
}

} // namespace Vesk
