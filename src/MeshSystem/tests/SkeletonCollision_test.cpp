// Skeleton collision: boxes bound to bones, placed by the bone matrices and the world matrix,
// queried by rays (ordered, closest, any) and boxes through the mesh colliders.
#include "MeshSystem/SkeletonCollision.h"

#include "Animation/Skeleton.h"
#include "Collision/Collision.h"
#include "Core/Types.h"
#include "tests/support/FatalTrap.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vesk
{
namespace
{

constexpr uint32_t kTorso = MakeFourCC('T', 'O', 'R', 'S');
constexpr uint32_t kHead = MakeFourCC('H', 'E', 'A', 'D');

// A cube of half-size h about the origin: 12 triangles facing out.
struct BoxMesh
{
    explicit BoxMesh(float h)
    {
        for (int i = 0; i < 8; ++i)
            verts.emplace_back((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
        const uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        for (const auto& q : quads)
        {
            const uint16_t triangles[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
            for (const auto& t : triangles)
            {
                uint16_t a = t[0], b = t[1], c = t[2];
                // Front faces turn their normal (b - a) x (c - a) away from the centre.
                const Vector3 n = (verts[b] - verts[a]).Cross(verts[c] - verts[a]);
                if (n.Dot(verts[a]) < 0.0f)
                    std::swap(b, c);
                faces.insert(faces.end(), {a, b, c});
            }
        }
    }
    bool Into(CollisionGeomMesh& mesh) const
    {
        return mesh.Create(int32_t(faces.size() / 3), faces.data(), int32_t(verts.size()), verts.data(), false, true, 0);
    }
    std::vector<Vector3> verts;
    std::vector<uint16_t> faces;
};

// A non-hierarchical skeleton of n bones at rest at the origin.
Skeleton* Bones(int n)
{
    auto* skeleton = new Skeleton();
    skeleton->SetNumBones(n);
    for (int i = 0; i < n; ++i)
        skeleton->SetBone(i, ("bone" + std::to_string(i)).c_str(), -1, Vector3(0, 0, 0), Quaternion::IDENTITY);
    return skeleton;
}

struct Figure
{
    Figure() : box(0.5f), skeleton(Bones(2))
    {
        EXPECT_TRUE(context.Initialize(skeleton));
        context.m_BonesTM[1].SetTranslation(Vector3(0, 0, 5)); // the head above the torso
        world.SetTranslation(Vector3(10, 0, 0));
        EXPECT_TRUE(collision.Create(skeleton, 2));
        for (const auto& [bone, code] : {std::pair{0, kTorso}, std::pair{1, kHead}})
        {
            SkeletonCollision::Entry* entry = collision.AddEntry(bone, code);
            EXPECT_NE(entry, nullptr);
            EXPECT_TRUE(box.Into(entry->Collision));
        }
        collision.m_Order[0] = 1; // the head is tested first, as the model reader orders them
        collision.m_Order[1] = 0;
        collision.m_SkeletonContext = &context;
        collision.m_WorldTransform = &world;
    }
    ~Figure()
    {
        context.ReleaseContext();
        skeleton->Release();
    }
    BoxMesh box;
    Skeleton* skeleton;
    SkeletonContext context;
    Matrix4 world;
    SkeletonCollision collision;
};

void ExpectPoint(const Vector3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

TEST(SkeletonCollision, RaysFindTheOrderedTheClosestOrAnyBone)
{
    Figure f;
    const Vector3 up(10, 0, -10), dir(0, 0, 1);
    SkeletonCollision::HitInfo hit{};
    ASSERT_TRUE(f.collision.RayTest(up, dir, 100.0f, hit, 0));
    EXPECT_EQ(hit.BoneCode, kHead);
    ExpectPoint(hit.Point, 10, 0, 4.5f);
    ASSERT_TRUE(f.collision.RayTest(up, dir, 100.0f, hit, SKELCOL_RAY_CLOSEST));
    EXPECT_EQ(hit.BoneCode, kTorso);
    ExpectPoint(hit.Point, 10, 0, -0.5f);
    hit.BoneCode = 7;
    EXPECT_TRUE(f.collision.RayTest(up, dir, 100.0f, hit, SKELCOL_RAY_ANY));
    EXPECT_EQ(hit.BoneCode, 7u); // not written
    // From the other side the head is nearer.
    ASSERT_TRUE(f.collision.RayTest(Vector3(10.2f, 0.1f, 20), Vector3(0, 0, -1), 100.0f, hit, SKELCOL_RAY_CLOSEST));
    EXPECT_EQ(hit.BoneCode, kHead);
    ExpectPoint(hit.Point, 10.2f, 0.1f, 5.5f);
    // A ray too short, or one that passes beside, hits nothing.
    for (uint32_t flags : {0u, uint32_t(SKELCOL_RAY_CLOSEST), uint32_t(SKELCOL_RAY_ANY)})
    {
        EXPECT_FALSE(f.collision.RayTest(up, dir, 5.0f, hit, flags)) << flags;
        EXPECT_FALSE(f.collision.RayTest(Vector3(0, 0, -10), dir, 100.0f, hit, flags)) << flags;
    }
    // The bone matrices place the shapes: moving the head moves its hit.
    f.context.m_BonesTM[1].SetTranslation(Vector3(0, 0, 8));
    ASSERT_TRUE(f.collision.RayTest(up, dir, 100.0f, hit, 0));
    ExpectPoint(hit.Point, 10, 0, 7.5f);
}

TEST(SkeletonCollision, BoxesFindTheFirstBoneTheyTouch)
{
    Figure f;
    const Vector3 half(0.2f, 0.2f, 0.2f);
    Matrix4 at;
    uint32_t code = 0;
    at.SetTranslation(Vector3(10, 0, 5.6f));
    ASSERT_TRUE(f.collision.BoxTest(half, at, code));
    EXPECT_EQ(code, kHead);
    at.SetTranslation(Vector3(10, 0.3f, 0));
    ASSERT_TRUE(f.collision.BoxTest(half, at, code));
    EXPECT_EQ(code, kTorso);
    at.SetTranslation(Vector3(10, 3, 0));
    code = 0;
    EXPECT_FALSE(f.collision.BoxTest(half, at, code));
    EXPECT_EQ(code, 0u);
}

TEST(SkeletonCollision, EmptyFullAndMismatchedCollisions)
{
    Skeleton* skeleton = Bones(24);
    SkeletonContext context;
    ASSERT_TRUE(context.Initialize(skeleton));
    Matrix4 world = Matrix4::IDENTITY;
    const BoxMesh box(0.5f);
    SkeletonCollision::HitInfo hit{};
    {
        // Without entries every mode is false; the closest mode marks the code invalid.
        SkeletonCollision none;
        ASSERT_TRUE(none.Create(skeleton, 4));
        none.m_SkeletonContext = &context;
        none.m_WorldTransform = &world;
        hit.BoneCode = 1;
        EXPECT_FALSE(none.RayTest(Vector3(0, 0, -5), Vector3(0, 0, 1), 10.0f, hit, 0));
        EXPECT_FALSE(none.RayTest(Vector3(0, 0, -5), Vector3(0, 0, 1), 10.0f, hit, SKELCOL_RAY_ANY));
        EXPECT_EQ(hit.BoneCode, 1u);
        EXPECT_FALSE(none.RayTest(Vector3(0, 0, -5), Vector3(0, 0, 1), 10.0f, hit, SKELCOL_RAY_CLOSEST));
        EXPECT_EQ(hit.BoneCode, VESK_INVALID);
        EXPECT_EQ(none.FindBoneByCode(kHead), int32_t(VESK_INVALID));
    }
    {
        // Room for 24 entries at most; the ordered test reaches the last of a full table.
        SkeletonCollision full;
        ASSERT_TRUE(full.Create(skeleton, 30));
        for (int i = 0; i < 24; ++i)
        {
            SkeletonCollision::Entry* entry = full.AddEntry(i, kTorso + uint32_t(i));
            ASSERT_NE(entry, nullptr) << i;
            ASSERT_TRUE(box.Into(entry->Collision));
            context.m_BonesTM[i].SetTranslation(Vector3(0, 0, 2.0f * float(i)));
            full.m_Order[i] = uint8_t(23 - i);
        }
        EXPECT_EQ(full.AddEntry(0, kHead), nullptr);
        EXPECT_EQ(full.AddEntry(24, kHead), nullptr); // not a bone of the skeleton
        full.m_SkeletonContext = &context;
        full.m_WorldTransform = &world;
        ASSERT_TRUE(full.RayTest(Vector3(0, 0, -5), Vector3(0, 0, 1), 100.0f, hit, 0));
        EXPECT_EQ(hit.BoneCode, kTorso + 23);
        ASSERT_TRUE(full.RayTest(Vector3(0, 0, -5), Vector3(0, 0, 1), 100.0f, hit, SKELCOL_RAY_CLOSEST));
        EXPECT_EQ(hit.BoneCode, kTorso);
        // A code that two entries share names the first entry's bone.
        full.m_Entries[5].BoneCode = kHead;
        full.m_Entries[9].BoneCode = kHead;
        EXPECT_EQ(full.FindBoneByCode(kHead), 5);

        // A context of a smaller skeleton has no matrix for most bones: those entries are left out.
        Skeleton* small = Bones(1);
        SkeletonContext smallContext;
        ASSERT_TRUE(smallContext.Initialize(small));
        full.m_SkeletonContext = &smallContext;
        ASSERT_TRUE(full.RayTest(Vector3(0, 0, -5), Vector3(0, 0, 1), 100.0f, hit, 0));
        EXPECT_EQ(hit.BoneCode, kTorso);
        smallContext.ReleaseContext();
        small->Release();

        full.m_SkeletonContext = nullptr;
        EXPECT_FATAL(full.RayTest(Vector3(0, 0, -5), Vector3(0, 0, 1), 100.0f, hit, 0),
                     "m_SkeletonContext && m_WorldTransform");
    }
    context.ReleaseContext();
    skeleton->Release();
}

} // namespace
} // namespace Vesk
