// Collision of model nodes: the skeleton controller's queries against boxes bound to bones (placed
// by the node and the bone pose, thick segments, points inside, bone matrices), and other objects
// collided with a model's collision shapes through the dispatcher.
#include "World/VmfNode.h"

#include "MeshSystem/tests/ModelTestSupport.h"
#include "World/tests/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace Vesk
{
namespace
{

using test::Near;

constexpr const char* kSkel = "skel\\pair.skel";
constexpr const char* kGuard = "models\\guard.vmf";
constexpr const char* kSlab = "models\\slab.vmf";
constexpr uint32_t kTorso = MakeFourCC('T', 'O', 'R', 'S');
constexpr uint32_t kHead = MakeFourCC('H', 'E', 'A', 'D');

// A collision mesh chunk of the box from lo to hi, faces turned outwards.
writers::Bytes BoxShape(const Vector3& lo, const Vector3& hi)
{
    std::vector<std::array<float, 3>> v;
    for (int i = 0; i < 8; ++i)
        v.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    const Vector3 centre = (lo + hi) * 0.5f;
    auto at = [&](uint16_t i) { return Vector3(v[i][0], v[i][1], v[i][2]); };
    const uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    std::vector<std::array<uint16_t, 3>> faces;
    for (const auto& q : quads)
        for (std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{q[0], q[1], q[2]}, {q[0], q[2], q[3]}})
        {
            if ((at(t[1]) - at(t[0])).Cross(at(t[2]) - at(t[0])).Dot(at(t[0]) - centre) < 0.0f)
                std::swap(t[1], t[2]);
            faces.push_back(t);
        }
    return writers::CollisionMeshBytes(v, faces);
}

class NodeCollisionTest : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        InitCollisionTables();
        AddSkeleton(kSkel, 2); // b1 rests 0.1 above b0
        test::ModelDesc guard;
        guard.meshes = {test::SkinnedStrip("body", kSkel, 2)};
        writers::SkeletonCollisionDesc sc;
        sc.mesh = "body";
        sc.shapes = {{"TORS", "b0", 3, BoxShape({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f})},
                     {"HEAD", "b1", 3, BoxShape({-0.25f, 1.75f, -0.25f}, {0.25f, 2.25f, 0.25f})}};
        guard.skeletonCollisions = {sc};
        AddFile(kGuard, writers::ModelFile(guard));

        test::ModelDesc slab;
        slab.meshes = {test::Box("slab")};
        slab.hasBox = true;
        slab.box = {-2, -0.5f, -0.5f, 2, 0.5f, 0.5f};
        slab.collisionSets = {{{"slab", 3, BoxShape({-2, -0.5f, -0.5f}, {2, 0.5f, 0.5f})}}};
        AddFile(kSlab, writers::ModelFile(slab));
    }

    // Places a root node and updates its model's matrices, as the world's update does.
    static void Put(VmfNode& node, const Matrix4& m)
    {
        node.m_LocalMatrix = m;
        node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        node.TransformChanged(3);
    }
};

Matrix4 At(const Vector3& t)
{
    Matrix4 m = Matrix4::IDENTITY;
    m.SetTranslationPart(t);
    return m;
}

void ExpectPoint(const Vector3& p, const Vector3& q)
{
    EXPECT_NEAR(p.x, q.x, 1e-4f);
    EXPECT_NEAR(p.y, q.y, 1e-4f);
    EXPECT_NEAR(p.z, q.z, 1e-4f);
}

TEST_F(NodeCollisionTest, SkeletonQueriesFollowTheNodeAndThePose)
{
    VmfNode node;
    ASSERT_TRUE(node.LoadModel(kGuard, 0));
    Put(node, At({10, 0, 0}));
    NodeSkeletonCollision ctrl;
    ASSERT_TRUE(ctrl.Init(&node.GetModel(), 0));
    EXPECT_FALSE(NodeSkeletonCollision().Init(&node.GetModel(), 1));

    // A ray down through the head and the torso, where the node stands.
    NodeTraceResult r{};
    r.Next = 7;
    ASSERT_TRUE(ctrl.TraceSegment({10, 5, 0}, {10, -5, 0}, 0.0f, r));
    EXPECT_EQ(uint32_t(r.BoneId), kHead);
    ExpectPoint(r.Point, {10, 2.25f, 0});
    EXPECT_EQ(r.Next, 0u);
    ASSERT_TRUE(ctrl.TraceSegmentAll({10, -5, 0}, {10, 5, 0}, 0.0f, r));
    EXPECT_EQ(uint32_t(r.BoneId), kTorso);
    ExpectPoint(r.Point, {10, -0.5f, 0});
    EXPECT_TRUE(ctrl.TestSegment({10, 5, 0}, {10, -5, 0}, 0.0f));
    EXPECT_FALSE(ctrl.TestSegment({0, 5, 0}, {0, -5, 0}, 0.0f)) << "the node's place is used";

    // The pose moves the head.
    SkeletonContext* pose = ctrl.m_SkelContext;
    ASSERT_NE(pose, nullptr);
    ASSERT_GE(pose->GetNumMatrices(), 2);
    pose->m_BonesTM[1].SetTranslationPart(Vector3(3, 0, 0));
    ASSERT_TRUE(ctrl.TraceSegment({13, 5, 0}, {13, -5, 0}, 0.0f, r));
    EXPECT_EQ(uint32_t(r.BoneId), kHead);
    EXPECT_FALSE(ctrl.TestSegment({10, 5, 0}, {10, 1, 0}, 0.0f));

    // The bone matrix is the bone's place in the skeleton, then its pose.
    Matrix4 bone;
    ASSERT_TRUE(ctrl.GetBoneMatrix(1, bone));
    ExpectPoint(bone.GetTranslation(), {3, 0.1f, 0});
    EXPECT_FALSE(ctrl.GetBoneMatrix(2, bone));
    EXPECT_EQ(uint32_t(ctrl.GetAttachCode(1)), (1u << 16) | VMF_ATTACH_CONTEXT_MARK);
}

