// The terrain mesh read from "VLND" chunks made by the shared writer: the tree, its levels of
// detail, materials, face padding and empty leaves, and chunks that are refused.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <filesystem>

#include <gtest/gtest.h>

#include "Collision/CollisionMesh.h"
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
    // The reference mesh of this suite. Most corrupted chunks are copies of it with a single
    // defect, so its counts (two textures, two materials, nine vertices in a fine leaf) decide
    // which index is the first bad one; change them together with those cases.
    TerrainMesh mesh;
    mesh.NumLODs = 2;
    mesh.NumTexChannels = 2;
    // Static, so the pointer passed to Textures stays valid after the function returns. The length
    // is accepted here, while a name one character longer is refused in the corruption test.
    static const std::string longest(253, 'r'); // 254 bytes with its terminator
    mesh.Textures = {"grass.tga", longest.c_str()};
    mesh.NormalMaps = {"grass_n.tga", ""};
    MaterialDesc grass;
    grass.Diffuse = 0;
    // The loaded colour is the byte over 255 times Scale: 51 / 255 × 2 = 0.4. Alpha is not scaled
    // and arrives as 0.5.
    grass.Rgb[0] = 255;
    grass.Rgb[1] = 51;
    grass.Rgb[2] = 0;
    grass.Scale = 2.0f;
    grass.Alpha = 0.5f;
    MaterialDesc rock;
    rock.Diffuse = 1;
    // A blend texture sets bit 2 in the loaded material's flags, and a nonzero Param marks the
    // leaves that use this material.
    rock.Blend = 0;
    rock.Param = 0.5f;
    mesh.Materials = {grass, rock};
    std::vector<NodeDesc> children;
    for (int32_t i = 0; i < 3; ++i)
    {
        const float x0 = float(i) * 100.0f;
        LeafRecord fine = FlatLeaf(x0, 0.0f, x0 + 100.0f, 100.0f, 5.0f, 2);
        // A 2 × 2 grid has 8 triangles. The third leaf gives the first four to material 0 and the
        // last four to material 1, which makes it the only leaf that uses the rock.
        if (i == 2)
            fine.Groups = {{0, 4, 0}, {4, 4, 1}};
        children.push_back(LeafNode({fine, FlatLeaf(x0, 0.0f, x0 + 100.0f, 100.0f, 5.0f, 1)}));
    }
    NodeDesc empty;
    // A Kind of -1 marks a leaf without any records. It still takes up one of the four child
    // places and is counted among the leaves.
    empty.Kind = -1;
    children.push_back(empty);
    mesh.Root = InnerNode(std::move(children));
    return mesh;
}

// Loads a chunk from a private copy and keeps the result for the test to inspect. The bytes are
// declared ahead of the mesh, so they are destroyed after it and remain available for as long as
// the mesh exists.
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
    // The root and its four children make five nodes, and the empty child counts as a leaf.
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
    // A fine leaf is a 3 × 3 grid of vertices, so index 8 is its far corner: x = 200 + 100 = 300.
    EXPECT_FLOAT_EQ(third->Leafs[0]->Positions[8].x, 300.0f);
    // Texture coordinates are stored in pairs per channel, so element 2 is the first coordinate of
    // vertex 1, here x / 64 in the second channel.
    EXPECT_FLOAT_EQ(third->Leafs[1]->TexCoords[1][2], 300.0f / 64.0f);
    EXPECT_EQ(third->Leafs[0]->Groups[1].MtlId, 1);
    // Set on the leaf because one of its groups uses the rock, whose Param is 0.5. The first leaf
    // uses only grass and stays at 0.
    EXPECT_EQ(third->Leafs[0]->UsesParam, 1);
    EXPECT_EQ(root->Children[0]->Leafs[0]->UsesParam, 0);
    // A box holds the minimum x, y, z and then the maximum x, y, z, so element 4 is the highest y.
    EXPECT_FLOAT_EQ(third->Box[0], 200.0f);
    EXPECT_FLOAT_EQ(third->Box[4], 5.0f);
    EXPECT_EQ(third->Parent, root);

    const QuadTreeMesh::Node* empty = root->Children[3];
    EXPECT_EQ(empty->Flags & 1, 1);
    EXPECT_EQ(empty->Leafs[0]->NumFaces, 0);
    // With no vertices to bound, the empty leaf takes the root's box with each of the six numbers
    // multiplied by 0.25. A bound of 300 would become 75.
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(empty->Box[k], root->Box[k] * 0.25f);

    // Totals per level come from the three filled leaves: 3 × 8 = 24 faces at the fine level and 3
    // × 4 = 12 vertices at the coarse one.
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
    // The file still contains the second records. They have to be read past so that the next node
    // starts at the right place, but leave a null pointer here.
    EXPECT_EQ(one.mesh.GetRoot()->Children[2]->Leafs[1], nullptr);
    EXPECT_EQ(one.mesh.GetLeafList(0).TotalVerts, 27) << "the second records are skipped";
}

