// The "Level" table's functions that reach the player's control, on the demo figure: the wall
// snap near a wall helper and the change of stand; and the skin of a world object's model, set by
// script or by the world file's action lists.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "AI/manager/AI_IManager.h"
#include "Client/player/ActorControl.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GeomHelper.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/LevelChunksReader.h"
#include "Client/tests/PlayerFixture.h"
#include "Client/tests/WorldObjectsFixture.h"
#include "Core/ILoad.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Core/VScript.h"
#include "Script/ScriptManager.h"
#include "Script/lua/lua.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"

namespace Vesk::kavrel
{
namespace
{

constexpr float kPi = 3.1415927f;

// A wall helper along x: its face at z = 10, the space before it (z 0 to 10) inside its box.
std::unique_ptr<WallSnapHelper> MakeWall()
{
    gamechunks::Writer w;
    w.F32(0.0f).F32(10.0f).F32(5.0f).F32(0.0f).F32(0.0f).F32(0.0f).F32(1.0f).F32(40.0f).F32(20.0f).F32(10.0f);
    w.U16(0).U16(0).U32(0x54455354);
    test::ByteStream s(w.bytes);
    ChunkReader in(&s);
    auto h = std::make_unique<WallSnapHelper>();
    EXPECT_TRUE(h->Load(in));
    return h;
}

// The small world whose objects all wear one model.
class ModelWorld : public worldtest::LeafWorld
{
public:
    VmfModelContext* GetObjectModel(WorldObject) override { return model; }
    void SetObjectOption(WorldObject object, int32_t option, int32_t value) override
    {
        options.push_back({int32_t(m_Objects[object].id), option, value});
    }
    VmfModelContext* model = nullptr;
    std::vector<std::array<int32_t, 3>> options;
};

class LevelScriptControl : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_TRUE(test::StartCharacterTest(m_Root, [this](const auto& path, const auto& bytes)
                                             { AddFile(path, bytes); }));
        BaseActorTemplate* tmpl = BaseActorTemplate::Find("Player");
        ASSERT_NE(tmpl, nullptr);
        ai::IManager* noAI = nullptr;
        ASSERT_TRUE(test::MakeControlledPlayer(m_Level, &m_World, noAI, m_Actor, Control(), tmpl));
        m_Level.m_Actors.AddTail(&m_Actor);
        m_Level.m_NumPlayers = 1;
        m_Level.m_CurrentControl = 0;
        m_Script = std::make_unique<ScriptManager>();
        m_Level.RegisterScriptLibrary();
        lua_pushstring(m_Script->GetState(), "p");
        lua_pushlightuserdata(m_Script->GetState(), &m_Actor);
        lua_settable(m_Script->GetState(), LUA_GLOBALSINDEX);
    }
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        m_Script.reset();
        m_Level.m_NumWallSnapHelpers = 0;
        delete[] m_Level.m_WallSnapHelpers;
        m_Level.m_WallSnapHelpers = nullptr;
        m_Level.m_NumPlayers = 0;
        Control().m_Level = nullptr;
        Control().SetControlActor(nullptr);
        m_Level.m_Actors.Remove(&m_Actor);
        m_Level.m_ActiveCamera = nullptr;
        m_Level.m_Player = nullptr;
        m_Level.m_World = nullptr;
        test::EmptyHands(m_Actor, m_Level, {});
        m_ActorOwn.reset();
        hud::ClearAll();
        ILoad::ClearPointers();
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        ModelTest::TearDown();
        m_Root.reset();
    }
    ActorControl& Control() { return m_Level.m_PlayerControls.As<ActorControl>(0); }
    void Run(const char* text) { m_Script->RunString(text, false); }
    // The world object 'CRT1' with a model of three skins; the caller keeps the skins' block and
    // the model for as long as the world holds it.
    bool AddCrateOfThreeSkins(VScriptSave::Block& root, VmfModelContext& model)
    {
        for (const char* id : {"a", "b", "c"})
            root.NewBlock("skin", id)->NewBlock("material", "m");
        test::ModelDesc desc;
        desc.meshes = {test::Box("a")};
        desc.config = &root;
        if (!model.Bind(FromDesc(desc), 0))
            return false;
        m_World.model = &model;
        m_World.Add(StringToFourCC("CRT1"), 300, Vector3(0.0f, 0.0f, 0.0f));
        return true;
    }
    void Place(const Vector3& at, float yaw)
    {
        m_Actor.m_Angle = m_Actor.m_TargetAngle = yaw;
        VmfNode& node = m_Actor.GetModelNode();
        node.m_Position = at;
        node.m_Rotation.SetAxisAngle(yaw, Vector3(0.0f, 1.0f, 0.0f));
        node.UpdateLocalTransform();
        node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
        node.TransformChanged(3);
    }
    void Walls()
    {
        m_Wall = MakeWall();
        m_Level.m_WallSnapHelpers = new WallSnapHelper* [1] { m_Wall.get() };
        m_Level.m_NumWallSnapHelpers = 1;
    }

    std::unique_ptr<RootServer> m_Root;
    Level m_Level;
    ModelWorld m_World;
    std::unique_ptr<BaseCombatActor> m_ActorOwn = std::make_unique<BaseCombatActor>();
    BaseCombatActor& m_Actor = *m_ActorOwn;
    std::unique_ptr<ScriptManager> m_Script;
    std::unique_ptr<WallSnapHelper> m_Wall;
};

