// Decals made through the world: on a target node, on world models found in the quad tree, and
// on the brushes of the room that holds the point.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/LoadBuffer.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/tests/SlabModel.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"
#include "mesh/ModelWriters.h"
#include "support/LogLines.h"

namespace Vesk::test
{
namespace
{

// Makes decals through the world's CreateDecal and checks what it returns and which models end up
// carrying pieces. Params describes a square decal, Slab supplies models loaded from one in-memory
// file, and CountPieces reads the result back from a model's own decal lists. The tests reach a
// model by a direct target, through the quad tree, or through the brush list of a room. A slab is
// found without a target only after the test has put it in the tree or a room, so setup comes
// before the decal.
WorldDecalParams Params(const Vector3& at, uint32_t flags, float size = 1.0f)
{
    WorldDecalParams p;
    p.Position = at;
    p.Direction = Vector3(0.0f, 1.0f, 0.0f);
    p.Flags = flags;
    p.Width = p.Height = size;
    p.Lifetime = 30.0f;
    return p;
}

// Walks two nested lists: the model's managers, then the decals of each manager. The total
// therefore covers every texture on this one model, and a decal lying across two models adds one
// piece to each of their counts.
int32_t CountPieces(TWorldModel& model)
{
    int32_t n = 0;
    for (DecalManager* m = model.GetModel().GetDecals().GetFirst(); m != nullptr; m = m->m_Next)
        for (Decal* d = m->m_StartDecal; d != nullptr; d = d->Next)
            ++n;
    return n;
}

class DecalWorldTest : public WorldFileTest
{
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        // The load buffer may already be set up by an earlier test in the same process, so it is
        // initialised only when needed.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        const writers::Bytes bytes = test::SlabModelFile();
        // The file gets its own heap copy, because bytes is gone when SetUp returns while the
        // slabs are loaded later, inside the tests.
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile("slab.vmf", block, int(bytes.size())));
    }
    void TearDown() override
    {
        // The models go before the base teardown, since they keep raw pointers to the world. The
        // shared model references and the file behind them are released last.
        m_Models.clear();
        WorldFileTest::TearDown();
        VmfModelRef::ReleaseAll();
        VFS_RemoveMemoryFile("slab.vmf", 1);
    }
    // Wires the model to the world by hand, as no world file is loaded to do it. The slab is in
    // neither the quad tree nor a room yet; a test that needs that inserts it itself.
    TWorldModel& Slab(const Vector3& at)
    {
        m_Models.push_back(std::make_unique<TWorldModel>());
        TWorldModel& m = *m_Models.back();
        EXPECT_TRUE(m.LoadModel("slab.vmf", 0));
        m.m_World = m_World;
        m.m_TWorld = m_World;
        m.SetTransform(at, Vector3(1, 1, 1), Quaternion::IDENTITY);
        return m;
    }
    void MakeTree()
    {
        m_World->m_QuadTree = new QuadTree();
        ASSERT_TRUE(m_World->m_QuadTree->CreateTree(512.0f, 512.0f, -100.0f, 100.0f, 16));
    }

    // Held by pointer so that references returned by Slab stay valid when the vector grows.
    std::vector<std::unique_ptr<TWorldModel>> m_Models;
};

TEST_F(DecalWorldTest, ATargetNodeGetsOnePieceInItsOwnSpace)
{
    TWorldModel& slab = Slab(Vector3(10.0f, 0.0f, 0.0f));
    // World x 11 on a slab placed at x 10 is x 1 in the slab's space. With width 1 the piece may
    // span 0.5 to 1.5, which the checks below allow with a little rounding.
    const WorldDecalParams p = Params(Vector3(11.0f, 0.5f, 1.0f), DECAL_FLAG_DIRECTION);
    ASSERT_EQ(m_World->CreateDecal(&p, &slab), 1);
    ASSERT_EQ(CountPieces(slab), 1);
    const Decal* piece = slab.GetModel().GetDecals().GetFirst()->m_StartDecal;
    ASSERT_GE(piece->NumVertices, 4);
    // Each vertex is five floats: a position, then two texture coordinates, hence the step of 5.
    const auto* v = static_cast<const float*>(piece->VertexPtr);
    for (int32_t i = 0; i < piece->NumVertices; ++i, v += 5)
    {
        EXPECT_NEAR(v[0], 1.0f, 0.5001f) << "x in the slab's space";
        EXPECT_FLOAT_EQ(v[1], 0.5f) << "only the top is decorated";
        EXPECT_NEAR(v[2], 1.0f, 0.5001f);
        EXPECT_GE(v[3], 0.0f);
        EXPECT_LE(v[3], 1.0f);
        EXPECT_GE(v[4], 0.0f);
        EXPECT_LE(v[4], 1.0f);
    }
    // A second decal with the same texture joins the same manager.
    ASSERT_EQ(m_World->CreateDecal(&p, &slab), 1);
    EXPECT_EQ(CountPieces(slab), 2);
    EXPECT_EQ(slab.GetModel().GetDecals().GetFirst()->m_Next, nullptr);
}