// Asked to copy only positions and faces (as a static landscape asks), the mesh still keeps every
// array of its own: the image is freed after loading, and leaves are written every frame from
// these arrays when the static buffers cannot be made.
TEST(QuadTreeMesh, EveryArrayOutlivesTheFileImage)
{
    QuadTreeMesh mesh;
    {
        Bytes image = TerrainChunk(FourLeaves());
        DataChunk view(image.data());
        ASSERT_TRUE(mesh.Load(view, "textures\\", QuadTreeMesh::COPY_POSITIONS | QuadTreeMesh::COPY_FACES, 1));
        // Overwrites the image before it is freed, so an array still pointing into it would show
        // wrong values at once and not depend on when the memory is reused.
        std::fill(image.begin(), image.end(), uint8_t(0xEE));
    }
    const QuadTreeMesh::Leaf* leaf = mesh.GetRoot()->Children[2]->Leafs[0];
    ASSERT_NE(leaf, nullptr);
    EXPECT_FLOAT_EQ(leaf->Positions[8].x, 300.0f);
    EXPECT_FLOAT_EQ(leaf->Normals[0].y, 1.0f);
    // Element 16 is the first coordinate of vertex 8, the far corner at x = 300.
    EXPECT_FLOAT_EQ(leaf->TexCoords[1][16], 300.0f / 64.0f);
    EXPECT_EQ(leaf->Groups[1].MtlId, 1);
}

TEST(QuadTreeMesh, OddFaceCountsArePadded)
{
    for (int32_t faces : {1, 2, 3})
    {
        LeafRecord leaf = FlatLeaf(0.0f, 0.0f, 10.0f, 10.0f, 7.0f, 2);
        // Only the face list is shortened, while all nine vertices stay. The group is cut to the
        // same count, as a group reaching past the faces would be refused. Two faces serve as the
        // even case, which needs no padding.
        leaf.Faces.resize(size_t(faces) * 3);
        leaf.Groups = {{0, faces, 0}};
        TerrainMesh mesh;
        mesh.Materials = {MaterialDesc{}};
        mesh.Root = LeafNode({leaf});
        Loaded loaded(TerrainChunk(mesh), 1);
        ASSERT_TRUE(loaded.ok) << faces;
        const QuadTreeMesh::Leaf* l = loaded.mesh.GetRoot()->Leafs[0];
        EXPECT_EQ(l->NumFaces, faces);
        // Reading the padding wrongly would shift the data that comes after it, so values from the
        // middle and the last vertex are checked as well as the face count.
        EXPECT_FLOAT_EQ(l->Positions[4].y, 7.0f) << faces;
        EXPECT_FLOAT_EQ(l->Positions[8].x, 10.0f) << faces;
    }
}

// The chunk with one 32-bit field of the payload replaced.
Bytes Patched(Bytes chunk, size_t payloadOffset, int32_t value)
{
    // Offsets count from the payload, behind the 8 bytes of tag and size. The stored size stays as
    // it was, so only the chosen field is wrong.
    std::memcpy(chunk.data() + 8 + payloadOffset, &value, 4);
    return chunk;
}

