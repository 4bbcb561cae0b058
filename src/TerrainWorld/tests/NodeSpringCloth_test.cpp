// The spring cloth: its springs built from a mesh's triangles and texture layout (edges, bends,
// shears, the crossing and point tests), the coefficient formula, the 'CLTS' chunk read from
// memory and streams with its refusals, and the step on the real base and manager: pinned cloths
// settling under each integrator, the constraints, the masks and the sub-step count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Collision/Collision.h"
#include "game/DemoScale.h"
#include "Core/LoadBuffer.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/tests/PhysicsTestSupport.h"
#include "world/ClothWriters.h"
#include "support/FuzzSeeds.h"

namespace Vesk
{
namespace
{

using Connection = NodeSpringClothController::Connection;
using RenderVertex = NodeClothController::RenderVertex;
using worldfile::ClothBytes;
using worldfile::ClothSpringDesc;

// Makes members that tests need public, so a case can place particles by hand, run a single
// constraint or sweep on its own and read the contacts it leaves, without going through a whole
// Step.
class SpringCloth : public NodeSpringClothController
{
public:
    // The index is not checked here, so the caller keeps it below GetNumVertexes(). The reference
    // goes straight into the controller's array, and writing through it changes the cloth.
    VertexConfig& Config(uint32_t i) { return m_Configs[i]; }
    VertexData& Data(uint32_t i) { return m_VertexesData[i]; }
    // The six floats are the lower x, y, z corner and then the upper x, y, z corner.
    void SetLimitBox(const float box[6]) { std::memcpy(m_WorldSimulateBox, box, sizeof(m_WorldSimulateBox)); }
    using NodeClothController::SetFlag;
    using NodeSpringClothController::ApplyLimitBox;
    using NodeSpringClothController::ApplyMaxDistance;
    using NodeSpringClothController::ProjectOnDynamicContacts;
    using NodeSpringClothController::SelfCollisionRays;
    using NodeSpringClothController::SweepStaticTriangles;
};

// The target names the fuzz corpus that the bytes go to, so one case can both check a refusal here
// and leave its input as a starting point for the fuzzer.
void WriteSeed(const ClothBytes& bytes, const std::string& name, const char* target)
{
    Vesk::test::WriteFuzzSeed(target, name, bytes);
}

// The render vertices of a grid: columns x rows in the x-y plane, 1 apart, texture along the axes.
struct GridMesh
{
    std::vector<RenderVertex> vertices;
    std::vector<uint16_t> indices;
};

// The size passed on is one less than the counts, which makes the spacing 1. Vertices run row by
// row from the top, with y going down: in a 3 x 3 grid vertex 4 is at (1, -1) and vertex 8 at (2,
// -2). Later tests rely on these places and on index = row * columns + column.
GridMesh Grid(uint32_t columns, uint32_t rows)
{
    const worldfile::ClothMeshDesc desc =
        worldfile::ClothGrid(columns, rows, float(columns - 1), float(rows - 1), 1.0f);
    GridMesh g;
    for (const auto& v : desc.vertices)
    {
        RenderVertex r{};
        // Each copy of 12 bytes is three floats. The remaining fields of the vertex stay zero from
        // the initialiser above.
        std::memcpy(r.Position, v.position.data(), 12);
        std::memcpy(r.Tangent, v.tangent.data(), 12);
        std::memcpy(r.Normal, v.normal.data(), 12);
        r.U = v.u;
        r.V = v.v;
        g.vertices.push_back(r);
    }
    for (const auto& t : desc.triangles)
        g.indices.insert(g.indices.end(), t.index.begin(), t.index.end());
    return g;
}

// Texture coordinates equal the position, so a spring's axis alignment can be read off its
// geometry: a spring along x or y has alignment 1 and one at 45 degrees has 0.
RenderVertex At(float x, float y)
{
    RenderVertex r{};
    r.Position[0] = x;
    r.Position[1] = y;
    r.Normal[2] = 1.0f;
    r.Tangent[0] = 1.0f;
    r.U = x;
    r.V = y;
    return r;
}

// The input holds plain pointers into both vectors, so they have to live through the call, which
// const references to the caller's arguments ensure. The check is an EXPECT because a gtest ASSERT
// cannot be used in a function that returns a value.
std::vector<Connection> Build(const std::vector<RenderVertex>& v, const std::vector<uint16_t>& idx)
{
    ClothSpringInput in;
    in.Vertices = v.data();
    in.NumVertices = uint32_t(v.size());
    in.Indices = idx.data();
    in.NumIndices = uint32_t(idx.size());
    std::vector<Connection> out;
    EXPECT_TRUE(BuildClothConnections(in, out));
    return out;
}

// Matches the pair in either order, because a spring has no direction and the builder may store
// its ends either way round. The result points into the given vector and is valid no longer than
// that vector.
const Connection* Find(const std::vector<Connection>& springs, uint32_t p, uint32_t q)
{
    for (const Connection& c : springs)
        if ((c.Index1 == p && c.Index2 == q) || (c.Index1 == q && c.Index2 == p))
            return &c;
    return nullptr;
}

// Turns springs in memory into the records that the chunk writer takes. InvInitialLength is left
// out since the record has no place for it, so a reader has to work it out again from the rest
// length.
std::vector<ClothSpringDesc> Descs(const Connection* c, uint32_t n)
{
    std::vector<ClothSpringDesc> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back({c[i].Index1, c[i].Index2, c[i].Stiffness, c[i].Compression, c[i].InitialLength,
                       c[i].BendFactor, c[i].AxisAlignment, c[i].Damping});
    return out;
}

ClothBytes Concat(ClothBytes a, const ClothBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 3 x 3 grid's cloth file: its 'CLTH' chunk and the given springs.
ClothBytes GridFile(const std::vector<ClothSpringDesc>& springs)
{
    return Concat(worldfile::ClothChunk(worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f)),
                  worldfile::ClothSpringsChunk(springs));
}

// The cursor is local, so its advance is lost. A test that needs to know how far the reader got
// calls LoadFromBuffer itself.
bool Load(NodeSpringClothController& cloth, const ClothBytes& bytes)
{
    const uint8_t* cursor = bytes.data();
    return cloth.LoadFromBuffer(&cursor, bytes.size());
}

// ---- Building the springs -------------------------------------------------------------------

TEST(SpringClothConnections, AGridGetsItsEdgeShearAndBendSprings)
{
    // 0 1 2 / 3 4 5 / 6 7 8; each cell's triangles share its b-d diagonal.
    const GridMesh g = Grid(3, 3);
    const std::vector<Connection> springs = Build(g.vertices, g.indices);
    struct Case
    {
        // The ends in either order, then the bend factor (0 for edges and shears, 1 for bends) and
        // the alignment with the texture axes.
        uint16_t p, q;
        float bend;
        float alignment;
    };
    const Case cases[] = {
        // Edges, each once although two triangles share the inner ones.
        {0, 1, 0.0f, 1.0f},
        {1, 2, 0.0f, 1.0f},
        {0, 3, 0.0f, 1.0f},
        {4, 5, 0.0f, 1.0f},
        {7, 8, 0.0f, 1.0f},
        {1, 3, 0.0f, 0.0f},
        {5, 7, 0.0f, 0.0f},
        // Shears: the other diagonal of every cell.
        {0, 4, 0.0f, 0.0f},
        {1, 5, 0.0f, 0.0f},
        {3, 7, 0.0f, 0.0f},
        {4, 8, 0.0f, 0.0f},
        // Bends over two edges in a row.
        {0, 2, 1.0f, 1.0f},
        {3, 5, 1.0f, 1.0f},
        {6, 8, 1.0f, 1.0f},
        {0, 6, 1.0f, 1.0f},
        {1, 7, 1.0f, 1.0f},
        {2, 8, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.p) + "-" + std::to_string(c.q));
        const Connection* s = Find(springs, c.p, c.q);
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->BendFactor, c.bend);
        EXPECT_NEAR(s->AxisAlignment, c.alignment, 1e-6f);
        const float dx = g.vertices[c.p].Position[0] - g.vertices[c.q].Position[0];
        const float dy = g.vertices[c.p].Position[1] - g.vertices[c.q].Position[1];
        // The rest length is the distance in the mesh: 1 for an axis edge, about 1.414 for a
        // diagonal or shear and 2 for a bend.
        EXPECT_NEAR(s->InitialLength, std::sqrt(dx * dx + dy * dy), 1e-5f);
        EXPECT_NEAR(s->InvInitialLength, 1.0f / s->InitialLength, 1e-5f);
    }
    // 12 axis edges, 4 triangle diagonals, 4 shears, 6 bends; edges come first.
    EXPECT_EQ(springs.size(), 26u);
    // The first 16 are the 12 axis edges and the 4 triangle diagonals. This holds the order as
    // well as the count, since a bend placed among the edges would fail here.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(springs[i].BendFactor, 0.0f);
    // Nothing else: no spring over three cells' corners, none joining a pair twice.
    EXPECT_EQ(Find(springs, 0, 8), nullptr) << "the point 4 lies on it";
    // The diagonals 2-4 and 4-6 are triangle edges that lie in one straight line, and still no
    // bend joins their outer ends. The six bends that are expected all run along the grid's axes.
    EXPECT_EQ(Find(springs, 2, 6), nullptr);
    // Compares all 325 pairs of the 26 springs. Find accepts both orders, so a second spring
    // stored as q-p is caught as well as an exact repeat.
    for (size_t i = 0; i < springs.size(); ++i)
        for (size_t j = i + 1; j < springs.size(); ++j)
            EXPECT_EQ(Find({springs[i]}, springs[j].Index1, springs[j].Index2), nullptr) << i << " " << j;
}

