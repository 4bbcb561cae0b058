// A spawned player character's AI controller is the AI player the AI manager gave for him: the
// control's questions reach that player, his footsteps are heard while it is set, and the link
// goes before the manager does.
#include "Client/app/ObjectClass.h"
#include "Client/app/AIPlayerLink.h"
#include "Client/player/ActorControlHands.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/hud/Hud.h"
#include "Client/objects/TagPoint.h"
#include "Client/tests/LevelTestSupport.h"
#include "AI/tests/AI_TestManager.h"
#include "Core/RootServer.h"
#include "MeshSystem/tests/ModelTestSupport.h"

#include "mesh/MeshDemo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

// An AI player that keeps what it is told and answers from fields.
class RecordingPlayer final : public ai::IPlayer
{
public:
    float GetVisibility() override { return 1.0f; }
    bool IsNoticed() override { return false; }
    void SetFollowMode(uint32_t m, BaseEntity* e) override
    {
        mode = m;
        modeEntity = e;
    }
    uint32_t GetFollowMode() override { return mode; }
    void SetFollowerWeapon(BaseEntity* w) override { weapon = w; }
    BaseEntity* GetFollowerWeapon() override { return weapon; }
    bool CanAttractActor(BaseEntity* e) override
    {
        asked = e;
        return attracts;
    }
    BaseEntity* GetAttractActorEntity() override { return nullptr; }
    void SetAttractActor(BaseEntity*) override {}
    bool HasAttractForms() override { return attracts; }
    BaseEntity* GetFollowerTarget() override { return target; }
    const char* GetZoneFormName() override { return form.c_str(); }

    uint32_t mode = 0;
    BaseEntity* modeEntity = nullptr;
    BaseEntity* weapon = nullptr;
    BaseEntity* asked = nullptr;
    bool attracts = false;
    BaseEntity* target = nullptr;
    std::string form;
};

// The record a footstep's noise carries (flags, interval, radius number).
struct NoiseRecord
{
    uint32_t flags;
    float interval;
    uint32_t cond;
};

class LinkingAI : public ai::testkit::TestManager
{
public:
    PlayerPair AddPlayer(BaseEntity* entity, const ai::utility::VariantTableParams*, bool, bool) override
    {
        // A character already registered gets no links, as the manager answers a second call.
        for (BaseEntity* e : added)
            if (e == entity)
                return {};
        added.push_back(entity);
        PlayerPair pair;
        pair.player = &players[added.size() - 1];
        return pair;
    }
    void AddSoundEventEx(const Vector3& at, float radius, uint32_t type, const void* info) override
    {
        noises.push_back({at, radius, type, *static_cast<const NoiseRecord*>(info)});
    }
    struct Noise
    {
        Vector3 at;
        float radius;
        uint32_t type;
        NoiseRecord record;
    };
    std::vector<BaseEntity*> added;
    RecordingPlayer players[Level::MAX_PLAYERS];
    std::vector<Noise> noises;
};

class AIPlayerLinks : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // The characters come from the program's actor factory: a test of the application's
        // shutdown before this one may have emptied the registry.
        ObjectClass::FactoryRestoreAll();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
        AddFile(writers::kDemoFigureModelPath, writers::DemoFigureModel());
        for (const char* name : {"P1", "P2"})
        {
            auto t = std::make_unique<BaseActorTemplate>();
            t->SetName(name);
            t->m_Model = writers::kDemoFigureModelPath;
            t->m_UniqueId = 0x504C3030u + uint32_t(name[1] - '0'); // 'PL0n'
            actors.Add(std::move(t));
        }
        level = std::make_unique<Level>();
        level->Initialize();
        level->m_ActorTemplates = &actors;
        level->m_AI = &ai;
        for (const char* name : {"a:P1", "b:P2"})
        {
            auto* point = static_cast<TagPoint*>(tagPoints.Allocate(1));
            point->SetName(name);
            point->m_Position = Vector3(1.0f, 2.0f, 3.0f);
            point->m_Rotation = Quaternion::IDENTITY;
            level->m_TagPoints.AddTail(point);
        }
    }
    void TearDown() override
    {
        level->UnlinkPlayersFromAI();
        level->m_AI = nullptr;
        level.reset();
        ModelTest::TearDown();
        m_Root.reset();
    }

    std::unique_ptr<RootServer> m_Root;
    test::TestManager actors{"Actor", ObjectClassID(BASEACTOR_SUPER_CLASSID, 0)};
    TagPointFactory tagPoints;
    LinkingAI ai;
    std::unique_ptr<Level> level;
};