TEST(QuadTreeMesh, CorruptedChunksAreRefused)
{
    TerrainMesh mesh = FourLeaves();
    const Bytes good = TerrainChunk(mesh);
    TerrainMesh badMaterial = mesh;
    // Two materials exist, so 2 is the first index out of range.
    badMaterial.Root.Children[0].Levels[0].Groups[0].Material = 2;
    TerrainMesh badFace = mesh;
    // The fine leaf has vertices 0 to 8, so 9 is one past the last.
    badFace.Root.Children[1].Levels[0].Faces[4] = 9;
    TerrainMesh badTexture = mesh;
    badTexture.Materials[1].Blend = 2;
    TerrainMesh threeLevels = mesh;
    NodeDesc& first = threeLevels.Root.Children[0];
    first.Levels.push_back(first.Levels[1]);
    // For a filled leaf Kind is its number of level records, so it has to rise along with the
    // added one. The leaf is then consistent in itself and refused only for having more than two.
    first.Kind = 3;
    const std::string longName(254, 'a'); // 255 bytes with its terminator
    TerrainMesh longTexture = mesh;
    longTexture.Textures[1] = longName.c_str();
    // A chain of inner nodes 40 deep, each with three empty children.
    TerrainMesh deep;
    deep.Materials = {MaterialDesc{}};
    NodeDesc empty;
    empty.Kind = -1;
    deep.Root = LeafNode({FlatLeaf(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1)});
    for (int32_t d = 0; d < 40; ++d)
    {
        // The list copies the old root before the assignment replaces it, so each turn puts one
        // more inner node above the tree.
        deep.Root = InnerNode({deep.Root, empty, empty, empty});
        if (d == 20)
        {
            Loaded shallow(TerrainChunk(deep), 1);
            EXPECT_TRUE(shallow.ok) << "21 levels are read";
        }
    }
    TerrainMesh badGroup = mesh;
    // One more than the 8 faces of the leaf.
    badGroup.Root.Children[0].Levels[0].Groups[0].NumFaces = 9;
    // One leaf, so that nothing read after it could fail instead.
    TerrainMesh single;
    single.Materials = {MaterialDesc{}};
    single.Root = LeafNode({FlatLeaf(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1)});
    const Bytes lone = TerrainChunk(single);
    TerrainMesh noGroups = single;
    noGroups.Root.Levels[0].Groups.clear();
    TerrainMesh badDiffuse = mesh;
    badDiffuse.Materials[0].Diffuse = int32_t(mesh.Textures.size()); // one past the table
    struct Case
    {
        const char* name;
        Bytes chunk;
    };
    // The patched offsets 4 and 8 are the node and leaf counts, and 24, 28 and 32 the totals of
    // faces, vertices and groups. The lone leaf has 2 faces and 4 vertices, so its totals of 1 and
    // 3 are each one too small, the narrowest miss there is.
    const Case cases[] = {
        {"material index", TerrainChunk(badMaterial)},
        {"face index", TerrainChunk(badFace)},
        {"texture index", TerrainChunk(badTexture)},
        {"group past its faces", TerrainChunk(badGroup)},
        {"three levels in a leaf", TerrainChunk(threeLevels)},
        {"a tree 40 levels deep", TerrainChunk(deep)},
        {"texture name of 255 bytes", TerrainChunk(longTexture)},
        {"more nodes than the tree", Patched(good, 4, 9)},
        {"fewer nodes than the tree", Patched(good, 4, 3)},
        {"faces beyond the total", Patched(good, 24, 10)},
        {"vertices beyond the total", Patched(good, 28, 20)},
        {"groups beyond the total", Patched(good, 32, 3)},
        {"the only leaf's faces beyond the total", Patched(lone, 24, 1)},
        {"the only leaf's vertices beyond the total", Patched(lone, 28, 3)},
        {"a leaf without groups", TerrainChunk(noGroups)},
        {"diffuse index past the table", TerrainChunk(badDiffuse)},
        {"huge counts", Patched(good, 4, 0x7fffffff)},
        {"negative leaves", Patched(good, 8, -4)},
    };
    for (const Case& c : cases)
    {
        test::LogLines log;
        Loaded loaded(c.chunk, 2);
        EXPECT_FALSE(loaded.ok) << c.name;
        // Refusal can come after part of the tree was read, so the root must be null again and
        // never lead to half a tree.
        EXPECT_EQ(loaded.mesh.GetRoot(), nullptr) << c.name;
    }
    // Cut anywhere, the chunk is refused without reading past its end.
    for (size_t size = 40; size < good.size() - 8; size += 7)
    {
        Bytes cut(good.begin(), good.begin() + 8 + ptrdiff_t(size));
        const uint32_t payload = uint32_t(size);
        // The size field is set to the shortened length, which makes the chunk itself look whole.
        // The loader must notice from its own counts that data is missing. The vector is shrunk so
        // that no spare capacity hides a read past the end.
        std::memcpy(cut.data() + 4, &payload, 4);
        cut.shrink_to_fit();
        test::LogLines log;
        Loaded loaded(cut, 2);
        EXPECT_FALSE(loaded.ok) << size;
    }
}

