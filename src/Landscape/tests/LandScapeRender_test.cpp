// The landscape on the headless device: its buffers, effect and render-state choice, the leaf
// collection with its level of detail, the per-frame pipeline by the device's call counters, the
// limits, and a picture of the demo ground against a checked-in reference (looked at once).
#include "LandTestSupport.h"

#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "Landscape/LandScape.h"
#include "Landscape/QuadTreeMesh.h"
#include "Landscape/SkyDome.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderRenderState.h"
#include "RenderSystem/VertexPool.h"
#include "Visibility/Camera.h"
#include "landscape/LandscapeDemo.h"
#include "landscape/LandscapeWriters.h"
#include "support/GlobalObjectsEnvironment.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/Texture.h"
#include "ImageWriter.h"

#include <cmath>
#include <set>

// Drives LandScape on a test device and checks what it builds, selects and draws. Meshes are
// generated in memory, written as files and loaded; a frame then runs CollectLeaves,
// SetRenderLeafs, Prepare and Render in that order, and the device's draw counter or the rendered
// pixels are compared with expected values. The console variables land_static and land_maxlod are
// shared by all the tests, so the fixture puts them back after each one. land_static has to be set
// before a mesh is loaded, since the choice of buffers is already visible right after Load.
VESK_TEST_BUILD_GLOBAL_OBJECTS();

