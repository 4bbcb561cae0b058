// The bone cloth transformer on a spring cloth and a skeleton made bone by bone: which bones bind
// to which vertices (the distance limit, ties, the fixed and x-turn names in any letter case, the
// entry limit), identity at rest, the bones following a moved cloth, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Animation/Skeleton.h"
#include "support/LogLines.h"
#include "TerrainWorld/BoneClothTransformer.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "world/ClothWriters.h"

namespace Vesk
{
namespace
{

using RenderVertex = NodeClothController::RenderVertex;

class Cloth : public NodeSpringClothController
{
public:
    RenderVertex& Render(uint32_t i) { return m_RenderVertexes[i]; }
};

// A 3 x 3 grid, 1 apart: x 0..2, y 0..-2.
void MakeGrid(Cloth& cloth)
{
    const worldfile::ClothMeshDesc desc = worldfile::ClothGrid(3, 3, 2.0f, 2.0f, 1.0f);
    std::vector<RenderVertex> v;
    std::vector<uint16_t> idx;
    for (const auto& d : desc.vertices)
    {
        RenderVertex r{};
        for (int32_t a = 0; a < 3; ++a)
        {
            r.Position[a] = d.position[size_t(a)];
            r.Normal[a] = d.normal[size_t(a)];
            r.Tangent[a] = d.tangent[size_t(a)];
        }
        r.U = d.u;
        r.V = d.v;
        v.push_back(r);
    }
    for (const auto& t : desc.triangles)
        idx.insert(idx.end(), t.index.begin(), t.index.end());
    ASSERT_TRUE(cloth.Create(1.0f, v.data(), 9, idx.data(), uint32_t(idx.size())));
}

struct BoneAt
{
    const char* name;
    Vector3 position;
};

struct Rig
{
    explicit Rig(const std::vector<BoneAt>& bones) : skeleton(new Skeleton())
    {
        skeleton->SetNumBones(int32_t(bones.size()));
        for (size_t i = 0; i < bones.size(); ++i)
            skeleton->SetBone(int32_t(i), bones[i].name, -1, bones[i].position, Quaternion::IDENTITY);
        EXPECT_TRUE(context.Initialize(skeleton));
    }
    ~Rig()
    {
        context.ReleaseContext();
        skeleton->Release();
    }
    Skeleton* skeleton;
    SkeletonContext context;
};

void ExpectIdentity(const Matrix4& m)
{
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << r << c;
}

TEST(BoneClothTransformer, BonesBindToTheNearestVertexWithinTen)
{
    Cloth cloth;
    MakeGrid(cloth);
    Rig rig({{"A", Vector3(2, 0, 0)},
             {"AtTen", Vector3(0, 0, 10)},
             {"PastTen", Vector3(0, 0, 10.01f)},
             {"Tie", Vector3(0.5f, -1, 0)},
             {"cloth_FIXEDbone", Vector3(2, -2, 0)},
             {"CLOTH_XASIXROTATE", Vector3(1, -2, 0.5f)}});
    BoneClothTransformer t;
    ASSERT_TRUE(t.Init(&cloth, &rig.context, nullptr, -1));
    struct Case
    {
        uint16_t bone, vertex;
        uint32_t flags;
    };
    const Case expected[] = {{0, 2, 0}, {1, 0, 0}, {3, 3, 0}, {4, 8, BoneClothTransformer::ENTRY_FIXED},
                             {5, 7, BoneClothTransformer::ENTRY_X_ROTATE}};
    ASSERT_EQ(t.GetNumEntries(), 5);
    for (int32_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.GetEntry(i).BoneIndex, expected[i].bone);
        EXPECT_EQ(t.GetEntry(i).VertexIndex, expected[i].vertex) << "the lower index on ties";
        EXPECT_EQ(t.GetEntry(i).Flags, expected[i].flags);
    }
    int32_t indices[8] = {};
    EXPECT_EQ(t.GetBoneIndices(indices, 2), 2);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(t.GetBoneIndices(indices, 8), 5);

