// The game's effects: the demo's definitions load from the folder and the library, the plume
// follows the figure's node, a burst plays every three seconds and finished bursts are given back.
#include "game/tests/showcase/DemoEffects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "Core/RootServer.h"
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/IEffect.h"
#include "World/INode.h"
#include "effects/EffectDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

// A constant tick in place of the effect system's own source, so nothing derived from the tick
// varies between runs.
uint32_t FixedTick()
{
    return 5;
}

// The fixture's members are built before SetUp and destroyed after TearDown, so m_Root exists for
// both root path calls.
class DemoEffectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The call hands back the source it replaces, which TearDown needs to restore.
        m_Previous = SetEffectTickSource(FixedTick);
        m_Dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "game-effects" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run would be loaded as well: a stale plume file would upset the
        // test that leaves it out. The error code keeps a failed removal from throwing.
        std::error_code ec;
        std::filesystem::remove_all(m_Dir, ec);
        VFS_AddRootPath((m_Dir.string() + "/").c_str());
    }
    void TearDown() override
    {
        // Must be the same string SetUp added, trailing slash included.
        VFS_RemoveRootPath((m_Dir.string() + "/").c_str());
        SetEffectTickSource(m_Previous);
    }
    void WriteDemoFiles(bool withPlume)
    {
        for (const effectwriters::EffectDemoFile& f : effectwriters::EffectDemoFiles())
        {
            if (!withPlume && f.path.find("Plume") != std::string::npos)
                continue;
            // The demo's paths use backslashes, which are ordinary name characters on some
            // platforms; with slashes, parent_path finds the folders to create.
            std::string rel = f.path;
            for (char& c : rel)
                if (c == '\\')
                    c = '/';
            std::filesystem::create_directories((m_Dir / rel).parent_path());
            std::ofstream out(m_Dir / rel, std::ios::binary);
            out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        }
    }

    RootServer m_Root;
    std::filesystem::path m_Dir;
    EffectTickSource m_Previous = nullptr;
};

TEST_F(DemoEffectsTest, ThePlumeFollowsTheFigureAndBurstsComeAndGo)
{
    WriteDemoFiles(true);
    INode figure; // outlives the effects that follow it
    // Created before the effects so that it catches what their constructor logs.
    test::LogLines log;
    DemoEffects effects;
    EXPECT_EQ(effects.Definitions(), 4);
    EXPECT_TRUE(log.Contains("Effects: 4 definitions (2 from Scripts\\Effects, 2 from the library)"));
    EXPECT_FALSE(effects.CanDraw()) << "no render server here";

    figure.m_Position = {0, 0, 2};
    figure.UpdateLocalTransform();
    ASSERT_TRUE(effects.AttachPlume(&figure));
    EXPECT_FALSE(effects.AttachPlume(&figure)) << "one plume";
    ASSERT_NE(effects.Plume(), nullptr);
    // Attaching alone places the plume at the node, before any notification or frame.
    EXPECT_EQ(effects.Plume()->GetPosition().z, 2.0f);

    figure.m_Position = {1, 0, 3};
    figure.UpdateLocalTransform();
    // The listeners carry the move to the plume; no Frame call is needed in between.
    figure.NotifyUpdateListeners();
    EXPECT_EQ(effects.Plume()->GetPosition().x, 1.0f) << "the plume follows the node";

    // 7 s in steps of 0.25 s: bursts at 0.5, 3.5 and 6.5 s, each done after 1.5 s.
    int32_t mostLive = 0;
    for (int i = 0; i < 28; ++i)
    {
        effects.Frame(0.25f);
        // Sampled after each step. A burst lasts 1.5 s and the next starts 3 s after it, so two
        // never overlap and the peak is the plume plus one burst.
        mostLive = std::max(mostLive, effects.LiveEffects());
    }
    EXPECT_EQ(effects.Bursts(), 3u);
    EXPECT_EQ(mostLive, 2);
    EXPECT_EQ(effects.LiveEffects(), 2) << "the plume and the burst of 6.5 s";
    EXPECT_NE(effects.Plume(), nullptr) << "the plume loops";
    // Time goes from 7 s to 8.5 s: the burst of 6.5 s ended at 8 s and the next is not due until
    // 9.5 s, which leaves the plume alone.
    effects.Frame(1.5f);
    EXPECT_EQ(effects.LiveEffects(), 1);
}

TEST_F(DemoEffectsTest, AMissingPlumeIsWarnedAbout)
{
    WriteDemoFiles(false);
    test::LogLines log;
    DemoEffects effects;
    // One fewer than the four of the full set, as only the plume's file is left out.
    EXPECT_EQ(effects.Definitions(), 3);
    INode figure;
    EXPECT_FALSE(effects.AttachPlume(&figure));
    EXPECT_TRUE(log.Contains("WARNING: The effect <Plume> could not be made"));
    // One step of 1 s passes the first burst's start at 0.5 s, so bursts play without a plume.
    effects.Frame(1.0f);
    EXPECT_EQ(effects.Bursts(), 1u);
}

} // namespace
} // namespace Vesk::kavrel