namespace
{

using namespace Vesk;
using RenderTest::Calls;
using Gpu::DeviceCall;
namespace lw = landscape;

// Fixture that starts each test with static buffers on and offers a mesh generator and a one-frame
// draw helper.
class LandRender : public LandTest::LandData
{
protected:
    void SetUp() override
    {
        LandData::SetUp();
        SetStatic(true);
    }
    void TearDown() override
    {
        // Console variables are found by name and outlive the test, so a changed value would carry
        // over into the next one. The level limit goes back to 5 below.
        SetStatic(true);
        if (ConVar* v = ConVar::Find("land_maxlod"))
            v->SetInt(5);
        LandData::TearDown();
    }
    // Does nothing if the variable is not registered. Call it before Load: a landscape that is
    // already loaded keeps its buffers.
    static void SetStatic(bool on)
    {
        if (ConVar* v = ConVar::Find("land_static"))
            v->SetBool(on);
    }
    // Writes the mesh (and its chunk as a fuzz seed) and loads it.
    bool Load(LandScape& land, const lw::TerrainMesh& mesh, const char* name = "land.vlnd")
    {
        const lw::Bytes chunk = lw::TerrainChunk(mesh);
        Write(name, std::string(chunk.begin(), chunk.end()));
        RenderTest::WriteFuzzSeed("landscape_file", std::string("render.") + name,
                                  std::string(chunk.begin(), chunk.end()));
        return land.Load(name, 0, LandScape::kNoFormatOverride);
    }
    // Filler for an inner node that has fewer than four real children.
    static lw::NodeDesc Empty()
    {
        lw::NodeDesc n;
        n.Kind = -1;
        return n;
    }
    // A row of n × n-quad leaves along x, each 100 units wide, under inner nodes of four.
    static lw::TerrainMesh Grid(int32_t side, int32_t quads, int32_t levels = 1)
    {
        lw::TerrainMesh mesh;
        mesh.NumLODs = levels;
        mesh.NumTexChannels = 2;
        lw::MaterialDesc grass;
        lw::MaterialDesc rock;
        // Rock differs from grass in its constant id and a red value of 100, which makes the two
        // materials distinguishable in a picture.
        rock.ConstId = 1;
        rock.Rgb[0] = 100;
        mesh.Materials = {grass, rock};
        std::vector<lw::NodeDesc> leaves;
        // Row by row, so the leaf at (x, z) has index z * side + x; the tree builder below relies
        // on this.
        for (int32_t z = 0; z < side; ++z)
            for (int32_t x = 0; x < side; ++x)
            {
                // Centres the grid on the origin. With side 4 the leaves start at -200, -100, 0
                // and 100; with side 1 the only leaf spans -50 to 50.
                const float x0 = float(x) * 100.0f - 50.0f * float(side), z0 = float(z) * 100.0f - 50.0f * float(side);
                std::vector<lw::LeafRecord> lods;
                for (int32_t l = 0; l < levels; ++l)
                {
                    // Each level halves the quads along an edge: 4 gives 4 and then 2. The shift
                    // must not reach 0, so quads has to be at least 1 << (levels - 1).
                    lw::LeafRecord r = lw::FlatLeaf(x0, z0, x0 + 100.0f, z0 + 100.0f, 0.0f, quads >> l);
                    const int32_t faces = int32_t(r.Faces.size() / 3);
                    // Two groups cover all the faces, the first half in material 0 and the rest in
                    // material 1. A leaf of 4 × 4 quads has 32 faces, giving ranges 0 to 15 and 16
                    // to 31. The subtraction keeps the last face when the count is odd.
                    r.Groups = {{0, faces / 2, 0}, {faces / 2, faces - faces / 2, 1}};
                    lods.push_back(r);
                }
                leaves.push_back(lw::LeafNode(lods));
            }
        // Quad-tree order: square blocks of four.
        std::function<lw::NodeDesc(int32_t, int32_t, int32_t)> tree = [&](int32_t ix, int32_t iz, int32_t n)
        {
            if (n == 1)
                return leaves[size_t(iz * side + ix)];
            // Halving reaches single leaves without gaps only if side is a power of two. With 3, h
            // would be 1 and only the first 2 × 2 leaves would be linked.
            const int32_t h = n / 2;
            return lw::InnerNode({tree(ix, iz, h), tree(ix + h, iz, h), tree(ix, iz + h, h), tree(ix + h, iz + h, h)});
        };
        mesh.Root = tree(0, 0, side);
        return mesh;
    }
    // Collect, hand over, prepare and draw one frame; the draws counted.
    uint32_t DrawFrame(LandScape& land, Camera& cam, int32_t path, std::vector<LandScape::RenderLeaf>& entries)
    {
        // CollectLeaves takes a bare pointer without a size, so the array must hold
        // MAX_RENDER_LEAFS entries before the call. It belongs to the caller, who can inspect the
        // entries after the frame.
        entries.assign(LandScape::MAX_RENDER_LEAFS, {});
        const int32_t n = land.CollectLeaves(&cam, entries.data());
        // CollectLeaves fills in a path of its own; this overrides it before the entries are
        // handed over.
        for (int32_t i = 0; i < n; ++i)
            entries[size_t(i)].Path = path;
        land.SetRenderLeafs(entries.data(), n);
        Matrix4 vp;
        cam.GetView().Multiply(cam.GetProjection(), vp);
        uint32_t draws = 0;
        Frame(
            [&]
            {
                land.Prepare(&cam);
                // Reset after Prepare, so the result counts the draw calls of Render alone.
                Gpu::ResetDeviceCallCounts();
                land.Render(vp, cam.GetPosition());
                draws = Calls(DeviceCall::DrawIndexedPrimitive);
            });
        return draws;
    }
};

// One state without a condition and two with ids. Multi has bit 27 in its id, the form that a key
// with low bits set is turned into on the second try.
const char* const kKeyedEffect = "renderstate Default = { pass P0 = { ZENABLE = TRUE; }; };\n"
                                 "renderstate Exact = { condition = { id = 0x00000103; }; pass P0 = { ZENABLE = TRUE; }; };\n"
                                 "renderstate Multi = { condition = { id = 0x08000200; }; pass P0 = { ZENABLE = TRUE; }; };\n";

TEST_F(LandRender, RenderStatesFallBackToTheMultipleLightsKeyThenTheDefault)
{
    Write("Shaders/Keyed.vfx", kKeyedEffect);
    LandScape land;
    EXPECT_FALSE(land.SetShader(""));
    {
        RenderTest::LogLines log;
        EXPECT_FALSE(land.SetShader("Shaders\\Missing.vfx"));
        EXPECT_TRUE(log.Has("WARNING: Failed to set landscape shader <Shaders\\Missing.vfx>"));
    }
    // The file was written with a forward slash and is opened with a backslash; both spellings
    // lead to it.
    ASSERT_TRUE(land.SetShader("Shaders\\Keyed.vfx"));
    ASSERT_NE(land.GetRenderState(), nullptr);
    EXPECT_STREQ(land.GetRenderState()->GetName(), "Default");
    struct Case
    {
        uint32_t key;
        const char* state;
    } cases[] = {
        {0x103, "Exact"},        // the key itself
        {0x203, "Multi"},        // low bits set: cleared, bit 27 set
        {0x08000200, "Multi"},   // found as it is
        {0x200, "Default"},      // low bits clear: no second try
        {0x305, "Default"},      // neither form
    };
    // Two lookups, then the default. 0x203 has no state of its own; its low bits cleared and bit
    // 27 set give 0x08000200, which is Multi. 0x305 becomes 0x08000300, which no state has, so it
    // ends at Default.
    for (const Case& c : cases)
    {
        land.SelectRenderState(c.key);
        ASSERT_NE(land.GetRenderState(), nullptr) << std::hex << c.key;
        EXPECT_STREQ(land.GetRenderState()->GetName(), c.state) << std::hex << c.key;
        // The key reported is the one asked for, even if the state was found under the changed key
        // or by default.
        EXPECT_EQ(land.GetRenderStateKey(), c.key);
    }
    LandScape bare;
    const uint32_t before = bare.GetRenderStateKey();
    bare.SelectRenderState(before + 7);
    EXPECT_EQ(bare.GetRenderStateKey(), before) << "without an effect the key is not taken";
}

// Only its address matters, as a handle that the material must hand back; the number is not read.
int g_SurfaceRock = 0;
// Resolver that knows one surface name and answers null for the rest, so a single load covers both
// the found and the warned case.
void* RockOnly(const char* name)
{
    return std::strcmp(name, "Rock") == 0 ? &g_SurfaceRock : nullptr;
}

TEST_F(LandRender, TexturesNormalMapsAndSurfacesOfTheMaterials)
{
    auto tga = [](uint32_t colour)
    { return imagewriter::Tga(4, 4, [colour](uint32_t, uint32_t, uint32_t, uint32_t) { return colour; }); };
    Write("Textures/grass.tga", tga(0xFF00FF00u));
    Write("Textures/grass_n.tga", tga(0xFF8080FFu));
    lw::TerrainMesh mesh = Grid(1, 2);
    // Texture 1 has no file and normal map 1 has no name: the first ends as a null entry, the
    // second as the default normal map.
    mesh.Textures = {"textures:grass.tga", "textures:missing.tga"};
    mesh.NormalMaps = {"textures:grass_n.tga", ""};
    mesh.Materials[0].Diffuse = 0;
    mesh.Materials[1].Diffuse = 1;
    mesh.Materials[1].Blend = 0;
    mesh.Materials[1].Surface = "Rock";
    // Surfaces are looked up during Load, so the resolver is installed before it. It is shared
    // state and is reset right after, so that later tests do not get it.
    SetSurfaceMaterialResolver(RockOnly);
    // A value set beforehand, so that the check below can tell whether loading put the option
    // back.
    m_Server->SetTextureOption(RenderServer::TO_MIP_LEVELS, 2);
    RenderTest::LogLines log;
    LandScape land;
    ASSERT_TRUE(Load(land, mesh));
    SetSurfaceMaterialResolver(nullptr);
    const std::vector<Texture*>& table = land.GetTerrainMesh()->GetTextures();
    // Two diffuse textures come first and their two normal maps follow, so the normal map of
    // texture i is entry 2 + i.
    ASSERT_EQ(table.size(), 4u);
    ASSERT_NE(table[0], nullptr);
    EXPECT_EQ(table[1], nullptr) << "a diffuse texture that does not load stays empty";
    ASSERT_NE(table[2], nullptr);
    ASSERT_NE(table[3], nullptr);
    EXPECT_STRNE(table[2]->GetName(), table[3]->GetName());
    EXPECT_NE(std::string(table[3]->GetName()).find("defaultnormalmap"), std::string::npos)
        << "no name: the default normal map";
    uint32_t mips = 0;
    m_Server->GetTextureOption(RenderServer::TO_MIP_LEVELS, &mips);
    EXPECT_EQ(mips, 2u) << "the loading option is put back";
    const QuadTreeMesh::Material& rock = land.GetTerrainMesh()->GetMaterials()[1];
    EXPECT_EQ(rock.Maps[0], nullptr);
    // Rock has diffuse 1 and blend 0. Its maps are therefore entry 1 (null), entry 0, then the
    // normal maps 2 + 1 = 3 and 2 + 0 = 2.
    EXPECT_EQ(rock.Maps[1], table[0]);
    EXPECT_EQ(rock.Maps[2], table[3]);
    EXPECT_EQ(rock.Maps[3], table[2]);
    EXPECT_EQ(rock.SurfaceMaterial, &g_SurfaceRock);
    EXPECT_EQ(land.GetTerrainMesh()->GetMaterials()[0].SurfaceMaterial, nullptr);
    // Grass was not resolved: that costs one warning and leaves a null surface, but Load still
    // succeeds.
    EXPECT_EQ(log.Count("WARNING: Surface material <Grass> for terrain not found."), 1);
}

TEST_F(LandRender, StaticLeavesAreGroupedIntoBuffersOfAtMost65530Vertices)
{
    // Two leaves of 40,000 vertices: one buffer each; their faces in ranges of their own.
    lw::TerrainMesh mesh;
    mesh.NumTexChannels = 2;
    mesh.Materials = {lw::MaterialDesc{}};
    // 199 quads along an edge make 200 × 200 = 40,000 vertices. Two such leaves make 80,000, over
    // the 65,530 that one buffer may hold, so the second leaf has to open a new buffer.
    mesh.Root = lw::InnerNode({lw::LeafNode({lw::FlatLeaf(0, 0, 100, 100, 0, 199)}),
                               lw::LeafNode({lw::FlatLeaf(100, 0, 200, 100, 0, 199)}), Empty(), Empty()});
    {
        RenderTest::LogLines log;
        LandScape land;
        ASSERT_TRUE(Load(land, mesh));
        EXPECT_EQ(land.GetBufferFlags(), 3u);
        ASSERT_EQ(land.GetRenderBuffers().size(), 2u);
        const QuadTreeMesh::LeafList& leafs = land.GetTerrainMesh()->GetLeafList(0);
        EXPECT_EQ(leafs.Leafs[0].RenderBuffer, 0);
        EXPECT_EQ(leafs.Leafs[1].RenderBuffer, 1);
        for (int32_t i = 0; i < 2; ++i)
        {
            const QuadTreeMesh::Leaf& leaf = leafs.Leafs[size_t(i)];
            // VertexOffset counts from the start of the leaf's own buffer, BaseVertex from the
            // start of the pool. Each leaf is first in its buffer, so its offset is 0 and its base
            // is the buffer's first vertex.
            EXPECT_EQ(leaf.VertexOffset, 0);
            EXPECT_EQ(uint32_t(leaf.BaseVertex), land.GetRenderBuffers()[size_t(i)].Vertices->GetFirstVertex());
            ASSERT_NE(leaf.Indices, nullptr);
            EXPECT_EQ(leaf.StartIndex, int32_t(leaf.Indices->GetStart()));
        }
        // 80,000 vertices of 44 bytes are 3,520,000 bytes: one message reports the sum for both
        // buffers.
        EXPECT_EQ(log.Count("Create terrain vertex buffer of 3520000 bytes.."), 1);
        EXPECT_TRUE(log.Has("Created terrain index buffer of"));
    }
    // Small leaves share one buffer, each at its offset.
    {
        LandScape land;
        ASSERT_TRUE(Load(land, Grid(2, 4)));
        ASSERT_EQ(land.GetRenderBuffers().size(), 1u);
        const QuadTreeMesh::LeafList& leafs = land.GetTerrainMesh()->GetLeafList(0);
        // A leaf of 4 × 4 quads has 5 × 5 = 25 vertices, so the offsets are 0, 25, 50 and 75.
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(leafs.Leafs[size_t(i)].VertexOffset, 25 * i);
    }
    // A leaf of 70,225 vertices ends the grouping: every leaf is written each frame instead.
    {
        // The second leaf has 265 × 265 = 70,225 vertices and fits in no static buffer. The first
        // would fit, but the decision is made for the whole landscape. Load still succeeds.
        mesh.Root = lw::InnerNode({lw::LeafNode({lw::FlatLeaf(0, 0, 100, 100, 0, 4)}),
                                   lw::LeafNode({lw::FlatLeaf(100, 0, 200, 100, 0, 264)}), Empty(), Empty()});
        RenderTest::LogLines log;
        LandScape land;
        ASSERT_TRUE(Load(land, mesh));
        EXPECT_TRUE(log.Has("Can't generate static buffer for terrain, leaf has too many verts"));
        EXPECT_EQ(land.GetBufferFlags() & LandScape::BUFFER_STATIC_VERTICES, 0u);
        ASSERT_EQ(land.GetRenderBuffers().size(), 1u);
        // The single buffer left comes from the server's dynamic pool, which is shared and not the
        // landscape's own.
        EXPECT_EQ(land.GetRenderBuffers()[0].Vertices->GetVertexPool(), m_Server->GetDynamicVertexPool());
    }
}

TEST_F(LandRender, LeavesWriteTheirVertexFormats)
{
    // One quad with corners at 0 and 10 and a height of 3, small enough to work out the expected
    // floats by hand.
    lw::LeafRecord r = lw::FlatLeaf(0, 0, 10, 10, 3.0f, 1);
    lw::TerrainMesh mesh;
    mesh.NumTexChannels = 2;
    mesh.Flags = 4;
    mesh.Materials = {lw::MaterialDesc{}};
    mesh.Root = lw::LeafNode({r});
    LandScape land;
    ASSERT_TRUE(Load(land, mesh));
    EXPECT_EQ(land.GetVertexFormat(), 24);
    const QuadTreeMesh::Leaf& leaf = land.GetTerrainMesh()->GetLeafList(0).Leafs[0];
    struct Case
    {
        int32_t format;
        uint32_t size;
        size_t uv0; // float offset of the first texture channel
    } cases[] = {{7, 44, 7}, {8, 52, 7}, {23, 52, 11}, {24, 60, 11}};
    // Formats 23 and 24 place four more floats, starting with the tangent's x at index 7, ahead of
    // the texture coordinates. That moves the first channel from float 7 to float 11.
    for (const Case& c : cases)
    {
        EXPECT_EQ(LandScape::VertexSizeOf(c.format), c.size);
        // Filled with -1, a value that none of the checks expects, so a float that was not written
        // cannot pass as correct.
        std::vector<float> out(size_t(leaf.NumVerts) * c.size / 4, -1.0f);
        ASSERT_TRUE(LandScape::WriteVertices(leaf, c.format, reinterpret_cast<uint8_t*>(out.data())));
        // Size is in bytes and the pointer counts floats: for 44 bytes the fourth vertex starts at
        // 3 * 44 / 4 = 33.
        const float* v3 = out.data() + 3 * c.size / 4; // the fourth vertex: (10, 3, 10)
        EXPECT_EQ(v3[0], 10.0f) << c.format;
        EXPECT_EQ(v3[1], 3.0f) << c.format;
        EXPECT_EQ(v3[4], 1.0f) << c.format; // normal y
        // One texture repeat spans 64 units. 10 / 64 = 0.15625 is exact in binary, so comparing
        // without a tolerance works.
        EXPECT_EQ(v3[c.uv0], 10.0f / 64.0f) << c.format;
        if (c.format == 23 || c.format == 24)
        {
            EXPECT_EQ(v3[7], 1.0f) << "tangent x";
        }
    }
    uint8_t scratch[64] = {};
    // An unsupported format is reported by the return value.
    EXPECT_FALSE(LandScape::WriteVertices(leaf, 6, scratch));
}

TEST_F(LandRender, LevelOfDetailFollowsTheDistanceInUnitsOfLandLoddist)
{
    SetStatic(false); // two levels kept
    LandScape land;
    ASSERT_TRUE(Load(land, Grid(1, 4, 2)));
    ASSERT_EQ(land.GetTerrainMesh()->GetNumLODs(), 2);
    const QuadTreeMesh::Node* node = land.GetTerrainMesh()->GetRoot();
    std::vector<LandScape::RenderLeaf> entries(LandScape::MAX_RENDER_LEAFS);
    // The leaf's box centre is (0, 0, 0); the camera looks at it from along -z.
    struct Case
    {
        // The change comes at exactly 1200: 1199 still gives level 0. At 5000 the level stays 1
        // although the limit is 5, because the mesh has only two levels. A limit of 0 holds the
        // finest level at any distance.
        float distance;
        int32_t maxLod;
        int32_t level;
    } cases[] = {{1199.0f, 5, 0}, {1200.0f, 5, 1}, {5000.0f, 5, 1}, {5000.0f, 0, 0}};
    for (const Case& c : cases)
    {
        // Changed after Load and effective at once: the limit is read when leaves are collected.
        ConVar::Find("land_maxlod")->SetInt(c.maxLod);
        Camera cam = Looking(Vector3(0, 0, -c.distance), Vector3(0, 0, 0));
        ASSERT_EQ(land.CollectLeaves(&cam, entries.data()), 1);
        EXPECT_EQ(entries[0].Leaf, node->Leafs[c.level]) << c.distance << " " << c.maxLod;
        EXPECT_EQ(entries[0].Path, LandScape::PATH_BATCHED);
        // The choice is also stored in the node, so it must match the entry's leaf.
        EXPECT_EQ(node->Selected, node->Leafs[c.level]);
    }
    // Behind the camera: nothing.
    Camera away = Looking(Vector3(0, 0, -500), Vector3(0, 0, -2000));
    EXPECT_EQ(land.CollectLeaves(&away, entries.data()), 0);

    // Four leaves about the origin: the near row lies within 1200 units of the camera, the far row
    // beyond, each measured from its own box centre.
    ConVar::Find("land_maxlod")->SetInt(5);
    // The limit was put back to 5 just above because the last case left it at 0, which would hold
    // every leaf at level 0.
    LandScape four;
    ASSERT_TRUE(Load(four, Grid(2, 4, 2)));
    // The box centres lie at x = ±50 and z = ±50. The near row is √(50² + 1100²) ≈ 1101 units away
    // and gets level 0; the far row is √(50² + 1200²) ≈ 1201 away and gets level 1.
    Camera cam = Looking(Vector3(0, 0, -1150), Vector3(0, 0, 0));
    ASSERT_EQ(four.CollectLeaves(&cam, entries.data()), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        const LandScape::RenderLeaf& e = entries[size_t(i)];
        // Box holds the minimum corner in 0 to 2 and the maximum in 3 to 5, so elements 2 and 5
        // average to the centre's z.
        const bool near = (e.Node->Box[2] + e.Node->Box[5]) * 0.5f < 0.0f;
        EXPECT_EQ(e.Leaf, e.Node->Leafs[near ? 0 : 1]) << i;
    }
}

TEST_F(LandRender, BatchedAndSortedPathsDrawByMaterialAndGroup)
{
    LandScape land;
    // 16 leaves of two groups make the 32 groups expected below, in two materials.
    ASSERT_TRUE(Load(land, Grid(4, 4)));
    ASSERT_TRUE(land.SetShader(lw::kDemoLandscapeEffect));
    const float fog[4] = {0.5f, 0.6f, 0.7f, 1.0f};
    land.m_FogColor = fog;
    Camera cam = Looking(Vector3(0, 800, -900), Vector3(0, 0, 0));
    std::vector<LandScape::RenderLeaf> entries;
    // Batched: one draw per material of the one buffer.
    EXPECT_EQ(DrawFrame(land, cam, LandScape::PATH_BATCHED, entries), 2u);
    EXPECT_EQ(land.GetNumBatchedGroups(), 32);
    // A leaf goes into one list or the other by its path, so the sorted list stays empty here.
    EXPECT_EQ(land.GetNumRenderNodes(), 0);
    // Vertices are counted once per leaf, not once per group: 16 × 25 = 400.
    EXPECT_EQ(land.GetNumVisibleVerts(), 16 * 25);
    // Sorted: one draw per group, materials together.
    EXPECT_EQ(DrawFrame(land, cam, LandScape::PATH_SORTED, entries), 32u);
    ASSERT_EQ(land.GetNumRenderNodes(), 32);
    // Sixteen groups share each material, so neighbours may be equal; the order only must not go
    // down.
    for (int32_t i = 1; i < 32; ++i)
        EXPECT_LE(land.GetRenderNode(i - 1).Group->MtlId, land.GetRenderNode(i).Group->MtlId);
    // Skipped entries draw nothing, and so does a frame without visible leaves.
    EXPECT_EQ(DrawFrame(land, cam, LandScape::PATH_SKIP, entries), 0u);
    // Looks from the same place in the opposite direction, so all the ground is behind the camera.
    Camera away = Looking(Vector3(0, 800, -900), Vector3(0, 1600, -1800));
    EXPECT_EQ(DrawFrame(land, away, LandScape::PATH_BATCHED, entries), 0u);
}

// The same frame drawn through both paths, into a target of its own.
TEST_F(LandRender, SortedAndBatchedPathsDrawTheSamePicture)
{
    constexpr uint32_t kW = 64, kH = 48;
    Write("Textures/white.tga", imagewriter::Tga(4, 4, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                 { return ((x + y) & 1) ? 0xFFFFFFFFu : 0xFFC0C0C0u; }));
    lw::TerrainMesh mesh = Grid(4, 4);
    mesh.Textures = {"textures:white.tga"};
    mesh.NormalMaps = {""};
    mesh.Materials[0].Diffuse = mesh.Materials[1].Diffuse = 0;
    for (bool statics : {true, false})
    {
        // Set before this round's landscape is loaded, so the comparison covers both static and
        // per-frame buffers.
        SetStatic(statics);
        LandScape land;
        ASSERT_TRUE(Load(land, mesh));
        ASSERT_TRUE(land.SetShader(lw::kDemoLandscapeEffect));
        const float fog[4] = {0.5f, 0.6f, 0.7f, 1.0f};
        land.m_FogColor = fog;
        Camera cam = Looking(Vector3(-150, 300, -500), Vector3(50, 0, 0));
        Matrix4 vp;
        cam.GetView().Multiply(cam.GetProjection(), vp);
        std::vector<uint32_t> pictures[2];
        for (int32_t p = 0; p < 2; ++p)
        {
            std::vector<LandScape::RenderLeaf> entries(LandScape::MAX_RENDER_LEAFS);
            // Collected again for each path, so both pictures start from fresh entries with the
            // same camera.
            const int32_t n = land.CollectLeaves(&cam, entries.data());
            ASSERT_EQ(n, 16);
            for (int32_t i = 0; i < n; ++i)
                entries[size_t(i)].Path = p == 0 ? LandScape::PATH_SORTED : LandScape::PATH_BATCHED;
            land.SetRenderLeafs(entries.data(), n);
            RenderTarget target;
            ASSERT_TRUE(target.Create(kW, kH, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, 0));
            Frame(
                [&]
                {
                    m_Server->SetRenderTarget(&target, false);
                    // The clear colour is opaque black, and the count below takes any pixel of
                    // another colour as ground.
                    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
                    ASSERT_TRUE(land.Prepare(&cam));
                    land.Render(vp, cam.GetPosition());
                    // Back to the default target before the pixels are read after the frame.
                    m_Server->SetRenderTarget(nullptr, false);
                });
            pictures[p] = Pixels(target.GetRenderSurface(), kW, kH);
        }
        // The picture has 64 × 48 = 3072 pixels, and more than 512 must be ground. Without that
        // check two empty pictures would compare as equal.
        size_t ground = 0, differ = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i)
        {
            ground += pictures[0][i] != 0xFF000000u ? 1 : 0;
            differ += pictures[0][i] != pictures[1][i] ? 1 : 0;
        }
        EXPECT_GT(ground, pictures[0].size() / 6) << "the ground fills part of the picture";
        EXPECT_EQ(differ, 0u) << (statics ? "static buffers" : "per-frame buffers");
        // Both materials show: the rock's red is lower.
        std::set<uint32_t> reds;
        for (uint32_t c : pictures[0])
            if (c != 0xFF000000u)
                reds.insert((c >> 16) & 0xFF);
        EXPECT_GT(reds.size(), 1u);
    }
}

