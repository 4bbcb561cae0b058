// The game's screens as a player sees them, pinned: the built game runs headless on a copy of the
// demo data whose start-up script reads the pictures' binds, plays the pictures' script (the
// start menu, the options' video page, the loading screen, the hall under the start tip, the map
// screen, the store and the yard from the level's shot camera, the in-game menu, the score screen)
// and takes its own screenshot of each with F11; each screenshot, at half its size, must match its
// reference picture in src/game/tests/data within the tolerance below.
//
// To make the references again (after a change that is meant to alter what a screen shows), run
// the test with VESK_UPDATE_GPU_REFERENCES=1, then open every picture and look at it before
// committing it.
#include "game/tests/GameRun.h"

#include "Platform/gpu/tests/ReferenceImage.h"
#include "app/PicturesDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A pixel matches when no channel is farther than this from the reference's (the rounding of the
// sanitizer build against the optimised one, the menus' text as their fade ends a frame apart).
constexpr uint32_t kChannelTolerance = 24;
// A picture matches when no more than a share of its pixels do not: of the still screens, one in a
// hundred. The level's figures walk another way in every run (the game's step is the frame's
// time, and the guards think on threads of their own), and the hall and the store hold a dozen of
// them: runs of the optimised and the sanitizer build differed there by up to 21 pixels in a
// hundred (the hall) and 10 (the store), and the share allows a half to twice more; a blank or a
// flat view, or the store where the hall should be, differs by more than 80 in a hundred. The map
// screen shows where each guard is (runs differed by up to 2 in a hundred).
constexpr double kStillShare = 0.01;
double PixelShare(const std::string& picture)
{
    if (picture == "hall")
        return 0.30;
    if (picture == "store")
        return 0.25;
    if (picture == "map")
        return 0.04;
    return kStillShare;
}

// The references are the software device's pictures; the OpenGL device (Mesa's on the CPU here)
// must show the same screens within the same tolerance.
struct Resolution
{
    uint32_t width, height;
    bool gl = false;
};

std::string Name(const Resolution& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height);
}

std::string RunName(const Resolution& r)
{
    return Name(r) + (r.gl ? "_gl" : "");
}

// The build's demo data, with one line added to the start-up script.
fs::path PicturesData(const std::string& folder)
{
    const fs::path data = fs::path(VESK_TEST_TMP_DIR) / "game_pictures" / (folder + "_data");
    fs::remove_all(data);
    fs::create_directories(data.parent_path());
    fs::copy(fs::path(VESK_TEST_TMP_DIR).parent_path() / "data", data, fs::copy_options::recursive);
    std::ofstream(data / "Scripts" / "startup.vesk", std::ios::binary | std::ios::app)
        << "\n" << Vesk::appwriters::kPicturesStartupLine << "\n";
    return data;
}

// The game's screenshots (24-bit bitmaps, rows from the bottom, each padded to four bytes) as
// opaque ARGB words from the top row; empty when the file is no such bitmap.
std::vector<uint32_t> ReadScreenshot(const fs::path& path, uint32_t& width, uint32_t& height)
{
    const std::string bytes = vtest::ReadWholeFile(path);
    const auto word = [&bytes](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        return v;
    };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || (word(28) & 0xFFFF) != 24)
        return {};
    const uint32_t offset = word(10);
    width = word(18);
    height = word(22);
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || offset + stride * height > bytes.size())
        return {};
    std::vector<uint32_t> argb(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(bytes.data()) + offset + stride * (height - 1 - y);
        for (uint32_t x = 0; x < width; ++x)
            argb[size_t(y) * width + x] =
                0xFF000000u | (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
    }
    return argb;
}

// The picture at half its width and height, each pixel the mean of four: the references stay a
// quarter of the size, and what they pin is what a look at them shows.
std::vector<uint32_t> HalfSize(const std::vector<uint32_t>& picture, uint32_t width, uint32_t height)
{
    std::vector<uint32_t> half(size_t(width / 2) * (height / 2));
    for (uint32_t y = 0; y < height / 2; ++y)
        for (uint32_t x = 0; x < width / 2; ++x)
        {
            uint32_t mean = 0;
            for (uint32_t shift = 0; shift < 32; shift += 8)
            {
                uint32_t sum = 2;
                for (uint32_t i = 0; i < 4; ++i)
                    sum += (picture[size_t(2 * y + i / 2) * width + 2 * x + i % 2] >> shift) & 0xFF;
                mean |= (sum / 4) << shift;
            }
            half[size_t(y) * (width / 2) + x] = mean;
        }
    return half;
}

// The screenshots in the user folder in the order they were taken (the number at the end of
// their names).
std::vector<fs::path> Screenshots(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error))
        if (e.path().extension() == ".bmp" && e.path().filename().string().rfind("vesk_", 0) == 0)
            found.push_back(e.path());
    const auto number = [](const fs::path& p) {
        const std::string stem = p.stem().string();
        return std::stoul(stem.substr(stem.rfind('_') + 1));
    };
    std::sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) { return number(a) < number(b); });
    return found;
}

std::string LogTail(const std::string& log)
{
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

class GamePictures : public ::testing::TestWithParam<Resolution>
{
};

} // namespace

// The sanitizer build plays the script in two to two and a half minutes, the two sizes side by side.
TEST_P(GamePictures, EveryScreenLooksAsItsReference)
{
    const Resolution r = GetParam();
    if (r.gl && std::getenv("VESK_UPDATE_GPU_REFERENCES") != nullptr)
        GTEST_SKIP() << "the references are made by the software device";
    const fs::path data = PicturesData(RunName(r));
    vtest::GameRun run("game_pictures", RunName(r),
                       {{"-data", data.string(), "-playthrough", "Playthrough/pictures.txt", "-res", Name(r), "-device",
                         r.gl ? "gl" : "soft"},
                        {},
                        false,
                        {}});
    ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(600)) && run.Exited()) << "killed, or past its time\n"
                                                                        << LogTail(run.Log());
    const std::string log = run.Log();
    EXPECT_EQ(run.Code(), 0) << LogTail(log);
    EXPECT_EQ(log.find("Playthrough failed"), std::string::npos) << LogTail(log);
    EXPECT_NE(log.find(r.gl ? "Device: the OpenGL device draws" : "Device: the software device draws"), std::string::npos);

    const std::vector<fs::path> shots = Screenshots(run.UserDir() / "My Games" / "Vesk");
    const std::vector<Vesk::appwriters::PictureShot>& expected = Vesk::appwriters::PictureShots();
    ASSERT_EQ(shots.size(), expected.size()) << LogTail(log);
    for (size_t i = 0; i < shots.size(); ++i)
    {
        SCOPED_TRACE(std::string(expected[i].name) + ": " + expected[i].what);
        uint32_t width = 0, height = 0;
        const std::vector<uint32_t> picture = ReadScreenshot(shots[i], width, height);
        ASSERT_FALSE(picture.empty()) << shots[i];
        ASSERT_EQ(width, r.width);
        ASSERT_EQ(height, r.height);
        const std::string name = std::string("pictures_") + expected[i].name + "_" + Name(r);
        GpuTest::ExpectFrameNearReferenceIn("src/game/tests/data", name.c_str(), HalfSize(picture, width, height),
                                            width / 2, height / 2, kChannelTolerance, PixelShare(expected[i].name));
    }
    if (!::testing::Test::HasFailure())
        fs::remove_all(data);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, GamePictures, ::testing::Values(Resolution{1280, 720}, Resolution{800, 600}, Resolution{1280, 720, true}),
                         [](const ::testing::TestParamInfo<Resolution>& info) { return RunName(info.param); });