TEST(SpringClothConnections, AnAxisEdgeBlocksAShearButADiagonalDoesNot)
{
    // The shear candidate 0-2 (over the edges 0-1 and 1-2) crosses the lone spring 3-4 (a
    // triangle naming 4 twice) at its middle.
    struct Case
    {
        const char* name;
        float x3, y3, x4, y4;
        bool added;
    };
    const Case cases[] = {{"axis-aligned 3-4", 1.0f, 0.2f, 1.0f, 1.8f, false},
                          {"diagonal 3-4", 1.6f, 0.4f, 0.4f, 1.6f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Vertices 0, 1 and 2 form the corner that suggests the shear. Vertex 5 at (3, 1) is the
        // third point of both real triangles and keeps them off the line from 0 to 2.
        const std::vector<RenderVertex> v = {At(0, 0),       At(2, 0),       At(2, 2),
                                             At(c.x3, c.y3), At(c.x4, c.y4), At(3, 1)};
        const std::vector<uint16_t> idx = {0, 1, 5, 1, 2, 5, 3, 4, 4};
        const std::vector<Connection> springs = Build(v, idx);
        // Checked first, because without the spring 3-4 there would be nothing to block the shear
        // and the diagonal case would pass for the wrong reason.
        ASSERT_NE(Find(springs, 3, 4), nullptr);
        EXPECT_EQ(Find(springs, 0, 2) != nullptr, c.added);
    }
}

TEST(SpringClothConnections, ShortListsDegenerateTrianglesAndBadIndices)
{
    const std::vector<RenderVertex> v = {At(0, 0), At(1, 0), At(0, 1)};
    // Too few indices is a success with an empty result and not a failure; Build itself checks the
    // return value.
    EXPECT_TRUE(Build(v, {0, 1}).empty()) << "fewer than three indices";
    // A triangle naming a vertex twice gives its one real edge.
    EXPECT_EQ(Build(v, {0, 1, 1}).size(), 1u);

    // Two vertices of one texture point: the spring is made with alignment 0, nothing divides by 0.
    std::vector<RenderVertex> same = v;
    // The positions still differ, so the rest length stays 1. Just the direction in texture space,
    // which the alignment is worked out from, has no length.
    same[1].U = same[0].U;
    same[1].V = same[0].V;
    // The log capture is made before the call whose warning it has to catch.
    test::LogLines log;
    const std::vector<Connection> springs = Build(same, {0, 1, 2});
    ASSERT_NE(Find(springs, 0, 1), nullptr);
    EXPECT_EQ(Find(springs, 0, 1)->AxisAlignment, 0.0f);
    EXPECT_TRUE(
        log.Contains("WARNING: Cloth: the vertices 0 and 1 of a spring share their texture coordinates"));
    for (const Connection& c : springs)
        EXPECT_TRUE(std::isfinite(c.AxisAlignment) && std::isfinite(c.InvInitialLength));

    ClothSpringInput in;
    in.Vertices = v.data();
    in.NumVertices = 3;
    // With three vertices the valid indices are 0 to 2, so 3 is the smallest index that has to be
    // refused.
    const uint16_t bad[3] = {0, 1, 3};
    in.Indices = bad;
    in.NumIndices = 3;
    // The output starts with one element, so finding it empty afterwards shows that a refusal
    // clears what the caller passed in.
    std::vector<Connection> out(1);
    EXPECT_FALSE(BuildClothConnections(in, out));
    EXPECT_TRUE(out.empty());
}

// Works the formula out a second time here and compares. Coefficients 0 to 2 set stiffness, 3 to 5
// damping and 6 to 8 compression, each triple in the order axis, diagonal, bend. Alignment blends
// the first two and the bend factor then blends that with the third.
TEST(SpringClothConnections, TheCoefficientFormulaByHand)
{
    float coeff[ClothMaterial::MAX_COEFF];
    GetSpringClothDefaultCoefficients(coeff);
    EXPECT_FLOAT_EQ(coeff[0], 0.6f);
    EXPECT_FLOAT_EQ(coeff[16], 3.5f);
    EXPECT_EQ(coeff[19], 0.0f);
    coeff[0] = 2.0f, coeff[1] = 3.0f, coeff[2] = 5.0f;
    coeff[3] = 0.5f, coeff[4] = 0.25f, coeff[5] = 1.0f;
    coeff[6] = 7.0f, coeff[7] = 11.0f, coeff[8] = 13.0f;
    struct Case
    {
        float length, alignment, bend, gravity;
    };
    // The first case gives k = 2.1 / 2 * 3 * 98.1 = 309.015, so stiffness is 2.25 * k = 695.3 and
    // compression 8 * k = 2472.1. The second has a gravity of 0.5, which counts as 1, so k = 0.6 /
    // 0.5 * 3 = 3.6 and stiffness is 4.88 * 3.6 = 17.57.
    for (const Case& c : {Case{2.0f, 0.75f, 0.0f, 98.1f}, Case{0.5f, 1.0f, 0.96f, 0.5f}})
    {
        Connection s;
        s.InitialLength = c.length;
        s.InvInitialLength = 1.0f / c.length;
        s.AxisAlignment = c.alignment;
        s.BendFactor = c.bend;
        ApplyClothSpringCoefficients(s, coeff, 3.0f, c.gravity, 0.25f, 0.5f);
        const float g = c.gravity > 1.0f ? c.gravity : 1.0f;
        const float k = (c.length + 0.1f) / c.length * 3.0f * g;
        const float a = c.alignment, b = c.bend;
        const float stiff = ((2.0f * a + 3.0f * (1 - a)) * (1 - b) + 5.0f * b) * k;
        const float comp = ((7.0f * a + 11.0f * (1 - a)) * (1 - b) + 13.0f * b) * k;
        // Damping grows with the square root of the larger of stiffness and compression, so it has
        // to be worked out after both. In the first case that is 0.4375 * 0.5 * sqrt(2472.1 * 0.75
        // / 2), about 6.66.
        const float damp = ((0.5f * a + 0.25f * (1 - a)) * (1 - b) + 1.0f * b) * 0.5f *
                           std::sqrt(std::fmax(stiff, comp) * 0.75f / c.length);
        // The tolerance is a thousandth of the expected value, because the results range from
        // about 4 to about 2472 and one fixed tolerance would not suit them all.
        EXPECT_NEAR(s.Stiffness, stiff, 1e-3f * stiff);
        EXPECT_NEAR(s.Compression, comp, 1e-3f * comp);
        EXPECT_NEAR(s.Damping, damp, 1e-3f * damp);
    }
}

// ---- The 'CLTS' chunk -----------------------------------------------------------------------

TEST(SpringClothLoad, BuiltSpringsWrittenAndReadBackAreTheSame)
{
    const GridMesh g = Grid(3, 3);
    SpringCloth built;
    ASSERT_TRUE(built.Create(1.0f, g.vertices.data(), uint32_t(g.vertices.size()), g.indices.data(),
                             uint32_t(g.indices.size())));
    ASSERT_EQ(built.GetNumConnections(), 26u);
    // Create has already applied the material's coefficients, so the springs written to the file
    // below carry real constants and not zeros.
    EXPECT_GT(built.GetConnections()[0].Stiffness, 0.0f);
    // Create again: the springs start again from 0.
    ASSERT_TRUE(built.Create(1.0f, g.vertices.data(), uint32_t(g.vertices.size()), g.indices.data(),
                             uint32_t(g.indices.size())));
    EXPECT_EQ(built.GetNumConnections(), 26u);

    const ClothBytes file = GridFile(Descs(built.GetConnections(), built.GetNumConnections()));
    // The fuzz target reads what follows its own 'CLTH' chunk of a 4 x 4 grid.
    const GridMesh g4 = Grid(4, 4);
    SpringCloth seed;
    ASSERT_TRUE(seed.Create(1.0f, g4.vertices.data(), 16, g4.indices.data(), uint32_t(g4.indices.size())));
    // The seed holds the springs' chunk alone and has to match the 16 vertices of the 4 x 4 mesh,
    // or its indices would be judged against another vertex count.
    WriteSeed(worldfile::ClothSpringsChunk(Descs(seed.GetConnections(), seed.GetNumConnections())),
              "grid_4x4", "cloth_springs");
    SpringCloth loaded;
    const uint8_t* cursor = file.data();
    ASSERT_TRUE(loaded.LoadFromBuffer(&cursor, file.size()));
    // A successful load moves the cursor past both chunks, so data that follows the cloth could be
    // read from there.
    EXPECT_EQ(cursor, file.data() + file.size());
    ASSERT_EQ(loaded.GetNumConnections(), built.GetNumConnections());
    for (uint32_t i = 0; i < built.GetNumConnections(); ++i)
    {
        const Connection &a = built.GetConnections()[i], &b = loaded.GetConnections()[i];
        // The comparison is of raw bytes, so it also covers InvInitialLength, which the file does
        // not hold: the loader has to reach the same bits as the builder.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << i;
    }

    // From a stream too.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    const char* name = "spring_cloth_test.cloth";
    // The returned block is the memory file's own storage, and it has to be filled before
    // LoadCloth opens the name. The file is removed again below so that the name is free for later
    // use.
    void* block = VFS_AddMemoryFile(name, uint32_t(file.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, file.data(), file.size());
    SpringCloth streamed;
    EXPECT_TRUE(streamed.LoadCloth(name, false));
    EXPECT_EQ(streamed.GetNumConnections(), 26u);
    VFS_RemoveMemoryFile(name, 1);

    // Particles past 255 keep both bytes of their indices.
    const GridMesh g17 = Grid(17, 17);
    SpringCloth wide;
    ASSERT_TRUE(wide.Create(1.0f, g17.vertices.data(), uint32_t(g17.vertices.size()), g17.indices.data(),
                            uint32_t(g17.indices.size())));
    // The mesh in the file needs the same 289 vertices, since the loader refuses a spring whose
    // index reaches the vertex count.
    const ClothBytes wideFile = Concat(worldfile::ClothChunk(worldfile::ClothGrid(17, 17, 16.0f, 16.0f, 1.0f)),
                                       worldfile::ClothSpringsChunk(Descs(wide.GetConnections(),
                                                                          wide.GetNumConnections())));
    SpringCloth wideLoaded;
    ASSERT_TRUE(Load(wideLoaded, wideFile));
    ASSERT_EQ(wideLoaded.GetNumConnections(), wide.GetNumConnections());
    uint32_t past255 = 0;
    for (uint32_t i = 0; i < wide.GetNumConnections(); ++i)
    {
        EXPECT_EQ(wideLoaded.GetConnections()[i].Index1, wide.GetConnections()[i].Index1) << i;
        EXPECT_EQ(wideLoaded.GetConnections()[i].Index2, wide.GetConnections()[i].Index2) << i;
        past255 += wide.GetConnections()[i].Index2 > 255 ? 1u : 0u;
    }
    // Makes sure the loop really met such an index; without one the comparison above would say
    // nothing about the upper byte.
    EXPECT_GT(past255, 0u);
}

// The kinetic energy sums half the mass times the squared speed; a broken 'CLTH' chunk in a stream
// loads nothing.
TEST(SpringClothLoad, TheEnergyOfAMovingClothAndAStreamWithABrokenMesh)
{
    const GridMesh g = Grid(3, 3);
    SpringCloth cloth;
    // The mass of 9 is that of the whole cloth. At a speed of 5 the energy is 0.5 * 9 * 25 =
    // 112.5, whatever the share of each particle.
    ASSERT_TRUE(cloth.Create(9.0f, g.vertices.data(), uint32_t(g.vertices.size()), g.indices.data(),
                             uint32_t(g.indices.size())));
    cloth.SetLinearVelocity(Vector3(3, 4, 0));
    EXPECT_NEAR(cloth.GetKineticEnergy(), 0.5f * 9.0f * 25.0f, 1e-3f);
    // The speed is 5 again, but now without x and with z. Between them the two velocities would
    // show any one component missing from the sum.
    cloth.SetLinearVelocity(Vector3(0, 3, 4));
    EXPECT_NEAR(cloth.GetKineticEnergy(), 0.5f * 9.0f * 25.0f, 1e-3f);

    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    // The springs' chunk is left whole, so the mesh chunk changed below is the one reason for the
    // load to fail. The numbers of a spring are its two ends, stiffness, compression, rest length,
    // bend factor, alignment and damping.
    ClothBytes file = GridFile({{0, 1, 1, 1, 1, 0, 1, 0}});
    for (size_t i = 16; i < 20; ++i)
        file[i] = 0; // a 'CLTH' chunk of no vertices
    const char* name = "spring_cloth_broken_mesh.cloth";
    void* block = VFS_AddMemoryFile(name, uint32_t(file.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, file.data(), file.size());
    SpringCloth broken;
    EXPECT_FALSE(broken.LoadCloth(name, false));
    EXPECT_EQ(broken.GetNumConnections(), 0u);
    VFS_RemoveMemoryFile(name, 1);
}

// Overwrites four bytes in place, lowest byte first, which is the byte order of the chunks. The
// vector is not grown, so the caller makes sure that at + 4 lies within it.
void PutU32(ClothBytes& bytes, size_t at, uint32_t v)
{
    for (int32_t i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Guards the demo files against drifting from their meshes: the springs stored in a file have to
// be the ones that Create would build from the same grid, in the same order.
TEST(SpringClothLoad, TheDemoClothFilesCarryTheSpringsTheirMeshBuilds)
{
    struct Case
    {
        const char* name;
        ClothBytes file;
        worldfile::ClothMeshDesc mesh;
    };
    // The counts and sizes repeat the grids that the demo files are expected to hold. If a demo
    // cloth's size changes, the entry here has to change with it, or the spring counts or rest
    // lengths will differ.
    const Case cases[] = {{"flag", worldfile::DemoFlagCloth(),
                           worldfile::ClothGrid(8, 5, 2.0f * kDemoScale, 1.2f * kDemoScale, 0.6f)},
                          {"curtain", worldfile::DemoCurtainCloth(),
                           worldfile::ClothGrid(6, 10, 1.5f * kDemoScale, 2.5f * kDemoScale, 1.5f)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpringCloth loaded;
        ASSERT_TRUE(Load(loaded, c.file));
        SpringCloth built;
        // The same conversion as in Grid, done here because these meshes have their own spacing
        // and not a spacing of 1.
        const GridMesh g = [&]
        {
            GridMesh m;
            for (const auto& v : c.mesh.vertices)
            {
                RenderVertex r{};
                std::memcpy(r.Position, v.position.data(), 12);
                std::memcpy(r.Tangent, v.tangent.data(), 12);
                std::memcpy(r.Normal, v.normal.data(), 12);
                r.U = v.u;
                r.V = v.v;
                m.vertices.push_back(r);
            }
            for (const auto& t : c.mesh.triangles)
                m.indices.insert(m.indices.end(), t.index.begin(), t.index.end());
            return m;
        }();
        ASSERT_TRUE(built.Create(1.0f, g.vertices.data(), uint32_t(g.vertices.size()), g.indices.data(),
                                 uint32_t(g.indices.size())));
        ASSERT_GT(loaded.GetNumConnections(), 0u);
        ASSERT_EQ(loaded.GetNumConnections(), built.GetNumConnections());
        // Compares the ends, rest length and bend factor one by one. Stiffness, compression and
        // damping are just checked to be above 0, not compared with those of the cloth built here
        // with a mass of 1.
        for (uint32_t i = 0; i < loaded.GetNumConnections(); ++i)
        {
            const Connection& a = loaded.GetConnections()[i];
            const Connection& b = built.GetConnections()[i];
            EXPECT_EQ(a.Index1, b.Index1);
            EXPECT_EQ(a.Index2, b.Index2);
            EXPECT_FLOAT_EQ(a.InitialLength, b.InitialLength);
            EXPECT_EQ(a.BendFactor, b.BendFactor);
            // Constants written, not left 0 (a bend spring only resists compression).
            EXPECT_GT(a.Stiffness + a.Compression, 0.0f);
            EXPECT_GT(a.Damping, 0.0f);
        }
    }
}

TEST(SpringClothLoad, BrokenChunksAreRefusedAndTheSpringsStay)
{
    const std::vector<ClothSpringDesc> good = {{0, 1, 1, 1, 1, 0, 1, 0.5f}, {1, 2, 1, 1, 1, 0, 1, 0.5f}};
    // The size of the mesh chunk is also the offset at which the springs' chunk begins. From there
    // the tag is at +0, the payload size at +4, the spring count at +16 and the first record at
    // +20, with 28 bytes to a record.
    const size_t clth = worldfile::ClothChunk(worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f)).size();
    struct Case
    {
        const char* name;
        ClothBytes bytes;
    };
    std::vector<Case> cases;
    {
        ClothBytes b = GridFile(good);
        // The payload still holds two records, so a reader that trusted the count of 3 would read
        // 28 bytes beyond it.
        PutU32(b, clth + 16, 3); // a count past the payload
        cases.push_back({"count past the payload", b});
    }
    {
        ClothBytes b = GridFile(good);
        // The true payload is 12 + 28 * 2 = 68 bytes. The header now says 72, four more than the
        // buffer has left.
        PutU32(b, clth + 4, 12 + 28 * 2 + 4); // a payload past the bytes left
        cases.push_back({"payload past the buffer", b});
    }
    {
        ClothBytes b = GridFile(good);
        // Keeps the 8 bytes of header and 8 of payload, and the size is set to match. The chunk is
        // therefore consistent but ends just before the count at +16.
        b.resize(clth + 8 + 8);
        PutU32(b, clth + 4, 8);
        cases.push_back({"no count", b});
    }
    // The mesh has nine vertices, so 9 is the first index out of range.
    cases.push_back({"index at the vertex count", GridFile({{0, 9, 1, 1, 1, 0, 1, 0}})});
    cases.push_back({"equal ends", GridFile({{4, 4, 1, 1, 1, 0, 1, 0}})});
    {
        ClothBytes b = GridFile(good);
        // Writes the mesh chunk's tag, 'CLTH', where the springs' tag belongs; everything after it
        // stays valid.
        PutU32(b, clth, 0x434C5448u);
        cases.push_back({"another tag", b});
    }
    cases.push_back(
        {"no chunk after the cloth", worldfile::ClothChunk(worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f))});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpringCloth cloth;
        // A good file goes in first, so there are springs to lose. The vertex count is the same in
        // both files, which is why the old springs still fit after the refusal.
        ASSERT_TRUE(Load(cloth, GridFile(good)));
        const Connection* before = cloth.GetConnections();
        EXPECT_FALSE(Load(cloth, c.bytes));
        EXPECT_EQ(cloth.GetNumConnections(), 2u);
        // The same pointer means that the old array itself was kept and not freed and rebuilt with
        // equal contents.
        EXPECT_EQ(cloth.GetConnections(), before);
        // Drops the mesh chunk, since the seed is the springs' part alone. In the last case
        // nothing follows the mesh, so the seed is empty. The name's number is the case's place in
        // the vector, taken from its address, which is why the loop variable has to be a
        // reference.
        WriteSeed(ClothBytes(c.bytes.begin() + std::ptrdiff_t(std::min(clth, c.bytes.size())), c.bytes.end()),
                  std::string("broken_") + std::to_string(&c - cases.data()), "cloth_springs");
    }

    // A refused chunk after a smaller mesh drops the springs that no longer fit it.
    SpringCloth cloth;
    ASSERT_TRUE(Load(cloth, GridFile({{7, 8, 1, 1, 1, 0, 1, 0}})));
    // The 2 x 2 mesh is accepted before the missing springs are noticed, so the cloth now has four
    // vertices. The old spring 7-8 would point past them, so keeping it, as in the cases above, is
    // not possible.
    ClothBytes smaller = worldfile::ClothChunk(worldfile::ClothGrid(2, 2, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(Load(cloth, smaller));
    EXPECT_EQ(cloth.GetNumVertexes(), 4u);
    EXPECT_EQ(cloth.GetNumConnections(), 0u);
}

TEST(SpringClothLoad, ACountOfZeroAndAZeroRestLength)
{
    SpringCloth cloth;
    ASSERT_TRUE(Load(cloth, GridFile({{0, 1, 1, 1, 1, 0, 1, 0}})));
    // A chunk with a count of 0 is valid, unlike a missing chunk. The load succeeds, and the
    // spring loaded before is gone.
    EXPECT_TRUE(Load(cloth, GridFile({})));
    EXPECT_EQ(cloth.GetNumConnections(), 0u);
    EXPECT_EQ(cloth.GetConnections(), nullptr);

    // A rest length of 0 would give an infinite inverse, so the inverse stops at 1000000. The
    // second spring, with a length of 1e-6, lies right at that limit and gives the same number.
    ASSERT_TRUE(Load(cloth, GridFile({{0, 1, 1, 1, 0.0f, 0, 1, 0}, {1, 2, 1, 1, 1e-6f, 0, 1, 0}})));
    EXPECT_EQ(cloth.GetConnections()[0].InvInitialLength, 1000000.0f);
    EXPECT_EQ(cloth.GetConnections()[1].InvInitialLength, 1000000.0f);
}

TEST(SpringClothLoad, AStreamCutShortIsRefused)
{
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    ClothBytes file = GridFile({{0, 1, 1, 1, 1, 0, 1, 0}});
    // The header still announces 12 + 28 = 40 bytes of payload, but 36 are left, so the reader has
    // to notice that the record is cut and not use a half-read spring.
    file.resize(file.size() - 4);
    const char* name = "spring_cloth_cut.cloth";
    void* block = VFS_AddMemoryFile(name, uint32_t(file.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, file.data(), file.size());
    SpringCloth cloth;
    test::LogLines log;
    EXPECT_FALSE(cloth.LoadCloth(name, false));
    EXPECT_TRUE(log.Contains("WARNING: Cloth: a 'CLTS' chunk of 40 bytes runs past the end of its file"));
    EXPECT_EQ(cloth.GetNumConnections(), 0u);
    VFS_RemoveMemoryFile(name, 1);
}

// ---- The manager's pool ---------------------------------------------------------------------

TEST(SpringClothPool, TheManagerMakesEightFromItsPoolAndMoreFromTheHeap)
{
    std::vector<INodePhysicsController*> made;
    // Asks nine times where the pool has eight slots, so the last request gets null and ends the
    // loop. The variants 0 and -1 are mixed because both have to give this same kind of cloth. The
    // count of eight also needs the pool to be unused when the test starts.
    for (int32_t variant : {0, -1, 0, -1, 0, 0, 0, 0, 0})
    {
        INodePhysicsController* c =
            test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, variant, true);
        if (c == nullptr)
            break;
        EXPECT_EQ(c->GetClassID(), int32_t(NODECTRL_CLASSID_PHYSICS_CLOTH));
        auto* cloth = dynamic_cast<NodeSpringClothController*>(c);
        ASSERT_NE(cloth, nullptr);
        EXPECT_EQ(cloth->GetClothClassID(), 0);
        EXPECT_FLOAT_EQ(cloth->GetClothMaterial().Coeff[NodeSpringClothController::COEFF_COLLIDER_STIFFNESS],
                        3.5f);
        made.push_back(c);
    }
    EXPECT_EQ(made.size(), 8u) << "a full pool makes none";
    // The last argument chooses between pool and heap, so this succeeds while the pool is still
    // full.
    INodePhysicsController* heap = test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, 0, false);
    ASSERT_NE(heap, nullptr);
    made.push_back(heap);
    // Pool and heap controllers are handed back through the same call. One that was left out would
    // keep its slot taken, and the request below could fail.
    for (INodePhysicsController* c : made)
        test::Manager().DisposeController_Impl(c);
    INodePhysicsController* again =
        test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_CLOTH, -1, true);
    EXPECT_NE(again, nullptr) << "slots come back";
    test::Manager().DisposeController_Impl(again);
}

// ---- The step -------------------------------------------------------------------------------

Vector3 V3(const float* f)
{
    return Vector3(f[0], f[1], f[2]);
}

// A grid cloth of columns x rows, 1 apart in the x-y plane, its top row fixed.
void MakePinned(SpringCloth& cloth, uint32_t columns, uint32_t rows, int32_t method)
{
    const GridMesh g = Grid(columns, rows);
    ASSERT_TRUE(cloth.Create(1.0f, g.vertices.data(), uint32_t(g.vertices.size()), g.indices.data(),
                             uint32_t(g.indices.size())));
    for (uint32_t i = 0; i < columns; ++i)
        cloth.AttachVertex(i, 0, 0, V3(cloth.Data(i).Position));
    cloth.SetIntegrationMethod(method);
}

TEST(SpringClothStep, APinnedClothSettlesUnderEveryIntegrator)
{
    for (int32_t method : {0, 1, 2})
    {
        SCOPED_TRACE(method);
        SpringCloth cloth;
        MakePinned(cloth, 4, 4, method);
        // In a 4 x 4 grid vertex 3 is the right end of the pinned row and vertex 12 the left end
        // of the lowest row.
        const Vector3 top = V3(cloth.Data(3).Position);
        const float bottom = cloth.Data(12).Position[1];
        float peak = 0.0f;
        // 800 frames of 1/80 s are ten seconds, in which the cloth drops, swings and comes to
        // rest. The peak has to be gathered on the way, since the last frame alone cannot show
        // that there was any motion.
        for (int32_t frame = 0; frame < 800; ++frame)
        {
            cloth.Step(1.0f / 80.0f);
            peak = std::fmax(peak, cloth.GetKineticEnergy());
        }
        // Exact equality is intended: a fixed particle is not integrated and then corrected back
        // within a tolerance, it keeps its value.
        EXPECT_EQ(V3(cloth.Data(3).Position).x, top.x) << "fixed particles never move";
        EXPECT_EQ(V3(cloth.Data(3).Position).y, top.y);
        for (uint32_t i = 0; i < 16; ++i)
            for (int32_t a = 0; a < 3; ++a)
                ASSERT_TRUE(std::isfinite(cloth.Data(i).Position[a]));
        EXPECT_LT(cloth.Data(12).Position[1], bottom) << "the springs stretch under gravity";
        EXPECT_GT(cloth.Data(12).Position[1], bottom - 3.0f) << "and hold the cloth";
        EXPECT_GT(peak, 0.0f);
        // The limit is relative to the peak, so it needs no fixed energy that would suit all three
        // integrators.
        EXPECT_LT(cloth.GetKineticEnergy(), 0.01f * peak) << "the springs' damping settles it";
        // The render vertices follow the particles.
        EXPECT_EQ(cloth.GetRenderVertexes()[12].Position[1], cloth.Data(12).Position[1]);
    }
}

TEST(SpringClothStep, OtherMethodsAndNoSubStepsLeaveTheParticles)
{
    struct Case
    {
        int32_t method, iterations;
        const char* warning;
    };
    for (const Case& c :
         {Case{3, 10, nullptr}, Case{0, 0, "WARNING: Cloth: 0 sub-steps leave the cloth unstepped"},
          Case{0, -2, "WARNING: Cloth: -2 sub-steps leave the cloth unstepped"}})
    {
        SCOPED_TRACE(c.method * 100 + c.iterations);
        SpringCloth cloth;
        MakePinned(cloth, 3, 3, c.method);
        cloth.SetIterations(c.iterations);
        const Vector3 before = V3(cloth.Data(8).Position);
        test::LogLines log;
        for (int32_t frame = 0; frame < 5; ++frame)
            cloth.Step(1.0f / 80.0f);
        EXPECT_EQ(V3(cloth.Data(8).Position).y, before.y);
        EXPECT_EQ(V3(cloth.Data(8).Velocity).GetLength(), 0.0f);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning));
        }
    }
}

