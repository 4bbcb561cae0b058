// Skeletons: a chain posed against matrices worked by hand, shared loading by name, damaged
// files, blending, hints, skeleton sets with reference skeletons, bone parameters and skinning.
#include "Animation/Skeleton.h"

#include "Animation/tests/MeshTestSupport.h"
#include "mesh/MeshDemo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk
{
namespace
{

using test::Bytes;
using writers::BoneDesc;
using writers::SkeletonDesc;

// The stored quaternion of a turn by a about z: the engine turns by its transposed matrix.
std::array<float, 4> StoredZ(float a)
{
    return {0.0f, 0.0f, -std::sin(a * 0.5f), std::cos(a * 0.5f)};
}

constexpr float kHalfPi = 1.57079633f;

// Root at (1, 0, 0) moving to (1, 0, 3) over 10 frames; Upper 2 above it, turned 90 degrees
// about z at rest and 180 at frame 10; Lower 1 above Upper; Tip (2, 0, 1) from Upper, without
// curves.
SkeletonDesc Chain(bool hierarchical)
{
    SkeletonDesc s;
    s.hierarchical = hierarchical;
    BoneDesc root{"Root", {1, 0, 0}, {0, 0, 0, 1}, -1, {{0, 1, 0, 0}, {10, 1, 0, 3}}, {{0, 0, 0, 0, 1}}};
    const auto r90 = StoredZ(kHalfPi), r180 = StoredZ(2.0f * kHalfPi);
    BoneDesc upper{"Upper",
                   {0, 2, 0},
                   r90,
                   0,
                   {{0, 0, 2, 0}},
                   {{0, r90[0], r90[1], r90[2], r90[3]}, {10, r180[0], r180[1], r180[2], r180[3]}}};
    BoneDesc lower{"Lower", {0, 1, 0}, {0, 0, 0, 1}, 1, {{0, 0, 1, 0}}, {{0, 0, 0, 0, 1}}};
    BoneDesc tip{"Tip", {2, 0, 1}, {0, 0, 0, 1}, 1, {}, {}};
    s.bones = {root, upper, lower, tip};
    return s;
}

// A turn by a about z with the translation, as a row-vector matrix.
Matrix4 ZTurn(float a, float x, float y, float z)
{
    Matrix4 m;
    m.SetRotationZ(a);
    m.SetTranslationPart(Vector3(x, y, z));
    return m;
}

void ExpectNear(const Matrix4& actual, const Matrix4& expected, const char* what)
{
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], 1e-3f) << what << " [" << i << "][" << j << "]";
    }
}

// The skeleton file under the name, loaded; released by the test.
struct LoadedFile
{
    LoadedFile(const std::string& name, const Bytes& bytes)
        : file(name, bytes), skeleton(Skeleton::LoadSkeleton(name.c_str()))
    {
    }
    ~LoadedFile()
    {
        if (skeleton != nullptr)
            skeleton->Release();
    }
    test::MemoryFile file;
    Skeleton* skeleton;
};

