#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "AI/npc/AI_HeadEffect.h"
#include "AI/npc/AI_SampledCurve.h"
#include "databuilder/HeadEffectDemo.h"
#include "AI/tests/AITestData.h"

namespace Vesk::kavrel::ai
{
namespace
{

using demo::BaseHeadKey;
using demo::MakeBaseHeadFile;

class HeadEffectTest : public testkit::AIDataTest
{
protected:
    // Writes a file below "scripts:AI\Heads" and keeps it as a seed of the base head fuzzer.
    std::string Put(const std::string& leaf, const std::string& bytes)
    {
        const std::filesystem::path dir = m_Dir / "Scripts" / "AI" / "Heads";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::ofstream(dir / leaf, std::ios::binary) << bytes;
        const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_basehead";
        std::filesystem::create_directories(seeds, ec);
        std::ofstream(seeds / (m_Dir.filename().string() + "_" + leaf), std::ios::binary) << bytes;
        return "scripts:AI\\Heads\\" + leaf;
    }

    HeadEffect Load(const std::string& bytes)
    {
        HeadEffect e;
        EXPECT_TRUE(LoadBaseHeadData(e, bytes.data(), uint32_t(bytes.size()), "test"));
        return e;
    }
};

TEST_F(HeadEffectTest, MalformedFilesAreRefusedWithTheFormatWarning)
{
    const std::string one = MakeBaseHeadFile(0, {{0.0f, 0.5f, 0.1f}});
    std::string huge = one;
    huge[12] = huge[13] = huge[14] = huge[15] = char(0xFF); // 16 + 12 n overflows 32 bits
    std::string tooFewKeys = MakeBaseHeadFile(0, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}});
    tooFewKeys.pop_back();
    std::string badMagic = one;
    badMagic[3] = 'X';
    const struct
    {
        const char* leaf;
        std::string bytes;
    } cases[] = {
        {"short.nadh", one.substr(0, 15)},
        {"magic.nadh", badMagic},
        {"nokeys.nadh", MakeBaseHeadFile(0, {})},
        {"cut.nadh", tooFewKeys},
        {"huge.nadh", huge},
        {"backwards.nadh", MakeBaseHeadFile(0, {{1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}})},
        {"nan.nadh", MakeBaseHeadFile(0, {{0.0f, NAN, 0.0f}, {1.0f, 1.0f, 0.0f}})},
        {"inf.nadh", MakeBaseHeadFile(0, {{0.0f, 0.0f, 0.0f}, {INFINITY, 1.0f, 0.0f}})},
    };
    HeadEffectManager manager;
    for (const auto& c : cases)
    {
        const std::string name = Put(c.leaf, c.bytes);
        EXPECT_EQ(manager.Create(name.c_str()), nullptr) << c.leaf;
        EXPECT_TRUE(Logged("WARNING: Base head file format <" + name + ">")) << c.leaf;
    }
    EXPECT_EQ(manager.GetSize(), 0); // a record that failed to load is not kept

    EXPECT_EQ(manager.Create("scripts:AI\\Heads\\missing.nadh"), nullptr);
    EXPECT_TRUE(Logged("WARNING: Can't load file <scripts:AI\\Heads\\missing.nadh>"));
}

TEST_F(HeadEffectTest, NamesLeavingTheDataRootsOpenNothing)
{
    // A file beside the data folder, reachable only by climbing out of it.
    std::ofstream(m_Dir / "outside.nadh", std::ios::binary) << MakeBaseHeadFile(0, {{0.0f, 1.0f, 0.0f}});
    HeadEffectManager manager;
    for (const std::string& name :
         {std::string("scripts:..\\outside.nadh"), (m_Dir / "outside.nadh").string()})
    {
        EXPECT_EQ(manager.Create(name.c_str()), nullptr) << name;
        EXPECT_TRUE(Logged("WARNING: Can't load file <" + name + ">")) << name;
    }
    EXPECT_EQ(manager.GetSize(), 0);
}

TEST_F(HeadEffectTest, OneKeyGivesAConstantCurve)
{
    const HeadEffect e = Load(MakeBaseHeadFile(0, {{0.25f, 0.4f, 0.2f}}));
    EXPECT_EQ(e.Duration, 0.0f);
    EXPECT_EQ(WrapEffectTime(e, 5.0f), 0.0f);
    for (float t : {-3.0f, 0.0f, 0.25f, 1.0f, 1e6f})
    {
        EXPECT_FLOAT_EQ(SampleYaw(e, t), 0.4f) << t;
        EXPECT_FLOAT_EQ(SamplePitch(e, t), -0.2f) << t;
    }
}

