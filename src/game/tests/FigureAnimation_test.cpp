// The figure's character animation in the demo: the walk loops with its footsteps logged, a wave
// comes every few seconds and hands back to the walk; without its data the figure is left as it is.
#include "game/tests/showcase/FigureAnimation.h"

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelRef.h"
#include "game/tests/showcase/RenderDemo.h"
#include "mesh/AnimatorWriters.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

// Each test gets its own root server, window and render server. Tests add model files in memory
// after SetUp, and TearDown removes just those that were added.
class FigureAnimationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = new RootServer();
        // Records whether this fixture started the load buffer, so TearDown disposes of it only
        // then and leaves one that was already running alone.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 22); // model files are read in it
        window::RegisterClassEx("FigureAnimationTest", window::DefWindowProc);
        m_Window = window::CreateWindow("FigureAnimationTest", "figure", window::WS_CAPTION, window::CW_USEDEFAULT,
                                        window::CW_USEDEFAULT, 160, 120);
        ASSERT_NE(m_Window, nullptr);
        m_Server = StartRenderServer(m_Window, 160, 120, &m_Filter);
        ASSERT_NE(m_Server, nullptr);
    }
    void TearDown() override
    {
        for (const std::string& name : m_Files)
            VFS_RemoveMemoryFile(name.c_str(), 1);
        VmfModelRef::ReleaseAll();
        StopRenderServer(m_Server);
        // TearDown runs even when an assert ended SetUp early, so the window may be null here.
        if (m_Window)
            window::DestroyWindow(m_Window);
        window::UnregisterClass("FigureAnimationTest");
        delete m_Root;
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }
    // Copies the bytes to a heap block and registers it under the name. A failed assert leaves
    // only this helper, not the calling test, and skips the push_back, so m_Files lists only names
    // that were really added.
    void AddFile(const std::string& name, const writers::Bytes& bytes)
    {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_EQ(VFS_AddMemoryFile(name.c_str(), block, int(bytes.size())), 1) << name;
        m_Files.push_back(name);
    }

    bool m_OwnLoadBuffer = false;
    RootServer* m_Root = nullptr;
    window::HWND m_Window = nullptr;
    VideoValidator m_Filter;
    RenderServer* m_Server = nullptr;
    std::vector<std::string> m_Files;
};

// Counts matching lines, not matches: a line holding the text twice adds one.
int Count(const test::LogLines& log, const std::string& text)
{
    int n = 0;
    for (const std::string& line : log.lines)
        n += line.find(text) != std::string::npos;
    return n;
}

TEST_F(FigureAnimationTest, WalkLoopsWithFootstepsAndAWaveComesEveryFewSeconds)
{
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        AddFile(f.path, f.data);
    AddFile(writers::kDemoCharacterPath, writers::DemoCharacterConfig());
    // The log has to exist before the figure, because the constructor already writes the line
    // counted below.
    test::LogLines log;
    FigureAnimation figure;
    ASSERT_TRUE(figure.Ready());
    EXPECT_EQ(1, Count(log, "Figure animation: 2 blenders, 3 animations"));
    std::string feet; // the listener hears each footstep, left and right in turn
    figure.SetFootstepListener([&feet](bool left) { feet += left ? 'L' : 'R'; });
    for (int frame = 0; frame < 100; ++frame) // four seconds at 25 frames a second
        figure.Step(0.04f);
    // 100 steps of 0.04 s make 4 s, so eight footsteps are one every half second on average.
    // Changing the frame count or step changes these totals and the single wave.
    EXPECT_EQ(8, figure.Footsteps());
    EXPECT_EQ(feet, "LRLRLRLR");
    EXPECT_EQ(4, Count(log, "Figure: left footstep"));
    EXPECT_EQ(4, Count(log, "Figure: right footstep"));
    EXPECT_EQ(1, figure.Waves());
    EXPECT_EQ(1, Count(log, "Figure: wave 1"));
}

TEST_F(FigureAnimationTest, WithoutItsDataTheFigureIsNotAnimated)
{
    // The model files are added but the character file is not, so only the animator is missing.
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        AddFile(f.path, f.data);
    test::LogLines log;
    FigureAnimation figure;
    EXPECT_FALSE(figure.Ready());
    figure.Step(0.04f);
    // Counted after Step, so a warning repeated by stepping the unready figure would make it two
    // and fail.
    EXPECT_EQ(1, Count(log, "WARNING: Figure animation: <models\\figure_character.veskvs> holds no animator"));
}

} // namespace
} // namespace Vesk::kavrel