TEST(Skeleton, PosesAChainAgainstMatricesWorkedByHand)
{
    LoadedFile chain("chain.skel", writers::SkeletonFile(Chain(true)));
    Skeleton* s = chain.skeleton;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetNumBones(), 4);
    EXPECT_EQ(s->GetNumAnimations(), 6);
    EXPECT_EQ(s->CountCurves(), 6);
    // Rest matrices chain through the parents.
    ExpectNear(s->GetBone(1)->m_RestMatrix, ZTurn(kHalfPi, 1, 2, 0), "rest 1");
    ExpectNear(s->GetBone(2)->m_RestMatrix, ZTurn(kHalfPi, 0, 2, 0), "rest 2");
    ExpectNear(s->GetBone(3)->m_RestMatrix, ZTurn(kHalfPi, 1, 4, 1), "rest 3");

    SkeletonContext context;
    ASSERT_TRUE(context.Initialize(s));
    ASSERT_EQ(context.GetNumMatrices(), 4);
    context.Animate(10.0f);
    ExpectNear(context.m_BonesTM[0], ZTurn(0, 0, 0, 3), "bone 0");
    ExpectNear(context.m_BonesTM[1], ZTurn(kHalfPi, 3, 1, 3), "bone 1");
    ExpectNear(context.m_BonesTM[2], ZTurn(kHalfPi, 3, 1, 3), "bone 2");
    // A bone without curves takes its bone matrix from its parent's current matrix.
    ExpectNear(context.m_BonesTM[3], ZTurn(kHalfPi, 5, 1, 2), "bone 3");
    // At rest the animated bones' matrices are the identity.
    context.Animate(0.0f);
    for (int b = 0; b < 3; ++b)
        ExpectNear(context.m_BonesTM[b], Matrix4::IDENTITY, "rest pose");
    ExpectNear(context.m_BonesTM[3], ZTurn(0, 0, -2, -1), "bone 3 at rest");
    // The posed bone origins: the rest origin through the bone matrix lands on the current one.
    context.Animate(5.0f);
    const Vector3 origin = context.m_BonesTM[1].TransformPoint(s->GetBone(1)->m_RestMatrix.GetTranslation());
    EXPECT_NEAR(origin.x, 1.0f, 1e-4f);
    EXPECT_NEAR(origin.y, 2.0f, 1e-4f);
    EXPECT_NEAR(origin.z, 1.5f, 1e-4f);
}

TEST(Skeleton, NonHierarchicalBonesKeepTheirOwnTransforms)
{
    LoadedFile chain("flat.skel", writers::SkeletonFile(Chain(false)));
    Skeleton* s = chain.skeleton;
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsHierarchical());
    EXPECT_EQ(s->GetBone(1)->m_Parent, nullptr);
    EXPECT_EQ(s->GetBone(1)->m_ParentID, 0);
    ExpectNear(s->GetBone(1)->m_RestMatrix, ZTurn(kHalfPi, 0, 2, 0), "rest 1");
    SkeletonContext context;
    ASSERT_TRUE(context.Initialize(s));
    context.Animate(10.0f);
    ExpectNear(context.m_BonesTM[1], ZTurn(kHalfPi, 2, 2, 0), "bone 1");
}

TEST(Skeleton, LoadsOnceByNameAndFoldsOnlyAsciiLetters)
{
    SkeletonDesc desc = Chain(true);
    desc.bones[2].name = std::string(32, 'n');
    desc.bones[3].name = "\xC4pfel";
    desc.bones[2].rotationKeys = {{0, 0.1f, -0.2f, 0.3f, 0.9f}};
    test::MemoryFile file("Shared.skel", writers::SkeletonFile(desc));
    Skeleton* a = Skeleton::LoadSkeleton("Shared.skel");
    ASSERT_NE(a, nullptr);
    Skeleton* b = Skeleton::LoadSkeleton("Shared.skel");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(Skeleton::FindLoaded("SHARED.SKEL"), a);
    EXPECT_EQ(a->FindBone("uPPER"), 1);
    EXPECT_EQ(std::string(a->GetBone(2)->m_Name), std::string(31, 'n'));
    EXPECT_EQ(a->FindBone("\xC4PFEL"), 3);
    EXPECT_EQ(a->FindBone("\xE4pfel"), -1); // bytes above 127 are not letters to fold
    // Rotation keys keep their components in order, packed.
    const AnimCurve::QuatKey& key = a->GetBone(2)->m_RotationCurve->GetQuatKeys()[0];
    const float components[4] = {0.1f, -0.2f, 0.3f, 0.9f};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(key.Q[c], AnimCurve::PackComponent(components[c])) << c;
    EXPECT_EQ(b->Release(), 0);
    EXPECT_EQ(a->Release(), -1);
    EXPECT_EQ(Skeleton::FindLoaded("Shared.skel"), nullptr);
}

Bytes WithBody(const Bytes& body)
{
    writers::ByteWriter w;
    w.Chunk("SKEL", body);
    return w.Get();
}