TEST_F(LevelScriptControl, SnapsToTheHelperHeFacesWithThePointBehindHimInside)
{
    Walls();
    struct Case
    {
        const char* what;
        float z, yaw;
        bool snapped;
    };
    // The helper's normal is +z: a character turned to -z faces it (its facing rule), and the
    // point 2.5 behind him along his third axis must lie in the helper's box (z 0 to 10).
    const Case cases[] = {
        {"facing it, the point behind him inside", 5.0f, kPi, true},
        {"facing it, the point behind him past the box", 9.0f, kPi, false},
        {"turned away from it", 5.0f, 0.0f, false},
        {"far from it", -30.0f, kPi, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Run("Level.SnapPlayerWall(false)");
        Place(Vector3(0.0f, 0.0f, k.z), k.yaw);
        Run("Level.SnapPlayerWall(true)");
        EXPECT_EQ((Control().m_Flags & ActorControl::F_WALLSNAP) != 0, k.snapped);
    }
    Place(Vector3(0.0f, 0.0f, 5.0f), kPi);
    Run("Level.SnapPlayerWall(true)");
    ASSERT_NE(Control().m_Flags & ActorControl::F_WALLSNAP, 0u);
    Run("Level.SnapPlayerWall(false)");
    EXPECT_EQ(Control().m_Flags & ActorControl::F_WALLSNAP, 0u);
}

TEST_F(LevelScriptControl, TheStandChangesThroughHisControl)
{
    m_Level.m_Time = 100.0f;
    Run("Level.ChangePlayerStand(p, 5)"); // above 1 is the crouch
    EXPECT_EQ(m_Actor.m_StandType, STAND_CROUCH);
    m_Level.m_Time = 200.0f;
    Run("Level.ChangePlayerStand(p, -3)"); // below 0 is the stand
    EXPECT_EQ(m_Actor.m_StandType, STAND_STAND);
    // A character no control steers is not changed.
    BaseCombatActor other;
    m_Level.m_Actors.AddTail(&other);
    lua_pushstring(m_Script->GetState(), "o");
    lua_pushlightuserdata(m_Script->GetState(), &other);
    lua_settable(m_Script->GetState(), LUA_GLOBALSINDEX);
    m_Level.m_Time = 300.0f;
    Run("Level.ChangePlayerStand(o, 1)");
    EXPECT_EQ(other.m_StandType, STAND_STAND);
    m_Level.m_Actors.Remove(&other);
}

TEST_F(LevelScriptControl, AWorldObjectsSkinIsOneItsModelHas)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VmfModelContext model;
    ASSERT_TRUE(AddCrateOfThreeSkins(root, model));
    const std::pair<const char*, int32_t> cases[] = {
        {"1", 1}, {"1", 1}, {"-1", 2}, {"0", 0}, {"7", 2}, // a skin it does not have is the last
    };
    for (const auto& [skin, expected] : cases)
    {
        Run((std::string("Level.SetWorldObjectSkin(Level.FindWorldObject('CRT1'), ") + skin + ")").c_str());
        EXPECT_EQ(model.m_Skin, expected) << skin;
    }
    m_World.model = nullptr;
}

TEST_F(LevelScriptControl, AnActionListSkinsAndSwitchesItsObjectsAndSkipsMissingOnes)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VmfModelContext model;
    ASSERT_TRUE(AddCrateOfThreeSkins(root, model));
    // Kind, target, value: a skin, a skin past the model's, an object switched off and on, and
    // two actions on an object the world does not have.
    const struct
    {
        uint32_t type;
        const char* target;
        uint32_t value;
    } actions[] = {{0, "CRT1", 1}, {2, "CRT1", 0}, {0, "NONE", 0},
                   {2, "NONE", 1}, {2, "CRT1", 5}, {0, "CRT1", 9}};
    const int32_t count = int32_t(std::size(actions));
    m_Level.m_ActionListData = new Level::ActionListEntry[count];
    m_Level.m_NumActionListEntries = count;
    for (int32_t i = 0; i < count; ++i)
    {
        m_Level.m_ActionListData[i].type = actions[i].type;
        m_Level.m_ActionListData[i].value = StringToFourCC(actions[i].target);
        m_Level.m_ActionListData[i].second = actions[i].value;
    }
    Level::ActionList list;
    std::strcpy(list.name, "dress");
    list.count = 2;
    m_Level.m_ActionLists.Add(list);
    m_Level.ExecuteActionList("dress");
    EXPECT_EQ(model.m_Skin, 1);
    const int32_t crate = int32_t(StringToFourCC("CRT1"));
    EXPECT_EQ(m_World.options, (std::vector<std::array<int32_t, 3>>{{crate, 1, 0}}));
    m_Level.m_ActionLists[0].count = count;
    m_Level.ExecuteActionList("DRESS");
    EXPECT_EQ(model.m_Skin, 2); // nine is past the model's skins: its last
    EXPECT_EQ(m_World.options,
              (std::vector<std::array<int32_t, 3>>{{crate, 1, 0}, {crate, 1, 0}, {crate, 1, 1}}));
    m_World.model = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