// Has a state for the depth pass but none for the shadow map, so both outcomes can be tested with
// one effect.
const char* const kDepthEffect = "renderstate Default = { pass P0 = { ZENABLE = TRUE; }; };\n"
                                 "renderstate RenderZDepth = { pass P0 = { ZENABLE = TRUE; }; };\n";

TEST_F(LandRender, DepthPassDrawsEveryGroupNearestFirstAndNeedsPrepareAfter)
{
    Write("Shaders/Depth.vfx", kDepthEffect);
    // Without static buffers the depth pass writes its own indices, which is why the main pass
    // cannot go on using those of the last Prepare.
    SetStatic(false);
    LandScape land;
    ASSERT_TRUE(Load(land, Grid(2, 2)));
    ASSERT_TRUE(land.SetShader("Shaders\\Depth.vfx"));
    ASSERT_NE(land.GetShader()->GetSpecialRenderState(Shader::Effect::SPECIAL_ZDEPTH), nullptr);
    Camera cam = Looking(Vector3(0, 300, -600), Vector3(0, 0, 0));
    std::vector<LandScape::RenderLeaf> entries;
    ASSERT_EQ(DrawFrame(land, cam, LandScape::PATH_BATCHED, entries), 2u);
    Matrix4 vp;
    cam.GetView().Multiply(cam.GetProjection(), vp);
    uint32_t depth = 0, shadow = 0, after = 0;
    RenderTest::LogLines log;
    Frame(
        [&]
        {
            // Reset once for the whole block: the three readings are running totals, so an equal
            // value means that nothing was drawn in between.
            Gpu::ResetDeviceCallCounts();
            land.RenderDepth(cam.GetView(), vp, Shader::Effect::SPECIAL_SHADOWMAP); // the effect has none
            shadow = Calls(DeviceCall::DrawIndexedPrimitive);
            // State 8 is refused with a warning and must draw nothing, or the total of 8 draws
            // below would be exceeded.
            land.RenderDepth(cam.GetView(), vp, 8);
            land.RenderDepth(cam.GetView(), vp, Shader::Effect::SPECIAL_ZDEPTH);
            depth = Calls(DeviceCall::DrawIndexedPrimitive);
            land.Render(vp, cam.GetPosition());
            after = Calls(DeviceCall::DrawIndexedPrimitive);
        });
    EXPECT_EQ(shadow, 0u);
    EXPECT_TRUE(log.Has("WARNING: Landscape depth pass of special state 8 refused"));
    EXPECT_EQ(depth, 8u) << "four leaves of two groups";
    EXPECT_EQ(after, depth) << "the main pass needs Prepare again";
    // Keys must not decrease, and equal ones are allowed since the two groups of a leaf share its
    // box. The strict check that follows rules out keys that are all the same.
    for (int32_t i = 1; i < land.GetNumRenderNodes(); ++i)
        EXPECT_LE(land.GetRenderNode(i - 1).DepthKey, land.GetRenderNode(i).DepthKey);
    EXPECT_LT(land.GetRenderNode(0).DepthKey, land.GetRenderNode(7).DepthKey) << "the near row first";

    // Seen from the side, every axis of the box's centre counts: the key is twice the view-space
    // depth of the centre.
    Camera side = Looking(Vector3(-500, 300, -400), Vector3(0, 0, 0));
    Matrix4 sideVp;
    side.GetView().Multiply(side.GetProjection(), sideVp);
    // Fills the node list anew for this camera. RenderDepth needs no Prepare before it.
    Frame([&] { land.RenderDepth(side.GetView(), sideVp, Shader::Effect::SPECIAL_ZDEPTH); });
    const Matrix4& view = side.GetView();
    ASSERT_EQ(land.GetNumRenderNodes(), 8);
    for (int32_t i = 0; i < land.GetNumRenderNodes(); ++i)
    {
        const float* b = land.GetRenderNode(i).Entry->Node->Box;
        const Vector3 centre((b[0] + b[3]) * 0.5f, (b[1] + b[4]) * 0.5f, (b[2] + b[5]) * 0.5f);
        // Takes the view matrix's third column without its translation. That part would add the
        // same amount to each leaf, so it cannot change the order. The factor 2 below is what the
        // minimum plus the maximum, not halved, would give.
        const float depth = centre.x * view.m[0][2] + centre.y * view.m[1][2] + centre.z * view.m[2][2];
        EXPECT_NEAR(land.GetRenderNode(i).DepthKey, 2.0f * depth, 1e-2f) << i;
    }
}