TEST(SpringClothStep, TheAccelerationBoundFollowsGravity)
{
    struct Case
    {
        Vector3 gravity;
        float bound;
    };
    // The bound is 50 times the length of gravity and at least 5000. 98.1 would give 4905 and is
    // raised to 5000, 100 gives exactly 5000 and 200 gives 10000. The directions differ to show
    // that the length counts and not the y component.
    for (const Case& c : {Case{Vector3(0, -98.1f, 0), 5000.0f}, Case{Vector3(0, 0, -200.0f), 10000.0f},
                          Case{Vector3(0, 100.0f, 0), 5000.0f}})
    {
        SpringCloth cloth;
        MakePinned(cloth, 3, 3, 0);
        cloth.SetGravity(c.gravity);
        cloth.Step(0.01f);
        EXPECT_FLOAT_EQ(cloth.GetMaxAcceleration(), c.bound);
    }
}

TEST(SpringClothStep, CoefficientMasksRecomputeSpringsOrWindFactors)
{
    SpringCloth cloth;
    MakePinned(cloth, 3, 3, 0);
    // A copy and not a reference, because the array it comes from is recomputed in place below.
    const Connection first = cloth.GetConnections()[0];
    ASSERT_TRUE(cloth.SetCoefficient(NodeSpringClothController::COEFF_WIND_FACTOR, 0.75f)); // mask 0x800
    // The wind factor has no part in the springs, so their bytes stay as they were while each of
    // the nine particles takes the new value.
    EXPECT_EQ(std::memcmp(&first, &cloth.GetConnections()[0], sizeof(first)), 0);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(cloth.Config(i).MaterialCoeff11, 0.75f);
    // The default is 0.6, so this doubles it. Spring 0 is an axis edge without bend, so
    // coefficient 0 is its whole stiffness term and the stiffness doubles too. Damping rises as
    // well, since it follows the root of the larger constant.
    ASSERT_TRUE(cloth.SetCoefficient(NodeSpringClothController::COEFF_STRETCH_AXIS, 1.2f)); // mask 0x1
    EXPECT_NEAR(cloth.GetConnections()[0].Stiffness, first.Stiffness * 2.0f, 1e-4f * first.Stiffness)
        << "an axis spring's stiffness is linear in coefficient 0";
    EXPECT_GT(cloth.GetConnections()[0].Damping, first.Damping);
    // Recomputing the springs must not reset the wind factors set earlier.
    EXPECT_EQ(cloth.Config(0).MaterialCoeff11, 0.75f);
}

