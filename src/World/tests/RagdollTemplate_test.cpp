// The ragdoll template: the defaults and the anchors they give, the blocks that override them, and
// the keys that are refused.
#include <gtest/gtest.h>

#include <functional>

#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/VScriptSave.h"
#include "World/INodeRagdollController.h"
#include "tests/support/LogLines.h"

namespace Vesk
{
namespace
{

using kavrel::ai::test::LoadedTree;

// Fills script blocks in memory, passes them through a LoadedTree and checks the RagdollTemplate
// that LoadRagdollTemplate makes of them. Load does this round trip for a callback that fills the
// "Ragdoll" block, so a test states just the keys it cares about and compares the result with
// defaults. The values depend on each other: the shapes give the joint anchors, and offsets from
// "Constaints" then replace those. A refused key leaves its default standing, which is why the
// tests on bad input compare against the same numbers as the test on an empty block.
void ExpectVector(const Vector3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// The template loaded from a "Ragdoll" block that build fills.
RagdollTemplate Load(const std::function<void(VScriptSave::Block&)>& build)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* ragdoll = root.NewBlock("Ragdoll");
    // build has to finish before the tree is made, because the template is read from tree.block
    // and not from this block.
    build(*ragdoll);
    LoadedTree tree(root);
#ifdef VESK_FUZZ_SEED_DIR
    // Runs on each Load, so the blocks of these tests also become fuzzing seeds in a build with
    // the seed directory defined.
    kavrel::ai::test::WriteFuzzSeed("ragdoll_template", {}, tree.image);
#endif
    RagdollTemplate r{};
    // A marker set before loading: the field still holds -7 afterwards if the loader leaves it
    // alone.
    r.PutRagdollFrame = -7.0f;
    LoadRagdollTemplate(r, tree.block->GetChildBlock("Ragdoll"));
    return r;
}

// Adds one key holding three floats. The refusal test also uses it to give a single-valued key too
// many values.
void Vec(VScriptSave::Block& b, const char* key, float x, float y, float z)
{
    VScriptSave::Key* k = b.NewKey(key);
    k->AddFloat(x);
    k->AddFloat(y);
    k->AddFloat(z);
}

TEST(RagdollTemplate, AnEmptyBlockGivesTheDefaultsAndTheirAnchors)
{
    const RagdollTemplate r = Load([](VScriptSave::Block&) {});
    EXPECT_FLOAT_EQ(r.TorsoMass, 27.95f);
    EXPECT_FLOAT_EQ(r.UpperArmMass, 7.8f);
    EXPECT_FLOAT_EQ(r.ForeArmMass, 5.85f);
    EXPECT_FLOAT_EQ(r.HeadMass, 5.2f);
    EXPECT_FLOAT_EQ(r.HipMass, 9.75f);
    EXPECT_FLOAT_EQ(r.CalfMass, 13.0f);
    ExpectVector(r.Torso.Sides, 3.0f, 6.5f, 2.4f);
    EXPECT_EQ(r.Torso.Id, -1);
    EXPECT_EQ(r.Head.Id, -1);
    EXPECT_EQ(r.UpperLeftArm.Id, -1);
    EXPECT_EQ(r.CalfRight.Id, -1);
    EXPECT_FLOAT_EQ(r.CalfRight.Length, 6.0f);
    EXPECT_EQ(r.ExtraIds[4], -1);
    EXPECT_FLOAT_EQ(r.PutRagdollFrame, -7.0f); // not set by the loader
    // The anchors follow from the shapes: the neck sits at half the torso's height, 6.5 / 2 =
    // 3.25, and the hips at the same distance below, 1.5 to each side, which is half of the width
    // 3.
    ExpectVector(r.Anchors[RAGDOLL_JOINT_NECK], 0.0f, 3.25f, 0.0f);
    ExpectVector(r.Anchors[RAGDOLL_JOINT_SHOULDER_LEFT], 1.5f, 2.55f, 0.0f);
    ExpectVector(r.Anchors[RAGDOLL_JOINT_SHOULDER_RIGHT], -1.5f, 2.55f, 0.0f);
    ExpectVector(r.Anchors[RAGDOLL_JOINT_ELBOW_LEFT], 2.25f, 0.0f, 0.0f);
    ExpectVector(r.Anchors[RAGDOLL_JOINT_ELBOW_RIGHT], -2.25f, 0.0f, 0.0f);
    ExpectVector(r.Anchors[RAGDOLL_JOINT_KNEE_LEFT], 0.0f, -2.75f, 0.0f);
    ExpectVector(r.Anchors[RAGDOLL_JOINT_HIP_LEFT], 1.5f, -3.25f, 0.0f);
    ExpectVector(r.Anchors[RAGDOLL_JOINT_HIP_RIGHT], -1.5f, -3.25f, 0.0f);
    ExpectVector(r.BoxMin, -2.5f, -10.5f, -2.5f);
    ExpectVector(r.BoxMax, 2.5f, 7.5f, 2.5f);
    EXPECT_FLOAT_EQ(r.AutoDisableTime, 60.0f);
    EXPECT_EQ(r.AutoDisableSteps, 10);
    EXPECT_EQ(r.NumInterpolated, 0);
    EXPECT_FLOAT_EQ(r.BaseFrame, 0.0f);

    // A null block gives the defaults too. The template starts zeroed, so the masses and anchors
    // checked here must come from the loader.
    RagdollTemplate none{};
    LoadRagdollTemplate(none, nullptr);
    EXPECT_FLOAT_EQ(none.TorsoMass, 27.95f);
    ExpectVector(none.Anchors[RAGDOLL_JOINT_NECK], 0.0f, 3.25f, 0.0f);
}

TEST(RagdollTemplate, ShapesMoveTheAnchorsUnlessConstaintsGiveThem)
{
    const RagdollTemplate moved = Load([](VScriptSave::Block& b) {
        VScriptSave::Block* torso = b.NewBlock("Shapes")->NewBlock("Torso");
        Vec(*torso, "sides", 4.0f, 8.0f, 2.0f);
    });
    // With sides of 4, 8 and 2 the neck moves to 8 / 2 = 4, and the right hip to -4 / 2 and -8 /
    // 2.
    ExpectVector(moved.Anchors[RAGDOLL_JOINT_NECK], 0.0f, 4.0f, 0.0f);
    ExpectVector(moved.Anchors[RAGDOLL_JOINT_HIP_RIGHT], -2.0f, -4.0f, 0.0f);

    // "Constaints" comes after "Shapes" whatever the file's order; the correct spelling is not read.
    const RagdollTemplate given = Load([](VScriptSave::Block& b) {
        Vec(*b.NewBlock("Constaints")->NewBlock("Neck"), "offset", 0.5f, 1.0f, 0.25f);
        Vec(*b.NewBlock("Constraints")->NewBlock("KneeLeft"), "offset", 9.0f, 9.0f, 9.0f);
        Vec(*b.NewBlock("Shapes")->NewBlock("Torso"), "sides", 4.0f, 8.0f, 2.0f);
    });
    // The torso alone would put the neck at (0, 4, 0), so the offset has won although its block
    // was added first. The nines under the other spelling leave the knee at its default.
    ExpectVector(given.Anchors[RAGDOLL_JOINT_NECK], 0.5f, 1.0f, 0.25f);
    ExpectVector(given.Anchors[RAGDOLL_JOINT_KNEE_LEFT], 0.0f, -2.75f, 0.0f);
}

TEST(RagdollTemplate, BlocksOverrideTheirFields)
{
    const RagdollTemplate r = Load([](VScriptSave::Block& b) {
        b.NewBlock("Mass")->NewKey("Calfs")->AddFloat(3.5f);
        VScriptSave::Block* limb = b.NewBlock("Shapes")->NewBlock("UpperLeftArm");
        limb->NewKey("length")->AddFloat(6.0f);
        limb->NewKey("radius")->AddFloat(0.5f);
        limb->NewKey("axis")->AddInt(2);
        // Just "min" is given, so BoxMax must keep its default: the two corners are read
        // independently.
        VScriptSave::Block* box = b.NewBlock("AABB");
        Vec(*box, "min", -1.0f, -2.0f, -3.0f);
        b.NewKey("BaseFrame")->AddFloat(12.0f);
        b.NewKey("PutRagdollFps")->AddFloat(30.0f);
    });
    EXPECT_FLOAT_EQ(r.CalfMass, 3.5f);
    EXPECT_FLOAT_EQ(r.UpperLeftArm.Length, 6.0f);
    EXPECT_EQ(r.UpperLeftArm.Axis, 2);
    // The shoulder lies the arm's radius below the torso's top, 3.25 - 0.5 = 2.75, and the elbow
    // at half the arm's length, 6 / 2 = 3.
    ExpectVector(r.Anchors[RAGDOLL_JOINT_SHOULDER_LEFT], 1.5f, 2.75f, 0.0f);
    ExpectVector(r.Anchors[RAGDOLL_JOINT_ELBOW_LEFT], 3.0f, 0.0f, 0.0f);
    ExpectVector(r.BoxMin, -1.0f, -2.0f, -3.0f);
    ExpectVector(r.BoxMax, 2.5f, 7.5f, 2.5f);
    EXPECT_FLOAT_EQ(r.BaseFrame, 12.0f);
    EXPECT_FLOAT_EQ(r.PutRagdollFps, 30.0f);
}

TEST(RagdollTemplate, AutoDisableSteps)
{
    // An absent block gives 10 steps, but a block without a usable "steps" key gives 5. The 70000
    // is cut to its low 16 bits: 70000 - 65536 = 4464.
    const struct
    {
        const char* what;
        std::function<void(VScriptSave::Block&)> build;
        int32_t steps;
        float time;
    } cases[] = {
        {"no block", [](VScriptSave::Block&) {}, 10, 60.0f},
        {"time only", [](VScriptSave::Block& b) { b.NewBlock("AutoDisable")->NewKey("time")->AddFloat(30.0f); }, 5,
         30.0f},
        {"steps kept in 16 bits",
         [](VScriptSave::Block& b) { b.NewBlock("AutoDisable")->NewKey("steps")->AddInt(70000); }, 4464, 60.0f},
        {"steps as a float is refused",
         [](VScriptSave::Block& b) { b.NewBlock("AutoDisable")->NewKey("steps")->AddFloat(3.0f); }, 5, 60.0f},
    };
    for (const auto& c : cases)
    {
        const RagdollTemplate r = Load(c.build);
        EXPECT_EQ(r.AutoDisableSteps, c.steps) << c.what;
        EXPECT_FLOAT_EQ(r.AutoDisableTime, c.time) << c.what;
    }
}

TEST(RagdollTemplate, KeysOfTheWrongFormAndAxesOfThreeAreRefusedWithAWarning)
{
    test::LogLines log;
    // Each bad key is wrong in its own way: a value out of range, an int for a float, too many
    // floats, too few, and a string for a number. The calf's axis of 1 is the valid case beside
    // them.
    const RagdollTemplate r = Load([](VScriptSave::Block& b) {
        VScriptSave::Block* shapes = b.NewBlock("Shapes");
        VScriptSave::Block* calf = shapes->NewBlock("CalfLeft");
        calf->NewKey("axis")->AddInt(1);
        VScriptSave::Block* thigh = shapes->NewBlock("HipRight");
        thigh->NewKey("axis")->AddInt(3);
        // An int is not converted to a float, so the length stays 5.5 rather than becoming 9.
        thigh->NewKey("length")->AddInt(9);
        Vec(*shapes->NewBlock("Head"), "radius", 1.0f, 2.0f, 3.0f);
        // Two floats where three are needed refuse the key as a whole: Sides keeps its three
        // defaults instead of mixing in 1 and 2.
        VScriptSave::Key* sides = shapes->NewBlock("Torso")->NewKey("sides");
        sides->AddFloat(1.0f);
        sides->AddFloat(2.0f);
        b.NewBlock("Mass")->NewKey("Head")->AddString("heavy");
    });
    EXPECT_EQ(r.CalfLeft.Axis, 1);
    // An axis of 3 falls back to 0 and is not clamped to 2.
    EXPECT_EQ(r.HipRight.Axis, 0);
    EXPECT_FLOAT_EQ(r.HipRight.Length, 5.5f);
    EXPECT_FLOAT_EQ(r.Head.Radius, 1.2f);
    ExpectVector(r.Torso.Sides, 3.0f, 6.5f, 2.4f);
    EXPECT_FLOAT_EQ(r.HeadMass, 5.2f);
    EXPECT_TRUE(log.Contains("WARNING: Ragdoll shape <HipRight> has axis 3"));
    EXPECT_TRUE(log.Contains("WARNING: Ragdoll key <length> in <HipRight>"));
    EXPECT_TRUE(log.Contains("WARNING: Ragdoll key <radius> in <Head>"));
    EXPECT_TRUE(log.Contains("WARNING: Ragdoll key <sides> in <Torso>"));
    EXPECT_TRUE(log.Contains("WARNING: Ragdoll key <Head> in <Mass>"));
}

} // namespace
} // namespace Vesk