TEST_F(LandRender, PerFrameVerticesAndIndicesWithoutStaticBuffers)
{
    SetStatic(false);
    LandScape land;
    ASSERT_TRUE(Load(land, Grid(2, 2)));
    EXPECT_EQ(land.GetBufferFlags(), 0u);
    ASSERT_TRUE(land.SetShader(lw::kDemoLandscapeEffect));
    const float fog[4] = {0.5f, 0.6f, 0.7f, 1.0f};
    land.m_FogColor = fog;
    Camera cam = Looking(Vector3(0, 400, -400), Vector3(0, 0, 0));
    std::vector<LandScape::RenderLeaf> entries;
    EXPECT_EQ(DrawFrame(land, cam, LandScape::PATH_SORTED, entries), 8u);
    // A leaf of 2 × 2 quads has 8 faces, so four leaves write 32.
    EXPECT_EQ(land.GetNumDynamicFaces(), 4 * 8);
    // Each leaf's vertices follow the ones before it in the ring, its faces likewise.
    const QuadTreeMesh::Leaf* first = entries[0].Leaf;
    const QuadTreeMesh::Leaf* second = entries[1].Leaf;
    // With 3 × 3 = 9 vertices and 8 faces to a leaf, the second one starts 9 vertices and 24
    // indices after the first. Both offset and base move by the same 9.
    EXPECT_EQ(second->VertexOffset, first->VertexOffset + first->NumVerts);
    EXPECT_EQ(second->BaseVertex, first->BaseVertex + first->NumVerts);
    EXPECT_EQ(second->StartIndex, first->StartIndex + first->NumFaces * 3);
    EXPECT_EQ(DrawFrame(land, cam, LandScape::PATH_BATCHED, entries), 2u);
}

