// The demo level's frames on the OpenGL device: the built game plays the data's capture script
// headless (the opening fly-over, the same in the rain, the hall, the store room, the yard) and
// writes a capture file at each place; every captured frame, replayed on a device drawing through
// a headless OpenGL context, must agree with the picture the game showed (drawn by the software
// device) within the tolerance of the device's image tests, every draw the back-end's own.
// Named with the game's other capture run: it plays the whole game.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/FrameCapture.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/PictureDifference.h"
#include "app/CaptureDemo.h"
#include "game/tests/GameRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

std::string LogTail(const std::string& log)
{
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

} // namespace

TEST(GameCapture, TheLevelsFramesOnTheOpenGlDeviceAgreeWithTheGamesPictures)
{
    {
        std::string why;
        if (!Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, &why))
            GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << why;
    }
    constexpr uint32_t kWidth = 800, kHeight = 600;
    // The build's demo data, its start-up script reading the capture binds.
    const fs::path data = fs::path(VESK_TEST_TMP_DIR) / "gl_level_frames" / "data";
    fs::remove_all(data);
    fs::create_directories(data.parent_path());
    fs::copy(fs::path(VESK_TEST_TMP_DIR).parent_path() / "data", data, fs::copy_options::recursive);
    std::ofstream(data / "Scripts" / "startup.vesk", std::ios::binary | std::ios::app)
        << "\n"
        << Vesk::appwriters::kCaptureStartupLine << "\n";

    vtest::GameRun run("gl_level_frames", "run",
                       {{"-data", data.string(), "-playthrough", "Playthrough/capture.txt", "-res",
                         std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                        {},
                        false,
                        {}});
    ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(600)) && run.Exited()) << "killed, or past its time\n"
                                                                           << LogTail(run.Log());
    ASSERT_EQ(run.Code(), 0) << LogTail(run.Log());

    const fs::path folder = run.UserDir() / "My Games" / "Vesk";
    for (const Vesk::appwriters::CaptureShot& shot : Vesk::appwriters::CaptureShots())
    {
        SCOPED_TRACE(shot.file);
        std::string error;
        std::unique_ptr<Vesk::Gpu::FrameReplay> replay =
            Vesk::Gpu::FrameReplay::Load((folder / shot.file).string(), &error);
        ASSERT_NE(replay, nullptr) << error;
        ASSERT_EQ(replay->FrameCount(), shot.frames);
        ASSERT_TRUE(Vesk::Gpu::Gl::UseHeadlessGl(replay->Device(), &error)) << error;
        for (uint32_t frame = 0; frame < replay->FrameCount(); ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame));
            ASSERT_TRUE(replay->PlayFrame(frame, &error)) << error;
            const std::vector<uint32_t>& gl = replay->PresentedFrame();
            const std::vector<uint32_t>& game = replay->RecordedFrame(frame);
            const Vesk::Gpu::Gl::PictureDifference d = Vesk::Gpu::Gl::ComparePictures(gl, game);
            EXPECT_TRUE(d.Agree()) << "OpenGL against the game: "
                                   << Vesk::Gpu::Gl::Describe(d, gl, game, kWidth);
        }
        const Vesk::Gpu::Gl::BackendCounts counts = Vesk::Gpu::Gl::Counts(replay->Device()->DrawBackend());
        EXPECT_GT(counts.drawn, 0u);
        EXPECT_EQ(counts.declined, 0u) << "draws left to the rasteriser";
    }
    // The files are large: a run that passed leaves none behind (one that failed keeps them).
    if (!::testing::Test::HasFailure())
        fs::remove_all(fs::path(VESK_TEST_TMP_DIR) / "gl_level_frames");
}
