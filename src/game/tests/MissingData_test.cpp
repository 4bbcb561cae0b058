// A game whose data cannot be used does not run: it shuts down after its start-up with one line on
// standard error and exit status 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Client/app/MainPC.h"
#include "game/DataRoot.h"
#include "resvault/resvault.h"

namespace fs = std::filesystem;

namespace
{

// The application on the data folder as the program runs it (the test's environment holds the
// global objects): started, not run when its data cannot be used, shut down, and its status
// ends the process.
void RunOn(const fs::path& dir, const std::string& data)
{
    ::setenv("VESK_USER_DIR", (dir / "user").c_str(), 1);
    static std::string dataArg;
    dataArg = data;
    static const char* args[] = {"game", "-windowed", "-res", "800x600", "-data", dataArg.c_str()};
    SetApplicationArguments(6, args);
    g_sgProcess = new MainProcess();
    g_sgProcess->Initialize(nullptr);
    if (Vesk::kavrel::GetDataProblem().empty())
        std::_Exit(0); // it would run
    g_sgProcess->Shut();
    delete g_sgProcess;
    g_sgProcess = nullptr;
    std::_Exit(Vesk::kavrel::SayDataProblem());
}

TEST(MissingDataDeathTest, TheGameStopsWithOneLineAndStatusTwo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "game" / "missing_data";
    fs::remove_all(dir);
    const fs::path data = dir / "data";
    fs::create_directories(data / "Scripts");
    std::ofstream(data / "Scripts" / "startup.vesk") << "L_LoadLevel gamemenu\n";
    std::ofstream(dir / "plain") << "not a folder";
    // Only the start of an archive of one node: its table is cut off.
    std::string head(280, '\0');
    head.replace(0, 5, "VFSR\x02");
    head[268] = 1;
    std::ofstream(data / "demo.vfsr", std::ios::binary) << head;

    const std::string noUI = "^Vesk cannot start: its data in " + data.string() +
                             " has no UI.ui\\.veskvs; the archive " + (data / "demo.vfsr").string() +
                             " could not be opened \\(VFS_ERROR_READ\\)\n$";
    EXPECT_EXIT(RunOn(dir, data.string()), testing::ExitedWithCode(Vesk::kavrel::kNoDataExitCode), noUI);
    EXPECT_EXIT(RunOn(dir, (dir / "plain").string()), testing::ExitedWithCode(Vesk::kavrel::kNoDataExitCode),
                "^Vesk cannot start: the data folder " + (dir / "plain").string() +
                    " given by -data is not a folder\n$");
    fs::remove_all(dir);
}

} // namespace