// A 4 × 4 field of leaves of 400 units from (-800, -800) on a slope (height 10 + 0.1·x), in a
// tree of two levels. A leaf is larger than a grid cell, so that no cell holds more than four.
TerrainMesh Field()
{
    TerrainMesh mesh;
    mesh.Materials = {MaterialDesc{}};
    std::vector<NodeDesc> quads;
    for (int32_t qz = 0; qz < 2; ++qz)
        for (int32_t qx = 0; qx < 2; ++qx)
        {
            std::vector<NodeDesc> leaves;
            for (int32_t lz = 0; lz < 2; ++lz)
                for (int32_t lx = 0; lx < 2; ++lx)
                {
                    // For qx = 1 and lx = 0 the leaf starts at x = -800 + 2 × 400 = 0. The last
                    // argument is the slope, so heights run from 10 - 80 = -70 at the low edge to
                    // 90 at the high one.
                    const float x0 = -800.0f + float(qx * 2 + lx) * 400.0f, z0 = -800.0f + float(qz * 2 + lz) * 400.0f;
                    leaves.push_back(LeafNode({FlatLeaf(x0, z0, x0 + 400.0f, z0 + 400.0f, 10.0f, 4, 0.1f)}));
                }
            quads.push_back(InnerNode(std::move(leaves)));
        }
    mesh.Root = InnerNode(std::move(quads));
    return mesh;
}

// Every leaf node of the tree.
std::vector<const QuadTreeMesh::Node*> LeafNodes(const QuadTreeMesh& mesh)
{
    std::vector<const QuadTreeMesh::Node*> leaves;
    // Walks the tree with its own stack. Bit 1 of Flags marks a leaf, and null children are
    // skipped. The order of the result is of no use to callers, which only count the leaves or put
    // them in a set.
    std::vector<const QuadTreeMesh::Node*> stack{mesh.GetRoot()};
    while (!stack.empty())
    {
        const QuadTreeMesh::Node* n = stack.back();
        stack.pop_back();
        if ((n->Flags & 1) != 0)
            leaves.push_back(n);
        for (const QuadTreeMesh::Node* c : n->Children)
            if (c != nullptr)
                stack.push_back(c);
    }
    return leaves;
}

// The field of leaves, ready for queries. The base class loads the mesh before the log capture is
// constructed, so the log holds only what building the collision meshes and the grid reports.
struct FieldMesh : Loaded
{
    test::LogLines log;
    FieldMesh() : Loaded(TerrainChunk(Field()), 1)
    {
        EXPECT_TRUE(ok);
        EXPECT_GT(mesh.CreateCollisionMeshes(), 0);
        EXPECT_EQ(mesh.CreateCollisionMeshes(), 0) << "built once";
        // 64 cells over 9000 units make cells of about 140.6 units, with the grid reaching from
        // -4500 to 4500 on both axes.
        mesh.BuildCollisionGrid(64, 64, 9000.0f, 9000.0f);
    }
};