TEST(Skeleton, RefusesDamagedFiles)
{
    const Bytes good = writers::SkeletonFile(Chain(true));
    // Every cut of the file fails (the cut file is all the library has).
    for (size_t cut = 1; cut < good.size(); ++cut)
    {
        test::LogLines log;
        test::MemoryFile file("cut.skel", Bytes(good.begin(), good.begin() + long(cut)));
        EXPECT_EQ(Skeleton::LoadSkeleton("cut.skel"), nullptr) << cut;
        EXPECT_TRUE(log.Contains("WARNING: Failed to load skeleton <cut.skel>")) << cut;
    }
    writers::ByteWriter longName;
    longName.U32(1);
    longName.U32(1);
    for (int i = 0; i < 60; ++i)
        longName.U8('a'); // no terminator before the body ends

    auto patched = [&good](size_t offset, uint32_t value) { return test::Patched(good, offset, value); };
    // Offsets in the file: 8 bone count; the first bone: name "Root" at 16 (5 bytes), position,
    // rotation, parent at 49, position key count at 53, two keys, rotation key count at 89.
    const test::DamagedFile kCases[] = {
        {"magic", patched(0, 0x4C454B54), "WARNING: File is not skeleton file <bad.skel>"},
        {"body past the file", patched(4, uint32_t(good.size())), "is shorter than its body"},
        {"bone count", patched(8, 0x7FFFFFFF), "names 2147483647 bones"},
        {"more bones than the body holds", patched(8, 5), "damaged at bone 4"},
        {"negative position keys", patched(53, 0xFFFFFFFF), "(position keys)"},
        {"position keys past the body", patched(53, 1000), "(position keys)"},
        {"rotation keys past the body", patched(89, 0x10000000), "(rotation keys)"},
        {"name without end", WithBody(longName.Get()), "(name without end)"},
    };
    for (const auto& c : kCases)
    {
        test::LogLines log;
        test::MemoryFile file("bad.skel", c.file);
        EXPECT_EQ(Skeleton::LoadSkeleton("bad.skel"), nullptr) << c.what;
        EXPECT_TRUE(log.Contains(c.warning)) << c.what << "\n" << test::All(log);
        EXPECT_TRUE(log.Contains("WARNING: Failed to load skeleton <bad.skel>")) << c.what;
        test::WriteSeed("mesh_skel", std::string("bad_") + c.what, c.file);
    }
    // A parent that does not come before its bone is warned about; the bone becomes a root.
    {
        test::LogLines log;
        LoadedFile late("late.skel", patched(49, 2));
        ASSERT_NE(late.skeleton, nullptr);
        EXPECT_TRUE(log.Contains("names parent 2, which is not an earlier bone"));
        EXPECT_EQ(late.skeleton->GetBone(0)->m_ParentID, -1);
        EXPECT_EQ(late.skeleton->GetBone(0)->m_Parent, nullptr);
    }
    // An empty body is an empty skeleton; a long bone name is cut with a warning.
    {
        LoadedFile empty("empty.skel", WithBody({}));
        ASSERT_NE(empty.skeleton, nullptr);
        EXPECT_EQ(empty.skeleton->GetNumBones(), 0);
        // A context binds to it without matrices.
        SkeletonContext context;
        EXPECT_TRUE(context.Initialize(empty.skeleton));
        EXPECT_EQ(context.m_Skeleton, empty.skeleton);
        EXPECT_EQ(context.m_BonesTM, nullptr);
        test::LogLines log;
        SkeletonDesc desc = Chain(true);
        desc.bones[0].name = std::string(40, 'x');
        LoadedFile named("named.skel", writers::SkeletonFile(desc));
        ASSERT_NE(named.skeleton, nullptr);
        EXPECT_TRUE(log.Contains("WARNING: Bone name of 40 characters"));
        EXPECT_EQ(std::string(named.skeleton->GetBone(0)->m_Name), std::string(31, 'x'));
    }
    test::WriteSeed("mesh_skel", "chain", good);
    test::WriteSeed("mesh_skel", "figure", writers::SkeletonFile(writers::DemoFigure()));
}

