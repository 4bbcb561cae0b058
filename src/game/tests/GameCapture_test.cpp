// The demo level's frames captured by the built game program and played again: the game runs
// headless on a copy of the demo data whose start-up script reads the capture binds, plays the
// capture script (the opening fly-over, the same in the rain, the hall, the yard, the store room)
// and writes a capture file at each place; each captured frame, replayed on a device of its own,
// must draw the very picture the game showed, and the rain's frames show its streaks over the
// fly-over's. Where the build has the OpenGL device and a headless context can be made, every
// frame is replayed once more on it, all its draws the back-end's own, and must agree with the
// game's picture within the device image tests' tolerance.
#include "game/tests/GameRun.h"

#include "Platform/gpu/FrameCapture.h"
#include "app/CaptureDemo.h"
#if VESK_HAVE_GL_DEVICE
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/GlContext.h"
#include "Platform/gpu/gl/PictureDifference.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The build's demo data, with one line added to the start-up script.
fs::path CaptureData()
{
    const fs::path data = fs::path(VESK_TEST_TMP_DIR) / "game_capture" / "data";
    fs::remove_all(data);
    fs::create_directories(data.parent_path());
    fs::copy(fs::path(VESK_TEST_TMP_DIR).parent_path() / "data", data, fs::copy_options::recursive);
    std::ofstream(data / "Scripts" / "startup.vesk", std::ios::binary | std::ios::app)
        << "\n" << Vesk::appwriters::kCaptureStartupLine << "\n";
    return data;
}

std::string LogTail(const std::string& log)
{
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

// The first pixel where two pictures differ, and how many do.
std::string Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t width)
{
    if (a.size() != b.size())
        return std::to_string(a.size()) + " pixels against " + std::to_string(b.size());
    size_t count = 0, first = a.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && count++ == 0)
            first = i;
    if (count == 0)
        return "none";
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels, the first at (%zu, %zu): %08X against %08X", count,
                  first % width, first / width, unsigned(a[first]), unsigned(b[first]));
    return text;
}

// The pixels of `picture` that a pale streak brightened over `without`: red and green up by at
// least 24 and blue no lower (over the sky, blue is near full already).
size_t PaleGain(const std::vector<uint32_t>& picture, const std::vector<uint32_t>& without)
{
    size_t n = 0;
    for (size_t i = 0; i < picture.size() && i < without.size(); ++i)
    {
        const auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
        const uint32_t a = picture[i], b = without[i];
        n += channel(a, 16) >= channel(b, 16) + 24 && channel(a, 8) >= channel(b, 8) + 24 &&
             channel(a, 0) >= channel(b, 0);
    }
    return n;
}

#if VESK_HAVE_GL_DEVICE
// Every frame of the capture at `path` replayed on the OpenGL device against the game's pictures.
void ExpectTheOpenGlDeviceAgrees(const fs::path& path, uint32_t width)
{
    std::string error;
    std::unique_ptr<Vesk::Gpu::FrameReplay> replay = Vesk::Gpu::FrameReplay::Load(path.string(), &error);
    ASSERT_NE(replay, nullptr) << error;
    ASSERT_TRUE(Vesk::Gpu::Gl::UseHeadlessGl(replay->Device(), &error)) << error;
    for (uint32_t frame = 0; frame < replay->FrameCount(); ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame) + " on the OpenGL device");
        ASSERT_TRUE(replay->PlayFrame(frame, &error)) << error;
        const std::vector<uint32_t>& gl = replay->PresentedFrame();
        const std::vector<uint32_t>& game = replay->RecordedFrame(frame);
        const Vesk::Gpu::Gl::PictureDifference d = Vesk::Gpu::Gl::ComparePictures(gl, game);
        EXPECT_TRUE(d.Agree()) << "OpenGL against the game: " << Vesk::Gpu::Gl::Describe(d, gl, game, width);
    }
    const Vesk::Gpu::Gl::BackendCounts counts = Vesk::Gpu::Gl::Counts(replay->Device()->DrawBackend());
    EXPECT_GT(counts.drawn, 0u);
    EXPECT_EQ(counts.declined, 0u) << "draws left to the rasteriser";
}

bool CanMakeHeadlessGl()
{
    // The driver, once loaded, stays for the process: unloaded, it leaves its own allocations
    // behind for the leak checker, as the game keeps it for the same reason.
    Vesk::Gpu::Gl::KeepDisplays();
    std::string why;
    return Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, &why) != nullptr;
}
#endif

} // namespace