TEST_F(DecalWorldTest, RefusedDecals)
{
    TWorldModel& slab = Slab(Vector3(0.0f, 0.0f, 0.0f));
    TWorldModel& stranger = Slab(Vector3(0.0f, 0.0f, 0.0f));
    stranger.m_World = nullptr;
    struct Case
    {
        const char* name;
        WorldDecalParams params;
        INode* target;
    };
    const Vector3 top(0.0f, 0.5f, 0.0f);
    // Width stays 1, so a zero in one dimension alone is enough for the refusal.
    WorldDecalParams flat = Params(top, DECAL_FLAG_DIRECTION);
    flat.Height = 0.0f;
    // No given direction and a plane test that only faces along x pass: the slab's sides are
    // outside the box, so no triangle is left.
    WorldDecalParams plane = Params(top, DECAL_FLAG_PLANE);
    plane.Direction = Vector3(1.0f, 0.0f, 0.0f);
    plane.PlaneValue = 0.5f;
    const Case cases[] = {
        {"no height", flat, &slab},
        {"a node of another world", Params(top, DECAL_FLAG_DIRECTION), &stranger},
        {"no target and no quad tree", Params(top, DECAL_FLAG_DIRECTION), nullptr},
        {"no triangle passes", plane, &slab},
        {"nothing near the point", Params(Vector3(0.0f, 9.0f, 0.0f), DECAL_FLAG_DIRECTION), &slab},
    };
    for (const Case& c : cases)
    {
        // A new log for each case, so the warning from the first cannot count for the later ones.
        test::LogLines log;
        EXPECT_EQ(m_World->CreateDecal(&c.params, c.target), -1) << c.name;
        // Only a size that is not positive is refused with the warning.
        EXPECT_EQ(log.Contains("WARNING: TerrainWorld::CreateDecal() - decal.Width > 0.0f && decal.Height > 0.0f"),
                  c.params.Height <= 0.0f)
            << c.name;
    }
    {
        test::LogLines log;
        EXPECT_EQ(m_World->CreateDecal(nullptr, &slab), -1) << "no description";
        EXPECT_TRUE(log.Contains("WARNING: TerrainWorld::CreateDecal() - decal.Width > 0.0f && decal.Height > 0.0f"));
    }
    // A refusal must also leave no piece behind, on the target or on the other slab.
    EXPECT_EQ(CountPieces(slab), 0);
    EXPECT_EQ(CountPieces(stranger), 0);
}

TEST_F(DecalWorldTest, WithoutADirectionTheSurfacesDecide)
{
    TWorldModel& slab = Slab(Vector3(0.0f, 0.0f, 0.0f));
    // Params still fills in a direction, but without its flag.
    const WorldDecalParams p = Params(Vector3(0.0f, 0.5f, 0.0f), 0);
    EXPECT_EQ(m_World->CreateDecal(&p, &slab), 1);
}

// A decal laid down over the slab's edge reaches its side, which the projection down flattens to
// a line in texture space: the adapting decal leaves such pieces out, a plain directed one keeps
// them.
TEST_F(DecalWorldTest, AnAdaptingDecalSkipsPiecesFlatInTextureSpace)
{
    for (const bool adapt : {true, false})
    {
        SCOPED_TRACE(adapt ? "adapting" : "directed");
        // A new slab each round, so the first piece found below belongs to this round's decal.
        TWorldModel& slab = Slab(Vector3(0.0f, 0.0f, 0.0f));
        // The slab ends at x 4; a decal centred at 3.8 with width 1 spans 3.3 to 4.3 and so hangs
        // over the edge.
        const WorldDecalParams p =
            Params(Vector3(3.8f, 0.5f, 0.0f), DECAL_FLAG_DIRECTION | (adapt ? DECAL_FLAG_ADAPT : 0u));
        ASSERT_EQ(m_World->CreateDecal(&p, &slab), 1);
        const Decal* piece = slab.GetModel().GetDecals().GetFirst()->m_StartDecal;
        ASSERT_NE(piece, nullptr);
        // Counts vertices clearly below the top at y 0.5. Those on the shared upper edge belong to
        // the top as well and prove nothing.
        int32_t onTheSide = 0;
        const auto* v = static_cast<const float*>(piece->VertexPtr);
        for (int32_t i = 0; i < piece->NumVertices; ++i, v += 5)
            onTheSide += v[1] < 0.499f ? 1 : 0;
        if (adapt)
            EXPECT_EQ(onTheSide, 0);
        else
            EXPECT_GT(onTheSide, 0);
    }
}

