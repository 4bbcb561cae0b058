// The landscape's patches in the cull's view frame: collected for the frame's camera, left out
// (their path skipped) where no clip portal shows them or an occluder hides them, and drawn by the
// render from the frame it draws.
#include <gtest/gtest.h>

#include "Landscape/LandScape.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldLightmaps.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/tests/BoxRooms.h"
#include "TerrainWorld/tests/HandBuiltRooms.h"
#include "UI/ConVar.h"
#include "Visibility/QuadTree.h"
#include "landscape/LandscapeWriters.h"
#include "mesh/MeshWriters.h"

namespace Vesk::test
{
namespace
{

// The patches of the landscape below: ahead of an eye at the origin looking along +z, beside it
// (in the frustum, outside a small window ahead), behind it, and far ahead.
enum Patch : int32_t
{
    AHEAD,
    BESIDE,
    BEHIND,
    FAR_AHEAD,
    NUM_PATCHES
};

class CullLandscapeTest : public PortalWalkTest
{
protected:
    void SetUp() override
    {
        PortalWalkTest::SetUp();
        landscape::TerrainMesh mesh;
        mesh.Materials = {landscape::MaterialDesc{}};
        mesh.Root = landscape::InnerNode({
            landscape::LeafNode({landscape::FlatLeaf(-2, 20, 2, 24, -3, 2)}),
            landscape::LeafNode({landscape::FlatLeaf(16, 20, 20, 24, -3, 2)}),
            landscape::LeafNode({landscape::FlatLeaf(-2, -24, 2, -20, -3, 2)}),
            landscape::LeafNode({landscape::FlatLeaf(-2, 60, 2, 64, -3, 2)}),
        });
        m_File = std::make_unique<MemoryWorldFile>("cullland/land.vlnd", landscape::TerrainChunk(mesh), false);
        auto* land = new LandScape();
        ASSERT_TRUE(land->Load(m_File->Name(), 0, LandScape::kNoFormatOverride));
        m_World->m_Terrain = land;
        for (int32_t i = 0; i < NUM_PATCHES; ++i)
            m_Nodes[i] = land->GetTerrainMesh()->GetRoot()->Children[i];
    }
    void MakeTree()
    {
        m_World->m_QuadTree = new QuadTree();
        ASSERT_TRUE(m_World->m_QuadTree->CreateTree(512.0f, 512.0f, -100.0f, 100.0f, 16));
    }
    ViewFrame& Collect()
    {
        ViewFrame& f = m_World->GetViewFrame(m_World->GetCollectViewFrame() == 0 ? 1 : 0);
        f.m_Camera.SetProjection(1.5707963f, 1.0f, 0.5f, 1000.0f);
        f.m_Camera.SetPosition(Vector3(0, 0, 0));
        m_World->CullViewFrame();
        return f;
    }
    // -1: not collected; 0: collected and skipped; 1: collected to be drawn.
    int32_t StateOf(const ViewFrame& f, Patch p) const
    {
        for (int32_t i = 0; i < f.m_NumLandscapePatches; ++i)
            if (f.m_LandscapePatches[i].Node == m_Nodes[p])
                return f.m_LandscapePatches[i].Path == LandScape::PATH_SKIP ? 0 : 1;
        return -1;
    }
    // A room round the eye with a window of half-size 2 at z = 10.
    void RoomWithWindow()
    {
        Build(1, 1, 1);
        MakeTree();
        MakeBoxVolume(Room(0), MakeBox({-10, -10, -10}, {10, 10, 10}));
        Link(0, 0, -1, Vector3(0, 0, 10), Vector3(0, 0, 1), 2.0f);
        Room(0).InsertIntoQuadTree(m_World->m_QuadTree);
    }