TEST_F(LandRender, LimitsAreRefusedWithAWarning)
{
    LandScape land;
    ASSERT_TRUE(Load(land, Grid(32, 2))); // 1,024 leaves
    ASSERT_TRUE(land.SetShader(lw::kDemoLandscapeEffect));
    Camera above = Looking(Vector3(0, 3000, -10), Vector3(0, 0, 0), 1.0f);
    // Eight entries more than the limit, so a write past the end lands in memory the test owns and
    // shows up as a leaf that is not null.
    std::vector<LandScape::RenderLeaf> entries(LandScape::MAX_RENDER_LEAFS + 8);
    {
        RenderTest::LogLines log;
        EXPECT_EQ(land.CollectLeaves(&above, entries.data()), LandScape::MAX_RENDER_LEAFS);
        // One warning for the call, however many leaves are left out.
        EXPECT_EQ(log.Count("WARNING: Landscape draws at most 256 leaves a frame"), 1);
        EXPECT_EQ(entries[LandScape::MAX_RENDER_LEAFS].Leaf, nullptr) << "nothing written past the array";
    }
    // 256 leaves of two groups each: 1,024 render nodes or batched groups at most.
    for (int32_t path : {LandScape::PATH_SORTED, LandScape::PATH_BATCHED})
    {
        for (int32_t i = 0; i < LandScape::MAX_RENDER_LEAFS; ++i)
            entries[size_t(i)].Path = path;
        land.SetRenderLeafs(entries.data(), LandScape::MAX_RENDER_LEAFS);
        RenderTest::LogLines log;
        // 256 leaves of two groups are 512, half of either limit, so Prepare must take them all
        // without a warning.
        ASSERT_TRUE(land.Prepare(&above));
        EXPECT_LE(land.GetNumRenderNodes(), LandScape::MAX_RENDER_NODES);
        EXPECT_LE(land.GetNumBatchedGroups(), LandScape::MAX_RENDER_MAT_NODES);
        EXPECT_EQ(log.Count("WARNING: Landscape"), 0) << "512 groups fit";
    }
    // Five groups per leaf pass the limit.
    lw::TerrainMesh heavy = Grid(16, 2);
    // Walks the whole tree and replaces the groups of each level. The five ranges follow one
    // another and cover the 8 faces of a 2 × 2 leaf: 1 + 1 + 2 + 2 + 2.
    std::function<void(lw::NodeDesc&)> split = [&](lw::NodeDesc& n)
    {
        for (lw::NodeDesc& c : n.Children)
            split(c);
        for (lw::LeafRecord& r : n.Levels)
            r.Groups = {{0, 1, 0}, {1, 1, 1}, {2, 2, 0}, {4, 2, 1}, {6, 2, 0}};
    };
    split(heavy.Root);
    LandScape big;
    ASSERT_TRUE(Load(big, heavy, "heavy.vlnd"));
    ASSERT_TRUE(big.SetShader(lw::kDemoLandscapeEffect));
    const int32_t n = big.CollectLeaves(&above, entries.data());
    // Exactly the leaf limit, so what is cut off below is due to the number of groups: 256 × 5 =
    // 1280 against 1024.
    ASSERT_EQ(n, 256);
    for (int32_t path : {LandScape::PATH_SORTED, LandScape::PATH_BATCHED})
    {
        for (int32_t i = 0; i < n; ++i)
            entries[size_t(i)].Path = path;
        big.SetRenderLeafs(entries.data(), n);
        RenderTest::LogLines log;
        ASSERT_TRUE(big.Prepare(&above));
        // A leaf is taken whole or not at all. 204 leaves give 1020 groups, and the next would
        // make 1025. Only the list of the current path is filled, so the sum works for both.
        // Prepare still returns true with the rest left out.
        EXPECT_EQ(big.GetNumRenderNodes() + big.GetNumBatchedGroups(), 204 * 5);
        EXPECT_EQ(log.Count(path == LandScape::PATH_SORTED ? "WARNING: Landscape draws at most 1024 render nodes"
                                                           : "WARNING: Landscape batches at most 1024 groups"),
                  1);
    }
}

