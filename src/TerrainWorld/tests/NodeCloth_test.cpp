// The cloth base through a small cloth of its own: 'CLTH' chunks read from memory, streams and
// files (the cursor, the padding, the swapped normal and tangent, broken chunks refused with the
// mesh kept), cloth computed by Create, the mass and the area density, and the contact pools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/LoadBuffer.h"
#include "support/LogLines.h"
#include "TerrainWorld/ClothCache.h"
#include "TerrainWorld/NodeClothController.h"
#include "Core/MSpace.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "resvault/resvault.h"
#include "world/ClothWriters.h"
#include "world/WorldModelWriters.h"
#include "support/FuzzSeeds.h"

namespace Vesk
{
namespace
{

using worldfile::ClothBytes;
using worldfile::ClothChunk;
using worldfile::ClothGrid;
using worldfile::ClothMeshDesc;

// Implements GetClothClassID and nothing else, so what the tests below see of loading, creation,
// mass and contacts is the base class's own behaviour.
class TestCloth : public NodeClothController
{
public:
    int32_t GetClothClassID() const override { return 0; }
};

using RenderVertex = NodeClothController::RenderVertex;

// The target names the corpus a seed goes to. Seeds for the in-memory loader use the default; the
// grid and the broken chunks are also written for the stream loader.
void WriteSeed(const ClothBytes& bytes, const std::string& name, const char* target = "cloth_chunk")
{
    Vesk::test::WriteFuzzSeed(target, name, bytes);
}

// One triangle over three vertices: I = 3, odd.
ClothMeshDesc OneTriangle(float m0 = 1.0f, float m1 = 1.0f, float m2 = 2.0f)
{
    // Vertices 0, 1 and 2 land on (0,0), (1,0) and (0,1), which gives the area 0.5 stored with the
    // triangle and 1/6 per vertex. Each start position is shifted by 10 in x, so a loader that
    // mixes up start and drawn positions shows at once. The two tangent factors are distinct so
    // that swapping them shows too.
    ClothMeshDesc mesh;
    mesh.vertices.resize(3);
    const float mass[3] = {m0, m1, m2};
    for (uint32_t v = 0; v < 3; ++v)
    {
        auto& d = mesh.vertices[v];
        d.position = {float(v % 2), float(v / 2), 0.0f};
        d.start = {d.position[0] + 10.0f, d.position[1], 0.0f};
        d.normal = {0.0f, 0.0f, 1.0f};
        d.tangent = {1.0f, 0.0f, 0.0f};
        d.mass = mass[v];
        d.area = 1.0f / 6.0f;
        d.numTriangles = 1;
        d.firstEntry = v;
    }
    // Three entries, one per vertex, all naming triangle 0; vertex v's range is the single entry
    // at v.
    mesh.adjacency = {0, 0, 0};
    mesh.triangles.push_back({{0, 1, 2}, 0.5f, 0.25f, 0.75f});
    return mesh;
}

// For tests that need only the verdict: the cursor is a local, so how far it moved is lost. The
// cursor test calls LoadFromBuffer itself for that reason.
bool Load(NodeClothController& cloth, const ClothBytes& bytes)
{
    const uint8_t* cursor = bytes.data();
    return cloth.LoadFromBuffer(&cursor, bytes.size());
}

void PutU32(ClothBytes& bytes, size_t at, uint32_t v)
{
    // memcpy because the offset need not be aligned for a 32-bit store. There is no bounds check,
    // so at + 4 must lie within the bytes.
    std::memcpy(bytes.data() + at, &v, 4);
}
void PutU16(ClothBytes& bytes, size_t at, uint16_t v)
{
    std::memcpy(bytes.data() + at, &v, 2);
}

TEST(NodeCloth, ANewClothIsDisabledWithMassOne)
{
    TestCloth cloth;
    EXPECT_TRUE(cloth.IsDisabled());
    EXPECT_FLOAT_EQ(cloth.GetMass(), 1.0f);
    EXPECT_EQ(cloth.GetFlags(), 0x475u);
    cloth.Enable(true);
    EXPECT_FALSE(cloth.IsDisabled());
}

// The distance is set by the size in the chunk's header, not by how much of the payload the loader
// had a use for. On refusal the cursor must stay where it was, so the caller can still look at the
// same bytes.
TEST(NodeCloth, TheCursorMovesPastTheWholeChunkOrStays)
{
    const ClothBytes plain = ClothChunk(OneTriangle());
    const ClothBytes longer = ClothChunk(OneTriangle(), 40);
    ClothBytes wrongTag = plain;
    PutU32(wrongTag, 0, 0x434C5453u); // 'CLTS'
    ClothBytes twoChunks = plain;
    // The second chunk carries the wrong tag, so a loader that read on past the first would fail
    // instead of returning true.
    twoChunks.insert(twoChunks.end(), wrongTag.begin(), wrongTag.end());
    struct Case
    {
        const char* name;
        // A reference to one of the locals above, so those must be complete before the table is
        // walked and must outlive it.
        const ClothBytes& bytes;
        bool ok;
        size_t moved;
    } cases[] = {
        {"plain", plain, true, plain.size()},
        {"a payload longer than its content", longer, true, longer.size()},
        {"another tag", wrongTag, false, 0},
        {"a chunk followed by another", twoChunks, true, plain.size()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestCloth cloth;
        const uint8_t* cursor = c.bytes.data();
        EXPECT_EQ(cloth.LoadFromBuffer(&cursor, c.bytes.size()), c.ok);
        EXPECT_EQ(size_t(cursor - c.bytes.data()), c.moved);
    }
    WriteSeed(plain, "one_triangle");
    WriteSeed(longer, "long_payload");
}

TEST(NodeCloth, TrianglesFollowTheAdjacencyWithAndWithoutPadding)
{
    // I = 3 (odd, two pad bytes) and I = 6 (even, none): the triangles read the same either way.
    ClothMeshDesc odd = OneTriangle();
    ClothMeshDesc even = OneTriangle();
    // Two entries per vertex, but numTriangles stays 1: the ranges start at 0, 2 and 4 and use one
    // entry each. The list length changes while the mesh means the same.
    even.adjacency = {0, 0, 0, 0, 0, 0};
    for (uint32_t v = 0; v < 3; ++v)
        even.vertices[v].firstEntry = 2 * v;
    for (const ClothMeshDesc* mesh : {&odd, &even})
    {
        SCOPED_TRACE(mesh->adjacency.size());
        const ClothBytes bytes = ClothChunk(*mesh);
        // Three 16-bit entries take 6 bytes and are padded to 8, so the triangles start on a
        // multiple of four; six entries take 12 and need nothing.
        const size_t adjacencyBytes = mesh == &odd ? 6 + 2 : 12;
        // An 8-byte header, 20 bytes of fixed fields, 72 bytes per vertex (56 of vertex data and a
        // 16-byte record) and 20 per triangle: 272 bytes for the odd mesh, 276 for the even one.
        EXPECT_EQ(bytes.size(), 8u + 20 + 72 * 3 + adjacencyBytes + 20);
        TestCloth cloth;
        ASSERT_TRUE(Load(cloth, bytes));
        ASSERT_EQ(cloth.GetNumTriangles(), 1u);
        const auto& t = cloth.GetTriangles()[0];
        EXPECT_EQ(t.P1, &cloth.GetConfigs()[0]);
        EXPECT_EQ(t.P2, &cloth.GetConfigs()[1]);
        EXPECT_EQ(t.P3, &cloth.GetConfigs()[2]);
        EXPECT_FLOAT_EQ(t.Area, 0.5f);
        EXPECT_FLOAT_EQ(t.TangentA, 0.25f);
        EXPECT_FLOAT_EQ(t.TangentB, 0.75f);
        // pTriangles points into the cloth's own index array, at entry 2 for the odd mesh and
        // entry 4 for the even one.
        EXPECT_EQ(cloth.GetConfigs()[2].pTriangles,
                  cloth.GetTriangleIndexes() + mesh->vertices[2].firstEntry);
    }
}

TEST(NodeCloth, AChunkFillsTheVerticesWithNormalAndTangentInMemoryOrder)
{
    ClothMeshDesc mesh = OneTriangle();
    // Normal and tangent differ from each other and from those of the other vertices, so neither a
    // swap of the two nor a read from the wrong vertex can pass.
    mesh.vertices[1].normal = {0.0f, 1.0f, 0.0f};
    mesh.vertices[1].tangent = {0.0f, 0.0f, -1.0f};
    mesh.vertices[1].u = 0.5f;
    mesh.vertices[1].v = 0.25f;
    TestCloth cloth;
    ASSERT_TRUE(Load(cloth, ClothChunk(mesh)));
    const RenderVertex& r = cloth.GetRenderVertexes()[1];
    EXPECT_EQ(r.Normal[1], 1.0f);
    EXPECT_EQ(r.Tangent[2], -1.0f);
    EXPECT_EQ(r.U, 0.5f);
    EXPECT_EQ(r.V, 0.25f);
    const auto& d = cloth.GetVertexesData()[1];
    EXPECT_EQ(d.Position[0], 11.0f) << "the simulated position is the start position";
    EXPECT_EQ(d.pConfig->InitialPosLS[0], 1.0f) << "the rest position is the drawn one";
    EXPECT_EQ(d.pConfig->pRenderVertex, &r);
    EXPECT_EQ(d.pConfig->AttachKind, NodeClothController::ATTACH_FREE);
    // The inverse is derived at load: masses 1 and 2 give 1 and 0.5.
    EXPECT_FLOAT_EQ(d.pConfig->InvMass, 1.0f);
    EXPECT_FLOAT_EQ(cloth.GetConfigs()[2].InvMass, 0.5f);
    // Every per-vertex array sits on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cloth.GetVertexesData()) % 16, 0u);
    // Element 1 is checked rather than element 0, so the size of a record counts as well as the
    // start of the array.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&cloth.GetConfigs()[1].ExternalForceLS) % 16, 0u);
}

// Plain division would give 1 / 1e-6 = 1e6, so the 1e8 expected here is a substitute and not a
// quotient. The chunk still loads; the vertex is only reported.
TEST(NodeCloth, AVertexOfNoMassWeighsAsIfItsInverseWere1e8)
{
    test::LogLines log;
    TestCloth cloth;
    ASSERT_TRUE(Load(cloth, ClothChunk(OneTriangle(1.0f, 1e-6f, 1.0f))));
    EXPECT_FLOAT_EQ(cloth.GetConfigs()[1].InvMass, 1e8f);
    EXPECT_TRUE(log.Contains("WARNING: Cloth: vertex 1 has the mass"));
}

// Each case damages a copy of a good chunk and loads it into a cloth that already holds a mesh.
// The checks must all come before the old mesh is touched, since a refusal has to leave that mesh
// in use.
TEST(NodeCloth, BrokenChunksAreRefusedAndTheMeshStays)
{
    const ClothBytes good = ClothChunk(OneTriangle());
    // Offsets into the 272-byte chunk: the payload starts at 8, the vertex records at 196, the
    // adjacency list at 244 and the triangle at 252. They follow the layout for three vertices and
    // three entries, so a change to OneTriangle must be carried over here.
    const size_t payload = 8;
    const size_t records = payload + 20 + 56 * 3;
    const size_t adjacency = records + 16 * 3;
    const size_t triangles = adjacency + 8;
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture. They can use payload because it
        // is a compile-time constant; the other offsets arrive as arguments, in the order records,
        // adjacency, triangles.
        void (*breakIt)(ClothBytes&, size_t, size_t, size_t);
        // Ties a case to the check it is meant for, so a chunk refused for some other reason fails
        // the test. The huge counts need sizes computed wider than 32 bits: 0x40000000 triangles
        // of 20 bytes wrap to exactly 0 in 32 bits and would seem to fit.
        const char* why; // in the warning
    } cases[] = {
        {"a vertex count beyond the payload",
         [](ClothBytes& b, size_t, size_t, size_t) { PutU32(b, payload + 8, 1000000); }, "need"},
        {"a huge vertex count",
         [](ClothBytes& b, size_t, size_t, size_t) { PutU32(b, payload + 8, 0xFFFFFFFFu); }, "need"},
        {"one triangle more than the chunk holds",
         [](ClothBytes& b, size_t, size_t, size_t) { PutU32(b, payload + 12, 2); }, "need"},
        {"a huge triangle count",
         [](ClothBytes& b, size_t, size_t, size_t) { PutU32(b, payload + 12, 0x40000000u); }, "need"},
        {"adjacency entries beyond the chunk",
         [](ClothBytes& b, size_t, size_t, size_t) { PutU32(b, payload + 16, 7); }, "need"},
        {"no vertices", [](ClothBytes& b, size_t, size_t, size_t) { PutU32(b, payload + 8, 0); },
         "0 vertices"},
        {"a triangle index of N", [](ClothBytes& b, size_t, size_t, size_t t) { PutU16(b, t + 4, 3); },
         "triangle 0 names a vertex"},
        {"an adjacency start outside the list",
         [](ClothBytes& b, size_t r, size_t, size_t) { PutU32(b, r + 12, 3); },
         "vertex 0's 1 adjacency entries from 3"},
        {"an empty adjacency range at the list's end",
         [](ClothBytes& b, size_t r, size_t, size_t) {
             // With a count of 0 and a start of 3, start + count is 3 and does not exceed the
             // list's three entries. A check of the sum alone would let it through, so the start
             // itself must be below the list's length.
             PutU32(b, r + 8, 0);
             PutU32(b, r + 12, 3);
         },
         "vertex 0's 0 adjacency entries from 3"},
        {"an adjacency range past the list",
         [](ClothBytes& b, size_t r, size_t, size_t) { PutU32(b, r + 16 * 2 + 8, 2); },
         "vertex 2's 2 adjacency"},
        {"an adjacency entry naming no triangle",
         [](ClothBytes& b, size_t, size_t a, size_t) { PutU16(b, a, 1); },
         "adjacency entry 0 names triangle 1"},
        {"a size past the buffer",
         [](ClothBytes& b, size_t, size_t, size_t) { PutU32(b, 4, uint32_t(b.size())); }, "runs past"},
        {"a header cut short", [](ClothBytes& b, size_t, size_t, size_t) { PutU32(b, 4, 12); }, "cut short"},
    };
    // Seeds are numbered by their place in the table, so a case inserted in the middle renames the
    // seeds of those after it.
    int32_t seed = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::LogLines log;
        TestCloth cloth;
        // The mesh to be kept: 9 vertices and 2 x 2 cells of two triangles, 8 in all. Both counts
        // differ from the broken chunk's 3 and 1.
        ASSERT_TRUE(Load(cloth, ClothChunk(ClothGrid(3, 3, 2.0f, 2.0f, 1.0f))));
        // The address is compared after the refusal: equal counts alone would not show that the
        // arrays were left in place.
        const auto* data = cloth.GetVertexesData();
        ClothBytes bad = good;
        c.breakIt(bad, records, adjacency, triangles);
        EXPECT_FALSE(Load(cloth, bad));
        EXPECT_TRUE(log.Contains("WARNING: Cloth: a 'CLTH' chunk"));
        EXPECT_TRUE(log.Contains(c.why));
        EXPECT_EQ(cloth.GetNumVertexes(), 9u);
        EXPECT_EQ(cloth.GetNumTriangles(), 8u);
        EXPECT_EQ(cloth.GetVertexesData(), data);
        WriteSeed(bad, "broken_" + std::to_string(seed), "cloth_stream");
        // The increment belongs in the second call, so both corpora get the same number for the
        // same case.
        WriteSeed(bad, "broken_" + std::to_string(seed++));
    }
}

// Particles without triangles: no adjacency list, and every vertex's empty range starts at 0.
TEST(NodeCloth, AChunkWithoutTrianglesLoads)
{
    ClothMeshDesc mesh = OneTriangle();
    mesh.adjacency.clear();
    mesh.triangles.clear();
    for (auto& v : mesh.vertices)
    {
        v.numTriangles = 0;
        // With an empty list, a start of 0 equals the list's length and is still accepted. This is
        // the one exception to the rule that a range must start inside the list.
        v.firstEntry = 0;
    }
    TestCloth cloth;
    ASSERT_TRUE(Load(cloth, ClothChunk(mesh)));
    EXPECT_EQ(cloth.GetNumVertexes(), 3u);
    EXPECT_EQ(cloth.GetNumTriangles(), 0u);
}

TEST(NodeCloth, AClothLoadsFromAStreamAndAFileWithOrWithoutTheCache)
{
    // The load buffer is shared by the whole process, so it is set up here only if nothing has
    // done so yet. The test can then run alone or after others.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    // 4 x 3 points give 12 vertices, and 3 x 2 cells of two triangles give 12 triangles; the equal
    // counts are a coincidence of this size.
    const ClothBytes bytes = ClothChunk(ClothGrid(4, 3, 3.0f, 2.0f, 2.0f));
    WriteSeed(bytes, "grid_4x3", "cloth_stream");
    const char* name = "cloth_test_stream.cloth";
    // The returned block is the file's content and has to be filled before the name is opened.
    void* block = VFS_AddMemoryFile(name, uint32_t(bytes.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());

    IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING);
    ASSERT_NE(stream, nullptr);
    TestCloth fromStream;
    EXPECT_TRUE(fromStream.LoadFromStream(stream));
    // Like the cursor of the in-memory load, the stream ends up past the whole chunk. It is still
    // open afterwards, and closing it is left to the caller.
    EXPECT_EQ(stream->Tell(), bytes.size());
    VFS_CloseFile(stream);
    EXPECT_EQ(fromStream.GetNumVertexes(), 12u);

    // Both routes must agree on the good file, on a missing one and on a name that climbs out with
    // a parent directory.
    for (bool cache : {false, true})
    {
        SCOPED_TRACE(cache);
        TestCloth cloth;
        EXPECT_TRUE(cloth.LoadCloth(name, cache));
        EXPECT_EQ(cloth.GetNumTriangles(), 12u);
        TestCloth missing;
        EXPECT_FALSE(missing.LoadCloth("cloth_test_missing.cloth", cache));
        EXPECT_FALSE(missing.LoadCloth("..\\cloth_test_stream.cloth", cache))
            << "a name leaving the data roots";
    }
    VFS_RemoveMemoryFile(name, 1);

    // A stream whose chunk claims more than the file holds is refused.
    ClothBytes cut = bytes;
    // Drops the last 20 bytes, one triangle record, while the header still gives the full size.
    cut.resize(bytes.size() - 20);
    const char* cutName = "cloth_test_cut.cloth";
    block = VFS_AddMemoryFile(cutName, uint32_t(cut.size()));
    std::memcpy(block, cut.data(), cut.size());
    TestCloth cloth;
    EXPECT_FALSE(cloth.LoadCloth(cutName, false));
    // The cloth had no mesh before the refused load, and no part of one may remain after it.
    EXPECT_EQ(cloth.GetNumVertexes(), 0u);
    VFS_RemoveMemoryFile(cutName, 1);
}

// Create takes a raw pointer and a count, so callers keep the returned vector in a local for as
// long as the call needs it.
std::vector<RenderVertex> Vertices(std::initializer_list<std::array<float, 3>> points)
{
    std::vector<RenderVertex> out;
    for (const auto& p : points)
        out.push_back(RenderVertex{{p[0], p[1], p[2]}, {1, 0, 0}, {0, 0, 1}, 0.0f, 0.0f});
    return out;
}

TEST(NodeCloth, CreateSharesTheMassByArea)
{
    // One triangle: thirds of the mass and of the area; an odd vertex count allocates one more
    // simulated record, an even one none.
    const auto three = Vertices({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    const uint16_t tri[] = {0, 1, 2};
    TestCloth cloth;
    ASSERT_TRUE(cloth.Create(3.0f, three.data(), 3, tri, 3));
    // The count is rounded up to an even number: 3 becomes 4, 5 becomes 6 below, and 4 stays 4.
    EXPECT_EQ(cloth.GetNumVertexDataAllocated(), 4u);
    for (uint32_t v = 0; v < 3; ++v)
    {
        // Each corner gets a third of the area 2, so its mass is 3 x (2/3) / 2 = 1.
        EXPECT_FLOAT_EQ(cloth.GetConfigs()[v].Mass, 1.0f);
        EXPECT_FLOAT_EQ(cloth.GetConfigs()[v].Area, 2.0f / 3.0f);
    }
    EXPECT_FLOAT_EQ(cloth.GetTriangles()[0].Area, 2.0f);
    EXPECT_EQ(cloth.GetTriangleListHead(), &cloth.GetTriangles()[0]);
    EXPECT_FLOAT_EQ(cloth.GetMass(), 3.0f);

    // A square of area 4 in two triangles; the vertex on no triangle keeps mass / N.
    const auto five = Vertices({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {5, 5, 5}});
    const uint16_t quad[] = {0, 1, 2, 0, 2, 3};
    TestCloth square;
    ASSERT_TRUE(square.Create(10.0f, five.data(), 5, quad, 6));
    EXPECT_EQ(square.GetNumVertexDataAllocated(), 6u);
    // Vertex 0 is a corner of both triangles, each of area 2, and collects 2 x 2/3 = 4/3 of the
    // square's 4; vertex 1 is on one triangle and has 2/3. Of the mass 10 that makes about 3.33
    // and 1.67.
    EXPECT_FLOAT_EQ(square.GetConfigs()[0].Mass, 10.0f * (4.0f / 3.0f) / 4.0f);
    EXPECT_FLOAT_EQ(square.GetConfigs()[1].Mass, 10.0f * (2.0f / 3.0f) / 4.0f);
    // No area to share by, so 10 / 5 vertices = 2.
    EXPECT_FLOAT_EQ(square.GetConfigs()[4].Mass, 2.0f);
    EXPECT_EQ(square.GetConfigs()[0].NumTriangles, 2u);
    // Vertex 0's adjacency range lists triangles 0 and 1 in that order.
    EXPECT_EQ(square.GetConfigs()[0].pTriangles[1], 1u);
    // The stored order turns (P3 - P1) x (P2 - P1) along the vertex normals (+z).
    const auto& t = square.GetTriangles()[0];
    // In the order passed in, (P3 - P1) x (P2 - P1) is (2,2,0) x (2,0,0), which points to -z.
    // Getting +z means Create stores the corners turned round, so P1 to P3 need not match the
    // caller's index order. A loaded chunk keeps its order.
    EXPECT_GT(t.Normal[2], 0.99f);
    EXPECT_GT(square.GetRenderVertexes()[0].Normal[2], 0.99f);
    EXPECT_GT(square.GetRenderVertexes()[0].Tangent[0], 0.99f);
    // The box of the render positions, grown by the margin.
    EXPECT_FLOAT_EQ(square.GetBoundingBox()[0], -0.3f);
    // The margin is 0.3: element 0 is the lowest x, 0 - 0.3, and element 5 the highest z, 5 + 0.3.
    // That 5 comes from the vertex on no triangle, so the box covers loose vertices too.
    EXPECT_FLOAT_EQ(square.GetBoundingBox()[5], 5.3f);

    const auto four = Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    TestCloth even;
    ASSERT_TRUE(even.Create(1.0f, four.data(), 4, tri, 3));
    EXPECT_EQ(even.GetNumVertexDataAllocated(), 4u);
}

TEST(NodeCloth, CreateOfFlatTrianglesGivesNoNotANumber)
{
    // Three points on a line and three equal points both give a triangle of area 0. Sharing the
    // mass by area would then divide 0 by 0, and so would scaling a zero-length normal to unit
    // length.
    const auto line = Vertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    const auto point = Vertices({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    const uint16_t tri[] = {0, 1, 2};
    for (const auto* v : {&line, &point})
    {
        TestCloth cloth;
        ASSERT_TRUE(cloth.Create(3.0f, v->data(), 3, tri, 3));
        const auto& t = cloth.GetTriangles()[0];
        EXPECT_TRUE(std::isfinite(t.TangentA) && std::isfinite(t.TangentB));
        EXPECT_EQ(t.Area, 0.0f);
        for (uint32_t i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(cloth.GetConfigs()[i].Mass, 1.0f) << "a cloth of no area keeps even shares";
            EXPECT_TRUE(std::isfinite(cloth.GetRenderVertexes()[i].Normal[2]));
        }
    }
}

TEST(NodeCloth, CreateRefusesBadArguments)
{
    const auto three = Vertices({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    // With three vertices the valid indices are 0 to 2, so 3 is the first one out of range.
    const uint16_t bad[] = {0, 1, 3};
    const uint16_t tri[] = {0, 1, 2};
    test::LogLines log;
    TestCloth cloth;
    EXPECT_FALSE(cloth.Create(1.0f, three.data(), 3, bad, 3));
    EXPECT_FALSE(cloth.Create(0.0f, three.data(), 3, tri, 3));
    EXPECT_FALSE(cloth.Create(1.0f, nullptr, 3, tri, 3));
    EXPECT_EQ(cloth.GetNumVertexes(), 0u);
    EXPECT_TRUE(log.Contains("WARNING: Cloth: Create"));
}

TEST(NodeCloth, TheMassIsRescaledAndFollowsTheAreaDensity)
{
    TestCloth cloth;
    ASSERT_TRUE(Load(cloth, ClothChunk(OneTriangle(1.0f, 1.0f, 2.0f))));
    // The vertex masses add up to 4, so each is scaled by 10 / 4 = 2.5 and the proportions 1 : 1 :
    // 2 survive. The inverse masses have to be updated with them.
    cloth.SetMass(10.0f);
    EXPECT_FLOAT_EQ(cloth.GetConfigs()[0].Mass, 2.5f);
    EXPECT_FLOAT_EQ(cloth.GetConfigs()[1].Mass, 2.5f);
    EXPECT_FLOAT_EQ(cloth.GetConfigs()[2].Mass, 5.0f);
    EXPECT_FLOAT_EQ(cloth.GetConfigs()[2].InvMass, 0.2f);
    EXPECT_FLOAT_EQ(cloth.GetMass(), 10.0f);

    // Coefficient 19 is the mass per unit area: 0.5 on a square of area 4.
    const auto four = Vertices({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    const uint16_t quad[] = {0, 1, 2, 0, 2, 3};
    TestCloth square;
    ASSERT_TRUE(square.Create(1.0f, four.data(), 4, quad, 6));
    EXPECT_TRUE(square.SetCoefficient(19, 0.5f));
    // Setting the density replaces the mass of 1 given to Create: 0.5 x 4 = 2.
    EXPECT_FLOAT_EQ(square.GetMass(), 2.0f);
    EXPECT_TRUE(square.SetCoefficient(11, 7.0f));
    EXPECT_FLOAT_EQ(square.GetMass(), 2.0f) << "another coefficient leaves the mass";
    EXPECT_FALSE(square.SetCoefficient(32, 1.0f));

    // A material brings its coefficient 11 to the vertices of the next mesh.
    ClothMaterial material;
    // WorldData points back at the material itself, so code that reads the coefficients through it
    // finds the same values.
    material.WorldData = &material;
    material.Coeff[11] = 3.0f;
    TestCloth fresh;
    // Has to come before the load, because the coefficient is written into the vertex records as
    // the mesh is built. The material is declared before the cloth and so is destroyed after it.
    fresh.SetMaterial(&material);
    ASSERT_TRUE(Load(fresh, ClothChunk(OneTriangle())));
    EXPECT_EQ(fresh.GetConfigs()[0].MaterialCoeff11, 3.0f);
}

TEST(NodeCloth, ContactsComeFromThePoolOfTheThreadSlot)
{
    NodeClothController::ContactPool* pool = NodeClothController::GetContactPool(0);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool, NodeClothController::GetContactPool(1));
    // The pools are shared by all cloths, so the test compares with the count it found instead of
    // expecting zero.
    const uint32_t before = pool->GetAllocated();
    TestCloth cloth;
    // A cloth that was given no thread slot draws from pool 0, and FreeContact must return the
    // contact to that same pool.
    NodeClothController::Contact* c = cloth.NewContact();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(pool->GetAllocated(), before + 1);
    cloth.FreeContact(c);
    EXPECT_EQ(pool->GetAllocated(), before);
}

// ---- The cloth cache ------------------------------------------------------------------------

struct MemoryFiles
{
    // Also runs when a failed ASSERT leaves the test early, so no file stays registered for later
    // tests. The tests declare this object before their cache, so the cache is destroyed first.
    ~MemoryFiles()
    {
        for (const std::string& n : names)
            VFS_RemoveMemoryFile(n.c_str(), 1);
    }
    // ASSERT_NE returns from this function only, and the calling test goes on. The name is
    // recorded last, so the destructor removes only files that were really added. The text is
    // stored without a terminating zero.
    void Add(const std::string& name, const std::string& text)
    {
        void* block = VFS_AddMemoryFile(name.c_str(), uint32_t(text.size()));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, text.data(), text.size());
        names.push_back(name);
    }
    std::vector<std::string> names;
};

// Counts matching lines, not matches: a line that holds the text twice counts once.
int32_t CountLines(const test::LogLines& log, const std::string& text)
{
    int32_t n = 0;
    for (const std::string& line : log.lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST(ClothCache, AFileIsLoadedOnceAndServesEveryRequest)
{
    MemoryFiles files;
    files.Add("cloth_cache_a.cloth", "first image");
    test::LogLines log;
    ClothCache cache;
    const ClothCache::Image a = cache.LoadCloth("cloth_cache_a.cloth");
    const ClothCache::Image b = cache.LoadCloth("cloth_cache_a.cloth");
    ASSERT_NE(a.Data, nullptr);
    EXPECT_EQ(a.Data, b.Data);
    EXPECT_EQ(a.Size, 11u);
    EXPECT_EQ(std::memcmp(a.Data, "first image", 11), 0);
    // The log line marks a real load, so one line for two requests means the second was answered
    // from memory.
    EXPECT_EQ(CountLines(log, "Loading file: <cloth_cache_a.cloth>..."), 1);

    // A missing file is {null, 0} at every request and logged once.
    for (int32_t i = 0; i < 3; ++i)
    {
        // A failure is remembered as an entry of its own, which is why the size below is 2
        // although only one file was found.
        const ClothCache::Image m = cache.LoadCloth("cloth_cache_missing.cloth");
        EXPECT_EQ(m.Data, nullptr);
        EXPECT_EQ(m.Size, 0u);
    }
    EXPECT_EQ(CountLines(log, "Loading file: <cloth_cache_missing.cloth>..."), 1);
    EXPECT_EQ(cache.GetSize(), 2u);
    cache.Reset();
    EXPECT_EQ(cache.GetSize(), 0u);
    // A second reset, now of an empty cache, must do no harm. The image pointers taken above are
    // not used after the first reset.
    cache.Reset();
}

TEST(ClothCache, NamesDifferingInCaseAreTwoEntries)
{
    MemoryFiles files;
    files.Add("cloth_cache_case.cloth", "lower");
    test::LogLines log;
    ClothCache cache;
    const ClothCache::Image lower = cache.LoadCloth("cloth_cache_case.cloth");
    // The result is ignored on purpose: whether the other spelling finds the file is the file
    // system's affair, while a separate entry and a separate load are the cache's.
    cache.LoadCloth("CLOTH_CACHE_CASE.cloth");
    EXPECT_EQ(cache.GetSize(), 2u);
    EXPECT_EQ(cache.LoadCloth("cloth_cache_case.cloth").Data, lower.Data);
    EXPECT_EQ(CountLines(log, "Loading file: <"), 2);
}

// Callers hold plain pointers to the images, so a growing cache may move its own entries but not
// the file data behind them.
TEST(ClothCache, TheEntriesKeepTheirImagesPastTheInlineStorage)
{
    MemoryFiles files;
    std::vector<const uint8_t*> images;
    ClothCache cache;
    for (int32_t i = 0; i < 130; ++i)
    {
        const std::string name = "cloth_cache_many_" + std::to_string(i) + ".cloth";
        files.Add(name, "image " + std::to_string(i));
        images.push_back(cache.LoadCloth(name.c_str()).Data);
        ASSERT_NE(images.back(), nullptr);
    }
    EXPECT_EQ(cache.GetSize(), 130u);
    // Opened only after the first round of loads, so an empty log at the end means the second
    // round loaded nothing.
    test::LogLines log;
    for (int32_t i = 0; i < 130; ++i)
    {
        const std::string name = "cloth_cache_many_" + std::to_string(i) + ".cloth";
        const ClothCache::Image again = cache.LoadCloth(name.c_str());
        EXPECT_EQ(again.Data, images[size_t(i)]) << name;
        // Built from pointer and size, since the image is raw file content with no terminator to
        // rely on.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.Data), again.Size),
                  "image " + std::to_string(i));
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST(ClothCache, ThePreloadAnswersWhetherTheFileOpened)
{
    MemoryFiles files;
    files.Add("cloth_cache_preload.cloth", "x");
    ASSERT_NE(ClothCache::Get(), nullptr);
    // The content is no 'CLTH' chunk and the answer is still true: preloading reads the file and
    // does not parse it.
    EXPECT_TRUE(PreloadClothFile("cloth_cache_preload.cloth"));
    EXPECT_FALSE(PreloadClothFile("cloth_cache_preload_missing.cloth"));
}

// A world model's cloth init loads its cloth and its state into the cache; a record whose cloth
// or named state does not load is refused with its warning, and the model keeps its old record.
TEST(ClothCache, AWorldModelsClothInitLoadsItsFilesOrIsRefused)
{
    MemoryFiles files;
    files.Add("cloth_cache_model.cloth", "cloth");
    files.Add("cloth_cache_model.state", "state");
    TWorldModel model;
    worldfile::ClothInitDesc kept;
    kept.version = 4098;
    kept.name = "cloth_cache_model.cloth";
    kept.stateName = "cloth_cache_model.state";
    kept.flags = 0x80;
    const worldfile::Bytes keptRecord = worldfile::ClothInitBytes(kept);
    {
        test::LogLines log;
        ASSERT_TRUE(model.SetPhysicsInit(0, keptRecord.data(), uint32_t(keptRecord.size())));
        EXPECT_TRUE(log.Contains("Loading file: <cloth_cache_model.cloth>..."));
        EXPECT_FALSE(log.Contains("WARNING: Failed to load cloth"));
    }
    struct Case
    {
        const char* cloth;
        const char* state;
        const char* warning;
    };
    // In the second case the cloth itself loads and the state alone fails, which is enough to
    // refuse the whole record.
    for (const Case& c : {Case{"cloth_cache_missing.cloth", "", "WARNING: Failed to load cloth cloth_cache_missing.cloth"},
                          Case{"cloth_cache_model.cloth", "cloth_cache_missing.state",
                               "WARNING: Failed to load cloth state cloth_cache_missing.state"}})
    {
        SCOPED_TRACE(c.warning);
        worldfile::ClothInitDesc desc;
        desc.version = 4098;
        desc.name = c.cloth;
        desc.stateName = c.state;
        desc.flags = 0x800;
        // The flags and this radius differ from the kept record's, so any field taken over before
        // the refusal shows in the checks below.
        desc.b = 40.0f;
        const worldfile::Bytes record = worldfile::ClothInitBytes(desc);
        test::LogLines log;
        EXPECT_FALSE(model.SetPhysicsInit(0, record.data(), uint32_t(record.size())));
        EXPECT_TRUE(log.Contains(c.warning));
        // An ASSERT, because the memcmp that follows reads keptRecord.size() bytes and must not
        // run on a shorter record.
        ASSERT_EQ(model.m_PhysicsInitSize, keptRecord.size());
        EXPECT_EQ(std::memcmp(model.m_PhysicsInit, keptRecord.data(), keptRecord.size()), 0);
        EXPECT_EQ(model.m_PhysicsFlags & 0x3, 0x1) << "the refused record's flags are not taken";
        EXPECT_NE(model.m_ActivationRadius, 40.0f);
    }
}

} // namespace
} // namespace Vesk

namespace Vesk
{
namespace
{

TEST(NodeCloth, AMeshLargerThanThePhysicsSpaceIsMadeAndGivenBack)
{
    // 64 x 64 points need more than the manager's 512 KB: the mesh lives on the heap.
    std::vector<RenderVertex> points;
    std::vector<uint16_t> indices;
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t c = 0; c < 64; ++c)
            points.push_back(RenderVertex{{float(c), -float(r), 0.0f}, {1, 0, 0}, {0, 0, 1}, 0.0f, 0.0f});
    for (uint32_t r = 0; r + 1 < 64; ++r)
        for (uint32_t c = 0; c + 1 < 64; ++c)
        {
            // Point a is the cell's upper left corner, a + 1 its right neighbour and a + 64 the
            // one below. The largest index is 4095, well within 16 bits.
            const uint16_t a = uint16_t(r * 64 + c);
            indices.insert(indices.end(), {a, uint16_t(a + 1), uint16_t(a + 64), uint16_t(a + 1),
                                           uint16_t(a + 65), uint16_t(a + 64)});
        }
    const MSpace* space = TPhysicsManager::m_Sg->GetMemorySpace();
    ASSERT_NE(space, nullptr);
    // The space is shared, so usage is compared with this starting value. The inner block ends
    // both cloths' lives before the second reading.
    const uint32_t before = space->GetAllocated();
    {
        TestCloth large;
        ASSERT_TRUE(large.Create(4.0f, points.data(), 4096, indices.data(), uint32_t(indices.size())));
        // 63 x 63 cells of two triangles each.
        EXPECT_EQ(large.GetNumTriangles(), 7938u);
        // The heap block has to give the same 16-byte alignment as the physics space, again
        // checked one record in.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&large.GetConfigs()[1].InitialBlendPosLS) % 16, 0u);
        TestCloth small;
        const uint16_t one[] = {0, 1, 2};
        // Made while the large cloth is still alive, so this also shows that the large mesh did
        // not use up the space.
        ASSERT_TRUE(small.Create(1.0f, points.data(), 3, one, 3));
        EXPECT_TRUE(space->Contains(small.GetVertexesData())) << "small meshes stay in the space";
    }
    EXPECT_EQ(space->GetAllocated(), before);
}

} // namespace
} // namespace Vesk
