// The demo's combat on the demo level as the application runs it: the guard comes equipped from
// his pack, draws his pistol, fires three shots, reloads and holsters it; the player's figure
// takes the knife from the table and throws it away at the crate.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "game/tests/showcase/DemoCombat.h"
#include "game/tests/showcase/DemoGuardWalk.h"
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
    EXPECT_TRUE(log.Contains("Combat: the guard fires shot 3 at the window, 5 rounds left"));
    // The first bullet meets the store's pane and breaks it; the others fly out of the window.
    EXPECT_TRUE(demo.PaneBroken());
    EXPECT_TRUE(log.Contains("Combat: the guard's shot 1 breaks the pane"));
    EXPECT_TRUE(log.Contains("Combat: the guard reloads (reload event running), 8 rounds in the clip"));
    EXPECT_TRUE(log.Contains("Combat: the guard's hands are empty, his pistol hidden in its holster"));
    EXPECT_EQ(guard->m_CurrentWeapon, nullptr);
    EXPECT_EQ(pistol->GetCount(), 8);
    EXPECT_TRUE(log.Contains("Combat: the knife is in the player's slot 2"));
    EXPECT_TRUE(log.Contains("at the crate's top at ("));
    EXPECT_TRUE(log.Contains("); his hands are empty"));
    // It strikes the crate; where it comes to rest after a bounce depends on the physics thread.
    EXPECT_TRUE(log.Contains("; it reached the crate"));
    EXPECT_FALSE(log.Contains("did not finish"));
    EXPECT_EQ(level->GetPlayer()->m_WeaponSlots[kavrel::WEAPON_SLOT_KNIFE], nullptr);
}

} // namespace

// The knife's velocity, given in the figure's own (turned and scaled) frame, carries it from its
// start onto the target in the flight time under the world's gravity.
TEST(DemoCombat, TheThrowVelocityComesDownOnItsTarget)
{
    const Vector3 start(1.0f, 1.4f, 2.0f), target(4.0f, 1.5f, -7.0f);
    const float g = -98.1f;
    for (float turn : {0.0f, 0.7f, -2.5f})
        for (float scale : {1.0f, 2.0f})
        {
            Matrix4 m = Matrix4::IDENTITY;
            m.SetRotationY(turn);
            for (int r = 0; r < 3; ++r)
                m.SetRow(r, m.GetRow(r) * scale);
            for (float t : {0.25f, 0.4f, 0.8f})
            {
                const Vector3 local = kavrel::DemoCombat::ThrowVelocity(m, start, target, g, t);
                const Vector3 v = m.GetRow(0) * local.x + m.GetRow(1) * local.y + m.GetRow(2) * local.z;
                const Vector3 at = start + v * t + Vector3(0.0f, 0.5f * g * t * t, 0.0f);
                EXPECT_NEAR((at - target).GetLength(), 0.0f, 1e-3f) << turn << " " << scale << " " << t;
            }
        }
    EXPECT_EQ(kavrel::DemoCombat::ThrowVelocity(Matrix4::IDENTITY, start, target, g, 0.0f).GetLength(), 0.0f);
}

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
