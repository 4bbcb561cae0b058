// Landscape files written by the shared writers: the chunk walk, the height map with its checks,
// the terrain header's checks and the render parameters.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "Landscape/LandScape.h"
#include "Landscape/QuadTreeMesh.h"
#include "UI/ConVar.h"
#include "landscape/LandscapeWriters.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

namespace Vesk
{
namespace
{

namespace fs = std::filesystem;
using landscape::Bytes;

// Initialises the virtual file system for one test and shuts it down again only if this object was
// the one that started it. The tests declare it first, so it is destroyed last, after the
// LandScape objects that loaded through it.
struct Files
{
    bool started = false;
    fs::path dir;
    Files()
    {
        // The flag stays false both when the system was already running and when VFS_Init fails,
        // so the destructor never shuts down something this object did not start.
        started = VFS_IsInit() == 0 && VFS_Init() != 0;
        dir = fs::path(VESK_TEST_TMP_DIR) / "landscape";
        fs::create_directories(dir);
    }
    ~Files()
    {
        if (started)
            VFS_Shutdown();
    }
    // Writes the chunks into a file of that name, and the file as a seed of the fuzz target.
    std::string Write(const char* name, std::initializer_list<Bytes> chunks) const
    {
        // Chunks are joined in argument order with nothing between them, so the order of the list
        // is the order in which the loader meets them.
        Bytes all;
        for (const Bytes& c : chunks)
            all.insert(all.end(), c.begin(), c.end());
        const std::string path = (dir / name).string();
        EXPECT_TRUE(landscape::WriteFile(path.c_str(), all));
        // The seed keeps the same name as the test file, so two tests writing one name share one
        // seed. Overwriting must be allowed, as a second run would otherwise throw on the copy
        // that already exists.
        const fs::path seeds = fs::path(VESK_FUZZ_SEED_DIR) / "landscape_file";
        fs::create_directories(seeds);
        fs::copy_file(path, seeds / name, fs::copy_options::overwrite_existing);
        return path;
    }
};

landscape::HeightMapData SmallMap()
{
    landscape::HeightMapData map = landscape::RollingHeights(5, 100.0f);
    // One known sample, set apart from the generated ones, lets the load test check that values
    // arrive at their own index and not merely in the right number.
    map.Heights[7] = 12.5f;
    return map;
}

TEST(LandScape, LoadsTheTerrainAndTheHeightMap)
{
    Files files;
    // The unknown chunk comes first on purpose: the walk has to step over its 6 payload bytes by
    // the stored size to find the terrain header behind it. A header alone counts as a loaded
    // terrain, so the mesh exists but is empty.
    const std::string path = files.Write("both.vlnd", {landscape::Chunk("XTRA", Bytes(6, 0)),
                                                      landscape::TerrainHeaderChunk({}),
                                                      landscape::HeightMapChunk(SmallMap())});
    test::LogLines log;
    LandScape land;
    ASSERT_TRUE(land.Load(path.c_str(), 0, LandScape::kNoFormatOverride));
    ASSERT_NE(land.GetTerrainMesh(), nullptr);
    EXPECT_TRUE(land.GetTerrainMesh()->IsEmpty());
    EXPECT_TRUE(log.Contains("WARNING: Unknown landscape chunk <XTRA> skipped"));
    EXPECT_EQ(land.GetBufferFlags(), uint32_t(LandScape::BUFFER_STATIC_VERTICES | LandScape::BUFFER_STATIC_INDICES))
        << "land_static adds the static buffers";

    const HeightMap& map = land.GetHeightMap();
    ASSERT_EQ(map.GetWidth(), 5u);
    EXPECT_FLOAT_EQ(map.GetHeights()[7], 12.5f);
    // Five samples make four steps, hence half extents of 2. The corners lie 200 units apart, so a
    // cell is 200 / 4 = 50 units and its inverse 1/50.
    EXPECT_FLOAT_EQ(map.GetHalfExtents()[0], 2.0f);
    EXPECT_FLOAT_EQ(map.GetInvCellSize()[1], 1.0f / 50.0f);
    EXPECT_FLOAT_EQ(map.GetMax()[0], 100.0f);

    // Corners of four different values land in their own places.
    landscape::HeightMapData oblong = SmallMap();
    // With these corners the spans are 30 + 10 = 40 and 60 + 20 = 80, giving inverse cell sizes of
    // 4/40 and 4/80. Swapped axes or swapped corners would show in at least one of the values
    // below.
    oblong.Min[0] = -10.0f;
    oblong.Min[1] = -20.0f;
    oblong.Max[0] = 30.0f;
    oblong.Max[1] = 60.0f;
    const std::string second = files.Write("oblong.vlnd", {landscape::TerrainHeaderChunk({}), landscape::HeightMapChunk(oblong)});
    LandScape other;
    ASSERT_TRUE(other.Load(second.c_str(), 0, LandScape::kNoFormatOverride));
    const HeightMap& o = other.GetHeightMap();
    EXPECT_FLOAT_EQ(o.GetMin()[0], -10.0f);
    EXPECT_FLOAT_EQ(o.GetMin()[1], -20.0f);
    EXPECT_FLOAT_EQ(o.GetMax()[0], 30.0f);
    EXPECT_FLOAT_EQ(o.GetMax()[1], 60.0f);
    EXPECT_FLOAT_EQ(o.GetInvCellSize()[0], 4.0f / 40.0f);
    EXPECT_FLOAT_EQ(o.GetInvCellSize()[1], 4.0f / 80.0f);
}

TEST(LandScape, StaticLoadingKeepsOneLevel)
{
    Files files;
    landscape::TerrainMesh mesh;
    mesh.NumLODs = 2;
    mesh.Materials = {landscape::MaterialDesc{}};
    // The same square at two levels of detail, the finer first: a 4 × 4 grid and a single cell.
    // Both lie at height 3, so the height query does not depend on which one is kept.
    mesh.Root = landscape::LeafNode({landscape::FlatLeaf(0.0f, 0.0f, 64.0f, 64.0f, 3.0f, 4),
                                     landscape::FlatLeaf(0.0f, 0.0f, 64.0f, 64.0f, 3.0f, 1)});
    const std::string path = files.Write("leaf.vlnd", {landscape::TerrainChunk(mesh)});
    // The switch is global and is consulted while Load runs, so it is turned on just before and
    // put back just after, to leave other tests with the value they had.
    const bool collision = IsCollisionBuildEnabled();
    SetCollisionBuildEnabled(true);
    test::LogLines log;
    LandScape land;
    ASSERT_TRUE(land.Load(path.c_str(), 0, 23));
    SetCollisionBuildEnabled(collision);
    EXPECT_TRUE(log.Contains("Terrain collision tree created on "));
    float height = 0.0f;
    ASSERT_TRUE(land.GetTerrainMesh()->GetHeight(Vector3(10.0f, 50.0f, 20.0f), height));
    EXPECT_FLOAT_EQ(height, 3.0f);
    ASSERT_NE(land.GetTerrainMesh(), nullptr);
    EXPECT_EQ(land.GetTerrainMesh()->GetNumLODs(), 1);
    // A 4 × 4 grid has 5 × 5 = 25 vertices, where the coarse record would have 4. This shows that
    // the level kept is the fine one.
    EXPECT_EQ(land.GetTerrainMesh()->GetRoot()->Leafs[0]->NumVerts, 25);
    EXPECT_EQ(land.GetVertexFormat(), 23) << "the override wins";
    EXPECT_TRUE(land.GetHeightMap().IsEmpty());
}

TEST(LandScape, FilesWithoutALoadableTerrainAreRefused)
{
    Files files;
    landscape::TerrainHeader v301;
    v301.Version = 0x301;
    // Claims five nodes with no node data behind the header. The two headers copied from it carry
    // that claim too, yet must be refused with a message about their channels, so the channel
    // checks have to come ahead of the one on counts.
    landscape::TerrainHeader nodes;
    nodes.NumNodes = 5;
    landscape::TerrainHeader channels = nodes;
    channels.NumTexChannels = 3;
    landscape::TerrainHeader none = nodes;
    none.NumTexChannels = 0;
    const Bytes whole = landscape::TerrainHeaderChunk({});
    // The chunk header still states the full payload size while the file ends after 40 bytes, so
    // the walk has to compare that size with what is left.
    const Bytes cut(whole.begin(), whole.begin() + 40);
    Bytes overlong = landscape::TerrainHeaderChunk({});
    // Bytes 4 to 7 hold the payload size, lowest byte first. Setting the two outer ones makes it
    // at least 0x7f0000ff, nearly 2 GB, and still positive when read as a signed number.
    overlong[4] = 0xff;
    overlong[7] = 0x7f;
    struct Case
    {
        const char* name;
        Bytes chunk;
        const char* warning;
    };
    // A null warning means that only the refusal is checked: a file holding just a height map has
    // no terrain, so Load fails even though the chunk itself is sound.
    const Case cases[] = {
        {"htmp_only", landscape::HeightMapChunk(SmallMap()), nullptr},
        {"v301", landscape::TerrainHeaderChunk(v301), "WARNING: Unsupported VLD file version: 0x301"},
        {"channels", landscape::TerrainHeaderChunk(channels), "WARNING: Unsupported VLD texture channel count.."},
        {"no_format", landscape::TerrainHeaderChunk(none), "WARNING: QuadTreeMesh: Vertex format not found"},
        {"nodes", landscape::TerrainHeaderChunk(nodes), "WARNING: Terrain mesh refused: counts exceed the chunk"},
        {"cut", cut, "runs past the end"},
        {"overlong", overlong, "runs past the end"},
        {"short_header", landscape::Chunk("VLND", Bytes(12, 0)), "WARNING: VLD header is cut short"},
    };
    for (const Case& c : cases)
    {
        const std::string path = files.Write(c.name, {c.chunk});
        test::LogLines log;
        LandScape land;
        EXPECT_FALSE(land.Load(path.c_str(), 0, LandScape::kNoFormatOverride)) << c.name;
        // A refused file must leave no mesh behind, so callers can test the pointer as well as the
        // result.
        EXPECT_EQ(land.GetTerrainMesh(), nullptr) << c.name;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.name;
        }
    }
    LandScape land;
    EXPECT_FALSE(land.Load((files.dir / "missing").string().c_str(), 0, LandScape::kNoFormatOverride));
}

TEST(LandScape, BadHeightMapsOnlyWarn)
{
    Files files;
    landscape::HeightMapData v101 = SmallMap();
    v101.Version = 0x101;
    landscape::HeightMapData empty = SmallMap();
    empty.Width = 0;
    // 0x40000001 × 4 × 4 bytes wraps to 16 in 32-bit arithmetic: the grid must be refused.
    landscape::HeightMapData huge = SmallMap();
    huge.Width = 0x40000001u;
    huge.Height = 4;
    // Four floats remain, 16 bytes, which is exactly the wrapped size. Code multiplying in 32 bits
    // would therefore find the chunk large enough and accept a grid of over four billion samples.
    huge.Heights.erase(huge.Heights.begin() + 4, huge.Heights.end());
    landscape::HeightMapData shortMap = SmallMap();
    // Keeps 10 of the 25 samples while width and height still say 5 × 5.
    shortMap.Heights.erase(shortMap.Heights.begin() + 10, shortMap.Heights.end());
    struct Case
    {
        const char* name;
        landscape::HeightMapData map;
        const char* warning;
    };
    const Case cases[] = {
        {"v101", v101, "WARNING: Heightmap has unsupported version"},
        {"empty", empty, "WARNING: Heightmap has unsupported width or height"},
        {"huge", huge, "does not fit its chunk"},
        {"short", shortMap, "does not fit its chunk"},
    };
    for (const Case& c : cases)
    {
        // The bad height map stands before the terrain header, so a true result also proves that
        // the walk went on past it. A height map is optional: its failure leaves it empty and does
        // not fail the landscape.
        const std::string path = files.Write(c.name, {landscape::HeightMapChunk(c.map), landscape::TerrainHeaderChunk({})});
        test::LogLines log;
        LandScape land;
        EXPECT_TRUE(land.Load(path.c_str(), 0, LandScape::kNoFormatOverride)) << c.name;
        EXPECT_TRUE(land.GetHeightMap().IsEmpty()) << c.name;
        EXPECT_TRUE(log.Contains(c.warning)) << c.name;
    }
    // The height map itself answers false for each, and for a chunk that claims more bytes than
    // the stream holds; a sound one answers true.
    auto load = [&files](const char* name, const landscape::HeightMapData& map, uint32_t extra)
    {
        const Bytes chunk = landscape::HeightMapChunk(map);
        const std::string path = files.Write(name, {chunk});
        IFileStream* stream = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING);
        EXPECT_NE(stream, nullptr) << name;
        // A plain return stands in for ASSERT_NE, which returns without a value and so cannot be
        // used in a lambda that returns bool.
        if (stream == nullptr)
            return false;
        // HeightMap::Load expects the stream at the payload and gets the size as an argument, so
        // the 8 bytes of tag and size are stepped over here.
        stream->Seek(8, 0);
        HeightMap heights;
        const bool ok = heights.Load(stream, uint32_t(chunk.size() - 8) + extra);
        VFS_CloseFile(stream);
        return ok;
    };
    for (const Case& c : cases)
        EXPECT_FALSE(load(c.name, c.map, 0)) << c.name;
    // The 15 missing samples take 60 bytes. Claiming 64 more gets the map past the check against
    // the chunk size, so the refusal has to come from the read that falls short.
    EXPECT_FALSE(load("claims_more", shortMap, 64)) << "the heights are cut short";
    EXPECT_TRUE(load("sound", SmallMap(), 0));
}