TEST(SpringClothStep, TheMaximumDistanceHoldsParticlesNearTheirRest)
{
    SpringCloth cloth;
    MakePinned(cloth, 3, 3, 0);
    cloth.SetSphereConstraintEnabled(true);
    // Radius 0 puts every particle back at its rest position.
    cloth.SetSphereConstraintRadius(0.0f);
    for (int32_t frame = 0; frame < 3; ++frame)
        cloth.Step(1.0f / 80.0f);
    // After the three steps the particle is off its rest position, as the sub-steps move it after
    // the constraint was last applied. The separate UpdateContacts below applies the constraint
    // again and puts it back exactly.
    EXPECT_NE(V3(cloth.Data(8).Position).y, V3(cloth.Config(8).InitialPosLS).y);
    cloth.UpdateContacts();
    EXPECT_EQ(V3(cloth.Data(8).Position).y, V3(cloth.Config(8).InitialPosLS).y);

    struct Case
    {
        float offset;
        bool contact;
    };
    cloth.SetSphereConstraintRadius(0.5f);
    // The radius is 0.5. An offset of 0.5 lies on the sphere and gives no contact; 0.75 is 0.25
    // outside and gives one of that depth. The case of 0.25 comes after it on purpose: it shows
    // that UpdateContacts lets go of the contact from the round before.
    for (const Case& c : {Case{0.5f, false}, Case{0.75f, true}, Case{0.25f, false}})
    {
        SCOPED_TRACE(c.offset);
        for (uint32_t i = 0; i < 9; ++i)
            std::memcpy(cloth.Data(i).Position, cloth.Config(i).InitialPosLS, 12);
        cloth.Data(4).Position[0] += c.offset;
        cloth.UpdateContacts();
        ASSERT_EQ(cloth.Config(4).NumDynamicContacts, c.contact ? 1 : 0);
        EXPECT_EQ(cloth.Config(5).NumDynamicContacts, 0);
        if (!c.contact)
            continue;
        const auto* k = cloth.Config(4).pDynamicContact[0];
        EXPECT_FLOAT_EQ(k->Depth, 0.25f);
        // The normal points from the particle back to its rest position, and the contact lies on
        // the sphere, 0.5 out along x.
        EXPECT_FLOAT_EQ(k->Normal[0], -1.0f);
        EXPECT_FLOAT_EQ(k->Position[0], cloth.Config(4).InitialPosLS[0] + 0.5f);
        EXPECT_FLOAT_EQ(k->Data[NodeSpringClothController::CONTACT_STIFFNESS], 0.1f);
    }
}