TEST_F(NodeCollisionTest, ThickSegmentsAndPointsInsideBones)
{
    VmfNode node;
    ASSERT_TRUE(node.LoadModel(kGuard, 0));
    Put(node, At({10, 0, 0}));
    NodeSkeletonCollision ctrl;
    ASSERT_TRUE(ctrl.Init(&node.GetModel(), 0));

    // A segment passing 0.2 beside the torso touches it only with a radius above that.
    const Vector3 from(10.7f, -0.4f, -5), to(10.7f, -0.4f, 5);
    EXPECT_FALSE(ctrl.TestSegment(from, to, 0.0f));
    EXPECT_FALSE(ctrl.TestSegment(from, to, 0.15f));
    EXPECT_TRUE(ctrl.TestSegment(from, to, 0.3f));
    EXPECT_FALSE(ctrl.TestSegment({10, 0, 0}, {10, 0, 0}, 0.3f)) << "a segment of no length";
    NodeTraceResult r{};
    ASSERT_TRUE(ctrl.TraceSegment(from, to, 0.3f, r));
    EXPECT_EQ(uint32_t(r.BoneId), kTorso);
    ExpectPoint(r.Point, {10.7f, -0.4f, 0}); // nearest the bone on the segment
    ASSERT_TRUE(ctrl.TraceSegmentAll(from, to, 0.3f, r));
    EXPECT_EQ(uint32_t(r.BoneId), kTorso);

    // Points, given in a frame the matrix places.
    struct Case
    {
        Vector3 point;
        bool hit;
        uint32_t code;
    };
    const Case cases[] = {
        {{0, 2, 0}, true, kHead},       {{0.4f, -0.4f, 0.4f}, true, kTorso},
        {{0, 1, 0}, false, 0},          {{0.6f, 0, 0}, false, 0},
        {{0, 2.3f, 0}, false, 0},
    };
    const Matrix4 frame = At({5, 0, 0});
    for (const Case& c : cases)
    {
        NodeTraceResult out{};
        ASSERT_EQ(ctrl.TestPoint(c.point + Vector3(5, 0, 0), frame, out), c.hit) << c.point.x << " " << c.point.y;
        if (c.hit)
        {
            EXPECT_EQ(uint32_t(out.BoneId), c.code);
            ExpectPoint(out.Point, c.point + Vector3(10, 0, 0));
        }
    }
}

TEST_F(NodeCollisionTest, CollideModelUnderAnAxisSwapMergesTheCorners)
{
    VmfNode slab;
    ASSERT_TRUE(slab.LoadModel(kSlab, 0));
    // A small box resting into the slab's top at y = 1.5: inside the slab only when its long
    // x axis is turned onto y.
    CollisionGeomBox cube;
    InitCollisionGeom(&cube);
    cube.Size = Vector3(0.06f, 0.06f, 0.06f);
    const Matrix4 cubeAt = At({0, 1.5f, 0.52f});
    int owner = 0;
    CollisionObject other{&cube, &cubeAt, nullptr, &owner};
    CollisionContact contacts[8];
    void* surfaces[8];

    Put(slab, Matrix4::IDENTITY);
    EXPECT_EQ(slab.CollideModel(&other, 8, contacts, surfaces), 0);

    Matrix4 swap = Matrix4::IDENTITY;
    swap.SetRow(0, Vector3(0, 1, 0));
    swap.SetRow(1, Vector3(-1, 0, 0));
    Put(slab, swap);
    Box3 box;
    TransformBox(slab.m_LocalBox, swap, box);
    ExpectPoint(box.max - box.min, {1, 4, 1});

    surfaces[0] = &owner;
    ASSERT_EQ(slab.CollideModel(&other, 8, contacts, surfaces), 1) << "the cube's corners merge into one";
    EXPECT_NEAR(contacts[0].position.x, 0.0f, 0.031f);
    EXPECT_NEAR(contacts[0].position.y, 1.5f, 0.031f);
    EXPECT_NEAR(contacts[0].position.z, 0.5f, 0.011f);
    EXPECT_NEAR(std::fabs(contacts[0].normal.z), 1.0f, 1e-4f);
    EXPECT_NEAR(contacts[0].depth, 0.01f, 1e-3f);
    EXPECT_EQ(contacts[0].body1, &owner);
    EXPECT_EQ(contacts[0].body2, &slab);
    EXPECT_EQ(surfaces[0], nullptr) << "a shape without surfaces";

    slab.GetModel().EnableMesh(0, false);
    EXPECT_EQ(slab.CollideModel(&other, 8, contacts, surfaces), 0) << "a disabled mesh is not collided";
}

} // namespace
} // namespace Vesk