TEST_F(LandRender, ProjectedPassDrawsOnlyNodesOfItsFrameAndInvalidatesTheIndices)
{
    SetStatic(false);
    LandScape land;
    ASSERT_TRUE(Load(land, Grid(2, 2)));
    ASSERT_TRUE(land.SetShader(lw::kDemoLandscapeEffect));
    const float fog[4] = {0, 0, 0, 1};
    land.m_FogColor = fog;
    Camera cam = Looking(Vector3(0, 400, -400), Vector3(0, 0, 0));
    std::vector<LandScape::RenderLeaf> entries;
    // This frame also fills the entries, whose nodes the projected pass is given below.
    ASSERT_EQ(DrawFrame(land, cam, LandScape::PATH_SORTED, entries), 8u);
    std::vector<QuadTreeMesh::Node*> nodes;
    for (int32_t i = 0; i < 4; ++i)
    {
        // Three nodes are stamped with frame 7 and one with frame 6. A pass for frame 9 must find
        // none of them, and a pass for frame 7 exactly three.
        entries[size_t(i)].Node->VisibleFrame = i < 3 ? 7u : 6u;
        nodes.push_back(entries[size_t(i)].Node);
    }
    uint32_t draws = 0, stale = 0;
    RenderTest::LogLines log;
    Frame(
        [&]
        {
            Gpu::ResetDeviceCallCounts();
            land.RenderProjected(&cam, 0, 9, nodes.data(), 4, nullptr, nullptr, nullptr, nullptr);
            stale = Calls(DeviceCall::DrawIndexedPrimitive);
            land.RenderProjected(&cam, 0, 7, nodes.data(), 4, nullptr, nullptr, nullptr, nullptr);
            draws = Calls(DeviceCall::DrawIndexedPrimitive);
            Matrix4 vp;
            cam.GetView().Multiply(cam.GetProjection(), vp);
            // The projected pass has replaced the indices, so this call must only warn. The
            // counter, read again after the frame, has to stay at 6.
            land.Render(vp, cam.GetPosition());
        });
    EXPECT_EQ(stale, 0u) << "no node of frame 9";
    EXPECT_EQ(draws, 6u) << "three nodes of two groups";
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 6u) << "the main pass waits for Prepare";
    EXPECT_TRUE(log.Has("WARNING: Landscape drawn without Prepare after its indices changed"));
    // More than 256 groups under one light: nothing drawn.
    std::vector<QuadTreeMesh::Node*> many(129, nodes[0]);
    Frame(
        [&]
        {
            Gpu::ResetDeviceCallCounts();
            // The same node 129 times, with two groups each, makes 258 groups. Past 256 the pass
            // draws nothing at all, not just the part that fits.
            land.RenderProjected(&cam, 0, 7, many.data(), 129, nullptr, nullptr, nullptr, nullptr);
        });
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 0u);
    EXPECT_TRUE(log.Has("WARNING: Max terrain leafs per pass exceeded"));
}

