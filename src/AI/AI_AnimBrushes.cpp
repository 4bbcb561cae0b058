// Brushes lent to NPCs while they play, level objects, chairs and the configurator's save.
#include "AI/AI_AnimationConfigurator.h"

#include "World/VmfNode.h"

namespace Vesk::kavrel::ai
{

bool AnimationConfigurator::DynamicWorldNode::Connect()
{
    return false; // not yet
}

void AnimationConfigurator::DynamicWorldNode::Disconnect() {}

void AnimationConfigurator::DynamicWorldNode::SetupCollisionBox() {}

int32_t AnimationConfigurator::ConnectBrushes(const AnimCommand&, BrushAttachment*)
{
    return 0; // not yet
}

void AnimationConfigurator::ReleaseBrushes(INode* const*, uint32_t, bool) {}

bool AnimationConfigurator::IsConnectedNode(const INode* node) const
{
    for (const VmfNode* connected : m_ConnectedNodes)
        if (static_cast<const INode*>(connected) == node)
            return true;
    return false;
}

const AnimationConfigurator::ChairInfo* AnimationConfigurator::FindChair(const char*) const
{
    return nullptr; // not yet
}

IWorld* AnimationConfigurator::GetWorld() const
{
    return m_WorldOverride;
}

void AnimationConfigurator::LoadChairs(const char*) {}

bool AnimationConfigurator::Save(ISave*)
{
    return false; // not yet
}

bool AnimationConfigurator::Load(ILoad*)
{
    return false; // not yet
}

uint32_t GetBrushNodesInUse()
{
    return 0;
}

} // namespace Vesk::kavrel::ai