    std::unique_ptr<MemoryWorldFile> m_File;
    QuadTreeMesh::Node* m_Nodes[NUM_PATCHES] = {};
};

// Sets the render's r_terrain for a scope, making it when nothing has declared it.
class TerrainSwitch
{
public:
    explicit TerrainSwitch(bool on)
    {
        m_Var = ConVar::Find("r_terrain");
        if (m_Var == nullptr)
            m_Var = m_Own = new ConVar("r_terrain", true);
        m_Was = m_Var->GetBool();
        m_Var->SetBool(on);
    }
    ~TerrainSwitch()
    {
        m_Var->SetBool(m_Was);
        delete m_Own;
    }
    TerrainSwitch(const TerrainSwitch&) = delete;
    TerrainSwitch& operator=(const TerrainSwitch&) = delete;

private:
    ConVar* m_Var = nullptr;
    ConVar* m_Own = nullptr;
    bool m_Was = true;
};

TEST_F(CullLandscapeTest, OutdoorsThePatchesInTheFrustumAreCollectedToBeDrawn)
{
    Build(1, 1, 1);
    MakeTree();
    const ViewFrame& f = Collect();
    EXPECT_EQ(f.CameraArea, nullptr);
    EXPECT_EQ(f.m_NumLandscapePatches, 3);
    EXPECT_EQ(StateOf(f, AHEAD), 1);
    EXPECT_EQ(StateOf(f, BESIDE), 1);
    EXPECT_EQ(StateOf(f, FAR_AHEAD), 1);
    EXPECT_EQ(StateOf(f, BEHIND), -1);

    // The other buffer's patches are its own: a collect from another place leaves them.
    ViewFrame& other = m_World->GetViewFrame(m_World->GetCollectViewFrame() == 0 ? 1 : 0);
    other.m_Camera.SetProjection(1.5707963f, 1.0f, 0.5f, 1000.0f);
    other.m_Camera.SetPosition(Vector3(0, 0, 0));
    other.m_Camera.SetTarget(Vector3(0, 0, -10));
    m_World->CullViewFrame();
    EXPECT_EQ(StateOf(other, BEHIND), 1);
    EXPECT_EQ(StateOf(other, AHEAD), -1);
    EXPECT_EQ(StateOf(f, AHEAD), 1);
}

TEST_F(CullLandscapeTest, AWindowLeavesOutThePatchesItDoesNotShowWhileTheTerrainIsTested)
{
    RoomWithWindow();
    struct Case
    {
        const char* what;
        bool terrain;
        int32_t beside;
    };
    const Case cases[] = {
        {"r_terrain on", true, 0},
        {"r_terrain off", false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TerrainSwitch terrain(c.terrain);
        const ViewFrame& f = Collect();
        ASSERT_EQ(f.CameraArea, &Room(0));
        EXPECT_EQ(f.m_NoOutsideView, 0);
        EXPECT_EQ(StateOf(f, AHEAD), 1);
        EXPECT_EQ(StateOf(f, FAR_AHEAD), 1);
        EXPECT_EQ(StateOf(f, BESIDE), c.beside);
        EXPECT_EQ(StateOf(f, BEHIND), -1);
    }
    // A shut window shows nothing outdoors: no patch is collected.
    Portal(0).m_Flags = 0;
    const ViewFrame& shut = Collect();
    EXPECT_EQ(shut.m_NoOutsideView, 1);
    EXPECT_EQ(shut.m_NumLandscapePatches, 0);
}

TEST_F(CullLandscapeTest, AnOccluderHidesThePatchesBehindIt)
{
    // Outdoors: a wall at z = 40, across the view, hides the far patch only.
    Build(1, 1, 1);
    MakeTree();
    TWorldOccluder wall;
    const writers::Bytes bytes = writers::OccluderBytes(writers::BoxOccluder({-30, -20, 40}, {30, 20, 41}));
    ASSERT_TRUE(wall.Mesh.LoadFromMemory(bytes.data(), bytes.size()));
    wall.Box = MakeBox({-30, -20, 40}, {30, 20, 41});
    wall.QTree.m_Owner = &wall;
    wall.QTree.m_WorldAABB = &wall.Box;
    wall.QTree.m_VisChannel = TERRVIS_OCCLUDER_CHANNEL;
    wall.QTree.m_VisBits = 0x20;
    ASSERT_TRUE(m_World->m_QuadTree->AddData(&wall.QTree, 0, true));
    ConVar* occlusion = ConVar::Find("r_occlusion");
    ASSERT_NE(occlusion, nullptr);
    struct Case
    {
        const char* what;
        bool occlusion;
        bool terrain;
        int32_t far;
    };
    const Case cases[] = {
        {"occlusion on", true, true, 0},
        {"occlusion off", false, true, 1},
        {"r_terrain off", true, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        occlusion->SetBool(c.occlusion);
        TerrainSwitch terrain(c.terrain);
        const ViewFrame& f = Collect();
        EXPECT_EQ(StateOf(f, FAR_AHEAD), c.far);
        EXPECT_EQ(StateOf(f, AHEAD), 1);
        EXPECT_EQ(StateOf(f, BESIDE), 1);
    }
    occlusion->SetBool(true);
    m_World->m_QuadTree->RemoveData(&wall.QTree, true);
}

// The terrain pass hands the landscape the world's fog: its range as fractions of the far clip,
// and the world's colour (the landscape's shader reads it; without it every patch warned).
TEST_F(CullLandscapeTest, TheTerrainPassGivesTheLandscapeTheWorldsFog)
{
    Build(1, 1, 1);
    const float farClip = r_farclip.GetFloat();
    m_World->m_FogStart = 0.25f;
    m_World->m_FogEnd = 0.5f;
    m_World->m_FogFactor = 0.75f;
    m_World->SetTerrainFog();
    const float* fog = m_World->m_Terrain->GetFogParams();
    EXPECT_FLOAT_EQ(fog[0], 0.25f * farClip);
    EXPECT_FLOAT_EQ(fog[1], 0.5f * farClip);
    EXPECT_FLOAT_EQ(fog[3], 0.75f);
    EXPECT_EQ(m_World->m_Terrain->m_FogColor, &m_World->m_FogColorFloats.x);
}

} // namespace
} // namespace Vesk::test
