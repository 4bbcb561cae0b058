// The "Level" table's functions of the player's placement and gadgets from a script.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/tests/WorldObjectsFixture.h"
#include "Script/tests/ScriptHostFixture.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

class LevelScriptHands : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        level->RegisterScriptLibrary();
        level->m_PlayerControls[0].SetControlActor(&figure);
        level->m_PlayerControls.As<ActorControl>(0).m_Level = level.get();
        level->m_Player = &figure;
    }
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        level->m_PlayerControls[0].SetControlActor(nullptr);
        level->m_Player = nullptr;
        level.reset();
        ScriptHostTest::TearDown();
    }
    std::unique_ptr<Level> level = std::make_unique<Level>();
    BaseCombatActor figure;
};

// The player goes to the point given in a world object's axes and faces along its third axis.
TEST_F(LevelScriptHands, ThePlayerIsPlacedAtAWorldObject)
{
    worldtest::LeafWorld world;
    level->m_World = &world;
    const WorldObject desk = world.Add(StringToFourCC("DESK"), 5, Vector3(10.0f, 0.0f, 20.0f));
    // Turned half round about the vertical axis: its third axis points along -z.
    Matrix4 m = Matrix4::IDENTITY;
    m.m[0][0] = -1.0f;
    m.m[2][2] = -1.0f;
    m.SetTranslationPart(Vector3(10.0f, 0.0f, 20.0f));
    world.m_Objects[desk].matrix = m;
    EXPECT_EQ(RunAndGet("g = tostring(Level.OrientPlayer(Level.FindWorldObject('DESK'), 1, 0, 3, true))"),
              "true");
    const Vector3& at = figure.GetModelNode().m_Position;
    // origin - x axis * 1 + z axis * 3
    EXPECT_FLOAT_EQ(at.x, 11.0f);
    EXPECT_FLOAT_EQ(at.z, 17.0f);
    EXPECT_NEAR(figure.m_Angle, 0.0f, 1e-4f) << "facing +z, against the object's third axis";
    // A handle the world does not hold is refused.
    EXPECT_EQ(RunAndGet("g = tostring(Level.OrientPlayer(worldless, 0, 0, 0, true))"), "false");
    level->m_World = nullptr;
}

TEST_F(LevelScriptHands, TheScriptPlacesThePlayerAtASpotFacingItsDirection)
{
    EXPECT_EQ(RunAndGet("g = tostring(Level.OrientPlayerPos(10, 0, 5, 1, 0, 0, true))"), "true");
    const Vector3& at = figure.GetModelNode().m_Position;
    EXPECT_FLOAT_EQ(at.x, 10.0f);
    EXPECT_FLOAT_EQ(at.z, 5.0f);
    EXPECT_NEAR(figure.m_Angle, 1.5707964f, 1e-4f) << "facing +x";
    // A missing object is refused.
    EXPECT_EQ(RunAndGet("g = tostring(Level.OrientPlayer(nil, 0, 0, 0, true))"), "false");
    // Wrong arguments are reported and the call goes on with what the reads give: a text flag
    // reads true.
    EXPECT_EQ(RunAndGet("g = tostring(Level.OrientPlayerPos(1, 0, 2, 0, 0, 1, 'at once'))"), "true");
    EXPECT_TRUE(m_Out.Has("Function <Level.OrientPlayerPos> has inproper arguments, expected <ffffffb>"));
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    EXPECT_FLOAT_EQ(at.z, 2.0f);
    // While he falls he stays where he is.
    level->m_PlayerControls.As<ActorControl>(0).m_CurrentMoveCommand = ActorControl::MOVE_FALLING;
    EXPECT_EQ(RunAndGet("g = tostring(Level.OrientPlayerPos(0, 0, 0, 0, 0, 1, true))"), "false");
    EXPECT_FLOAT_EQ(at.x, 1.0f);
}

TEST_F(LevelScriptHands, AGadgetNumberOutsideTheBarIsRefusedWithAWarning)
{
    test::LogLines log;
    RunAndGet("Level.RefreshGadgets(9, true); Level.RefreshGadgets(-2, false); Level.RefreshGadgets(3, false)");
    EXPECT_TRUE(log.Contains("WARNING: Level.RefreshGadgets: no gadget 9 (0 to 7, or -1)"));
    // A negative number keeps the choice without a word.
    EXPECT_FALSE(log.Contains("no gadget -2"));
    EXPECT_FALSE(log.Contains("no gadget 3"));
    // Both arguments are expected; a call without them is reported and goes on.
    m_Out.m_Texts.clear();
    RunAndGet("Level.RefreshGadgets(2)");
    EXPECT_TRUE(m_Out.Has("Function <level.RefreshGadgets> has inproper arguments, expected <ib>"));
    // The control itself refuses gadgets outside the bar, whoever asks.
    level->m_PlayerControls.As<ActorControl>(0).SelectGadget(8);
    EXPECT_TRUE(log.Contains("WARNING: ActorControl::SelectGadget: gadget 8 out of range"));
}

} // namespace
} // namespace Vesk::kavrel
