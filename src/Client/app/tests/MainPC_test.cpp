// The application object: its pure rules (command line, frame step, mode choice, flags, names),
// its requests and commands without servers, and a whole start-up, frames and shutdown headless on
// the demo data.
#include <gtest/gtest.h>

#include "AI/actors/AI_ProcessAI.h"
#include "Audio/AudioStreamBase.h"
#include "Client/app/SoundManager.h"
#include "Client/characters/BaseActor.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudMenuIngame.h"
#include "Client/app/CutScene.h"
#include "Client/app/Level.h"
#include "Client/player/ActorControl.h"
#include "Client/app/MainPC.h"
#include "Client/app/ObjectClass.h"
#include "Client/app/ObjectModelStartup.h"
#include "Client/app/ConsoleCommands.h"
#include "Client/app/ProcessAI.h"
#include "Collision/Collision.h"
#include "Input/InputControl.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/os/Os.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "Script/ScriptManager.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/Console.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

void SetArgs(std::vector<const char*> args)
{
    args.insert(args.begin(), "game");
    SetApplicationArguments(int(args.size()), args.data());
}

struct Printed : OutputDevice
{
    void Write(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

} // namespace

TEST(MainProcessRules, ResolutionArgumentForms)
{
    struct Case
    {
        std::vector<const char*> args;
        int32_t width, height;
        bool windowed, console;
    };
    const Case cases[] = {
        {{"-res", "1280x720"}, 1280, 720, false, false},
        {{"-res", "1280"}, -1, 768, false, false},          // no 'x': nothing changes
        {{"-windowed", "-res"}, -1, 768, true, false},      // "-res" last: nothing changes
        {{"-RES", "1024x768", "-Console"}, 1024, 768, false, true}, // any case
        {{}, -1, 768, false, false},                        // the mode is chosen at start-up
    };
    for (const Case& c : cases)
    {
        SetArgs(c.args);
        MainProcess process;
        bool windowed = false;
        process.ParseCommandLine(windowed);
        EXPECT_EQ(process.GetModeWidth(), c.width) << c.args.size();
        EXPECT_EQ(process.GetModeHeight(), c.height);
        EXPECT_EQ(windowed, c.windowed);
        EXPECT_EQ(process.IsConsoleEnabled(), c.console);
    }
    SetArgs({"-data"});
    std::string value = "kept";
    EXPECT_FALSE(GetCmdLineValue("-data", value));
    EXPECT_EQ(value, "kept");
}

TEST(MainProcessRules, FrameStepIsClamped)
{
    struct Case
    {
        double now, last;
        bool first;
        float dt;
    };
    const Case cases[] = {
        {10.0, 0.0, true, 0.0f},      // the first frame
        {13.0, 10.0, false, 0.4f},    // a 3-second stall
        {10.001, 10.0, false, 0.002f}, // two frames 1 ms apart
        {10.25, 10.0, false, 0.25f},
        {10.0, 10.0, false, 0.002f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MainProcess::FrameStep(c.now, c.last, c.first), c.dt) << c.now - c.last;
}

TEST(MainProcessRules, StartupModeChoice)
{
    const VideoMode wide[] = {{800, 600, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 60},
                              {1024, 768, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 60},
                              {1280, 720, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 60}};
    const VideoMode narrow[] = {{800, 600, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 60},
                                {1600, 1200, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 60}};
    const VideoMode wideAt16[] = {{1280, 720, D3DFMT_R5G6B5, 16, D3DFMT_D24S8, 60},
                                  {800, 600, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 60},
                                  {1024, 768, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 60}};
    const VideoMode small[] = {{640, 480, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 60}};
    struct Case
    {
        const VideoMode* modes;
        uint32_t count;
        bool chosen;
        int32_t width, height;
    };
    const Case cases[] = {
        {wide, 3, true, 1280, 720},
        {narrow, 2, true, 800, 600},
        {wideAt16, 3, true, 1024, 768}, // 1280 x 720 only at another depth; 1024 x 768 before the first
        {small, 1, false, 640, 480},    // nothing fits: the values stay
    };
    for (const Case& c : cases)
    {
        int32_t w = 640, h = 480;
        EXPECT_EQ(MainProcess::ChooseStartupMode(c.modes, c.count, 32, w, h), c.chosen);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST(MainProcessRules, VideoFlags)
{
    EXPECT_EQ(MainProcess::StartupVideoFlags(0x810, true, 0, 4), 0x810u | 0x2u | 0x4u | 0x40u);
    EXPECT_EQ(MainProcess::StartupVideoFlags(0x810, false, 60, 6), 0x810u | 0x480u);
    // A change: vsync clears 0x10, triple buffering sets 0x200, the old multisampling goes.
    EXPECT_EQ(MainProcess::ChangedVideoFlags(0x810 | 0x40, 2, true, true), 0x800u | 0x200u | 0x20u);
    EXPECT_EQ(MainProcess::ChangedVideoFlags(0x800 | 0x200 | 0x480, 0, false, false), 0x810u | 0x400u);
}

TEST(MainProcessRules, ScreenShotNames)
{
    struct tm t = {};
    t.tm_mday = 7;
    t.tm_mon = 2; // March
    t.tm_year = 126;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    EXPECT_EQ(MainProcess::ScreenShotName(t, 0), "vesk_07_03_26_09-05-03_000.bmp");
    EXPECT_EQ(MainProcess::ScreenShotName(t, 42), "vesk_07_03_26_09-05-03_042.bmp");
    EXPECT_EQ(MainProcess::ScreenShotName(t, 1234), "vesk_07_03_26_09-05-03_1234.bmp");
}

TEST(MainProcessRules, FrameRateIsCountedOverMoreThanASecond)
{
    MainProcess process;
    EXPECT_EQ(process.CountFps(0), 0.0f); // frames of the first second are only counted
    for (uint32_t t = 100; t <= 1000; t += 100)
        EXPECT_EQ(process.CountFps(t), 0.0f) << t;
    // 11 frames counted; the one at 1250 ms is past the second: 11 frames in 1.25 s.
    EXPECT_FLOAT_EQ(process.CountFps(1250), 11.0f / 1.25f);
    EXPECT_FLOAT_EQ(process.CountFps(2250), 11.0f / 1.25f); // 1000 ms later: still counting
    EXPECT_FLOAT_EQ(process.CountFps(2251), 2.0f * 1000.0f / 1001.0f);
}

TEST(MainProcessRules, TheFrameRateIsLoggedOnceASecondOnlyWhenAsked)
{
    ConVar* log = ConVar::Find("d_fpslog");
    ASSERT_NE(log, nullptr);
    MainProcess process;
    Vesk::test::LogLines lines;
    process.CountFps(0);
    process.CountFps(1250); // the first second ends, unlogged
    log->SetBool(true);
    for (uint32_t t = 1300; t <= 2300; t += 100)
        process.CountFps(t);
    process.CountFps(2400);
    log->SetBool(false);
    process.CountFps(3500);
    std::vector<std::string> rates;
    for (const std::string& line : lines.Lines())
        if (line.find("Frame rate:") != std::string::npos)
            rates.push_back(line);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_NE(rates[0].find("Frame rate: 10.5 frames a second (11 frames in 1050 ms)"), std::string::npos) << rates[0];
}

// ---------------------------------------------------------------------------------------------
// Requests and commands of an application that has not started its servers.

TEST(MainProcessRequests, OnlyTheLastCommandOfAFrameIsCarriedOut)
{
    test::LogLines log;
    MainProcess process;
    EXPECT_EQ(process.PostCommand(MainProcess::CMD_LOAD, 3), 1);
    EXPECT_EQ(process.PostCommand(MainProcess::CMD_DEMO, 7), 1);
    EXPECT_EQ(process.GetPendingCommand(), MainProcess::CMD_DEMO);
    EXPECT_EQ(process.GetPendingCommandArg(), 3); // 'DEMO' stores no argument
    process.Process(0.0f);
    EXPECT_EQ(process.GetPendingCommand(), MainProcess::kNoCommand);
    EXPECT_TRUE(log.Contains("Level: loading <level08.zamok> (0)"));
    EXPECT_FALSE(log.Contains("Saved game 03"));
    // Codes that do nothing, and 'SAVE' without a level.
    EXPECT_EQ(process.PostCommand(MakeCommandCode('S', 'I', 'G', 'N'), 0), 1);
    EXPECT_EQ(process.GetPendingCommand(), MainProcess::kNoCommand);
    EXPECT_EQ(process.PostCommand(MainProcess::CMD_SAVE, 2), 12);
}

TEST(MainProcessRequests, PauseStopsTheWorldAndResumeLeavesNoLongStep)
{
    MainProcess process;
    process.Process(0.0f);
    EXPECT_EQ(process.GetLastStep(), 0.0f); // the first frame
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    process.Process(0.0f);
    EXPECT_GE(process.GetLastStep(), 0.05f);

    EXPECT_EQ(process.PostCommand(MainProcess::CMD_PSON, 0), 1);
    EXPECT_TRUE(process.IsPaused());
    EXPECT_EQ(process.PostCommand(MainProcess::CMD_PSON, 1), 1); // already paused: nothing more
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    process.Process(0.0f);
    EXPECT_EQ(process.GetLastStep(), 0.0f); // paused: the level stands still
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    process.PostCommand(MainProcess::CMD_PSOF, 0);
    EXPECT_FALSE(process.IsPaused());
    process.Process(0.0f);
    EXPECT_LT(process.GetLastStep(), 0.2f); // the pause is not in the step
    EXPECT_FALSE(GlobalTimer::IsPaused());
}

TEST(MainProcessRequests, LoadsWaitForTheEndOfTheFrame)
{
    MainProcess process;
    EXPECT_FALSE(process.SetVideoMode(1024, 768, 2, false, false)); // no window
    EXPECT_FALSE(process.LoadLevel("", 0));
    // Outside a frame the load runs at once; a level without a world file leaves none.
    test::LogLines log;
    EXPECT_FALSE(process.LoadLevel("level01", 2));
    EXPECT_TRUE(log.Contains("WARNING: Failed to load level level01"));
    EXPECT_EQ(process.GetActiveLevel(), nullptr);
    EXPECT_STREQ(process.GetLevelName(), "");
}

TEST(MainProcessRequests, ConsoleCommands)
{
    test::LogLines log;
    MainProcess process;
    process.RegisterCommands();
    struct Case
    {
        const char* line;
        const char* printed; // "" when nothing is printed
    };
    const Case cases[] = {
        {"L_LoadLevel", "Level not specified"},
        {"AddLevelDesc level01", "Invalid arguments : <level> <level_name>"},
        {"SetGamma", "Gamma not specified"},
        {"SetBrightness", "Brightness not specified"},
        {"OpenLevels", "Levels opened.."},
        {"SetGamma 1.5", ""},
    };
    for (const Case& c : cases)
    {
        Printed out;
        ConCommand::Execute(c.line, &out);
        const std::string all = out.lines.empty() ? "" : out.lines[0];
        EXPECT_NE(all.find(c.printed), std::string::npos) << c.line << " printed " << all;
        if (*c.printed == 0)
        {
            EXPECT_TRUE(out.lines.empty()) << c.line;
        }
    }
    EXPECT_FLOAT_EQ(process.GetGamma(), 1.5f);
    EXPECT_FLOAT_EQ(process.GetConfig().m_Gamma, 1.5f);
    Printed out;
    ConCommand::Execute("SetGamma bright", &out);
    EXPECT_FLOAT_EQ(process.GetGamma(), 0.0f); // no number reads as 0.0

    // The level's argument is read only with exactly three arguments.
    ConCommand::Execute("L_LoadLevel level02 2", &out);
    EXPECT_TRUE(log.Contains("Level: loading <level02> (2)"));
    ConCommand::Execute("L_LoadLevel level03 2 more", &out);
    EXPECT_TRUE(log.Contains("Level: loading <level03> (0)"));

    ConCommand::Execute("AddLevelDesc level04 LV04", &out);
    ConCommand::Execute("AddLevelDesc level05 LV05 false TRUE", &out);
    ConCommand::Execute("AddLevelDesc level06 LV06 0", &out);
    Array<MainProcess::LevelDesc>& levels = process.GetLevels();
    ASSERT_EQ(levels.GetNumElements(), 3);
    EXPECT_FALSE(levels[2].flag);
    EXPECT_FALSE(levels[2].opened);
    EXPECT_STREQ(levels[0].name.Get(), "level04");
    EXPECT_TRUE(levels[0].flag);
    EXPECT_FALSE(levels[0].opened);
    EXPECT_FALSE(levels[1].flag);
    EXPECT_TRUE(levels[1].opened);
    ConCommand::Execute("OpenLevels", &out);
    EXPECT_TRUE(levels[0].opened);

    // A level name keeps at most 255 characters, and one too long for the level's paths is refused.
    ConCommand::Execute(("L_LoadLevel " + std::string(300, 'x')).c_str(), &out);
    EXPECT_TRUE(log.Contains("WARNING: Failed to load level " + std::string(255, 'x')));
    EXPECT_FALSE(log.Contains(std::string(256, 'x')));

    process.UnregisterCommands();
    EXPECT_EQ(ConCommand::Execute("OpenLevels", &out), 0);
}

TEST(MainProcessRequests, TypedCharactersKeepTheLast32)
{
    InputServer input;
    for (uint16_t i = 0; i < 40; ++i)
        MainWindowProc(nullptr, window::WM_CHAR, window::WPARAM('A' + i), 0);
    ASSERT_EQ(input.m_nNumChars, 32);
    EXPECT_EQ(input.m_CharQueue[0], uint16_t('A' + 8));
    EXPECT_EQ(input.m_CharQueue[31], uint16_t('A' + 39));
}

// ---------------------------------------------------------------------------------------------
// The whole application, headless, on the demo data and a user folder of its own.

class MainProcessRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::path(VESK_TEST_TMP_DIR) /
                ("mainpc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        ::setenv("VESK_USER_DIR", m_Dir.c_str(), 1);
        m_User = m_Dir / "My Games" / "Vesk";
    }
    void TearDown() override
    {
        if (m_Process != nullptr)
            Stop();
        ::unsetenv("VESK_USER_DIR");
    }

    void Start(std::vector<const char*> args)
    {
        SetArgs(std::move(args));
        m_Process = new MainProcess();
        g_sgProcess = m_Process;
        m_Process->Initialize(nullptr);
    }
    void Stop()
    {
        m_Process->Shut();
        delete m_Process;
        m_Process = nullptr;
        // The HUD's windows and modes live as long as the process: the next run starts from a
        // fresh one, as a new program would (a start menu left open would stay on top).
        hud::ResetForTests();
    }

    fs::path m_Dir, m_User;
    MainProcess* m_Process = nullptr;
};

TEST_F(MainProcessRun, TargetsFollowTheBackBufferAndTheDeviceIdIsWrittenOnce)
{
    Start({"-windowed", "-res", "1366x768"});
    RenderServer* server = m_Process->GetRenderer();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(server->GetDevice(), nullptr);
    EXPECT_EQ(server->GetWidth(), 1366u);
    ASSERT_NE(g_BloomTargets[0], nullptr);
    ASSERT_NE(g_BloomTargets[1], nullptr);
    EXPECT_EQ(g_BloomTargets[0]->m_rtWidth, 341u);
    EXPECT_EQ(g_BloomTargets[1]->m_rtHeight, 192u);
    EXPECT_EQ(server->FindRenderTarget(MakeCommandCode('B', 'L', 'M', '2')), g_BloomTargets[1]);
    ASSERT_NE(m_Process->GetSimpleTarget(), nullptr);
    EXPECT_EQ(m_Process->GetSimpleTarget()->m_rtWidth, 512u);
    EXPECT_EQ(server->FindRenderTarget(MakeCommandCode('S', 'I', 'M', 'P')), m_Process->GetSimpleTarget());
    const uint32_t constants = server->GetDeviceCaps().MaxVertexShaderConst;
    EXPECT_EQ(server->GetBonesPaletteSize(), constants < 256 ? (constants - 24) / 3 : (constants - 48) / 3);
    ASSERT_EQ(g_PostSceneTarget, m_Process->GetPostSceneTarget());
    EXPECT_EQ(g_PostSceneTarget->m_rtWidth, 1366u);
    ASSERT_NE(g_DynamicObjectMemory, nullptr);
    EXPECT_NE(server->FindStaticVertexPool(MakeCommandCode('S', 'T', 'G', '1')), nullptr);
    EXPECT_NE(server->FindStaticIndexPool(MakeCommandCode('S', 'T', 'G', '2')), nullptr);
    // A first start writes the device identity and does not trust the cache.
    EXPECT_EQ(fs::file_size(m_User / "Cache" / "device.id"), 24u);
    EXPECT_FALSE(ConVar::Find("r_shaderusecache")->GetBool());

    // Texture quality: the size limits of the texture options 4 and 5.
    const struct
    {
        int32_t quality;
        uint32_t limit, second;
    } qualities[] = {{0, 256, 512}, {1, 512, 0}, {2, 0, 0}};
    for (const auto& q : qualities)
    {
        m_Process->ApplyTextureQuality(q.quality);
        uint32_t limit = 99, second = 99;
        server->GetTextureOption(4, &limit);
        server->GetTextureOption(5, &second);
        EXPECT_EQ(limit, q.limit) << q.quality;
        EXPECT_EQ(second, q.second) << q.quality;
    }

    // After a reset at another size the targets follow it.
    ASSERT_TRUE(m_Process->SetVideoMode(1024, 768, 0, false, false));
    EXPECT_EQ(server->GetWidth(), 1024u);
    EXPECT_EQ(g_BloomTargets[0]->m_rtWidth, 256u);
    EXPECT_EQ(g_PostSceneTarget->m_rtWidth, 1024u);
    EXPECT_TRUE(fs::exists(m_User / "kavrel.veskvs")); // the user's video settings
    Stop();
    EXPECT_EQ(g_PostSceneTarget, nullptr);
    EXPECT_EQ(g_DynamicObjectMemory, nullptr);
    EXPECT_EQ(g_pRenderSg, nullptr);
}

TEST_F(MainProcessRun, TheGameStartsInTheStartMenuAndItsNewGameRunsTheDemoLevel)
{
    Start({"-windowed", "-res", "800x600"});
    // The saved games live one folder below the user's.
    EXPECT_EQ(fs::path(m_Process->GetProfilesFolder()), m_User / "Profiles");
    // The start-up read the demo's template files.
    EXPECT_GT(m_Process->GetObjectModel().m_TemplateFiles, 0u);
    // The last start-up step ran the demo's start-up script.
    ASSERT_NE(ConVar::Find("cl_viewdist"), nullptr);
    EXPECT_FLOAT_EQ(ConVar::Find("cl_viewdist")->GetFloat(), 1000.0f);
    m_Process->SetFrameLimit(3);
    m_Process->Run();
    EXPECT_EQ(m_Process->GetFrameCount(), 3u);

    // The start-up script loaded the menu level, whose script made its camera and opened the
    // start menu: no save, so on new game.
    kavrel::Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(m_Process->GetLevelName(), "gamemenu");
    EXPECT_NE(level->FindCinematicCamera("MenuCamera"), nullptr);
    hud::StartupMenu& start = hud::GetStartupMenu();
    ASSERT_EQ(hud::GetTopWindow(), &start);
    EXPECT_EQ(hud::GetSharedMenuList().m_Chosen, 1); // the mouse, away from the items, leaves no focus
    EXPECT_STREQ(hud::GetSharedMenuList().GetItem(1), "New game");

    // Escape asks whether to leave; it does not end the game.
    m_Process->SetFrameLimit(6);
    input::script::PressKey(uint8_t(DIK_ESCAPE));
    m_Process->Run();
    input::script::ReleaseKey(uint8_t(DIK_ESCAPE));
    EXPECT_EQ(m_Process->GetFrameCount(), 6u);
    ASSERT_EQ(hud::GetTopWindow(), &hud::GetQuestionWindow());
    EXPECT_EQ(hud::GetQuestionWindow().GetWindowId(), hud::kQuestionQuit);
    start.OnMessage(hud::kMsgQuestionAnswered, &hud::GetQuestionWindow(), 1);
    EXPECT_EQ(hud::GetTopWindow(), &start);

    // New game loads the demo level at the frame's end; the start menu is gone with the old level.
    start.OnCommand(1);
    m_Process->SetFrameLimit(8);
    m_Process->Run();
    EXPECT_STREQ(m_Process->GetLevelName(), "level08.zamok");
    EXPECT_EQ(hud::GetTopWindow(), nullptr);
    // The new game's player always draws what hangs on his model, near or far.
    kavrel::BaseActor* player =
        m_Process->GetActiveLevel()->FindActorById(MakeCommandCode('P', 'L', 'Y', 'R'));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetModelNode().GetVmfFlags() &
                  (VmfNode::VMFNODE_DRAW_TAG_NODES | VmfNode::VMFNODE_AUTO_DRAW_TAG_NODES),
              uint32_t(VmfNode::VMFNODE_DRAW_TAG_NODES));

    // Escape opens the in-game menu over the map and pauses; resume goes on without a save.
    m_Process->SetFrameLimit(10);
    input::script::PressKey(uint8_t(DIK_ESCAPE));
    m_Process->Run();
    input::script::ReleaseKey(uint8_t(DIK_ESCAPE));
    ASSERT_EQ(hud::GetTopWindow(), &hud::GetGameMenu());
    EXPECT_TRUE(m_Process->IsPaused());
    EXPECT_EQ(hud::GetSharedMenuList().m_Chosen, 0);
    hud::GetGameMenu().OnCommand(0);
    // The menu closes within a few frames; how many depends on how long each one took.
    for (uint32_t limit = 12; limit <= 60 && (hud::GetTopWindow() != nullptr || m_Process->IsPaused()); limit += 2)
    {
        m_Process->SetFrameLimit(limit);
        m_Process->Run();
    }
    EXPECT_EQ(hud::GetTopWindow(), nullptr);
    EXPECT_FALSE(m_Process->IsPaused());
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(hud::GetStartupMenu().m_NumScroller, 0); // its textures went with its mode
}

// The start-up fills the collision tables before any level loads: two boxes that overlap touch.
// A saved game asked for during a frame that cannot be loaded at its end says so; the running
// level stays.
TEST_F(MainProcessRun, AFailedDeferredGameLoadIsLogged)
{
    Start({"-windowed", "-res", "800x600"});
    ASSERT_TRUE(m_Process->LoadLevel("level08.zamok", 0));
    const fs::path file = m_Dir / "broken.vsv";
    std::ofstream(file, std::ios::binary) << "not a saved game";
    test::LogLines log;
    ASSERT_TRUE(m_Process->SetNextLoadGame(file.c_str()));
    m_Process->SetFrameLimit(1);
    m_Process->Run();
    EXPECT_TRUE(log.Contains("WARNING: Failed to load game " + file.string()));
    EXPECT_NE(m_Process->GetActiveLevel(), nullptr);
}

// The application starts the process-wide AI that the program registered once and stops it
// once, hands it the difficulty and asks it for the statistics line's counts; without one it
// starts, says so, and shuts down.
TEST_F(MainProcessRun, TheProcessWideAIIsTheOneRegistered)
{
    struct CountingAI final : kavrel::IProcessAI
    {
        void Initialize() override { ++started; }
        void Deinitialize() override { ++stopped; }
        void SetDifficulty(uint32_t level) override { difficulties.push_back(level); }
        void GetActorCounts(uint32_t* enabled, uint32_t* total) const override
        {
            ++asked;
            *enabled = 1;
            *total = 2;
        }
        int started = 0, stopped = 0;
        mutable int asked = 0;
        std::vector<uint32_t> difficulties;
    } counting;
    struct Restore
    {
        ~Restore() { kavrel::SetProcessAI(&kavrel::ai::GetProcessAI()); }
    } restore;
    kavrel::SetProcessAI(&counting);
    Start({"-windowed", "-res", "800x600", "-console"});
    EXPECT_EQ(counting.started, 1);
    const int32_t difficulty = kavrel::GetGameDifficulty();
    kavrel::SetGameDifficulty(2);
    kavrel::SetGameDifficulty(difficulty);
    EXPECT_EQ(counting.difficulties, (std::vector<uint32_t>{2, uint32_t(difficulty)}));
    input::script::PressKey(uint8_t(DIK_F12));
    m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
    m_Process->Run();
    input::script::ReleaseKey(uint8_t(DIK_F12));
    m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
    m_Process->Run();
    ASSERT_TRUE(m_Process->IsShowingStats());
    // The statistics are drawn while d_fps is on.
    ConVar* fps = ConVar::Find("d_fps");
    ASSERT_NE(fps, nullptr);
    const bool fpsWas = fps->GetBool();
    fps->SetBool(true);
    m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
    m_Process->Run();
    fps->SetBool(fpsWas);
    EXPECT_GT(counting.asked, 0);
    Stop();
    EXPECT_EQ(counting.started, 1);
    EXPECT_EQ(counting.stopped, 1);

    kavrel::SetProcessAI(nullptr);
    test::LogLines log;
    Start({"-windowed", "-res", "800x600", "-console"});
    EXPECT_TRUE(log.Contains("WARNING: No process AI"));
    m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
    m_Process->Run();
    Stop();
    EXPECT_EQ(counting.stopped, 1);
}

// The application takes the object model's steps that the program registered, in their order,
// once each, and its shutdown clears the factories; without them it starts, says so, and shuts
// down.
TEST_F(MainProcessRun, TheObjectModelStepsAreTheOnesRegistered)
{
    struct CountingSteps final : kavrel::IObjectModelStartup
    {
        void Prepare() const override
        {
            steps.push_back("prepare");
            kavrel::PrepareObjectModel();
        }
        void LoadTemplates(kavrel::ObjectModelState& state) const override
        {
            steps.push_back("templates");
            kavrel::LoadObjectTemplates(state);
        }
        void LoadSurfaces() const override
        {
            steps.push_back("surfaces");
            kavrel::LoadObjectSurfaces();
        }
        uint32_t LogTemplates() const override
        {
            steps.push_back("log");
            return kavrel::LogObjectTemplates();
        }
        void Shut(kavrel::ObjectModelState& state, bool clearFactories) const override
        {
            steps.push_back(clearFactories ? "shut clearing" : "shut");
            kavrel::ShutObjectModel(state, clearFactories);
        }
        mutable std::vector<std::string> steps;
    } counting;
    struct Restore
    {
        ~Restore() { kavrel::RegisterObjectModelStartup(); }
    } restore;
    kavrel::SetObjectModelStartup(&counting);
    Start({"-windowed", "-res", "800x600", "-console"});
    EXPECT_EQ(counting.steps, (std::vector<std::string>{"prepare", "templates", "surfaces", "log"}));
    EXPECT_NE(kavrel::ObjectClass::FindFactory(kavrel::BASEWEAPON_CLASS_ID), nullptr);
    Stop();
    EXPECT_EQ(counting.steps.back(), "shut clearing");
    EXPECT_EQ(counting.steps.size(), 5u);
    EXPECT_EQ(kavrel::ObjectClass::FindFactory(kavrel::BASEWEAPON_CLASS_ID), nullptr);

    kavrel::SetObjectModelStartup(nullptr);
    test::LogLines log;
    Start({"-windowed", "-res", "800x600", "-console"});
    EXPECT_TRUE(log.Contains("WARNING: No object model start-up registered"));
    m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
    m_Process->Run();
    Stop();
    EXPECT_EQ(counting.steps.size(), 5u);
}

// Escape over an outside camera opens no menu: it skips a cut-scene that may be skipped; over the
// player's block fight it is the fight's key; otherwise it opens the in-game menu.
TEST_F(MainProcessRun, EscapeSkipsACutSceneAndLeavesTheBlockFightItsKey)
{
    Start({"-windowed", "-res", "800x600"});
    ASSERT_TRUE(m_Process->LoadLevel("level08.zamok", 0));
    kavrel::Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    ASSERT_NE(g_ScriptMgr, nullptr);
    g_ScriptMgr->RunString("g = ''\nfunction Level.OnFinishCutScene(c, escaped, name) g = g .. "
                           "tostring(escaped) .. ' ' .. name .. ';' end\n",
                           false);
    const auto finished = []
    {
        lua_State* L = g_ScriptMgr->GetState();
        lua_pushstring(L, "g");
        lua_gettable(L, LUA_GLOBALSINDEX);
        const char* s = lua_tostring(L, -1);
        const std::string r = s != nullptr ? s : "nil";
        lua_pop(L, 1);
        return r;
    };
    kavrel::CameraObject* player = level->GetActiveCamera();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->GetClassId(), kavrel::kCameraIdControl);

    kavrel::CutScene* cut = level->NewCutScene("intro", 0, 10);
    ASSERT_TRUE(level->SetExternalCamera(cut));
    m_Process->OnEscape();
    EXPECT_EQ(finished(), "true intro;");
    cut->m_EscapeEnabled = false; // an unskippable one stays
    m_Process->OnEscape();
    EXPECT_EQ(finished(), "true intro;");
    EXPECT_NE(hud::GetTopWindow(), &hud::GetGameMenu());
    EXPECT_FALSE(m_Process->IsPaused());
    level->SetExternalCamera(nullptr);
    ASSERT_EQ(level->GetActiveCamera(), player);

    auto* control = static_cast<kavrel::ActorControl*>(player);
    int blockFight = 0;
    control->m_Flags |= kavrel::ActorControl::F_TAKEDOWNACTION;
    control->m_TakedownBlock = reinterpret_cast<kavrel::ActorControl::TakedownInfo*>(&blockFight);
    m_Process->OnEscape();
    EXPECT_NE(hud::GetTopWindow(), &hud::GetGameMenu());
    control->m_TakedownBlock = nullptr; // a takedown without its block fight does not hold the key
    m_Process->OnEscape();
    EXPECT_EQ(hud::GetTopWindow(), &hud::GetGameMenu());
    EXPECT_TRUE(m_Process->IsPaused());
    control->m_Flags &= ~kavrel::ActorControl::F_TAKEDOWNACTION;
}

TEST_F(MainProcessRun, TheStartUpFillsTheCollisionTables)
{
    std::memset(g_CollideTable, 0, sizeof(g_CollideTable));
    Start({"-windowed", "-res", "800x600"});
    CollisionGeomBox geom;
    InitCollisionGeom(&geom);
    geom.Size = Vector3(1.0f, 1.0f, 1.0f);
    Matrix4 a = Matrix4::IDENTITY, b = Matrix4::IDENTITY;
    b.SetTranslationPart(Vector3(0.0f, 0.9f, 0.0f));
    const CollisionObject first{&geom, &a, nullptr, nullptr}, second{&geom, &b, nullptr, nullptr};
    CollisionContact contacts[8];
    EXPECT_GT(CollideObjects(&first, &second, 8, contacts), 0);
}

TEST_F(MainProcessRun, ScreenshotConsoleAndStatisticsKeys)
{
    for (const bool console : {false, true})
    {
        SCOPED_TRACE(console);
        if (console)
            Start({"-windowed", "-res", "800x600", "-console"});
        else
            Start({"-windowed", "-res", "800x600"});
        const struct
        {
            uint8_t key;
        } keys[] = {{uint8_t(DIK_F11)}, {uint8_t(DIK_GRAVE)}, {uint8_t(DIK_F12)}};
        for (const auto& k : keys)
        {
            input::script::PressKey(k.key);
            m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
            m_Process->Run();
            input::script::ReleaseKey(k.key);
            m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
            m_Process->Run();
        }
        EXPECT_EQ(m_Process->GetConsole()->IsShown(), console);
        EXPECT_EQ(m_Process->IsShowingStats(), console);
        m_Process->CloseConsole();
        EXPECT_FALSE(m_Process->GetConsole()->IsShown());
        Stop();
    }
    // F11 saved one screenshot each run, numbered from 000.
    int shots = 0;
    for (const auto& entry : fs::directory_iterator(m_User))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vesk_", 0) == 0)
        {
            EXPECT_NE(name.find("_000.bmp"), std::string::npos) << name;
            ++shots;
        }
    }
    EXPECT_GE(shots, 1);
}