TEST_F(HeadEffectTest, CurvesLoopOrClampAtTheirEnds)
{
    // yaw rises from 0 to 1 over 2 s, pitch falls from 0 to -1; the first key is not at 0.
    const std::vector<BaseHeadKey> keys = {{0.5f, 0.0f, 0.0f}, {2.5f, 1.0f, -1.0f}};
    const HeadEffect loop = Load(MakeBaseHeadFile(0, keys));
    const HeadEffect clamp = Load(MakeBaseHeadFile(HeadEffect::FLAG_CLAMP, keys));
    EXPECT_FLOAT_EQ(loop.Duration, 2.0f);
    EXPECT_FLOAT_EQ(loop.Step, 2.0f / 512.0f);
    EXPECT_FLOAT_EQ(loop.YawTable[0], 0.0f);
    EXPECT_FLOAT_EQ(loop.YawTable[256], 0.5f);

    const struct
    {
        float t, loopTime, clampTime;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},  {1.0f, 1.0f, 1.0f}, {2.1f, 0.1f, 2.0f},
        {-0.5f, 1.5f, 0.0f}, {4.5f, 0.5f, 2.0f}, {-4.0f, 2.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(WrapEffectTime(loop, c.t), c.loopTime, 1e-5f) << c.t;
        EXPECT_NEAR(WrapEffectTime(clamp, c.t), c.clampTime, 1e-5f) << c.t;
    }
    EXPECT_NEAR(SampleYaw(loop, 2.1f), SampleYaw(loop, 0.1f), 1e-5f);
    EXPECT_EQ(SampleYaw(loop, 0.0f), loop.YawTable[0]); // a loop starts at its start, not its end
    EXPECT_NEAR(SampleYaw(loop, 0.1f), 0.05f, 1e-4f);
    // Clamped at the end: the last sample (the table holds 512 even steps short of the end).
    EXPECT_FLOAT_EQ(SampleYaw(clamp, 2.1f), clamp.YawTable[511]);
    EXPECT_NEAR(SamplePitch(clamp, 1.0f), 0.5f, 1e-4f); // the pitch comes out negated
}

TEST_F(HeadEffectTest, SamplesInterpolateByTheFractionOfTheStep)
{
    // Over 1000 s a step is almost 2 s: a sample between two table entries stays between them.
    const HeadEffect e = Load(MakeBaseHeadFile(0, {{0.0f, 0.0f, 0.0f}, {1000.0f, 1000.0f, 0.0f}}));
    for (float t : {0.5f, 1.0f, 300.7f, 612.3f, 997.0f})
        EXPECT_NEAR(SampleYaw(e, t), t, 1e-2f) << t;
    // On a short curve likewise (the step is about 0.002 s).
    const HeadEffect s = Load(MakeBaseHeadFile(0, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}));
    EXPECT_NEAR(SampleYaw(s, 0.3001f), 0.3001f, 1e-5f);
}

TEST_F(HeadEffectTest, KeysBetweenSamplesAreWalkedInOrder)
{
    // Three segments of different lengths; every table entry lies on the segment its time is in.
    const HeadEffect e = Load(MakeBaseHeadFile(0, {{0.0f, 0.0f, 0.0f},
                                                   {0.1f, 1.0f, 0.0f},
                                                   {0.1f, 5.0f, 0.0f}, // a jump at one time
                                                   {1.0f, 2.0f, 0.0f}}));
    // A sample exactly at a jump takes the segment that ends there.
    const HeadEffect jump = Load(MakeBaseHeadFile(
        0, {{0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.5f, 5.0f, 0.0f}, {1.0f, 2.0f, 0.0f}}));
    EXPECT_FLOAT_EQ(jump.YawTable[256], 1.0f);
    EXPECT_GT(jump.YawTable[257], 4.9f);
    EXPECT_FLOAT_EQ(e.YawTable[0], 0.0f);
    EXPECT_NEAR(e.YawTable[25], 25.0f / 512.0f * 10.0f, 1e-5f);              // t = 0.0488: first segment
    EXPECT_NEAR(e.YawTable[256], 5.0f - 3.0f * (0.5f - 0.1f) / 0.9f, 1e-4f); // t = 0.5: last segment
}

