// A level's load hands the world file's global AI chunk to the level's own AI manager, once: broken
// chunks are refused with a warning and the level still loads; the game's stand-in hands nothing
// more.
#include "Client/app/Level.h"
#include "DemoLevelTest.h"
#include "TerrainWorld/TWorldCreator.h"
#include "databuilder/AIDemoData.h"
#include "game/tests/showcase/DemoAI.h"
#include "support/AIChunkWriter.h"
#include "support/AnchorChunkWriter.h"
#include "tests/support/LogLines.h"
#include "world/DemoAnchors.h"
#include "world/SmallLevelWriters.h"
#include "world/WorldFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

class LevelAIChunksTest : public DemoLevelTest
{
protected:
    void SetUp() override
    {
        StartLevelFiles("LevelAIChunksTest");
        // A folder of each test's own: the tests of this fixture may run at once.
        m_Dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "game-level-ai" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ec;
        std::filesystem::remove_all(m_Dir, ec);
        ASSERT_TRUE(demo::WriteAIDemoFiles(m_Dir));
        s_Root->SetRootPath("scripts", (m_Dir.string() + "/Scripts/").c_str());
        StartDemoAI(1); // the process-wide AI and the manager's creator, as the game starts them
        ASSERT_NE(g_DefaultWorldCreator, nullptr);
        m_OwnGlobals = !g_TWorldGlobals.Initialized && g_DefaultWorldCreator->InitWorldGlobals();
    }
    void TearDown() override
    {
        if (m_OwnGlobals)
            g_DefaultWorldCreator->ReleaseWorldGlobals();
        StopDemoAI();
        StopLevelFiles();
    }

    std::filesystem::path m_Dir;
    bool m_OwnGlobals = false;
};

int32_t CountLines(const test::LogLines& log, const char* text)
{
    return int32_t(std::count_if(log.lines.begin(), log.lines.end(),
                                 [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

TEST_F(LevelAIChunksTest, BrokenGlobalAIChunksAreRefusedWithAWarningAndTheLevelLoads)
{
    const std::vector<uint8_t> good = aichunk::GlobalBody(aichunk::GlobalData{});
    std::vector<uint8_t> huge = good;
    const uint32_t many = 0x10000000; // obstacles, after the version, the reserved word and the bounds
    std::memcpy(&huge[32], &many, 4);
    std::vector<uint8_t> unknown = good;
    const uint32_t later = 0x2000;
    std::memcpy(&unknown[0], &later, 4);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> body;
        bool refused; // "Can't load global ai data"
        bool read;    // the manager keeps it ("AI data 0x1005")
    } cases[] = {
        {"aigood", good, false, true},
        {"aiempty", {}, true, false},
        {"aicut", std::vector<uint8_t>(good.begin(), good.begin() + 10), true, false},
        {"aihuge", huge, true, false},
        {"ailater", unknown, false, false}, // a later version: left alone, nothing to refuse
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        worldfile::WorldComposer world;
        world.AddChunk(worldfile::ChunkTag("PROP"), worldfile::QuadTreePropertiesChunk());
        world.AddChunk(aichunk::TAG, c.body);
        const std::string dir = std::string("Levels\\") + c.name + "\\";
        Add(dir + c.name + ".vwd", world.Build());
        test::LogLines log;
        Level level;
        level.Initialize();
        ASSERT_TRUE(level.Load(c.name, false));
        EXPECT_EQ(log.Contains("WARNING: Can't load global ai data"), c.refused);
        EXPECT_EQ(CountLines(log, "AI data 0x1005"), c.read ? 1 : 0) << "handed over once";
        EXPECT_FALSE(log.Contains("Unrecognized vwd chunk('AI  '")) << "the chunk is the level's";
    }
}

// The anchor chunk reaches the level's anchor manager from version 0x200 on; one it refuses is
// reported and the level still loads.
TEST_F(LevelAIChunksTest, TheAnchorChunkReachesTheAnchorManager)
{
    anchorchunk::Buffer unknown;
    unknown.anchors.push_back({anchorchunk::Code("XXXX"), anchorchunk::Code("AN01")});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> body;
        const char* line;
        bool refused;
    } cases[] = {
        {"anchordemo", worldfile::DemoAnchorChunk(), "AI anchors: 8 loaded (6 classes)", false},
        {"anchorunknown", anchorchunk::Body(unknown), "WARNING: Can't create anchor XXXX", true},
        {"anchorold", anchorchunk::Body(anchorchunk::Buffer{}, 0x1FF), nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        worldfile::WorldComposer world;
        world.AddChunk(worldfile::ChunkTag("PROP"), worldfile::QuadTreePropertiesChunk());
        world.AddChunk(anchorchunk::TAG, c.body);
        const std::string dir = std::string("Levels\\") + c.name + "\\";
        Add(dir + c.name + ".vwd", world.Build());
        test::LogLines log;
        Level level;
        level.Initialize();
        ASSERT_TRUE(level.Load(c.name, false));
        EXPECT_EQ(log.Contains("WARNING: Can't load anchors"), c.refused);
        if (c.line != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.line));
        }
        else
        {
            EXPECT_FALSE(log.Contains("AI anchors:")) << "an older chunk is left alone";
        }
    }
}

} // namespace
} // namespace Vesk::kavrel
