// The patrol guard's round on the demo level as the game runs it: the hall's shut sliding door on
// his way and the store's standing guard. Nothing draws the level here; where a case needs his
// character drawn, the test stamps the characters' animators with the world's frame, as the
// world's drawing does.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/AI_IManager.h"
#include "AI/AI_Manager.h"
#include "Client/BaseActor.h"
#include "Client/BaseDoor.h"
#include "Client/Level.h"
#include "Client/MainPC.h"
#include "Core/BufString.h"
#include "World/IWorld.h"
#include "game/DemoGuardPatrol.h"
#include "game/DemoIdleGuards.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

bool Has(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The first log line holding the text, or "".
std::string First(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return line;
    return {};
}

// The patrol and the idle guards' steps on the demo level, frame by frame until `done` holds or
// the frames run out; `drawn` stamps the patrol guard and the standing guard as drawn each frame.
// `check` looks at the level before it goes.
void RunPatrol(bool drawn, int32_t frames, const std::function<bool(const test::LogLines&)>& done,
               const std::function<void(kavrel::Level&)>& check, test::LogLines& log)
{
    const fs::path dir =
        fs::path(VESK_TEST_TMP_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    static const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    kavrel::ai::IManager::SetCreator(&kavrel::ai::Manager::New);
    auto* process = new MainProcess();
    g_sgProcess = process;
    process->Initialize(nullptr);
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        kavrel::DemoGuardPatrol patrol;
        kavrel::DemoIdleGuards idle;
        float time = 1.0f;
        for (int32_t frame = 0; frame < frames && !done(log); ++frame)
        {
            if (drawn)
                for (uint32_t id : {kavrel::kDemoPatrolGuardId, kavrel::kDemoStandingGuardId})
                    if (auto* c = dynamic_cast<kavrel::BaseActor*>(level->FindActorById(id)))
                        c->m_NodeAnimator.m_NoticeStamp = int32_t(level->GetWorld()->GetFrameCounter());
            patrol.Frame(level, nullptr, 0.04f);
            idle.Frame(level, nullptr);
            time += 0.04f;
            level->Update(time, 0.04f);
        }
        level->GetAI()->WaitFrame();
        check(*level);
        patrol.Release();
        idle.Release();
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("AI: the patrol") != std::string::npos ||
                    line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
    delete process;
    kavrel::ai::IManager::SetCreator(nullptr);
    ::unsetenv("VESK_USER_DIR");
}

} // namespace

TEST(DemoGuardPatrol, UndrawnHeFindsTheHallsShutDoorAheadOpensItAndPassesTheStandingGuard)
{
    // Nothing draws him: he still finds the shut door on his first walk through the doorway and
    // commands it open; NPCs in his way are looked for only while he is drawn, so he passes the
    // standing guard without asking him aside, and the log says so.
    test::LogLines log;
    bool doorShut = true;
    RunPatrol(
        false, 1200,
        [](const test::LogLines& l) { return Has(l, "AI: the patrol guard passes the standing guard"); },
        [&](kavrel::Level& level)
        {
            const kavrel::BaseDoor* door = level.FindDoorById(StringToFourCC("DRH1"));
            ASSERT_NE(door, nullptr);
            doorShut = door->IsClosed();
        },
        log);
    EXPECT_TRUE(Has(log, "AI: the patrol guard finds the door <DRH1> closed ahead at"));
    EXPECT_TRUE(Has(log, "and commands it open"));
    const std::string walk = First(log, "AI: the patrol guard walks through the doorway of <DRH1>");
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(walk.find("while it is closed"), std::string::npos) << walk;
    EXPECT_NE(walk.find("drawn in 0 of"), std::string::npos) << walk;
    EXPECT_NE(walk.find("the door was reported ahead"), std::string::npos) << walk;
    EXPECT_FALSE(doorShut);
    const std::string pass = First(log, "AI: the patrol guard passes the standing guard");
    ASSERT_FALSE(pass.empty());
    EXPECT_NE(pass.find("not in his way; drawn in 0 of"), std::string::npos) << pass;
    EXPECT_FALSE(Has(log, "and asks him to step aside"));
}

TEST(DemoGuardPatrol, DrawnHeFindsTheStandingGuardInHisWayAndStepsRoundHim)
{
    test::LogLines log;
    RunPatrol(
        true, 1500,
        [](const test::LogLines& l) { return Has(l, "AI: the patrol guard steps round the standing guard"); },
        [](kavrel::Level&) {}, log);
    // Drawn, the probe finds the standing guard in his way and he steps round him. Whether the
    // standing guard takes the step-aside request is his own task's business (on his way to the
    // hall's bench he may not), so the line may or may not say he was asked.
    EXPECT_TRUE(Has(log, "AI: the patrol guard finds the standing guard in his way at"));
    EXPECT_TRUE(Has(log, "AI: the patrol guard steps round the standing guard"));
    EXPECT_TRUE(Has(log, "and commands it open"));
    EXPECT_FALSE(Has(log, "while it is closed"));
}
