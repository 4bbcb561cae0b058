// The node registry: records of scene nodes in rooms or the quad tree with their shadow records,
// their moves through the per-frame update, removal, the controller lists and physics worlds, and
// the queue of controller changes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/NodePhysicsController.h"
#include "TerrainWorld/ViewFrame.h"
#include "World/VmfNode.h"
#include "BrushWorldFixture.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

// Shared setup and helpers for the registry tests. Each test keeps its nodes in its own unique_ptr
// or on the stack and hands the world raw pointers, so a registered node has to leave through
// RemoveNode or Shutdown before it goes out of scope. A move is made with Place, which only queues
// a registered node; the results are read after the following Update. The tests rely on (5, 2, 5)
// lying in the hall, (5, 2, 15) in the cellar and (50, 2, 30) outdoors.
class NodesTest : public test::BrushWorldTest
{
protected:
    void SetUp() override
    {
        test::BrushWorldTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a world
        // whose rooms did not load.
        ASSERT_TRUE(LoadRooms(worldfile::BrushesPayload({})));
        m_World->Update(0.0f, 0.0f, 0); // the loading thread owns the world
    }
    // A model node of unit size at the point (not yet registered).
    std::unique_ptr<VmfNode> Model(const Vector3& at, bool shadow)
    {
        auto n = std::make_unique<VmfNode>();
        const Box3 box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        n->SetLocalBox(&box);
        n->m_CastShadow = shadow ? 1 : 0;
        n->m_ShadowLength = 2.0f;
        // The node has no world yet, so Place takes its TransformChanged branch and nothing is
        // queued.
        Place(*n, at);
        // Clears the marks so that the node reaches AddNode looking neither queued nor moved; a
        // later check of these flags then sees only what the world did.
        n->m_INodeFlags &= ~(INode::NOTIFY_UPDATE | INode::MOVED);
        return n;
    }
    // Moves the node and queues it, as its owner does.
    static void Place(INode& n, const Vector3& at)
    {
        n.m_Position = at;
        // The local transform is rebuilt from the new position before the change is flagged and
        // announced; setting m_Position alone would leave the old transform in place.
        n.UpdateLocalTransform();
        n.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        if (n.m_World != nullptr)
            n.NotifyUpdate(1);
        else
            n.TransformChanged(3);
    }
    VisibleArea& Hall() { return m_World->m_VisAreas[0]; }
    VisibleArea& Cellar() { return m_World->m_VisAreas[1]; }
    static bool Holds(const VisibleArea& a, VisibleArea::MemberList list, const ListStruct* link)
    {
        // Compares link addresses, so a hit means this very record is in the list and not just one
        // like it. An empty list gives false.
        for (ListStruct* l = a.m_Lists[list].BeginIt; l != nullptr; l = l->NextIt)
            if (l == link)
                return true;
        return false;
    }
};

