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

#include "Core/LoadBuffer.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "world/ClothWriters.h"

namespace Vesk
{
namespace
{

using Connection = NodeSpringClothController::Connection;
using RenderVertex = NodeClothController::RenderVertex;
using worldfile::ClothBytes;
using worldfile::ClothSpringDesc;

class SpringCloth : public NodeSpringClothController
{
public:
    VertexConfig& Config(uint32_t i) { return m_Configs[i]; }
    VertexData& Data(uint32_t i) { return m_VertexesData[i]; }
    void SetLimitBox(const float box[6]) { std::memcpy(m_WorldSimulateBox, box, sizeof(m_WorldSimulateBox)); }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
};

void WriteSeed(const ClothBytes& bytes, const std::string& name, const char* target)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The render vertices of a grid: columns x rows in the x-y plane, 1 apart, texture along the axes.
struct GridMesh
{
    std::vector<RenderVertex> vertices;
    std::vector<uint16_t> indices;
};

GridMesh Grid(uint32_t columns, uint32_t rows)
{
    const worldfile::ClothMeshDesc desc = worldfile::ClothGrid(columns, rows, float(columns - 1), float(rows - 1), 1.0f);
    GridMesh g;
    for (const auto& v : desc.vertices)
    {
        RenderVertex r{};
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

const Connection* Find(const std::vector<Connection>& springs, uint32_t p, uint32_t q)
{
    for (const Connection& c : springs)
        if ((c.Index1 == p && c.Index2 == q) || (c.Index1 == q && c.Index2 == p))
            return &c;
    return nullptr;
}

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
        uint16_t p, q;
        float bend;
        float alignment;
    };
    const Case cases[] = {
        // Edges, each once although two triangles share the inner ones.
        {0, 1, 0.0f, 1.0f}, {1, 2, 0.0f, 1.0f}, {0, 3, 0.0f, 1.0f}, {4, 5, 0.0f, 1.0f}, {7, 8, 0.0f, 1.0f},
        {1, 3, 0.0f, 0.0f}, {5, 7, 0.0f, 0.0f},
        // Shears: the other diagonal of every cell.
        {0, 4, 0.0f, 0.0f}, {1, 5, 0.0f, 0.0f}, {3, 7, 0.0f, 0.0f}, {4, 8, 0.0f, 0.0f},
        // Bends over two edges in a row.
        {0, 2, 1.0f, 1.0f}, {3, 5, 1.0f, 1.0f}, {6, 8, 1.0f, 1.0f}, {0, 6, 1.0f, 1.0f}, {1, 7, 1.0f, 1.0f},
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
        EXPECT_NEAR(s->InitialLength, std::sqrt(dx * dx + dy * dy), 1e-5f);
        EXPECT_NEAR(s->InvInitialLength, 1.0f / s->InitialLength, 1e-5f);
    }
    // 12 axis edges, 4 triangle diagonals, 4 shears, 6 bends; edges come first.
    EXPECT_EQ(springs.size(), 26u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(springs[i].BendFactor, 0.0f);
    // Nothing else: no spring over three cells' corners, none joining a pair twice.
    EXPECT_EQ(Find(springs, 0, 8), nullptr) << "the point 4 lies on it";
    EXPECT_EQ(Find(springs, 2, 6), nullptr);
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
        const std::vector<RenderVertex> v = {At(0, 0), At(2, 0), At(2, 2), At(c.x3, c.y3), At(c.x4, c.y4), At(3, 1)};
        const std::vector<uint16_t> idx = {0, 1, 5, 1, 2, 5, 3, 4, 4};
        const std::vector<Connection> springs = Build(v, idx);
        ASSERT_NE(Find(springs, 3, 4), nullptr);
        EXPECT_EQ(Find(springs, 0, 2) != nullptr, c.added);
    }
}

TEST(SpringClothConnections, ShortListsDegenerateTrianglesAndBadIndices)
{
    const std::vector<RenderVertex> v = {At(0, 0), At(1, 0), At(0, 1)};
    EXPECT_TRUE(Build(v, {0, 1}).empty()) << "fewer than three indices";
    // A triangle naming a vertex twice gives its one real edge.
    EXPECT_EQ(Build(v, {0, 1, 1}).size(), 1u);

    // Two vertices of one texture point: the spring is made with alignment 0, nothing divides by 0.
    std::vector<RenderVertex> same = v;
    same[1].U = same[0].U;
    same[1].V = same[0].V;
    test::LogLines log;
    const std::vector<Connection> springs = Build(same, {0, 1, 2});
    ASSERT_NE(Find(springs, 0, 1), nullptr);
    EXPECT_EQ(Find(springs, 0, 1)->AxisAlignment, 0.0f);
    EXPECT_TRUE(log.Contains("WARNING: Cloth: the vertices 0 and 1 of a spring share their texture coordinates"));
    for (const Connection& c : springs)
        EXPECT_TRUE(std::isfinite(c.AxisAlignment) && std::isfinite(c.InvInitialLength));

    ClothSpringInput in;
    in.Vertices = v.data();
    in.NumVertices = 3;
    const uint16_t bad[3] = {0, 1, 3};
    in.Indices = bad;
    in.NumIndices = 3;
    std::vector<Connection> out(1);
    EXPECT_FALSE(BuildClothConnections(in, out));
    EXPECT_TRUE(out.empty());
}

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
        const float damp =
            ((0.5f * a + 0.25f * (1 - a)) * (1 - b) + 1.0f * b) * 0.5f * std::sqrt(std::fmax(stiff, comp) * 0.75f / c.length);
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
    WriteSeed(worldfile::ClothSpringsChunk(Descs(seed.GetConnections(), seed.GetNumConnections())), "grid_4x4",
              "cloth_springs");
    SpringCloth loaded;
    const uint8_t* cursor = file.data();
    ASSERT_TRUE(loaded.LoadFromBuffer(&cursor, file.size()));
    EXPECT_EQ(cursor, file.data() + file.size());
    ASSERT_EQ(loaded.GetNumConnections(), built.GetNumConnections());
    for (uint32_t i = 0; i < built.GetNumConnections(); ++i)
    {
        const Connection &a = built.GetConnections()[i], &b = loaded.GetConnections()[i];
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << i;
    }