// One bone moving from the origin to (8, 0, 0) and turning 90 degrees about z over 10 frames.
SkeletonDesc Mover()
{
    const auto r90 = StoredZ(kHalfPi);
    SkeletonDesc s;
    s.bones = {BoneDesc{"Mover",
                        {0, 0, 0},
                        {0, 0, 0, 1},
                        -1,
                        {{0, 0, 0, 0}, {10, 8, 0, 0}},
                        {{0, 0, 0, 0, 1}, {10, r90[0], r90[1], r90[2], r90[3]}}}};
    return s;
}

TEST(Skeleton, BlendsWeightedSamplesIntoTheCurrentPose)
{
    LoadedFile mover("mover.skel", writers::SkeletonFile(Mover()));
    ASSERT_NE(mover.skeleton, nullptr);
    SkeletonContext context;
    ASSERT_TRUE(context.Initialize(mover.skeleton));
    const struct
    {
        float first, second, fraction;
    } kCases[] = {{1.0f, 1.0f, 0.5f}, {3.0f, 1.0f, 0.25f}, {1.0f, 3.0f, 0.75f}};
    for (const auto& c : kCases)
    {
        context.ResetBlend();
        context.AnimateBlended(0.0f, c.first);
        context.AnimateBlended(10.0f, c.second);
        context.UpdateFromCurrentPose();
        const Skeleton::Bone& bone = *mover.skeleton->GetBone(0);
        EXPECT_FLOAT_EQ(bone.m_BlendWeight, c.first + c.second);
        EXPECT_NEAR(bone.m_Position.x, 8.0f * c.fraction, 1e-5f) << c.first << "+" << c.second;
        ExpectNear(context.m_BonesTM[0], ZTurn(kHalfPi * c.fraction, 8.0f * c.fraction, 0, 0), "blend");
    }
}

TEST(Skeleton, HintsGiveThePlainPoseForwardAndBackward)
{
    LoadedFile figure("figure.skel", writers::SkeletonFile(writers::DemoFigure()));
    Skeleton* s = figure.skeleton;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetNumBones(), 30);
    for (int32_t i = 0; i < s->GetNumBones(); ++i)
        EXPECT_LT(s->GetBone(i)->m_ParentID, i);
    SkeletonContext plain, hinted;
    ASSERT_TRUE(plain.Initialize(s));
    ASSERT_TRUE(hinted.Initialize(s));
    std::vector<uint16_t> hints(size_t(s->CountCurves()), 0xFFFF);
    std::vector<float> times;
    for (float t = -1.0f; t < 26.0f; t += 0.35f)
        times.push_back(t);
    for (float t = 26.0f; t > -1.0f; t -= 1.7f)
        times.push_back(t);
    for (float t : times)
    {
        hinted.AnimateWithHints(t, hints.data());
        plain.Animate(t);
        for (int32_t b = 0; b < s->GetNumBones(); ++b)
        {
            EXPECT_EQ(hinted.m_BonesTM[b], plain.m_BonesTM[b]) << "time " << t << " bone " << b;
            EXPECT_FALSE(std::isnan(plain.m_BonesTM[b].m[3][1]));
        }
    }
}