TEST_F(NodesTest, ModelNodesFollowTheirCentreBetweenTheTreeAndRooms)
{
    auto n = Model(Vector3(50, 2, 30), true);
    m_World->AddNode(n.get(), 0);
    ASSERT_EQ(n->m_World, m_World);
    TWorldNodeData* nd = m_World->GetNodeData(n.get());
    ASSERT_NE(nd, nullptr);
    ASSERT_NE(nd->ShadowInfo, nullptr);
    EXPECT_EQ(nd->Area, nullptr);
    EXPECT_EQ(nd->Item.m_DataChannel, 0);
    EXPECT_NE(nd->Item.m_Tree, nullptr);
    EXPECT_EQ(nd->ShadowInfo->Item.m_DataChannel, 2);
    // The node's tree item leads to its shadow's item, which is filed separately in channel 2.
    EXPECT_EQ(nd->Item.m_Linked, &nd->ShadowInfo->Item);
    EXPECT_EQ(nd->State & 0x80, 0x80);
    // One shadow record is taken from the pool of 256.
    EXPECT_EQ(m_World->GetNumFreeShadows(), 255);

    // Into the hall through the update queue: the record and its shadow join the hall's lists.
    Place(*n, Vector3(5, 2, 5));
    // The calls with 2 as the last argument work off the queue of moved nodes; the controller
    // tests pass 1 to have the queued controller changes carried out.
    m_World->Update(0.1f, 0.1f, 2);
    EXPECT_EQ(m_World->m_UpdateList.m_Head, nullptr);
    EXPECT_EQ(n->m_INodeFlags & (INode::NOTIFY_UPDATE | INode::MOVED), 0u);
    EXPECT_EQ(nd->Area, &Hall());
    // A record is in a room's lists or in the tree, not both: joining the hall has to take the
    // node and its shadow out of the tree.
    EXPECT_EQ(nd->Item.m_Tree, nullptr);
    EXPECT_EQ(nd->ShadowInfo->Item.m_Tree, nullptr);
    EXPECT_TRUE(Holds(Hall(), VisibleArea::LIST_NODES, &nd->AreaLink));
    EXPECT_TRUE(Holds(Hall(), VisibleArea::LIST_NODE_SHADOWS, &nd->ShadowInfo->AreaLink));
    EXPECT_EQ(m_World->GetNodeArea(n.get()), m_World->GetRoomHandle(&Hall()));

    Place(*n, Vector3(5, 2, 15));
    m_World->Update(0.2f, 0.1f, 2);
    EXPECT_EQ(nd->Area, &Cellar());
    // Going straight from room to room must also unlink the record from the old room, or the hall
    // would go on listing a node that has left.
    EXPECT_FALSE(Holds(Hall(), VisibleArea::LIST_NODES, &nd->AreaLink));
    EXPECT_TRUE(Holds(Cellar(), VisibleArea::LIST_NODE_SHADOWS, &nd->ShadowInfo->AreaLink));

    // Back outdoors; the shadow box follows the node.
    Place(*n, Vector3(60, 2, 40));
    m_World->Update(0.3f, 0.1f, 2);
    EXPECT_EQ(nd->Area, nullptr);
    EXPECT_EQ(Cellar().m_Lists[VisibleArea::LIST_NODES].BeginIt, nullptr);
    EXPECT_NE(nd->Item.m_Tree, nullptr);
    EXPECT_NE(nd->ShadowInfo->Item.m_Tree, nullptr);
    // The node's box spans x from 59.5 to 60.5 at its new place. The shadow box has to cover at
    // least that, and may reach further along the light, hence the inequalities.
    EXPECT_GE(nd->ShadowInfo->Box.max.x, 60.5f);
    EXPECT_LE(nd->ShadowInfo->Box.min.x, 59.5f);

    // Removal gives everything back, also the entries of the visible sets.
    m_World->GetViewFrame(0).m_Visible.Add(TERRVIS_NODE_CHANNEL, &nd->Item);
    m_World->GetViewFrame(1).m_Visible.Add(TERRVIS_NODE_SHADOW_CHANNEL, &nd->ShadowInfo->Item);
    m_World->RemoveNode(n.get());
    EXPECT_EQ(n->m_World, nullptr);
    EXPECT_EQ(n->m_WorldData, nullptr);
    EXPECT_EQ(m_World->GetNumNodes(), 0);
    EXPECT_EQ(m_World->GetNumFreeShadows(), 256);
    EXPECT_EQ(m_World->GetViewFrame(0).m_Visible.GetCount(TERRVIS_NODE_CHANNEL), 0);
    EXPECT_EQ(m_World->GetViewFrame(1).m_Visible.GetCount(TERRVIS_NODE_SHADOW_CHANNEL), 0);
    QTreeData* found[4];
    // Asks at the node's last position, to show that the tree no longer holds it.
    EXPECT_EQ(m_World->GetQuadTree()->GetDataAtPoint(Vector3(60, 2, 40), found, 4, 0, 0xFFFFFFFFu), 0);
}

