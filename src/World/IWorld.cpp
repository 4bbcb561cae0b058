#include "World/IWorld.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "World/INode.h"
#include "World/SimpleWorld.h"

namespace Vesk
{

namespace
{
// The small world stands in for the terrain world as the default world until that exists.
class SimpleWorldCreator final : public WorldCreator
{
public:
    constexpr SimpleWorldCreator() = default;
    IWorld* Create() override { return new SimpleWorld(); }
    const char* GetName() const override { return "SimpleWorld"; }
};
SimpleWorldCreator s_SimpleWorldCreator;
} // namespace

WorldCreator* g_DefaultWorldCreator = &s_SimpleWorldCreator;

IWorld::~IWorld() = default;

// Without a render server (a headless run) only the models are kept.
void IWorld::KeepStatics()
{
    if (g_pRenderSg != nullptr)
        g_pRenderSg->HoldAllTextures();
    VmfModelRef::KeepModels(1);
}

void IWorld::DropStatics()
{
    if (g_pRenderSg != nullptr)
        g_pRenderSg->ReleaseHeldTextures();
    VmfModelRef::KeepModels(-1);
}

void IWorld::GetObjectVelocity(WorldObject object, Vector3* vel)
{
    (void)object;
    VESK_ASSERT_TEXT(vel != nullptr, "vel != NULL");
    if (vel != nullptr)
        *vel = Vector3(0.0f, 0.0f, 0.0f);
}

void IWorld::GetObjectExtraVelocity(WorldObject object, Vector3* vel)
{
    (void)object;
    VESK_ASSERT_TEXT(vel != nullptr, "vel != NULL");
    if (vel != nullptr)
        *vel = Vector3(0.0f, 0.0f, 0.0f);
}

void IWorld::GetObjectController(WorldObject object, INodeController** ctrl)
{
    (void)object;
    VESK_ASSERT_TEXT(ctrl != nullptr, "ctrl != NULL");
    if (ctrl != nullptr)
        *ctrl = nullptr;
}

void IWorld::QueueNodeUpdate(INode* node, uint32_t moved)
{
    while (node != nullptr)
    {
        VESK_ASSERT_TEXT((node->m_INodeFlags & INode::NOTIFY_UPDATE) == 0,
                         "(node->m_INodeFlags & INode::NOTIFY_UPDATE) == 0");
        node->m_INodeFlags |= INode::NOTIFY_UPDATE;
        if (moved & 1)
            node->m_INodeFlags |= INode::MOVED;
        INode* parent = node->m_ParentNode;
        // The walk stops at a root, at a queued parent, or at a parent in no world: the node just
        // marked is the one the update will reach first, so it goes into the list. Below a parent
        // in no world too: left flagged but listed nowhere, no update would reach it and, being
        // flagged, it could never be queued again.
        if (parent == nullptr || (parent->m_INodeFlags & INode::NOTIFY_UPDATE) || parent->m_World == nullptr)
        {
            node->m_UpdateLink.m_Owner = node;
            m_UpdateList.AddTail(&node->m_UpdateLink);
            return;
        }
        node = parent;
    }
}

void IWorld::CancelNodeUpdate(INode* node)
{
    VESK_ASSERT(node);
    if (node == nullptr || !(node->m_INodeFlags & INode::NOTIFY_UPDATE))
        return;
    // Whatever is listed leaves the list, a node with a parent as well: a node whose parent is in
    // no world is listed itself (QueueNodeUpdate).
    ListClass* link = &node->m_UpdateLink;
    if (link->m_Next != nullptr || link->m_Prev != nullptr || m_UpdateList.m_Head == link)
        m_UpdateList.Remove(link);
    node->m_INodeFlags &= ~INode::NOTIFY_UPDATE;
}

void IWorld::AdvanceFrame()
{
    if (++m_FrameCounter == 0xFFFFFFFFu)
        ResetFrameCounter();
}

WorldCreator* GetDefaultWorldCreator()
{
    return g_DefaultWorldCreator;
}

IWorld* CreateWorld()
{
    WorldCreator* creator = GetDefaultWorldCreator();
    // A failed assertion ends the process; a missing creator is a warning and a null world, which
    // the level answers by failing its load.
    if (creator == nullptr)
    {
        LogWarning("WARNING: CreateWorld() - no default world creator (g_DefaultWorldCreator)");
        return nullptr;
    }
    return creator->Create();
}

} // namespace Vesk