TEST(Skeleton, SetsRenameAndShareCurvesThroughReferences)
{
    test::LogLines log;
    SkeletonDesc bare = Chain(true);
    for (BoneDesc& bone : bare.bones)
    {
        bone.positionKeys.clear();
        bone.rotationKeys.clear();
    }
    bare.bones[0].positionKeys = {{0, 5, 5, 5}}; // its own curve, until a reference stands in
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("skeleton", "setchain.skel")->NewKey("setname")->AddString("chain");
    root.NewBlock("Skeleton", "setcopy.skel"); // the block name is compared exactly
    root.NewBlock("skeleton", "missing.skel");
    VScriptSave::Block* copy = root.NewBlock("skeleton", "setcopy.skel");
    copy->NewKey("setref")->AddString("CHAIN");
    copy->NewKey("setname")->AddInt(3); // not a name: ignored
    root.NewBlock("skeleton", "setlone.skel")->NewKey("setref")->AddString("nothing");
    test::MemoryFile chainFile("setchain.skel", writers::SkeletonFile(Chain(true)));
    test::MemoryFile copyFile("setcopy.skel", writers::SkeletonFile(bare));
    test::MemoryFile loneFile("setlone.skel", writers::SkeletonFile(bare));
    test::MemoryFile setFile("set.veskvs", writers::VScriptFile(root));

    Skeleton* loaded[4] = {};
    EXPECT_EQ(Skeleton::LoadSkeletonSet("set.veskvs", loaded, 0), 0);
    ASSERT_EQ(Skeleton::LoadSkeletonSet("set.veskvs", loaded, 4), 3);
    Skeleton* chain = loaded[0];
    Skeleton* shared = loaded[1];
    Skeleton* lone = loaded[2];
    EXPECT_STREQ(chain->GetName(), "chain");
    EXPECT_STREQ(shared->GetName(), "setcopy.skel");
    EXPECT_EQ(shared->GetReferenceSkeleton(), chain);
    EXPECT_EQ(chain->GetRefCount(), 1);
    for (int32_t b = 0; b < 4; ++b)
    {
        EXPECT_EQ(shared->GetBone(b)->m_PositionCurve, chain->GetBone(b)->m_PositionCurve) << b;
        EXPECT_EQ(shared->GetBone(b)->m_RotationCurve, chain->GetBone(b)->m_RotationCurve) << b;
    }
    EXPECT_TRUE(log.Contains("WARNING: Reference skeleton not found <nothing>.."));
    EXPECT_TRUE(log.Contains("WARNING: Failed to load skeleton <missing.skel>"));
    EXPECT_EQ(lone->GetReferenceSkeleton(), nullptr);
    EXPECT_NE(lone->GetBone(0)->m_PositionCurve, nullptr); // its own curve

    // Dropping the reference gives the bones their own curves back; a skeleton is not its own.
    shared->SetReferenceSkeleton(nullptr);
    EXPECT_EQ(chain->GetRefCount(), 0);
    EXPECT_NE(shared->GetBone(0)->m_PositionCurve, chain->GetBone(0)->m_PositionCurve);
    EXPECT_NE(shared->GetBone(0)->m_PositionCurve, nullptr);
    EXPECT_EQ(shared->GetBone(1)->m_RotationCurve, nullptr);
    shared->SetReferenceSkeleton(shared);
    EXPECT_EQ(shared->GetReferenceSkeleton(), nullptr);
    EXPECT_TRUE(log.Contains("can't be its own reference"));

    // Capacity bounds what is stored. The renamed skeleton is no longer found by its path, so
    // its file loads again.
    Skeleton* one[1] = {};
    EXPECT_EQ(Skeleton::LoadSkeletonSet("set.veskvs", one, 1), 1);
    EXPECT_NE(one[0], chain);
    EXPECT_STREQ(one[0]->GetName(), "chain");
    one[0]->Release();
    for (Skeleton* s : {lone, shared, chain})
        s->Release();
    EXPECT_EQ(Skeleton::FindLoaded("chain"), nullptr);
    Bytes seed = {1};
    const Bytes set = writers::VScriptFile(root);
    seed.insert(seed.end(), set.begin(), set.end());
    test::WriteSeed("mesh_config", "set", seed);
}