// The sanitizer build plays the script in about two minutes and replays a frame in a few seconds.
TEST(GameCapture, TheLevelsCapturedFramesReplayAsTheGameDrewThem)
{
    constexpr uint32_t kWidth = 800, kHeight = 600;
    const fs::path data = CaptureData();
    vtest::GameRun run("game_capture", "run",
                       {{"-data", data.string(), "-playthrough", "Playthrough/capture.txt", "-res",
                         std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                        {},
                        false,
                        {}});
    ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(600)) && run.Exited()) << "killed, or past its time\n"
                                                                        << LogTail(run.Log());
    const std::string log = run.Log();
    EXPECT_EQ(run.Code(), 0) << LogTail(log);
    EXPECT_EQ(log.find("Playthrough failed"), std::string::npos) << LogTail(log);
    EXPECT_EQ(log.find("WARNING: Frame capture"), std::string::npos) << LogTail(log);
    EXPECT_EQ(log.find("WARNING: r_capture"), std::string::npos) << LogTail(log);

    const fs::path folder = run.UserDir() / "My Games" / "Vesk";
    size_t at = 0;
    std::vector<std::vector<uint32_t>> flyover, rain; // the game's pictures of the two
    for (const Vesk::appwriters::CaptureShot& shot : Vesk::appwriters::CaptureShots())
    {
        SCOPED_TRACE(shot.file);
        const fs::path path = folder / shot.file;
        // Said in the order the script asked for them, each with its frames.
        const std::string said =
            "Frame capture: <" + path.string() + "> written (" + std::to_string(shot.frames) + " frame(s))";
        const size_t found = log.find(said, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << said;
        at = found + said.size();

        std::string error;
        std::unique_ptr<Vesk::Gpu::FrameReplay> replay = Vesk::Gpu::FrameReplay::Load(path.string(), &error);
        ASSERT_NE(replay, nullptr) << error;
        ASSERT_EQ(replay->FrameCount(), shot.frames);
        ASSERT_EQ(replay->Width(), kWidth);
        ASSERT_EQ(replay->Height(), kHeight);
        for (uint32_t frame = 0; frame < shot.frames; ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame));
            ASSERT_TRUE(replay->PlayFrame(frame, &error)) << error;
            const std::vector<uint32_t>& recorded = replay->RecordedFrame(frame);
            ASSERT_EQ(recorded.size(), size_t(kWidth) * kHeight);
            // A level frame: many draws, and a picture, not a cleared screen.
            EXPECT_GE(replay->Stats(frame).draws, 20u);
            const std::set<uint32_t> colours(recorded.begin(), recorded.begin() + std::min<size_t>(recorded.size(), 200000));
            EXPECT_GE(colours.size(), 64u) << "the recorded frame is nearly flat";
            EXPECT_TRUE(replay->PresentedFrame() == recorded)
                << "differ: " << Difference(replay->PresentedFrame(), recorded, kWidth);
            if (std::string(shot.file) == "flyover.vcap")
                flyover.push_back(recorded);
            else if (std::string(shot.file) == "rain.vcap")
                rain.push_back(recorded);
        }
#if VESK_HAVE_GL_DEVICE
        static const bool gl = CanMakeHeadlessGl();
        if (gl)
            ExpectTheOpenGlDeviceAgrees(path, kWidth);
#endif
    }
    // The rain's frames show the fly-over's view, held still while the rain came down: its streaks
    // brighten a few hundredths of the picture, far more than anything else brightens the other way
    // (the HUD's pop-up and the frame or two the camera went on before it was held).
    ASSERT_FALSE(flyover.empty());
    ASSERT_EQ(rain.size(), 2u);
    for (size_t frame = 0; frame < rain.size(); ++frame)
    {
        const size_t streaks = PaleGain(rain[frame], flyover.back()), back = PaleGain(flyover.back(), rain[frame]);
        EXPECT_GE(streaks, rain[frame].size() / 100) << "rain frame " << frame << ": too few streaks";
        EXPECT_GE(streaks, 10 * back) << "rain frame " << frame << ": the pictures differ by more than the rain";
    }
    // The files are large: a run that passed leaves none behind (one that failed keeps them).
    if (!::testing::Test::HasFailure())
    {
        for (const Vesk::appwriters::CaptureShot& shot : Vesk::appwriters::CaptureShots())
            fs::remove(folder / shot.file);
        fs::remove_all(data);
    }
}