TEST_F(MainProcessRun, AccessibilityHotKeysFollowTheUsersSetting)
{
    os::ResetAccessibilityKeys();
    // The user has sticky keys on: left alone; toggle and filter keys off: their hot keys go.
    os::AccessibilityKeys sticky{8, os::ACCESS_ON | os::ACCESS_HOTKEYACTIVE};
    os::SystemParametersInfo(os::SPI_SETSTICKYKEYS, 8, &sticky, 0);
    Start({"-windowed", "-res", "800x600"}); // the start-up saves the records first
    m_Process->DisableAccessibilityShortcuts(false);
    os::AccessibilityKeys read{8};
    os::SystemParametersInfo(os::SPI_GETSTICKYKEYS, 8, &read, 0);
    EXPECT_EQ(read.flags, os::ACCESS_ON | os::ACCESS_HOTKEYACTIVE);
    os::AccessibilityKeys toggle{8};
    os::SystemParametersInfo(os::SPI_GETTOGGLEKEYS, 8, &toggle, 0);
    EXPECT_EQ(toggle.flags & (os::ACCESS_HOTKEYACTIVE | os::ACCESS_CONFIRMHOTKEY), 0u);
    Stop(); // restores them
    os::AccessibilityKeys restored{8};
    os::SystemParametersInfo(os::SPI_GETTOGGLEKEYS, 8, &restored, 0);
    EXPECT_EQ(restored.flags, os::ACCESS_HOTKEYACTIVE);
}