TEST_F(HeadEffectTest, TheManagerLoadsEachNameOnce)
{
    HeadEffectManager manager;
    const HeadEffect* nod = manager.Create(demo::kDemoHeadNodName);
    ASSERT_NE(nod, nullptr);
    EXPECT_EQ(manager.Create(demo::kDemoHeadNodName), nod);
    EXPECT_EQ(nod->Flags & HeadEffect::FLAG_CLAMP, HeadEffect::FLAG_CLAMP);
    EXPECT_FLOAT_EQ(nod->Duration, 0.8f);
    EXPECT_STREQ(nod->Name.Get(), demo::kDemoHeadNodName);
    // The same file by a name that differs in case is a record of its own.
    const HeadEffect* upper = manager.Create("scripts:AI\\Heads\\NOD.nadh");
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, nod);
    const HeadEffect* look = manager.Create(demo::kDemoHeadLookAroundName);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->Flags & HeadEffect::FLAG_CLAMP, 0u);
    EXPECT_NEAR(SampleYaw(*look, 5.0f), 0.6f, 1e-3f); // looped back to 1 s
    EXPECT_EQ(manager.GetSize(), 3);
    EXPECT_EQ(manager.Find(demo::kDemoHeadLookAroundName), look);
}

TEST_F(HeadEffectTest, AFullTableGivesNoEffect)
{
    HeadEffectManager manager;
    const std::string bytes = MakeBaseHeadFile(0, {{0.0f, 0.1f, 0.0f}, {1.0f, 0.2f, 0.0f}});
    Put("h.nadh", bytes);
    // One file under 129 names (the cache and the disk ignore case; the manager does not).
    std::string name = "scripts:ai\\heads\\h.nadh";
    int32_t loaded = 0;
    for (uint32_t i = 0; i < 129; ++i)
    {
        std::string variant = name;
        const int letters[8] = {8, 9, 11, 12, 13, 14, 15, 17}; // "ai", "heads", "h"
        for (uint32_t bit = 0; bit < 8; ++bit)
            if ((i >> bit) & 1)
                variant[letters[bit]] = char(std::toupper(static_cast<unsigned char>(variant[letters[bit]])));
        loaded += manager.Create(variant.c_str()) != nullptr;
    }
    EXPECT_EQ(loaded, HEAD_EFFECT_CAPACITY);
    EXPECT_EQ(manager.GetSize(), HEAD_EFFECT_CAPACITY);
}

TEST(SampledCurves, TheGlobalTablesHoldTheirFunctions)
{
    ASSERT_NE(GetSwayTable(), nullptr);
    ASSERT_NE(GetHeadProfile180Table(), nullptr);
    ASSERT_NE(GetHeadProfile90Table(), nullptr);
    ASSERT_NE(GetHeadSwayTable(0), nullptr);
    ASSERT_NE(GetHeadSwayTable(1), nullptr);
    EXPECT_EQ(GetHeadSwayTable(2), nullptr);

    EXPECT_NEAR(GetHeadProfile180Table()->Get(0.0f), 1.6071859f, 1e-6f);
    EXPECT_NEAR(GetHeadProfile90Table()->Get(0.0f), 2.2029007f, 1e-6f);
    float least180 = 1e9f, least90 = 1e9f;
    for (int i = 0; i < 512; ++i)
    {
        least180 = std::fmin(least180, GetHeadProfile180Table()->GetSample(i));
        least90 = std::fmin(least90, GetHeadProfile90Table()->GetSample(i));
    }
    EXPECT_FLOAT_EQ(least180, 0.1f); // the 180-degree profile dips below zero and is held at 0.1
    EXPECT_GE(least90, 0.1f);
    EXPECT_FLOAT_EQ(HeadProfile180(0.76f), 0.1f);

    for (int i = 0; i < 1024; ++i)
        EXPECT_LE(std::fabs(GetSwayTable()->GetSample(i)), 1.0f) << i;
    EXPECT_NEAR(GetSwayTable()->Get(1.0f), SwayWave(1.0f), 1e-2f);
    EXPECT_NEAR(GetHeadSwayTable(0)->Get(2.0f), SwayWave(2.0f), 1e-2f);
    EXPECT_NEAR(GetHeadSwayTable(1)->Get(1.0f), 0.8f * std::sin(1.2f), 1e-2f);
}

} // namespace
} // namespace Vesk::kavrel::ai