TEST(QuadTreeMesh, BoxQueriesMatchATestOfEveryLeaf)
{
    FieldMesh f;
    const float boxes[][6] = {
        {-10.0f, -100.0f, -10.0f, 10.0f, 100.0f, 10.0f},     // the corner of four leaves
        {-750.0f, -100.0f, -150.0f, 750.0f, 100.0f, -120.0f}, // a row of leaves over several cells
        {-790.0f, 50.0f, -790.0f, -780.0f, 60.0f, -780.0f},   // above the ground: y is tested
        {5000.0f, -100.0f, 5000.0f, 5100.0f, 100.0f, 5100.0f}, // outside the grid
        {-9000.0f, -100.0f, -9000.0f, 9000.0f, 100.0f, 9000.0f},
        {-1e12f, -100.0f, -1e12f, 1e12f, 100.0f, 1e12f},       // cells far past any integer: clamped
        {1e12f, -100.0f, 1e12f, 2e12f, 100.0f, 2e12f},
    };
    const std::vector<const QuadTreeMesh::Node*> leaves = LeafNodes(f.mesh);
    ASSERT_EQ(leaves.size(), 16u);
    EXPECT_EQ(f.log.lines.size(), 0u) << "no cell is full";
    for (const auto& box : boxes)
    {
        size_t expected = 0;
        // The reference answer compares boxes with inclusive bounds on all three axes, so a leaf
        // that only touches the query box counts, and the grid query has to agree.
        for (const QuadTreeMesh::Node* n : leaves)
            expected += (box[0] <= n->Box[3] && n->Box[0] <= box[3] && box[1] <= n->Box[4] && n->Box[1] <= box[4] &&
                         box[2] <= n->Box[5] && n->Box[2] <= box[5])
                            ? 1
                            : 0;
        // Room for 32 exceeds the 16 leaves, so the maximum cannot shorten a result in this loop.
        const QuadTreeMesh::Node* out[32] = {};
        const int32_t count = f.mesh.GetLeavesInBox(box, 32, out);
        EXPECT_EQ(size_t(count), expected) << box[0] << " " << box[2];
        // A leaf of 400 units is entered in several cells, so a query over those cells meets it
        // more than once and must still report it once.
        for (int32_t i = 0; i < count; ++i)
            for (int32_t j = i + 1; j < count; ++j)
                EXPECT_NE(out[i], out[j]);
        CollisionGeomMesh* meshes[32] = {};
        EXPECT_EQ(size_t(f.mesh.GetCollisionLeaves(box, 32, meshes)), expected);
        if (count > 0)
        {
            // Each collision mesh points back to its leaf node through UserData, and both queries
            // start with the same leaf.
            EXPECT_EQ(meshes[0]->UserData, out[0]);
        }
    }
    const QuadTreeMesh::Node* two[2];
    // This box covers the whole field, so 16 leaves match and only the maximum limits the count. A
    // maximum of 0 or a null array gives 0.
    EXPECT_EQ(f.mesh.GetLeavesInBox(boxes[4], 2, two), 2) << "stops at the maximum";
    EXPECT_EQ(f.mesh.GetLeavesInBox(boxes[4], 0, two), 0);
    EXPECT_EQ(f.mesh.GetLeavesInBox(boxes[4], 32, nullptr), 0);
}

// Whether the segment meets the box, by clipping its parameter against the three slabs.
bool SegmentMeetsBox(const Vector3& a, const Vector3& b, const float* box)
{
    // The part of the segment still inside, as fractions of its length, starts as the whole.
    // Running x from -900 to 900 through a slab from -800 to -400 narrows it to 100/1800 ..
    // 500/1800. Once the start passes the end, the box is missed; equal values are a touch and
    // count as a hit.
    float t0 = 0.0f, t1 = 1.0f;
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    for (int32_t k = 0; k < 3; ++k)
    {
        const float d = to[k] - from[k];
        // A segment parallel to the slab cannot be divided by its zero length on this axis. It
        // either lies outside, which settles the matter, or puts no limit on the range. The
        // vertical segment below takes this path for x and z.
        if (d == 0.0f)
        {
            if (from[k] < box[k] || from[k] > box[k + 3])
                return false;
            continue;
        }
        float u = (box[k] - from[k]) / d, v = (box[k + 3] - from[k]) / d;
        // On an axis where the segment runs towards smaller values, it reaches the upper bound
        // first, so entry and exit are swapped.
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1)
            return false;
    }
    return true;
}

