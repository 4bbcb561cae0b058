// The terrain mesh read from "VLND" chunks made by the shared writer: the tree, its levels of
// detail, materials, face padding and empty leaves, and chunks that are refused.
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "Core/DataChunk.h"
#include "Landscape/QuadTreeMesh.h"
#include "landscape/LandscapeWriters.h"
#include "tests/support/LogLines.h"

namespace Vesk
{
namespace
{

using namespace landscape;

// Four children: three leaves with two levels (a 2 × 2 and a 1 × 1 grid) and an empty one.
TerrainMesh FourLeaves()
{
    TerrainMesh mesh;
    mesh.NumLODs = 2;
    mesh.NumTexChannels = 2;
    mesh.Textures = {"grass.tga", "rock.tga"};
    mesh.NormalMaps = {"grass_n.tga", ""};
    MaterialDesc grass;
    grass.Diffuse = 0;
    grass.Rgb[0] = 255;
    grass.Rgb[1] = 51;
    grass.Rgb[2] = 0;
    grass.Scale = 2.0f;
    grass.Alpha = 0.5f;
    MaterialDesc rock;
    rock.Diffuse = 1;
    rock.Blend = 0;
    rock.Param = 0.5f;
    mesh.Materials = {grass, rock};
    std::vector<NodeDesc> children;
    for (int32_t i = 0; i < 3; ++i)
    {
        const float x0 = float(i) * 100.0f;
        LeafRecord fine = FlatLeaf(x0, 0.0f, x0 + 100.0f, 100.0f, 5.0f, 2);
        if (i == 2)
            fine.Groups = {{0, 4, 0}, {4, 4, 1}};
        children.push_back(LeafNode({fine, FlatLeaf(x0, 0.0f, x0 + 100.0f, 100.0f, 5.0f, 1)}));
    }
    NodeDesc empty;
    empty.Kind = -1;
    children.push_back(empty);
    mesh.Root = InnerNode(std::move(children));
    return mesh;
}

struct Loaded
{
    explicit Loaded(const Bytes& chunk, int32_t maxLevels = 2) : bytes(chunk)
    {
        DataChunk view(bytes.data());
        ok = mesh.Load(view, "textures\\", 63, maxLevels);
    }
    Bytes bytes;
    QuadTreeMesh mesh;
    bool ok = false;
};

TEST(QuadTreeMesh, ReadsTheTreeWithItsLevelsAndMaterials)
{
    const Bytes chunk = TerrainChunk(FourLeaves());
    {
        const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "landscape_file";
        std::filesystem::create_directories(seeds);
        EXPECT_TRUE(WriteFile((seeds / "four_leaves").string().c_str(), chunk));
    }
    test::LogLines log;
    Loaded two(chunk, 2);
    ASSERT_TRUE(two.ok);
    const QuadTreeMesh& m = two.mesh;
    EXPECT_EQ(m.GetNumNodes(), 5);
    EXPECT_EQ(m.GetNumLeafs(), 4);
    EXPECT_EQ(m.GetNumLODs(), 2);
    EXPECT_EQ(m.GetVertexFormat(), 7);
    EXPECT_TRUE(log.Contains("3 of 4 leaves")) << "the empty leaf has no second level";

    const QuadTreeMesh::Node* root = m.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Flags & 1, 0);
    const QuadTreeMesh::Node* third = root->Children[2];
    ASSERT_NE(third->Leafs[0], nullptr);
    ASSERT_NE(third->Leafs[1], nullptr);
    EXPECT_EQ(third->Leafs[0]->NumVerts, 9);
    EXPECT_EQ(third->Leafs[1]->NumVerts, 4);
    EXPECT_FLOAT_EQ(third->Leafs[0]->Positions[8].x, 300.0f);
    EXPECT_FLOAT_EQ(third->Leafs[1]->TexCoords[1][2], 300.0f / 64.0f);
    EXPECT_EQ(third->Leafs[0]->Groups[1].MtlId, 1);
    EXPECT_EQ(third->Leafs[0]->UsesParam, 1);
    EXPECT_EQ(root->Children[0]->Leafs[0]->UsesParam, 0);
    EXPECT_FLOAT_EQ(third->Box[0], 200.0f);
    EXPECT_FLOAT_EQ(third->Box[4], 5.0f);
    EXPECT_EQ(third->Parent, root);

    const QuadTreeMesh::Node* empty = root->Children[3];
    EXPECT_EQ(empty->Flags & 1, 1);
    EXPECT_EQ(empty->Leafs[0]->NumFaces, 0);
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(empty->Box[k], root->Box[k] * 0.25f);