// A child queued under a parent that did not change is re-placed only when its own transform
// changed: queued alone (moved, say, with nothing to recompute) it is left as it is.
TEST_F(NodesTest, AQueuedChildOfAnUnchangedParentIsReplacedOnlyWhenItChanged)
{
    auto parent = Model(Vector3(50, 2, 30), false);
    auto child = Model(Vector3(51, 2, 30), false);
    m_World->AddNode(parent.get(), 0);
    m_World->AddNode(child.get(), 0);
    ASSERT_TRUE(parent->AttachChild(child.get(), -1));
    // Works off whatever registering and attaching queued, so that the steps below start from an
    // empty queue.
    m_World->Update(0.0f, 0.0f, 2);
    TWorldNodeData* nd = m_World->GetNodeData(child.get());
    ASSERT_NE(nd, nullptr);

    // The state bit serves as the detector: it is cleared by hand, and placing the node sets it
    // again. If it is still clear after the update, the node was not re-placed.
    nd->State &= ~uint8_t(TWorldNodeData::STATE_CHANGED);
    child->m_INodeFlags &= ~INode::TRANSFORM_CHANGED;
    child->NotifyUpdate(0);
    m_World->Update(0.1f, 0.1f, 2);
    EXPECT_EQ(nd->State & TWorldNodeData::STATE_CHANGED, 0) << "nothing changed: not re-placed";
    // The queued marks have to go even when nothing was re-placed, on the child as well as on its
    // parent.
    EXPECT_EQ(child->m_INodeFlags & INode::NOTIFY_UPDATE, 0u);
    EXPECT_EQ(parent->m_INodeFlags & INode::NOTIFY_UPDATE, 0u);

    // Same steps as before, but with the transform flag set: this one bit decides whether the
    // update re-places the child.
    child->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    child->NotifyUpdate(0);
    m_World->Update(0.2f, 0.1f, 2);
    EXPECT_NE(nd->State & TWorldNodeData::STATE_CHANGED, 0);

    child->DetachFromParent();
    m_World->RemoveNode(child.get());
    m_World->RemoveNode(parent.get());
}