TEST(QuadTreeMesh, SegmentQueriesMatchATestOfEveryLeaf)
{
    struct Segment
    {
        Vector3 a, b;
    } segments[] = {
        {{-900, 50, -700}, {900, 50, 700}},     // across the field, above the low side
        {{-790, 500, -790}, {-790, -500, -790}}, // straight down into one leaf
        {{-1000, 30, 10}, {1000, 30, 10}},      // along a row
        {{-700, 300, 0}, {700, 300, 0}},        // above every leaf box
        {{5000, 0, 5000}, {6000, 0, 6000}},     // far away
        {{-150, 10, 170}, {-130, 60, 250}},     // short, inside one leaf
    };
    FieldMesh f;
    const std::vector<const QuadTreeMesh::Node*> leaves = LeafNodes(f.mesh);
    for (const Segment& s : segments)
    {
        std::set<const QuadTreeMesh::Node*> expected;
        for (const QuadTreeMesh::Node* n : leaves)
            if (SegmentMeetsBox(s.a, s.b, n->Box))
                expected.insert(n);
        QuadTreeMesh::SegmentHit hits[32];
        // The last argument is a tag that is copied into every hit.
        const int32_t count = f.mesh.GetLeavesOnSegment(s.a, s.b, hits, 32, 77);
        std::set<const QuadTreeMesh::Node*> found;
        for (int32_t i = 0; i < count; ++i)
        {
            found.insert(hits[i].Leaf);
            EXPECT_EQ(hits[i].Tag, 77u);
            const float* b = hits[i].Leaf->Box;
            // The distance is measured from the segment's start to the centre of the leaf's box,
            // not to the point where the segment enters it, and is left squared.
            const Vector3 d = Vector3((b[0] + b[3]) * 0.5f, (b[1] + b[4]) * 0.5f, (b[2] + b[5]) * 0.5f) - s.a;
            EXPECT_FLOAT_EQ(hits[i].DistSq, d.x * d.x + d.y * d.y + d.z * d.z);
        }
        EXPECT_EQ(size_t(count), found.size()) << "each leaf once";
        EXPECT_EQ(found, expected) << s.a.x << " " << s.a.z;
    }
    QuadTreeMesh::SegmentHit two[2];
    EXPECT_EQ(f.mesh.GetLeavesOnSegment(segments[0].a, segments[0].b, two, 2, 0), 2) << "stops at the maximum";
    Loaded bare(TerrainChunk(Field()), 1);
    EXPECT_EQ(bare.mesh.GetLeavesOnSegment(segments[0].a, segments[0].b, two, 2, 0), 0)
        << "nothing before the collision meshes exist";
}

