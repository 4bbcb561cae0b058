// The cull thread collecting while the main thread moves, adds and removes nodes, as the node
// registry does: under m_TraceLock, then m_CullLock. Built on its own under ThreadSanitizer too
// (scripts/build.sh tsan), where any race between the two threads fails the run.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Rand.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/tests/BoxRooms.h"
#include "Visibility/QuadTree.h"

namespace Vesk::test
{
namespace
{

constexpr int32_t kNodes = 48;
constexpr int32_t kFrames = 600;

class CullThreadTest : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        m_World = new TerrainWorld();
        BuildRooms();
    }
    void TearDown() override
    {
        m_World->Shutdown();
        delete m_World;
        ServerTest::TearDown();
    }

    // Two rooms along +z joined by a door, the first with a window ahead to the outdoors.
    void BuildRooms()
    {
        TerrainWorld& w = *m_World;
        w.m_QuadTree = new QuadTree();
        ASSERT_TRUE(w.m_QuadTree->CreateTree(256.0f, 256.0f, -20.0f, 40.0f, 16));
        w.m_VisAreas = new VisibleArea[2];
        w.m_NumVisAreas = 2;
        w.m_Portals = new VisPortal[2];
        w.m_NumPortals = 2;
        w.m_PotentialVisibleSet = new uint8_t[4]{1, 1, 1, 1};
        for (int32_t i = 0; i < 2; ++i)
        {
            MakeBoxRoom(w.m_VisAreas[i], Box3{{-10, 0, float(i) * 20.0f}, {10, 8, float(i) * 20.0f + 20.0f}}, i);
            w.m_VisAreas[i].m_VisibleRow = w.m_PotentialVisibleSet + 2 * i;
        }
        MakeSquarePortal(w.m_Portals[0], 0, &w.m_VisAreas[0], &w.m_VisAreas[1], Vector3(0, 4, 20), Vector3(0, 0, 1), 3.0f);
        MakeSquarePortal(w.m_Portals[1], 1, &w.m_VisAreas[1], nullptr, Vector3(0, 4, 40), Vector3(0, 0, 1), 3.0f);
        for (int32_t i = 0; i < 2; ++i)
            w.m_VisAreas[i].InsertIntoQuadTree(w.m_QuadTree);
    }
    // Where a node is: in one of the rooms' lists (0, 1) or in the quad tree (2), or nowhere (-1).
    void Place(int32_t n, int32_t where)
    {
        TWorldNodeData& d = m_Records[size_t(n)];
        if (m_Where[size_t(n)] == 2)
            m_World->m_QuadTree->RemoveData(&d.Item, true);
        else if (m_Where[size_t(n)] >= 0)
            m_World->m_VisAreas[m_Where[size_t(n)]].m_Lists[VisibleArea::LIST_NODES].Remove(&d.AreaLink);
        m_Where[size_t(n)] = where;
        d.Area = where >= 0 && where < 2 ? &m_World->m_VisAreas[where] : nullptr;
        if (where == 2)
            m_World->m_QuadTree->AddData(&d.Item, 1, true);
        else if (where >= 0)
            m_World->m_VisAreas[where].m_Lists[VisibleArea::LIST_NODES].AddTail(&d.AreaLink);
    }
    void Move(int32_t n, const Vector3& at)
    {
        m_Boxes[size_t(n)] = Box3{at - Vector3(0.5f, 0.0f, 0.5f), at + Vector3(0.5f, 1.8f, 0.5f)};
        if (m_Where[size_t(n)] == 2)
            m_World->m_QuadTree->UpdateData(&m_Records[size_t(n)].Item, true);
    }
    // A point in the room, or outdoors beyond the window.
    static Vector3 PointIn(int32_t where)
    {
        const float x = float(Rand() % 160) / 10.0f - 8.0f;
        const float z = float(Rand() % 180) / 10.0f + 1.0f;
        return Vector3(x, 0.0f, where == 2 ? 45.0f + z : float(where) * 20.0f + z);
    }

    TerrainWorld* m_World = nullptr;
    std::vector<TWorldNodeData> m_Records = std::vector<TWorldNodeData>(kNodes);
    std::vector<Box3> m_Boxes = std::vector<Box3>(kNodes);
    std::vector<int32_t> m_Where = std::vector<int32_t>(kNodes, -1);
};

TEST_F(CullThreadTest, NodesMoveComeAndGoWhileTheThreadCollects)
{
    SeedRand(5);
    for (int32_t n = 0; n < kNodes; ++n)
    {
        TWorldNodeData& d = m_Records[size_t(n)];
        d.Item.m_WorldAABB = &m_Boxes[size_t(n)];
        d.Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
        d.Item.m_VisBits = 0x2;
        const int32_t where = n % 3;
        Move(n, PointIn(where));
        CriticalSectionGuard guard(m_World->m_CullLock);
        Place(n, where);
    }
    m_World->StartCullThread();
    ASSERT_TRUE(m_World->HasCullThread());

    int32_t seen = 0;
    for (int32_t f = 0; f < kFrames; ++f)
    {
        Camera camera;
        camera.SetProjection(1.4f, 4.0f / 3.0f, 0.1f, 200.0f);
        camera.SetPosition(Vector3(float(f % 7) - 3.0f, 2.0f, 1.0f + float(f % 30) * 1.2f));
        ViewFrame& drawn = m_World->CollectViewForRender(camera);
        {
            // The registry's changes of this frame, while the thread collects the next: nodes move,
            // some leave, some come back elsewhere.
            CriticalSectionGuard traceGuard(m_World->m_TraceLock);
            CriticalSectionGuard cullGuard(m_World->m_CullLock);
            for (int32_t k = 0; k < 24; ++k)
            {
                const int32_t n = Rand() % kNodes;
                if (m_Where[size_t(n)] >= 0)
                    Move(n, PointIn(m_Where[size_t(n)]));
            }
            for (int32_t k = 0; k < 4; ++k)
            {
                Place(Rand() % kNodes, -1);
                const int32_t coming = Rand() % kNodes;
                if (m_Where[size_t(coming)] < 0)
                {
                    const int32_t where = Rand() % 3;
                    Move(coming, PointIn(where));
                    Place(coming, where);
                }
            }
        }
        {
            // What the render reads of the nodes of the frame it draws, under the lock their
            // removal takes.
            CriticalSectionGuard guard(m_World->m_CullLock);
            const int32_t view = &drawn == &m_World->GetViewFrame(0) ? 0 : 1;
            for (int32_t i = 0; i < drawn.m_Visible.GetCount(TERRVIS_NODE_CHANNEL); ++i)
            {
                const QTreeData* item = drawn.m_Visible.GetItems(TERRVIS_NODE_CHANNEL)[i];
                const auto* d = reinterpret_cast<const TWorldNodeData*>(reinterpret_cast<const char*>(item) -
                                                                       offsetof(TWorldNodeData, Item));
                ASSERT_TRUE(d >= m_Records.data() && d < m_Records.data() + kNodes);
                seen += (d->CullValues[NODE_CULL_VIEW + view] & 0xFF) != CULL_OCCLUDED ? 1 : 0;
                (void)item->m_WorldAABB->min.x;
            }
        }
    }
    m_World->SuspendThreads(1);
    EXPECT_GE(m_World->GetNumCollects(), uint32_t(kFrames));
    EXPECT_GT(seen, 0) << "the collects found nodes";
    // The records leave their rooms and the tree before the world frees them.
    for (int32_t n = 0; n < kNodes; ++n)
        Place(n, -1);
    m_World->ResumeThreads(1);
}

} // namespace
} // namespace Vesk::test
