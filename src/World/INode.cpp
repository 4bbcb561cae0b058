/*
 * Keeps scene nodes in a tree, with their transforms, controllers, listeners and saved state. A
 * node without a parent uses its local matrix as its world matrix; attaching and detaching convert
 * between the two so that the node stays in place. Changes are reported to the world the node
 * belongs to, if it has one. Loading takes two steps: Load reads the record and remembers the
 * parent's id, then RestoreLinks rebuilds the link once the parent is registered. Construction and
 * destruction also maintain a locked set of live nodes, against which raw pointers are checked.
 */
#include "World/INode.h"

#include <mutex>
#include <unordered_set>

#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "UI/ConVar.h"
#include "World/IWorld.h"
#include "World/NodePhysicsController.h"
#include "World/NodeScript.h"

namespace Vesk
{

// ResetFields points each node here, so m_CollisionInfo is not null even before a node gets its
// own.
NodeCollisionInfo g_DefaultNodeCollisionInfo = {};

ConVar ph_vs_max("ph_vs_max", 3.0f);
ConVar ph_draw_vehicle_shape("ph_draw_vehicle_shape", true);
ConVar ph_show_velocity("ph_show_velocity", true);
ConVar ph_draw_road_noise("ph_draw_road_noise", false);
// The overlays "ph_draw_node_physics_controller" and "ph_draw_node_vehicle_controller" come with
// their controllers (World/NodePhysicsControllerDebug.cpp, TerrainWorld/NodeVehicleControllerDebug.cpp).

namespace
{
// Live nodes, so that a pointer handed in by a script is used only when it is one.
struct LiveNodes
{
    std::mutex lock;
    std::unordered_set<const void*> nodes;
    static LiveNodes& Get()
    {
        // Built on first use, so nodes constructed during static initialisation already find the
        // set.
        static LiveNodes live;
        return live;
    }
};

// Overwrites the upper 3x3 part and the last column but leaves the translation row alone, so the
// position survives a change of rotation.
void RotationInto(const Quaternion& q, Matrix4& m)
{
    Matrix4 r;
    q.ToMatrix(r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = r.m[i][j];
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
}

// The scale in the node's own axes: row i, the image of axis i, is scaled by component i, so a
// node scaled unevenly keeps its shape when it turns (scaling the columns would stretch it along
// the world's axes after the turn).
void ScaleRows(Matrix4& m, const Vector3& s)
{
    const float k[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] *= k[i];
}
} // namespace

extern const ScriptFunctionList g_NodeScriptFunctions[];

// The script table "node".
class NodeScriptRegistrator : public IScriptRegistrator
{
public:
    const char* GetName() override { return "INode"; }
    void Register(ScriptManager* manager) override { RegisterNodeScript(manager); }
    void Unregister(ScriptManager* manager) override
    {
        // The table is selected for the removal and deselected afterwards, mirroring
        // RegisterNodeScript.
        manager->SetCurrentTable("node");
        manager->UnregisterFunctions(g_NodeScriptFunctions);
        manager->SetCurrentTable(nullptr);
    }
};
NodeScriptRegistrator g_NodeScriptRegistrator;

void RegisterNodeScript(ScriptManager* manager)
{
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("node");
    manager->RegisterFunction(g_NodeScriptFunctions);
    manager->SetCurrentTable(nullptr);
}

INode::INode()
{
    ResetFields();
    LiveNodes& live = LiveNodes::Get();
    std::lock_guard<std::mutex> guard(live.lock);
    live.nodes.insert(this);
}

// Compares addresses only and never reads through the pointer, so any value may be passed. The
// address must be that of the INode part, as the constructor stored it.
bool INode::IsLiveNode(const void* pointer)
{
    if (pointer == nullptr)
        return false;
    LiveNodes& live = LiveNodes::Get();
    std::lock_guard<std::mutex> guard(live.lock);
    return live.nodes.count(pointer) != 0;
}

void INode::ResetFields()
{
    m_ClassID = 0;
    m_ParentNode = nullptr;
    m_ChildLink.m_Owner = this;
    m_ChildLink.m_AttachPoint = -1;
    m_UpdateLink.m_Owner = this;
    // Without a parent the local matrix doubles as the world matrix.
    m_WorldMatrixPtr = &m_LocalMatrix;
    m_World = nullptr;
    m_WorldData = nullptr;
    m_OwnerWords[0] = m_OwnerWords[1] = 0;
    m_PhysicsController = m_AnimationController = m_CollisionController = nullptr;
    m_ClothData = nullptr;
    m_PhysicsCallback = nullptr;
    m_OwnerWord2 = m_OwnerWord3 = m_OwnerWord4 = 0;
    m_INodeFlags = 0;
    m_TypeMask = 0;
    m_CollisionInfo = &g_DefaultNodeCollisionInfo;
    m_OwnerWords5[0] = m_OwnerWords5[1] = 0;
    m_OwnerByte = 0;
    m_ForceSlot = 255;
    m_CollisionInfoIndex = m_ExpodeInfoIndex = m_PhysicsInitIndex = 0xFFFF;
    m_FramePhysicsFlags = 0;
    m_NextFramePhysics = nullptr;
    m_HighlightColor = 0;
    m_LoadParentId = 0;
}

// The links are zeroed, not taken out of their lists, so the node must already be detached and
// have no children. Listeners and the entry in the live set stay.
void INode::Reset()
{
    ResetFields();
    m_ChildLink.m_Next = m_ChildLink.m_Prev = nullptr;
    m_UpdateLink.m_Next = m_UpdateLink.m_Prev = nullptr;
    m_Children.m_Head = m_Children.m_Tail = nullptr;
}

INode::~INode()
{
    DetachFromParent();
    // Each detach removes the child from m_Children, which ends the loop; the children live on as
    // roots at their world placement.
    while (INode* child = GetFirstChild())
        child->DetachFromParent();
    while (m_DeleteListeners.m_Head != nullptr)
    {
        // Each listener leaves the list before it is told, so it may go away when told.
        auto* listener = static_cast<INodeListener*>(m_DeleteListeners.m_Head);
        m_DeleteListeners.Remove(listener);
        listener->OnNodeNotify(this);
    }
    // Update listeners are unlinked without being told; only delete listeners hear of the
    // destruction.
    while (m_UpdateListeners.m_Head != nullptr)
        m_UpdateListeners.Remove(m_UpdateListeners.m_Head);
    // The node leaves the set last, so listeners told above still see it as live. The lock is not
    // held while they run, since a listener calling IsLiveNode would otherwise block on it.
    LiveNodes& live = LiveNodes::Get();
    std::lock_guard<std::mutex> guard(live.lock);
    live.nodes.erase(this);
}

INode* INode::GetFirstChild() const
{
    // The list holds the links embedded in the children, so the owner pointer leads from a link
    // back to its node.
    return m_Children.m_Head != nullptr ? static_cast<INodeLink*>(m_Children.m_Head)->m_Owner : nullptr;
}

INode* INode::GetNextSibling() const
{
    return m_ChildLink.m_Next != nullptr ? static_cast<INodeLink*>(m_ChildLink.m_Next)->m_Owner : nullptr;
}

void INode::UpdateLocalTransform()
{
    // The order matters: the rotation overwrites the 3x3 part, and the scale then multiplies it in
    // place.
    RotationInto(m_Rotation, m_LocalMatrix);
    ScaleRows(m_LocalMatrix, m_Scale);
    m_LocalMatrix.SetTranslationPart(m_Position);
}

// Bit 1 rewrites the rotation, bit 2 the scale and bit 4 the translation. Scale is applied only
// together with rotation, because multiplying an already scaled matrix would compound it; flags of
// 6 therefore write the translation alone.
void INode::UpdateLocalTransformParts(uint32_t flags)
{
    if (flags & 1)
    {
        RotationInto(m_Rotation, m_LocalMatrix);
        if (flags & 2)
            ScaleRows(m_LocalMatrix, m_Scale);
    }
    if (flags & 4)
        m_LocalMatrix.SetTranslationPart(m_Position);
}

void INode::NotifyUpdate(uint32_t moved)
{
    // A node whose NOTIFY_UPDATE flag is set is not queued again.
    if ((m_INodeFlags & NOTIFY_UPDATE) || m_World == nullptr)
        return;
    m_World->QueueNodeUpdate(this, moved);
}

void INode::SetHidden(bool hidden)
{
    m_INodeFlags = hidden ? (m_INodeFlags | HIDDEN) : (m_INodeFlags & ~HIDDEN);
}

void INode::SetTypeMask(uint32_t mask)
{
    // Stored first, so the world finds the new mask when it is told.
    m_TypeMask = mask;
    if (m_World != nullptr)
        m_World->NodeChanged(this, 1);
}

// Kinds are 0 for physics, 1 for animation and 2 for collision; others are ignored. The tellWorld
// flag counts only for animation, as a physics change is reported whenever there is a world.
void INode::SetController(int32_t kind, INodeController* controller, bool tellWorld)
{
    switch (kind)
    {
    case 0:
        // The world is told while m_PhysicsController still holds the previous controller.
        if (m_World != nullptr)
            m_World->AddPhysicsNode(0, this, controller);
        m_PhysicsController = controller;
        break;
    case 1:
        m_AnimationController = controller;
        if (controller != nullptr)
            controller->SetNode(this);
        if (tellWorld)
        {
            VESK_ASSERT_TEXT(m_World, "m_World");
            if (m_World != nullptr)
                m_World->AddPhysicsNode(1, this, controller);
        }
        break;
    case 2:
        if (controller != nullptr)
        {
            VESK_ASSERT_TEXT(controller->GetClassID() == NODECTRL_CLASSID_COLLISION,
                             "controller->GetClassID() == NODECTRL_CLASSID_COLLISION");
            controller->SetNode(this);
        }
        m_CollisionController = controller;
        break;
    default:
        break;
    }
}

bool INode::SetPhysicsTemplate(const PhysicsTemplateParams* physicsTemplate)
{
    // The class id check is what makes the cast below valid. Only the pointer is stored, so the
    // template must outlive its use by the controller.
    if (physicsTemplate == nullptr || m_PhysicsController == nullptr ||
        m_PhysicsController->GetClassID() != NodePhysicsController::CLASS_ID)
        return false;
    static_cast<NodePhysicsController*>(m_PhysicsController)->m_Template = physicsTemplate;
    return true;
}

INodeController* INode::GetController(int32_t kind) const
{
    switch (kind)
    {
    case 0:
        return m_PhysicsController;
    case 1:
        return m_AnimationController;
    case 2:
        return m_CollisionController;
    default:
        return nullptr;
    }
}

// Hangs a parentless node under this one, or under one of its attach points, without moving it in
// the world. On refusal nothing changes.
bool INode::AttachChild(INode* node, int32_t attachPoint)
{
    const char* refused = nullptr;
    if (node == nullptr)
        refused = "node";
    else if (node->m_ParentNode != nullptr)
        refused = "node->m_ParentNode==NULL";
    else if (node == this)
        refused = "node != this";
    // Walks up from this node: attaching one of its own ancestors would close a loop in the tree.
    for (const INode* up = m_ParentNode; refused == nullptr && up != nullptr; up = up->m_ParentNode)
    {
        if (up == node)
            refused = "node is no ancestor";
    }
    if (refused != nullptr)
    {
        LogWarning("WARNING: INode::AttachChild() refused (%s)", refused);
        return false;
    }
    Matrix4 P;
    if (attachPoint == -1)
        P = *m_WorldMatrixPtr;
    else
        GetAttachTransform(attachPoint, P);
    Matrix4 inverse;
    P.GetInverse(inverse);
    Matrix4 local;
    // The child was a root, so its local matrix is its world placement, and the parent's inverse
    // makes it relative. With unrotated, unscaled nodes, a parent at x = 10 and a child at x = 12
    // give a local x of 2, and the product with P brings back 12.
    node->m_LocalMatrix.Multiply(inverse, local);
    node->m_LocalMatrix = local;
    MultiplyAffine(node->m_WorldMatrix, local, P);
    node->m_ParentNode = this;
    node->m_ChildLink.m_Owner = node;
    node->m_ChildLink.m_AttachPoint = attachPoint;
    node->m_WorldMatrixPtr = &node->m_WorldMatrix;
    m_Children.AddTail(&node->m_ChildLink);
    return true;
}

void INode::DetachFromParent()
{
    if (m_ParentNode == nullptr)
        return;
    // Must come before m_ParentNode is cleared, as the parent holds the list.
    m_ParentNode->m_Children.Remove(&m_ChildLink);
    // The last world matrix becomes the local one, so the node stays where it was.
    m_LocalMatrix = m_WorldMatrix;
    m_WorldMatrixPtr = &m_LocalMatrix;
    m_ParentNode = nullptr;
    m_ChildLink.m_AttachPoint = -1;
}

// Kind 0 is told of updates and kind 1 of deletion; other kinds are ignored. The listener itself
// is the list element, so it can be in only one list at a time.
void INode::AddListener(int32_t kind, INodeListener* listener)
{
    if (kind == 0)
        m_UpdateListeners.AddTail(listener);
    else if (kind == 1)
        m_DeleteListeners.AddTail(listener);
}

void INode::RemoveListener(int32_t kind, INodeListener* listener)
{
    if (kind == 0)
        m_UpdateListeners.Remove(listener);
    else if (kind == 1)
        m_DeleteListeners.Remove(listener);
}

void INode::NotifyUpdateListeners()
{
    for (ListClass* l = m_UpdateListeners.m_Head; l != nullptr;)
    {
        // Fetched before the call, so a listener may remove itself while being told. It must not
        // remove the one after it.
        ListClass* next = l->m_Next;
        static_cast<INodeListener*>(l)->OnNodeNotify(this);
        l = next;
    }
}

// --- Saving ---------------------------------------------------------------------------------

void INode::PrepareSave()
{
    // Marks the parent to write its save id, which this node's record refers to. It has to run
    // before the parent is saved.
    if (m_ParentNode != nullptr)
        m_ParentNode->m_INodeFlags |= SAVE_POINTER;
}

bool INode::Save(ISave* save)
{
    if (save == nullptr)
        return false;
    // A node with children needs its id in the record even if no child has marked it.
    if (m_Children.m_Head != nullptr)
        m_INodeFlags |= SAVE_POINTER;
    bool ok = save->WriteChar(NODE_RECORD_VERSION);
    ok = ok && save->WriteVector3(m_Position) && save->WriteVector3(m_Scale) && save->WriteQuaternion(m_Rotation);
    ok = ok && save->WriteMatrix4(m_LocalMatrix) && save->WriteMatrix4(m_WorldMatrix) && save->WriteBox3(m_WorldBox);
    ok = ok && save->WriteChar(IsRoot() ? 1 : 0) && save->WriteDword(m_INodeFlags) && save->WriteDword(m_TypeMask);
    // The flags written above still contain SAVE_POINTER, which tells Load that an id follows. The
    // bit is cleared afterwards so that it does not linger into the next save.
    if (m_INodeFlags & SAVE_POINTER)
    {
        ok = ok && save->WriteDword(save->GetSaveId(this));
        m_INodeFlags &= ~SAVE_POINTER;
    }
    // An id of 0 stands for no parent.
    ok = ok && save->WriteDword(m_ParentNode != nullptr ? save->GetSaveId(m_ParentNode) : 0);
    ok = ok && save->WriteInt(m_ChildLink.m_AttachPoint);
    return ok;
}

namespace
{
bool ReadFloats(ILoad* load, float* out, int n)
{
    bool ok = true;
    for (int i = 0; i < n && ok; ++i)
        ok = load->ReadFloat(out[i]);
    return ok;
}
} // namespace

bool INode::Load(ILoad* load)
{
    if (load == nullptr)
        return false;
    uint8_t version = 0;
    if (!load->ReadChar(version))
        return false;
    if (version != NODE_RECORD_VERSION)
    {
        LogWarning("WARNING: INode::Load() - unknown version %u", unsigned(version));
        return false;
    }
    uint8_t root = 0;
    uint32_t flags = 0, mask = 0, parent = 0;
    int32_t attach = -1;
    // The reads must follow the order of Save exactly. Each group is filled through a pointer to
    // its first float, so the members must lie next to each other, with the box's maximum right
    // after its minimum.
    if (!ReadFloats(load, &m_Position.x, 3) || !ReadFloats(load, &m_Scale.x, 3) || !ReadFloats(load, &m_Rotation.x, 4) ||
        !ReadFloats(load, &m_LocalMatrix.m[0][0], 16) || !ReadFloats(load, &m_WorldMatrix.m[0][0], 16) ||
        !ReadFloats(load, &m_WorldBox.min.x, 6) || !load->ReadChar(root) || !load->ReadDword(flags) ||
        !load->ReadDword(mask))
        return false;
    if (flags & SAVE_POINTER)
    {
        uint32_t id = 0;
        if (!load->ReadDword(id))
            return false;
        if (id != 0)
            ILoad::RegisterPointer(this, id);
        flags &= ~SAVE_POINTER;
    }
    if (!load->ReadDword(parent) || !load->ReadInt(attach))
        return false;
    m_WorldMatrixPtr = root == 1 ? &m_LocalMatrix : &m_WorldMatrix;
    // A saved NOTIFY_UPDATE bit would keep NotifyUpdate from ever queueing the loaded node.
    m_INodeFlags = flags & ~NOTIFY_UPDATE;
    m_TypeMask = mask;
    // Only the id is kept, because the parent may come later in the file; RestoreLinks resolves
    // it.
    m_LoadParentId = parent;
    m_ChildLink.m_AttachPoint = attach;
    return true;
}

void INode::RestoreLinks()
{
    const uint32_t id = m_LoadParentId;
    m_LoadParentId = 0;
    INode* parent = nullptr;
    if (id != 0)
    {
        void* found = ILoad::GetRegisteredPointer(id);
        // The pointer registered under an id is cast only if it is a live node.
        if (IsLiveNode(found))
            parent = static_cast<INode*>(found);
    }
    const int32_t attach = m_ChildLink.m_AttachPoint;
    if (parent != nullptr && m_ParentNode == nullptr)
    {
        // AttachChild takes the local matrix for a world placement and converts it, but the loaded
        // one is already relative to the parent, so it is put back afterwards. The world matrix
        // may then no longer match, hence TRANSFORM_CHANGED.
        const Matrix4 local = m_LocalMatrix;
        if (parent->AttachChild(this, attach))
        {
            m_LocalMatrix = local;
            m_INodeFlags |= TRANSFORM_CHANGED;
            return;
        }
    }
    if (id != 0)
        LogWarning("WARNING: Failed to find load parent node pointer (0x%X)", id);
    // A former child whose parent was not found becomes a root at its saved world placement.
    if (m_ParentNode == nullptr && !IsRoot())
    {
        // A root keeps the world placement it was saved with.
        m_LocalMatrix = m_WorldMatrix;
        m_WorldMatrixPtr = &m_LocalMatrix;
    }
    m_ChildLink.m_AttachPoint = -1;
}

// Combines turns about x, y and z, in that order, converting degrees to radians. Axes with a zero
// angle are skipped, so (0, 90, 0) yields the y turn of about 1.5708 alone and three zeros yield
// the identity.
Quaternion NodeRotationFromDegrees(float x, float y, float z)
{
    const float angles[3] = {x, y, z};
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Quaternion q = Quaternion::IDENTITY;
    bool any = false;
    for (int i = 0; i < 3; ++i)
    {
        if (angles[i] == 0.0f)
            continue;
        Quaternion r;
        r.SetAxisAngle(angles[i] * 0.017453292f, axes[i]);
        q = any ? q * r : r;
        any = true;
    }
    return q;
}

} // namespace Vesk
