// The script table "node" from real scripts: placement, rotation from degrees, attaching by
// name, directions, invalidating transforms (queued or at once), argument checks that stop the
// call, and pointers that are no nodes.
#include "Script/tests/ScriptHostFixture.h"
#include "World/IWorld.h"
#include "World/tests/WorldTestSupport.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vesk
{
namespace
{

// Runs short script texts against two nodes held by the fixture and checks the C++ side
// afterwards, since the scripts assert nothing themselves. SetUp registers the script functions
// and binds the names a, b and fake to addresses of fixture members; a test then calls Run and
// reads the nodes' fields. Script errors show up as texts in m_Out, while engine warnings go to a
// LogLines capture. The world is initialized before each test, but a node is part of it only once
// a test adds it, and the queueing test depends on that difference.
struct Physics : INodeController
{
    Vector3 told{0, 0, 0};
    void SetPosition(const Vector3& p) override { told = p; }
};

// A node whose attach point "grip" is 4; it answers 7 for an empty name, which the script never
// asks about.
struct GripNode : INode
{
    // The 7 is a marker: if AttachNode passed an empty name down to here, b would end up with
    // attach point 7 instead of the -1 the test expects.
    int32_t FindAttachPoint(const char* name) override
    {
        return std::strcmp(name, "grip") == 0 ? 4 : (name[0] == '\0' ? 7 : -1);
    }
    // m[3] is the translation row, so code 4 raises the point one unit along y; other codes give
    // the plain world matrix.
    void GetAttachTransform(int32_t code, Matrix4& out) override
    {
        out = GetWorldMatrix();
        if (code == 4)
            out.m[3][1] += 1.0f;
    }
};

class NodeScriptTest : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        IScriptRegistrator::RegisterAll(&Mgr());
        ASSERT_TRUE(m_World.Initialize());
        Mgr().SetUserData("a", &m_A);
        Mgr().SetUserData("b", &m_B);
        Mgr().SetUserData("fake", &m_NotANode);
    }
    void TearDown() override
    {
        m_World.Shutdown();
        ScriptHostTest::TearDown();
    }
    void Run(const char* text) { Mgr().RunString(text, false); }

    SimpleWorld m_World{2048.0f, 2048.0f, -512.0f, 512.0f, 16};
    GripNode m_A;
    INode m_B;
    // Eight zeroed words handed out as if they were a node; the refusal test reads the first to
    // see that no position was written there.
    uint32_t m_NotANode[8] = {};
};

TEST_F(NodeScriptTest, PlacementThroughTheTable)
{
    Physics physics;
    m_A.SetController(0, &physics, false);
    // The three results of GetPosition go back in reverse, so (3, 2, 1) on b shows that each value
    // came through in its own place.
    Run("node.SetPosition(a, 1, 2, 3)\n"
        "local x, y, z = node.GetPosition(a)\n"
        "node.SetPosition(b, z, y, x)\n"
        "node.SetRotation(b, 90, 0, 0)\n");
    EXPECT_EQ(m_A.m_Position, Vector3(1, 2, 3));
    EXPECT_EQ(physics.told, Vector3(1, 2, 3)) << "the physics controller hears of the position";
    EXPECT_EQ(m_B.m_Position, Vector3(3, 2, 1));
    // A turn of 90 degrees about x has a half angle of 45 degrees, 0.785398 radians, whose sine is
    // x and cosine w.
    EXPECT_NEAR(m_B.m_Rotation.x, std::sin(0.785398f), 1e-6f);
    EXPECT_NEAR(m_B.m_Rotation.w, std::cos(0.785398f), 1e-6f);
    EXPECT_TRUE(m_Out.m_Texts.empty()) << m_Out.All();
}

TEST_F(NodeScriptTest, AttachingByNameAndDirections)
{
    test::Place(m_A, {0, 0, 0}, {0, 90, 0});
    Run("node.AttachNode(a, b, 'grip')");
    ASSERT_EQ(m_B.GetParent(), &m_A);
    EXPECT_EQ(m_B.GetAttachPoint(), 4);
    // b is let go before it is hung again without a point. The last call tries to hang a on
    // itself, which must leave b's link as it was.
    Run("node.DeattachNode(b)\nnode.AttachNode(a, b, '')\nnode.AttachNode(a, a, '')");
    EXPECT_EQ(m_B.GetAttachPoint(), -1);
    // b's position carries the script's values out to C++: the direction is written there and read
    // back below.
    Run("node.DeattachNode(b)\n"
        "local x, y, z = node.GetDirection(a)\n"
        "node.SetPosition(b, x, y, z)\n");
    EXPECT_NEAR(m_B.m_Position.x, 1.0f, 1e-5f) << "a quarter turn about y looks along +x";
    Run("local x, y, z = node.GetLeftVector(a)\nnode.SetPosition(b, x, y, z)\n");
    EXPECT_NEAR(m_B.m_Position.z, -1.0f, 1e-5f);
}

