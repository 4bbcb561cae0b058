// Scene nodes: attaching and detaching keep the world placement, refused attachments, a
// destroyed parent leaves roots, listeners, controllers, the local matrix, the update queue
// (queued parents, parents in no world, cancelling), the world's update order, saving and
// loading nodes with their links, the frame counter and the default world creator.
#include "World/INode.h"

#include "World/INodePhysicsController.h"
#include "World/IWorld.h"
#include "World/tests/WorldTestSupport.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace Vesk
{
namespace
{

using test::Near;
using test::Place;

TEST(INodeTest, AttachingAndDetachingKeepTheWorldPlacement)
{
    INode parent, child;
    Place(parent, {10, 0, 5}, {0, 90, 0}, {2, 2, 2});
    Place(child, {1, 2, 3}, {30, 0, 10});
    const Matrix4 before = child.GetWorldMatrix();
    const Vector3 position = child.m_Position;
    ASSERT_TRUE(parent.AttachChild(&child, -1));
    EXPECT_FALSE(child.IsRoot());
    EXPECT_TRUE(Near(child.GetWorldMatrix(), before));
    child.DetachFromParent();
    EXPECT_TRUE(child.IsRoot());
    EXPECT_TRUE(Near(child.GetWorldMatrix(), before));
    EXPECT_EQ(child.m_Position, position) << "placement fields are untouched";
}

TEST(INodeTest, RefusedAttachments)
{
    test::LogLines log;
    INode a, b, c;
    ASSERT_TRUE(a.AttachChild(&b, -1));
    ASSERT_TRUE(b.AttachChild(&c, -1));
    EXPECT_FALSE(a.AttachChild(nullptr, -1));
    EXPECT_FALSE(a.AttachChild(&a, -1));
    EXPECT_FALSE(c.AttachChild(&b, -1)) << "b already has a parent";
    b.DetachFromParent();
    EXPECT_FALSE(c.AttachChild(&b, -1)) << "b is c's parent: a cycle";
    EXPECT_TRUE(log.Contains("WARNING: INode::AttachChild() refused"));
}

TEST(INodeTest, ADestroyedParentLeavesRoots)
{
    INode a, b;
    std::vector<Matrix4> worlds;
    {
        INode parent;
        Place(parent, {0, 5, 0}, {0, 0, 45});
        Place(a, {1, 0, 0}, {0, 0, 0});
        Place(b, {0, 0, 1}, {10, 0, 0});
        parent.AttachChild(&a, -1);
        parent.AttachChild(&b, -1);
        Matrix4 moved = parent.m_LocalMatrix;
        moved.SetTranslationPart(Vector3(0, 9, 0));
        parent.m_LocalMatrix = moved;
        for (INode* n : {&a, &b})
        {
            MultiplyAffine(n->m_WorldMatrix, n->m_LocalMatrix, parent.m_LocalMatrix);
            worlds.push_back(n->m_WorldMatrix);
        }
    }
    EXPECT_TRUE(a.IsRoot() && b.IsRoot());
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_TRUE(Near(a.m_LocalMatrix, worlds[0]));
    EXPECT_TRUE(Near(b.m_LocalMatrix, worlds[1]));
}

struct Counter : INodeListener
{
    int told = 0;
    void OnNodeNotify(INode*) override { ++told; }
};

TEST(INodeTest, ListenersAreToldAndDeleteListenersLeave)
{
    Counter update, gone;
    {
        INode n;
        n.AddListener(0, &update);
        n.AddListener(1, &gone);
        n.AddListener(5, &update); // no such kind: nothing
        n.NotifyUpdateListeners();
        EXPECT_EQ(update.told, 1);
    }
    EXPECT_EQ(gone.told, 1);
    EXPECT_EQ(gone.m_Next, nullptr);
    EXPECT_EQ(update.m_Next, nullptr) << "listeners of a destroyed node are unlinked";
}

struct Controller : INodeController
{
    explicit Controller(int32_t id) { m_ClassID = id; }
    Vector3 position{0, 0, 0};
    void SetPosition(const Vector3& p) override { position = p; }
};

TEST(INodeTest, ControllersByKind)
{
    INode n;
    Controller physics(1), animation(2), collision(NODECTRL_CLASSID_COLLISION);
    n.SetController(0, &physics, false);
    n.SetController(1, &animation, false);
    n.SetController(2, &collision, false);
    n.SetController(3, &physics, false);
    EXPECT_EQ(n.GetController(0), &physics);
    EXPECT_EQ(n.GetController(1), &animation);
    EXPECT_EQ(animation.GetNode(), &n) << "an animation controller is bound";
    EXPECT_EQ(n.GetController(2), &collision);
    EXPECT_EQ(collision.GetNode(), &n);
    EXPECT_EQ(n.GetController(3), nullptr);
    EXPECT_EQ(n.GetController(-1), nullptr);
}

TEST(INodeTest, TheLocalMatrixScalesColumnsAndRotationsFromDegrees)
{
    const Quaternion q = NodeRotationFromDegrees(90, 0, 0);
    EXPECT_NEAR(q.x, std::sin(0.785398f), 1e-6f);
    EXPECT_NEAR(q.w, std::cos(0.785398f), 1e-6f);
    EXPECT_EQ(q.y, 0.0f);
    const Quaternion id = NodeRotationFromDegrees(0, 0, 0);
    EXPECT_EQ(id.x, 0.0f);
    EXPECT_EQ(id.w, 1.0f);
    // A quarter turn about each axis alone: the half-angle sine on that axis only.
    const Quaternion turns[3] = {NodeRotationFromDegrees(90, 0, 0), NodeRotationFromDegrees(0, 90, 0),
                                 NodeRotationFromDegrees(0, 0, 90)};
    for (int axis = 0; axis < 3; ++axis)
    {
        const float parts[3] = {turns[axis].x, turns[axis].y, turns[axis].z};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(parts[k], k == axis ? std::sin(0.785398f) : 0.0f, 1e-6f) << axis << " " << k;
        EXPECT_NEAR(turns[axis].w, std::cos(0.785398f), 1e-6f) << axis;
    }
    // x first, then y: the product of the two quaternions in that order.
    Quaternion qx, qy;
    qx.SetAxisAngle(60 * 0.017453292f, Vector3(1, 0, 0));
    qy.SetAxisAngle(30 * 0.017453292f, Vector3(0, 1, 0));
    const Quaternion both = NodeRotationFromDegrees(60, 30, 0), expected = qx * qy;
    EXPECT_NEAR(both.x, expected.x, 1e-6f);
    EXPECT_NEAR(both.y, expected.y, 1e-6f);
    EXPECT_NEAR(both.z, expected.z, 1e-6f);

    INode n;
    Place(n, {1, 2, 3}, {0, 0, 0}, {2, 3, 4});
    EXPECT_EQ(n.m_LocalMatrix.m[0][0], 2.0f);
    EXPECT_EQ(n.m_LocalMatrix.m[1][1], 3.0f);
    EXPECT_EQ(n.m_LocalMatrix.m[2][2], 4.0f);
    EXPECT_EQ(n.m_LocalMatrix.GetTranslation(), Vector3(1, 2, 3));
    n.m_Position = Vector3(7, 8, 9);
    n.UpdateLocalTransformParts(4);
    EXPECT_EQ(n.m_LocalMatrix.GetTranslation(), Vector3(7, 8, 9));
    EXPECT_EQ(n.m_LocalMatrix.m[0][0], 2.0f) << "position only";
    n.UpdateLocalTransformParts(1);
    EXPECT_EQ(n.m_LocalMatrix.m[0][0], 1.0f) << "rotation without scale";
}

// --- The update queue -------------------------------------------------------------------------

class QueueTest : public test::WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        root.AttachChild(&mid, -1);
        mid.AttachChild(&leaf, -1);
        for (INode* n : {&root, &mid, &leaf})
            m_World.AddNode(n, 0);
    }
    void TearDown() override
    {
        m_World.Update(0, 0, 2);
        WorldTest::TearDown();
    }
    std::vector<INode*> Listed() const
    {
        std::vector<INode*> out;
        for (ListClass* l = m_World.GetUpdateList().m_Head; l != nullptr; l = l->m_Next)
            out.push_back(static_cast<INodeLink*>(l)->m_Owner);
        return out;
    }
    INode root, mid, leaf;
};