    // From a stream too.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    const char* name = "spring_cloth_test.cloth";
    void* block = VFS_AddMemoryFile(name, uint32_t(file.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, file.data(), file.size());
    SpringCloth streamed;
    EXPECT_TRUE(streamed.LoadCloth(name, false));
    EXPECT_EQ(streamed.GetNumConnections(), 26u);
    VFS_RemoveMemoryFile(name, 1);
}

void PutU32(ClothBytes& bytes, size_t at, uint32_t v)
{
    for (int32_t i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(SpringClothLoad, BrokenChunksAreRefusedAndTheSpringsStay)
{
    const std::vector<ClothSpringDesc> good = {{0, 1, 1, 1, 1, 0, 1, 0.5f}, {1, 2, 1, 1, 1, 0, 1, 0.5f}};
    const size_t clth = worldfile::ClothChunk(worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f)).size();
    struct Case
    {
        const char* name;
        ClothBytes bytes;
    };
    std::vector<Case> cases;
    {
        ClothBytes b = GridFile(good);
        PutU32(b, clth + 16, 3); // a count past the payload
        cases.push_back({"count past the payload", b});
    }
    {
        ClothBytes b = GridFile(good);
        PutU32(b, clth + 4, 12 + 28 * 2 + 4); // a payload past the bytes left
        cases.push_back({"payload past the buffer", b});
    }
    {
        ClothBytes b = GridFile(good);
        b.resize(clth + 8 + 8);
        PutU32(b, clth + 4, 8);
        cases.push_back({"no count", b});
    }
    cases.push_back({"index at the vertex count", GridFile({{0, 9, 1, 1, 1, 0, 1, 0}})});
    cases.push_back({"equal ends", GridFile({{4, 4, 1, 1, 1, 0, 1, 0}})});
    {
        ClothBytes b = GridFile(good);
        PutU32(b, clth, 0x434C5448u);
        cases.push_back({"another tag", b});
    }
    cases.push_back({"no chunk after the cloth", worldfile::ClothChunk(worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f))});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpringCloth cloth;
        ASSERT_TRUE(Load(cloth, GridFile(good)));
        const Connection* before = cloth.GetConnections();
        EXPECT_FALSE(Load(cloth, c.bytes));
        EXPECT_EQ(cloth.GetNumConnections(), 2u);
        EXPECT_EQ(cloth.GetConnections(), before);
        WriteSeed(ClothBytes(c.bytes.begin() + std::ptrdiff_t(std::min(clth, c.bytes.size())), c.bytes.end()),
                  std::string("broken_") + std::to_string(&c - cases.data()), "cloth_springs");
    }

    // A refused chunk after a smaller mesh drops the springs that no longer fit it.
    SpringCloth cloth;
    ASSERT_TRUE(Load(cloth, GridFile({{7, 8, 1, 1, 1, 0, 1, 0}})));
    ClothBytes smaller = worldfile::ClothChunk(worldfile::ClothGrid(2, 2, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(Load(cloth, smaller));
    EXPECT_EQ(cloth.GetNumVertexes(), 4u);
    EXPECT_EQ(cloth.GetNumConnections(), 0u);
}

TEST(SpringClothLoad, ACountOfZeroAndAZeroRestLength)
{
    SpringCloth cloth;
    ASSERT_TRUE(Load(cloth, GridFile({{0, 1, 1, 1, 1, 0, 1, 0}})));
    EXPECT_TRUE(Load(cloth, GridFile({})));
    EXPECT_EQ(cloth.GetNumConnections(), 0u);
    EXPECT_EQ(cloth.GetConnections(), nullptr);

    ASSERT_TRUE(Load(cloth, GridFile({{0, 1, 1, 1, 0.0f, 0, 1, 0}, {1, 2, 1, 1, 1e-6f, 0, 1, 0}})));
    EXPECT_EQ(cloth.GetConnections()[0].InvInitialLength, 1000000.0f);
    EXPECT_EQ(cloth.GetConnections()[1].InvInitialLength, 1000000.0f);
}

TEST(SpringClothLoad, AStreamCutShortIsRefused)
{
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    ClothBytes file = GridFile({{0, 1, 1, 1, 1, 0, 1, 0}});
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

} // namespace
} // namespace Vesk