TEST(LandScape, EqualCornersGiveNoInfiniteCellSize)
{
    Files files;
    landscape::HeightMapData flat = SmallMap();
    // The span along the first axis becomes 0, so a plain 4 / 0 would give infinity. The second
    // map keeps its corners but has a single row, which means no steps along the other axis. Both
    // must load and stay usable.
    flat.Max[0] = flat.Min[0];
    landscape::HeightMapData row = SmallMap();
    row.Height = 1;
    row.Heights.erase(row.Heights.begin() + 5, row.Heights.end());
    for (const landscape::HeightMapData& map : {flat, row})
    {
        const std::string path = files.Write("corners", {landscape::TerrainHeaderChunk({}), landscape::HeightMapChunk(map)});
        LandScape land;
        ASSERT_TRUE(land.Load(path.c_str(), 0, LandScape::kNoFormatOverride));
        ASSERT_FALSE(land.GetHeightMap().IsEmpty());
        for (int i : {0, 1})
            EXPECT_TRUE(std::isfinite(land.GetHeightMap().GetInvCellSize()[i]));
    }
}

TEST(LandScape, PropertiesNameTheFileAndTheTextureFolder)
{
    Files files;
    const std::string path = files.Write("props.vlnd", {landscape::TerrainHeaderChunk({})});
    struct Case
    {
        const char* textures;
        const char* file;
        bool loads;
        const char* folder;
        const char* warning;
    };
    // The folder is compared after loading: a missing backslash is added, a present one is not
    // doubled, and an empty name stays empty instead of becoming a lone backslash. Null means that
    // the key is left out of the block altogether.
    const Case cases[] = {
        {"textures\\ground", path.c_str(), true, "textures\\ground\\", nullptr},
        {"textures\\", path.c_str(), true, "textures\\", nullptr},
        {"", path.c_str(), true, "", nullptr},
        {nullptr, nullptr, false, "", "WARNING: No terrain vld defined"},
        {nullptr, "nothing.vlnd", false, "", "WARNING: Failed to load terrain vld <nothing.vlnd>"},
    };
    for (const Case& c : cases)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        if (c.textures != nullptr)
            root.NewKey("Textures")->AddString(c.textures);
        if (c.file != nullptr)
            root.NewKey("TerrainVLD")->AddString(c.file);
        char* data = nullptr;
        size_t size = 0;
        std::FILE* fp = open_memstream(&data, &size);
        ASSERT_TRUE(root.Write(fp));
        // Closing the stream comes before the parse because open_memstream guarantees the pointer
        // and size only after a flush or close. The buffer then belongs to the caller, hence the
        // free at the end of the loop.
        std::fclose(fp);
        VScript script;
        const VScriptBlock* block = script.Load(data, uint32_t(size), "terrain");
        ASSERT_NE(block, nullptr);
        test::LogLines log;
        LandScape land;
        EXPECT_EQ(land.LoadProperties(*block, 0, LandScape::kNoFormatOverride), c.loads);
        EXPECT_STREQ(land.GetTextureFolder(), c.folder);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
        }
        // The script goes before the text it was loaded from, an order that holds whether or not
        // its blocks point into that text.
        script.ClearAll();
        std::free(data);
    }
}