    EXPECT_EQ(m.GetLeafList(0).TotalFaces, 24);
    EXPECT_EQ(m.GetLeafList(1).TotalVerts, 12);
    const QuadTreeMesh::Material& grass = m.GetMaterials()[0];
    EXPECT_FLOAT_EQ(grass.Color[1], 0.4f);
    EXPECT_FLOAT_EQ(grass.Color[3], 0.5f);
    EXPECT_EQ(grass.Flags & 2, 0);
    EXPECT_EQ(m.GetMaterials()[1].Flags & 2, 2);
    EXPECT_EQ(m.GetNormalMapNames()[0], "grass_n.tga");
    EXPECT_EQ(m.GetNormalMapNames()[1], "");

    Loaded one(chunk, 1);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.mesh.GetNumLODs(), 1);
    EXPECT_EQ(one.mesh.GetRoot()->Children[2]->Leafs[1], nullptr);
    EXPECT_EQ(one.mesh.GetLeafList(0).TotalVerts, 27) << "the second records are skipped";
}

TEST(QuadTreeMesh, OddFaceCountsArePadded)
{
    for (int32_t faces : {1, 2, 3})
    {
        LeafRecord leaf = FlatLeaf(0.0f, 0.0f, 10.0f, 10.0f, 7.0f, 2);
        leaf.Faces.resize(size_t(faces) * 3);
        leaf.Groups = {{0, faces, 0}};
        TerrainMesh mesh;
        mesh.Materials = {MaterialDesc{}};
        mesh.Root = LeafNode({leaf});
        Loaded loaded(TerrainChunk(mesh), 1);
        ASSERT_TRUE(loaded.ok) << faces;
        const QuadTreeMesh::Leaf* l = loaded.mesh.GetRoot()->Leafs[0];
        EXPECT_EQ(l->NumFaces, faces);
        EXPECT_FLOAT_EQ(l->Positions[4].y, 7.0f) << faces;
        EXPECT_FLOAT_EQ(l->Positions[8].x, 10.0f) << faces;
    }
}

// The chunk with one 32-bit field of the payload replaced.
Bytes Patched(Bytes chunk, size_t payloadOffset, int32_t value)
{
    std::memcpy(chunk.data() + 8 + payloadOffset, &value, 4);
    return chunk;
}

TEST(QuadTreeMesh, CorruptedChunksAreRefused)
{
    TerrainMesh mesh = FourLeaves();
    const Bytes good = TerrainChunk(mesh);
    TerrainMesh badMaterial = mesh;
    badMaterial.Root.Children[0].Levels[0].Groups[0].Material = 2;
    TerrainMesh badFace = mesh;
    badFace.Root.Children[1].Levels[0].Faces[4] = 9;
    TerrainMesh badTexture = mesh;
    badTexture.Materials[1].Blend = 2;
    TerrainMesh badGroup = mesh;
    badGroup.Root.Children[0].Levels[0].Groups[0].NumFaces = 9;
    struct Case
    {
        const char* name;
        Bytes chunk;
    };
    const Case cases[] = {
        {"material index", TerrainChunk(badMaterial)},
        {"face index", TerrainChunk(badFace)},
        {"texture index", TerrainChunk(badTexture)},
        {"group past its faces", TerrainChunk(badGroup)},
        {"more nodes than the tree", Patched(good, 4, 9)},
        {"fewer nodes than the tree", Patched(good, 4, 3)},
        {"faces beyond the total", Patched(good, 24, 10)},
        {"vertices beyond the total", Patched(good, 28, 20)},
        {"groups beyond the total", Patched(good, 32, 3)},
        {"huge counts", Patched(good, 4, 0x7fffffff)},
        {"negative leaves", Patched(good, 8, -4)},
    };
    for (const Case& c : cases)
    {
        test::LogLines log;
        Loaded loaded(c.chunk, 2);
        EXPECT_FALSE(loaded.ok) << c.name;
        EXPECT_EQ(loaded.mesh.GetRoot(), nullptr) << c.name;
    }
    // Cut anywhere, the chunk is refused without reading past its end.
    for (size_t size = 40; size < good.size() - 8; size += 7)
    {
        Bytes cut(good.begin(), good.begin() + 8 + ptrdiff_t(size));
        const uint32_t payload = uint32_t(size);
        std::memcpy(cut.data() + 4, &payload, 4);
        cut.shrink_to_fit();
        test::LogLines log;
        Loaded loaded(cut, 2);
        EXPECT_FALSE(loaded.ok) << size;
    }
}

} // namespace
} // namespace Vesk
