// The device the built game draws with: "-device gl" on this machine's OpenGL (Mesa's llvmpipe
// headless, where EGL has it) through a whole playthrough, and an OpenGL device that cannot be made
// falling back to the software device with one warning. Each run is the game headless as a child
// process with a user folder of its own.
#include "Core/VScriptSave.h"
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

namespace fs = std::filesystem;

// The user file naming a device in its video settings.
vtest::GameRun::Prepare DeviceSetting(const char* device)
{
    return [device](const fs::path& user)
    {
        const fs::path folder = user / "My Games" / "Vesk";
        fs::create_directories(folder);
        Vesk::VScriptSave::Block root{Vesk::VScriptSave::Block::Root{}};
        root.NewBlock("Video")->NewKey("Device")->AddString(device);
        if (!root.Save((folder / "kavrel.veskvs").c_str()))
            ADD_FAILURE() << "cannot write the user file";
    };
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The number after `what` on its line in the log, or -1.
long long NumberAfter(const std::string& log, const std::string& what)
{
    const size_t at = log.find(what);
    return at == std::string::npos ? -1 : std::atoll(log.c_str() + at + what.size());
}

// The doors script on the OpenGL device, which the switch chooses over the user's setting: played
// on the optimised build's game where the test script names it (its walks hold for wall-clock time).
TEST(GamePlaythrough, TheDoorsScriptPlaysToItsEndOnTheOpenGLDevice)
{
    vtest::GameRun run("game_playthrough", "doors_gl",
                       {{"-device", "gl", "-playthrough", "Playthrough/doors.txt"}, {}, false, {}},
                       DeviceSetting("soft"), -1, vtest::OptimisedGame());
    const bool exited = run.WaitForEnd(std::chrono::seconds(vtest::kPlaythroughLimit)) && run.Exited();
    const std::string log = run.Log();
    const std::string tail = log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    ASSERT_TRUE(exited) << "killed, or past its time\n" << tail;
    EXPECT_EQ(Count(log, "Device: the OpenGL device draws (the switch -device gl): renderer "), 1u)
        << log.substr(0, 6000);
    EXPECT_EQ(log.find("Device: the software device draws"), std::string::npos);
    EXPECT_EQ(log.find("WARNING: no OpenGL device"), std::string::npos);
    std::string missing;
    EXPECT_NE(vtest::FindInOrder(log,
                                 {"Playthrough: <Playthrough\\doors.txt>", "Playthrough milestone: looks through the keyhole",
                                  "Playthrough milestone: picked the lock", "Playthrough milestone: opened the door",
                                  "Playthrough milestone: closed the door", "Playthrough milestone: back at the start menu",
                                  "Playthrough finished", "Server stoped..."},
                                 missing),
              std::string::npos)
        << "missing, or out of order: " << missing << "\n"
        << tail;
    EXPECT_EQ(log.find("Playthrough failed"), std::string::npos);
    // The OpenGL back-end drew the level's frames itself.
    const long long drawn = NumberAfter(log, "Device: the OpenGL device drew ");
    EXPECT_GT(drawn, 1000) << tail;
    EXPECT_EQ(run.Code(), 0);
}

// Without a driver for EGL the OpenGL device the setting asks for cannot be made: one warning,
// and the game runs on the software device and ends as it always does.
TEST(GameDevice, AnOpenGLDeviceThatCannotBeMadeIsOneWarningAndTheSoftwareDeviceDraws)
{
    vtest::GameRun run("game_device", "no_egl",
                       {{}, {}, false, {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json"}}},
                       DeviceSetting("gl"));
    ASSERT_TRUE(run.WaitForLog("Server started...", std::chrono::seconds(120))) << run.Err();
    run.Send(SIGTERM);
    ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(30)));
    EXPECT_EQ(run.Code(), 0);
    const std::string log = run.Log();
    EXPECT_EQ(Count(log, "WARNING: no OpenGL device ("), 1u) << log.substr(0, 6000);
    EXPECT_NE(log.find("), asked for by the video setting Device gl; the software device draws"), std::string::npos);
    EXPECT_EQ(log.find("Device: the OpenGL device draws"), std::string::npos);
    EXPECT_EQ(log.find("Device: the OpenGL device drew"), std::string::npos);
    // The terminal has it too, the one line more than a start without warnings.
    EXPECT_EQ(run.Err().rfind("WARNING: no OpenGL device (", 0), 0u) << run.Err();
    EXPECT_EQ(Count(run.Err(), "\n"), 1u) << run.Err();
}

} // namespace
