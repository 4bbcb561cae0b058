// Loading collision meshes from their chunk form: fixtures round-trip, materials, and broken
// chunks are refused. Also writes the loader's fuzz seeds.
#include "Collision/CollisionMesh.h"
#include "Collision/CollisionTree.h"
#include "Collision/MeshCollider.h"
#include "MeshFixtures.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace Vesk
{
namespace
{

using test::ChunkOptions;
using test::MeshData;

// Keeps its own copy of the fixture and builds the mesh from that copy, so the arrays given to
// Create live as long as the mesh does. Data is declared first, so it is initialised before Create
// reads it and destroyed after the mesh.
struct Built
{
    MeshData data;
    CollisionGeomMesh mesh;
    Built(const MeshData& d, bool hybrid, bool noLeaf) : data(d)
    {
        EXPECT_TRUE(mesh.Create(data.NumFaces(), data.faces.data(), static_cast<int32_t>(data.verts.size()),
                                data.verts.data(), hybrid, noLeaf, 0));
    }
};

TEST(CollisionMeshLoad, FixtureChunksLoadToTheSameTreeAndAnswers)
{
    const MeshData d = test::Terrain(5, 12);
    for (int kind = 0; kind < 4; ++kind)
    {
        const bool hybrid = kind & 1, noLeaf = kind & 2;
        Built b(d, hybrid, noLeaf);
        const std::vector<uint8_t> chunk = test::WriteChunk(b.mesh);
        CollisionGeomMesh loaded;
        ASSERT_TRUE(loaded.Load(chunk.data(), chunk.size())) << kind;
        EXPECT_EQ(loaded.Flags & 0x1C, b.mesh.Flags & 0x1C);
        EXPECT_TRUE(loaded.Flags & COLMESH_FLAG_OWN_VERTS);
        EXPECT_TRUE(loaded.Flags & COLMESH_FLAG_OWN_FACES);
        EXPECT_EQ(loaded.NumFaces, b.mesh.NumFaces);
        EXPECT_EQ(test::TreeBody(loaded), test::TreeBody(b.mesh));
        EXPECT_EQ(loaded.FacesMatID, nullptr);

        // The same box query on both gives the same faces.
        CollisionObject o1{&b.mesh, nullptr, nullptr, nullptr}, o2{&loaded, nullptr, nullptr, nullptr};
        const float box[6] = {2, -1, 2, 6, 1, 5};
        uint32_t l1[256], l2[256];
        const int32_t n1 = CollideAABBMesh(box, &o1, l1, 256);
        // The count is asserted before the lists are compared, since std::equal reads n1 entries
        // from both. The comparison is ordered, so the loaded tree must also be walked in the same
        // order.
        ASSERT_EQ(CollideAABBMesh(box, &o2, l2, 256), n1);
        EXPECT_GT(n1, 0);
        EXPECT_TRUE(std::equal(l1, l1 + n1, l2));
    }
}

TEST(CollisionMeshLoad, MaterialChunks)
{
    Built b(test::RandomSoup(6, 30), false, false);
    ChunkOptions opt;
    opt.materialMode = 1;
    opt.materialId = 3;
    std::vector<uint8_t> chunk = test::WriteChunk(b.mesh, opt);
    CollisionGeomMesh loaded;
    ASSERT_TRUE(loaded.Load(chunk.data(), chunk.size()));
    EXPECT_EQ(loaded.DefaultMatID, 3);
    EXPECT_EQ(loaded.FacesMatID, nullptr);

    opt.materialMode = 0;
    chunk = test::WriteChunk(b.mesh, opt);
    // Loads into a mesh that already holds the previous chunk, so Load must replace the old
    // contents. Mode 0 writes an id for each face where mode 1 wrote one for the whole mesh.
    ASSERT_TRUE(loaded.Load(chunk.data(), chunk.size()));
    ASSERT_NE(loaded.FacesMatID, nullptr);
    EXPECT_EQ(loaded.FacesMatID[8], 1);

    // A material body that would run past the chunk is ignored.
    chunk.resize(chunk.size() - 5);
    // The load still succeeds, and the null pointer shows both that the cut body was dropped and
    // that the per-face ids of the previous load do not linger.
    ASSERT_TRUE(loaded.Load(chunk.data(), chunk.size()));
    EXPECT_EQ(loaded.FacesMatID, nullptr);
}

TEST(CollisionMeshLoad, EmptyTreeBodyAndExternalArrays)
{
    // A chunk without vertex and face blocks: the owner points the mesh at its arrays.
    Built b(test::RandomSoup(7, 20), false, true);
    ChunkOptions opt;
    opt.verts = false;
    opt.faces = false;
    const std::vector<uint8_t> chunk = test::WriteChunk(b.mesh, opt);
    CollisionGeomMesh loaded;
    ASSERT_TRUE(loaded.Load(chunk.data(), chunk.size()));
    loaded.SetFacesPtr(b.data.faces.data(), b.data.NumFaces());
    loaded.SetVerticesPtr(b.data.verts.data(), static_cast<int32_t>(b.data.verts.size()));
    CollisionObject o{&loaded, nullptr, nullptr, nullptr};
    const float box[6] = {-20, -20, -20, 20, 20, 20};
    uint32_t list[64];
    EXPECT_EQ(CollideAABBMesh(box, &o, list, 64), 20);
    // Arrays too short for the faces the tree names are never read: the query answers nothing.
    loaded.SetFacesPtr(b.data.faces.data(), 10);
    EXPECT_EQ(CollideAABBMesh(box, &o, list, 64), 0);
    loaded.SetFacesPtr(b.data.faces.data(), b.data.NumFaces());
    loaded.ReleaseThis(); // leaves the external arrays alone
    EXPECT_EQ(loaded.Faces, b.data.faces.data());

    CollisionTreeStd tree;
    const uint8_t empty[4] = {0, 0, 0, 0};
    // A body holding just a zero node count is valid for the tree itself; a mesh that needs nodes
    // refuses it at its own level, as the last case of the broken-chunk table checks.
    EXPECT_TRUE(tree.Load(empty, 4, 10));
    EXPECT_EQ(tree.GetMemorySize(), 0u);
}

// Byte offsets inside a standard, non-hybrid chunk of the fixture mesh.
struct Layout
{
    size_t vertBlock = 32;
    size_t faceBlock = 0, treeTag = 0, treeBody = 0;
    uint32_t numVerts = 0, numFaces = 0, numNodes = 0;
};

Layout LayoutOf(const CollisionGeomMesh& mesh)
{
    Layout l;
    l.numVerts = static_cast<uint32_t>(mesh.NumVerts);
    l.numFaces = static_cast<uint32_t>(mesh.NumFaces);
    // Each block is a 4-byte count followed by its items, 12 bytes a vertex and 6 bytes a face,
    // with no padding. With 3 vertices and 1 face: faceBlock = 32 + 4 + 36 = 72, treeTag = 72 + 4
    // + 6 = 82, and treeBody = 90, after the 4-byte tag and the 4-byte body size.
    l.faceBlock = l.vertBlock + 4 + 12 * l.numVerts;
    l.treeTag = l.faceBlock + 4 + 6 * l.numFaces;
    l.treeBody = l.treeTag + 8;
    // The cast holds for a mesh built with noLeaf false; a no-leaf mesh has another tree type.
    l.numNodes = static_cast<const CollisionTreeStd*>(mesh.Tree)->GetNumNodes();
    return l;
}

template <typename T> void Poke(std::vector<uint8_t>& b, size_t at, T v)
{
    // Offsets such as 82 are not aligned for a 4-byte value, so the bytes are copied rather than
    // written through a cast pointer. The caller keeps at + sizeof(T) inside b.
    std::memcpy(b.data() + at, &v, sizeof(T));
}
template <typename T> T Peek(const std::vector<uint8_t>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// The first inner node record of a standard body.
size_t FirstInner(const std::vector<uint8_t>& chunk, const Layout& l)
{
    // The body is a 4-byte node count followed by 29-byte records: byte 24 is zero for an inner
    // node, and the 4 bytes from 25 hold its child link or, for a leaf, its face. A result of 0
    // means none was found, which cannot be mistaken for a record since those start after the
    // header.
    for (uint32_t i = 0; i < l.numNodes; ++i)
        if (chunk[l.treeBody + 4 + 29 * i + 24] == 0)
            return l.treeBody + 4 + 29 * i;
    return 0;
}
size_t FirstLeaf(const std::vector<uint8_t>& chunk, const Layout& l)
{
    for (uint32_t i = 0; i < l.numNodes; ++i)
        if (chunk[l.treeBody + 4 + 29 * i + 24] != 0)
            return l.treeBody + 4 + 29 * i;
    return 0;
}

TEST(CollisionMeshLoad, BrokenChunksAreRefused)
{
    Built b(test::RandomSoup(8, 24), false, false);
    const std::vector<uint8_t> good = test::WriteChunk(b.mesh);
    const Layout l = LayoutOf(b.mesh);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // Several values sit right at a limit: numNodes + 1 records no longer fit the stated body
    // size, numFaces is the first face index that does not exist, and cutting at treeBody + 40
    // keeps the count, one whole record and 7 bytes of the next (4 + 29 + 7). Others would wrap in
    // 32-bit arithmetic, such as 0xFFFFFFF0 times the record size of 29.
    const struct
    {
        const char* name;
        Edit edit;
    } cases[] = {
        {"header cut short", [](auto& c) { c.resize(20); }},
        {"vertex count past the chunk", [&](auto& c) { Poke<int32_t>(c, l.vertBlock, 100000); }},
        {"vertex count 65535", [&](auto& c) { Poke<int32_t>(c, l.vertBlock, 65535); }},
        {"negative vertex count", [&](auto& c) { Poke<int32_t>(c, l.vertBlock, -1); }},
        {"face count past the chunk", [&](auto& c) { Poke<int32_t>(c, l.faceBlock, 1 << 28); }},
        {"face index past the vertices", [&](auto& c) { Poke<uint16_t>(c, l.faceBlock + 4 + 2, 9999); }},
        {"wrong tree tag", [&](auto& c) { Poke<uint32_t>(c, l.treeTag, 0x12345678u); }},
        {"tree size past the chunk", [&](auto& c) { Poke<uint32_t>(c, l.treeTag + 4, 1u << 30); }},
        {"node count past the body", [&](auto& c) { Poke<uint32_t>(c, l.treeBody, l.numNodes + 1); }},
        {"chunk cut inside the tree", [&](auto& c) { c.resize(l.treeBody + 40); }},
        {"child before its parent", [&](auto& c) { Poke<uint32_t>(c, FirstInner(c, l) + 25, 0); }},
        {"child outside the array",
         [&](auto& c) { Poke<uint32_t>(c, FirstInner(c, l) + 25, l.numNodes - 1); }},
        {"child far outside", [&](auto& c) { Poke<uint32_t>(c, FirstInner(c, l) + 25, 0xFFFFFFF0u); }},
        {"leaf past the faces", [&](auto& c) { Poke<uint32_t>(c, FirstLeaf(c, l) + 25, l.numFaces); }},
        {"shared child",
         [&](auto& c)
         {
             // Point the root at the children of another inner node.
             const size_t root = l.treeBody + 4;
             // The link taken over is in range and points forward, so range and order checks alone
             // would accept it; what is wrong is that two inner nodes then claim the same
             // children.
             const uint32_t rootChild = Peek<uint32_t>(c, root + 25);
             const size_t other = l.treeBody + 4 + 29 * rootChild;
             if (c[other + 24] == 0)
                 Poke<uint32_t>(c, root + 25, Peek<uint32_t>(c, other + 25));
             else
                 Poke<uint32_t>(c, root + 25, l.numNodes); // fall back to an out-of-range link
         }},
        {"empty tree for a mesh that needs one", [&](auto& c) { Poke<uint32_t>(c, l.treeBody, 0); }},
    };
    for (const auto& tc : cases)
    {
        std::vector<uint8_t> chunk = good;
        tc.edit(chunk);
        CollisionGeomMesh mesh;
        test::LogLines log;
        EXPECT_FALSE(mesh.Load(chunk.data(), chunk.size())) << tc.name;
        // A refused load must leave the mesh empty, not half filled with the blocks read before
        // the fault.
        EXPECT_EQ(mesh.Tree, nullptr) << tc.name;
        EXPECT_EQ(mesh.Flags, 0u) << tc.name;
        // Every refusal is a warning line of its own kind: the text after each banner.
        for (size_t i = 0; i + 1 < log.lines.size(); ++i)
        {
            // rfind with position 0 tests only for a prefix. The loop bound is written as i + 1 <
            // size because size() - 1 would wrap on an empty log.
            if (log.lines[i].rfind("*** WARNING", 0) != 0)
                continue;
            EXPECT_EQ(log.lines[i + 1].rfind("WARNING: ", 0), 0u) << tc.name << ": " << log.lines[i + 1];
        }
    }
    CollisionGeomMesh mesh;
    EXPECT_FALSE(mesh.Load(good.data(), 0));
    // The same object loads a good chunk after a refusal, so a failed Load does not spoil it.
    EXPECT_TRUE(mesh.Load(good.data(), good.size()));
}

TEST(CollisionMeshLoad, AWrongTreeTagIsNamedInTheWarning)
{
    Built b(test::RandomSoup(6, 16), false, false);
    std::vector<uint8_t> chunk = test::WriteChunk(b.mesh);
    Poke<uint32_t>(chunk, LayoutOf(b.mesh).treeTag, 0x0BADC0DEu);
    test::LogLines log;
    CollisionGeomMesh mesh;
    EXPECT_FALSE(mesh.Load(chunk.data(), chunk.size()));
    // The tag is printed without its leading zero: 0x0BADC0DE appears as 0xBADC0DE.
    EXPECT_TRUE(log.Contains("WARNING: Failed to load collision mesh. Invalid chunkID(0xBADC0DE)"));
}

TEST(CollisionMeshLoad, BrokenHybridAndNoLeafChunksAreRefused)
{
    Built hyb(test::Terrain(10, 10), true, true);
    const std::vector<uint8_t> good = test::WriteChunk(hyb.mesh);
    {
        CollisionGeomMesh mesh;
        ASSERT_TRUE(mesh.Load(good.data(), good.size()));
    }
    const size_t faces = 32 + 4 + 12 * static_cast<size_t>(hyb.mesh.NumVerts);
    const size_t tag = faces + 4 + 6 * static_cast<size_t>(hyb.mesh.NumFaces);
    const uint32_t bodySize = Peek<uint32_t>(good, tag + 4);
    const size_t body = tag + 8;
    // The hybrid block follows the tree body: a 4-byte group count, a 4-byte face count, one
    // 4-byte word per group, then 16-bit face entries. The body size is read from the chunk
    // because it depends on the tree kind.
    const size_t hb = body + bodySize;
    const size_t groups = hb + 8;
    const size_t indices = groups + 4 * static_cast<size_t>(hyb.mesh.NumHbLeaves);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const struct
    {
        const char* name;
        Edit edit;
    } cases[] = {
        {"group past the faces", [&](auto& c) { Poke<uint32_t>(c, groups, (9999u << 4) | 3u); }},
        {"group entry past the faces", [&](auto& c) { Poke<uint16_t>(c, indices, 60000); }},
        {"group count not the face count", [&](auto& c) { Poke<int32_t>(c, hb + 4, hyb.mesh.NumFaces - 1); }},
        {"group count past the chunk", [&](auto& c) { Poke<int32_t>(c, hb, 1 << 20); }},
        {"leaf past the groups",
         [&](auto& c)
         {
             // Record 0 keeps its leaf flags in byte 24 and its positive child from byte 25.
             // Setting the flag to 1 makes 5000 a group number instead of a node link, so it is
             // checked against the group count.
             Poke<uint32_t>(c, body + 4 + 25, 5000);
             c[body + 4 + 24] = 1;
         }},
        {"no-leaf child before its parent",
         [&](auto& c)
         {
             c[body + 4 + 29 + 24] = 0; // node 1: positive child is a node
             Poke<uint32_t>(c, body + 4 + 33 + 25, 0);
         }},
    };
    for (const auto& tc : cases)
    {
        std::vector<uint8_t> chunk = good;
        tc.edit(chunk);
        CollisionGeomMesh mesh;
        EXPECT_FALSE(mesh.Load(chunk.data(), chunk.size())) << tc.name;
        EXPECT_EQ(mesh.Tree, nullptr) << tc.name;
    }
}

TEST(CollisionMeshLoad, WritesFuzzSeeds)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "collision_chunk";
    std::filesystem::create_directories(dir);
    int index = 0;
    for (int kind = 0; kind < 4; ++kind)
    {
        Built b(test::Terrain(11 + static_cast<uint32_t>(kind), 4), kind & 1, kind & 2);
        ChunkOptions opt;
        opt.materialMode = kind % 2;
        const std::vector<uint8_t> chunk = test::WriteChunk(b.mesh, opt);
        // Reruns overwrite seed0.bin to seed3.bin. Binary mode keeps newline bytes from being
        // translated on Windows.
        std::ofstream out(dir / ("seed" + std::to_string(index++) + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        EXPECT_TRUE(out.good());
    }
}

} // namespace
} // namespace Vesk