TEST_F(MainProcessRun, AnUnpluggedPadIsDeletedAndDeactivationStopsTheClock)
{
    Start({"-windowed", "-res", "800x600"});
    EXPECT_FALSE(EnableXBOXController(true)); // no pad answers
    input::script::PlugPad(0);
    ASSERT_TRUE(EnableXBOXController(true));
    ASSERT_NE(g_XPad, nullptr);
    input::script::UnplugPad(0);
    m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
    m_Process->Run();
    EXPECT_EQ(g_XPad, nullptr);

    // Suspended, the program clock stands and the music is paused; back, the next step leaves the
    // time away out and the music plays on.
    ASSERT_NE(m_Process->GetSoundManager(), nullptr);
    ASSERT_NE(m_Process->GetSoundManager()->GetAudioServer(), nullptr);
    auto* music = dynamic_cast<AudioStreamBase*>(m_Process->GetSoundManager()->CreateStream("Music\\demo.ogg"));
    ASSERT_NE(music, nullptr);
    ASSERT_TRUE(music->Play(true, 0.0f));
    ASSERT_TRUE(music->IsPlaying());
    m_Process->OnDeactivate();
    EXPECT_TRUE(GlobalTimer::IsPaused());
    EXPECT_FALSE(music->IsPlaying());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    m_Process->OnActivate();
    EXPECT_FALSE(GlobalTimer::IsPaused());
    EXPECT_TRUE(music->IsPlaying());
    music->Release();
    m_Process->SetFrameLimit(m_Process->GetFrameCount() + 1);
    m_Process->Run();
    EXPECT_LT(m_Process->GetLastStep(), 0.2f);
}