    // Named bones: an exact name binds, another letter case finds nothing.
    EXPECT_EQ(t.FindBone("Tie"), 3);
    EXPECT_EQ(t.FindBone("tie"), -1);
    const BoneClothTransformer::BoneDesc named[] = {{"tie"}, {"Tie"}};
    test::LogLines log;
    ASSERT_TRUE(t.Init(&cloth, &rig.context, named, 2));
    ASSERT_EQ(t.GetNumEntries(), 1);
    EXPECT_EQ(t.GetEntry(0).BoneIndex, 3);
    EXPECT_TRUE(log.Contains("WARNING: Cloth: the model's skeleton has no bone <tie>"));
}

TEST(BoneClothTransformer, AtRestEveryBoneKeepsTheIdentityAndMovedItFollowsItsVertex)
{
    Cloth cloth;
    MakeGrid(cloth);
    Rig rig({{"A", Vector3(0.1f, -0.9f, 0)}, {"Cloth_FixedBone", Vector3(2, 0, 0)}, {"Cloth_XAsixRotate", Vector3(1, -2, 0)}});
    BoneClothTransformer t;
    ASSERT_TRUE(t.Init(&cloth, &rig.context, nullptr, -1));
    ASSERT_EQ(t.GetNumEntries(), 3);
    t.ComputeBoneTransforms();
    for (int32_t i = 0; i < 3; ++i)
        ExpectIdentity(t.GetEntry(i).Result);

    // Vertex 3 moved and turned a quarter about z; vertex 7 turned about x and about y.
    RenderVertex& v3 = cloth.Render(3);
    v3.Position[0] += 0.5f;
    v3.Tangent[0] = 0, v3.Tangent[1] = 1, v3.Tangent[2] = 0;
    RenderVertex& v7 = cloth.Render(7);
    v7.Normal[0] = 0, v7.Normal[1] = -1, v7.Normal[2] = 0; // a quarter about x
    t.ApplyBoneTransforms(true);
    const BoneClothTransformer::Entry& moved = t.GetEntry(0);
    Matrix4 frame;
    moved.RestFrame.Multiply(moved.Result, frame);
    EXPECT_NEAR(frame.m[3][0], 0.5f, 1e-5f) << "rest frame x result = current frame";
    EXPECT_NEAR(frame.m[0][1], 1.0f, 1e-5f);
    ExpectIdentity(t.GetEntry(1).Result);
    const Matrix4& turn = t.GetEntry(2).Result;
    EXPECT_NEAR(turn.m[0][0], 1.0f, 1e-4f) << "only the turn about x is kept";
    EXPECT_NEAR(std::fabs(turn.m[1][2]), 1.0f, 1e-4f);
    // It turns about the bone's rest position: the rest matrix times the result keeps it there.
    Matrix4 o;
    rig.skeleton->GetBone(2)->m_RestMatrix.Multiply(turn, o);
    EXPECT_NEAR((o.GetTranslation() - Vector3(1, -2, 0)).GetLength(), 0.0f, 1e-4f);
    EXPECT_GT(turn.GetTranslation().GetLength(), 0.5f) << "which takes a translation of its own";
    // The bone matrices got the results.
    EXPECT_NEAR(rig.context.m_BonesTM[0].m[3][0], moved.Result.m[3][0], 1e-6f);
    ExpectIdentity(rig.context.m_BonesTM[1]);
}

TEST(BoneClothTransformer, RefusalsAndTheEntryLimit)
{
    Cloth cloth;
    MakeGrid(cloth);
    Rig rig({{"A", Vector3(0, 0, 0)}});
    BoneClothTransformer t;
    EXPECT_FALSE(t.Init(nullptr, &rig.context, nullptr, -1));
    SkeletonContext bare;
    test::LogLines log;
    EXPECT_FALSE(t.Init(&cloth, &bare, nullptr, -1));
    EXPECT_TRUE(log.Contains("WARNING: Can't find skeleton at cloth model"));
    Cloth empty;
    EXPECT_FALSE(t.Init(&empty, &rig.context, nullptr, -1));
    EXPECT_EQ(t.GetNumEntries(), 0);
    t.ApplyBoneTransforms(true); // writes nothing

    std::vector<std::string> names;
    std::vector<BoneAt> many;
    for (int32_t i = 0; i < 40; ++i)
        names.push_back("B" + std::to_string(i));
    for (int32_t i = 0; i < 40; ++i)
        many.push_back({names[size_t(i)].c_str(), Vector3(0, 0, float(i) * 0.1f)});
    Rig big(many);
    ASSERT_TRUE(t.Init(&cloth, &big.context, nullptr, -1));
    EXPECT_EQ(t.GetNumEntries(), BoneClothTransformer::MAX_BONES);
    EXPECT_TRUE(log.Contains("WARNING: Cloth: 32 bones follow the cloth; <B32> and the bones after it do not"));
}

TEST(BoneClothTransformer, EntriesPastAReloadedClothOrSkeletonAreSkipped)
{
    Cloth cloth;
    MakeGrid(cloth);
    Rig rig({{"Near", Vector3(0, 0, 0)}, {"Far", Vector3(2, -2, 0)}});
    BoneClothTransformer t;
    ASSERT_TRUE(t.Init(&cloth, &rig.context, nullptr, -1));
    ASSERT_EQ(t.GetNumEntries(), 2);
    ASSERT_EQ(t.GetEntry(1).VertexIndex, 8);

    // The cloth reloaded with four vertices: the far bone's vertex is gone.
    const RenderVertex four[4] = {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0},
                                  {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 0},
                                  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 0, 1},
                                  {{1.5f, -1, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1}};
    const uint16_t idx[6] = {0, 2, 1, 1, 2, 3};
    ASSERT_TRUE(cloth.Create(1.0f, four, 4, idx, 6));
    cloth.Render(0).Position[0] = 0.25f;
    t.ApplyBoneTransforms(true);
    EXPECT_NEAR(t.GetEntry(0).Result.m[3][0], 0.25f, 1e-5f) << "the near bone still follows";
    ExpectIdentity(t.GetEntry(1).Result);
    ExpectIdentity(rig.context.m_BonesTM[1]);

    // The skeleton reloaded with one bone: the far entry names no bone and writes nothing.
    Skeleton* one = new Skeleton();
    one->SetNumBones(1);
    one->SetBone(0, "Near", -1, Vector3(0, 0, 0), Quaternion::IDENTITY);
    rig.context.ReleaseContext();
    ASSERT_TRUE(rig.context.Initialize(one));
    cloth.Render(0).Position[0] = 0.5f;
    t.ApplyBoneTransforms(true);
    EXPECT_NEAR(rig.context.m_BonesTM[0].m[3][0], 0.5f, 1e-5f);
    EXPECT_EQ(rig.context.GetNumMatrices(), 1);
    rig.context.ReleaseContext();
    one->Release();
    ASSERT_TRUE(rig.context.Initialize(rig.skeleton));
}

} // namespace
} // namespace Vesk
