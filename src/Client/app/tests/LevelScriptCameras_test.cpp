// "Level.SetTargetCamera" and "Level.LockPlayer": the target camera on a character with its
// defaults, the view given back by the player's own character, and the player's input locked.
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/player/ActorControl.h"
#include "Core/BufString.h"
#include "Script/tests/ScriptHostFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Vesk::kavrel
{
namespace
{

// Runs Lua text against a level of two actors, GRD1 and PLR1, and checks the C++ camera and lock
// state the scripts leave behind. The second actor is steered by player control 0, which is also
// the active camera at the start, so both tests begin with the player's own view. Scripts name the
// actors by their codes through Level.FindActor, and their results come back as text. TearDown
// takes the library and the actor links away before it destroys the level, and the script host
// goes last.
class LevelScriptCameras : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        level->Initialize();
        guard = AddActor("GRD1");
        player = AddActor("PLR1");
        level->m_Player = player;
        level->m_NumPlayers = 1;
        level->m_PlayerControls[0].SetControlActor(player);
        level->SetActiveCamera(&level->m_PlayerControls[0]);
        level->RegisterScriptLibrary();
    }
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        level->m_PlayerControls[0].SetControlActor(nullptr);
        level->m_Player = nullptr;
        level.reset();
        ScriptHostTest::TearDown();
    }
    // Gives the actor its four-character code and links it into the level's list, which is what
    // lets Level.FindActor('GRD1') reach the same pointer the tests compare with.
    BaseCombatActor* AddActor(const char* id)
    {
        auto* actor = new BaseCombatActor();
        actor->m_UniqueID = StringToFourCC(id);
        level->m_Actors.AddTail(actor);
        return actor;
    }
    std::string Run(const std::string& text) { return RunAndGet(text.c_str()); }

    std::unique_ptr<Level> level = std::make_unique<Level>();
    BaseCombatActor* guard = nullptr;
    BaseCombatActor* player = nullptr;
};

TEST_F(LevelScriptCameras, TheTargetCameraTakesItsDefaultsAndThePlayerTakesTheViewBack)
{
    CameraTargetActor& camera = level->m_TargetCamera;
    EXPECT_EQ(Run("g = tostring(Level.SetTargetCamera(Level.FindActor('GRD1')))"), "true");
    EXPECT_EQ(level->GetActiveCamera(), &camera);
    EXPECT_EQ(camera.m_TargetActor, guard);
    // With the character alone the other four arguments take their defaults: time 1000000,
    // distance 25 and both angles 0.
    EXPECT_EQ(camera.m_TimeLeft, 1000000.0f);
    EXPECT_EQ(camera.m_Distance, 25.0f);
    EXPECT_EQ(camera.m_YawOffset, 0.0f);
    EXPECT_EQ(camera.m_Pitch, 0.0f);

    // The order is time, distance, yaw, pitch. The angles come in degrees and are kept in radians:
    // 90 becomes 1.5707964 and -30 becomes -0.5235988.
    EXPECT_EQ(Run("g = tostring(Level.SetTargetCamera(Level.FindActor('GRD1'), 3, 40, 90, -30))"), "true");
    EXPECT_EQ(camera.m_TimeLeft, 3.0f);
    EXPECT_EQ(camera.m_Distance, 40.0f);
    EXPECT_NEAR(camera.m_YawOffset, 1.5707964f, 1e-6f);
    EXPECT_NEAR(camera.m_Pitch, -0.5235988f, 1e-6f);

    // The player's own character gives the view back; nil does nothing.
    EXPECT_EQ(Run("g = tostring(Level.SetTargetCamera(Level.FindActor('PLR1')))"), "true");
    EXPECT_EQ(level->GetActiveCamera(), &level->m_PlayerControls[0]);
    // A refused call answers false, and the active camera stays the one the call before it chose.
    EXPECT_EQ(Run("g = tostring(Level.SetTargetCamera(nil))"), "false");
    EXPECT_EQ(level->GetActiveCamera(), &level->m_PlayerControls[0]);
}

TEST_F(LevelScriptCameras, LockPlayerLocksAndUnlocksTheCurrentControl)
{
    const ActorControl& control = level->m_PlayerControls.As<ActorControl>(0);
    Run("Level.LockPlayer(true)");
    // The lock is kept in two places, a flag on the control and one on the character it steers,
    // and both must go up and down together.
    EXPECT_NE(control.m_Flags2 & ActorControl::F2_INPUTLOCKED, 0u);
    EXPECT_TRUE(player->HasFlag(BaseActor::F_ACTIONLOCK));
    Run("Level.LockPlayer(false)");
    EXPECT_EQ(control.m_Flags2 & ActorControl::F2_INPUTLOCKED, 0u);
    EXPECT_FALSE(player->HasFlag(BaseActor::F_ACTIONLOCK));
    // The form with a character locks that player's control; a character no player steers locks
    // nothing.
    Run("Level.LockPlayer(Level.FindActor('GRD1'), true)");
    // The player is unlocked at this point, so a call that fell back to the current control would
    // show here.
    EXPECT_EQ(control.m_Flags2 & ActorControl::F2_INPUTLOCKED, 0u);
    EXPECT_FALSE(guard->HasFlag(BaseActor::F_ACTIONLOCK));
    Run("Level.LockPlayer(Level.FindActor('PLR1'), true)");
    EXPECT_NE(control.m_Flags2 & ActorControl::F2_INPUTLOCKED, 0u);
    Run("Level.LockPlayer(Level.FindActor('PLR1'), false)");
    EXPECT_EQ(control.m_Flags2 & ActorControl::F2_INPUTLOCKED, 0u);
    EXPECT_FALSE(m_Out.Has("ScriptError"));
}

} // namespace
} // namespace Vesk::kavrel
