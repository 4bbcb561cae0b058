// How lit a point is: the room's ambient, the point lights that reach it and the first projector
// facing it, through the room's light curve; outdoors the sun over the ground's ambient. And the
// projectors the world makes by name, kept in their room or outdoors in the quad tree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "Visibility/QuadTree.h"

namespace Vesk::test
{
namespace
{

class LightLevelTest : public BrushWorldTest
{
protected:
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        ASSERT_TRUE(LoadRooms(BrushesPayload({})));
        Hall().m_AmbientRGBA = {0.5f, 0.5f, 0.5f, 1.0f};
    }
    void TearDown() override
    {
        for (auto& l : m_Lights)
            if (l->m_QTreeData.m_Tree != nullptr)
                l->m_QTreeData.m_Tree->RemoveData(&l->m_QTreeData, true);
        m_Lights.clear();
        BrushWorldTest::TearDown();
    }
    VisibleArea& Hall() { return m_World->m_VisAreas[0]; }
    // A white point light of the given reach, in the tree.
    TWorldLight& Lamp(const Vector3& at, float radius, uint32_t flags = TWorldLight::F_ENABLED)
    {
        m_Lights.push_back(std::make_unique<TWorldLight>());
        TWorldLight& l = *m_Lights.back();
        l.m_Kind = TWorldLight::KIND_POINT;
        l.m_Flags = flags;
        l.m_Position = at;
        l.m_Radius = radius;
        l.m_InvRadius = 1.0f / radius;
        l.m_Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        l.m_Intensity = 1.0f;
        l.m_ShadowRange = 1.0f;
        l.m_Box = Box3{at - Vector3(radius, radius, radius), at + Vector3(radius, radius, radius)};
        l.m_QTreeData.m_WorldAABB = &l.m_Box;
        l.m_QTreeData.m_Owner = &l;
        EXPECT_TRUE(m_World->RegisterLight(&l));
        return l;
    }
    // A projector made by name at a place, looking at a point, grey of the given brightness.
    ProjectorLight& Projector(const char* name, const Vector3& at, const Vector3& target, float grey)
    {
        const WorldHandle h = m_World->CreateProjector(name);
        ProjectorLight* p = m_World->m_ProjectorHandles.Get(h);
        EXPECT_NE(p, nullptr);
        p->m_Camera.SetPosition(at);
        p->m_Camera.SetTarget(target);
        p->m_Camera.SetProjection(1.0f, 1.0f, 0.1f, 20.0f);
        p->m_Color = Vector3(grey, grey, grey);
        p->UpdateFrustumBox();
        m_World->PlaceProjector(*p);
        return *p;
    }
    float Level(const Vector3& at) { return m_World->GetLightLevel(at, 0); }