TEST(Skeleton, ReadsBoneLevelsFromItsParameterFile)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("root")->AddInt(1);
    root.NewKey("Upper")->AddInt(2);
    root.NewKey("Lower")->AddString("deep"); // not a level: warned about, ignored
    root.NewKey("Tip")->AddInt(300);
    root.NewKey("Elsewhere")->AddInt(4);
    test::MemoryFile params("params.veskvs", writers::VScriptFile(root));
    LoadedFile chain("params.skel", writers::SkeletonFile(Chain(true)));
    Skeleton* s = chain.skeleton;
    ASSERT_NE(s, nullptr);
    test::LogLines log;
    EXPECT_TRUE(s->LoadBoneParameters(nullptr)); // the skeleton's name with ".veskvs"
    EXPECT_TRUE(s->AreParametersLoaded());
    const uint8_t levels[] = {1, 2, 0, 255};
    for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(s->GetBone(b)->m_Level, levels[b]) << b;
    EXPECT_TRUE(log.Contains("WARNING: Key <Lower>"));
    EXPECT_FALSE(s->LoadBoneParameters("nowhere.veskvs"));
    Bytes seed = {2};
    const Bytes image = writers::VScriptFile(root);
    seed.insert(seed.end(), image.begin(), image.end());
    test::WriteSeed("mesh_config", "bones", seed);
}

