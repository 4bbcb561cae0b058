// The cull thread's hand-shake with the render, its events, and whole collects of hand-built
// worlds: the rooms' members, rooms seen from outdoors, the clip portals' filter, the column wrap
// and the distance and occlusion passes.
#include <gtest/gtest.h>

#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLightmaps.h"
#include "TerrainWorld/tests/BoxRooms.h"
#include "TerrainWorld/tests/HandBuiltRooms.h"
#include "UI/ConVar.h"
#include "Visibility/QuadTree.h"
#include "mesh/MeshWriters.h"

namespace Vesk::test
{
namespace
{

Camera CameraAt(const Vector3& eye)
{
    Camera c;
    c.SetProjection(1.5707963f, 1.0f, 0.5f, 1000.0f);
    c.SetPosition(eye);
    return c;
}

bool Holds(const ViewFrame& f, int32_t channel, const QTreeData* item)
{
    for (int32_t i = 0; i < f.m_Visible.GetCount(channel); ++i)
        if (f.m_Visible.GetItems(channel)[i] == item)
            return true;
    return false;
}

// ---- The hand-shake ----------------------------------------------------------------------------

class CullHandshakeTest : public WorldFileTest
{
};

TEST_F(CullHandshakeTest, TheFirstFrameCollectsBothBuffersThenEachFrameDrawsThePreviousCamera)
{
    // With the thread, and with none (the world not initialised): the same frames are drawn, and
    // without a thread the render never waits.
    for (const bool withThread : {true, false})
    {
        SCOPED_TRACE(withThread ? "cull thread" : "no cull thread");
        FreshWorld();
        if (withThread)
            m_World->StartCullThread();
        ASSERT_EQ(m_World->HasCullThread(), withThread);
        EXPECT_EQ(m_World->CullsOnMainThread(), !withThread);

        ViewFrame* drawn = &m_World->CollectViewForRender(CameraAt({1, 0, 0}));
        EXPECT_EQ(drawn, &m_World->GetViewFrame(0));
        EXPECT_EQ(drawn->m_Camera.GetPosition().x, 1.0f);
        EXPECT_EQ(m_World->GetViewFrame(1).m_Camera.GetPosition().x, 1.0f) << "both buffers get the first view";
        EXPECT_EQ(m_World->GetFlags() & TWF_FIRST_FRAME, 0u);

        drawn = &m_World->CollectViewForRender(CameraAt({2, 0, 0}));
        EXPECT_EQ(drawn, &m_World->GetViewFrame(1));
        EXPECT_EQ(drawn->m_Camera.GetPosition().x, 1.0f) << "culled with the previous frame's camera";
        drawn = &m_World->CollectViewForRender(CameraAt({3, 0, 0}));
        EXPECT_EQ(drawn, &m_World->GetViewFrame(0));
        EXPECT_EQ(drawn->m_Camera.GetPosition().x, 2.0f);
        // Asks that meet an unserved one merge into it, so only the main thread's count is exact.
        if (!withThread)
        {
            EXPECT_EQ(m_World->GetNumCollects(), 4u);
        }
    }
}

TEST_F(CullHandshakeTest, ASuspendedThreadLeavesTheCollectToTheMainThreadAndPicksUpAfterResume)
{
    m_World->StartCullThread();
    m_World->CollectViewForRender(CameraAt({1, 0, 0}));
    m_World->SuspendThreads(1);
    m_World->SuspendThreads(1); // twice waits once
    EXPECT_TRUE(m_World->CullsOnMainThread());
    const uint32_t before = m_World->GetNumCollects();
    ViewFrame& drawn = m_World->CollectViewForRender(CameraAt({5, 0, 0}));
    EXPECT_EQ(m_World->GetNumCollects(), before + 1) << "collected here, at once";
    EXPECT_EQ(&drawn, &m_World->GetViewFrame(1));
    m_World->ResumeThreads(1);
    m_World->ResumeThreads(1); // without a suspend: nothing
    EXPECT_FALSE(m_World->CullsOnMainThread());
    ViewFrame& next = m_World->CollectViewForRender(CameraAt({6, 0, 0}));
    EXPECT_EQ(&next, &m_World->GetViewFrame(0));
    EXPECT_EQ(next.m_Camera.GetPosition().x, 5.0f);
    EXPECT_EQ(m_World->GetNumCollects(), before + 2);
}

TEST_F(CullHandshakeTest, ACollectPendingBesideASuspendAndAnExitIsServedFirst)
{
    m_World->StartCullThread();
    m_World->SuspendThreads(1);
    const uint32_t before = m_World->GetNumCollects();
    os::SetEvent(m_World->m_CullEvents[CULL_EVENT_EXIT]);
    os::SetEvent(m_World->m_CullEvents[CULL_EVENT_SUSPEND]);
    os::SetEvent(m_World->m_CullEvents[CULL_EVENT_COLLECT]);
    os::SetEvent(m_World->m_CullEvents[CULL_EVENT_RESUME]);
    // The thread wakes, collects, then parks for the suspend.
    ASSERT_EQ(os::WaitForSingleObject(m_World->m_CullEvents[CULL_EVENT_SUSPENDED], 5000), os::WAIT_OBJECT_0);
    EXPECT_EQ(m_World->GetNumCollects(), before + 1);
    os::SetEvent(m_World->m_CullEvents[CULL_EVENT_RESUME]);
    EXPECT_EQ(os::WaitForSingleObject(m_World->m_CullThread, 5000), os::WAIT_OBJECT_0) << "then it exits";
    // Shutdown of a suspended world resumes the thread before asking it to exit.
    m_World->m_Flags |= TWF_THREADS_SUSPENDED;
    m_World->Shutdown();
    EXPECT_FALSE(m_World->HasCullThread());
    EXPECT_EQ(m_World->GetFlags() & TWF_THREADS_SUSPENDED, 0u);
}

// ---- Whole collects --------------------------------------------------------------------------

// Rooms along +z as in the portal walk's tests, with the quad tree over them; collects run on the
// test's thread.
class CullCollectTest : public PortalWalkTest
{
protected:
    void MakeTree()
    {
        m_World->m_QuadTree = new QuadTree();
        ASSERT_TRUE(m_World->m_QuadTree->CreateTree(512.0f, 512.0f, -100.0f, 100.0f, 16));
    }
    // A room's volume: its box, every point inside it.
    void Volume(int32_t i, const Box3& box) { MakeBoxVolume(Room(i), box); }
    void InsertRooms()
    {
        for (int32_t i = 0; i < m_World->m_NumVisAreas; ++i)
            Room(i).InsertIntoQuadTree(m_World->m_QuadTree);
    }
    // A brush outdoors, in the quad tree.
    TWorldModel& Outdoor(int32_t index, const Box3& box)
    {
        TWorldModel& b = m_World->m_Brushes[index];
        b.m_WorldBox = box;
        b.m_TMFlags = TMF_NO_OUTDOOR_SHADOWS;
        b.m_QtreeData.m_WorldAABB = &b.m_WorldBox;
        b.m_Center = (box.min + box.max) * 0.5f;
        EXPECT_TRUE(m_World->m_QuadTree->AddData(&b.m_QtreeData, 0, true));
        return b;
    }
    ViewFrame& Collect(const Vector3& eye)
    {
        ViewFrame& f = m_World->GetViewFrame(m_World->GetCollectViewFrame() == 0 ? 1 : 0);
        f.m_Camera = CameraAt(eye);
        m_World->CullViewFrame();
        return f;
    }
};

TEST_F(CullCollectTest, ARoomsMembersAreFiledByKindWithNodeShadowsBesideTheirNodes)
{
    Corridor();
    Volume(0, MakeBox({-5, -5, -5}, {5, 5, 10}));
    TWorldNodeData node;
    TWorldShadowInfo shadow;
    const Box3 nodeBox = MakeBox({-1, -1, 15}, {1, 1, 16});
    node.Item.m_WorldAABB = &nodeBox;
    node.ShadowInfo = &shadow;
    Room(1).m_Lists[VisibleArea::LIST_NODES].AddTail(&node.AreaLink);
    TWorldFlareData flare, hidden;
    flare.Box = MakeBox({-0.5f, -0.5f, 13}, {0.5f, 0.5f, 14});
    hidden.Box = MakeBox({8, -1, 13}, {9, 1, 14}); // in the frustum, outside the door's pyramid
    Room(1).m_Lists[VisibleArea::LIST_FLARES].AddTail(&flare.AreaLink);
    Room(1).m_Lists[VisibleArea::LIST_FLARES].AddTail(&hidden.AreaLink);
    // Lights by sphere: one reaching into the pyramid by less than its radius, one wholly out.
    TWorldLight touching, away;
    touching.m_Position = Vector3(3.5f, 0, 15);
    touching.m_Radius = 2.5f;
    away.m_Position = Vector3(8, 0, 15);
    away.m_Radius = 0.5f;
    Room(1).AddLight(&touching.m_AreaProxy);
    Room(1).AddLight(&away.m_AreaProxy);

    ViewFrame& f = Collect({0, 0, 0});
    EXPECT_TRUE(Holds(f, TERRVIS_NODE_CHANNEL, &node.Item));
    EXPECT_TRUE(Holds(f, TERRVIS_NODE_SHADOW_CHANNEL, &shadow.Item));
    EXPECT_TRUE(Holds(f, TERRVIS_FLARE_CHANNEL, &flare.Item));
    EXPECT_FALSE(Holds(f, TERRVIS_FLARE_CHANNEL, &hidden.Item));
    EXPECT_TRUE(Holds(f, TERRVIS_LIGHT_CHANNEL, &touching.m_QTreeData));
    EXPECT_FALSE(Holds(f, TERRVIS_LIGHT_CHANNEL, &away.m_QTreeData));
    EXPECT_EQ(node.CullValues[NODE_CULL_ANSWER], CULL_IN_VIEW);
    EXPECT_EQ(f.m_NoOutsideView, 1) << "no clip portal: nothing outdoors is seen";
    for (ListStruct* l : {&node.AreaLink, &flare.AreaLink, &hidden.AreaLink})
        l->NextIt = l->PrevIt = nullptr;
    Room(1).m_Lists[VisibleArea::LIST_NODES] = {};
    Room(1).m_Lists[VisibleArea::LIST_FLARES] = {};
    Room(1).m_Lists[VisibleArea::LIST_LIGHTS] = {};
}

TEST_F(CullCollectTest, AWindowFiltersTheOutdoorsTheQuadTreeFinds)
{
    Build(1, 1, 3);
    MakeTree();
    Volume(0, MakeBox({-10, -10, -10}, {10, 10, 10}));
    Link(0, 0, -1, Vector3(0, 0, 10), Vector3(0, 0, 1), 2.0f); // a window ahead
    InsertRooms();
    TWorldModel& through = Outdoor(0, MakeBox({-1, -1, 30}, {1, 1, 32}));
    TWorldModel& beside = Outdoor(1, MakeBox({25, -1, 30}, {27, 1, 32})); // in the frustum, not the window
    TWorldModel& behind = Outdoor(2, MakeBox({-1, -1, -40}, {1, 1, -38}));

    ViewFrame& f = Collect({0, 0, 0});
    ASSERT_EQ(f.CameraArea, &Room(0));
    EXPECT_EQ(f.m_NoOutsideView, 0);
    EXPECT_TRUE(Holds(f, TERRVIS_STATIC_CHANNEL, &through.m_QtreeData));
    EXPECT_FALSE(Holds(f, TERRVIS_STATIC_CHANNEL, &beside.m_QtreeData)) << "the window's planes leave it out";
    EXPECT_FALSE(Holds(f, TERRVIS_STATIC_CHANNEL, &behind.m_QtreeData));

    // Closed, the window shows nothing outdoors.
    Portal(0).m_Flags = 0;
    ViewFrame& shut = Collect({0, 0, 0});
    EXPECT_EQ(shut.m_NoOutsideView, 1);
    EXPECT_FALSE(Holds(shut, TERRVIS_STATIC_CHANNEL, &through.m_QtreeData));
}

TEST_F(CullCollectTest, FromOutdoorsARoomIsEnteredOnlyThroughAPortalFacingTheEye)
{
    // Two rooms ahead of an eye outdoors, each with one outside portal on its near side (z = 20);
    // the second one's normal says it is entered from the far side.
    Build(2, 2, 2);
    MakeTree();
    Volume(0, MakeBox({-6, -5, 20}, {-2, 5, 30}));
    Volume(1, MakeBox({2, -5, 20}, {6, 5, 30}));
    Link(0, 0, -1, Vector3(-4, 0, 20), Vector3(0, 0, -1), 1.5f);
    Link(1, 1, -1, Vector3(4, 0, 20), Vector3(0, 0, 1), 1.5f);
    InsertRooms();
    Brush(0, 0, MakeBox({-5, -1, 24}, {-3, 1, 26}));
    Brush(1, 1, MakeBox({3, -1, 24}, {5, 1, 26}));
    for (int32_t i = 0; i < 2; ++i)
        m_World->m_Brushes[i].m_QtreeData.m_WorldAABB = &m_World->m_Brushes[i].m_WorldBox;

    ViewFrame& f = Collect({0, 0, 0});
    EXPECT_EQ(f.CameraArea, nullptr);
    EXPECT_EQ(f.m_OutsideView, 1);
    EXPECT_EQ(f.m_Visible.GetCount(TERRVIS_AREA_CHANNEL), 2);
    EXPECT_TRUE(Holds(f, TERRVIS_STATIC_CHANNEL, &m_World->m_Brushes[0].m_QtreeData));
    EXPECT_FALSE(Holds(f, TERRVIS_STATIC_CHANNEL, &m_World->m_Brushes[1].m_QtreeData))
        << "its only portal faces away: the room contributes nothing";
}

TEST_F(CullCollectTest, WhenTheColumnWrapsEveryMarkAndStampIsClearedSoNothingStaysTaken)
{
    Build(1, 1, 2);
    MakeTree();
    TWorldModel& a = Outdoor(0, MakeBox({-1, -1, 20}, {1, 1, 22}));
    // Marked and stamped as if taken and found outside the frustum in a collect long ago.
    a.m_QtreeData.m_Marks[CULL_MARK_COLUMN] = 1;
    a.m_FrustumFrame = 1;
    a.m_ViewState[0] = a.m_ViewState[1] = CULL_OUT_OF_VIEW;
    m_World->m_QuadTree->SetMark(CULL_MARK_COLUMN, 0xFFFFFFFEu);
    ViewFrame& f = Collect({0, 0, 0});
    EXPECT_EQ(m_World->m_QTreeFrame, 1u);
    EXPECT_EQ(m_World->m_LightFrame, 2u);
    EXPECT_TRUE(Holds(f, TERRVIS_STATIC_CHANNEL, &a.m_QtreeData));
    EXPECT_EQ(a.m_ViewState[m_World->GetCollectViewFrame()], CULL_IN_VIEW);
}

TEST_F(CullCollectTest, ViewDistancesHoldWithOcclusionOnAndOff)
{
    // A far model with a view distance loses itself and its shadow volume, whose cull byte goes
    // back to 0; a near one stays. With occlusion on but no occluder, the same.
    Build(1, 1, 2);
    MakeTree();
    TWorldModel& nearModel = Outdoor(0, MakeBox({-1, -1, 20}, {1, 1, 22}));
    TWorldModel& farModel = Outdoor(1, MakeBox({-1, -1, 200}, {1, 1, 202}));
    for (TWorldModel* m : {&nearModel, &farModel})
    {
        m->m_VmfNodeFlags |= VmfNode::VMFNODE_VIEW_DISTANCE;
        m->m_ViewDistanceSq = 100.0f * 100.0f;
        m->m_TMFlags = 0; // asks for outdoor shadow volumes
        m->m_ShadowBox = m->m_WorldBox;
        m->m_ShadowData.m_WorldAABB = &m->m_ShadowBox;
        ASSERT_TRUE(m_World->m_QuadTree->AddData(&m->m_ShadowData, 2, true));
    }
    ConVar* occlusion = ConVar::Find("r_occlusion");
    ASSERT_NE(occlusion, nullptr);
    for (const bool on : {false, true})
    {
        SCOPED_TRACE(on ? "occlusion on" : "occlusion off");
        occlusion->SetBool(on);
        ViewFrame& f = Collect({0, 0, 0});
        const int32_t v = m_World->GetCollectViewFrame();
        EXPECT_TRUE(Holds(f, TERRVIS_STATIC_CHANNEL, &nearModel.m_QtreeData));
        EXPECT_TRUE(Holds(f, TERRVIS_STATIC_SHADOW_CHANNEL, &nearModel.m_ShadowData));
        EXPECT_FALSE(Holds(f, TERRVIS_STATIC_CHANNEL, &farModel.m_QtreeData));
        EXPECT_FALSE(Holds(f, TERRVIS_STATIC_SHADOW_CHANNEL, &farModel.m_ShadowData));
        EXPECT_EQ(farModel.m_ViewCull[v], 0) << "reset when its shadow volume went";
        EXPECT_EQ(f.m_CullResult & 0x1, 0) << "no occluder was used";
    }
    occlusion->SetBool(true);
}

TEST_F(CullCollectTest, AWorldOccluderHidesWhatLiesBehindItWhileOcclusionIsOn)
{
    // Outdoors: a wall at z = 20 hides a brush, a node and a node's shadow behind it; a brush
    // beside the wall stays in view.
    Build(1, 1, 2);
    MakeTree();
    TWorldOccluder wall;
    const writers::Bytes bytes = writers::OccluderBytes(writers::BoxOccluder({-10, -10, 20}, {10, 10, 21}));
    ASSERT_TRUE(wall.Mesh.LoadFromMemory(bytes.data(), bytes.size()));
    wall.Box = MakeBox({-10, -10, 20}, {10, 10, 21});
    wall.QTree.m_Owner = &wall;
    wall.QTree.m_WorldAABB = &wall.Box;
    wall.QTree.m_VisChannel = TERRVIS_OCCLUDER_CHANNEL;
    wall.QTree.m_VisBits = 0x20;
    wall.ID = 77;
    ASSERT_TRUE(m_World->m_QuadTree->AddData(&wall.QTree, 0, true));
    TWorldModel& hidden = Outdoor(0, MakeBox({-1, -1, 40}, {1, 1, 42}));
    TWorldModel& beside = Outdoor(1, MakeBox({30, -1, 40}, {32, 1, 42}));
    TWorldNodeData node;
    TWorldShadowInfo shadow;
    const Box3 nodeBox = MakeBox({2, -1, 45}, {3, 1, 46});
    shadow.Box = MakeBox({2, -1, 47}, {3, 1, 48});
    for (QTreeData* item : {&node.Item, &shadow.Item})
    {
        item->m_WorldAABB = item == &node.Item ? &nodeBox : &shadow.Box;
        item->m_VisChannel = item == &node.Item ? TERRVIS_NODE_CHANNEL : TERRVIS_NODE_SHADOW_CHANNEL;
        item->m_VisBits = item == &node.Item ? 0x2 : 0x4;
        ASSERT_TRUE(m_World->m_QuadTree->AddData(item, 1, true));
    }
    ConVar* occlusion = ConVar::Find("r_occlusion");
    struct Case
    {
        const char* what;
        bool on;
        uint8_t switchedOff;
        bool occluded;
    };
    const Case cases[] = {
        {"occlusion on", true, 0, true},
        {"occlusion off", false, 0, false},
        {"its portal passed this collect", true, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        occlusion->SetBool(c.on);
        wall.SwitchedOff = c.switchedOff;
        ViewFrame& f = Collect({0, 0, 0});
        const int32_t v = m_World->GetCollectViewFrame();
        ASSERT_TRUE(Holds(f, TERRVIS_STATIC_CHANNEL, &hidden.m_QtreeData)) << "occluded models stay, marked";
        EXPECT_EQ(hidden.m_ViewState[v] == CULL_OCCLUDED, c.occluded);
        EXPECT_EQ(beside.m_ViewState[v], CULL_IN_VIEW);
        ASSERT_TRUE(Holds(f, TERRVIS_NODE_CHANNEL, &node.Item));
        EXPECT_EQ((node.CullValues[NODE_CULL_VIEW + v] & 0xFF) == CULL_OCCLUDED, c.occluded);
        EXPECT_EQ(Holds(f, TERRVIS_NODE_SHADOW_CHANNEL, &shadow.Item), !c.occluded);
        EXPECT_EQ((f.m_CullResult & 0x1) != 0, c.occluded) << "an occluder was used";
        EXPECT_EQ(wall.SwitchedOff, 0) << "the switch holds for one collect";
    }
    occlusion->SetBool(true);
    for (QTreeData* item : {&node.Item, &shadow.Item, &wall.QTree})
        m_World->m_QuadTree->RemoveData(item, true);
}

} // namespace
} // namespace Vesk::test