    std::vector<std::unique_ptr<TWorldLight>> m_Lights;
};

TEST_F(LightLevelTest, PointLightsAddWhatReachesThePoint)
{
    const Vector3 spot(5.0f, 1.0f, 5.0f);
    EXPECT_NEAR(Level(spot), 0.5f, 1e-5f) << "the room's ambient";
    Lamp(Vector3(7.0f, 1.0f, 5.0f), 10.0f);                           // 2 away: 1 - 0.2
    Lamp(Vector3(5.0f, 1.0f, 8.0f), 10.0f, 0);                        // switched off
    Lamp(Vector3(5.0f, 1.0f, 2.0f), 2.5f);                            // 3 away: out of reach
    EXPECT_NEAR(Level(spot), 1.3f, 1e-5f);
}

TEST_F(LightLevelTest, AnAIThreadsLevelStampsTheTreeInItsOwnColumn)
{
    // The AI's threads ask while the main thread queries the tree: each query stamps its items in
    // the mark column of its own thread slot, the main thread's column left as it was.
    const Vector3 spot(5.0f, 1.0f, 5.0f);
    Lamp(Vector3(7.0f, 1.0f, 5.0f), 10.0f);
    QuadTree& tree = *m_World->GetQuadTree();
    for (const uint32_t slot : {2u, 3u})
    {
        const uint32_t main = tree.GetMark(0), own = tree.GetMark(int32_t(slot));
        EXPECT_NEAR(m_World->GetLightLevel(spot, slot), 1.3f, 1e-5f) << slot;
        EXPECT_EQ(tree.GetMark(0), main) << slot;
        EXPECT_GT(tree.GetMark(int32_t(slot)), own) << slot;
    }
    // A slot beyond the columns takes the main thread's, as it did before there were columns.
    const uint32_t main = tree.GetMark(0);
    m_World->GetLightLevel(spot, uint32_t(QT_MARK_COLUMNS));
    EXPECT_GT(tree.GetMark(0), main);
}

TEST_F(LightLevelTest, TheRoomsCurveShapesTheLevel)
{
    const Vector3 spot(5.0f, 1.0f, 5.0f);
    struct Case
    {
        float offset, scale, exponent, level;
    };
    for (const Case& c : {Case{0.6f, 1.0f, 1.0f, 0.0f}, Case{0.2f, 2.0f, 2.0f, 0.36f}, Case{0.5f, 3.0f, 1.0f, 0.0f}})
    {
        Hall().m_ValuesG = {c.offset, c.scale, c.exponent, 0.0f};
        EXPECT_NEAR(Level(spot), c.level, 1e-5f) << c.offset;
    }
}

TEST_F(LightLevelTest, OnlyTheFirstProjectorFacingThePointCounts)
{
    const Vector3 spot(5.0f, 1.0f, 5.0f);
    Projector("away", Vector3(5.0f, 1.0f, 8.0f), Vector3(5.0f, 1.0f, 12.0f), 0.4f); // looks away
    ProjectorLight& a = Projector("a", Vector3(5.0f, 3.0f, 1.0f), spot, 0.2f);
    ProjectorLight& b = Projector("b", Vector3(1.0f, 1.0f, 5.0f), spot, 0.3f);
    ASSERT_EQ(a.m_Room, &Hall());
    const float first = (&a < &b ? 0.2f : 0.3f);
    EXPECT_NEAR(Level(spot), 0.5f + first, 1e-5f);
    a.m_Flags |= ProjectorLight::F_OFF;
    b.m_Flags |= ProjectorLight::F_OFF;
    EXPECT_NEAR(Level(spot), 0.5f, 1e-5f);
}

TEST_F(LightLevelTest, OutdoorsTheSunIsAddedToTheGround)
{
    m_World->m_SunDiffuseCopy = {1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_NEAR(Level(Vector3(50.0f, 1.0f, 50.0f)), 1.0f + 0.299f, 1e-5f);
}

TEST_F(LightLevelTest, ProjectorsMadeByNameMoveBetweenRoomsAndTheTree)
{
    ProjectorLight& p = Projector("spot", Vector3(5.0f, 1.0f, 5.0f), Vector3(5.0f, 0.0f, 5.0f), 1.0f);
    EXPECT_EQ(p.m_Room, &Hall());
    EXPECT_EQ(p.m_QTreeData.m_Tree, nullptr);
    EXPECT_NE(p.m_Flags & ProjectorLight::F_MADE_BY_WORLD, 0u);
    EXPECT_NE(m_World->FindProjector("SPOT"), VESK_INVALID);

    p.m_Camera.SetPosition(Vector3(5.0f, 1.0f, 15.0f));
    m_World->PlaceProjector(p);
    EXPECT_EQ(p.m_Room, &m_World->m_VisAreas[1]);
    EXPECT_EQ(Hall().m_Lists[VisibleArea::LIST_PROJECTORS].BeginIt, nullptr);

    p.m_Camera.SetPosition(Vector3(50.0f, 1.0f, 50.0f));
    p.UpdateFrustumBox();
    m_World->PlaceProjector(p);
    EXPECT_EQ(p.m_Room, nullptr);
    EXPECT_EQ(m_World->m_VisAreas[1].m_Lists[VisibleArea::LIST_PROJECTORS].BeginIt, nullptr);
    EXPECT_EQ(p.m_QTreeData.m_Tree, m_World->GetQuadTree());

    m_World->DeleteProjector(m_World->FindProjector("spot"));
    EXPECT_EQ(m_World->FindProjector("spot"), VESK_INVALID);
}

} // namespace
} // namespace Vesk::test
