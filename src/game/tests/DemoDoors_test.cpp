// The demo level's lift, doors and triggers with the player's real figure: the lift carries him
// up to its upper floor and back on its platform, the doors and the lift sound by the names
// their records give, and he sets off the hall's trigger by walking into it and out again.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/BaseActor.h"
#include "Client/BaseCombatActor.h"
#include "Client/BaseDoor.h"
#include "Client/BaseLift.h"
#include "Client/Level.h"
#include "Client/MainPC.h"
#include "Core/BufString.h"
#include "support/LogLines.h"
#include "world/DemoCrates.h"
#include "world/DemoDoorsLifts.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

constexpr float kFrame = 0.04f;

class DemoDoorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of each test's own: the tests run side by side in processes of their own.
        const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_doors" /
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("VESK_USER_DIR", dir.c_str(), 1);
        static const char* args[] = {"game", "-windowed", "-res", "800x600"};
        SetApplicationArguments(4, args);
        process = new MainProcess();
        g_sgProcess = process;
        process->Initialize(nullptr);
        files = std::make_unique<test::DemoLevelFiles>();
        ASSERT_TRUE(test::OnDemoLevel(*process));
        level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        player = level->GetPlayer();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        files.reset();
        process->Shut();
        delete process;
        ::unsetenv("VESK_USER_DIR");
    }
    // One frame of the level, with the moves that follow its drawing.
    void Frame()
    {
        level->Update(1.0f, kFrame);
        for (int32_t i = level->m_NumPostRenderUpdate - 1; i >= 0; --i)
            if (i < level->m_NumPostRenderUpdate)
                level->m_PostRenderUpdate[i]->PostRenderUpdate(kFrame);
    }
    float Feet() const { return player->GetModelNode().GetWorldPosition().y; }

    test::LogLines log;
    MainProcess* process = nullptr;
    std::unique_ptr<test::DemoLevelFiles> files;
    kavrel::Level* level = nullptr;
    kavrel::BaseCombatActor* player = nullptr;
};

TEST_F(DemoDoorsTest, TheLiftCarriesThePlayersFigureUpAndBackAndSoundsAsItsRecordSays)
{
    kavrel::BaseLift* lift = level->FindLiftById(StringToFourCC("LFT1"));
    ASSERT_NE(lift, nullptr);
    kavrel::BaseDoor* door = level->FindDoorById(StringToFourCC("DRL1"));
    ASSERT_NE(door, nullptr);
    EXPECT_NE(door->m_OpenSound, -1);
    EXPECT_NE(door->m_CloseSound, -1);
    EXPECT_NE(lift->m_MoveSound, -1);
    EXPECT_NE(lift->m_StartSound, -1);
    EXPECT_NE(lift->m_StopSound, -1);

    const float platform = worldfile::kDemoFloorTop + worldfile::kDemoYardLiftThickness;
    const float yaw = 0.0f;
    player->SetTransform(Vector3(48.0f, platform + 0.3f, 40.0f), &yaw);
    for (int32_t i = 0; i < 25; ++i)
        Frame();
    ASSERT_NEAR(Feet(), platform, 0.1f) << "he stands on the platform";
    ASSERT_EQ(lift->GetState(), kavrel::BaseLift::STATE_IDLE);

    struct Leg
    {
        int32_t floor;
        float height;
    };
    for (const Leg leg : {Leg{1, platform + worldfile::kDemoYardLiftRise}, Leg{0, platform}})
    {
        ASSERT_TRUE(lift->Call(leg.floor));
        bool travelled = false;
        for (int32_t i = 0; i < 600; ++i)
        {
            Frame();
            travelled = travelled || lift->GetState() == kavrel::BaseLift::STATE_MOVING;
            if (travelled && lift->GetState() == kavrel::BaseLift::STATE_WAITING)
                break;
        }
        EXPECT_TRUE(travelled) << leg.floor;
        EXPECT_EQ(lift->m_CurrentFloor, leg.floor);
        EXPECT_EQ(lift->GetState(), kavrel::BaseLift::STATE_WAITING);
        // A few frames on the platform at rest: he stays on it.
        for (int32_t i = 0; i < 10; ++i)
            Frame();
        EXPECT_NEAR(Feet(), leg.height, 0.1f) << "at floor " << leg.floor;
        const Vector3 at = player->GetModelNode().GetWorldPosition();
        EXPECT_NEAR(at.x, 48.0f, 0.5f);
        EXPECT_NEAR(at.z, 40.0f, 0.5f);
    }
}

TEST_F(DemoDoorsTest, ThePlayersFigureSetsOffTheHallsTriggerByWalkingInAndOut)
{
    const auto count = [this](const char* text)
    {
        int32_t n = 0;
        for (const std::string& line : log.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    };
    const char* const entered = "Trigger: something entered HallGate";
    const char* const left = "Trigger: something left HallGate";
    const float y = player->GetModelNode().GetWorldPosition().y;
    const float yaw = 0.0f;
    // The gate's box spans x -2 to 2 and z -9 to -5 in the hall: he stands south of it first.
    player->SetTransform(Vector3(0.0f, y, -3.0f), &yaw);
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(player->m_MoveController.m_TriggerMask, 0xFFFFFFFFu) << "his control sets off every trigger";
    const int32_t enters = count(entered), leaves = count(left);
    player->SetTransform(Vector3(0.0f, y, -7.0f), &yaw);
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(count(entered), enters + 1);
    EXPECT_EQ(count(left), leaves);
    player->SetTransform(Vector3(0.0f, y, -3.0f), &yaw);
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(count(entered), enters + 1);
    EXPECT_EQ(count(left), leaves + 1);
    // A character without a control sets off none.
    kavrel::BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->m_MoveController.m_TriggerMask, 0u);
}

} // namespace
