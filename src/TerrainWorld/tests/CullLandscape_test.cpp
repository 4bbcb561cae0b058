// The landscape's patches in the cull's view frame: collected for the frame's camera, left out
// (their path skipped) where no clip portal shows them or an occluder hides them, and drawn by the
// render from the frame it draws.
#include <gtest/gtest.h>

#include "Landscape/LandScape.h"
#include "MeshSystem/DecalManager.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldDecals.h"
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


// The terrain pass on the collected patches, for an eye at z = -30: AHEAD lies within the
// shadow distance (the limit plane z = 30 facing the eye) and within r_terrainlod (60),
// FAR_AHEAD beyond both.
TEST_F(CullLandscapeTest, TheTerrainPassSetsFlagsTechniquesAndBatchMode)
{
    MakeTree();
    const float lod = r_terrainlod.GetFloat();
    const bool batchmat = r_terrainbatchmat.GetBool();
    r_terrainlod.SetFloat(60.0f);
    // A decal manager on the patch ahead joins the frame's static list.
    DecalManager manager;
    QuadTreeMesh::Leaf* aheadLeaf = m_Nodes[AHEAD]->Leafs[0];
    ASSERT_NE(aheadLeaf->Decals, nullptr);
    ASSERT_TRUE(aheadLeaf->Decals->AddManager(&manager));
    Camera eye;
    eye.SetPosition(Vector3(0.0f, 0.0f, -30.0f));
    struct Case
    {
        const char* what;
        bool sunShadows, lightmapped, batchmat;
        uint32_t aheadKey, farKey;
        uint32_t aheadTechnique, farTechnique;
        int32_t path;
    } cases[] = {
        {"plain", false, false, false, 0x10000010u, 0x00000010u, 0, 0, LandScape::PATH_SORTED},
        {"plain, batch materials", false, false, true, 0x10000010u, 0x00000010u, 0, 0, LandScape::PATH_BATCHED},
        {"lightmapped", false, true, false, 0x30000010u, 0x20000010u, 0, 0, LandScape::PATH_SORTED},
        {"sun shadows", true, false, false, 0x90000010u, 0x10000010u, 18, 17, LandScape::PATH_SORTED},
        {"sun shadows, lightmapped", true, true, false, 0x90000010u, 0x20000010u, 18, 17, LandScape::PATH_SORTED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        r_terrainbatchmat.SetBool(c.batchmat);
        m_World->m_Flags = c.lightmapped ? (m_World->m_Flags | TWF_LIGHTMAP_TERRAIN) : (m_World->m_Flags & ~TWF_LIGHTMAP_TERRAIN);
        m_World->m_SunLimitPlane = TWorldPlane{{0.0f, 0.0f, -1.0f}, 30.0f};
        ViewFrame& f = Collect();
        m_World->m_RenderViewFrame = m_World->GetCollectViewFrame();
        m_World->m_RenderStamp = 41;
        m_World->BeginScenePasses();
        m_World->RenderTerrain(eye, c.sunShadows);
        EXPECT_FALSE(m_World->m_TerrainVisible) << "the landscape has no effect to draw with";
        ASSERT_EQ(m_World->GetSceneLists().NumStaticDecals, 1);
        EXPECT_EQ(m_World->GetSceneLists().StaticDecals[0], &manager);
        int32_t seen = 0;
        for (int32_t i = 0; i < f.m_NumLandscapePatches; ++i)
        {
            const ViewFrame::LandscapePatch& p = f.m_LandscapePatches[i];
            const bool ahead = p.Node == m_Nodes[AHEAD];
            if (!ahead && p.Node != m_Nodes[FAR_AHEAD])
                continue;
            ++seen;
            EXPECT_EQ(p.Key, ahead ? c.aheadKey : c.farKey) << (ahead ? "ahead" : "far");
            EXPECT_EQ(p.User, ahead ? c.aheadTechnique : c.farTechnique) << (ahead ? "ahead" : "far");
            EXPECT_EQ(p.Path, c.path);
            EXPECT_EQ(p.Node->VisibleFrame, 41u);
        }
        EXPECT_EQ(seen, 2);

        // The cascades declined: the receiving patch keeps its technique, not its receiver bit.
        m_World->DropTerrainReceivers();
        for (int32_t i = 0; i < f.m_NumLandscapePatches; ++i)
        {
            if (f.m_LandscapePatches[i].Node == m_Nodes[AHEAD] && c.sunShadows)
            {
                EXPECT_EQ(f.m_LandscapePatches[i].Key, c.lightmapped ? 0x30000010u : 0x10000010u);
            }
        }
    }
    r_terrainlod.SetFloat(lod);
    r_terrainbatchmat.SetBool(batchmat);
    m_World->m_Terrain->SetRenderLeafs(nullptr, 0);
    aheadLeaf->Decals->RemoveManager(&manager);
}

TEST_F(CullLandscapeTest, TheStampResetForgetsTheFramesThatDrewThePatches)
{
    MakeTree();
    for (QuadTreeMesh::Node* node : m_Nodes)
        node->VisibleFrame = 1;
    m_World->m_RenderStamp = 0xFFFFFFFFu;
    m_World->ResetRenderStamps();
    EXPECT_EQ(m_World->GetRenderStamp(), 1u);
    for (QuadTreeMesh::Node* node : m_Nodes)
        EXPECT_EQ(node->VisibleFrame, 0u) << "no patch reads as drawn in the new frame 1";
}

TEST_F(CullLandscapeTest, ASkippedPatchIsLeftAloneAndLosesItsTechniqueUnderSunShadows)
{
    MakeTree();
    ViewFrame& f = Collect();
    m_World->m_RenderViewFrame = m_World->GetCollectViewFrame();
    ASSERT_GT(f.m_NumLandscapePatches, 0);
    ViewFrame::LandscapePatch& p = f.m_LandscapePatches[0];
    p.Path = LandScape::PATH_SKIP;
    p.User = 18;
    p.Key = 0x1234u;
    m_World->RenderTerrain(f.m_Camera, false);
    EXPECT_EQ(p.User, 18u);
    EXPECT_EQ(p.Key, 0x1234u);
    EXPECT_EQ(p.Path, LandScape::PATH_SKIP);
    m_World->RenderTerrain(f.m_Camera, true);
    EXPECT_EQ(p.User, 0u);
    EXPECT_EQ(p.Key, 0x1234u);
    EXPECT_EQ(p.Path, LandScape::PATH_SKIP);
    m_World->m_Terrain->SetRenderLeafs(nullptr, 0);
}

// After a saved game was loaded the world rebinds its render data (through its interface): the
// landscape leaves' decal lists let go of what the world does not hold and keep the managers of
// the ground's decals that the load recreated.
TEST_F(CullLandscapeTest, RebindingAfterALoadKeepsTheGroundsRestoredDecals)
{
    DecalManagerList* list = m_Nodes[AHEAD]->Leafs[0]->Decals;
    ASSERT_NE(list, nullptr);
    TWorldDecalManager* restored = m_World->GetDecalState().TakeManager(0.0f);
    ASSERT_NE(restored, nullptr);
    TWorldDecalManager stale;
    ASSERT_TRUE(list->AddManager(&stale));
    ASSERT_TRUE(list->AddManager(restored));
    static_cast<IWorld*>(m_World)->RefreshRenderData();
    EXPECT_EQ(list->GetFirst(), restored);
    EXPECT_EQ(restored->m_Next, nullptr);
    EXPECT_EQ(stale.m_ManagerList, nullptr);
    EXPECT_EQ(stale.m_Next, nullptr);
    if (stale.m_ManagerList == list)
        list->RemoveManager(&stale);
    list->RemoveManager(restored);
    restored->m_InUse = false;
}

} // namespace
} // namespace Vesk::test
