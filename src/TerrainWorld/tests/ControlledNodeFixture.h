// A falling-crate world with one model node in its hall that a controller of type C moves: the
// controller is given to the node through the world, and taken back before the node goes.
#pragma once

#include <memory>

#include "World/VmfNode.h"
#include "FallingCrateFixture.h"

namespace Vesk::test
{

template <class C> class ControlledNodeTest : public FallingCrateTest
{
protected:
    void TearDown() override
    {
        if (m_Controller != nullptr && m_Node != nullptr)
            m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, m_Controller.get());
        if (m_Node != nullptr)
            m_World->RemoveNode(m_Node.get());
        FallingCrateTest::TearDown();
    }
    // A node of the half size at the position, added to the world, then given the controller.
    C& Attach(std::unique_ptr<C> controller, const Vector3& position, const Vector3& half)
    {
        m_Controller = std::move(controller);
        m_Node = std::make_unique<VmfNode>();
        const Box3 box{half * -1.0f, half};
        m_Node->SetLocalBox(&box);
        m_Node->m_Position = position;
        m_Node->UpdateLocalTransform();
        m_Node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        m_Node->TransformChanged(3);
        m_Node->m_TypeMask = 2;
        m_World->AddNode(m_Node.get(), 0);
        m_World->SetNodeController_Impl(0, m_Node.get(), m_Controller.get(), nullptr);
        return *m_Controller;
    }

    std::unique_ptr<VmfNode> m_Node;
    std::unique_ptr<C> m_Controller;
};

} // namespace Vesk::test