TEST_F(DecalWorldTest, QuadTreeObjectsAreDecoratedUnlessNotDrawn)
{
    MakeTree();
    TWorldModel& a = Slab(Vector3(0.0f, 0.0f, 0.0f));
    TWorldModel& b = Slab(Vector3(8.0f, 0.0f, 0.0f));
    // Placed far from the other two, so a decal there can fail only because of the no-draw flag.
    TWorldModel& hidden = Slab(Vector3(0.0f, 0.0f, 40.0f));
    hidden.m_TMFlags |= TMF_NODRAW;
    for (TWorldModel* m : {&a, &b, &hidden})
        ASSERT_TRUE(m->InsertIntoQuadTree(m_World->m_QuadTree));
    const WorldDecalParams onA = Params(Vector3(1.0f, 0.5f, 0.0f), DECAL_FLAG_DIRECTION);
    EXPECT_EQ(m_World->CreateDecal(&onA, nullptr), 1);
    EXPECT_EQ(CountPieces(a), 1);
    EXPECT_EQ(CountPieces(b), 0);
    // Across the seam of two slabs: one piece each.
    const WorldDecalParams seam = Params(Vector3(4.0f, 0.5f, 0.0f), DECAL_FLAG_DIRECTION);
    // The return value counts the pieces made: x 3.5 to 4.5 covers the end of one slab and the
    // start of the next.
    EXPECT_EQ(m_World->CreateDecal(&seam, nullptr), 2);
    EXPECT_EQ(CountPieces(a), 2);
    EXPECT_EQ(CountPieces(b), 1);
    const WorldDecalParams onHidden = Params(Vector3(0.0f, 0.5f, 40.0f), DECAL_FLAG_DIRECTION);
    // Finding nothing to decorate gives -1, not 0.
    EXPECT_EQ(m_World->CreateDecal(&onHidden, nullptr), -1);
    EXPECT_EQ(CountPieces(hidden), 0);
}

TEST_F(DecalWorldTest, TheOwnAreaFlagKeepsADecalToTheBrushesOfItsRoom)
{
    MakeTree();
    m_World->m_VisAreas = new VisibleArea[1];
    m_World->m_NumVisAreas = 1;
    VisibleArea& room = m_World->m_VisAreas[0];
    room.m_Box = Box3{{-10.0f, -5.0f, -10.0f}, {10.0f, 5.0f, 10.0f}};
    room.m_Planes = new TWorldFloat4[1]{{0.0f, 0.0f, 0.0f, -1.0f}}; // every point behind it: inside
    room.m_NumPlanes = 1;
    room.m_Nodes = new VisAreaNode[1];
    room.m_Nodes[0].BoxMin = room.m_Box.min;
    room.m_Nodes[0].BoxMax = room.m_Box.max;
    // With the front outside, the plane value of -1 at every point makes this single node answer
    // inside everywhere.
    room.m_Nodes[0].FrontIsOutside = 1;
    room.m_NumNodes = 1;
    room.InsertIntoQuadTree(m_World->m_QuadTree);
    // The floor is the room's brush; the plate under the same point is an outdoor object.
    TWorldModel& floor = Slab(Vector3(0.0f, 0.0f, 0.0f));
    TWorldModel& plate = Slab(Vector3(0.0f, 0.0f, 0.0f));
    // The room's list links the proxy, not the model, so the proxy has to point back to its model.
    floor.m_AreaProxies[0].Model = &floor;
    room.AddBrush(&floor.m_AreaProxies[0]);
    ASSERT_TRUE(plate.InsertIntoQuadTree(m_World->m_QuadTree));

    // The rooms query finds the same room in the same channel of the tree.
    EXPECT_EQ(m_World->GetPointArea(Vector3(0.0f, 0.5f, 0.0f)), m_World->GetRoomHandle(&room));
    const WorldDecalParams own = Params(Vector3(0.0f, 0.5f, 0.0f), DECAL_FLAG_DIRECTION | DECAL_FLAG_OWN_AREA);
    EXPECT_EQ(m_World->CreateDecal(&own, nullptr), 1);
    EXPECT_EQ(CountPieces(floor), 1);
    EXPECT_EQ(CountPieces(plate), 0);
    const WorldDecalParams any = Params(Vector3(0.0f, 0.5f, 0.0f), DECAL_FLAG_DIRECTION);
    EXPECT_EQ(m_World->CreateDecal(&any, nullptr), 2);
    EXPECT_EQ(CountPieces(floor), 2);
    EXPECT_EQ(CountPieces(plate), 1);
    // Outside every room the flag changes nothing.
    room.m_Planes[0].w = 1.0f; // every point in front: outside
    EXPECT_EQ(m_World->CreateDecal(&own, nullptr), 2);
    EXPECT_EQ(CountPieces(plate), 2);
    // The proxy lives inside the floor, which is destroyed before the base teardown; unlinking it
    // keeps the room's list from pointing at freed memory.
    room.m_Lists[VisibleArea::LIST_BRUSHES].Remove(&floor.m_AreaProxies[0]);
}

} // namespace
} // namespace Vesk::test