TEST_F(LandRender, TheDemoSkyAndGroundDrawAsTheirReferencePicture)
{
    constexpr uint32_t kW = 128, kH = 96;
    VScript world;
    ASSERT_TRUE(world.Load(lw::kDemoWorldPath));
    const VScriptBlock* block = world.GetBlock("Terrain");
    ASSERT_NE(block, nullptr);
    LandScape land;
    // Loads from the world file's Terrain block, unlike the other tests, which call Load with a
    // mesh file. The shader name is taken from the same block.
    ASSERT_TRUE(land.LoadProperties(*block, 0, LandScape::kNoFormatOverride));
    EXPECT_STREQ(land.GetTextureFolder(), "textures:terrain\\");
    ASSERT_NE(land.GetTerrainMesh()->GetMaterials()[0].Maps[0], nullptr) << "textures are found under the folder";
    ASSERT_TRUE(land.SetShader(block->GetString("ShaderDriver")));
    const float fog[4] = {0.55f, 0.65f, 0.8f, 1.0f};
    land.m_FogColor = fog;
    land.SetFogRange(800.0f, 2400.0f, 1.0f);
    // The last argument is height over width, 96 / 128 = 0.75, to suit the target's shape.
    Camera cam = Looking(Vector3(-300, 260, -1100), Vector3(300, 120, 300), float(kH) / float(kW));
    std::vector<LandScape::RenderLeaf> entries(LandScape::MAX_RENDER_LEAFS);
    const int32_t n = land.CollectLeaves(&cam, entries.data());
    // Makes sure that there is ground in view before a picture is compared.
    ASSERT_GT(n, 10);
    land.SetRenderLeafs(entries.data(), n);
    Matrix4 vp;
    cam.GetView().Multiply(cam.GetProjection(), vp);
    SkyDome sky;
    ASSERT_TRUE(sky.LoadProperties(*world.GetBlock("Sky")));
    RenderTarget target;
    ASSERT_TRUE(target.Create(kW, kH, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, 0));
    Frame(
        [&]
        {
            m_Server->SetRenderTarget(&target, false);
            Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            // Sky, ground, flare: the ground is drawn over the sky, and the flare comes last, on
            // top of both. Another order would change the picture. Prepare may run after the sky
            // but must come before Render.
            sky.Render(0.05f, cam.GetView(), cam.GetProjection(), &cam, fog, 1.0f, false);
            ASSERT_TRUE(land.Prepare(&cam));
            land.Render(vp, cam.GetPosition());
            sky.RenderFlare(cam.GetProjection());
            m_Server->SetRenderTarget(nullptr, false);
        });
    // Compares the pixels with the stored picture of this name, so an intended change to the
    // demo's look needs a new reference.
    GpuTest::ExpectFrameMatchesReferenceIn("src/Landscape/tests/data", "landscape_demo",
                                           Pixels(target.GetRenderSurface(), kW, kH), kW, kH);
}

} // namespace
