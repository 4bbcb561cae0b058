/*
 * Tests how attribute sets are filled from .veskvs files, which of them survive a later load, and
 * how difficulty levels pick those files. The tests on the template manager build block trees in
 * memory, write them to disk, load them through Rebuild with a mask that has one bit per set, and
 * compare the fields with table values. The difficulty tests go through Initialize, SetDifficulty
 * and Deinitialize instead, and read the outcome from the log and from the process-wide manager.
 * That manager is shared state, so the fixtures end it before their base class cleans up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "AI/manager/AI.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/manager/AI_AttributesAnchor.h"
#include "AI/manager/AI_AttributesBaseNPC.h"
#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/manager/AI_AttributesNavigate.h"
#include "AI/manager/AI_AttributesSence.h"
#include "AI/manager/AI_AttributesTactical.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Template.h"
#include "AI/tests/AITestData.h"
#include "Core/VScriptSave.h"
#include "Script/ScriptManager.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Gives each test a fresh TemplateManager, so load counts start at zero and no set is left over
// from an earlier test.
class TemplateTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first and its tear-down last, so the manager's whole life lies
        // inside that of the test data.
        AIDataTest::SetUp();
        TemplateManager::Create();
    }
    void TearDown() override
    {
        // The check covers a manager that is already gone when the test ends.
        if (TemplateManager::Get() != nullptr)
            TemplateManager::Destroy();
        AIDataTest::TearDown();
    }
    // Dereferences without a check, so it may be used only while the manager exists, from SetUp to
    // TearDown.
    TemplateManager& T() { return *TemplateManager::Get(); }
};

// Files hold angles in degrees and the sets hold radians; 110 degrees becomes about 1.92.
constexpr float kDeg = 3.14159265358979323846f / 180.0f;

// Besides checking, this test has a lasting effect: it copies the demo attribute files into the
// fuzzer's seed directory, so the seeds follow the demo data whenever the tests run.
TEST_F(TemplateTest, TheDemoFilesAreFuzzSeeds)
{
    const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_template";
    std::error_code ec;
    // An existing directory is not an error here. A real failure shows up below, because the
    // copies into the directory then fail and set ec again.
    std::filesystem::create_directories(seeds, ec);
    for (const demo::AIDemoFile& f : demo::MakeAIDemoFiles())
        if (f.name.ends_with(".veskvs"))
        {
            // The leaf is what follows the last backslash. Without a backslash rfind gives npos,
            // and adding 1 wraps to 0, so the whole name is kept.
            std::string leaf = f.name.substr(f.name.rfind('\\') + 1);
            std::string relative = f.name;
            // Backslashes are separators only on Windows, so they become slashes before the name
            // joins m_Dir.
            for (char& c : relative)
                if (c == '\\')
                    c = '/';
            // Overwriting lets a repeated run refresh the seeds. As only the leaf enters the
            // target name, two demo files with equal leaves would share one seed.
            std::filesystem::copy_file(m_Dir / relative, seeds / ("demo_" + leaf),
                                       std::filesystem::copy_options::overwrite_existing, ec);
            EXPECT_FALSE(ec) << leaf;
        }
}

TEST_F(TemplateTest, TheDifficultyMaskSkipsTheFileItLoadedLastAndNoOtherMaskDoes)
{
    // GetNumLoads tells a real load from a skipped one, since Rebuild returns true for both.
    ASSERT_TRUE(T().Rebuild("scripts:AI\\ai_hard.veskvs", DIFFICULTY_ATTRIBUTES_MASK));
    EXPECT_EQ(T().GetNumLoads(), 1u);
    // Same file and same difficulty mask: success is reported, but the count stays at 1.
    EXPECT_TRUE(T().Rebuild("scripts:AI\\ai_hard.veskvs", DIFFICULTY_ATTRIBUTES_MASK));
    EXPECT_EQ(T().GetNumLoads(), 1u);
    // The file is the same, yet a mask of only the actor bit loads it again.
    EXPECT_TRUE(T().Rebuild("scripts:AI\\ai_hard.veskvs", 1u << ATTRIBUTES_ACTOR));
    EXPECT_EQ(T().GetNumLoads(), 2u);
    // A mask of zero asks for no set, so it succeeds without a load.
    EXPECT_TRUE(T().Rebuild("scripts:AI\\ai_hard.veskvs", 0));
    EXPECT_EQ(T().GetNumLoads(), 2u);
    EXPECT_EQ(T().Get<ActorAttributes>()->DifficultLevel, 2);
}

// A failed Rebuild must not touch the remembered file name. Were it overwritten or cleared, the
// next request for the easy file would load again and the count would reach 2.
TEST_F(TemplateTest, AMissingFileChangesNothingAndTheLastFileStillSkips)
{
    ASSERT_TRUE(T().Rebuild("scripts:AI\\ai_easy.veskvs", DIFFICULTY_ATTRIBUTES_MASK));
    // A copy, not a pointer, so the comparison below still holds the old name whatever Rebuild
    // does to its own.
    const std::string before = T().GetFileName();
    EXPECT_FALSE(T().Rebuild("scripts:AI\\missing.veskvs", DIFFICULTY_ATTRIBUTES_MASK));
    EXPECT_TRUE(Logged("WARNING: Can load file <scripts:AI\\missing.veskvs>"));
    EXPECT_EQ(T().GetFileName(), before);
    // The count of 1 covers both calls after the first: the failed one was not counted and this
    // one was skipped.
    EXPECT_TRUE(T().Rebuild("scripts:AI\\ai_easy.veskvs", DIFFICULTY_ATTRIBUTES_MASK));
    EXPECT_EQ(T().GetNumLoads(), 1u);
    EXPECT_EQ(T().Get<ActorAttributes>()->DifficultLevel, 0);
}

TEST_F(TemplateTest, AMissingBlockGivesDefaultsOnceAndKeepsWhatAnEarlierFileGave)
{
    // A root without any block makes every set asked for count as missing from the file.
    VScriptSave::Block empty(VScriptSave::Block::Root{});
    const std::string bare = Write("bare.veskvs", empty);
    // The base mask includes anchors and navigation but not the eye set, as the checks below show:
    // sets outside the mask are not created, not even with defaults.
    ASSERT_TRUE(T().Rebuild(bare.c_str(), BASE_ATTRIBUTES_MASK));
    EXPECT_EQ(
        CountLogged(
            "Warning: no attribute block [attributes:anchors; file scripts:bare.veskvs]. Set default..."),
        1u);
    EXPECT_TRUE(T().HasAttributes(ATTRIBUTES_NAVIGATION));
    EXPECT_FALSE(T().HasAttributes(ATTRIBUTES_EYE));
    // The sets now exist, so the missing blocks neither reset them nor warn a second time.
    ASSERT_TRUE(T().Rebuild(bare.c_str(), BASE_ATTRIBUTES_MASK));
    EXPECT_EQ(CountLogged("Warning: no attribute block [attributes:anchors"), 1u);

    // The expert template has no camouflage block: the hard one's methods stay.
    ASSERT_TRUE(T().Rebuild("scripts:AI\\ai_hard.veskvs", DIFFICULTY_ATTRIBUTES_MASK));
    // The pointer is kept across the next load on purpose: equal pointers show that the set itself
    // stayed, not that an equal one replaced it.
    const CamouflageAttributes* hard = T().Get<CamouflageAttributes>();
    ASSERT_TRUE(T().Rebuild("scripts:AI\\ai_diversant.veskvs", DIFFICULTY_ATTRIBUTES_MASK));
    EXPECT_EQ(T().Get<CamouflageAttributes>(), hard);
    EXPECT_FLOAT_EQ(hard->Methods[3].CriticRadius, 25.0f * kDemoScale);
    // Level 3 shows that the expert file really was loaded and that only the set without a block
    // kept its older content.
    EXPECT_EQ(T().Get<ActorAttributes>()->DifficultLevel, 3);
    EXPECT_FALSE(Logged("attributes:camouflage"));
}

// A key counts only if its value has the expected type and it holds exactly one value; otherwise
// the field takes its default and the load still succeeds.
TEST_F(TemplateTest, KeysOfTheWrongTypeKeepTheirDefaults)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    // An integer where a float is expected: 90 is ignored and the field of view stays at 110
    // degrees. The next line does the reverse, a float for an integer field, and the level stays
    // 1.
    root.NewBlock("eye")->NewKey("DefaultFov")->AddInt(90);
    root.NewBlock("actor")->NewKey("DifficultLevel")->AddFloat(3.0f);
    VScriptSave::Block* tactical = root.NewBlock("tactical");
    tactical->NewKey("PortalClosedFactor")->AddFloat(0.3f);
    tactical->NewKey("PortalClosedFactor")->AddFloat(0.9f); // a second key of the name is not read
    // Two values under one key do not fit a single float, so neither 1.0 nor 2.0 is taken and the
    // default 0.5 remains.
    VScriptSave::Key* two = tactical->NewKey("GatherActorsInterval");
    two->AddFloat(1.0f);
    two->AddFloat(2.0f);
    ASSERT_TRUE(T().Rebuild(Write("typed.veskvs", root).c_str(), DIFFICULTY_ATTRIBUTES_MASK));
    EXPECT_FLOAT_EQ(T().Get<EyeAttributes>()->DefaultFov, 110.0f * kDeg);
    EXPECT_EQ(T().Get<ActorAttributes>()->DifficultLevel, 1);
    EXPECT_FLOAT_EQ(T().Get<TacticalAttributes>()->PortalClosedFactor, 0.3f);
    EXPECT_FLOAT_EQ(T().Get<TacticalAttributes>()->GatherActorsInterval, 0.5f);
}

TEST_F(TemplateTest, EmptyBlocksGiveEveryDefault)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    // The blocks exist but hold no keys, so the defaults come from reading the keys and not from
    // the path for a missing block.
    for (const char* name : strAttributesNames)
        root.NewBlock(name);
    // 0x7F has the seven low bits set, which asks for every attribute set at once.
    ASSERT_TRUE(T().Rebuild(Write("empty.veskvs", root).c_str(), 0x7F));
    const auto* eye = T().Get<EyeAttributes>();
    const auto* actor = T().Get<ActorAttributes>();
    const auto* npc = T().Get<BaseNPCAttributes>();
    const auto* nav = T().Get<NavigateAttributes>();
    const auto* tac = T().Get<TacticalAttributes>();
    const auto* cam = T().Get<CamouflageAttributes>();
    // Percentages and distances are compared as they stand, angles in radians. The activity arrays
    // start with running, the attention arrays go relax, guarded, alarm, and the player arrays are
    // indexed by movement (run, walk, stand) and then by posture (normal, crouch).
    struct Case
    {
        const char* what;
        float value, expected;
    } cases[] = {
        {"eye DefaultDistance", eye->DefaultDistance, 500},
        {"eye MinDefaultFov (rad)", eye->MinDefaultFov, 60 * kDeg},
        {"eye MaxDefaultFov (rad)", eye->MaxDefaultFov, 160 * kDeg},
        {"eye FovVelocity (rad)", eye->TransformBlendFovVelocity, 20 * kDeg},
        {"eye DistanceVelocity", eye->TransformBlendDistanceVelocity, 15},
        {"eye Running fov", eye->ActivityFovPersent[0], 80},
        {"eye Guarded distance", eye->AttentionDistancePersent[1], 135},
        {"eye Alarm vision limit", eye->AttentionVisionLevelLimit[2], 80},
        {"eye walk crouch fov", eye->PlayerFovPersent[1][1], 85},
        {"eye run crouch limit", eye->PlayerVisionLevelLimit[0][1], 50},
        {"eye stand crouch limit", eye->PlayerVisionLevelLimit[2][1], 30},
        {"actor SeeMaximumReactionTime", actor->SeeMaximumReactionTime, 18},
        {"actor Shoot_Pistol_Time", actor->SmartFightShootPistolTime, 0.5f},
        {"actor HeadShotInfoProbability", actor->HeadShotInfoProbability, 0.25f},
        {"actor LookPlayer StopDistance", actor->LookPlayerStopDistance, 19},
        {"basenpc Alarm velocity", npc->VelocityCoeffAlarm, 1.8f},
        {"basenpc AimCoeff_1", npc->AimCoeff_1, 1.6f},
        {"navigation DoorWeight", nav->LinksObbDoorWeight, 4},
        {"navigation PathSetupDistance", nav->PathSetupDistance, 5},
        {"tactical PhysicsGravity", tac->GrenadePhysicsGravity, -90},
        {"tactical OutdoorMaxDistance", tac->GrenadeOutdoorMaxDistance, 400},
        {"camouflage DeadBodyPotentialDistance", cam->DeadBodyPotentialDistance, 60},
        {"camouflage method MaxReactionTime", cam->Methods[5].MaxReactionTime, 15},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.value, c.expected) << c.what;
    EXPECT_EQ(actor->DifficultLevel, 1);
    EXPECT_TRUE(tac->GrenadeEnabled);
    EXPECT_FALSE(npc->GaussRandomMethod);
    // The potential radius has no finite default, so an entry without a key is unlimited.
    EXPECT_TRUE(std::isinf(cam->Methods[16].PotentialRadius));
    EXPECT_STREQ(cam->Methods[16].Icon.Get(), "Default");
    // The index is the entry's own position and is set even when the file has no sub-block for it.
    EXPECT_EQ(cam->Methods[7].Index, 7);
    // Entries default to threat group -1, and the count is the largest group plus one, so no
    // groups gives 0.
    EXPECT_EQ(cam->ThreatGroupCount, 0);
    // A method whose sub-block is absent cannot be found by name, although its entry exists in the
    // array.
    EXPECT_EQ(cam->FindMethod("Firing"), -1);
    EXPECT_STREQ(T().GetAttributes(ATTRIBUTES_ANCHORS)->GetAttributesName(), "anchors");
}

// Only the sub-blocks present in the file get a name. Each lands in a fixed entry that depends on
// its name and not on its order in the file.
TEST_F(TemplateTest, MethodsAreReadByNameAndCountTheirThreatGroups)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    // The block is written as "method" here and as "Method" in the test of all sixteen entries,
    // and both are read. FindMethod, in contrast, minds the case.
    VScriptSave::Block* methods = root.NewBlock("camouflage")->NewBlock("method");
    VScriptSave::Block* knife = methods->NewBlock("Knife");
    knife->NewKey("ThreatGroup")->AddInt(3);
    knife->NewKey("Description")->AddString("a blade");
    knife->NewKey("Enable")->AddBool(false);
    methods->NewBlock("Boxing")->NewKey("ThreatGroup")->AddInt(1);
    ASSERT_TRUE(T().Rebuild(Write("methods.veskvs", root).c_str(), 1u << ATTRIBUTES_CAMOUFLAGE));
    const auto* cam = T().Get<CamouflageAttributes>();
    // The count is the largest group plus one, not the number of groups in use: groups 3 and 1
    // give 4, not 2.
    EXPECT_EQ(cam->ThreatGroupCount, 4);
    EXPECT_EQ(cam->FindMethod("Knife"), 14);
    EXPECT_EQ(cam->FindMethod("knife"), -1);
    EXPECT_STREQ(cam->Methods[14].Description.Get(), "a blade");
    EXPECT_FALSE(cam->Methods[14].Enable);
    EXPECT_EQ(cam->FindMethod("Firing"), -1);
}

TEST_F(TemplateTest, TheEyeSetWritesDegreesAndKeepsRadians)
{
    ASSERT_TRUE(T().Rebuild("scripts:AI\\ai_hard.veskvs", DIFFICULTY_ATTRIBUTES_MASK));
    // static_cast checks nothing at run time; it relies on ATTRIBUTES_EYE naming the slot that
    // holds an EyeAttributes.
    auto* eye = static_cast<EyeAttributes*>(T().GetAttributes(ATTRIBUTES_EYE));
    const float fov = eye->DefaultFov;
    EXPECT_FLOAT_EQ(fov, 120.0f * kDeg);
    VScriptSave::Block out(VScriptSave::Block::Root{});
    EXPECT_TRUE(eye->Save(&out));
    // Compared exactly, because Save must convert on the way out and leave the field alone.
    // Turning the field into degrees and back could already change its last bits.
    EXPECT_EQ(eye->DefaultFov, fov);
    VScriptSave::Key* key = out.FindKey("DefaultFov");
    ASSERT_NE(key, nullptr);
    float written;
    // Number holds the raw bits of the float, so they are copied over; a plain cast would convert
    // the bit pattern as if it were a number.
    std::memcpy(&written, &key->GetValue(0).Number, 4);
    // Degrees to radians and back loses a little precision, so the written value is only close to
    // 120.
    EXPECT_NEAR(written, 120.0f, 1e-3f);
    ASSERT_NE(out.FindBlock("Attention"), nullptr);
    EXPECT_NE(out.FindBlock("Attention")->FindBlock("Guarded"), nullptr);
}

// The key a path names below a block being written, or null.
VScriptSave::Key* FindWritten(VScriptSave::Block* block, const std::string& path)
{
    // Each part before a slash is a block and the rest is the key. For
    // "Attention/Relax/FovPersent" the slashes are at 9 and 15: the loop enters Attention, then
    // Relax, and leaves start at 16, where the key name begins.
    size_t start = 0;
    // A missing block ends the walk before it is used again, and the function then returns null. A
    // path without a slash skips the loop and is looked up in the given block.
    for (size_t slash = path.find('/'); block != nullptr && slash != std::string::npos;
         start = slash + 1, slash = path.find('/', start))
        block = block->FindBlock(path.substr(start, slash - start).c_str());
    return block != nullptr ? block->FindKey(path.substr(start).c_str()) : nullptr;
}

// One table drives three passes: defaults, reading and writing back. Distinct values make a mix-up
// of two fields or two keys visible, which defaults alone would hide because many of them are
// equal.
TEST_F(TemplateTest, EveryEyeKeyFillsItsOwnFieldAndIsWrittenBackUnderItsOwnKey)
{
    using E = EyeAttributes;
    // A row ties a value's two key paths to its field. The table's size is also compared with
    // GetNumValues, so a value added to the set needs a row here.
    struct Case
    {
        // The path used for reading. It can differ from the one Save writes: the running field of
        // view is read from "Activity/RunningFovPersent" but written to
        // "Activity/Running/FovPersent".
        const char* read;
        const char* write;
        float def;
        // True only for values converted between degrees and radians. The fields ending in
        // FovPersent are percentages and are not converted.
        bool angle;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        float (*get)(const E&);
    };
    // The set's 48 values: read key, write-back key, default (degrees for angles), the field.
    const Case cases[] = {
        {"DefaultDistance", "DefaultDistance", 500, false, [](const E& e) { return e.DefaultDistance; }},
        {"DefaultFov", "DefaultFov", 110, true, [](const E& e) { return e.DefaultFov; }},
        {"DefaultQuickCoeff", "DefaultQuickCoeff", 0.5f, false, [](const E& e) { return e.DefaultQuickCoeff; }},
        {"PotentialDistancePersent", "PotentialDistancePersent", 25, false,
         [](const E& e) { return e.PotentialDistancePersent; }},
        {"PotentialFovPersent", "PotentialFovPersent", 25, false, [](const E& e) { return e.PotentialFovPersent; }},
        {"MaxDefaultDistance", "MaxDefaultDistance", 1000, false, [](const E& e) { return e.MaxDefaultDistance; }},
        {"MinDefaultDistance", "MinDefaultDistance", 200, false, [](const E& e) { return e.MinDefaultDistance; }},
        {"MinDefaultFov", "MinDefaultFov", 60, true, [](const E& e) { return e.MinDefaultFov; }},
        {"MaxDefaultFov", "MaxDefaultFov", 160, true, [](const E& e) { return e.MaxDefaultFov; }},
        {"TransformBlendDistanceVelocity", "TransformBlendDistanceVelocity", 15, false,
         [](const E& e) { return e.TransformBlendDistanceVelocity; }},
        {"TransformBlendFovVelocity", "TransformBlendFovVelocity", 20, true,
         [](const E& e) { return e.TransformBlendFovVelocity; }},
        {"Y_DifferentCoeff", "Y_DifferentCoeff", 1, false, [](const E& e) { return e.Y_DifferentCoeff; }},
        {"FovPlayerNearAddition", "FovPlayerNearAddition", 0, true,
         [](const E& e) { return e.FovPlayerNearAddition; }},
        {"FovPlayerNearMinRadius", "FovPlayerNearMinRadius", 0, false,
         [](const E& e) { return e.FovPlayerNearMinRadius; }},
        {"FovPlayerNearMaxRadius", "FovPlayerNearMaxRadius", 50, false,
         [](const E& e) { return e.FovPlayerNearMaxRadius; }},
        {"Activity/RunningFovPersent", "Activity/Running/FovPersent", 80, false,
         [](const E& e) { return e.ActivityFovPersent[0]; }},
        {"Activity/RunningDistancePersent", "Activity/Running/DistancePersent", 80, false,
         [](const E& e) { return e.ActivityDistancePersent[0]; }},
        {"Activity/CrouchingFovPersent", "Activity/Crouching/FovPersent", 100, false,
         [](const E& e) { return e.ActivityFovPersent[1]; }},
        {"Activity/CrouchingDistancePersent", "Activity/Crouching/DistancePersent", 100, false,
         [](const E& e) { return e.ActivityDistancePersent[1]; }},
        {"Activity/PatrolingFovPersent", "Activity/Patroling/FovPersent", 100, false,
         [](const E& e) { return e.ActivityFovPersent[2]; }},
        {"Activity/PatrolingDistancePersent", "Activity/Patroling/DistancePersent", 100, false,
         [](const E& e) { return e.ActivityDistancePersent[2]; }},
        {"Attention/RelaxFovPersent", "Attention/Relax/FovPersent", 80, false,
         [](const E& e) { return e.AttentionFovPersent[0]; }},
        {"Attention/Relax/DistancePersent", "Attention/Relax/DistancePersent", 100, false,
         [](const E& e) { return e.AttentionDistancePersent[0]; }},
        {"Attention/GuardedFovPersent", "Attention/Guarded/FovPersent", 90, false,
         [](const E& e) { return e.AttentionFovPersent[1]; }},
        {"Attention/Guarded/DistancePersent", "Attention/Guarded/DistancePersent", 135, false,
         [](const E& e) { return e.AttentionDistancePersent[1]; }},
        {"Attention/AlarmFovPersent", "Attention/Alarm/FovPersent", 100, false,
         [](const E& e) { return e.AttentionFovPersent[2]; }},
        {"Attention/Alarm/DistancePersent", "Attention/Alarm/DistancePersent", 185, false,
         [](const E& e) { return e.AttentionDistancePersent[2]; }},
        {"Attention/RelaxVisionLevelLimit", "Attention/Relax/VisionLevelLimit", 0, false,
         [](const E& e) { return e.AttentionVisionLevelLimit[0]; }},
        {"Attention/GuardedVisionLevelLimit", "Attention/Guarded/VisionLevelLimit", 30, false,
         [](const E& e) { return e.AttentionVisionLevelLimit[1]; }},
        {"Attention/AlarmVisionLevelLimit", "Attention/Alarm/VisionLevelLimit", 80, false,
         [](const E& e) { return e.AttentionVisionLevelLimit[2]; }},
        {"Player/MoveRun/Normal/DistancePersent", "Player/Move/Run/Normal/DistancePersent", 100, false,
         [](const E& e) { return e.PlayerDistancePersent[0][0]; }},
        {"Player/MoveRun/Normal/FovPersent", "Player/Move/Run/Normal/FovPersent", 100, false,
         [](const E& e) { return e.PlayerFovPersent[0][0]; }},
        {"Player/MoveRun/Normal/VisionLevelLimit", "Player/Move/Run/Normal/VisionLevelLimit", 70, false,
         [](const E& e) { return e.PlayerVisionLevelLimit[0][0]; }},
        {"Player/MoveRun/Crouch/DistancePersent", "Player/Move/Run/Crouch/DistancePersent", 100, false,
         [](const E& e) { return e.PlayerDistancePersent[0][1]; }},
        {"Player/MoveRun/Crouch/FovPersent", "Player/Move/Run/Crouch/FovPersent", 100, false,
         [](const E& e) { return e.PlayerFovPersent[0][1]; }},
        {"Player/MoveRun/Crouch/VisionLevelLimit", "Player/Move/Run/Crouch/VisionLevelLimit", 50, false,
         [](const E& e) { return e.PlayerVisionLevelLimit[0][1]; }},
        {"Player/MoveWalk/Normal/DistancePersent", "Player/Move/Walk/Normal/DistancePersent", 100, false,
         [](const E& e) { return e.PlayerDistancePersent[1][0]; }},
        {"Player/MoveWalk/Normal/FovPersent", "Player/Move/Walk/Normal/FovPersent", 100, false,
         [](const E& e) { return e.PlayerFovPersent[1][0]; }},
        {"Player/MoveWalk/Normal/VisionLevelLimit", "Player/Move/Walk/Normal/VisionLevelLimit", 60, false,
         [](const E& e) { return e.PlayerVisionLevelLimit[1][0]; }},
        {"Player/MoveWalk/Crouch/DistancePersent", "Player/Move/Walk/Crouch/DistancePersent", 80, false,
         [](const E& e) { return e.PlayerDistancePersent[1][1]; }},
        {"Player/MoveWalk/Crouch/FovPersent", "Player/Move/Walk/Crouch/FovPersent", 85, false,
         [](const E& e) { return e.PlayerFovPersent[1][1]; }},
        {"Player/MoveWalk/Crouch/VisionLevelLimit", "Player/Move/Walk/Crouch/VisionLevelLimit", 40, false,
         [](const E& e) { return e.PlayerVisionLevelLimit[1][1]; }},
        {"Player/StandNormal/DistancePersent", "Player/Stand/Normal/DistancePersent", 100, false,
         [](const E& e) { return e.PlayerDistancePersent[2][0]; }},
        {"Player/StandNormal/FovPersent", "Player/Stand/Normal/FovPersent", 100, false,
         [](const E& e) { return e.PlayerFovPersent[2][0]; }},
        {"Player/StandNormal/VisionLevelLimit", "Player/Stand/Normal/VisionLevelLimit", 50, false,
         [](const E& e) { return e.PlayerVisionLevelLimit[2][0]; }},
        {"Player/StandCrouch/DistancePersent", "Player/Stand/Crouch/DistancePersent", 80, false,
         [](const E& e) { return e.PlayerDistancePersent[2][1]; }},
        {"Player/StandCrouch/FovPersent", "Player/Stand/Crouch/FovPersent", 85, false,
         [](const E& e) { return e.PlayerFovPersent[2][1]; }},
        {"Player/StandCrouch/VisionLevelLimit", "Player/Stand/Crouch/VisionLevelLimit", 30, false,
         [](const E& e) { return e.PlayerVisionLevelLimit[2][1]; }},
    };
    // Turns a file value into what the set should hold: 60 becomes about 1.047 for an angle and
    // stays 60 otherwise.
    const auto inMemory = [](const Case& c, float degrees) { return c.angle ? degrees * kDeg : degrees; };

    // Without keys: every default, angles in radians.
    VScriptSave::Block bare(VScriptSave::Block::Root{});
    // The block must be there, though empty, so that the eye set is read key by key.
    bare.NewBlock("eye");
    ASSERT_TRUE(T().Rebuild(Write("eye_bare.veskvs", bare).c_str(), 1u << ATTRIBUTES_EYE));
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.get(*T().Get<EyeAttributes>()), inMemory(c, c.def)) << c.read;

    // Each read key with a value of its own lands in its own field.
    VScriptSave::Block root(VScriptSave::Block::Root{});
    VScriptSave::Block* eye = root.NewBlock("eye");
    // The helper also makes the blocks on the path. Row i gets 1000 + i, so the values run from
    // 1000 to 1047 and each belongs to one row.
    for (size_t i = 0; i < std::size(cases); ++i)
        attributes::FindOrCreateKeyForWrite(eye, cases[i].read)->AddFloat(1000.0f + float(i));
    // This is the second load of the eye set in this test, so it also shows that values from a
    // file replace the defaults set before.
    ASSERT_TRUE(T().Rebuild(Write("eye_keys.veskvs", root).c_str(), 1u << ATTRIBUTES_EYE));
    auto* set = static_cast<EyeAttributes*>(T().GetAttributes(ATTRIBUTES_EYE));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(cases[i].get(*set), inMemory(cases[i], 1000.0f + float(i))) << cases[i].read;

    // Written back under the write-back keys, in degrees.
    EXPECT_EQ(set->GetNumValues(), std::size(cases));
    // Save starts from an empty root, so whatever is found below was written by it.
    VScriptSave::Block out(VScriptSave::Block::Root{});
    EXPECT_TRUE(set->Save(&out));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        VScriptSave::Key* key = FindWritten(&out, cases[i].write);
        // Stops at a missing key, because the next lines read through the pointer.
        ASSERT_NE(key, nullptr) << cases[i].write;
        float written = 0.0f;
        std::memcpy(&written, &key->GetValue(0).Number, 4);
        // The tolerance allows for the trip through radians, yet is far below the step of 1
        // between rows, so a neighbour's value cannot pass.
        EXPECT_NEAR(written, 1000.0f + float(i), 0.01f) << cases[i].write;
    }
}

// Fills every named entry with values that occur nowhere else in the same field, then checks that
// each entry got its own and that entry 0 got none.
TEST_F(TemplateTest, EveryDecamouflageMethodReadsItsOwnSubBlock)
{
    // The sub-blocks of entries 1..16, in entry order.
    const char* const names[] = {"TransportationBody", "ChangingCombatSuit", "Firing", "CustomAction",
                                 "ReadyToFire", "ZoneStopMove", "ZoneDecamouflage", "ZoneAlert", "Crouching",
                                 "SuspectForm", "TaskDownAction", "NotAggressionCamouflage", "SpecialWeapon",
                                 "Knife", "Body", "Boxing"};
    VScriptSave::Block root(VScriptSave::Block::Root{});
    VScriptSave::Block* cam = root.NewBlock("camouflage");
    VScriptSave::Block* methods = cam->NewBlock("Method");
    // Each entry n gets values of its own; each flag a pattern of its own over the entries.
    for (int32_t n = 1; n <= 16; ++n)
    {
        // Entries count from 1 and the array from 0, hence n - 1: entry 14 is names[13], "Knife".
        VScriptSave::Block* m = methods->NewBlock(names[n - 1]);
        m->NewKey("CriticRadius")->AddFloat(float(n));
        // Each float field has its own hundred, so a value read into the wrong field shows as well
        // as one in the wrong entry: entry 5 has 5, 105, 205, 305 and 405.
        m->NewKey("PotentialRadius")->AddFloat(100.0f + float(n));
        m->NewKey("Description")->AddString(("d" + std::to_string(n)).c_str());
        // The five flags differ from one another within the first four entries. For n = 1 to 4
        // this one is false, true, false, true, while Enable is true, true, false, true and
        // Aggression is true, true, true, false.
        m->NewKey("ChangeIconAlways")->AddBool(n % 2 == 0);
        m->NewKey("MinReactionTime")->AddFloat(200.0f + float(n));
        m->NewKey("MaxReactionTime")->AddFloat(300.0f + float(n));
        m->NewKey("Icon")->AddString(("i" + std::to_string(n)).c_str());
        m->NewKey("Enable")->AddBool(n % 3 != 0);
        m->NewKey("UseTaskDcState")->AddBool(n % 2 == 1);
        m->NewKey("Aggression")->AddBool(n % 4 != 0);
        m->NewKey("UseTaskDcStateTactical")->AddBool(n % 3 == 1);
        // Groups run from 0 to 15, so the first entry also shows that 0 is a real group, unlike
        // the default -1.
        m->NewKey("ThreatGroup")->AddInt(n - 1);
        m->NewKey("ThGrReacCoeff")->AddFloat(400.0f + float(n));
    }
    // Only two of the three times and distances checked at the end are given;
    // NeutralCamouflageTime is left out and must come back as its default, 2.
    cam->NewKey("DangerPointMaxLiveTime")->AddFloat(1.0f);
    cam->NewKey("DeadBodyPotentialDistance")->AddFloat(9.0f);
    ASSERT_TRUE(T().Rebuild(Write("methods_all.veskvs", root).c_str(), 1u << ATTRIBUTES_CAMOUFLAGE));
    const auto* set = T().Get<CamouflageAttributes>();
    for (int32_t n = 1; n <= 16; ++n)
    {
        const DecamouflageMethod& m = set->Methods[n];
        // Adds the method's name to any failure in the loop, as the checks themselves do not say
        // which entry they are on.
        SCOPED_TRACE(names[n - 1]);
        EXPECT_STREQ(m.Name.Get(), names[n - 1]);
        EXPECT_EQ(m.Index, n);
        EXPECT_FLOAT_EQ(m.CriticRadius, float(n));
        EXPECT_FLOAT_EQ(m.PotentialRadius, 100.0f + float(n));
        EXPECT_EQ(std::string(m.Description.Get()), "d" + std::to_string(n));
        EXPECT_EQ(m.ChangeIconAlways, n % 2 == 0);
        EXPECT_FLOAT_EQ(m.MinReactionTime, 200.0f + float(n));
        EXPECT_FLOAT_EQ(m.MaxReactionTime, 300.0f + float(n));
        EXPECT_EQ(std::string(m.Icon.Get()), "i" + std::to_string(n));
        EXPECT_EQ(m.Enable, n % 3 != 0);
        EXPECT_EQ(m.UseTaskDcState, n % 2 == 1);
        EXPECT_EQ(m.Aggression, n % 4 != 0);
        EXPECT_EQ(m.UseTaskDcStateTactical, n % 3 == 1);
        EXPECT_EQ(m.ThreatGroup, n - 1);
        EXPECT_FLOAT_EQ(m.ThGrReacCoeff, 400.0f + float(n));
        EXPECT_EQ(set->FindMethod(names[n - 1]), n);
    }
    // Entry 0 has no sub-block and keeps every default; the largest threat group is 15.
    const DecamouflageMethod& none = set->Methods[0];
    EXPECT_STREQ(none.Name.Get(), "");
    EXPECT_EQ(none.Index, 0);
    EXPECT_FLOAT_EQ(none.CriticRadius, 0.0f);
    // isinf accepts both signs, so the second half makes sure the radius is positive infinity.
    EXPECT_TRUE(std::isinf(none.PotentialRadius) && none.PotentialRadius > 0.0f);
    EXPECT_STREQ(none.Description.Get(), "");
    EXPECT_TRUE(none.ChangeIconAlways);
    EXPECT_FLOAT_EQ(none.MinReactionTime, 0.0f);
    EXPECT_FLOAT_EQ(none.MaxReactionTime, 15.0f);
    EXPECT_STREQ(none.Icon.Get(), "Default");
    EXPECT_TRUE(none.Enable);
    EXPECT_FALSE(none.UseTaskDcState);
    EXPECT_TRUE(none.Aggression);
    EXPECT_FALSE(none.UseTaskDcStateTactical);
    // -1 means no group, so this entry does not add to the count checked below.
    EXPECT_EQ(none.ThreatGroup, -1);
    EXPECT_FLOAT_EQ(none.ThGrReacCoeff, 1.0f);
    EXPECT_EQ(set->ThreatGroupCount, 16);
    EXPECT_FLOAT_EQ(set->DangerPointMaxLiveTime, 1.0f);
    EXPECT_FLOAT_EQ(set->DeadBodyPotentialDistance, 9.0f);
    EXPECT_FLOAT_EQ(set->NeutralCamouflageTime, 2.0f);
}

// The process-wide AI over the demo data.
class DifficultyTest : public testkit::AIDataTest
{
protected:
    void TearDown() override
    {
        // Some tests call Deinitialize themselves, so it runs here only if the manager is still
        // there.
        if (TemplateManager::Get() != nullptr)
            Deinitialize();
        AIDataTest::TearDown();
    }
};

TEST_F(DifficultyTest, StartUpAppliesTheNormalDifficultyAndLevelsPickTheirFiles)
{
    // This fixture creates no manager of its own: Initialize does that and also applies the normal
    // difficulty.
    Initialize();
    EXPECT_TRUE(Logged("Setup normal difficult level [1]"));
    EXPECT_EQ(CountLogged("WARNING: Can't run file scripts:AI\\initialize.lua"), 1u); // no script host here
    EXPECT_TRUE(TemplateManager::Get()->HasAttributes(ATTRIBUTES_ANCHORS));
    // The order of the rows matters. The number in brackets is the level held by the actor set
    // after the load and not the argument, so level 4 logs 0 only because level 0 ran just before
    // it. Its name is empty, which leaves two spaces in the line.
    struct Case
    {
        uint32_t level;
        const char* line;
    } cases[] = {
        {2, "Setup hard difficult level [2]"},
        {3, "Setup expert difficult level [3]"},
        {0, "Setup easy difficult level [0]"},
        {4, "Setup  [0]"}, // the base file has no actor block: the easy one's stays
    };
    for (const Case& c : cases)
    {
        SetDifficulty(c.level);
        EXPECT_TRUE(Logged(c.line)) << c.level;
    }
    // Taken after the base file was loaded for level 4, as the reference for the skipped load that
    // follows.
    const uint32_t loads = TemplateManager::Get()->GetNumLoads();
    SetDifficulty(7); // the same base file again: nothing is loaded
    EXPECT_EQ(TemplateManager::Get()->GetNumLoads(), loads);
    // The line is logged for a skipped load too: once for level 4 and once for level 7.
    EXPECT_EQ(CountLogged("Setup  [0]"), 2u);

    // SetDifficulty takes the file name from the console variable at the time of the call, so a
    // changed variable works at once.
    GetTemplateFileVariable(DIFFICULTY_HARD).SetString("scripts:AI\\nothing.veskvs");
    SetDifficulty(DIFFICULTY_HARD);
    EXPECT_TRUE(Logged("Can't setup hard difficult level"));
    // Console variables outlive the test, so the name is put back; other tests load the hard level
    // or compare this text.
    GetTemplateFileVariable(DIFFICULTY_HARD).SetString("scripts:AI\\ai_hard.veskvs");
    Deinitialize();
    // Deinitialize ends both the template manager and the anchor scripts manager.
    EXPECT_EQ(TemplateManager::Get(), nullptr);
    EXPECT_FALSE(AnchorScriptsManager::Exists());
}

// A level AI whose passes read the actor set for a while.
class ReadingManager : public Manager
{
public:
    // Runs on a thread other than the test's, which meanwhile waits for the flag. The flag is
    // raised before the set is fetched and lowered after its last use, so it spans the whole time
    // the pointer is held.
    void UpdateAsync(float dt) override
    {
        reading = true;
        const ActorAttributes* set = TemplateManager::Get()->Get<ActorAttributes>();
        // Keeps the pointer in use long enough for the test thread to ask for the new difficulty
        // in the middle of the pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        lastLevel = set->DifficultLevel; // the set must still be there
        reading = false;
        Manager::UpdateAsync(dt);
    }
    // Both members are atomic because the pass writes them while the test thread reads them. A
    // lastLevel of -1 means that no pass has read the set yet.
    std::atomic<bool> reading{false};
    std::atomic<int> lastLevel{-1};
};

// The smallest level a manager can be started with: its time stands still at 0 and it has no
// mission name.
class ClockLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
};

// Replacing the actor set during a pass would leave the pass with a dangling pointer, so
// SetDifficulty has to return only after the pass is done with it.
TEST_F(DifficultyTest, ADifficultyChangeWaitsForTheRunningPass)
{
    Initialize();
    // Declared before the manager, so it is destroyed after it and the pointer given to Initialize
    // stays valid.
    ClockLevel level;
    {
        ReadingManager manager;
        manager.Initialize(&level);
        manager.BeginFrame(0.01f);
        // Without this wait the change could come before the pass has fetched the set, and nothing
        // would be tested.
        while (!manager.reading.load())
            std::this_thread::yield();
        SetDifficulty(DIFFICULTY_HARD);
        // The flag is down as soon as SetDifficulty returns, which shows that it waited.
        EXPECT_FALSE(manager.reading.load());
        // The pass still saw level 1, so the set was not replaced while it was in use.
        EXPECT_EQ(manager.lastLevel.load(), 1);
        EXPECT_TRUE(Logged("Setup hard difficult level [2]"));
        manager.Shutdown();
    }
    EXPECT_EQ(TemplateManager::Get()->Get<ActorAttributes>()->DifficultLevel, 2);
}

// The console's names of the levels (the game's command hands the level on).
TEST_F(DifficultyTest, TheConsoleNamesLevelsWithoutCase)
{
    EXPECT_EQ(DifficultyByName("Hard"), 2);
    EXPECT_EQ(DifficultyByName("easy"), 0);
    EXPECT_EQ(DifficultyByName("NORMAL"), 1);
    EXPECT_EQ(DifficultyByName("expert"), 3);
    // An unknown name and a null pointer both give -1, which is no level; 0 could not serve for
    // that, as it means easy.
    EXPECT_EQ(DifficultyByName("medium"), -1);
    EXPECT_EQ(DifficultyByName(nullptr), -1);
}

// The initialisation script's functions, as the script host runs them.
int32_t StartedFlag()
{
    // Held until the function returns, so defining the Lua function and calling it happen under
    // one lock.
    ScriptLock lock;
    // Testing AI first keeps the function from indexing nil when the initialisation script has not
    // run. Defining it again on a later call just replaces it.
    g_ScriptMgr->RunString("function AIStartedFlag() if AI and AI.started then return 1 end return 0 end",
                           false);
    // The Lua function returns only 0 or 1, so -1 cannot be mistaken for its answer.
    ScriptValue result = ScriptValue::Int(-1);
    g_ScriptMgr->CallFunction("AIStartedFlag", nullptr, 0, &result, 1);
    return result.i;
}

TEST_F(DifficultyTest, TheInitialisationScriptStartsAndEndsTheScriptSide)
{
    // The host is local to the body and is gone before TearDown runs, so the test calls
    // Deinitialize itself while scripts can still run.
    ScriptManager host;
    Initialize();
    EXPECT_FALSE(Logged("WARNING: Can't run file"));
    EXPECT_EQ(StartedFlag(), 1);
    Deinitialize();
    // The flag is back to 0 while the host is still alive, so Deinitialize itself ended the script
    // side.
    EXPECT_EQ(StartedFlag(), 0);
}

// A missing script costs one warning and the script side; the templates and the difficulty are set
// up all the same.
TEST_F(DifficultyTest, WithoutTheInitialisationScriptTheAIStillStartsAndStops)
{
    // Removed before Initialize, which is when the script is looked for.
    std::filesystem::remove(m_Dir / "Scripts" / "AI" / "initialize.lua");
    ScriptManager host;
    Initialize();
    EXPECT_EQ(CountLogged("WARNING: Can't run file scripts:AI\\initialize.lua"), 1u);
    EXPECT_TRUE(Logged("Setup normal difficult level [1]"));
    EXPECT_EQ(StartedFlag(), 0);
    Deinitialize();
    // Still one warning after the shutdown, so Deinitialize does not report the missing file
    // again.
    EXPECT_EQ(CountLogged("WARNING: Can't run file"), 1u);
    EXPECT_FALSE(Logged("Compile script"));
    EXPECT_EQ(TemplateManager::Get(), nullptr);
    EXPECT_FALSE(AnchorScriptsManager::Exists());
}

// Uses no fixture: the variables must exist without the AI having been initialised.
TEST(AIConsoleVariables, ExistWithTheirDefaults)
{
    // The type decides which column counts: text for strings, number for booleans (0 or 1) and
    // integers. The other column is a filler.
    struct Case
    {
        const char* name;
        uint16_t type;
        const char* text;
        int32_t number;
    } cases[] = {
        {"ai_easy_template_filename", ConVar::T_STRING, "scripts:AI\\ai_easy.veskvs", 0},
        {"ai_normal_template_filename", ConVar::T_STRING, "scripts:AI\\ai_normal.veskvs", 0},
        {"ai_hard_template_filename", ConVar::T_STRING, "scripts:AI\\ai_hard.veskvs", 0},
        {"ai_expert_template_filename", ConVar::T_STRING, "scripts:AI\\ai_diversant.veskvs", 0},
        {"ai_use_vision_level", ConVar::T_BOOL, nullptr, 1},
        {"ai_use_grass_vision_level", ConVar::T_BOOL, nullptr, 1},
        {"ai_report_basenpc_head", ConVar::T_BOOL, nullptr, 0},
        {"ai_use_anim_brushes", ConVar::T_BOOL, nullptr, 1},
        {"ai_draw_simple_way_test", ConVar::T_BOOL, nullptr, 0},
        {"ai_enable_voice", ConVar::T_BOOL, nullptr, 1},
        {"ai_use_idle_sounds", ConVar::T_BOOL, nullptr, 1},
        {"ai_report_ai", ConVar::T_BOOL, nullptr, 0},
        {"ai_fnlog", ConVar::T_BOOL, nullptr, 0},
        {"ai_fnlog_level", ConVar::T_INT, nullptr, 2},
    };
    for (const Case& c : cases)
    {
        ConVar* v = ConVar::Find(c.name);
        // Ends the test on an unknown name, since the checks that follow use the pointer.
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->GetType(), c.type) << c.name;
        // Each type is read through its own getter, so the number column of a string row is never
        // compared.
        if (c.type == ConVar::T_STRING)
            EXPECT_STREQ(v->GetString(), c.text);
        else if (c.type == ConVar::T_BOOL)
            EXPECT_EQ(v->GetBool(), c.number != 0) << c.name;
        else
            EXPECT_EQ(v->GetInt(), c.number);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