TEST(Skeleton, SkinsVerticesByWeightedBoneMatrices)
{
    Matrix4 bones[2];
    bones[0].SetTranslation(Vector3(1, 0, 0));
    bones[1] = ZTurn(kHalfPi, 0, 0, 2);
    const Vector3 positions[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const Vector3 normals[3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    const float uv[6] = {0.25f, 0.5f, 0, 0, 1, 1};
    const SkinWeights weights[3] = {{{0.25f, 0.75f, 0.0f}, {0, 1, 0, 0}},
                                    {{0.5f, 0.5f, 0.0f}, {0, 9, 0, 0}}, // bone 9 does not exist
                                    {{-1.0f, 1.0f, 0.0f}, {0, 1, 0, 0}}};
    SkinnedVertex out[3];
    SkinVertices(bones, 2, 2, positions, normals, uv, weights, 3, out);
    // p B0 = (2, 1, 1); p B1 = (-1, 1, 3); n B1 = (-1, 0, 0).
    EXPECT_NEAR(out[0].Position[0], 0.25f * 2 + 0.75f * -1, 1e-6f);
    EXPECT_NEAR(out[0].Position[1], 1.0f, 1e-6f);
    EXPECT_NEAR(out[0].Position[2], 0.25f * 1 + 0.75f * 3, 1e-6f);
    EXPECT_NEAR(out[0].Normal[0], 5.5f * 0.75f * -1, 1e-5f);
    EXPECT_NEAR(out[0].Normal[1], 5.5f * 0.25f, 1e-5f);
    EXPECT_EQ(out[0].TexCoord[0], 0.25f);
    EXPECT_EQ(out[0].TexCoord[1], 0.5f);
    EXPECT_NEAR(out[1].Position[0], 1.0f, 1e-6f); // only the weight of bone 0
    EXPECT_NEAR(out[2].Position[2], 3.0f, 1e-6f); // the negative weight is left out
    // One bone per vertex reads only the first weight.
    SkinVertices(bones, 2, 1, positions, normals, uv, weights, 1, out);
    EXPECT_NEAR(out[0].Position[0], 0.5f, 1e-6f);
}

// After a few bones turn, rebuilding those bones and the ones below them gives the very matrices
// of the whole pass; bones elsewhere keep theirs, and indices outside the skeleton are left out.
TEST(Skeleton, RebuildsOnlyTheTurnedBonesAndTheirChildren)
{
    LoadedFile figure("figure.skel", writers::SkeletonFile(writers::DemoFigure()));
    Skeleton* s = figure.skeleton;
    ASSERT_NE(s, nullptr);
    SkeletonContext context;
    ASSERT_TRUE(context.Initialize(s));
    context.Animate(0.4f);
    const int32_t n = context.GetNumMatrices();
    const int32_t chest = s->FindBone("chest"), neck = s->FindBone("neck"), thigh = s->FindBone("l_thigh");
    const int32_t hand = s->FindBone("r_hand"), pelvis = s->FindBone("pelvis");
    ASSERT_TRUE(chest > 0 && neck > chest && thigh > neck && hand > chest);
    auto snapshot = [&](std::vector<Matrix4>& bones, std::vector<Matrix4>& skin)
    {
        bones.clear();
        skin.clear();
        for (int32_t i = 0; i < n; ++i)
        {
            bones.push_back(s->GetBone(i)->m_Matrix);
            skin.push_back(context.m_BonesTM[i]);
        }
    };
    auto same = [](const Matrix4& a, const Matrix4& b) { return std::memcmp(&a, &b, sizeof(Matrix4)) == 0; };
    std::vector<Matrix4> before, beforeSkin, part, partSkin, whole, wholeSkin;
    snapshot(before, beforeSkin);

    // Out-of-range indices alone change nothing.
    const int32_t outside[] = {-1, n, 300};
    context.UpdateFromCurrentPose(outside, 3);
    snapshot(part, partSkin);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_TRUE(same(part[size_t(i)], before[size_t(i)]) &&
                    same(partSkin[size_t(i)], beforeSkin[size_t(i)]))
            << i;

    Quaternion turn;
    turn.SetAxisAngle(0.3f, Vector3(1.0f, 0.0f, 0.0f));
    s->GetBone(chest)->m_Rotation = turn * s->GetBone(chest)->m_Rotation;
    s->GetBone(neck)->m_Rotation = turn * s->GetBone(neck)->m_Rotation;
    const int32_t turned[] = {neck, chest, -1};
    context.UpdateFromCurrentPose(turned, 3);
    snapshot(part, partSkin);
    context.UpdateFromCurrentPose();
    snapshot(whole, wholeSkin);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_TRUE(same(part[size_t(i)], whole[size_t(i)]) &&
                    same(partSkin[size_t(i)], wholeSkin[size_t(i)]))
            << s->GetBone(i)->m_Name;
    EXPECT_FALSE(same(part[size_t(hand)], before[size_t(hand)])); // below the chest: built again
    EXPECT_TRUE(same(part[size_t(thigh)], before[size_t(thigh)]));

    // A bone that turned without being named keeps the matrix of the last update.
    s->GetBone(thigh)->m_Rotation = turn * s->GetBone(thigh)->m_Rotation;
    const int32_t pelvisOnly[] = {pelvis};
    const Matrix4 thighBefore = s->GetBone(thigh)->m_Matrix;
    context.UpdateFromCurrentPose(turned, 2);
    EXPECT_TRUE(same(s->GetBone(thigh)->m_Matrix, thighBefore));
    // Named through its parent, it is built again.
    context.UpdateFromCurrentPose(pelvisOnly, 1);
    EXPECT_FALSE(same(s->GetBone(thigh)->m_Matrix, thighBefore));
}

// A bone's frame read ahead of the whole pass: the bone and the bones above it get the matrices
// the whole pass gives them, the skinning matrices and every other bone are left as they were.
TEST(Skeleton, BuildsABoneAndItsAncestorsAheadOfTheWholePass)
{
    LoadedFile figure("figure.skel", writers::SkeletonFile(writers::DemoFigure()));
    Skeleton* s = figure.skeleton;
    ASSERT_NE(s, nullptr);
    SkeletonContext context;
    ASSERT_TRUE(context.Initialize(s));
    context.Animate(0.2f);
    const int32_t n = context.GetNumMatrices();
    const int32_t chest = s->FindBone("chest");
    ASSERT_GT(chest, 0);
    auto same = [](const Matrix4& a, const Matrix4& b) { return std::memcmp(&a, &b, sizeof(Matrix4)) == 0; };
    // A new pose whose matrices are not built yet.
    Quaternion turn;
    turn.SetAxisAngle(0.4f, Vector3(0.0f, 0.0f, 1.0f));
    for (int32_t i = 0; i < n; ++i)
        s->GetBone(i)->m_Rotation = turn * s->GetBone(i)->m_Rotation;
    std::vector<Matrix4> before, skin;
    for (int32_t i = 0; i < n; ++i)
    {
        before.push_back(s->GetBone(i)->m_Matrix);
        skin.push_back(context.m_BonesTM[i]);
    }
    for (int32_t outside : {-1, n})
    {
        context.BuildBoneAndAncestors(outside);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_TRUE(same(s->GetBone(i)->m_Matrix, before[size_t(i)])) << outside << " " << i;
    }
    context.BuildBoneAndAncestors(chest);
    std::vector<Matrix4> ahead;
    std::vector<bool> chain(size_t(n), false);
    for (const Skeleton::Bone* b = s->GetBone(chest); b != nullptr; b = b->m_Parent)
        chain[size_t(b - s->GetBone(0))] = true;
    for (int32_t i = 0; i < n; ++i)
    {
        ahead.push_back(s->GetBone(i)->m_Matrix);
        EXPECT_TRUE(same(context.m_BonesTM[i], skin[size_t(i)])) << s->GetBone(i)->m_Name;
        if (!chain[size_t(i)])
        {
            EXPECT_TRUE(same(ahead[size_t(i)], before[size_t(i)])) << s->GetBone(i)->m_Name;
        }
    }
    context.UpdateFromCurrentPose();
    for (int32_t i = 0; i < n; ++i)
    {
        if (chain[size_t(i)])
        {
            EXPECT_TRUE(same(ahead[size_t(i)], s->GetBone(i)->m_Matrix)) << s->GetBone(i)->m_Name;
            EXPECT_FALSE(same(ahead[size_t(i)], before[size_t(i)])) << s->GetBone(i)->m_Name;
        }
    }

    // The root alone; a bone of another branch leaves the chest's branch, built before it, alone.
    const int32_t pelvis = s->FindBone("pelvis"), thigh = s->FindBone("l_thigh");
    ASSERT_TRUE(pelvis > 0 && thigh > chest);
    for (int32_t i = 0; i < n; ++i)
        s->GetBone(i)->m_Rotation = turn * s->GetBone(i)->m_Rotation;
    const Matrix4 root = s->GetBone(0)->m_Matrix, hip = s->GetBone(pelvis)->m_Matrix;
    const Matrix4 chestBefore = s->GetBone(chest)->m_Matrix, thighBefore = s->GetBone(thigh)->m_Matrix;
    context.BuildBoneAndAncestors(0);
    EXPECT_FALSE(same(s->GetBone(0)->m_Matrix, root));
    EXPECT_TRUE(same(s->GetBone(pelvis)->m_Matrix, hip));
    context.BuildBoneAndAncestors(thigh);
    EXPECT_FALSE(same(s->GetBone(thigh)->m_Matrix, thighBefore));
    EXPECT_TRUE(same(s->GetBone(chest)->m_Matrix, chestBefore));

    // A chain deeper than the bones followed up at once builds every bone up to the asked one.
    writers::SkeletonDesc deep;
    for (int32_t i = 0; i < 70; ++i)
    {
        writers::BoneDesc b;
        b.name = "b" + std::to_string(i);
        b.position = {0.0f, 0.1f, 0.0f};
        b.rotation = {0.0f, 0.0f, 0.0499792f, 0.99875f};
        b.parent = i - 1;
        deep.bones.push_back(b);
    }
    LoadedFile deepFile("deep.skel", writers::SkeletonFile(deep));
    Skeleton* d = deepFile.skeleton;
    ASSERT_NE(d, nullptr);
    SkeletonContext deepContext;
    ASSERT_TRUE(deepContext.Initialize(d));
    deepContext.UpdateFromCurrentPose();
    for (int32_t i = 0; i < 70; ++i)
        d->GetBone(i)->m_Rotation = turn * d->GetBone(i)->m_Rotation;
    deepContext.BuildBoneAndAncestors(68);
    std::vector<Matrix4> deepAhead;
    for (int32_t i = 0; i < 70; ++i)
        deepAhead.push_back(d->GetBone(i)->m_Matrix);
    deepContext.UpdateFromCurrentPose();
    for (int32_t i = 0; i < 69; ++i)
        EXPECT_TRUE(same(deepAhead[size_t(i)], d->GetBone(i)->m_Matrix)) << i;
    EXPECT_FALSE(same(deepAhead[69], d->GetBone(69)->m_Matrix)) << "below the asked bone: left";
}

} // namespace
} // namespace Vesk