TEST(SpringClothStep, TheLimitBoxPushesParticlesBackThroughItsFaces)
{
    SpringCloth cloth;
    MakePinned(cloth, 3, 3, 0);
    cloth.SetWorldSimulateBoxEnabled(true);
    // The grid spans x 0..2, y -2..0; the box's top face lies at y = 0 exactly.
    const float box[6] = {-1.0f, -1.5f, -1.0f, 1.5f, 0.0f, 1.0f};
    cloth.SetLimitBox(box);
    cloth.UpdateContacts();
    // Vertex 0 at (0, 0) lies on the top face. A face counts as inside, so a cloth hung exactly
    // from it gets no contacts there.
    EXPECT_EQ(cloth.Config(0).NumDynamicContacts, 0) << "on the face";
    // The same check for a lower face: vertex 3 at (0, -1) now lies on x = 0.
    const float minFace[6] = {0.0f, -1.5f, -1.0f, 1.5f, 0.0f, 1.0f};
    cloth.SetLimitBox(minFace);
    cloth.UpdateContacts();
    EXPECT_EQ(cloth.Config(3).NumDynamicContacts, 0) << "on the lower x face";
    cloth.SetLimitBox(box);
    cloth.UpdateContacts();
    EXPECT_EQ(cloth.Config(4).NumDynamicContacts, 0) << "inside";
    // Vertex 8 at (2, -2) is 0.5 past the upper x face and 0.5 past the lower y face. It gets one
    // contact for both: the nearest point of the box is (1.5, -1.5), the depth is the distance to
    // it, sqrt(0.5) or about 0.707, and the normal points from the particle to that point.
    ASSERT_EQ(cloth.Config(8).NumDynamicContacts, 1) << "past two faces";
    const auto* k = cloth.Config(8).pDynamicContact[0];
    EXPECT_NEAR(k->Depth, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(k->Normal[0], -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(k->Normal[1], std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(k->Position[0], 1.5f);
    EXPECT_FLOAT_EQ(k->Position[1], -1.5f);

    // A particle that holds four contacts gets no fifth from either constraint.
    cloth.ReleaseDynamicContacts();
    NodeClothController::Contact* held[4];
    for (auto*& k4 : held)
    {
        k4 = cloth.NewContact();
        ASSERT_NE(k4, nullptr);
        cloth.Config(8).pDynamicContact[cloth.Config(8).NumDynamicContacts++] = k4;
    }
    cloth.SetSphereConstraintRadius(0.1f);
    cloth.Data(8).Position[0] += 1.0f; // past the maximum distance and the box
    cloth.ApplyMaxDistance();
    cloth.ApplyLimitBox();
    EXPECT_EQ(cloth.Config(8).NumDynamicContacts, 4);
    // The count alone would not show a contact being swapped, so the last one is also checked to
    // be the same object.
    EXPECT_EQ(cloth.Config(8).pDynamicContact[3], held[3]);
    cloth.ReleaseDynamicContacts();
}

TEST(SpringClothStep, APushMovesTheNearestParticleOnly)
{
    SpringCloth cloth;
    MakePinned(cloth, 3, 3, 0);
    cloth.Push(Vector3(0, 0, 1), Vector3(50, 50, 50), 2.0f);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(V3(cloth.Data(i).Velocity).GetLength(), 0.0f) << "none within the pick radius";
    // The point is about 0.22 from particle 4 at (1, -1, 0) and about 0.92 from particle 5, so
    // particle 4 is the nearest.
    cloth.Push(Vector3(0, 0, 1), Vector3(1.1f, -1.0f, 0.2f), 2.0f);
    EXPECT_FLOAT_EQ(cloth.Data(4).Velocity[2], 2.0f / cloth.Config(4).InvMass);
    EXPECT_EQ(cloth.Data(5).Velocity[2], 0.0f);
    // With 0 as the last argument the vector itself becomes the velocity. The result is exactly 3,
    // so the value from the push before is replaced and not added to.
    cloth.Push(Vector3(0, 0, 3), Vector3(1.1f, -1.0f, 0.2f), 0.0f);
    EXPECT_FLOAT_EQ(cloth.Data(4).Velocity[2], 3.0f);
}

TEST(SpringClothStep, APostprocessorSeesEveryParticleAfterTheSubStepsAndMovesTheFreeOnes)
{
    // It lifts every particle by 0.5: the free ones take it, the held top row does not.
    struct Lift : IClothPostprocessor
    {
        void Process(float* positions, uint32_t count) override
        {
            ++calls;
            n = count;
            // Read before the loop below moves it, so the test can tell the position that the
            // sub-steps reached from the one that the postprocessor asked for.
            y8 = positions[4 * 8 + 1];
            free0 = positions[3];
            free8 = positions[4 * 8 + 3];
            for (uint32_t i = 0; i < count; ++i)
                positions[4 * i + 1] += 0.5f;
        }
        int32_t calls = 0;
        uint32_t n = 0;
        // The flags start at -1, a value that is neither held nor free, so a Process that did not
        // run cannot look right.
        float y8 = 0.0f, free0 = -1.0f, free8 = -1.0f;
    } post;
    SpringCloth cloth;
    MakePinned(cloth, 3, 3, 0);
    const float top = cloth.Data(0).Position[1];
    cloth.SetPostprocessor(&post);
    cloth.Step(1.0f / 80.0f);
    EXPECT_EQ(post.calls, 1);
    EXPECT_EQ(post.n, 9u);
    EXPECT_EQ(post.free0, 0.0f);
    EXPECT_EQ(post.free8, 1.0f);
    // The free particle ends exactly 0.5 above what the sub-steps gave, so its moved position is
    // taken over as it is.
    EXPECT_EQ(post.y8 + 0.5f, cloth.Data(8).Position[1]);
    EXPECT_EQ(cloth.Data(0).Position[1], top);
    // Velocities are what the frame moved the particles, the postprocessor's move included.
    EXPECT_NEAR(cloth.Data(8).Velocity[1], (cloth.Data(8).Position[1] - (-2.0f)) * 80.0f, 1e-3f);
    cloth.SetPostprocessor(nullptr);
}

TEST(SpringClothStep, AClothOf512ParticlesOrMoreStepsInBuffersOfItsOwn)
{
    SpringCloth cloth;
    // 32 x 17 is 544 particles, which is past the 512 of the test's name and so too many for the
    // slot's buffers.
    MakePinned(cloth, 32, 17, 2);
    ASSERT_EQ(cloth.GetNumVertexes(), 544u);
    EXPECT_GE(cloth.GetWorkBuffers().Capacity, 544u);
    EXPECT_NE(cloth.GetWorkBuffers().State[0], NodeSpringClothController::GetSlotBuffers(0).State[0]);
    for (int32_t frame = 0; frame < 3; ++frame)
        cloth.Step(1.0f / 80.0f);
    // Vertex 543 is the last of the lowest row, which starts at y = -16. Being lower after three
    // frames shows that the integrator reached the end of the larger buffers.
    EXPECT_LT(cloth.Data(543).Position[1], -16.0f);
    EXPECT_TRUE(std::isfinite(cloth.Data(543).Position[1]));

    // A small cloth is back in the slot's buffers.
    MakePinned(cloth, 3, 3, 2);
    EXPECT_EQ(cloth.GetWorkBuffers().State[0], NodeSpringClothController::GetSlotBuffers(0).State[0]);
}

TEST(SpringClothStep, TheFramesWindTakesTurbulenceOnlyWhenAsked)
{
    SpringCloth cloth;
    MakePinned(cloth, 3, 3, 0);
    cloth.SetWind(Vector3(10.0f, 0.0f, 0.0f));
    cloth.SetWindAffects(true);
    // With this flag off the wind of the frame is exactly the one that was set, which gives the
    // values to compare with before turbulence is switched on.
    cloth.SetStepFlag10(false);
    cloth.Step(0.01f);
    EXPECT_EQ(cloth.GetWindLS().x, 10.0f);
    EXPECT_EQ(cloth.GetWindLS().y, 0.0f);
    cloth.SetStepFlag10(true);
    cloth.Step(0.01f);
    const Vector3 w = cloth.GetWindLS();
    EXPECT_NE(w.y, 0.0f) << "turbulence draws";
    // Each component may differ from the set wind by at most 15 percent of its speed, here 1.5.
    // That includes y and z, which are 0 without turbulence.
    for (float d : {w.x - 10.0f, w.y, w.z})
        EXPECT_LE(std::fabs(d), 10.0f * 0.15f);
    // The wind of (10, 0, 0) is still set; the switch alone makes the frame's wind zero.
    cloth.SetWindAffects(false);
    cloth.Step(0.01f);
    EXPECT_EQ(cloth.GetWindLS().GetLength(), 0.0f);
}

TEST(SpringClothStep, ASubStepsProjectionTransfersAReceedingSurfacesSpeedOnlyForOneContact)
{
    // The surface moves away at 1 while the particle falls into it at 3.
    for (uint32_t contacts : {1u, 2u})
    {
        SCOPED_TRACE(contacts);
        SpringCloth cloth;
        MakePinned(cloth, 3, 3, 0);
        // A transfer of 1 passes on the whole speed of the surface, which makes the expected
        // results whole numbers.
        ASSERT_TRUE(cloth.SetCoefficient(NodeSpringClothController::COEFF_VELOCITY_TRANSFER, 1.0f));
        for (uint32_t k = 0; k < contacts; ++k)
        {
            NodeClothController::Contact* c = cloth.NewContact();
            ASSERT_NE(c, nullptr);
            // Clears the contact, so that depth, friction and the other fields are 0 and the
            // normal and surface velocity set below are all that acts.
            std::memset(static_cast<void*>(c), 0, sizeof(*c));
            c->Normal[1] = 1.0f;
            c->SurfaceVelocity[1] = -1.0f;
            cloth.Config(4).pDynamicContact[cloth.Config(4).NumDynamicContacts++] = c;
        }
        cloth.Data(4).Velocity[1] = -3.0f;
        cloth.Data(5).Velocity[1] = -3.0f; // no contact: unchanged
        cloth.ProjectOnDynamicContacts();
        // Relative to the surface the particle falls at 2. With one contact that part is removed
        // and it moves along with the surface at -1. With two contacts the surface's speed is not
        // passed on and the particle stops at 0.
        EXPECT_FLOAT_EQ(cloth.Data(4).Velocity[1], contacts == 1 ? -1.0f : 0.0f);
        EXPECT_FLOAT_EQ(cloth.Data(5).Velocity[1], -3.0f);
        cloth.ReleaseDynamicContacts();
    }
}

// ---- Colliders and collisions ---------------------------------------------------------------

TEST(SpringClothCollide, TheGeometryTests)
{
    CollisionGeomSphere sphere{};
    sphere.ClassID = COLOBJ_CLASSID_SPHERE;
    sphere.Radius = 1.0f;
    CollisionGeomBox box{};
    box.ClassID = COLOBJ_CLASSID_BOX;
    // Box sizes are full lengths, so the faces lie at 1, 2 and 3 from the centre.
    box.Size = Vector3(2.0f, 4.0f, 6.0f);
    CollisionGeomCylinder capsule{};
    capsule.ClassID = COLOBJ_CLASSID_CYLINDER;
    capsule.Radius = 1.0f;
    // The length includes both caps. With a radius of 1 the straight part runs from -2 to 2 along
    // y and the tips are at -3 and 3.
    capsule.Length = 6.0f;
    capsule.Axis = 1;
    CollisionGeomComplex complex{};
    complex.ClassID = COLOBJ_CLASSID_COMPLEX;
    // The complex geometry is pointed at its own inline storage, so the child and its offset
    // filled in below are what the test reads.
    complex.Geoms = complex.GeomStorage;
    complex.Offsets = complex.OffsetStorage;
    complex.GeomStorage[0] = &sphere;
    complex.OffsetStorage[0] = Vector3(10.0f, 0.0f, 0.0f);
    complex.Count = 1;
    struct Case
    {
        const char* name;
        const CollisionGeom* geom;
        Vector3 p;
        bool hit;
        Vector3 normal, position;
        float depth;
    };
    const Vector3 o(0, 0, 0);
    // The thickness is 0.3 throughout. Outside, depth is 0.3 minus the gap: a point at 1.2 from a
    // unit sphere gives 0.1. Inside, it is 0.3 plus the way out: in the box y = 1.5 is 0.5 from
    // the face at 2, giving 0.8. Sphere and capsule report a point on the surface, the box one
    // that is 0.3 outside it.
    const Case cases[] = {
        {"sphere, outside within the radius", &sphere, Vector3(0, 1.2f, 0), true, Vector3(0, 1, 0),
         Vector3(0, 1, 0), 0.1f},
        {"sphere, too far", &sphere, Vector3(0, 1.3f, 0), false, o, o, 0},
        {"sphere, at the centre", &sphere, Vector3(0, 0, 0), true, Vector3(0, 1, 0), Vector3(0, 1, 0), 1.3f},
        {"box, near a face outside", &box, Vector3(1.2f, 0, 0), true, Vector3(1, 0, 0), Vector3(1.3f, 0, 0),
         0.1f},
        {"box, beyond the radius", &box, Vector3(1.4f, 0, 0), false, o, o, 0},
        {"box, inside by the nearest face", &box, Vector3(0, 1.5f, 0), true, Vector3(0, 1, 0),
         Vector3(0, 2.3f, 0), 0.8f},
        {"box, equal distances take +x", &box, Vector3(0, 1.0f, 2.0f), true, Vector3(1, 0, 0),
         Vector3(1.3f, 1, 2), 1.3f},
        {"capsule, the straight part", &capsule, Vector3(1.1f, 0.5f, 0), true, Vector3(1, 0, 0),
         Vector3(1, 0.5f, 0), 0.2f},
        {"capsule, the cap", &capsule, Vector3(0, 3.2f, 0), true, Vector3(0, 1, 0), Vector3(0, 3, 0), 0.1f},
        {"capsule, past the cap", &capsule, Vector3(0, 3.4f, 0), false, o, o, 0},
        {"complex, its child moved", &complex, Vector3(10, 1.2f, 0), true, Vector3(0, 1, 0),
         Vector3(10, 1, 0), 0.1f},
        {"complex, away from its child", &complex, Vector3(0, 1.2f, 0), false, o, o, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClothGeomHit hit{};
        ASSERT_EQ(ClothGeometryTest(c.geom, c.p, 0.3f, hit), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(hit.Depth, c.depth, 1e-5f);
        EXPECT_NEAR((hit.Normal - c.normal).GetLength(), 0.0f, 1e-5f);
        EXPECT_NEAR((hit.Position - c.position).GetLength(), 0.0f, 1e-5f);
    }
    // A capsule's bad axis and a ray give no contact, with a warning.
    capsule.Axis = 3;
    CollisionGeom ray{COLOBJ_CLASSID_RAY, nullptr};
    test::LogLines log;
    ClothGeomHit hit{};
    EXPECT_FALSE(ClothGeometryTest(&capsule, Vector3(0, 0, 0), 0.3f, hit));
    EXPECT_FALSE(ClothGeometryTest(&ray, Vector3(0, 0, 0), 0.3f, hit));
    EXPECT_TRUE(log.Contains("WARNING: Cloth: a capsule of axis 3 has no contacts"));
    EXPECT_TRUE(log.Contains("WARNING: Cloth: collision geometry of class 3 has no cloth contacts"));
}

TEST(SpringClothCollide, AClothFallingOnASphereRestsOnIt)
{
    // A flat 5 x 5 cloth in the x-z plane, a sphere of radius 1 below its middle.
    const GridMesh g = Grid(5, 5);
    // Lays the grid down by moving y into z. The z value has to be taken before y is cleared, and
    // the normals turn with it. The middle, vertex 12, ends at (2, 0, -2).
    std::vector<RenderVertex> flat = g.vertices;
    for (RenderVertex& v : flat)
    {
        v.Position[2] = v.Position[1];
        v.Position[1] = 0.0f;
        v.Normal[1] = 1.0f;
        v.Normal[2] = 0.0f;
    }
    SpringCloth cloth;
    ASSERT_TRUE(cloth.Create(1.0f, flat.data(), 25, g.indices.data(), uint32_t(g.indices.size())));
    cloth.SetIntegrationMethod(0);
    Matrix4 at = Matrix4::IDENTITY;
    // The sphere's centre is 1.5 below the middle of the cloth, so its top is at y = -0.5 and the
    // cloth falls half a unit before it touches.
    at.SetTranslationPart(Vector3(2.0f, -1.5f, -2.0f));
    ASSERT_TRUE(cloth.AddStaticCollider(COLOBJ_CLASSID_SPHERE, Vector3(1.0f, 0, 0), at));
    for (int32_t frame = 0; frame < 400; ++frame)
        cloth.Step(1.0f / 80.0f);
    const Vector3 middle = V3(cloth.Data(12).Position);
    EXPECT_NEAR(middle.x, 2.0f, 0.05f);
    EXPECT_GT(middle.y, -1.5f + 1.0f) << "held above the sphere";
    // The resting height lies between the sphere's top at -0.5 and -0.1, which is the thickness of
    // 0.3 plus 0.1 of slack.
    EXPECT_LT(middle.y, -1.5f + 1.0f + 0.3f + 0.1f) << "within the cloth's thickness";
    EXPECT_LT(cloth.Data(0).Position[1], middle.y) << "the corners hang down";

    // Queries read the finished step: the sphere test against the collider.
    CollisionContact hit{};
    // The centres are 1.2 apart and the radii add up to 1.5, so the depth is 0.3, and the contact
    // lies on the collider's top at y = -0.5. The second query is 2.5 away and misses.
    EXPECT_TRUE(cloth.TestSphere(Vector3(2.0f, -0.3f, -2.0f), 0.5f, hit));
    EXPECT_NEAR(hit.depth, 0.3f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(hit.position.y, -0.5f, 1e-5f);
    EXPECT_FALSE(cloth.TestSphere(Vector3(2.0f, 1.0f, -2.0f), 0.5f, hit));

    // Another object's contacts against the particles, at most max.
    CollisionGeomSphere probe{};
    probe.ClassID = COLOBJ_CLASSID_SPHERE;
    // A geometry filled in by hand has no operations table. The collider in the cloth is a sphere
    // too, so its table fits this one.
    probe.Ops = cloth.GetCollider(0).Object->Geom->Ops;
    probe.Radius = 3.0f;
    Matrix4 probeAt = Matrix4::IDENTITY;
    probeAt.SetTranslationPart(middle);
    // The variable's address is all that matters: it marks the object in the contacts that come
    // back.
    int body = 0;
    const CollisionObject other{&probe, &probeAt, nullptr, &body};
    CollisionContact contacts[32];
    const int32_t all = cloth.Collide(&other, 32, contacts);
    EXPECT_GT(all, 1);
    EXPECT_EQ(contacts[0].body1, &body);
    EXPECT_EQ(contacts[0].body2, nullptr);
    // The same objects gave several contacts before, so a result of 1 shows that the limit is kept
    // and not that there was just one to find.
    EXPECT_EQ(cloth.Collide(&other, 1, contacts), 1);
}

TEST(SpringClothCollide, FourHeldContactsGiveWayToADeeperOneOrAnUntrackedCollider)
{
    struct Case
    {
        const char* name;
        bool untracked;
        float heldDepth;
        bool replaced;
    };
    // The sphere gives particle 4 a contact of depth 0.2. Against held contacts of depth 5 a
    // tracked collider has to give way, and against 0.01 it replaces one. An untracked collider
    // replaces one even though its own contact is shallower.
    const Case cases[] = {{"tracked, shallower", false, 5.0f, false},
                          {"tracked, deeper", false, 0.01f, true},
                          {"untracked, shallower", true, 5.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpringCloth cloth;
        MakePinned(cloth, 3, 3, 0);
        Matrix4 at = Matrix4::IDENTITY;
        // The centre is 1.1 below particle 4 at (1, -1, 0). With a radius of 1 the gap is 0.1, so
        // the depth is 0.3 - 0.1 = 0.2.
        at.SetTranslationPart(Vector3(1.0f, -1.0f, -1.1f));
        CollisionGeom* geom = test::Manager().CreateCollisionGeom(COLOBJ_CLASSID_SPHERE, false);
        ASSERT_NE(geom, nullptr);
        static_cast<CollisionGeomSphere*>(geom)->Radius = 1.0f;
        // The object holds pointers to the geometry and the matrix, so both have to outlive the
        // collider's stay in the cloth.
        const CollisionObject object{geom, &at, nullptr, nullptr};
        if (c.untracked)
        {
            ASSERT_TRUE(cloth.AddStaticCollider(COLOBJ_CLASSID_SPHERE, Vector3(1.0f, 0, 0), at));
        }
        else
        {
            ASSERT_TRUE(cloth.AddCollider(&object, true, 0));
        }
        cloth.Step(0.0f); // the collider's work record
        // That step may have given particles contacts of their own. They are dropped so that the
        // four made below are all that particle 4 holds.
        cloth.ReleaseDynamicContacts();
        NodeClothController::Contact* held[4];
        for (auto*& k : held)
        {
            k = cloth.NewContact();
            ASSERT_NE(k, nullptr);
            std::memset(static_cast<void*>(k), 0, sizeof(*k));
            k->Depth = c.heldDepth;
            cloth.Config(4).pDynamicContact[cloth.Config(4).NumDynamicContacts++] = k;
        }
        cloth.CollideCollider(cloth.GetCollider(0));
        EXPECT_EQ(cloth.Config(4).NumDynamicContacts, 4);
        // The new contact is written into the held object and the count stays four, so a
        // replacement shows as a changed depth in the first one.
        EXPECT_EQ(held[0]->Depth != c.heldDepth, c.replaced);
        EXPECT_EQ(held[1]->Depth, c.heldDepth) << "only the first that qualifies";
        if (c.replaced)
        {
            EXPECT_NEAR(held[0]->Depth, 0.2f, 1e-4f);
            EXPECT_FLOAT_EQ(held[0]->Data[NodeSpringClothController::CONTACT_STIFFNESS], 3.5f);
        }
        cloth.ReleaseDynamicContacts();
        // The collider leaves the cloth before its geometry is queued and freed, so the cloth is
        // not left with a pointer to freed memory.
        cloth.RemoveCollider(cloth.GetCollider(0).Object);
        test::Manager().QueueReleaseGeom(geom);
        test::Manager().FlushReleases();
    }
}

TEST(SpringClothCollide, AColliderUpWindHidesParticlesFromTheWind)
{
    InitCollisionTables(); // the rays go through the collision tables
    SpringCloth cloth;
    MakePinned(cloth, 3, 3, 0);
    cloth.SetWind(Vector3(0.0f, 0.0f, -10.0f)); // blowing towards -z: up-wind is +z
    cloth.SetWindAffects(true);
    // Turbulence is off, because a changed wind direction would also turn the rays away from the
    // sphere 20 units off.
    cloth.SetStepFlag10(false);
    cloth.SetStepFlag20(true);
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(0.0f, 0.0f, 20.0f)); // in front of vertex 0 only
    ASSERT_TRUE(cloth.AddStaticCollider(COLOBJ_CLASSID_SPHERE, Vector3(0.5f, 0, 0), at));
    cloth.Step(0.01f);
    EXPECT_EQ(cloth.Config(0).MaterialCoeff11, 0.0f);
    // Particle 4 is about 1.41 to the side of the sphere's axis and the radius is 0.5, so its ray
    // misses and it keeps the default factor of 0.5.
    EXPECT_EQ(cloth.Config(4).MaterialCoeff11, 0.5f);
    // Light wind casts no ray: every factor is coefficient 11 again.
    cloth.SetWind(Vector3(0.0f, 0.0f, -0.05f));
    cloth.Step(0.01f);
    EXPECT_EQ(cloth.Config(0).MaterialCoeff11, 0.5f);
    // A coefficient 11 below 0.01 leaves the factors as they were.
    cloth.SetWind(Vector3(0.0f, 0.0f, -10.0f));
    // Strong wind again, so that it is the small coefficient, and not light wind, that is tried in
    // the step below.
    cloth.Step(0.01f);
    ASSERT_TRUE(cloth.SetCoefficient(NodeSpringClothController::COEFF_WIND_FACTOR, 0.005f));
    // Set after the coefficient, because SetCoefficient writes its value into all the factors and
    // would overwrite a number put here earlier.
    cloth.Config(4).MaterialCoeff11 = 0.25f;
    cloth.Step(0.01f);
    EXPECT_EQ(cloth.Config(4).MaterialCoeff11, 0.25f);
}

// ---- The sweeps after the sub-steps ---------------------------------------------------------------

// A floor at y = 0 facing up, much larger than the cloths.
const ClothTriangle kFloor[2] = {{{Vector3(-10, 0, 10), Vector3(10, 0, 10), Vector3(10, 0, -10)}},
                                 {{Vector3(-10, 0, 10), Vector3(10, 0, -10), Vector3(-10, 0, -10)}}};

TEST(SpringClothSweep, AParticleThroughAWorldTriangleIsPutBackInFrontOfIt)
{
    struct Case
    {
        const char* name;
        float prevY, y, dt;
        bool hit;
        float newY;
    };
    // The thickness is 0.3, and a hit puts the particle 0.001 beyond it, at y = 0.301. Ending
    // inside the thickness is enough for a hit, as 0.1 shows, while 0.5 is still clear. The move
    // from 0.0004 to -0.0004 does cross the floor but is just 0.0008 long, so it is not swept.
    const Case cases[] = {
        {"through the floor", 1.0f, -1.0f, 0.1f, true, 0.301f},
        {"ends within the thickness", 0.35f, 0.1f, 0.1f, true, 0.301f},
        {"stops short of the thickness", 1.0f, 0.5f, 0.1f, false, 0.5f},
        {"leaves through the back", -1.0f, 1.0f, 0.1f, false, 1.0f},
        {"moves less than 0.001", 0.0004f, -0.0004f, 0.1f, false, -0.0004f},
        {"a frame of no time", 1.0f, -1.0f, 0.0f, true, 0.301f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpringCloth cloth;
        MakePinned(cloth, 2, 2, 0);
        // Three different values, so that two fields swapped in the contact would show.
        ASSERT_TRUE(cloth.SetCoefficient(NodeSpringClothController::COEFF_CONSTRAINT_STIFFNESS, 13.0f));
        ASSERT_TRUE(cloth.SetCoefficient(NodeSpringClothController::COEFF_CONSTRAINT_RESTITUTION, 14.0f));
        ASSERT_TRUE(cloth.SetCoefficient(NodeSpringClothController::COEFF_CONSTRAINT_FRICTION, 15.0f));
        cloth.SetNearTriangles(kFloor, 2);
        // A copy of the particles stands for the state before the frame; the sweep runs from there
        // to the positions now in the cloth.
        std::vector<NodeClothController::VertexData> previous(
            cloth.GetVertexesData(), cloth.GetVertexesData() + cloth.GetNumVertexes());
        for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
        {
            previous[i].Position[1] = c.prevY;
            cloth.Data(i).Position[1] = c.y;
            // A speed that the sweep would not work out itself, so it is plain afterwards whether
            // the velocity was rewritten.
            cloth.Data(i).Velocity[1] = 7.0f;
        }
        cloth.SweepStaticTriangles(c.dt, previous.data());
        // In a 2 x 2 grid vertex 3 is in the lower row, which is not pinned.
        const NodeClothController::VertexConfig& config = cloth.Config(3);
        EXPECT_NEAR(cloth.Data(3).Position[1], c.newY, 1e-5f);
        ASSERT_EQ(config.pStaticContact != nullptr, c.hit);
        if (!c.hit)
            continue;
        const NodeClothController::Contact& k = *config.pStaticContact;
        EXPECT_NEAR(k.Position[1], 0.0f, 1e-6f);
        EXPECT_EQ(V3(k.Normal).y, 1.0f);
        // Depth is measured from a point 0.3 in front of the surface and has a further 0.3 added.
        // For y = -1 that is 0.3 + 1.3 = 1.6 and for y = 0.1 it is 0.5.
        EXPECT_NEAR(k.Depth, 0.3f + (0.3f - c.y), 1e-5f);
        EXPECT_EQ(k.Data[NodeSpringClothController::CONTACT_FRICTION], 15.0f);
        EXPECT_EQ(k.Data[NodeSpringClothController::CONTACT_RESTITUTION], 14.0f);
        EXPECT_EQ(k.Data[NodeSpringClothController::CONTACT_STIFFNESS], 13.0f);
        EXPECT_EQ(V3(k.SurfaceVelocity).GetLength(), 0.0f);
        if (c.dt > 0.0f)
        {
            // The velocity follows from the corrected move: from 1 to 0.301 in 0.1 s is -6.99.
            // With a frame time of 0 there is nothing to divide by, hence the other branch.
            EXPECT_NEAR(cloth.Data(3).Velocity[1], (c.newY - c.prevY) / c.dt, 1e-3f);
        }
        else
        {
            EXPECT_EQ(cloth.Data(3).Velocity[1], 7.0f) << "no time: the velocity stays";
        }
    }
}

TEST(SpringClothSweep, AFallingClothStaysOnTheWorldsTrianglesOnlyWithTheFlag)
{
    for (bool swept : {false, true})
    {
        SCOPED_TRACE(swept);
        const GridMesh g = Grid(4, 4);
        std::vector<RenderVertex> flat = g.vertices;
        // The cloth lies flat at 0.5 above the floor, and none of its vertices is attached.
        for (RenderVertex& v : flat)
        {
            v.Position[2] = v.Position[1];
            v.Position[1] = 0.5f;
        }
        SpringCloth cloth;
        ASSERT_TRUE(cloth.Create(1.0f, flat.data(), 16, g.indices.data(), uint32_t(g.indices.size())));
        cloth.SetIntegrationMethod(0);
        cloth.SetWorldTrianglesEnabled(swept);
        // The floor is given in both rounds, so the flag alone decides whether it holds the cloth.
        cloth.SetNearTriangles(kFloor, 2);
        // 200 frames of 1/40 s are five seconds, long enough for a free fall to pass far below
        // -10.
        for (int32_t frame = 0; frame < 200; ++frame)
            cloth.Step(1.0f / 40.0f);
        float lowest = 1e9f;
        for (uint32_t i = 0; i < 16; ++i)
            lowest = std::fmin(lowest, cloth.Data(i).Position[1]);
        if (swept)
        {
            EXPECT_GT(lowest, 0.0f) << "held on the floor";
            EXPECT_LT(lowest, 0.5f);
        }
        else
        {
            EXPECT_LT(lowest, -10.0f) << "nothing stops it";
        }
    }
}

TEST(SpringClothSweep, SelfCollisionRaysFindTheClothsOtherTriangles)
{
    struct Case
    {
        const char* name;
        uint32_t particle;
        Vector3 prev, position;
        bool held; // a further contact there already
        bool hit;
        float depth;
    };
    // A flat 3 x 3 grid at z = 0; the particles are moved by hand over its far cell.
    const Case cases[] = {
        {"down through another cell", 0, Vector3(1.5f, -1.6f, 0.2f), Vector3(1.5f, -1.6f, -0.1f), false, true,
         0.1f},
        {"a long way through", 0, Vector3(1.5f, -1.6f, 5.0f), Vector3(1.5f, -1.6f, -1.0f), false, true, 1.0f},
        {"within 0.01 of the new place", 0, Vector3(1.5f, -1.6f, 0.2f), Vector3(1.5f, -1.6f, -0.005f), false,
         false, 0},
        {"out of reach", 0, Vector3(1.5f, -1.6f, 2.0f), Vector3(1.5f, -1.6f, 1.9f), false, false, 0},
        {"a further contact first", 0, Vector3(1.5f, -1.6f, 0.2f), Vector3(1.5f, -1.6f, -0.1f), true, false,
         0},
        {"through its own corner", 4, Vector3(1.0f, 1.0f, 0.2f), Vector3(1.0f, 1.0f, -0.1f), false, false, 0},
    };
    const worldfile::ClothMeshDesc mesh = worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f);
    const ClothBytes file = Concat(worldfile::ClothChunk(mesh),
                                   worldfile::ClothSpringsChunk(worldfile::ClothSpringsFor(mesh, 1.0f)));
    for (const Case& c : cases)
        for (bool fromFile : {false, true})
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(fromFile ? "read from a file: no triangle list" : "created");
            SpringCloth cloth;
            if (fromFile)
            {
                ASSERT_TRUE(Load(cloth, file));
                ASSERT_EQ(cloth.GetTriangleListHead(), nullptr);
                cloth.UpdateNormals(); // as the first step's write-back leaves them
            }
            else
                MakePinned(cloth, 3, 3, 0);
            ASSERT_TRUE(cloth.SetCoefficient(NodeSpringClothController::COEFF_CONSTRAINT_FRICTION, 15.0f));
            std::vector<NodeClothController::VertexData> previous(
                cloth.GetVertexesData(), cloth.GetVertexesData() + cloth.GetNumVertexes());
            // Just this particle differs from the grid, in its old and its new place; the others
            // do not move between the two states.
            ClothStore(previous[c.particle].Position, c.prev);
            ClothStore(cloth.Data(c.particle).Position, c.position);
            NodeClothController::Contact* mine = nullptr;
            if (c.held)
            {
                mine = cloth.NewContact();
                ASSERT_NE(mine, nullptr);
                // Cleared so that its depth is known to be 0, which lets the check below notice
                // any write to a contact that was already there.
                std::memset(static_cast<void*>(mine), 0, sizeof(*mine));
                cloth.Config(c.particle).pStaticContact = mine;
            }
            cloth.SelfCollisionRays(previous.data());
            const NodeClothController::Contact* k = cloth.Config(c.particle).pStaticContact;
            if (c.held)
            {
                EXPECT_EQ(k, mine) << "kept as it was";
                EXPECT_EQ(mine->Depth, 0.0f);
                continue;
            }
            ASSERT_EQ(k != nullptr, c.hit);
            if (!c.hit)
                continue;
            EXPECT_NEAR(k->Position[2], 0.0f, 1e-6f);
            EXPECT_NEAR(k->Depth, c.depth, 1e-5f);
            EXPECT_GT(k->Normal[2], 0.99f) << "turned against the motion";
            EXPECT_EQ(k->Data[NodeSpringClothController::CONTACT_FRICTION], 15.0f);
            // The contact belongs to the particle that moved; the corners of the triangle it went
            // through get none.
            for (uint32_t i = 0; i < 9; ++i)
                if (i != c.particle)
                {
                    EXPECT_EQ(cloth.Config(i).pStaticContact, nullptr);
                }
        }
}

} // namespace
} // namespace Vesk