// A node that leaves a room for a place below the tree's bounds is not taken by the tree; once
// it is back inside them outdoors, it and its shadow are filed there again and the traces find it.
TEST_F(NodesTest, ANodeBackFromBelowTheTreeIsFiledAgain)
{
    auto n = Model(Vector3(5, 2, 5), true);
    m_World->AddNode(n.get(), 0);
    TWorldNodeData* nd = m_World->GetNodeData(n.get());
    ASSERT_TRUE(nd != nullptr && nd->ShadowInfo != nullptr);
    ASSERT_EQ(nd->Area, &Hall());
    test::LogLines log;
    // Keeps the x and z of the hall and changes only the height, so the node leaves both the room
    // and the tree by y alone.
    Place(*n, Vector3(5, -1.0e7f, 5));
    m_World->Update(0.1f, 0.1f, 2);
    EXPECT_EQ(nd->Area, nullptr);
    // In neither a room nor the tree, the record stays registered; the next move must cope with an
    // item that has no tree to be taken out of.
    EXPECT_EQ(nd->Item.m_Tree, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to place node <"));

    Place(*n, Vector3(70, 2, 45));
    m_World->Update(0.2f, 0.1f, 2);
    EXPECT_EQ(nd->Area, nullptr);
    EXPECT_EQ(nd->Item.m_Tree, m_World->GetQuadTree());
    EXPECT_EQ(nd->Item.m_DataChannel, 0);
    EXPECT_EQ(nd->ShadowInfo->Item.m_Tree, m_World->GetQuadTree());
    QTreeData* found[4];
    // Exactly one result, although the node and its shadow record are both back in the tree.
    EXPECT_EQ(m_World->GetQuadTree()->GetDataAtPoint(Vector3(70, 2, 45), found, 4, 0, 0xFFFFFFFFu), 1);
    m_World->RemoveNode(n.get());
}

TEST_F(NodesTest, RegisteredInARoomAndRemovedFromIt)
{
    auto n = Model(Vector3(5, 2, 5), false);
    m_World->AddNode(n.get(), 0);
    TWorldNodeData* nd = m_World->GetNodeData(n.get());
    ASSERT_NE(nd, nullptr);
    // AddNode files the node in its room at once, without waiting for an update.
    EXPECT_EQ(nd->Area, &Hall());
    EXPECT_EQ(nd->ShadowInfo, nullptr);
    // Queued, then removed before the update: the queue forgets it.
    Place(*n, Vector3(5, 2, 6));
    // Makes sure the node really is queued, as otherwise the check for an empty queue after the
    // removal would prove nothing.
    ASSERT_NE(m_World->m_UpdateList.m_Head, nullptr);
    m_World->RemoveNode(n.get());
    EXPECT_EQ(m_World->m_UpdateList.m_Head, nullptr);
    EXPECT_EQ(Hall().m_Lists[VisibleArea::LIST_NODES].BeginIt, nullptr);
}

TEST_F(NodesTest, ChildrenFollowTheirParent)
{
    auto parent = Model(Vector3(50, 2, 30), false);
    auto child = Model(Vector3(50, 2, 31), false);
    m_World->AddNode(parent.get(), 0);
    m_World->AddNode(child.get(), 0);
    ASSERT_TRUE(parent->AttachChild(child.get(), -1));
    // The parent moves into the hall; the child, hung one unit along z, follows.
    Place(*parent, Vector3(5, 2, 5));
    m_World->Update(0.1f, 0.1f, 2);
    EXPECT_EQ(m_World->GetNodeData(parent.get())->Area, &Hall());
    EXPECT_EQ(m_World->GetNodeData(child.get())->Area, &Hall());
    // The parent stands at z = 5 and the child one unit further at 6; half a unit of box below
    // that gives 5.5.
    EXPECT_FLOAT_EQ(child->m_WorldBox.min.z, 5.5f);
    // A removed parent clears its children's queued marks.
    child->m_INodeFlags |= INode::NOTIFY_UPDATE;
    m_World->RemoveNode(parent.get());
    EXPECT_EQ(child->m_INodeFlags & INode::NOTIFY_UPDATE, 0u);
    // Removing the parent from the world does not undo the attachment, so the child is detached
    // separately before it is removed in turn.
    child->DetachFromParent();
    m_World->RemoveNode(child.get());
}

TEST_F(NodesTest, AWorldShutDownLetsItsNodesGo)
{
    // One node in the tree and one in a room, both with shadows, so that the shutdown has to empty
    // both kinds of place. Neither is removed by hand afterwards, as the shutdown already clears
    // their links to the world.
    auto a = Model(Vector3(50, 2, 30), true);
    auto b = Model(Vector3(5, 2, 5), true);
    m_World->AddNode(a.get(), 0);
    m_World->AddNode(b.get(), 0);
    test::LogLines log;
    m_World->Shutdown();
    EXPECT_TRUE(log.Contains("WARNING: TerrainWorld::Shutdown() - 2 node(s) still registered are let go"));
    EXPECT_EQ(a->m_World, nullptr);
    EXPECT_EQ(b->m_WorldData, nullptr);
    EXPECT_EQ(m_World->GetNumFreeShadows(), 256) << "the world can be deleted";
}

TEST_F(NodesTest, TheShadowPoolRunsOutAndShadowsSwitch)
{
    std::vector<std::unique_ptr<VmfNode>> nodes;
    // One node more than the pool has records. They stand on a grid 16 wide: i = 17 goes to (41,
    // 2, 41) and the last, i = 256, to (40, 2, 56).
    for (int32_t i = 0; i < 257; ++i)
    {
        nodes.push_back(Model(Vector3(40.0f + float(i % 16), 2, 40.0f + float(i / 16)), true));
        m_World->AddNode(nodes.back().get(), 0);
    }
    EXPECT_EQ(m_World->GetNumFreeShadows(), 0);
    TWorldNodeData* last = m_World->GetNodeData(nodes.back().get());
    EXPECT_EQ(last->ShadowInfo, nullptr) << "the 257th shadow caster has no shadow record";
    EXPECT_NE(last->Item.m_Tree, nullptr) << "and is still placed";

    // Shadow casting off gives a record back; the next switch on takes it, and on again keeps it.
    nodes[0]->SetCastShadow(false);
    EXPECT_EQ(m_World->GetNodeData(nodes[0].get())->ShadowInfo, nullptr);
    EXPECT_EQ(m_World->GetNumFreeShadows(), 1);
    // The last node already has its casting flag set but holds no record, so it is switched off
    // first to make the switch on a real change. That change takes the record nodes[0] gave back.
    nodes.back()->SetCastShadow(false);
    nodes.back()->SetCastShadow(true);
    ASSERT_NE(last->ShadowInfo, nullptr);
    EXPECT_EQ(last->ShadowInfo->Item.m_DataChannel, 2);
    // Reports a change for a node that already has its shadow record; the free count has to stay
    // at 0.
    m_World->NodeChanged(nodes.back().get(), 256);
    EXPECT_EQ(m_World->GetNumFreeShadows(), 0);
    for (auto& n : nodes)
        m_World->RemoveNode(n.get());
    // 257 nodes are removed but only 256 records come back, since nodes[0] no longer had one.
    EXPECT_EQ(m_World->GetNumFreeShadows(), 256);
}

TEST_F(NodesTest, PlainNodesAndWrongCalls)
{
    INode plain;
    plain.m_TypeMask = 0x10;
    m_World->AddNode(&plain, 0);
    TWorldNodeData* nd = m_World->GetNodeData(&plain);
    ASSERT_NE(nd, nullptr);
    // A plain INode is filed in channel 4 with its own visibility bits, where a model node goes to
    // channel 0.
    EXPECT_EQ(nd->Item.m_DataChannel, 4);
    EXPECT_EQ(nd->Item.m_VisBits, 0x1000u);
    // The record keeps its own collision mask, so a new type mask on a registered node has to be
    // carried over to it.
    plain.SetTypeMask(0x30);
    EXPECT_EQ(nd->CollisionMask, 0x30u);

    test::LogLines log;
    // The second registration is refused with the failed condition in the log, and the node count
    // stays at 1; a second record would leave the first without an owner.
    m_World->AddNode(&plain, 0); // twice
    EXPECT_TRUE(log.Contains("node->m_World==NULL"));
    EXPECT_EQ(m_World->GetNumNodes(), 1);
    INode other;
    other.m_ClassID = 7;
    m_World->AddNode(&other, 0);
    EXPECT_EQ(other.m_World, nullptr) << "another class is not registered";
    // Removing a node that was not registered must leave the registry usable: the plain node is
    // still removed normally after it.
    m_World->RemoveNode(&other);
    m_World->RemoveNode(&plain);
    EXPECT_EQ(plain.m_World, nullptr);

    // Outside the tree: the node stays registered, unplaced, with the warning.
    auto far = Model(Vector3(1.0e7f, 0, 1.0e7f), false);
    m_World->AddNode(far.get(), 0);
    EXPECT_TRUE(log.Contains("WARNING: Failed to place node <"));
    EXPECT_EQ(far->m_World, m_World);
    m_World->RemoveNode(far.get());
}

// Needs no world, as ComputeShadowBox is static. The result encloses the box and its top face
// pushed along the light by s = (height + extra) / |dir.y|, or by s = height + extra when the
// light is flat.
TEST(ShadowBox, StretchesAlongTheLight)
{
    const Box3 box{{0, 0, 0}, {1, 2, 1}};
    Box3 out;
    struct Case
    {
        Vector3 dir;
        float extra;
        Vector3 min, max;
    };
    // First case: s = 4 moves the top by (2.4, -2, 0), so max.x is 1 + 2.4 = 3.4 and the top comes
    // down to y = 0, leaving min.y alone. Second: the height 2 plus 1 gives 3, and the shift (-3,
    // 0, -3) lowers min.x and min.z to -3. Third: the light points up, s = 2 / 1, and the top
    // rises from 2 to 4.
    const Case cases[] = {
        {{0.6f, -0.5f, 0.0f}, 0.0f, {0, 0, 0}, {3.4f, 2, 1}},    // s = 2 / 0.5 = 4 from (1, 2, 0)
        {{-1.0f, 0.0f, -1.0f}, 1.0f, {-3, 0, -3}, {1, 2, 1}},    // flat light: s = h + extra = 3
        {{0.0f, 1.0f, 0.0f}, 0.0f, {0, 0, 0}, {1, 4, 1}},
    };
    for (const Case& c : cases)
    {
        TerrainWorld::ComputeShadowBox(c.dir, box, out, c.extra);
        EXPECT_FLOAT_EQ(out.min.x, c.min.x);
        EXPECT_FLOAT_EQ(out.min.y, c.min.y);
        EXPECT_FLOAT_EQ(out.min.z, c.min.z);
        EXPECT_FLOAT_EQ(out.max.x, c.max.x);
        EXPECT_FLOAT_EQ(out.max.y, c.max.y);
        EXPECT_FLOAT_EQ(out.max.z, c.max.z);
    }
}

// ---- Controllers -----------------------------------------------------------------------------

// Small controllers of every kind on the real interfaces: they remember the physics world they
// were put in and the nodes they were told to forget.
template <class Base> class Probe : public Base
{
public:
    void EnterPhysicsWorld(physics::World* world) override { m_In = world; }
    void LeavePhysicsWorld(physics::World* world) override
    {
        // Forgets the world only if it is the one entered. Leaving a wrong world keeps m_In set,
        // and the check after the node's removal then fails.
        if (m_In == world)
            m_In = nullptr;
    }
    int32_t GetClothClassID() const override { return CLOTH_CLASSID_WORLD; }
    // The address of m_In stands in as cloth data: it differs for each probe, and the test only
    // compares the pointer.
    void* GetClothData() override { return &m_In; }
    void ForgetNode(INode* node) override { m_Forgot += node != nullptr ? 1 : 0; }

    physics::World* m_In = nullptr;
    int32_t m_Forgot = 0;
};

// The kind is passed in, so one class serves the ragdoll, vehicle, cloth and script controllers;
// the motion queries return zero and the rest does nothing.
class SimProbe : public Probe<TWorldSimController>
{
public:
    explicit SimProbe(int32_t kind) { m_ClassID = kind; }
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
    void Enable(bool) override {}
    bool IsDisabled() const override { return false; }
};

// Has a fixed kind and no body behind it: GetBody returns null and the swept box is a default one.
class BodyProbe : public Probe<TWorldBodyController>
{
public:
    BodyProbe() { m_ClassID = NODECTRL_CLASSID_PHYSICS_BODY; }
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
    void Enable(bool) override {}
    bool IsDisabled() const override { return false; }
    physics::Body* GetBody() override { return nullptr; }
    void GetSweptBox(float, Box3& out) override { out = Box3{}; }
    void RecordPose() override {}
    void PreStep(float) override {}
    void Step(float) override {}
    void BuildContacts(float) override {}
};

// The kind can be replaced, which lets a test hand in a class id the world does not know, such as
// 42.
class VirtualProbe : public Probe<INodeController>
{
public:
    explicit VirtualProbe(int32_t kind = NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL) { m_ClassID = kind; }
};

bool Listed(TerrainWorld& w, TWorldControllerKind kind, const INodeController& c)
{
    // The cast holds because the entries of the controller lists are NodeControllerLink objects;
    // Owner leads from the link back to its controller.
    for (ListStruct* l = w.m_ControllerLists.Get(kind).BeginIt; l != nullptr; l = l->NextIt)
        if (static_cast<NodeControllerLink*>(l)->Owner == &c)
            return true;
    return false;
}

TEST_F(NodesTest, EveryControllerKindJoinsItsListAndWorld)
{
    struct Case
    {
        int32_t classId;
        TWorldControllerKind list;
        // A pointer to the member and not to a world, because the worlds are made on first use: it
        // is read through m_World after the update that creates them.
        physics::World* TerrainWorld::*world; // null member: no physics world of its own
    };
    const Case cases[] = {
        {NODECTRL_CLASSID_PHYSICS_STD, TWCL_STANDARD, nullptr},
        {NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL, TWCL_RAGDOLL, &TerrainWorld::m_WorldODE_Ragdoll},
        {NODECTRL_CLASSID_PHYSICS_VEHICLE, TWCL_VEHICLE, &TerrainWorld::m_WorldODE_Vehicle},
        {NODECTRL_CLASSID_PHYSICS_BODY, TWCL_BODY, &TerrainWorld::m_WorldODE},
        {NODECTRL_CLASSID_PHYSICS_CLOTH, TWCL_CLOTH, nullptr},
        {NODECTRL_CLASSID_PHYSICS_SCRIPT, TWCL_SCRIPT, nullptr},
        {NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL, TWCL_VIRTUAL_RAGDOLL, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.classId);
        auto n = Model(Vector3(50, 2, 30), false);
        m_World->AddNode(n.get(), 0);
        std::unique_ptr<INodeController> ctrl;
        // Points at the probe's m_In, so the test can watch the world it was put in after the
        // probe is held as a plain INodeController. Stays null for the standard and the virtual
        // ragdoll controllers, whose entry is not watched.
        physics::World** in = nullptr;
        if (c.classId == NODECTRL_CLASSID_PHYSICS_STD)
            ctrl = std::make_unique<NodePhysicsController>();
        else if (c.classId == NODECTRL_CLASSID_PHYSICS_BODY)
        {
            auto* p = new BodyProbe();
            in = &p->m_In;
            ctrl.reset(p);
        }
        else if (c.classId == NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL)
            ctrl = std::make_unique<VirtualProbe>();
        else
        {
            auto* p = new SimProbe(c.classId);
            in = &p->m_In;
            ctrl.reset(p);
        }
        // SetController only queues a command; list, world and cloth data are set up when the
        // update carries it out.
        n->SetController(0, ctrl.get(), true);
        EXPECT_EQ(m_World->m_NodeCommands.Size(), 1u);
        EXPECT_FALSE(Listed(*m_World, c.list, *ctrl)) << "the change waits for the hand-off";
        m_World->Update(0.0f, 0.0f, 1);
        EXPECT_EQ(m_World->m_NodeCommands.Size(), 0u);
        EXPECT_TRUE(Listed(*m_World, c.list, *ctrl));
        EXPECT_EQ(ctrl->GetNode(), n.get());
        if (c.world != nullptr)
        {
            EXPECT_NE(m_World->*c.world, nullptr) << "made on first use";
        }
        if (c.world != nullptr && c.classId != NODECTRL_CLASSID_PHYSICS_BODY)
        {
            EXPECT_EQ(*in, m_World->*c.world) << "and entered";
        }
        if (c.classId == NODECTRL_CLASSID_PHYSICS_CLOTH)
        {
            // The node has taken over the pointer from GetClothData, which for the probe is the
            // address of m_In, the same address in holds.
            EXPECT_EQ(n->m_ClothData, in);
        }
        // Removing the node detaches the controller: out of its list and its world.
        m_World->RemoveNode(n.get());
        EXPECT_FALSE(Listed(*m_World, c.list, *ctrl));
        if (in != nullptr)
        {
            EXPECT_EQ(*in, nullptr);
        }
        // The link is cut on both sides: the controller loses its node, and the node loses its
        // controller and cloth data.
        EXPECT_EQ(ctrl->GetNode(), nullptr);
        EXPECT_EQ(n->m_PhysicsController, nullptr);
        EXPECT_EQ(n->m_ClothData, nullptr);
        EXPECT_EQ(m_World->m_NodeCommands.Size(), 0u) << "the removal's own command is dropped";
    }
    // The first vehicle made the main world too.
    EXPECT_NE(m_World->m_WorldODE, nullptr);
}

TEST_F(NodesTest, ControllersHearOfRemovedNodesAndUnknownKindsAreWarned)
{
    auto a = Model(Vector3(50, 2, 30), false);
    auto b = Model(Vector3(52, 2, 30), false);
    m_World->AddNode(a.get(), 0);
    m_World->AddNode(b.get(), 0);
    SimProbe script(NODECTRL_CLASSID_PHYSICS_SCRIPT);
    // Calls the implementation directly, past the queue, so the effect is immediate. The third
    // argument is the controller to attach, the fourth the one to take off.
    m_World->SetNodeController_Impl(0, a.get(), &script, nullptr);
    // With a first argument other than 0 the call changes nothing, so the script stays with its
    // first node.
    m_World->SetNodeController_Impl(1, b.get(), &script, nullptr); // a flag does nothing
    EXPECT_EQ(script.GetNode(), a.get());
    // The script was not attached to this node, yet it is told as well, since a controller may
    // hold a reference to any node.
    m_World->RemoveNode(b.get());
    EXPECT_EQ(script.m_Forgot, 1) << "every listed controller forgets a removed node";

    test::LogLines log;
    VirtualProbe odd(42);
    m_World->SetNodeController_Impl(0, a.get(), nullptr, &odd);
    EXPECT_TRUE(log.Contains("WARNING: Unknown physics node controller: 0x1 42 0x0"));
    // The script lives on the stack and is destroyed before the world, so it must be out of the
    // list by the end of the test.
    m_World->SetNodeController_Impl(0, a.get(), nullptr, &script);
    EXPECT_FALSE(Listed(*m_World, TWCL_SCRIPT, script));
    m_World->RemoveNode(a.get());
}

TEST_F(NodesTest, TheCommandQueueMovesOutOfAndBackIntoItsInlineStore)
{
    auto a = Model(Vector3(50, 2, 30), false);
    auto b = Model(Vector3(52, 2, 30), false);
    m_World->AddNode(a.get(), 0);
    m_World->AddNode(b.get(), 0);
    // Fills the inline store to its last place. The commands carry no controller and are not
    // executed here; only where they are stored matters.
    for (int32_t i = 0; i < 512; ++i)
        m_World->AddPhysicsNode(0, b.get(), nullptr);
    EXPECT_FALSE(m_World->m_NodeCommands.IsReserved());
    // One command past 512 moves the queue to a separate block of twice the size, 1024.
    m_World->AddPhysicsNode(0, a.get(), nullptr);
    EXPECT_TRUE(m_World->m_NodeCommands.IsReserved()) << "the 513th command";
    EXPECT_EQ(m_World->m_NodeCommands.ReservedCapacity(), 1024u);
    // Drops just the one command for this node. The count falls from 513 to 512, which fits inline
    // again, and the queue moves back.
    m_World->RemoveNodeCommands(a.get());
    EXPECT_EQ(m_World->m_NodeCommands.Size(), 512u);
    EXPECT_FALSE(m_World->m_NodeCommands.IsReserved()) << "back inline at 512";
    // Removing a node also throws away its queued commands, here all 512 that are left; kept, they
    // would refer to a node the world has let go.
    m_World->RemoveNode(b.get());
    EXPECT_EQ(m_World->m_NodeCommands.Size(), 0u);
    m_World->RemoveNode(a.get());
}

// A controller taken off a node is still listed until the next hand-off; removing the node drops
// the queued change, so the controller must leave the lists then (its owner releases it next).
TEST_F(NodesTest, ARemovedNodesQueuedControllerChangeTakesItsControllerOutOfTheLists)
{
    auto a = Model(Vector3(50, 2, 30), false);
    m_World->AddNode(a.get(), 0);
    SimProbe script(NODECTRL_CLASSID_PHYSICS_SCRIPT);
    a->SetController(0, &script, true);
    // Carries out the queued change directly, without a whole update, so that the script is listed
    // before it is taken off again.
    m_World->ExecuteNodeCommands();
    ASSERT_TRUE(Listed(*m_World, TWCL_SCRIPT, script));
    a->SetController(0, nullptr, true);
    EXPECT_TRUE(Listed(*m_World, TWCL_SCRIPT, script)) << "the change waits for the hand-off";
    m_World->RemoveNode(a.get());
    // The removal has to do the unlinking that the dropped command would have done. Otherwise the
    // list would keep a link inside the script, which is destroyed at the end of this test.
    EXPECT_FALSE(Listed(*m_World, TWCL_SCRIPT, script));
    EXPECT_EQ(script.GetNode(), nullptr);
    EXPECT_EQ(m_World->m_NodeCommands.Size(), 0u);
}

} // namespace
} // namespace Vesk