TEST_F(AIPlayerLinks, EachSpawnedPlayerAnswersThroughHisAIPlayer)
{
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    ASSERT_EQ(level->m_NumPlayers, 2);
    BaseCombatActor* first = level->m_PlayerControls[0].GetActor();
    BaseCombatActor* second = level->m_PlayerControls[1].GetActor();
    ASSERT_NE(first->m_AIWeaponUser, nullptr);
    ASSERT_NE(second->m_AIWeaponUser, nullptr);
    EXPECT_NE(first->m_AIWeaponUser, second->m_AIWeaponUser);
    RecordingPlayer& p = ai.players[0];

    // A command is the follow mode, with its character.
    first->m_AIWeaponUser->SetCommand(2, second);
    EXPECT_EQ(p.mode, 2u);
    EXPECT_EQ(p.modeEntity, second);
    EXPECT_EQ(ai.players[1].mode, 0u);
    // Attraction is the player's decision; no character is never attracted.
    p.attracts = true;
    EXPECT_TRUE(first->m_AIWeaponUser->CanAttract(second));
    EXPECT_EQ(p.asked, second);
    EXPECT_FALSE(first->m_AIWeaponUser->CanAttract(nullptr));
    // The attended character is his follower's target.
    EXPECT_EQ(first->m_AIWeaponUser->GetCommandActor(), nullptr);
    p.target = second;
    EXPECT_EQ(first->m_AIWeaponUser->GetCommandActor(), second);
    // The name is his zone form's; without one he reports none, so name lists let him pass.
    EXPECT_EQ(first->m_AIWeaponUser->GetName(), nullptr);
    p.form = "guard";
    EXPECT_STREQ(first->m_AIWeaponUser->GetName(), "guard");
    // The weapon held is the one handed to his follower.
    first->m_AIWeaponUser->SetWeapon(second);
    EXPECT_EQ(p.weapon, second);
    EXPECT_EQ(first->m_AIWeaponUser->GetWeapon(), second);
    EXPECT_EQ(second->m_AIWeaponUser->GetWeapon(), nullptr);
    first->m_AIWeaponUser->SetWeapon(nullptr);
    EXPECT_EQ(p.weapon, nullptr);

    // The manager goes: the characters lose their controllers.
    level->UnlinkPlayersFromAI();
    EXPECT_EQ(first->m_AIWeaponUser, nullptr);
    EXPECT_EQ(second->m_AIWeaponUser, nullptr);
}

// A link takes both a character and his AI player: with either missing it links nothing, and lets
// go of what it held.
TEST(AIPlayerLink, ACharacterOrAPlayerMissingLinksNothing)
{
    BaseCombatActor actor;
    RecordingPlayer player;
    AIPlayerLink link;
    link.Attach(&actor, &player);
    ASSERT_EQ(actor.m_AIWeaponUser, &link);
    link.Attach(&actor, nullptr);
    EXPECT_EQ(actor.m_AIWeaponUser, nullptr);
    EXPECT_EQ(link.GetActor(), nullptr);
    EXPECT_EQ(link.GetPlayer(), nullptr);
    link.Attach(nullptr, &player);
    EXPECT_EQ(link.GetActor(), nullptr);
    EXPECT_EQ(link.GetPlayer(), nullptr);
}

TEST_F(AIPlayerLinks, APlayerTheAIRemovesTakesOnlyHisOwnLinkWithHim)
{
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    BaseCombatActor* first = level->m_PlayerControls[0].GetActor();
    BaseCombatActor* second = level->m_PlayerControls[1].GetActor();
    ASSERT_NE(first->m_AIWeaponUser, nullptr);
    ASSERT_NE(second->m_AIWeaponUser, nullptr);
    ai::ILevel& told = level->m_AILevel;
    BaseCombatActor stranger;
    told.OnPlayerRemoved(nullptr);
    told.OnPlayerRemoved(&stranger);
    EXPECT_NE(first->m_AIWeaponUser, nullptr) << "a character without a player changes nothing";

    told.OnPlayerRemoved(first);
    EXPECT_EQ(first->m_AIWeaponUser, nullptr);
    EXPECT_EQ(AIPlayerOf(level.get(), first), nullptr) << "the level keeps nothing of the removed player";
    EXPECT_EQ(AIPlayerOf(level.get(), second), &ai.players[1]);
    ASSERT_NE(second->m_AIWeaponUser, nullptr);
    second->m_AIWeaponUser->SetCommand(2, first);
    EXPECT_EQ(ai.players[1].mode, 2u) << "the other player's link still answers";
}

// The AI reads the level's players in its order and gives each a risk, which the level's update
// hands to the HUD as that player's danger level (what the danger indicator shows).
TEST_F(AIPlayerLinks, TheRiskTheAIGivesEachPlayerBecomesHisHudDangerLevel)
{
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    ai::ILevel& told = level->m_AILevel;
    ASSERT_EQ(told.GetNumPlayerEntities(), 2u);
    EXPECT_EQ(told.GetPlayerEntity(0), level->m_PlayerControls[0].GetActor());
    EXPECT_EQ(told.GetPlayerEntity(1), level->m_PlayerControls[1].GetActor());
    EXPECT_EQ(told.GetPlayerEntity(2), nullptr);

    hud::s_PlayerHud[0].dangerLevel = 0.5f;
    hud::s_PlayerHud[1].dangerLevel = 0.0f;
    told.SetRiskValue(1, 0.6f);
    told.SetRiskValue(Level::MAX_PLAYERS, 1.0f); // no such player: nothing
    level->ApplyRiskTable();
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].dangerLevel, 0.6f);
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[0].dangerLevel, 0.5f) << "a player the AI gave nothing keeps his";
    // Each value is handed once and kept until the next; what is out of 0..1 is brought in.
    told.SetRiskValue(0, std::nanf(""));
    told.SetRiskValue(1, 1.5f);
    level->ApplyRiskTable();
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[0].dangerLevel, 0.0f);
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].dangerLevel, 1.0f);
    hud::s_PlayerHud[1].dangerLevel = 0.25f;
    level->ApplyRiskTable();
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].dangerLevel, 0.25f);
    hud::s_PlayerHud[0].dangerLevel = hud::s_PlayerHud[1].dangerLevel = 0.0f;
}