TEST(MainProcessRules, TheWindowKeepsItsSizeAndCannotBeClosed)
{
    MainProcess process;
    g_sgProcess = &process;
    window::MINMAXINFO info = {};
    process.m_ModeWidth = 1024;
    process.m_ModeHeight = 768;
    EXPECT_EQ(MainWindowProc(nullptr, window::WM_GETMINMAXINFO, 0, reinterpret_cast<window::LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, info.ptMaxTrackSize.x);
    EXPECT_EQ(info.ptMinTrackSize.y, info.ptMaxTrackSize.y);
    EXPECT_GE(info.ptMinTrackSize.x, 1024);
    EXPECT_GE(info.ptMinTrackSize.y, 768);
    EXPECT_EQ(MainWindowProc(nullptr, window::WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(MainWindowProc(nullptr, window::WM_SYSCOMMAND, window::SC_SCREENSAVE, 0), 0);
    g_sgProcess = nullptr;
}

TEST_F(MainProcessRun, ATooSmallModeIsReplacedByTheChosenOne)
{
    Start({"-windowed", "-res", "640x480"});
    // The software adapter lists 1280 x 720 at 32 bits.
    EXPECT_EQ(m_Process->GetModeWidth(), 1280);
    EXPECT_EQ(m_Process->GetModeHeight(), 720);
    ASSERT_NE(m_Process->GetRenderer(), nullptr);
    EXPECT_EQ(m_Process->GetRenderer()->GetWidth(), 1280u);
}

namespace
{

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// Saved games of the demo level cut short are refused with the running level kept; one whose
// chunk size was changed fails in its restore and takes the half-restored level with it. Either
// way the shutdown finds nothing held.
TEST_F(MainProcessRun, RefusedSavedGamesLeaveNothingHeldAtTheShutdown)
{
    Start({"-windowed", "-res", "800x600"});
    m_Process->SetFrameLimit(3);
    m_Process->Run();
    hud::GetStartupMenu().OnCommand(1);
    m_Process->SetFrameLimit(8);
    m_Process->Run();
    ASSERT_STREQ(m_Process->GetLevelName(), "level08.zamok");
    const std::string whole = (m_Dir / "whole.vsv").string();
    ASSERT_TRUE(m_Process->WriteSaveFile(whole.c_str()));
    const std::string bytes = ReadText(whole);
    ASSERT_GT(bytes.size(), 20000u);
    for (const size_t cut : {size_t(0), size_t(47), size_t(3000), bytes.size() / 2, bytes.size() - 9})
    {
        const std::string path = (m_Dir / ("cut" + std::to_string(cut) + ".vsv")).string();
        std::ofstream(path, std::ios::binary) << bytes.substr(0, cut);
        kavrel::Level* running = m_Process->GetActiveLevel();
        EXPECT_FALSE(m_Process->LoadLevelState(path.c_str(), nullptr)) << cut;
        EXPECT_EQ(m_Process->GetActiveLevel(), running) << cut;
    }
    // The first object list's size grown by one: its last record reads into what follows.
    std::string grown = bytes;
    const size_t entities = grown.find("YTNE");
    ASSERT_NE(entities, std::string::npos);
    grown[entities + 8 + 4] = char(uint8_t(grown[entities + 8 + 4]) + 1);
    const std::string path = (m_Dir / "grown.vsv").string();
    std::ofstream(path, std::ios::binary) << grown;
    {
        // Gone before the shutdown, which deletes the device it would give the log back.
        test::LogLines log;
        EXPECT_FALSE(m_Process->LoadLevelState(path.c_str(), nullptr));
        EXPECT_TRUE(log.Contains("WARNING: Failed to load save <"));
    }
    EXPECT_EQ(m_Process->GetActiveLevel(), nullptr);
    Stop();
    GetLogOutputDevice()->Flush();
    const std::string logged = ReadText(m_User / "vesk.log");
    EXPECT_NE(logged.find("Destroy render server"), std::string::npos);
    EXPECT_EQ(logged.find("the render server is still held"), std::string::npos);
}

namespace
{

// What the start-up puts in place of the demo's UI files.
std::vector<const char*> g_BrokenUiFiles;
void BreakUiFile(MainProcess&)
{
    static char bytes[] = "VFNT broken";
    for (const char* file : g_BrokenUiFiles)
        VFS_AddMemoryFile(file, bytes, int(sizeof(bytes) - 1));
}

} // namespace

// Without its UI configuration or any font the game could show no menu: it stops at the start-up
// with one line, instead of running a start menu that reports its fonts every frame.
TEST_F(MainProcessRun, ABrokenUiConfigurationOrFontStopsTheStartUpWithOneLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each font of ui.veskvs broken: one alone would be drawn with another in its place.
    const std::vector<const char*> everyFont = {"UI\\demo.vfnt", "UI\\hud_font1.vfnt", "UI\\hud_font2.vfnt",
                                                "UI\\hud_font3.vfnt"};
    for (const std::vector<const char*>& files : {std::vector<const char*>{"ui\\ui.veskvs"}, everyFont})
    {
        g_BrokenUiFiles = files;
        MainProcess::SetStepHook(10, &BreakUiFile);
        EXPECT_EXIT(Start({"-windowed", "-res", "800x600"}), ::testing::ExitedWithCode(255),
                    "Failed to initialize HUD <ui.ui.veskvs>")
            << files[0];
        MainProcess::SetStepHook(10, nullptr);
    }
}

namespace
{

// What the start-up's step 10 puts in place of the demo's start-up script.
std::string g_StartupScript;
void ReplaceStartupScript(MainProcess&)
{
    void* block = std::malloc(g_StartupScript.size() + 1);
    std::memcpy(block, g_StartupScript.data(), g_StartupScript.size());
    VFS_AddMemoryFile("Scripts\\startup.vesk", block, int(g_StartupScript.size()));
}

} // namespace

// A start-up script that is not a command file (garbage, or text that names no command) is
// reported, and as it loaded no level the menu level is loaded at the end of the first frame, so
// that the start menu runs as usual. One whose broken line comes before the menu level's command
// reports the line and needs nothing more.
TEST_F(MainProcessRun, ABrokenStartUpScriptIsReportedAndTheMenuLevelStillLoads)
{
    std::string garbage;
    for (uint32_t i = 0, x = 3; i < 600; ++i)
        garbage.push_back(char((x = x * 1103515245u + 12345u) >> 23));
    struct Case
    {
        const char* name;
        std::string text;
        const char* report;
        bool fallback;
    };
    const Case cases[] = {
        {"garbage", garbage, ": 5 of its 5 lines name no command, the first <", true},
        {"text that names no command", "this is no command file\r\nnor is this\r\n",
         ": 2 of its 2 lines name no command, the first <this is no command file>", true},
        {"a broken line before the menu level's",
         "setv cl_viewdist 1000\nnonsense 12\nL_LoadLevel gamemenu\n",
         ": 1 of its 3 lines name no command, the first <nonsense 12>", false},
        {"the demo's own", "", nullptr, false},
    };
    for (const Case& c : cases)
    {
        g_StartupScript = c.text;
        MainProcess::SetStepHook(10, c.report != nullptr ? &ReplaceStartupScript : nullptr);
        {
            test::LogLines log; // outlives the console, which hands the log back to it
            Start({"-windowed", "-res", "800x600"});
            MainProcess::SetStepHook(10, nullptr);
            if (c.report != nullptr)
                EXPECT_TRUE(
                    log.Contains(std::string("WARNING: Start-up script <scripts\\startup.vesk>") + c.report))
                    << c.name;
            else
                EXPECT_FALSE(log.Contains("WARNING: Start-up script")) << c.name;
            EXPECT_EQ(log.Contains("WARNING: The start-up script loaded no level: the menu level is loaded"),
                      c.fallback)
                << c.name;
            m_Process->SetFrameLimit(3);
            m_Process->Run();
            EXPECT_STREQ(m_Process->GetLevelName(), "gamemenu") << c.name;
            EXPECT_EQ(hud::GetTopWindow(), &hud::GetStartupMenu()) << c.name;
            Stop();
        }
    }
}
