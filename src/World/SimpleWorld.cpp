/*
 * Keeps scene nodes in a quad tree, updates the queued ones and draws the models that survive
 * culling. AddNode ties a node to a Record: the node's m_WorldData points to it, and the tree item
 * inside it points back through m_Owner. Update drains the queue through UpdateNode, which
 * refreshes a node and its children and hands new boxes to the tree by way of Place. Render
 * collects the visible items, builds the frame's occluders from them, tests each model against
 * these and passes the rest to Draw. Initialize has to come before the first AddNode, since nodes
 * enter the tree only once it has a root.
 */
#include "World/SimpleWorld.h"

#include <algorithm>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "MeshSystem/VmfModelRef.h"
#include "MeshSystem/VmfOccluder.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/BoxTransform.h"
#include "Visibility/Camera.h"
#include "World/INodeAnimationController.h"
#include "World/VmfNode.h"

namespace Vesk
{

namespace
{
constexpr int32_t kCullColumn = 0;
constexpr int32_t kNodeChannel = 0;
constexpr int32_t kVisibleCapacity = 4096;
} // namespace

// Only stores the tree's dimensions; Initialize creates the tree.
SimpleWorld::SimpleWorld(float width, float length, float minY, float maxY, int32_t grid)
    : m_Width(width), m_Length(length), m_MinY(minY), m_MaxY(maxY), m_Grid(grid)
{
    m_Sun.Type = Light::DIRECTIONAL;
    m_Sun.Position[0] = 0.4f;
    m_Sun.Position[1] = -0.8f;
    m_Sun.Position[2] = 0.45f;
    m_Sun.Specular[0] = m_Sun.Specular[1] = m_Sun.Specular[2] = 0.5f;
    // The light list points at members of this object, so a plain copy of the world would still
    // refer to the first one's sun.
    m_Lights.Lights[0] = &m_Sun;
    m_Lights.NumLights = 1;
    m_Lights.Colors = &m_SunColor;
    m_Lights.Attenuation = &m_SunAttenuation;
}

// A null colour keeps the current one. The values take effect at the next Draw.
void SimpleWorld::SetFog(float start, float end, const float* color)
{
    m_FogStart = start;
    m_FogEnd = end;
    if (color != nullptr)
        std::copy(color, color + 3, m_FogColor);
}

SimpleWorld::~SimpleWorld()
{
    Shutdown();
}

bool SimpleWorld::Initialize()
{
    if (!m_Tree.CreateTree(m_Width, m_Length, m_MinY, m_MaxY, m_Grid))
        return false;
    m_Visible.SetChannelSize(kVisibleCapacity);
    return true;
}

// Each RemoveNode erases its record, which is what ends the loop. The nodes must still be alive
// and still have this world in m_World. They are released, not deleted.
void SimpleWorld::Shutdown()
{
    while (!m_Records.empty())
        RemoveNode(m_Records.back()->Node);
}

// Option 0 is the one kept: nonzero turns occlusion culling on. Others are ignored and read back
// as 0.
void SimpleWorld::SetCullOption(int32_t which, int32_t value)
{
    if (which == 0)
        m_UseOcclusion = value;
}

int32_t SimpleWorld::GetCullOption(int32_t which)
{
    return which == 0 ? m_UseOcclusion : 0;
}

// A node belongs to one world at a time, so a node that already has one is refused with a warning.
void SimpleWorld::AddNode(INode* node, uint32_t flags)
{
    (void)flags;
    if (node == nullptr || node->m_World != nullptr)
    {
        LogWarning("WARNING: SimpleWorld::AddNode() refused a node %s",
                   node == nullptr ? "(null)" : "in a world");
        return;
    }
    auto* record = new Record();
    record->Node = node;
    // Serials start at 1 and are not given back on removal. Occluders carry the serial of their
    // node, which lets Occluded leave out a model's own.
    record->Serial = m_NextSerial++;
    record->Item.m_Owner = record;
    // The item refers to the node's live box, but the tree still has to be told of changes through
    // Place.
    record->Item.m_WorldAABB = &node->m_WorldBox;
    record->Item.m_Category = node->m_TypeMask;
    // Channel 1 holds model nodes and channel 0 everything else. Render casts the items of channel
    // 1 to VmfNode on the strength of this.
    record->Item.m_VisChannel = node->IsClassID(NODE_CLASSID_VMF) ? 1u : 0u;
    record->Item.m_VisBits = 1;
    m_Records.push_back(record);
    node->m_World = this;
    node->m_WorldData = record;
    ++m_NumNodes;
    if (m_Tree.GetRoot() != nullptr)
        m_Tree.AddData(&record->Item, kNodeChannel, true);
}

// Parent first, then the whole subtree below it.
void SimpleWorld::CancelTree(INode* node)
{
    CancelNodeUpdate(node);
    for (INode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        CancelTree(child);
}

void SimpleWorld::RemoveNode(INode* node)
{
    if (node == nullptr || node->m_World != this)
        return;
    CancelTree(node);
    auto* record = static_cast<Record*>(node->m_WorldData);
    // The tree holds a pointer to the item inside the record, so the item leaves the tree before
    // the record is deleted.
    if (record->Item.m_Tree != nullptr)
        m_Tree.RemoveData(&record->Item, true);
    m_Records.erase(std::find(m_Records.begin(), m_Records.end(), record));
    delete record;
    node->m_World = nullptr;
    node->m_WorldData = nullptr;
    --m_NumNodes;
}

// The world check matters because UpdateNode walks down to children, which need not have been
// added to this world.
void SimpleWorld::Place(INode* node)
{
    if (node->m_World != this)
        return;
    auto* record = static_cast<Record*>(node->m_WorldData);
    record->Item.m_Category = node->m_TypeMask;
    if (m_Tree.GetRoot() != nullptr)
        m_Tree.UpdateData(&record->Item, true);
}

// Kind 1 copies a changed type mask into the tree item; kind 2 updates the node at once.
void SimpleWorld::NodeChanged(INode* node, uint32_t kind)
{
    VESK_ASSERT_TEXT(node != nullptr && node->m_World == this, "node->m_World==this");
    if (node == nullptr || node->m_World != this)
        return;
    if (kind == 1)
        static_cast<Record*>(node->m_WorldData)->Item.m_Category = node->m_TypeMask;
    else if (kind == 2)
    {
        // Off the queue first, so that the next Update doesn't process the same change again.
        CancelNodeUpdate(node);
        UpdateNode(node, false, false);
    }
    // Kind 256 (shadow casting): this world keeps no shadow records.
}

// forced means the parent's transform changed and moved that the parent moved. Both pass down, so
// a child with no flags of its own still follows a parent that turned.
void SimpleWorld::UpdateNode(INode* node, bool forced, bool moved)
{
    // A child queued on its own is reached here through its parent: it leaves the list too.
    ListClass* link = &node->m_UpdateLink;
    // A link that is alone in the list has neither neighbour; only the head comparison shows that
    // it is queued.
    if (link->m_Next != nullptr || link->m_Prev != nullptr || m_UpdateList.m_Head == link)
        m_UpdateList.Remove(link);
    const bool changed = forced || (node->m_INodeFlags & INode::TRANSFORM_CHANGED);
    if (changed)
    {
        // 3 asks for both the world matrix from the parent and the world box, which Place needs to
        // be current.
        node->TransformChanged(3);
        node->m_INodeFlags &= ~INode::TRANSFORM_CHANGED;
    }
    moved = moved || (node->m_INodeFlags & INode::MOVED);
    if (moved)
        node->m_INodeFlags &= ~INode::MOVED;
    // A changed transform gave the node a new box: the tree takes it even when the node did not
    // move (a turn in place), since its cells keep copies of the boxes.
    if (moved || changed)
        Place(node);
    for (INode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    {
        if (changed || (child->m_INodeFlags & INode::NOTIFY_UPDATE))
            UpdateNode(child, changed, moved);
    }
    node->m_INodeFlags &= ~INode::NOTIFY_UPDATE;
}

// Only bit 2 does work here, the update of queued nodes.
void SimpleWorld::Update(float time, float frameTime, uint32_t flags)
{
    (void)time;
    (void)frameTime;
    // Flags 1 (physics) and 4 (gusts): this world has neither.
    if (!(flags & 2))
        return;
    // Takes the head afresh each time: UpdateNode also unlinks queued children, so a saved next
    // pointer could go stale.
    while (m_UpdateList.m_Head != nullptr)
    {
        INode* node = static_cast<INodeLink*>(m_UpdateList.m_Head)->m_Owner;
        m_UpdateList.Remove(m_UpdateList.m_Head);
        UpdateNode(node, false, false);
    }
}

bool SimpleWorld::Occluded(VmfNode* node)
{
    if (!m_UseOcclusion || m_Occlusion.GetNumOccluders() == 0)
        return false;
    // The skip owner must be set before the query, or a model could be hidden by its own
    // occluders.
    m_Occlusion.SetSkipOwner(static_cast<Record*>(node->m_WorldData)->Serial);
    return m_Occlusion.IsBoxOccluded(node->m_WorldBox);
}

// Advances the frame counter and clears the last results even when there is no camera or tree to
// draw with.
void SimpleWorld::Render(float time, float frameTime, Camera* camera, uint32_t reserved)
{
    (void)reserved;
    AdvanceFrame();
    m_Stats = FrameStats();
    m_Stats.Nodes = m_NumNodes;
    m_Drawn.clear();
    if (camera == nullptr || m_Tree.GetRoot() == nullptr)
        return;
    m_Visible.ResetCounts();
    m_Tree.BeginMark(kCullColumn);
    m_Tree.CollectVisible(camera, &m_Visible, 0xFFFFFFFFu, kNodeChannel, kNodeChannel + 1, kCullColumn);

    // The occluders of the visible models, in world space.
    m_Occlusion.BeginOccludersList(camera);
    const int32_t numModels = m_Visible.GetCount(1);
    QTreeData* const* models = m_Visible.GetItems(1);
    // Counts the occluders of hidden models too, so the boxes filled below can't outnumber those
    // reserved.
    int32_t needed = 0;
    for (int32_t i = 0; i < numModels; ++i)
    {
        auto* node = static_cast<VmfNode*>(static_cast<Record*>(models[i]->m_Owner)->Node);
        if (const VmfModelRef* model = node->GetModel().GetModel())
            needed += model->GetNumOccluders();
    }
    m_OccluderBoxes.resize(size_t(needed)); // sized before any box is pointed at
    int32_t used = 0;
    for (int32_t i = 0; m_UseOcclusion && i < numModels; ++i)
    {
        auto* record = static_cast<Record*>(models[i]->m_Owner);
        auto* node = static_cast<VmfNode*>(record->Node);
        const VmfModelRef* model = node->GetModel().GetModel();
        if (model == nullptr || (node->m_INodeFlags & INode::HIDDEN))
            continue;
        for (int32_t k = 0; k < model->GetNumOccluders(); ++k)
        {
            const VmfOccluder* occluder = model->GetOccluder(k);
            Box3& box = m_OccluderBoxes[size_t(used++)];
            TransformBox(occluder->m_Bounds, node->GetWorldMatrix(), box);
            m_Occlusion.AddOccluder(occluder, &node->GetWorldMatrix(), &box, nullptr, record->Serial);
        }
    }
    m_Stats.Occluders = m_Occlusion.EndOccludersList();
    m_Occlusion.TransformPlanesToWorld();

    for (int32_t channel = 0; channel < 2; ++channel)
    {
        const int32_t n = m_Visible.GetCount(channel);
        QTreeData* const* items = m_Visible.GetItems(channel);
        for (int32_t i = 0; i < n; ++i)
        {
            INode* node = static_cast<Record*>(items[i]->m_Owner)->Node;
            if (node->m_INodeFlags & INode::HIDDEN)
                continue;
            // Hidden nodes were skipped above, so they end up in Culled: of 10 nodes with 6 in
            // view, one of them hidden, Visible is 5 and Culled is 5.
            ++m_Stats.Visible;
            if (channel != 1)
                continue;
            auto* model = static_cast<VmfNode*>(node);
            if (Occluded(model))
            {
                ++m_Stats.Occluded;
                continue;
            }
            model->SetDrawFrame(m_FrameCounter);
            // A drawn node's animation poses it once for the frame.
            if (auto* animation = dynamic_cast<INodeAnimationController*>(model->m_AnimationController))
                animation->RunForFrame(m_FrameCounter, frameTime);
            ++m_Stats.Drawn;
            m_Drawn.push_back(model);
        }
    }
    m_Stats.Culled = m_Stats.Nodes - m_Stats.Visible;
    if (m_Stats.Culled < 0)
        m_Stats.Culled = 0;
    Draw(time, camera, m_Drawn);
}

// Without a render manager nothing is drawn and Queued stays 0.
void SimpleWorld::Draw(float time, Camera* camera, const std::vector<VmfNode*>& nodes)
{
    RenderManager* manager = g_pRenderSg != nullptr ? g_pRenderSg->GetRenderManager() : nullptr;
    if (manager == nullptr)
        return;
    manager->Clear();
    manager->SetCamera(&camera->GetView(), &camera->GetProjection(), nullptr);
    // Kept in a member because the manager stores a pointer to it.
    m_Eye = camera->GetPosition();
    manager->m_CameraPosition = &m_Eye;
    manager->SetFog(m_FogStart, m_FogEnd, 1.0f);
    manager->SetFogColor(m_FogColor);
    manager->m_AmbientColor = ShaderVector{{0.35f, 0.35f, 0.4f, 1.0f}};
    // The same ambient colour in bytes: 0.35 * 255 gives 89 (0x59) and 0.4 * 255 gives 102 (0x66).
    manager->m_AmbientPacked = 0xFF595966u;
    manager->m_LightList = &m_Lights;
    manager->m_AnimTime = time;
    ModelRenderParams params;
    for (VmfNode* node : nodes)
    {
        if (node->GetModel().GetModel() == nullptr)
            continue;
        manager->AddModelContext(&node->GetModel(), params, nullptr, 0);
        ++m_Stats.Queued;
    }
    manager->SortScenePipelines();
    manager->Render(PIPELINE_ALL);
    // The manager would otherwise keep pointers into this world after the frame.
    manager->m_LightList = nullptr;
    manager->m_CameraPosition = nullptr;
    // The fixed-function draws leave their world transform behind.
    g_pRenderSg->SetTransform(D3DTS_WORLD, nullptr);
}

} // namespace Vesk