TEST_F(AIPlayerLinks, TheLinkedPlayersFootstepsAreHeard)
{
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    BaseCombatActor* player = level->GetPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->m_AIWeaponUser, nullptr);
    // The demo figure's head bone: a character under two units tall, as a world in metres has.
    Skeleton* skeleton = player->GetPoseSkeleton();
    ASSERT_NE(skeleton, nullptr);
    player->m_Template->m_HeadBone = skeleton->FindBone("head");
    ASSERT_NE(skeleton->GetBone(player->m_Template->m_HeadBone), nullptr);
    // His pose: the head 1.6 above the feet, in his own skinning matrix.
    {
        Skeleton::Bone* bone = skeleton->GetBone(player->m_Template->m_HeadBone);
        Matrix4 posed = bone->m_Matrix;
        posed.SetTranslation(Vector3(0.0f, 1.6f, 0.0f));
        SkeletonContext& own = player->m_VmfNode.GetModel().GetSkelContext(0);
        ASSERT_NE(own.m_BonesTM, nullptr);
        bone->m_InvRestMatrix.Multiply(posed, own.m_BonesTM[player->m_Template->m_HeadBone]);
    }
    Vector3 head;
    ASSERT_TRUE(player->GetHeadBonePosition(head));
    const Vector3 feet = player->m_VmfNode.GetWorldPosition();
    ASSERT_LT(head.y - feet.y, 10.0f);

    struct Case
    {
        const char* what;
        bool linked;
        int32_t stand;
        bool run;
        size_t noises;
        uint32_t cond;
    };
    const Case cases[] = {
        {"walking", true, STAND_STAND, false, 1, 0},
        {"running", true, STAND_STAND, true, 1, 1},
        {"crouched", true, STAND_CROUCH, false, 0, 0},
        {"without his AI controller", false, STAND_STAND, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ai.noises.clear();
        if (!c.linked)
            level->UnlinkPlayersFromAI();
        player->m_StandType = c.stand;
        player->SetFlag(BaseActor::F_RUN, c.run);
        player->SetFlag(BaseActor::F_NORUN, false); // his template's run state is reachable
        player->m_NextMove = MOVE_FORWARD;
        player->UpdateMovement(0.1f);
        ASSERT_EQ(ai.noises.size(), c.noises);
        if (c.noises == 0)
            continue;
        // The player's movement at its type's default radius number 0 (walking) or 1 (running),
        // at most one in a quarter second.
        EXPECT_EQ(ai.noises[0].type, 1u);
        EXPECT_EQ(ai.noises[0].radius, -1.0f);
        EXPECT_EQ(ai.noises[0].record.flags, 0x12u);
        EXPECT_FLOAT_EQ(ai.noises[0].record.interval, 0.25f);
        EXPECT_EQ(ai.noises[0].record.cond, c.cond);
        // Above his feet and below his head (five units would be above it): a small character's
        // steps sound in his own room.
        const float height = ai.noises[0].at.y - feet.y;
        EXPECT_GT(height, 0.0f);
        EXPECT_LT(height, head.y - feet.y);
    }
}

TEST_F(AIPlayerLinks, ASecondRegistrationKeepsTheLink)
{
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    BaseCombatActor* player = level->m_PlayerControls[0].GetActor();
    ai::IWeaponUser* link = player->m_AIWeaponUser;
    ASSERT_NE(link, nullptr);
    // A restored game registers the players again; the manager that knows them gives nothing.
    level->LinkPlayerToAI(0, player, ai.AddPlayer(player, nullptr, false, false));
    EXPECT_EQ(player->m_AIWeaponUser, link);
    // Out-of-range slots and missing characters are refused.
    level->LinkPlayerToAI(Level::MAX_PLAYERS, player, {&ai.players[2], nullptr});
    level->LinkPlayerToAI(-1, player, {&ai.players[2], nullptr});
    level->LinkPlayerToAI(2, nullptr, {&ai.players[2], nullptr});
    EXPECT_EQ(player->m_AIWeaponUser, link);
    EXPECT_EQ(level->m_PlayerAILinks[2].GetActor(), nullptr);
}

} // namespace
} // namespace Vesk::kavrel
