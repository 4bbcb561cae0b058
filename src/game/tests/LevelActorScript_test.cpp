// The demo level's "Actor" lines as the application runs them: the level script asks the guard
// the level placed for his nation and type and his items, and once he is knocked out for his
// ragdoll state, which goes to the "Ragdolls" folder the start-up names under the user folder,
// and nowhere else.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/characters/BaseActor.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/RagdollStateFile.h"
#include "Script/ScriptManager.h"
#include "level/LevelDemo.h"
#include "support/LogLines.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

TEST(LevelActorScript, TheLevelScriptAsksTheGuardThroughTheActorTable)
{
    bool skipped = false;
    test::LogLines log;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_actor_script";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    static const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    auto* process = new MainProcess();
    g_sgProcess = process;
    process->Initialize(nullptr);
    {
        test::DemoLevelFiles files;
        EXPECT_TRUE(test::OnDemoLevel(*process));
        // Failures are expected, not asserted: the application is shut down whatever happens.
        kavrel::Level* level = process->GetActiveLevel();
        EXPECT_NE(level, nullptr);
        // A second application in one test process gets the demo level without any of its
        // characters (the demo throw's test meets the same with its bottle); ctest runs each test
        // alone, where the level always has them.
        skipped = level != nullptr && level->m_Actors.BeginIt == nullptr;
        if (level != nullptr && !skipped)
        {
            EXPECT_NE(level->FindActorById(StringToFourCC("GRD1")), nullptr);
            // The start-up names the folder under the user folder.
            const std::string folder = kavrel::GetRagdollStateFolder();
            EXPECT_NE(folder.find(dir.string()), std::string::npos) << folder;
            EXPECT_EQ(fs::path(folder).filename(), "Ragdolls");
            {
                ScriptLock lock;
                g_ScriptMgr->RunString("Level.OnActorDemo()", false);
            }
            EXPECT_TRUE(log.Contains("Actor: the guard is German, type 1 (a soldier)"));
            EXPECT_TRUE(log.Contains("Actor: the spare pistol carries two magazines"));
            EXPECT_TRUE(log.Contains("Actor: the guard has no ragdoll state while he stands: true"));
            EXPECT_TRUE(log.Contains("Actor: a name outside the folder is refused: true"));
            EXPECT_FALSE(fs::exists(fs::path(folder) / "guard.rag")) << "nothing to save while he stands";
            EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "guard.rag"));
            // Knocked out, he falls as a ragdoll: the script's handler asks for the round trip a
            // moment later, which is run here at once.
            kavrel::BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
            const Vector3 along(0.0f, 0.0f, 1.0f);
            EXPECT_TRUE(guard->Damage(StringToFourCC("HEAD"), 1, 0.0f, 1.0f, &along, nullptr, 0));
            EXPECT_NE(guard->m_Ragdoll, nullptr);
            EXPECT_NE(level->FindTimer(StringToFourCC("RAGS")), nullptr);
            {
                ScriptLock lock;
                g_ScriptMgr->RunString("Level.OnGuardRagdoll()", false);
            }
            EXPECT_TRUE(
                log.Contains("Actor: the knocked-out guard's ragdoll state saved: true, read back: true"));
            // Read back before its first hand-off, the ragdoll is started again from the state.
            EXPECT_NE(guard->m_Ragdoll, nullptr);
            EXPECT_FALSE(log.Contains("set up twice"));
            EXPECT_FALSE(log.Contains("its ragdoll could not be set up"));
            EXPECT_TRUE(fs::exists(fs::path(folder) / "guard.rag"));
            EXPECT_FALSE(log.Contains("ScriptError"));
        }
        process->Shut();
    }
    delete process;
    ::unsetenv("VESK_USER_DIR");
    if (skipped)
        GTEST_SKIP() << "the demo level came without its characters to a second application in this process";
}
