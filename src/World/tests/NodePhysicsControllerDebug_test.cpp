// The node physics controllers' overlay: controllers join it while they live, and while its
// switch is on each one with a node writes its state words at the node and offers the overlay's
// modifiers; switching it on changes no controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderSystem/tests/RenderTestSupport.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"

namespace Vesk::test
{
namespace
{

using NodeOverlay = TDebugOutput<NodePhysicsController>;

// Compares addresses and does not dereference c, so it can be asked about a controller that has
// already been destroyed.
bool Registered(const NodeOverlay& overlay, const NodePhysicsController* c)
{
    for (const NodePhysicsController* o : overlay.GetObjects())
        if (o == c)
            return true;
    return false;
}

// Holds the overlay and its switch, both looked up once the render server has started, and a
// device that collects what the overlay prints. The tests then work on the collected messages and
// modifiers.
class NodeOverlayTest : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        RenderTest::ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        m_Overlay = GetNodePhysicsControllerOutput();
        ASSERT_NE(m_Overlay, nullptr);
        m_Switch = ConVar::Find("ph_draw_node_physics_controller");
        ASSERT_NE(m_Switch, nullptr);
    }
    void TearDown() override
    {
        // The switch is found by name and not owned by the fixture, so a test that left it on
        // would break the next one that expects it off by default.
        m_Switch->SetBool(false);
        RenderTest::ServerTest::TearDown();
    }
    // The texts of the messages with the controllers' tag.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        const auto& messages = m_Device.GetMessages();
        for (uint32_t i = 0; i < messages.Size(); ++i)
            if (messages[i].tag == "NodePhysicsController")
                out.push_back(messages[i].text);
        return out;
    }
    void Print()
    {
        // Emptied first, so that Texts sees the output of this one Print and not messages left
        // from an earlier one.
        m_Device.Clear();
        m_Overlay->Print(g_pRenderSg, &m_Device);
    }

    NodeOverlay* m_Overlay = nullptr;
    ConVar* m_Switch = nullptr;
    DebugOutputDevice m_Device;
};

TEST_F(NodeOverlayTest, ControllersJoinTheOverlayWhileTheyLive)
{
    EXPECT_FALSE(m_Switch->GetBool()) << "off by default";
    const NodePhysicsController* gone = nullptr;
    {
        NodePhysicsController c;
        // The address is kept beyond the controller's life for comparison only.
        gone = &c;
        EXPECT_TRUE(Registered(*m_Overlay, &c));
    }
    EXPECT_FALSE(Registered(*m_Overlay, gone));
}

TEST_F(NodeOverlayTest, WhileOnEachControllerWithANodeWritesItsStateAtTheNode)
{
    VmfNode node;
    node.m_Position = Vector3(3, 1, -2);
    // The position is set before the local transform is rebuilt from it, and the flag is raised
    // before TransformChanged runs.
    node.UpdateLocalTransform();
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node.TransformChanged(3);
    // The second controller gets no node. It has to stay silent, or the exact list of texts below
    // would grow.
    NodePhysicsController c, loose;
    c.SetNode(&node);
    c.SetSize({0.4f, 0.9f, 0.4f}, 0.4f, nullptr, true);
    c.m_StuckTime = 0.25f;
    // The flags are added to those set by the constructor. Their order here differs from the
    // printed one, so the expected list shows that the overlay uses its own order.
    c.m_Flags |= NodePhysicsFlags::StandingGround | NodePhysicsFlags::DisabledDynamicCollider |
                 NodePhysicsFlags::SimulateDisabled;

    Print();
    EXPECT_TRUE(Texts().empty()) << "the switch is off";

    m_Switch->SetBool(true);
    Print();
    const std::vector<std::string> expected = {"dynamic block time: 0.250", "SimulateDisabled", "StandingGround",
                                               "DisabledDynamicCollider"};
    // Comparing whole vectors checks the number and the order of the texts too. A stuck time of
    // 0.25 is printed with three decimals.
    EXPECT_EQ(Texts(), expected) << "one controller has a node, the words in their order";
    const auto& messages = m_Device.GetMessages();
    ASSERT_GT(messages.Size(), 0u);
    // Only the placed bits are compared, so other bits in the flags do not matter.
    EXPECT_EQ(messages[0].flags & DebugOutputDevice::Message::kPlaced, DebugOutputDevice::Message::kPlaced);
    EXPECT_FLOAT_EQ(messages[0].position[0], 3.0f);
    // The node stands at y = 1 and the text appears 5 above it, while x and z are the node's own.
    EXPECT_FLOAT_EQ(messages[0].position[1], 6.0f);
    EXPECT_FLOAT_EQ(messages[0].position[2], -2.0f);
    EXPECT_EQ(messages[0].color, 0xFFFFFFFFu);
    for (const char* name : {"DrawEllipsoid", "DrawTriangles", "DrawCylinder", "DrawBBox", "PressizeTesting",
                             "ExTestSphereRadius"})
        EXPECT_NE(m_Device.FindModificator(name), nullptr) << name;
    const DebugOutputDevice::Modificator* radius = m_Device.FindModificator("ExTestSphereRadius");
    ASSERT_NE(radius, nullptr);
    EXPECT_FLOAT_EQ(radius->modifier->GetMax(), 7.0f);
    radius->modifier->SetFloat(1.5f);
    EXPECT_FLOAT_EQ(c.m_ExTestSphereRadius, 1.5f) << "the modifier is bound to the controller";
}

TEST_F(NodeOverlayTest, OnlyAChangeOfThePreciseTestSwitchReachesTheControllers)
{
    VmfNode node;
    NodePhysicsController player;
    player.SetNode(&node);
    // The flag is set directly on the controller, so the first Print with the switch on must not
    // overwrite it with the overlay's own value.
    player.m_Flags |= NodePhysicsFlags::PressizeTesting;
    m_Switch->SetBool(true);
    Print();
    EXPECT_NE(player.m_Flags & NodePhysicsFlags::PressizeTesting, 0u) << "switching the overlay on keeps it";

    const DebugOutputDevice::Modificator* precise = m_Device.FindModificator("PressizeTesting");
    ASSERT_NE(precise, nullptr);
    // The controller already has the flag, so this changes nothing on it, but it gives the later 0
    // a value to differ from.
    precise->modifier->SetInt(1);
    Print();
    EXPECT_NE(player.m_Flags & NodePhysicsFlags::PressizeTesting, 0u);
    // Looked up again because Print clears the device first, so the pointer from the earlier Print
    // is not relied on.
    precise = m_Device.FindModificator("PressizeTesting");
    ASSERT_NE(precise, nullptr);
    precise->modifier->SetInt(0);
    // The new value reaches the controller during a Print, so the flag is checked only after this
    // call.
    Print();
    EXPECT_EQ(player.m_Flags & NodePhysicsFlags::PressizeTesting, 0u) << "switched off through the overlay";
}

} // namespace
} // namespace Vesk::test
