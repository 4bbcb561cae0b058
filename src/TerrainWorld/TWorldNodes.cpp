// The node registry: every scene node of a level gets a record in the world, kept in the room that
// holds the centre of its box or, outdoors, in the world quad tree; a model node that casts
// shadows also gets a shadow record whose box is the node's box stretched along the sun. The
// records follow their nodes when they move, change their shadow casting or their mask, and go
// back to their pools when the node leaves.
//
// Rooms' node lists and the quad tree's entries change under m_TraceLock, then m_CullLock, so the
// traces and the cull thread never walk a list while it changes.
#include <cinttypes>
#include <cmath>
#include <cstddef>

#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "TerrainWorld/TWorldListChange.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/BoxTransform.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"

namespace Vesk
{

namespace
{

constexpr uint32_t kModelNodeCategory = 2;
constexpr uint32_t kPlainNodeCategory = 0x1000;
constexpr uint32_t kAreaTriggerMask = 0x40000000u;
constexpr int32_t kNodeTreeChannel = 0;
constexpr int32_t kShadowTreeChannel = 2;
constexpr int32_t kPlainTreeChannel = 4;
constexpr int32_t kMaxNodeAreas = 16; // rooms asked of the quad tree for a node's centre

bool IsModelNode(const INode& node)
{
    return node.GetClassID() == NODE_CLASSID_VMF;
}

Vector3 BoxCentre(const Box3& b)
{
    return Vector3((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
}

void RemoveFromTree(QTreeData& item)
{
    if (item.m_Tree != nullptr)
        item.m_Tree->RemoveData(&item, true);
}

// Files an outdoor record again after its box moved. A record whose box left the tree's bounds
// dropped out of it; once the box is back inside, the tree takes it again (in its own channel).
void RefileInTree(QuadTree* tree, QTreeData& item)
{
    if (item.m_Tree != nullptr)
        item.m_Tree->UpdateData(&item, true);
    else if (tree != nullptr)
        tree->UpdateData(&item, true);
}

bool InList(const ListStructContainer& list, const ListStruct& link)
{
    return link.NextIt != nullptr || link.PrevIt != nullptr || list.BeginIt == &link;
}

} // namespace

TerrainWorld::NodeData* TerrainWorld::GetNodeData(const INode* node) const
{
    if (node == nullptr || node->m_World != this)
        return nullptr;
    return static_cast<NodeData*>(node->m_WorldData);
}

void TerrainWorld::ComputeShadowBox(const Vector3& d, const Box3& box, Box3& out, float extra)
{
    out = box;
    const Vector3 p(d.x > 0.0f ? box.max.x : box.min.x, box.max.y, d.z > 0.0f ? box.max.z : box.min.z);
    const float h = box.max.y - box.min.y;
    float s = std::fabs(d.y) > 0.0f ? h / std::fabs(d.y) : h;
    s = float(s + extra);
    const Vector3 q(p.x + float(d.x * s), p.y + float(d.y * s), p.z + float(d.z * s));
    out.min = Vector3(std::min(out.min.x, q.x), std::min(out.min.y, q.y), std::min(out.min.z, q.z));
    out.max = Vector3(std::max(out.max.x, q.x), std::max(out.max.y, q.y), std::max(out.max.z, q.z));
}

namespace
{

// A fresh shadow record of the node (none when the pool is empty), its box computed.
TWorldShadowInfo* TakeShadow(TerrainWorld& w, VmfNode& node)
{
    TWorldShadowInfo* shadow = w.m_ShadowPool.New();
    if (shadow == nullptr)
        return nullptr;
    ++w.m_NumShadowRecords;
    shadow->Item.m_VisChannel = TWorldShadowInfo::kKind;
    shadow->Item.m_VisBits = TWorldShadowInfo::kCategory;
    shadow->Item.m_Owner = &node;
    shadow->Item.m_WorldAABB = &shadow->Box;
    shadow->Item.m_Category = node.m_TypeMask;
    TerrainWorld::ComputeShadowBox(w.m_SunLightVector, node.m_WorldBox, shadow->Box, node.m_ShadowLength);
    return shadow;
}

void GiveShadowBack(TerrainWorld& w, TWorldShadowInfo* shadow)
{
    RemoveFromTree(shadow->Item);
    w.m_ShadowPool.Delete(shadow);
    --w.m_NumShadowRecords;
}

void PlaceShadowInTree(TerrainWorld& w, TWorldNodeData& nd, VmfNode& node)
{
    if (w.m_QuadTree == nullptr || !w.m_QuadTree->AddData(&nd.ShadowInfo->Item, kShadowTreeChannel, true))
        LogWarning("WARNING: Failed to place shadow data of node <%s> to tree", node.GetModelName());
}

} // namespace

// ---- Registration ----------------------------------------------------------------------------

void TerrainWorld::AddNode(INode* node, uint32_t flags)
{
    (void)flags;
    TWORLD_REPORT_UNLESS(node != nullptr, "node");
    if (node == nullptr)
        return;
    TWORLD_REPORT_UNLESS(node->m_World == nullptr, "node->m_World==NULL");
    if (node->m_World != nullptr)
        return;
    const uint32_t cls = node->GetClassID();
    TWORLD_REPORT_UNLESS(cls == NODE_CLASSID_VMF || cls == 0, "0");
    if (cls != NODE_CLASSID_VMF && cls != 0)
        return;
    TWORLD_REPORT_UNLESS(cls != 0 || node->m_TypeMask != kAreaTriggerMask,
                         "node->GetCollisionMask() != AREATRIGGER_COLLISION_MASK");

    NodeData* nd = m_NodeRecords.Take();
    *nd = NodeData{};
    nd->Node = node;
    nd->CollisionMask = node->m_TypeMask;
    nd->Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
    nd->Item.m_Owner = node;
    nd->Item.m_WorldAABB = &node->m_WorldBox;
    nd->Item.m_Category = node->m_TypeMask;
    node->m_World = this;
    node->m_WorldData = nd;
    m_RegisteredNodes.AddTail(&nd->RegistryLink);
    ++m_NumNodes;

    if (cls == 0)
    {
        nd->Item.m_VisBits = kPlainNodeCategory;
        TWorldListChange locks(*this);
        if (m_QuadTree == nullptr || !m_QuadTree->AddData(&nd->Item, kPlainTreeChannel, true))
            LogWarning("WARNING: Failed to place node <0x%" PRIXPTR "> in tree", uintptr_t(node));
        return;
    }

    // A model node: marked changed, so that the renderer collects its lights when it is drawn.
    auto* model = static_cast<VmfNode*>(node);
    nd->Item.m_VisBits = kModelNodeCategory;
    nd->State |= NodeData::STATE_CHANGED;
    VisibleArea* area = FindPointArea(BoxCentre(node->m_WorldBox), kMaxNodeAreas);
    if (model->m_CastShadow != 0)
    {
        nd->ShadowInfo = TakeShadow(*this, *model);
        if (nd->ShadowInfo != nullptr)
            nd->Item.m_Linked = &nd->ShadowInfo->Item;
    }
    if (area != nullptr)
    {
        SetNodeArea(area, node);
        return;
    }
    TWorldListChange locks(*this);
    if (nd->ShadowInfo != nullptr)
        PlaceShadowInTree(*this, *nd, *model);
    if (m_QuadTree == nullptr || !m_QuadTree->AddData(&nd->Item, kNodeTreeChannel, true))
        LogWarning("WARNING: Failed to place node <%s> in tree", model->GetModelName());
}

void TerrainWorld::SetNodeArea(VisibleArea* area, INode* node)
{
    NodeData* nd = GetNodeData(node);
    TWORLD_REPORT_UNLESS(nd != nullptr, "nd");
    if (nd == nullptr)
        return;
    TWORLD_REPORT_UNLESS(IsModelNode(*node), "0");
    if (!IsModelNode(*node) || nd->Area == area)
        return;
    TWORLD_REPORT_UNLESS(area == nullptr || area->m_QuadTree == nullptr, "0");
    if (area != nullptr && area->m_QuadTree != nullptr)
        return;
    ShadowInfo* shadow = nd->ShadowInfo;

    TWorldListChange locks(*this);
    if (nd->Area == nullptr)
    {
        RemoveFromTree(nd->Item);
        if (shadow != nullptr)
            RemoveFromTree(shadow->Item);
    }
    else
    {
        nd->Area->m_Lists[VisibleArea::LIST_NODES].Remove(&nd->AreaLink);
        if (shadow != nullptr && InList(nd->Area->m_Lists[VisibleArea::LIST_NODE_SHADOWS], shadow->AreaLink))
            nd->Area->m_Lists[VisibleArea::LIST_NODE_SHADOWS].Remove(&shadow->AreaLink);
    }
    nd->Area = area;
    if (area != nullptr)
    {
        area->m_Lists[VisibleArea::LIST_NODES].AddTail(&nd->AreaLink);
        if (shadow != nullptr)
            area->m_Lists[VisibleArea::LIST_NODE_SHADOWS].AddTail(&shadow->AreaLink);
        return;
    }
    auto* model = static_cast<VmfNode*>(node);
    if (m_QuadTree == nullptr || !m_QuadTree->AddData(&nd->Item, kNodeTreeChannel, true))
        LogWarning("WARNING: Failed to place node <%s> in tree", model->GetModelName());
    if (shadow != nullptr)
        PlaceShadowInTree(*this, *nd, *model);
}

void TerrainWorld::SetNodeAreaAt(INode* node, const Matrix4& pose)
{
    NodeData* nd = node->m_World == this ? GetNodeData(node) : nullptr;
    if (nd == nullptr || !IsModelNode(*node) || node->GetParent() != nullptr)
        return;
    Box3 placed;
    TransformBox(static_cast<VmfNode*>(node)->m_LocalBox, pose, placed);
    VisibleArea* area = FindPointArea(BoxCentre(placed), kMaxNodeAreas);
    if (area != nd->Area)
        SetNodeArea(area, node);
}

void TerrainWorld::RemoveNode(INode* node)
{
    TWORLD_REPORT_UNLESS(node != nullptr, "node");
    if (node == nullptr)
        return;
    TWORLD_REPORT_UNLESS(node->m_World == this, "node->m_World==this");
    NodeData* nd = GetNodeData(node);
    TWORLD_REPORT_UNLESS(nd != nullptr, "nd");
    if (nd == nullptr)
        return;

    {
        CriticalSectionGuard trace(m_TraceLock);
        CriticalSectionGuard world(m_WorldLock);
        // Every controller forgets the node, then its own controller is detached.
        static constexpr TWorldControllerKind kOrder[] = {TWCL_STANDARD, TWCL_BODY,    TWCL_SCRIPT,
                                                          TWCL_CLOTH,    TWCL_RAGDOLL, TWCL_VEHICLE};
        for (TWorldControllerKind kind : kOrder)
            for (ListStruct* l = m_ControllerLists.Get(kind).BeginIt; l != nullptr;)
            {
                ListStruct* next = l->NextIt;
                static_cast<NodeControllerLink*>(l)->Owner->ForgetNode(node);
                l = next;
            }
        if (INodeController* ctrl = node->m_PhysicsController)
        {
            SetNodeController_Impl(0, node, nullptr, ctrl);
            node->SetController(0, nullptr, false);
        }
        // A controller taken off the node since the last hand-off is still in the lists: the
        // queued change that would take it out goes with the node, so it leaves them now (its
        // owner may release it before the next hand-off).
        for (uint32_t i = 0; i < m_NodeCommands.Size(); ++i)
            if (m_NodeCommands[i].Node == node && m_NodeCommands[i].Previous != nullptr &&
                m_NodeCommands[i].Previous != m_NodeCommands[i].Requested)
                SetNodeController_Impl(0, node, nullptr, m_NodeCommands[i].Previous);
        node->m_CollisionInfoIndex = node->m_ExpodeInfoIndex = 0xFFFF;
        // The collision records, the per-frame physics list and the queue of nodes waiting to
        // break forget the node.
        ForgetPhysicsNode(node);
        RemoveNodeCommands(node);
        // Off the per-frame physics list. The collision records of the pass keep no node past
        // its hand-off.
        if ((node->m_FramePhysicsFlags & INode::FRAME_PHYSICS_ATLIST) != 0)
        {
            ScopedSpinLock lock(&m_FramePhysicsLock);
            INode* previous = nullptr;
            for (INode* n = m_FramePhysicsHead; n != nullptr; previous = n, n = n->m_NextFramePhysics)
                if (n == node)
                {
                    (previous != nullptr ? previous->m_NextFramePhysics : m_FramePhysicsHead) = n->m_NextFramePhysics;
                    if (m_FramePhysicsTail == node)
                        m_FramePhysicsTail = previous;
                    break;
                }
            node->m_NextFramePhysics = nullptr;
            node->m_FramePhysicsFlags = 0;
        }
    }
    ForgetExplodedNode(node);
    // The node's velocities go with it.
    if (node->m_ForceSlot != 0xFF)
    {
        SetNodeVelocity(node, Vector3(0.0f, 0.0f, 0.0f), true);
        SetNodeVelocity(node, Vector3(0.0f, 0.0f, 0.0f), false);
    }

    CancelNodeUpdate(node);
    if (m_UpdateList.m_Head != nullptr)
    {
        ListClass* link = &node->m_UpdateLink;
        if (link->m_Next != nullptr || link->m_Prev != nullptr || m_UpdateList.m_Head == link)
            m_UpdateList.Remove(link);
    }
    for (INode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        child->m_INodeFlags &= ~INode::NOTIFY_UPDATE;

    CriticalSectionGuard cull(m_CullLock);
    RemoveFromTree(nd->Item);
    ShadowInfo* shadow = nd->ShadowInfo;
    if (nd->Area != nullptr)
    {
        nd->Area->m_Lists[VisibleArea::LIST_NODES].Remove(&nd->AreaLink);
        if (shadow != nullptr && InList(nd->Area->m_Lists[VisibleArea::LIST_NODE_SHADOWS], shadow->AreaLink))
            nd->Area->m_Lists[VisibleArea::LIST_NODE_SHADOWS].Remove(&shadow->AreaLink);
    }
    for (ViewFrame& frame : m_ViewFrames)
    {
        frame.m_Visible.Remove(TERRVIS_NODE_CHANNEL, &nd->Item);
        if (shadow != nullptr)
            frame.m_Visible.Remove(TERRVIS_NODE_SHADOW_CHANNEL, &shadow->Item);
    }
    if (shadow != nullptr)
        GiveShadowBack(*this, shadow);
    m_RegisteredNodes.Remove(&nd->RegistryLink);
    *nd = NodeData{};
    m_NodeRecords.Release(nd);
    --m_NumNodes;
    node->m_World = nullptr;
    node->m_WorldData = nullptr;
}

void TerrainWorld::ReleaseRegisteredNodes()
{
    if (m_NumNodes == 0)
        return;
    LogWarning("WARNING: TerrainWorld::Shutdown() - %d node(s) still registered are let go", m_NumNodes);
    while (ListStruct* l = m_RegisteredNodes.BeginIt)
    {
        auto* nd = reinterpret_cast<NodeData*>(reinterpret_cast<uint8_t*>(l) - offsetof(NodeData, RegistryLink));
        RemoveNode(nd->Node);
    }
}

// ---- Changes ---------------------------------------------------------------------------------

void TerrainWorld::UpdateNodePlacement(INode* node, bool forced, bool moved)
{
    // A node reached through its parent leaves the update list too.
    ListClass* link = &node->m_UpdateLink;
    if (link->m_Next != nullptr || link->m_Prev != nullptr || m_UpdateList.m_Head == link)
        m_UpdateList.Remove(link);

    if (forced || (node->m_INodeFlags & INode::TRANSFORM_CHANGED) != 0)
    {
        node->TransformChanged(3);
        NodeData* nd = GetNodeData(node);
        TWORLD_REPORT_UNLESS(nd != nullptr, "nd");
        TWORLD_REPORT_UNLESS(node->m_World == this, "node->m_World==this");
        const bool nodeMoved = moved || (node->m_INodeFlags & INode::MOVED) != 0;
        if (nd != nullptr)
        {
            if (nodeMoved)
            {
                node->m_INodeFlags &= ~INode::MOVED;
                VisibleArea* area = FindPointArea(BoxCentre(node->m_WorldBox), kMaxNodeAreas);
                if (area != nd->Area && IsModelNode(*node))
                    SetNodeArea(area, node);
                else if (nd->Area == nullptr)
                {
                    TWorldListChange locks(*this);
                    RefileInTree(m_QuadTree, nd->Item);
                }
            }
            else if (nd->Area == nullptr)
            {
                TWorldListChange locks(*this);
                RefileInTree(m_QuadTree, nd->Item);
            }
            nd->State |= NodeData::STATE_CHANGED;
            if (ShadowInfo* shadow = nd->ShadowInfo)
            {
                const float extra = IsModelNode(*node) ? static_cast<VmfNode*>(node)->m_ShadowLength : 0.0f;
                TWorldListChange locks(*this);
                ComputeShadowBox(m_SunLightVector, node->m_WorldBox, shadow->Box, extra);
                if (nd->Area == nullptr)
                    RefileInTree(m_QuadTree, shadow->Item);
            }
        }
        // The children hang on this node: each follows its new world matrix, forced also when
        // this node was only queued, since its change moved every descendant.
        for (INode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            UpdateNodePlacement(child, true, nodeMoved);
    }
    else
    {
        for (INode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            if ((child->m_INodeFlags & INode::NOTIFY_UPDATE) != 0)
                UpdateNodePlacement(child, false, false);
    }
    node->m_INodeFlags &= ~INode::NOTIFY_UPDATE;
}

void TerrainWorld::NodeChanged(INode* node, uint32_t kind)
{
    NodeData* nd = GetNodeData(node);
    if (nd == nullptr)
        return;
    switch (kind)
    {
    case 1:
        nd->CollisionMask = node->m_TypeMask;
        nd->Item.m_Category = node->m_TypeMask;
        if (nd->ShadowInfo != nullptr)
            nd->ShadowInfo->Item.m_Category = node->m_TypeMask;
        break;
    case 2:
        UpdateNodePlacement(node, false, false);
        CancelNodeUpdate(node);
        break;
    case 256:
    {
        if (!IsModelNode(*node))
            break;
        auto* model = static_cast<VmfNode*>(node);
        TWorldListChange locks(*this);
        if (model->m_CastShadow != 0)
        {
            TWORLD_REPORT_UNLESS(model->HasModel(), "sn->GetModel().GetModel()");
            if (nd->ShadowInfo == nullptr)
                nd->ShadowInfo = TakeShadow(*this, *model);
            else
                ComputeShadowBox(m_SunLightVector, node->m_WorldBox, nd->ShadowInfo->Box, model->m_ShadowLength);
            ShadowInfo* shadow = nd->ShadowInfo;
            if (shadow == nullptr)
                break;
            nd->Item.m_Linked = &shadow->Item;
            // A record already filed keeps its place.
            if (nd->Area != nullptr)
            {
                if (!InList(nd->Area->m_Lists[VisibleArea::LIST_NODE_SHADOWS], shadow->AreaLink))
                    nd->Area->m_Lists[VisibleArea::LIST_NODE_SHADOWS].AddTail(&shadow->AreaLink);
            }
            else if (shadow->Item.m_Tree == nullptr)
                PlaceShadowInTree(*this, *nd, *model);
            else
                shadow->Item.m_Tree->UpdateData(&shadow->Item, true);
        }
        else if (ShadowInfo* shadow = nd->ShadowInfo)
        {
            if (nd->Area != nullptr && InList(nd->Area->m_Lists[VisibleArea::LIST_NODE_SHADOWS], shadow->AreaLink))
                nd->Area->m_Lists[VisibleArea::LIST_NODE_SHADOWS].Remove(&shadow->AreaLink);
            for (ViewFrame& frame : m_ViewFrames)
                frame.m_Visible.Remove(TERRVIS_NODE_SHADOW_CHANNEL, &shadow->Item);
            nd->Item.m_Linked = nullptr;
            nd->ShadowInfo = nullptr;
            GiveShadowBack(*this, shadow);
        }
        break;
    }
    default:
        break;
    }
}

// ---- Items of other scene objects ------------------------------------------------------------

// A scene object's item is filed in the room that holds its box's centre, or outdoors in the
// quad tree's channel of plain items; the traces read both.
void TerrainWorld::PlaceQNode(QTreeData* item, uint32_t flags)
{
    (void)flags;
    TWORLD_REPORT_UNLESS(item != nullptr, "qt");
    if (item == nullptr)
        return;
    item->m_VisBits = kPlainNodeCategory;
    item->m_VisChannel = TERRVIS_NODE_CHANNEL;
    VisibleArea* area = nullptr;
    if (item->m_WorldAABB != nullptr && m_QuadTree != nullptr)
        area = FindPointArea(BoxCentre(*item->m_WorldAABB), kMaxNodeAreas);
    TWorldListChange locks(*this);
    VisibleArea* holder = VisibleArea::HolderOf(*item);
    if (area != nullptr && area == holder)
        return;
    if (holder != nullptr)
        holder->RemoveObject(item);
    if (area != nullptr && item->m_Linked == nullptr)
    {
        RemoveFromTree(*item);
        area->AddObject(item);
        return;
    }
    if (item->m_Tree != nullptr)
    {
        item->m_Tree->UpdateData(item, true);
        return;
    }
    if (m_QuadTree == nullptr || item->m_WorldAABB == nullptr || !m_QuadTree->AddData(item, kPlainTreeChannel, true))
        LogWarning("WARNING: Failed to place qnode <0x%" PRIXPTR "> in tree", uintptr_t(item));
}

void TerrainWorld::RemoveQNode(QTreeData* item)
{
    if (item == nullptr)
        return;
    TWorldListChange locks(*this);
    if (VisibleArea* holder = VisibleArea::HolderOf(*item))
        holder->RemoveObject(item);
    RemoveFromTree(*item);
    for (ViewFrame& frame : m_ViewFrames)
        frame.m_Visible.Remove(TERRVIS_NODE_CHANNEL, item);
}

} // namespace Vesk