TEST_F(QueueTest, AnUnqueuedAncestorChainLinksOnlyTheTopmost)
{
    leaf.NotifyUpdate(1);
    EXPECT_EQ(Listed(), std::vector<INode*>{&root});
    for (INode* n : {&root, &mid, &leaf})
        EXPECT_EQ(n->GetFlags() & (INode::NOTIFY_UPDATE | INode::MOVED), INode::NOTIFY_UPDATE | INode::MOVED);
    leaf.NotifyUpdate(1); // already queued: nothing
    EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(QueueTest, AChildOfAQueuedParentIsLinkedItself)
{
    mid.NotifyUpdate(0);
    EXPECT_EQ(Listed(), std::vector<INode*>{&root});
    EXPECT_FALSE(root.GetFlags() & INode::MOVED);
    leaf.NotifyUpdate(0); // mid carries the mark: leaf goes in itself
    EXPECT_EQ(Listed(), (std::vector<INode*>{&root, &leaf}));
}

TEST_F(QueueTest, AParentInNoWorldStopsTheWalkAndTheMarkedNodeIsLinked)
{
    m_World.RemoveNode(&root);
    leaf.NotifyUpdate(1);
    EXPECT_EQ(Listed(), std::vector<INode*>{&mid}) << "the node the walk marked last is linked";
    EXPECT_FALSE(root.GetFlags() & INode::NOTIFY_UPDATE);
    m_World.Update(0, 0, 2);
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(mid.GetFlags() & INode::NOTIFY_UPDATE);
    EXPECT_FALSE(leaf.GetFlags() & INode::NOTIFY_UPDATE);
}

TEST_F(QueueTest, CancellingUnlinksWhateverIsListed)
{
    mid.NotifyUpdate(0);
    leaf.NotifyUpdate(0); // linked itself under a queued parent
    ASSERT_EQ(Listed(), (std::vector<INode*>{&root, &leaf}));
    m_World.CancelNodeUpdate(&leaf);
    EXPECT_EQ(Listed(), std::vector<INode*>{&root}) << "a linked child leaves the list";
    EXPECT_FALSE(leaf.GetFlags() & INode::NOTIFY_UPDATE);
    m_World.CancelNodeUpdate(&mid); // flagged on the walk, not linked
    EXPECT_EQ(Listed(), std::vector<INode*>{&root});
    EXPECT_FALSE(mid.GetFlags() & INode::NOTIFY_UPDATE);
    m_World.CancelNodeUpdate(&root);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(QueueTest, RemovingANodeCancelsItAndItsChildren)
{
    root.NotifyUpdate(0);
    leaf.NotifyUpdate(0);
    m_World.RemoveNode(&mid);
    m_World.RemoveNode(&root);
    EXPECT_TRUE(Listed().empty());
    for (INode* n : {&root, &mid, &leaf})
        EXPECT_FALSE(n->GetFlags() & INode::NOTIFY_UPDATE);
    EXPECT_EQ(root.GetWorld(), nullptr);
}

// Records the order in which the world's update reaches nodes.
struct OrderNode : INode
{
    std::vector<const INode*>* order = nullptr;
    void TransformChanged(uint32_t flags) override
    {
        EXPECT_EQ(flags, 3u);
        order->push_back(this);
    }
};

using UpdateOrderTest = test::WorldTest;

TEST_F(UpdateOrderTest, TheUpdateReachesParentsBeforeChildren)
{
    std::vector<const INode*> order;
    OrderNode a, b, c, d;
    for (OrderNode* n : {&a, &b, &c, &d})
        n->order = &order;
    a.AttachChild(&b, -1);
    b.AttachChild(&c, -1);
    a.AttachChild(&d, -1);
    for (INode* n : {(INode*)&a, (INode*)&b, (INode*)&c, (INode*)&d})
        m_World.AddNode(n, 0);
    // b changed: b and c (forced) are updated, d (unchanged and unqueued) is not.
    b.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    b.NotifyUpdate(1);
    m_World.Update(0, 0, 2);
    EXPECT_EQ(order, (std::vector<const INode*>{&b, &c}));
    EXPECT_TRUE(m_World.GetUpdateList().IsEmpty());
    for (INode* n : {(INode*)&a, (INode*)&b, (INode*)&c})
        EXPECT_EQ(n->GetFlags() & (INode::NOTIFY_UPDATE | INode::MOVED | INode::TRANSFORM_CHANGED), 0u);
    // Without flag 2 the queue waits.
    order.clear();
    d.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    d.NotifyUpdate(0);
    m_World.Update(0, 0, 1);
    EXPECT_TRUE(order.empty());
    m_World.Update(0, 0, 2);
    EXPECT_EQ(order, std::vector<const INode*>{&d});
    for (INode* n : {(INode*)&d, (INode*)&c, (INode*)&b, (INode*)&a})
        m_World.RemoveNode(n);
}

TEST(IWorldTest, TheFrameCounterWrapsAndCreatorsMakeWorlds)
{
    SimpleWorld w;
    EXPECT_EQ(w.GetFrameCounter(), 0u);
    w.SetFrameCounter(0xFFFFFFFEu);
    w.AdvanceFrame();
    EXPECT_EQ(w.GetFrameCounter(), 1u);
    w.AdvanceFrame();
    EXPECT_EQ(w.GetFrameCounter(), 2u);

    IWorld* made = CreateWorld();
    ASSERT_NE(made, nullptr) << "the small world is the default";
    EXPECT_NE(dynamic_cast<SimpleWorld*>(made), nullptr);
    delete made;
    WorldCreator* saved = g_DefaultWorldCreator;
    g_DefaultWorldCreator = nullptr;
    test::LogLines log;
    EXPECT_EQ(CreateWorld(), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: CreateWorld() - no default world creator (g_DefaultWorldCreator)"));
    g_DefaultWorldCreator = saved;

    // Slots without a role keep their defaults.
    EXPECT_EQ(w.FindLight(7), 0u);
    EXPECT_EQ(w.AddBoxArea(0, Box3{}), -1);
    EXPECT_EQ(w.NodeToObject(nullptr), VESK_INVALID_PTR);
    EXPECT_TRUE(w.IsAreaOpen(3));
    EXPECT_STREQ(w.FindAreaLinkName(3, 1), "");
    Vector3 v(1, 1, 1);
    w.GetObjectVelocity(0, &v);
    EXPECT_EQ(v, Vector3(0, 0, 0));
    v = Vector3(1, 1, 1);
    w.GetObjectExtraVelocity(0, &v);
    EXPECT_EQ(v, Vector3(0, 0, 0));
    INodeController* ctrl = reinterpret_cast<INodeController*>(&v);
    w.GetObjectController(0, &ctrl);
    EXPECT_EQ(ctrl, nullptr);
    // Without a render server (headless) keeping and dropping statics holds only the models.
    w.KeepStatics();
    w.DropStatics();
    w.ResetFrameCounter();
    EXPECT_EQ(w.GetFrameCounter(), 1u);
}

// --- Saving -----------------------------------------------------------------------------------

TEST(INodeSave, NodesComeBackWithTheirParents)
{
    const std::string path = test::TempPath("nodes.sav");
    INode parent, child, lone;
    Place(parent, {5, 0, 0}, {0, 90, 0});
    Place(child, {1, 1, 1}, {0, 0, 30}, {2, 2, 2});
    Place(lone, {-3, 0, 0}, {0, 0, 0});
    parent.AttachChild(&child, -1);
    child.SetTypeMask(0x40);
    child.PrepareSave();
    const auto bytes = test::SaveRecords(path, [&](ISave* s) {
        EXPECT_TRUE(parent.Save(s));
        EXPECT_TRUE(child.Save(s));
        EXPECT_TRUE(lone.Save(s));
    });
    test::WriteWorldSeed("world_node", "three_nodes.bin", bytes);
    EXPECT_FALSE(parent.GetFlags() & INode::SAVE_POINTER) << "cleared after writing";

    ILoad::ClearPointers();
    INode p2, c2, l2;
    ASSERT_TRUE(test::LoadRecords(path, [&](ILoad* l) { return p2.Load(l) && c2.Load(l) && l2.Load(l); }));
    EXPECT_NE(c2.GetLoadedParentId(), 0u);
    p2.RestoreLinks();
    c2.RestoreLinks();
    l2.RestoreLinks();
    EXPECT_EQ(c2.GetParent(), &p2);
    EXPECT_TRUE(Near(c2.m_LocalMatrix, child.m_LocalMatrix)) << "the loaded local matrix is put back";
    EXPECT_TRUE(c2.GetFlags() & INode::TRANSFORM_CHANGED);
    EXPECT_EQ(c2.m_TypeMask, 0x40u);
    EXPECT_EQ(c2.m_Scale, Vector3(2, 2, 2));
    EXPECT_TRUE(l2.IsRoot());
    EXPECT_EQ(l2.GetParent(), nullptr);
    ILoad::ClearPointers();
}

TEST(INodeSave, IdentifiersArePerSaveSerialsAndAMissingParentLeavesARoot)
{
    const std::string path = test::TempPath("orphan.sav");
    INode parent, child;
    Place(parent, {0, 10, 0}, {0, 0, 0});
    parent.AttachChild(&child, -1);
    const Matrix4 world = child.GetWorldMatrix();
    // Only the child is saved: its parent identifier names a record that is not there.
    const auto bytes = test::SaveRecords(path, [&](ISave* s) { EXPECT_TRUE(child.Save(s)); });
    test::WriteWorldSeed("world_node", "orphan.bin", bytes);
    ILoad::ClearPointers();
    test::LogLines log;
    INode loaded;
    ASSERT_TRUE(test::LoadRecords(path, [&](ILoad* l) { return loaded.Load(l); }));
    EXPECT_EQ(loaded.GetLoadedParentId(), 1u) << "the first object the writer saw";
    loaded.RestoreLinks();
    EXPECT_TRUE(log.Contains("WARNING: Failed to find load parent node pointer (0x1)"));
    EXPECT_TRUE(loaded.IsRoot());
    EXPECT_TRUE(Near(loaded.GetWorldMatrix(), world)) << "a root keeps its saved world placement";
}

TEST(INodeSave, BrokenRecordsAreRefused)
{
    const std::string path = test::TempPath("broken.sav");
    INode n;
    const auto bytes = test::SaveRecords(path, [&](ISave* s) { EXPECT_TRUE(n.Save(s)); });
    ASSERT_GT(bytes.size(), 20u);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> version = bytes;
    version[8] = 99; // after the chunk's tag and size
    auto cutTo = [](std::vector<uint8_t> file, size_t size)
    {
        file.resize(size);
        const uint32_t payload = uint32_t(size - 8);
        std::memcpy(file.data() + 4, &payload, 4);
        return file;
    };
    // A node with a child writes its own identifier after the type mask: a record cut there.
    INode parent, child;
    ASSERT_TRUE(parent.AttachChild(&child, -1));
    const auto withId = test::SaveRecords(path, [&](ISave* s) { EXPECT_TRUE(parent.Save(s)); });
    child.DetachFromParent();
    const size_t idAt = 8 + 1 + 4 * (3 + 3 + 4 + 16 + 16 + 6) + 1 + 4 + 4;
    ASSERT_GT(withId.size(), idAt + 2);
    for (const Case& k : {Case{"unknown version", version}, Case{"cut short", cutTo(bytes, bytes.size() - 3)},
                          Case{"cut inside the identifier", cutTo(withId, idAt + 2)}})
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(k.file.data()), std::streamsize(k.file.size()));
        INode loaded;
        test::LogLines log;
        EXPECT_FALSE(test::LoadRecords(path, [&](ILoad* l) { return loaded.Load(l); })) << k.what;
    }
}

// A controller's point velocity turns about its node's position, or the origin without a node.
TEST(NodePhysicsController, PointVelocityTurnsAboutTheNode)
{
    struct Spinning : INodePhysicsController
    {
        Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(1, 0, 0); }
        Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0, 1, 0); }
        void Enable(bool) override {}
        bool IsDisabled() const override { return false; }
    } spinning;
    Vector3 v;
    spinning.GetPointVelocity(Vector3(10, 0, 1), v);
    EXPECT_EQ(v, Vector3(2, 0, -10)) << "no node: about the origin";
    INode node;
    node.m_Position = Vector3(10, 0, 0);
    node.UpdateLocalTransform();
    spinning.SetNode(&node);
    spinning.GetPointVelocity(Vector3(10, 0, 1), v);
    EXPECT_EQ(v, Vector3(2, 0, 0));
    spinning.SetNode(nullptr);
}

} // namespace
} // namespace Vesk