TEST(QuadTreeMesh, DecalListsAreEmptiedOrTheirManagersDeleted)
{
    Loaded f(TerrainChunk(FourLeaves()), 2);
    ASSERT_TRUE(f.ok);
    // Declared ahead of the managers that keep its address, so it outlives them.
    int freed = 0;
    DecalManager kept, dropped;
    for (DecalManager* m : {&kept, &dropped})
    {
        m->m_User = &freed;
        m->m_OnFree = [](DecalManager*, void* user) { ++*static_cast<int*>(user); };
    }
    QuadTreeMesh::LeafList& level0 = f.mesh.GetLeafList(0);
    QuadTreeMesh::LeafList& level1 = f.mesh.GetLeafList(1);
    ASSERT_NE(level0.Leafs[0].Decals, nullptr);
    // The same leaf has separate records at the two levels, and a list shared between them would
    // be emptied or deleted twice.
    ASSERT_NE(level0.Leafs[0].Decals, level1.Leafs[0].Decals) << "each record has a list of its own";
    ASSERT_TRUE(level0.Leafs[0].Decals->AddManager(&kept));
    f.mesh.ClearDecalLists();
    EXPECT_EQ(level0.Leafs[0].Decals->GetFirst(), nullptr);
    // Clearing undoes the link from both sides: the list loses its first entry and the manager its
    // list, while the manager itself lives on.
    EXPECT_EQ(kept.m_ManagerList, nullptr);
    EXPECT_EQ(freed, 0) << "emptied, not deleted";
    ASSERT_TRUE(level1.Leafs[2].Decals->AddManager(&dropped));
    f.mesh.DeleteDecals();
    // One and not two, because the other manager was unlinked by the clearing before. This one
    // hangs on a second-level leaf, so the deletion has to visit every level.
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(level1.Leafs[2].Decals->GetFirst(), nullptr);
}

TEST(QuadTreeMesh, HeightUnderAPoint)
{
    FieldMesh f;
    struct Case
    {
        float x, z;
        bool found;
        float height;
    };
    const Case cases[] = {
        {0.0f, 0.0f, true, 10.0f},        {-137.5f, 61.0f, true, 10.0f - 13.75f},
        {199.0f, -199.0f, true, 29.9f},   {850.0f, 0.0f, false, 0.0f}, // beyond the leaves
        {4600.0f, 0.0f, false, 0.0f},     {0.0f, -4501.0f, false, 0.0f}, // beyond the grid
    };
    for (const Case& c : cases)
    {
        float height = -1.0f;
        EXPECT_EQ(f.mesh.GetHeight(Vector3(c.x, 1000.0f, c.z), height), c.found) << c.x << " " << c.z;
        if (c.found)
        {
            EXPECT_NEAR(height, c.height, 1e-3f) << c.x << " " << c.z;
        }
    }
    float height = 0.0f;
    // The ground is at 10 here and the point at 5; the search goes only downwards.
    EXPECT_FALSE(f.mesh.GetHeight(Vector3(0.0f, 5.0f, 0.0f), height)) << "the ground lies above the point";
}

TEST(QuadTreeMesh, AFifthLeafInACellIsRefused)
{
    // Five leaves of 10 units in one 140-unit cell.
    TerrainMesh mesh;
    mesh.Materials = {MaterialDesc{}};
    std::vector<NodeDesc> groups;
    for (int32_t g = 0; g < 2; ++g)
    {
        std::vector<NodeDesc> leaves;
        for (int32_t i = 0; i < 4; ++i)
        {
            // Steps of 12 units put the leaves between x = 1 and x = 95. Cell 32 starts at -4500 +
            // 32 × 140.625 = 0 and ends near 140, so all of them fall into the same cell.
            const float x0 = 1.0f + float(g * 4 + i) * 12.0f;
            leaves.push_back(LeafNode({FlatLeaf(x0, 1.0f, x0 + 10.0f, 11.0f, 0.0f, 1)}));
        }
        groups.push_back(InnerNode(std::move(leaves)));
    }
    NodeDesc e1, e2;
    // An inner node has four children, so the two free places under the root are filled with empty
    // leaves.
    e1.Kind = e2.Kind = -1;
    groups.push_back(e1);
    groups.push_back(e2);
    mesh.Root = InnerNode(std::move(groups));
    Loaded loaded(TerrainChunk(mesh), 1);
    ASSERT_TRUE(loaded.ok);
    test::LogLines log;
    loaded.mesh.BuildCollisionGrid(64, 64, 9000.0f, 9000.0f);
    EXPECT_TRUE(log.Contains("holds at most 4 leaves"));
    const QuadTreeMesh::GridCell* cell = loaded.mesh.GetCell(32, 32);
    ASSERT_NE(cell, nullptr);
    // A leaf that finds the cell full is reported and left out, while the four already entered
    // stay.
    EXPECT_EQ(cell->NumLeafs, 4);
}

} // namespace
} // namespace Vesk
