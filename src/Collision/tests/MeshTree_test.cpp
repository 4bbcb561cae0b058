// Box-tree building, conversion into linear trees, and mesh creation.
#include "Collision/AABBTree.h"
#include "Collision/CollisionMesh.h"
#include "Collision/CollisionTree.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace Vesk
{
namespace
{

using test::MeshData;

// Three boxes a (x 10..11), b (8..9), c (0..1): the root splits {a, b} | {c}, then {a} | {b}.
struct ThreeBoxes
{
    // The centres lie at x 10.5, 8.5 and 0.5, and x is the longest axis of both boxes that get
    // split (x 0..11, then 8..11), so the expected arrays can be worked out by hand.
    AABBBox boxes[3] = {{{10, 0, 0}, {11, 1, 1}}, {{8, 0, 0}, {9, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}};
    TreeOfBoxesBuilder builder;
    AABBTree tree;

    ThreeBoxes()
    {
        builder.m_BoxArray = boxes;
        builder.m_NumPrimitives = 3;
        builder.m_Rules = SPLITRULE_LONGEST_AXIS;
        EXPECT_TRUE(tree.Create(&builder));
    }
};

TEST(AABBTreeBuild, WorkedExampleConvertsToTheExpectedStandardArray)
{
    ThreeBoxes t;
    EXPECT_EQ(t.tree.GetNumNodes(), 5u);
    CollisionTreeStd std;
    ASSERT_TRUE(std.Create(&t.tree));
    ASSERT_EQ(std.GetNumNodes(), 5u);
    const auto* n = std.GetNodes();
    // Children are stored as adjacent pairs, positive first: nodes 1 and 2 under the root, 3 and 4
    // under node 1. TreeBody relies on this when it writes only the positive index.
    EXPECT_EQ(n[0].GetPos(), &n[1]);
    EXPECT_EQ(n[1].GetPos(), &n[3]);
    ASSERT_TRUE(n[2].IsLeaf());
    EXPECT_EQ(n[2].GetPrimitive(), 2u); // c
    ASSERT_TRUE(n[3].IsLeaf());
    EXPECT_EQ(n[3].GetPrimitive(), 0u); // a
    ASSERT_TRUE(n[4].IsLeaf());
    EXPECT_EQ(n[4].GetPrimitive(), 1u); // b
    // The root spans x 0..11 and the box of {a, b} 8..11, hence centres 5.5 and 9.5. Extents are
    // half sizes.
    EXPECT_EQ(n[0].m_Center, Vector3(5.5f, 0.5f, 0.5f));
    EXPECT_EQ(n[0].m_Extents, Vector3(5.5f, 0.5f, 0.5f));
    EXPECT_EQ(n[1].m_Center, Vector3(9.5f, 0.5f, 0.5f));
    EXPECT_EQ(std.GetMemorySize(), 5u * sizeof(CollisionTreeStd::Node));
}

TEST(AABBTreeBuild, WorkedExampleConvertsToTheExpectedNoLeafArray)
{
    ThreeBoxes t;
    CollisionTreeNoLeaf nl;
    ASSERT_TRUE(nl.Create(&t.tree));
    // Only the two inner nodes remain; each leaf becomes a primitive number held by its parent, c
    // in the root and a and b in node 1.
    ASSERT_EQ(nl.GetNumNodes(), 2u);
    const auto* n = nl.GetNodes();
    EXPECT_EQ(n[0].GetPos(), &n[1]);
    ASSERT_TRUE(n[0].HasNegLeaf());
    EXPECT_EQ(LeafPrimitive(n[0].m_NegData), 2u);
    ASSERT_TRUE(n[1].HasPosLeaf() && n[1].HasNegLeaf());
    EXPECT_EQ(LeafPrimitive(n[1].m_PosData), 0u);
    EXPECT_EQ(LeafPrimitive(n[1].m_NegData), 1u);
}

// Returning true keeps the walk going, so the int behind user ends as the number of nodes visited.
bool CountNode(const void*, void* user)
{
    ++*static_cast<int*>(user);
    return true;
}

TEST(AABBTreeBuild, CompleteTreesHave2NMinus1AndNMinus1Nodes)
{
    // Splitting down to single triangles gives n leaves joined by n - 1 inner nodes: 17 triangles
    // make 33 standard nodes but 16 no-leaf nodes.
    for (int n : {2, 3, 17, 300})
    {
        const MeshData m = test::RandomSoup(static_cast<uint32_t>(n), n);
        TreeOfTrianglesBuilder b;
        b.SetTriangles(m.verts.data(), 12, m.faces.data(), static_cast<uint32_t>(n));
        b.m_NumPrimitives = static_cast<uint32_t>(n);
        b.m_Rules = COLMESH_DEFAULT_RULES;
        AABBTree tree;
        ASSERT_TRUE(tree.Create(&b));
        EXPECT_EQ(tree.GetNumNodes(), 2u * n - 1);
        CollisionTreeStd std;
        CollisionTreeNoLeaf nl;
        ASSERT_TRUE(std.Create(&tree));
        ASSERT_TRUE(nl.Create(&tree));
        EXPECT_EQ(std.GetNumNodes(), 2u * n - 1);
        EXPECT_EQ(nl.GetNumNodes(), static_cast<uint32_t>(n - 1));
        int visits = 0;
        std.Walk(CountNode, &visits);
        EXPECT_EQ(visits, 2 * n - 1);
        visits = 0;
        nl.Walk(CountNode, &visits);
        EXPECT_EQ(visits, n - 1);
    }
}

TEST(AABBTreeBuild, CoincidentCentresAreHalvedOrKeptTogether)
{
    const Vector3 v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint16_t f[6] = {0, 1, 2, 0, 1, 2};
    // Both faces have the same centre, so no plane can part them. Limit 1 still demands
    // single-face leaves, so the pair is halved by count and recorded as one invalid split, giving
    // 3 nodes. Limit 16 lets both stay in the root.
    for (uint32_t limit : {1u, 16u})
    {
        TreeOfTrianglesBuilder b;
        b.SetTriangles(v, 12, f, 2);
        b.m_NumPrimitives = 2;
        b.m_Limit = limit;
        AABBTree tree;
        ASSERT_TRUE(tree.Create(&b));
        EXPECT_EQ(tree.GetNumNodes(), limit == 1 ? 3u : 1u);
        EXPECT_EQ(b.m_NumInvalidSplits, limit == 1 ? 1u : 0u);
    }
}

TEST(AABBTreeBuild, TriangleBoundsStartAtTheFloatLimits)
{
    // The values are large on purpose: a minimum that started at, say, 1e7 would never rise to the
    // true 2e7, and the exact comparisons below would fail.
    const Vector3 v[3] = {{2e7f, 0, 0}, {3e7f, 0, 0}, {2e7f, -3e7f, 1}};
    const uint16_t f[3] = {0, 1, 2};
    TreeOfTrianglesBuilder b;
    b.SetTriangles(v, 12, f, 1);
    b.m_NumPrimitives = 1;
    const uint16_t prim = 0;
    AABBBox box;
    ASSERT_TRUE(b.ComputeBounds(&prim, 1, box));
    EXPECT_EQ(box.Min[0], 2e7f);
    EXPECT_EQ(box.Max[0], 3e7f);
    EXPECT_EQ(box.Min[1], -3e7f);
    EXPECT_EQ(box.Max[1], 0.0f);
}

TEST(AABBTreeBuild, OverlongBuildsAndSingleNoLeafTreesAreRefused)
{
    std::vector<AABBBox> boxes(65535, AABBBox{{0, 0, 0}, {1, 1, 1}});
    TreeOfBoxesBuilder b;
    b.m_BoxArray = boxes.data();
    b.m_NumPrimitives = 65535;
    AABBTree tree;
    EXPECT_FALSE(tree.Create(&b));
    // A refused build leaves no index array behind, and the same tree object can be built again,
    // as the next step does.
    EXPECT_EQ(tree.GetIndices(), nullptr);

    b.m_NumPrimitives = 1;
    ASSERT_TRUE(tree.Create(&b));
    EXPECT_EQ(tree.GetNumNodes(), 1u);
    // With one box the root is itself a leaf. A no-leaf tree would have 1 - 1 = 0 nodes and no
    // parent to hold the primitive, so only the standard conversion succeeds.
    CollisionTreeNoLeaf nl;
    EXPECT_FALSE(nl.Create(&tree));
    CollisionTreeStd std;
    EXPECT_TRUE(std.Create(&tree));
    EXPECT_EQ(std.GetNumNodes(), 1u);
}

TEST(AABBTreeBuild, AWalkThatStopsAtTheRootVisitsOnlyIt)
{
    ThreeBoxes t;
    int visits = 0;
    auto stop = [](const AABBTreeNode*, uint32_t, void* user)
    {
        ++*static_cast<int*>(user);
        return false;
    };
    EXPECT_EQ(t.tree.Walk(stop, &visits), 1u);
    EXPECT_EQ(visits, 1);
    // The result is not a node count: without a callback the five-node tree gives 3, the number of
    // levels from the root down to a and b.
    EXPECT_EQ(t.tree.Walk(nullptr, nullptr), 3u);
}

TEST(CollisionMeshCreate, SingleFacesAndSingleGroupsGetNoTree)
{
    const MeshData one = test::RandomSoup(1, 1);
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(1, one.faces.data(), 3, one.verts.data(), false, true, 0));
    // The flags are compared whole, which shows that the no-leaf request is dropped together with
    // the tree.
    EXPECT_EQ(mesh.Flags, COLMESH_FLAG_NOTREE);
    EXPECT_EQ(mesh.Tree, nullptr);

    // Twelve faces fit into one group of at most 16, so there is nothing for a tree to divide, and
    // no group arrays are kept either.
    const MeshData few = test::RandomSoup(2, 12, 0.5f);
    ASSERT_TRUE(mesh.Create(few.NumFaces(), few.faces.data(), static_cast<int32_t>(few.verts.size()),
                            few.verts.data(), true, false, 0));
    EXPECT_EQ(mesh.Flags, COLMESH_FLAG_HYBRID | COLMESH_FLAG_NOTREE);
    EXPECT_EQ(mesh.Tree, nullptr);
    EXPECT_EQ(mesh.HbIndices, nullptr);
    EXPECT_EQ(mesh.HbTriangles, nullptr);

    // Zero faces are rejected before the old state is touched, so the mesh still describes the 12
    // faces of the previous call.
    EXPECT_FALSE(mesh.Create(0, few.faces.data(), 3, few.verts.data(), false, false, 0));
    EXPECT_EQ(mesh.NumFaces, few.NumFaces()); // unchanged
}

TEST(CollisionMeshCreate, HybridGroupsHoldAtMost16FacesAndCoverEveryFaceOnce)
{
    // 20 x 20 quads give 800 faces, which need at least 50 groups and therefore a tree over them.
    const MeshData m = test::Terrain(3, 20);
    for (bool noLeaf : {false, true})
    {
        CollisionGeomMesh mesh;
        ASSERT_TRUE(mesh.Create(m.NumFaces(), m.faces.data(), static_cast<int32_t>(m.verts.size()),
                                m.verts.data(), true, noLeaf, 0));
        ASSERT_NE(mesh.Tree, nullptr);
        EXPECT_EQ(mesh.IsNoLeaf(), noLeaf);
        EXPECT_EQ(mesh.NumHbPrimitives, m.NumFaces());
        std::multiset<uint16_t> seen;
        for (int32_t g = 0; g < mesh.NumHbLeaves; ++g)
        {
            // The low four bits hold the face count less one, the bits above them the first
            // position in HbIndices: 0x52 means 3 faces starting at 5. Four bits are also what
            // caps a group at 16.
            const uint32_t w = mesh.HbTriangles[g];
            const uint32_t count = (w & 15u) + 1;
            ASSERT_LE((w >> 4) + count, static_cast<uint32_t>(mesh.NumHbPrimitives));
            for (uint32_t i = 0; i < count; ++i)
                seen.insert(mesh.HbIndices[(w >> 4) + i]);
        }
        // The total and the per-face counts work together: a missing, repeated or out-of-range
        // face breaks at least one of them.
        ASSERT_EQ(seen.size(), static_cast<size_t>(m.NumFaces()));
        for (int32_t f = 0; f < m.NumFaces(); ++f)
            EXPECT_EQ(seen.count(static_cast<uint16_t>(f)), 1u);
        // The group tree is complete over the groups.
        const uint32_t nodes = noLeaf ? static_cast<const CollisionTreeNoLeaf*>(mesh.Tree)->GetNumNodes()
                                      : static_cast<const CollisionTreeStd*>(mesh.Tree)->GetNumNodes();
        EXPECT_EQ(nodes, noLeaf ? static_cast<uint32_t>(mesh.NumHbLeaves - 1)
                                : static_cast<uint32_t>(2 * mesh.NumHbLeaves - 1));
    }
}

TEST(CollisionMeshCreate, RulesZeroBuildsTheDefaultTree)
{
    const MeshData m = test::RandomSoup(9, 64);
    CollisionGeomMesh a, b;
    ASSERT_TRUE(a.Create(m.NumFaces(), m.faces.data(), 192, m.verts.data(), false, false, 0));
    ASSERT_TRUE(b.Create(m.NumFaces(), m.faces.data(), 192, m.verts.data(), false, false, 34));
    // Serialised bodies are compared because nodes hold addresses, which differ between two
    // meshes, while TreeBody writes indices.
    EXPECT_EQ(test::TreeBody(a), test::TreeBody(b));
}

TEST(CollisionMeshCreate, RebuildingReleasesOwnedArraysAndResetsFlags)
{
    const MeshData m = test::RandomSoup(4, 40);
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(40, m.faces.data(), 120, m.verts.data(), true, false, 0));
    mesh.ComputeFaceNormals();
    mesh.CreateFacesMatID();
    EXPECT_TRUE(mesh.Flags & COLMESH_FLAG_OWN_MATIDS);
    // Rebuild as a plain no-leaf mesh: no hybrid flag, no group arrays, no stale normals.
    ASSERT_TRUE(mesh.Create(40, m.faces.data(), 120, m.verts.data(), false, true, 0));
    // Testing for equality also proves that the material ownership bit, set just before, is gone.
    EXPECT_EQ(mesh.Flags, COLMESH_FLAG_NOLEAF);
    EXPECT_EQ(mesh.HbIndices, nullptr);
    EXPECT_EQ(mesh.HbTriangles, nullptr);
    EXPECT_EQ(mesh.FaceNormals, nullptr);
    EXPECT_EQ(mesh.FacesMatID, nullptr);
    // A single-face rebuild also drops the tree.
    ASSERT_TRUE(mesh.Create(1, m.faces.data(), 120, m.verts.data(), false, false, 0));
    EXPECT_EQ(mesh.Tree, nullptr);
    EXPECT_EQ(mesh.Flags, COLMESH_FLAG_NOTREE);
}

TEST(CollisionMeshCreate, FaceNormalsMaterialsAndMemorySize)
{
    // Face 0 has edges (2, 0, 0) and (0, 0, -2), whose cross product (0, 4, 0) normalises to +y.
    // Face 1 lies wholly on the x axis, so its cross product is zero and its normal must come out
    // as zero, not NaN.
    const Vector3 v[4] = {{0, 0, 0}, {2, 0, 0}, {0, 0, -2}, {4, 0, 0}};
    const uint16_t f[6] = {0, 1, 2, 0, 1, 3}; // the second face is degenerate
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(2, f, 4, v, false, false, 0));
    mesh.ComputeFaceNormals();
    EXPECT_LT((mesh.FaceNormals[0] - Vector3(0, 1, 0)).GetLength(), 1e-6f);
    EXPECT_EQ(mesh.FaceNormals[1].GetLength(), 0.0f);
    mesh.CreateFacesMatID();
    EXPECT_EQ(mesh.FacesMatID[0], 0);
    EXPECT_EQ(mesh.FacesMatID[1], 0);
    // Two faces need 2 * 2 - 1 = 3 standard nodes; then come 2 material bytes and two normals of
    // 12 bytes. The vertex and face arrays passed to Create are not counted.
    const int32_t expected = static_cast<int32_t>(sizeof(CollisionGeomMesh)) +
                             static_cast<int32_t>(3 * sizeof(CollisionTreeStd::Node)) + 2 + 12 * 2;
    EXPECT_EQ(mesh.GetMemorySize(), expected);
    // Pointer and ownership flag must be cleared together, or the flag would claim an array that
    // no longer exists.
    mesh.RemoveFacesMatID();
    EXPECT_EQ(mesh.FacesMatID, nullptr);
    EXPECT_FALSE(mesh.Flags & COLMESH_FLAG_OWN_MATIDS);
}

} // namespace
} // namespace Vesk
