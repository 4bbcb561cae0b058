// The multisampling a start-up asks for: the user's own level as it is (a device without it says
// so), the default only what the device has. The built-in software device takes one sample.
#include <gtest/gtest.h>

#include "Client/app/MainPC.h"
#include "Client/hud/Hud.h"
#include "Core/VScriptSave.h"
#include "RenderSystem/RenderServer.h"
#include "support/LogLines.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

// A whole start-up headless on the demo data, windowed, in a user folder of the test's own.
class StartupMultisample : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::path(VESK_TEST_TMP_DIR) /
                ("multisample_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        ::setenv("VESK_USER_DIR", m_Dir.c_str(), 1);
        m_User = m_Dir / "My Games" / "Vesk";
    }
    void TearDown() override
    {
        Stop();
        ::unsetenv("VESK_USER_DIR");
    }

    void Start()
    {
        std::vector<const char*> args = {"game", "-windowed", "-res", "800x600"};
        SetApplicationArguments(int(args.size()), args.data());
        m_Process = new MainProcess();
        g_sgProcess = m_Process;
        m_Process->Initialize(nullptr);
    }
    void Stop()
    {
        if (m_Process == nullptr)
            return;
        m_Process->Shut();
        delete m_Process;
        m_Process = nullptr;
        hud::ResetForTests();
    }

    fs::path m_Dir, m_User;
    MainProcess* m_Process = nullptr;
};

constexpr const char* kNoSupport = "WARNING: Device doesn't support requested multisample type";

} // namespace

TEST_F(StartupMultisample, AFirstStartAsksOnlyWhatTheDeviceHasAndAUsersOwnLevelIsReported)
{
    {
        test::LogLines log;
        Start();
        ASSERT_NE(m_Process->GetRenderer(), nullptr);
        EXPECT_EQ(m_Process->GetRenderer()->GetMultiSample(), 0u);
        EXPECT_FALSE(log.Contains(kNoSupport)) << "the default asked for more than the device has";
        Stop();
    }
    // The user's file asks for 4 samples itself: a device without them says so, and goes on with
    // none.
    fs::create_directories(m_User);
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("Video")->NewKey("Antialiasing")->AddInt(4);
    ASSERT_TRUE(root.Save((m_User / "kavrel.veskvs").c_str()));
    test::LogLines log;
    Start();
    ASSERT_NE(m_Process->GetRenderer(), nullptr);
    EXPECT_TRUE(log.Contains(std::string(kNoSupport) + " <4>"));
    EXPECT_EQ(m_Process->GetRenderer()->GetMultiSample(), 0u);
}