TEST(LandScape, RenderParametersAndRanges)
{
    LandScape land;
    // Start equals end, so 1 / (end - start) would divide by zero. The factor is expected to fall
    // back to 1, while the third argument is passed through to the last slot.
    land.SetFogRange(100.0f, 100.0f, 0.5f);
    EXPECT_FLOAT_EQ(land.GetFogParams()[2], 1.0f);
    EXPECT_FLOAT_EQ(land.GetFogParams()[3], 0.5f);
    land.SetFadeRange(100.0f, 300.0f);
    // For distinct ends the factor is the inverse of the range: 1 / (300 - 100).
    EXPECT_FLOAT_EQ(land.GetFadeParams()[2], 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(land.GetFadeParams()[3], 1.0f);

    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    land.SetRenderParam(LandScape::PARAM_PROJECTION, m);
    // Each source element holds its own index, so after transposing, slot 1 has the value of
    // element 4.
    EXPECT_FLOAT_EQ(land.GetProjection()[1], 4.0f) << "stored transposed";
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    land.SetRenderParam(LandScape::PARAM_AMBIENT, ambient);
    EXPECT_FLOAT_EQ(land.GetAmbient()[3], 0.4f);
    // Has no expectation and passes by returning: an unknown parameter number must be ignored
    // without reading the null pointer.
    land.SetRenderParam(9, nullptr);
}

TEST(LandScape, VertexFormatOfTheChannelsAndTangents)
{
    // One channel gives 6 and two give 7; tangents add 17 to either. No channels gives -1, the
    // case that the refused header without channels runs into.
    EXPECT_EQ(QuadTreeMesh::ChooseVertexFormat(1, false), 6);
    EXPECT_EQ(QuadTreeMesh::ChooseVertexFormat(2, false), 7);
    EXPECT_EQ(QuadTreeMesh::ChooseVertexFormat(1, true), 23);
    EXPECT_EQ(QuadTreeMesh::ChooseVertexFormat(2, true), 24);
    EXPECT_EQ(QuadTreeMesh::ChooseVertexFormat(0, false), -1);
}

} // namespace
} // namespace Vesk
