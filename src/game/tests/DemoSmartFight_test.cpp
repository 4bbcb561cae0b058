// The searching guard's fight on the demo level: the hall corner's fire point suits the player
// where the fight finds him in the hall (the pillar hides the guard, the line from his leaning-out
// point is clear), and the guard, fighting as soon as he sees the player armed, goes there and
// runs its cover and fire cycle.
#include <gtest/gtest.h>

#include "DemoBystanders.h"
#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Player.h"
#include "AI/npc/AI_WayPoint.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoFollowPlayer.h"
#include "game/tests/showcase/DemoSearch.h"
#include "game/tests/showcase/DemoSmartFight.h"
#include "support/LogLines.h"
#include "world/DemoCrates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

// The first line from `from` on that holds the text, or the number of lines.
size_t Find(const test::LogLines& log, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < log.lines.size(); ++i)
        if (log.lines[i].find(text) != std::string::npos)
            return i;
    return log.lines.size();
}

bool Has(const test::LogLines& log, const std::string& text)
{
    return Find(log, text) < log.lines.size();
}

// The game under test on the demo level, as the start menu's new game loads it.
class DemoSmartFightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of each test's own: ctest runs the two side by side.
        const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_smart_fight" /
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("VESK_USER_DIR", dir.c_str(), 1);
        static const char* args[] = {"game", "-windowed", "-res", "800x600"};
        SetApplicationArguments(4, args);
        kavrel::ai::IManager::SetCreator(&kavrel::ai::Manager::New);
        m_Process = new MainProcess();
        g_sgProcess = m_Process;
        m_Process->Initialize(nullptr);
        m_Files = std::make_unique<test::DemoLevelFiles>();
        ASSERT_TRUE(test::OnDemoLevel(*m_Process));
        m_Level = m_Process->GetActiveLevel();
        ASSERT_NE(m_Level, nullptr);
        ASSERT_NE(m_Level->GetAI(), nullptr);
        ASSERT_NE(m_Level->GetPlayer(), nullptr);
    }
    void TearDown() override
    {
        if (m_Process != nullptr)
            m_Process->Shut();
        m_Files.reset();
        delete m_Process;
        m_Process = nullptr;
        kavrel::ai::IManager::SetCreator(nullptr);
        ::unsetenv("VESK_USER_DIR");
    }
    // The player stands on the hall's floor at (x, z) in the demo's unit.
    void Place(float x, float z)
    {
        const float yaw = 0.0f;
        m_Level->GetPlayer()->SetTransform(Vector3(x * kDemoScale, worldfile::kDemoFloorTop, z * kDemoScale),
                                           &yaw);
    }
    void Step()
    {
        m_Time += 0.04f;
        m_Level->Update(m_Time, 0.04f);
    }

    test::LogLines m_Log;
    MainProcess* m_Process = nullptr;
    std::unique_ptr<test::DemoLevelFiles> m_Files;
    kavrel::Level* m_Level = nullptr;
    float m_Time = 1.0f;
};

} // namespace

TEST_F(DemoSmartFightTest, TheHallCornersFirePointSuitsThePlayerInTheHallWhereTheFightFindsHim)
{
    {
        kavrel::Level* level = m_Level;
        kavrel::ai::IManager* manager = kavrel::ai::IManager::Of(level->GetAI());
        ASSERT_NE(manager, nullptr);
        auto* navigate = dynamic_cast<kavrel::ai::NavigateService*>(
            kavrel::ai::GetComponentAt(manager, kavrel::ai::NavigateService::ClassId));
        ASSERT_NE(navigate, nullptr);
        const kavrel::ai::WayPoint* waypoint = navigate->FindNearestWayPoint(
            Vector3(3.0f, 0.0f, -8.0f) * kDemoScale, kavrel::ai::WayPoint::F_FIRE_POINT);
        ASSERT_NE(waypoint, nullptr);
        kavrel::ai::FirePoint* corner = waypoint->m_FirePoint;
        ASSERT_NE(corner, nullptr);
        ASSERT_NE(corner->GetFirePointClass(), nullptr);
        ASSERT_STREQ(corner->GetFirePointClass()->GetName(), "Corner");

        struct Case
        {
            const char* where;
            float x, z; // in the demo's unit, on the floor
            bool fire;
        };
        const Case cases[] = {
            {"the hall's middle, where the takedown starts", 0.0f, -7.0f, true},
            {"beside the guard he takes down", -0.57f, -6.83f, true},
            {"the hall's middle toward the door", -0.11f, -6.01f, true},
            {"by the west wall, where he tries his guns", -3.59f, -4.8f, true},
            {"the yard's door, where the use step takes him", 44.0f, 40.0f, false},
        };
        for (const Case& c : cases)
        {
            const Vector3 at(c.x * kDemoScale, worldfile::kDemoFloorTop, c.z * kDemoScale);
            Place(c.x, c.z);
            // The AI's view of him follows his character each frame.
            for (int32_t frame = 0; frame < 3; ++frame)
                Step();
            manager->WaitFrame();
            kavrel::ai::Player* player = manager->GetActivePlayer();
            ASSERT_NE(player, nullptr);
            const Vector3& seen = player->GetPosition();
            ASSERT_LT(std::fabs(seen.x - at.x) + std::fabs(seen.z - at.z), 0.5f * kDemoScale) << c.where;
            const int32_t verdict = corner->GetFirePointClass()->CheckGeometry(corner, player);
            if (c.fire)
                EXPECT_EQ(verdict, kavrel::ai::FP_CHECK_FIRE) << c.where;
            else
                EXPECT_NE(verdict, kavrel::ai::FP_CHECK_FIRE) << c.where;
        }
    }
}

