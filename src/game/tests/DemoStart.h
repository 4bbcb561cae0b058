// The game starts in its start menu over the menu level; the demo tests run on the demo level,
// loaded here as the start menu's new game would load it.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>

#include "AI/manager/AI_Manager.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Script/ScriptManager.h"
#include "level/LevelDemo.h"

namespace Vesk::test
{

// The showcase's routines drive the demo level's guards themselves: unless `guardsLive` says
// otherwise, the level's script is told to leave its guards where they stand instead of sending
// them about their day. Either way it holds its mission: the routines' own alarms and walks do
// not fail or win it.
inline bool OnDemoLevel(MainProcess& process, bool guardsLive = false)
{
    const kavrel::Level* level = process.GetActiveLevel();
    if (level != nullptr && strcasecmp(level->GetName(), levelwriters::kDemoLevelName) == 0)
        return true;
    if (g_ScriptMgr != nullptr)
        g_ScriptMgr->RunString(
            guardsLive ? "Level = Level or {}\nLevel.HoldMission = true\nLevel.HoldGuards = nil\n"
                       : "Level = Level or {}\nLevel.HoldMission = true\nLevel.HoldGuards = true\n",
            false);
    return process.LoadLevel(levelwriters::kDemoLevelName, 0);
}

// The running test's own folder within a group's: group/<test name>.
inline std::filesystem::path UnderTestName(const char* group)
{
    return std::filesystem::path(group) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The game application as the demo tests run it: a fresh user folder under the test directory
// (the given one, or else the test's own name), windowed at 800 x 600, the AI's manager made by
// the AI (unless withAI is false), the process made and initialised. The test shuts the process
// down itself, while the level's files are still there; it goes with the helper.
class DemoApplication
{
public:
    explicit DemoApplication(const std::filesystem::path& folder = {}, bool withAI = true) : m_WithAI(withAI)
    {
        m_Dir = std::filesystem::path(VESK_TEST_TMP_DIR) /
                (folder.empty()
                     ? std::filesystem::path(::testing::UnitTest::GetInstance()->current_test_info()->name())
                     : folder);
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir);
        ::setenv("VESK_USER_DIR", m_Dir.c_str(), 1);
        static const char* args[] = {"game", "-windowed", "-res", "800x600"};
        SetApplicationArguments(4, args);
        if (m_WithAI)
            kavrel::ai::IManager::SetCreator(&kavrel::ai::Manager::New);
        m_Process = new MainProcess();
        g_sgProcess = m_Process;
        m_Process->Initialize(nullptr);
    }
    ~DemoApplication()
    {
        delete m_Process;
        if (m_WithAI)
            kavrel::ai::IManager::SetCreator(nullptr);
        ::unsetenv("VESK_USER_DIR");
    }
    DemoApplication(const DemoApplication&) = delete;
    DemoApplication& operator=(const DemoApplication&) = delete;

    MainProcess* Process() const { return m_Process; }
    const std::filesystem::path& Dir() const { return m_Dir; }

private:
    std::filesystem::path m_Dir;
    bool m_WithAI;
    MainProcess* m_Process = nullptr;
};

} // namespace Vesk::test