TEST_F(NodeScriptTest, InvalidateTransformsQueuesOrUpdatesAtOnce)
{
    // A turn about x leaves m[0][0] at 1, so an applied scale of 2 would show there as 2, while
    // m[1][1] becomes the cosine of 90 degrees, 0.
    m_A.m_Scale = Vector3(2, 2, 2);
    m_A.m_Position = Vector3(5, 0, 0);
    m_A.m_Rotation = NodeRotationFromDegrees(90, 0, 0);
    Run("node.InvalidateTransforms(a)");
    EXPECT_EQ(m_A.m_LocalMatrix.m[0][0], 1.0f) << "the scale is not applied";
    EXPECT_NEAR(m_A.m_LocalMatrix.m[1][1], 0.0f, 1e-6f) << "the rotation is";
    // The sign depends on the matrix convention, so the magnitude alone is checked.
    EXPECT_NEAR(std::fabs(m_A.m_LocalMatrix.m[1][2]), 1.0f, 1e-6f);
    EXPECT_EQ(m_A.m_LocalMatrix.GetTranslation(), Vector3(5, 0, 0));
    EXPECT_TRUE(m_A.GetFlags() & INode::TRANSFORM_CHANGED);
    EXPECT_FALSE(m_A.GetFlags() & INode::NOTIFY_UPDATE) << "outside a world nothing is queued";

    m_World.AddNode(&m_A, 0);
    Run("node.InvalidateTransforms(a, false)");
    EXPECT_TRUE(m_A.GetFlags() & INode::NOTIFY_UPDATE);
    EXPECT_TRUE(m_A.GetFlags() & INode::MOVED) << "queued as moved";
    // Works off the queued update first, so that the empty list and cleared flags below speak for
    // the call with true.
    m_World.Update(0, 0, 2);
    Run("node.InvalidateTransforms(a, true)");
    EXPECT_EQ(m_A.GetFlags() & (INode::NOTIFY_UPDATE | INode::TRANSFORM_CHANGED | INode::MOVED), 0u)
        << "updated at once";
    EXPECT_TRUE(m_World.GetUpdateList().IsEmpty());
    m_World.RemoveNode(&m_A);
}

// A mismatch is reported and the call goes on with what the reads give: a text reads as 0, a
// missing number as 0, a number where a node goes names none.
TEST_F(NodeScriptTest, BadArgumentsAreReportedAndTheCallGoesOn)
{
    struct Case
    {
        const char* script;
        const char* function;
        Vector3 position;
        // Whether TRANSFORM_CHANGED is set afterwards. The failed SetPosition writes the position
        // yet leaves the flag clear.
        bool transformed;
    };
    const Case cases[] = {
        {"node.SetPosition(a, 'x', 2)", "node.SetPosition", Vector3(0, 2, 0), false},
        {"node.SetRotation(a, 1, 2)", "node.SetRotation", Vector3(9, 9, 9), false},
        {"node.AttachNode(a, 7, '')", "node.AttachNode", Vector3(9, 9, 9), false},
        {"node.InvalidateTransforms(a, 1, 2)", "node.InvalidateTransforms", Vector3(9, 9, 9), true},
        {"node.DeattachNode()", "node.DeattachNode", Vector3(9, 9, 9), false},
    };
    for (const Case& c : cases)
    {
        m_Out.m_Texts.clear();
        // The nines tell a position nobody touched from one written with zeros, as in the first
        // row, where 'x', 2 and nothing give (0, 2, 0).
        m_A.m_Position = Vector3(9, 9, 9);
        // Clears what an earlier row left, or the flag set by InvalidateTransforms would show in
        // the DeattachNode row.
        m_A.m_INodeFlags = 0;
        Run(c.script);
        EXPECT_TRUE(m_Out.Has(std::string("ScriptError: Function <") + c.function + "> has inproper arguments"))
            << c.script << "\n"
            << m_Out.All();
        EXPECT_EQ(m_A.m_Position, c.position) << c.script;
        EXPECT_EQ((m_A.GetFlags() & INode::TRANSFORM_CHANGED) != 0, c.transformed) << c.script;
        EXPECT_EQ(m_B.GetParent(), nullptr) << c.script;
    }
    // Two angles turn the node by them, the third reading 0.
    Run("node.SetRotation(a, 90, 0)");
    const Quaternion turned = NodeRotationFromDegrees(90, 0, 0);
    // The dot product of two unit quaternions is 1 just when they are equal.
    EXPECT_FLOAT_EQ(m_A.m_Rotation.Dot(turned), 1.0f);
}

TEST_F(NodeScriptTest, PointersThatAreNoNodesAreRefused)
{
    test::LogLines log;
    // The false pointer is tried as the node to write, as the child to attach and as the node to
    // read.
    Run("node.SetPosition(fake, 1, 2, 3)\nnode.AttachNode(a, fake, '')\nlocal x = node.GetPosition(fake)\n");
    EXPECT_EQ(m_NotANode[0], 0u);
    EXPECT_TRUE(log.Contains("WARNING: node: argument"));
    EXPECT_EQ(m_A.GetFirstChild(), nullptr);
}

} // namespace
} // namespace Vesk
