// The demo's combat on the demo level as the application runs it: the guard comes equipped from
// his pack, draws his pistol, fires three shots, reloads and holsters it; the player's figure
// takes the knife from the table and throws it away at the crate.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/BaseCombatActor.h"
#include "Client/BaseCombatWeapon.h"
#include "Client/Level.h"
#include "Client/MainPC.h"
#include "game/DemoCombat.h"
#include "game/DemoGuardWalk.h"
#include "level/LevelDemo.h"
#include "support/LogLines.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

void RunTheDemo(kavrel::Level& levelRef, kavrel::BaseCombatActor& guardRef, const test::LogLines& log)
{
    kavrel::Level* level = &levelRef;
    kavrel::BaseCombatActor* guard = &guardRef;

    kavrel::BaseCombatWeapon* pistol = guard->m_WeaponSlots[kavrel::WEAPON_SLOT_PISTOL];
    EXPECT_EQ(pistol->GetWeaponClassID(), kavrel::BaseCombatWeaponTemplate::CLASS_PISTOL);
    EXPECT_EQ(pistol->GetActorOwner(), guard);
    ASSERT_NE(level->GetPlayer(), nullptr);

    kavrel::DemoCombat demo;
    float time = 1.0f;
    for (int32_t frame = 0; frame < 300 && (demo.GuardStep() < kavrel::DemoCombat::kGuardDone ||
                                            demo.PlayerStep() < kavrel::DemoCombat::kPlayerDone);
         ++frame)
    {
        time += 1.0f / 30.0f;
        level->Update(time, 1.0f / 30.0f);
        demo.Frame(level, 1.0f / 30.0f);
    }
    EXPECT_EQ(demo.Shots(), kavrel::DemoCombat::kShots);
    EXPECT_TRUE(log.Contains("Combat: the guard fires shot 3, 5 rounds left"));
    EXPECT_TRUE(log.Contains("Combat: the guard reloads (reload event running), 8 rounds in the clip"));
    EXPECT_TRUE(log.Contains("Combat: the guard's hands are empty, his pistol hidden in its holster"));
    EXPECT_EQ(guard->m_CurrentWeapon, nullptr);
    EXPECT_EQ(pistol->GetCount(), 8);
    EXPECT_TRUE(log.Contains("Combat: the knife is in the player's slot 2"));
    EXPECT_TRUE(log.Contains("Combat: the player throws the knife at the crate; his hands are empty"));
    EXPECT_FALSE(log.Contains("did not finish"));
    EXPECT_EQ(level->GetPlayer()->m_WeaponSlots[kavrel::WEAPON_SLOT_KNIFE], nullptr);
}

} // namespace

TEST(DemoCombat, TheGuardShootsReloadsAndHolstersAndTheFigureThrowsTheKnife)
{
    test::LogLines log;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_combat";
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
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        auto* guard = dynamic_cast<kavrel::BaseCombatActor*>(level->FindActorById(kavrel::kDemoGuardId));
        EXPECT_NE(guard, nullptr);
        // The pack named by his placement's extra parameter. (The checks below do not return
        // early: the process is always shut down, so the tests after this one find none left.)
        if (guard != nullptr && guard->m_WeaponSlots[kavrel::WEAPON_SLOT_PISTOL] != nullptr &&
            guard->m_WeaponSlots[kavrel::WEAPON_SLOT_SHOULDER] != nullptr && level->GetPlayer() != nullptr)
            RunTheDemo(*level, *guard, log);
        else
            ADD_FAILURE() << "the demo level's guard is missing or unequipped";
        process->Shut();
    }
    delete process;
    ::unsetenv("VESK_USER_DIR");
}
