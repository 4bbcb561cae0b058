// The console's "r_capture <file> [frames]": a plain file name and a frame count 1..1000, or a
// warning and nothing recorded; a capture that ran says where its file went once its last frame
// is presented, and one that cannot be written says why.
#include "Client/app/FrameCaptureCommand.h"

#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/FrameCapture.h"
#include "UI/ParseArgs.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

class FrameCaptureCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of each case's own: ctest runs the cases side by side.
        m_Folder = fs::path(VESK_TEST_TMP_DIR) / "frame_capture_command" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_D3D, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 48;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Device), D3D_OK);
    }
    void TearDown() override
    {
        if (m_Device != nullptr)
        {
            Gpu::CancelFrameCapture(m_Device);
            kavrel::WatchFrameCapture(m_Device); // forgets the cancelled one
            m_Device->Release();
        }
        if (m_D3D != nullptr)
            m_D3D->Release();
    }

    int32_t Run(const char* line, const fs::path& folder)
    {
        ParseArgs args(32, 1024);
        args.Parse(line);
        return kavrel::RunFrameCaptureCommand(args, nullptr, m_Device, folder.string());
    }
    int32_t Run(const char* line) { return Run(line, m_Folder); }

    // A frame of the game as the device sees it: a clear of its own colour, the command line
    // when there is one (the console and the keys run it within the frame), then Present and the
    // application's watch. The command's result, or -1 without one.
    int32_t Frame(uint32_t colour, const char* line = nullptr)
    {
        m_Device->BeginScene();
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        const int32_t result = line != nullptr ? Run(line) : -1;
        m_Device->EndScene();
        m_Device->Present(nullptr, nullptr, nullptr, nullptr);
        kavrel::WatchFrameCapture(m_Device);
        return result;
    }

    fs::path m_Folder;
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
};

} // namespace

TEST_F(FrameCaptureCommandTest, AFileNameWithAFolderOrABadFrameCountIsRefusedWithAWarning)
{
    struct Case
    {
        const char* line;
        const char* warning;
    };
    const Case cases[] = {
        {"r_capture", "usage: r_capture <file> [frames]"},
        {"r_capture a.vcap 2 3", "usage: r_capture <file> [frames]"},
        {"r_capture sub/a.vcap", "<sub/a.vcap> is not a plain file name"},
        {"r_capture sub\\a.vcap", "is not a plain file name"},
        {"r_capture ..", "is not a plain file name"},
        {"r_capture ../a.vcap", "is not a plain file name"},
        {"r_capture c:a.vcap", "is not a plain file name"},
        {"r_capture a.vcap 0", "the frame count <0> is not 1 to 1000"},
        {"r_capture a.vcap 1001", "the frame count <1001> is not 1 to 1000"},
        {"r_capture a.vcap -1", "is not 1 to 1000"},
        {"r_capture a.vcap two", "is not 1 to 1000"},
        {"r_capture a.vcap 2x", "is not 1 to 1000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        test::LogLines log;
        EXPECT_EQ(Run(c.line), 0);
        EXPECT_TRUE(log.Contains("WARNING: r_capture: "));
        EXPECT_TRUE(log.Contains(c.warning));
        EXPECT_FALSE(Gpu::FrameCaptureActive(m_Device));
    }
    EXPECT_TRUE(fs::is_empty(m_Folder));
    EXPECT_TRUE(kavrel::IsCaptureFileName("frames..vcap")) << "two dots inside a name are no folder";
    // The largest count is taken.
    EXPECT_EQ(Run("r_capture most.vcap 1000"), 1);
    EXPECT_TRUE(Gpu::FrameCaptureActive(m_Device));
}

TEST_F(FrameCaptureCommandTest, ACaptureSaysWhereItsFileWentOnceItsLastFrameIsPresented)
{
    test::LogLines log;
    const fs::path path = m_Folder / "two.vcap";
    // The frame the command runs in is not recorded: the next two are.
    ASSERT_EQ(Frame(0xFF102030u, "r_capture two.vcap 2"), 1);
    EXPECT_TRUE(log.Contains("Frame capture: 2 frame(s) into <" + path.string() + ">"));
    // A second one while it runs is refused; the first goes on.
    EXPECT_EQ(Frame(0xFF405060u, "r_capture other.vcap"), 0);
    EXPECT_TRUE(log.Contains("WARNING: r_capture: the capture into <" + path.string() + "> is still running"));
    const std::string written = "Frame capture: <" + path.string() + "> written (2 frame(s))";
    EXPECT_FALSE(log.Contains(written)) << "said before its last frame";
    Frame(0xFF708090u);
    EXPECT_TRUE(log.Contains(written));
    Frame(0xFF000000u);
    EXPECT_FALSE(fs::exists(m_Folder / "other.vcap"));

    std::string error;
    const auto replay = Gpu::FrameReplay::Load(path.string(), &error);
    ASSERT_NE(replay, nullptr) << error;
    ASSERT_EQ(replay->FrameCount(), 2u);
    ASSERT_FALSE(replay->RecordedFrame(1).empty());
    EXPECT_EQ(replay->RecordedFrame(0)[0] & 0xFFFFFFu, 0x405060u);
    EXPECT_EQ(replay->RecordedFrame(1)[0] & 0xFFFFFFu, 0x708090u);

    // The default is one frame.
    log.Clear();
    ASSERT_EQ(Frame(0xFF112233u, "r_capture one.vcap"), 1);
    Frame(0xFF112233u);
    EXPECT_TRUE(log.Contains("Frame capture: <" + (m_Folder / "one.vcap").string() + "> written (1 frame(s))"));
}

TEST_F(FrameCaptureCommandTest, ACaptureThatCannotBeWrittenSaysWhy)
{
    test::LogLines log;
    const fs::path missing = m_Folder / "no such folder";
    m_Device->BeginScene();
    const int32_t started = Run("r_capture lost.vcap", missing);
    m_Device->EndScene();
    m_Device->Present(nullptr, nullptr, nullptr, nullptr);
    kavrel::WatchFrameCapture(m_Device);
    for (int i = 0; i < 2; ++i)
        Frame(0xFF204060u);
    const std::string path = (missing / "lost.vcap").string();
    // Refused at once, or failed at its end: either way a warning names the file, and nothing
    // says it was written.
    EXPECT_TRUE(log.Contains(started == 1 ? "WARNING: Frame capture <" + path + "> failed: "
                                          : "WARNING: Frame capture <" + path + "> not started: "));
    EXPECT_FALSE(log.Contains("written"));
    EXPECT_FALSE(fs::exists(path));
    // No device, no user folder.
    ParseArgs args(32, 1024);
    args.Parse("r_capture a.vcap");
    EXPECT_EQ(kavrel::RunFrameCaptureCommand(args, nullptr, nullptr, m_Folder.string()), 0);
    EXPECT_TRUE(log.Contains("WARNING: r_capture: there is no device to capture"));
    EXPECT_EQ(kavrel::RunFrameCaptureCommand(args, nullptr, m_Device, ""), 0);
    EXPECT_TRUE(log.Contains("WARNING: r_capture: there is no user folder"));
}