TEST_F(DemoSmartFightTest, TheGuardFightsTheArmedPlayerFromTheCornersFirePointThroughItsCoverAndFire)
{
    // The player stands in the hall's middle; his pistol comes into his hands once the guard has
    // begun his search.
    Place(0.0f, -7.0f);
    // His companion, whom the level's script (held here) would have at his side, stands where he
    // was put, at (1.5, -7.5): on the line from the corner's fire point at (3, -8) to the player,
    // where guard12 holds his fire for him. He waits in the hall's west end instead, clear of it.
    auto* companion = dynamic_cast<kavrel::BaseActor*>(m_Level->FindActorById(kavrel::kDemoCompanionId));
    ASSERT_NE(companion, nullptr);
    const float yaw = 0.0f;
    companion->SetTransform(Vector3(-2.5f * kDemoScale, worldfile::kDemoFloorTop, -9.0f * kDemoScale), &yaw);
    // The others keep to where they stand: an idle walk may end on the same line as well.
    test::HoldBystanders(*m_Level, {kavrel::kDemoSearchGuardId});
    kavrel::BaseCombatActor* player = m_Level->GetPlayer();
    kavrel::ItemInitParams params;
    params.m_Flags = kavrel::ITEMINIT_NO_WORLD;
    auto* pistol =
        dynamic_cast<kavrel::BaseCombatWeapon*>(m_Level->CreateItemFromTemplate("Pistol", "Weapon", &params));
    ASSERT_NE(pistol, nullptr);
    pistol->SetCount(8);
    ASSERT_TRUE(player->AddItem(pistol));
    ASSERT_TRUE(player->SetWeaponSlot(kavrel::WEAPON_SLOT_PISTOL, pistol));

    kavrel::DemoSearch search;
    kavrel::DemoSmartFight fight;
    const std::string atPoint = "AI: actor <guard12> at the fire point (30.0, -80.0): ";
    // He fires from the point once he leans out: a round leaves his weapon in its fire state.
    const auto firedFromPoint = [&]
    {
        const size_t fire = Find(m_Log, atPoint + "STATE_FIRE");
        return fire < m_Log.lines.size() &&
               Find(m_Log, "AI: actor <guard12> fires from the fire point (30.0, -80.0): ", fire) <
                   m_Log.lines.size();
    };
    constexpr int32_t kArmedAt = 100;
    int32_t seenArmed = -1;
    int32_t fights = -1;
    bool searching = false;
    for (int32_t frame = 0; frame < 1000 && !fight.Done() && !firedFromPoint(); ++frame)
    {
        if (frame == kArmedAt)
            player->m_CurrentWeapon = pistol;
        Step();
        search.Frame(m_Level, true);
        fight.Frame(m_Level, search.Started(), 0.04f);
        if (frame == kArmedAt)
            searching = Has(m_Log, "find-player state") && !Has(m_Log, "ends his search");
        if (seenArmed < 0 && Has(m_Log, "AI: actor <guard12> sees the player armed"))
            seenArmed = frame;
        if (fights < 0 && Has(m_Log, "AI: actor <guard12> fights the player with <TASK_SMART_FIGHT>"))
            fights = frame;
    }
    // He fights at once, while his search goes on, and takes the corner.
    EXPECT_TRUE(searching);
    EXPECT_GE(seenArmed, kArmedAt);
    EXPECT_EQ(fights, seenArmed);
    EXPECT_LT(Find(m_Log, "AI: actor <guard12> fights the player"),
              Find(m_Log, "AI: actor <guard12> ends his search"));
    EXPECT_TRUE(Has(m_Log, "AI: actor <guard12> smart fight state STATE_FIRE_POINT"));
    EXPECT_LT(Find(m_Log, atPoint + "STATE_COVER"), Find(m_Log, atPoint + "STATE_FIRE"));
    EXPECT_TRUE(firedFromPoint());
    EXPECT_FALSE(Has(m_Log, "AI: actor <guard12> leaves the fire point (30.0, -80.0)"))
        << "he holds the point while it serves";
    if (::testing::Test::HasFailure())
        for (const std::string& line : m_Log.lines)
            if (line.find("guard12") != std::string::npos || line.find("fire point") != std::string::npos)
                std::printf("%s\n", line.c_str());
    fight.Release();
    search.Release();
}
