// The player control on a test level: the move request of each frame, the ledge's grace before a
// fall, the landing, the instinct reserve, idles, the fallen character's camera, the climb blend,
// the character's messages, the rim light's one look-up, attaching, resetting and locking.
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Input/InputXPad.h"
#include "Platform/input/InputSource.h"
#include "RenderSystem/ShaderParameters.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

// A character that records what the control asks of it.
class Figure : public BaseCombatActor
{
public:
    void PlayIdle(int32_t index) override { idles.push_back(index); }
    bool DropBody(bool fast) override
    {
        dropped.push_back(fast);
        m_PickupBody = nullptr;
        return true;
    }
    std::vector<int32_t> idles;
    std::vector<bool> dropped;
};

class Control : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        m_Config = std::make_unique<Config>();
        level = std::make_unique<Level>();
        level->Initialize();
        control().SetControlActor(&figure);
        level->m_Player = &figure;
        level->m_NumPlayers = 1;
        level->SetActiveCamera(&control());
    }
    void TearDown() override
    {
        SetPlayerPad(nullptr);
        pad.reset();
        control().SetControlActor(nullptr);
        level->m_Player = nullptr;
        level->m_NumPlayers = 0;
        level.reset();
        m_Config.reset();
        m_Root.reset();
    }
    ActorControl& control() { return level->m_PlayerControls.As<ActorControl>(0); }
    // Frames of the level's order: the input, then the control's step.
    void Frames(int count, float dt)
    {
        for (int i = 0; i < count; ++i)
        {
            control().ProcessInput(nullptr, dt);
            control().UpdateControl(dt);
        }
    }
    void PlugPad()
    {
        input::script::PlugPad(0);
        pad = std::make_unique<InputXPad>(0);
        SetPlayerPad(pad.get());
    }

    std::unique_ptr<RootServer> m_Root;
    std::unique_ptr<Config> m_Config;
    std::unique_ptr<Level> level;
    std::unique_ptr<InputXPad> pad;
    Figure figure;
};

TEST_F(Control, EachFrameRequestsItsMoveAnewSoAWalkEndsWithoutItsKey)
{
    ActorControl& c = control();
    c.m_CurrentMoveCommand = c.m_NextMoveCommand = ActorControl::WalkCommand(MOVE_FORWARD);
    c.m_MoveAngle = 1.0f;
    Frames(1, 0.02f);
    EXPECT_EQ(c.m_NextMoveCommand, ActorControl::MOVE_NONE);
    EXPECT_EQ(c.m_CurrentMoveCommand, ActorControl::MOVE_NONE); // the switch followed the request
    EXPECT_EQ(figure.m_NextMove, MOVE_IDLE);
    EXPECT_EQ(c.m_MoveAngle, 1.0f); // kept for the frame in which the walk ended
    Frames(1, 0.02f);
    EXPECT_EQ(c.m_MoveAngle, 0.0f);

    // A walk's direction bits become the character's move; a free walk always goes forward.
    c.m_CurrentMoveCommand = ActorControl::WalkCommand(MOVE_LEFT);
    c.m_NextMoveCommand = c.m_CurrentMoveCommand;
    c.m_TurnKind = 1; // a half turn from standing keeps the request
    figure.m_Move = MOVE_IDLE;
    c.ProcessInput(nullptr, 0.02f);
    EXPECT_EQ(c.m_NextMoveCommand, ActorControl::WalkCommand(MOVE_LEFT));
    EXPECT_EQ(figure.m_NextMove & 0x1Fu, MOVE_FORWARD);
    EXPECT_TRUE(c.m_StartRightFoot); // a left half turn starts on the right foot
}

TEST_F(Control, ALedgeOfOneFrameDoesNotStartAFallAndTheLandingWaitsByItsHeight)
{
    struct Case
    {
        int airborne; // frames of 0.01 s without ground
        bool falls;
    };
    // The grace of 0.02 s, and one frame more.
    const Case cases[] = {{1, false}, {2, false}, {4, true}, {6, true}};
    for (const Case& k : cases)
    {
        control().SetControlActor(&figure);
        figure.GetModelNode().m_Position = Vector3(0.0f, 30.0f, 0.0f);
        figure.SetFlag(BaseActor::F_FALLING, true);
        Frames(k.airborne, 0.01f);
        EXPECT_EQ(control().m_CurrentMoveCommand == ActorControl::MOVE_FALLING, k.falls) << k.airborne;
        figure.SetFlag(BaseActor::F_FALLING, false);
        Frames(1, 0.01f);
        if (!k.falls)
        {
            // The grace is whole again on the ground: two more frames off it still do not fall.
            figure.SetFlag(BaseActor::F_FALLING, true);
            Frames(2, 0.01f);
            EXPECT_NE(control().m_CurrentMoveCommand, ActorControl::MOVE_FALLING);
            figure.SetFlag(BaseActor::F_FALLING, false);
            Frames(1, 0.01f);
            continue;
        }
        // Without a landing animation the landing waits half a second, then ends.
        EXPECT_EQ(control().m_FallTopHeight, 30.0f);
        EXPECT_NE(control().m_Flags & ActorControl::F_FALLINGSTOP, 0u);
        EXPECT_EQ(control().m_StopWaitTime, 0.5f);
        EXPECT_EQ(control().m_LandingSpeed, 0.0f);
        EXPECT_TRUE(figure.HasFlag(BaseActor::F_SWITCHBUSY));
        Frames(1, 0.01f);
        EXPECT_EQ(control().m_CurrentMoveCommand, ActorControl::MOVE_NONE);
        EXPECT_FALSE(figure.HasFlag(BaseActor::F_SWITCHBUSY));
        EXPECT_EQ(control().m_Flags & (ActorControl::F_FALLINGSTOP | ActorControl::F_SPECIALMOVE), 0u);
    }
}

TEST_F(Control, TheLandingPlaysFasterAndWaitsLongerTheDeeperTheFall)
{
    struct Case
    {
        float drop, speed, wait;
    };
    const Case cases[] = {{0.0f, 0.8f, 0.2f}, {6.0f, 0.9f, 0.35f}, {12.0f, 1.0f, 0.5f}, {40.0f, 1.0f, 1.0f},
                          {100.0f, 1.0f, 1.0f}, {-5.0f, 0.8f, 0.075f}};
    for (const Case& k : cases)
    {
        EXPECT_NEAR(ActorControl::LandingSpeed(k.drop), k.speed, 1e-6f) << k.drop;
        EXPECT_NEAR(ActorControl::LandingWait(k.drop), k.wait, 1e-6f) << k.drop;
    }
}

TEST_F(Control, AFullReserveLastsThirtySecondsAndAnEmptyOneRefillsInTenMinutes)
{
    ActorControl& c = control();
    c.m_Flags |= ActorControl::F_SPYINSTINCT;
    Frames(299, 0.1f);
    EXPECT_NE(c.m_Flags & ActorControl::F_SPYINSTINCT, 0u);
    EXPECT_NEAR(c.m_InstinctEnergy, 10000.0f / 300.0f, 1.0f);
    Frames(2, 0.1f);
    EXPECT_EQ(c.m_Flags & ActorControl::F_SPYINSTINCT, 0u);
    EXPECT_GE(c.m_InstinctEnergy, 0.0f);
    c.m_InstinctEnergy = 0.0f;
    Frames(3000, 0.1f);
    EXPECT_NEAR(c.m_InstinctEnergy, 5000.0f, 2.0f);
    Frames(3100, 0.1f);
    EXPECT_EQ(c.m_InstinctEnergy, ActorControl::kInstinctFull);
    c.SetInstinctEnergy(0.25f);
    EXPECT_EQ(c.m_InstinctEnergy, 2500.0f);
}

TEST_F(Control, IdlesComeAfterFourSecondsInCoverTenElsewhereAndFiveInATask)
{
    ActorControl& c = control();
    // Elsewhere: a random idle after 10 s.
    Frames(99, 0.1f);
    EXPECT_TRUE(figure.idles.empty());
    Frames(2, 0.1f);
    ASSERT_EQ(figure.idles.size(), 1u);
    EXPECT_EQ(figure.idles[0], -1);
    EXPECT_LT(c.m_IdleTime, 0.2f);
    // Moving keeps resetting the timer.
    figure.m_Move = MOVE_FORWARD;
    Frames(150, 0.1f);
    EXPECT_EQ(figure.idles.size(), 1u);
    figure.m_Move = MOVE_IDLE;

    // In cover: one of the three cover idles after 4 s.
    figure.idles.clear();
    c.m_Flags |= ActorControl::F_WALLSNAP;
    Frames(39, 0.1f);
    EXPECT_TRUE(figure.idles.empty());
    Frames(2, 0.1f);
    ASSERT_EQ(figure.idles.size(), 1u);
    EXPECT_GE(figure.idles[0], 0);
    EXPECT_LE(figure.idles[0], 2);
    c.m_Flags &= ~ActorControl::F_WALLSNAP;

    // In an animation task whose animation plays: the variation's turn after 5 s, none while a
    // transition runs.
    figure.idles.clear();
    BaseActorTemplate::AnimationTask task;
    c.m_AnimationTask = &task;
    c.m_CurrentMoveCommand = ActorControl::MOVE_CUSTOMANIM;
    figure.m_CustomAnimId = 3;
    c.m_IdleTime = 0.0f;
    c.m_Flags2 |= ActorControl::F2_CATRANSITION_IN;
    c.m_AnimationTaskTime = 10.0f; // the way in lasts beyond these 6 s
    Frames(60, 0.1f);
    EXPECT_EQ(c.m_IdleTime, 0.0f);
    c.m_Flags2 &= ~ActorControl::F2_CATRANSITION_IN;
    Frames(50, 0.1f);
    EXPECT_GT(c.m_IdleTime, 4.8f);
    Frames(2, 0.1f);
    EXPECT_LT(c.m_IdleTime, 0.2f);
    EXPECT_TRUE(figure.idles.empty()); // the task's own variation, not a random idle
    c.m_AnimationTask = nullptr;
    figure.m_CustomAnimId = -1;
}

// A pending shot waits while the gun is drawn in close, settles into a new hold or the trigger
// is still held; only then is it tried (which keeps the walking pose for two seconds).
TEST_F(Control, APendingShotWaitsForTheWeaponsHold)
{
    ActorControl& c = control();
    BaseCombatWeapon gun;
    gun.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_PISTOL;
    gun.SetCount(5);
    figure.m_CurrentWeapon = &gun;
    figure.m_WeaponReady = true;
    struct Case
    {
        const char* what;
        uint8_t hold;
        float settle;
        bool trigger, tried;
    };
    const Case cases[] = {
        {"drawn in close", 1, 0.0f, false, false},
        {"settling", 0, 0.1f, false, false},
        {"trigger held", 0, 0.0f, true, false},
        {"ready", 0, 0.0f, false, true},
    };
    for (const Case& k : cases)
    {
        figure.m_WeaponPosition = k.hold;
        c.m_HoldChangeDelay = k.settle;
        figure.m_FirePrimary = k.trigger;
        c.m_FireRunDelay = 0.0f;
        c.m_FireRequest = true;
        c.FireWeapon();
        EXPECT_EQ(c.m_FireRunDelay, k.tried ? 2.0f : 0.0f) << k.what;
        if (!k.tried)
        {
            EXPECT_TRUE(c.m_FireRequest) << k.what;
        }
    }
    figure.m_FirePrimary = false;
    figure.m_WeaponReady = false;
    figure.m_CurrentWeapon = nullptr;
}

TEST_F(Control, AFallenCharactersCameraTurnsAtOneRadianASecond)
{
    figure.SetFlag(BaseActor::F_DISABLED, true);
    for (float dt : {0.016f, 0.05f, 0.25f})
    {
        control().ProcessInput(nullptr, dt);
        EXPECT_EQ(control().m_LookYawDelta, dt);
    }
    // The frame step does nothing for him.
    control().m_Flags |= ActorControl::F_SPYINSTINCT;
    const float energy = control().m_InstinctEnergy;
    control().UpdateControl(1.0f);
    EXPECT_EQ(control().m_InstinctEnergy, energy);
}

TEST_F(Control, TheClimbBlendCarriesTheCharacterAlongItsKeys)
{
    ActorControl& c = control();
    c.m_CurrentMoveCommand = ActorControl::MOVE_CLIMB;
    c.m_Flags |= ActorControl::F_CLIMBBLENDPOS | ActorControl::F_CAMDISTBLEND;
    ActorControl::ClimbBlend& b = c.m_ClimbBlend;
    b = ActorControl::ClimbBlend();
    b.NumKeys = 2;
    b.Keys[0] = {Vector3(10, 0, 0), Vector3(0, 0, 0), 0.0f, 1.0f, 4.0f}; // 0.25 s
    b.Keys[1] = {Vector3(10, 5, 0), Vector3(10, 0, 0), 1.0f, 1.0f, 2.0f}; // 0.5 s
    c.m_ClimbCameraTime = 0.0f; // no camera time of its own: the distance blend stays
    c.UpdateControl(0.125f);
    EXPECT_NE(c.m_Flags & ActorControl::F_CAMDISTBLEND, 0u);
    EXPECT_NEAR(figure.GetModelNode().m_Position.x, 5.0f, 1e-4f);
    EXPECT_NEAR(figure.m_Angle, 0.5f, 1e-5f);
    EXPECT_EQ(figure.m_TargetAngle, figure.m_Angle);
    c.UpdateControl(0.2f); // past the first key: it ends there, the second starts
    EXPECT_EQ(b.CurrentKey, 1);
    EXPECT_NEAR(figure.GetModelNode().m_Position.x, 10.0f, 1e-4f);
    c.m_ClimbCameraTime = 0.1f; // runs out in this frame and ends the distance blend
    c.UpdateControl(0.25f);
    EXPECT_EQ(c.m_Flags & ActorControl::F_CAMDISTBLEND, 0u);
    EXPECT_NEAR(figure.GetModelNode().m_Position.y, 2.5f, 1e-4f);
    EXPECT_NEAR(figure.m_Angle, 1.0f, 1e-5f);
    EXPECT_NE(c.m_Flags & ActorControl::F_CLIMBBLENDPOS, 0u);
    c.UpdateControl(0.3f);
    EXPECT_NEAR(figure.GetModelNode().m_Position.y, 5.0f, 1e-4f);
    EXPECT_EQ(c.m_Flags & (ActorControl::F_CLIMBBLENDPOS | ActorControl::F_CAMDISTBLEND), 0u);
    EXPECT_EQ(c.m_ClimbCameraTime, -1.0f);
    EXPECT_EQ(c.m_CurrentMoveCommand, ActorControl::MOVE_NONE);

    // A takedown's victim goes along: by the first key's progress, turning four times as fast,
    // and at its end once the second key runs.
    {
        Figure victim;
        c.m_TakedownActor = &victim;
        c.m_CurrentMoveCommand = ActorControl::MOVE_CLIMB;
        c.m_Flags |= ActorControl::F_CLIMBBLENDPOS | ActorControl::F_BLENDVICTIM;
        b = ActorControl::ClimbBlend();
        b.NumKeys = 3;
        for (ActorControl::ClimbKey& k : b.Keys)
            k = {Vector3(0, 0, 0), Vector3(0, 0, 0), 0.0f, 0.0f, 1.0f}; // a second each
        b.Victim = {Vector3(0, 0, 12), Vector3(0, 0, 4), 0.0f, 2.0f, 1.0f};
        c.UpdateControl(0.125f);
        EXPECT_NEAR(victim.GetModelNode().m_Position.z, 5.0f, 1e-4f);
        EXPECT_NEAR(victim.m_Angle, 1.0f, 1e-5f);
        c.UpdateControl(0.9f); // into the second key
        ASSERT_EQ(b.CurrentKey, 1);
        c.UpdateControl(0.5f);
        EXPECT_NEAR(victim.GetModelNode().m_Position.z, 12.0f, 1e-4f);
        EXPECT_NEAR(victim.m_Angle, 2.0f, 1e-5f);
        // Without its flag the victim is left where it is.
        c.m_Flags &= ~ActorControl::F_BLENDVICTIM;
        victim.GetModelNode().m_Position = Vector3(0, 0, 30);
        c.UpdateControl(0.1f);
        EXPECT_EQ(victim.GetModelNode().m_Position.z, 30.0f);
        c.m_TakedownActor = nullptr;
        c.m_Flags &= ~(ActorControl::F_CLIMBBLENDPOS | ActorControl::F_BLENDVICTIM);
    }

    // A cover exit drives the character forward instead of placing him.
    c.m_CurrentMoveCommand = ActorControl::MOVE_CLIMB;
    c.m_Flags |= ActorControl::F_CLIMBBLENDPOS | ActorControl::F_COVEREXIT;
    b = ActorControl::ClimbBlend();
    b.NumKeys = 1;
    b.Keys[0] = {Vector3(0, 0, 50), Vector3(0, 0, 0), 0.0f, 0.0f, 1.0f};
    const Vector3 before = figure.GetModelNode().m_Position;
    c.UpdateControl(0.5f);
    EXPECT_EQ(figure.GetModelNode().m_Position.z, before.z);
    EXPECT_EQ(figure.m_NextMove, MOVE_FORWARD);
}

TEST_F(Control, TheCharactersMessagesReachTheControl)
{
    ActorControl& c = control();
    // 0x3001 passes the fall height by its address.
    const float height = 17.5f;
    figure.m_EventListener->OnActorEvent(ACTOR_MSG_LANDED, &figure, reinterpret_cast<uintptr_t>(&height));
    EXPECT_EQ(c.m_LastFallHeight, 17.5f);

    struct Case
    {
        int32_t stand;
        uint32_t command;
        bool toggled;
        float walkDelay;
    };
    const Case stances[] = {{STAND_CROUCH, ActorControl::MOVE_NONE, true, 0.35f},
                            {STAND_CROUCH, ActorControl::WalkCommand(2), true, -1.0f},
                            {STAND_STAND, ActorControl::MOVE_NONE, false, -1.0f}};
    for (const Case& k : stances)
    {
        figure.m_StandType = k.stand;
        c.m_CurrentMoveCommand = k.command;
        c.m_WalkStartDelay = -1.0f;
        c.OnMessage(ACTOR_MSG_STANCE, &figure, 0);
        EXPECT_EQ(c.m_CrouchToggled, k.toggled);
        EXPECT_EQ(c.m_WalkStartDelay, k.walkDelay);
    }
    figure.m_StandType = STAND_STAND;

    // The clothes change: immune and faded meanwhile.
    c.OnMessage(ACTOR_MSG_CLOTHES_START, &figure, 0);
    EXPECT_TRUE(figure.HasFlag(BaseActor::F_NODAMAGE));
    EXPECT_NE(c.m_Flags2 & ActorControl::F2_CHANGINGCLOTHES, 0u);
    c.OnMessage(ACTOR_MSG_CLOTHES_DONE, &figure, 0);
    EXPECT_FALSE(figure.HasFlag(BaseActor::F_NODAMAGE));
    EXPECT_EQ(c.m_Flags2 & ActorControl::F2_CHANGINGCLOTHES, 0u);

    // The current weapon removed: the raise item goes.
    c.m_ActiveRaiseItem = reinterpret_cast<BaseItem*>(&figure);
    c.OnMessage(ACTOR_MSG_WEAPONS, &figure, 0xFFFF0101u);
    EXPECT_EQ(c.m_ActiveRaiseItem, nullptr);
    // Another character's weapons are not the level player's.
    level->m_Player = nullptr;
    c.m_ActiveRaiseItem = reinterpret_cast<BaseItem*>(&figure);
    c.OnMessage(ACTOR_MSG_WEAPONS, &figure, 0x101u);
    EXPECT_NE(c.m_ActiveRaiseItem, nullptr);
    c.m_ActiveRaiseItem = nullptr;
    level->m_Player = &figure;

    // Unknown codes and no character change nothing.
    const uint32_t flags = c.m_Flags;
    c.OnMessage(0x7777, &figure, 0);
    EXPECT_EQ(c.m_Flags, flags);
}

TEST_F(Control, ADroppedAttractorShowsOnTheDecoyPanelAndIsTheDecoyOnlyWhileItMayBeLit)
{
    BaseCombatWeaponTemplate burning;
    burning.m_FuseTime = 4.0f;
    struct Case
    {
        const char* what;
        int32_t weaponClass;
        const BaseActor* dropper;
        bool mayLight;
        bool fuseLeft;
        bool shown;
        bool decoy;
    };
    const Case cases[] = {
        {"an attractor that may be lit", 13, &figure, true, true, true, true},
        {"an attractor with its fuse spent", 13, &figure, true, false, true, true},
        {"an attractor the character may not light", 13, &figure, false, true, true, false},
        {"a pistol", 1, &figure, true, true, false, false},
        {"another character's attractor", 13, nullptr, true, true, false, false},
    };
    for (const Case& k : cases)
    {
        auto* item = new BaseCombatWeapon();
        item->m_WeaponClass = k.weaponClass;
        item->m_Template = &burning;
        item->m_TimeA = k.fuseLeft ? 2.0f : 0.0f;
        figure.m_CombatFlags = k.mayLight ? COMBAT_HAS_ATTRACTOR : 0u;
        hud::game::Decoy = nullptr;
        control().m_ControlDecoy = nullptr;
        control().OnMessage(ACTOR_MSG_ITEM_DROPPED, const_cast<BaseActor*>(k.dropper),
                            reinterpret_cast<uintptr_t>(item));
        EXPECT_EQ(hud::game::Decoy == static_cast<BaseEntity*>(item), k.shown) << k.what;
        if (k.shown)
        {
            EXPECT_EQ(hud::game::DecoyMessageId, k.fuseLeft ? 255 : 48) << k.what;
            EXPECT_EQ(hud::game::DecoyFlash, 1.0f) << k.what;
        }
        EXPECT_EQ(control().m_ControlDecoy == item, k.decoy) << k.what;
        hud::game::Decoy = nullptr;
        control().m_ControlDecoy = nullptr;
        item->m_Template = nullptr;
        item->DeleteThis();
    }
    figure.m_CombatFlags = 0;
}

TEST_F(Control, AThrownKnifeIsReplacedFromTheInventoryAndDrawnOnlyWithoutAPad)
{
    for (bool withPad : {false, true})
    {
        if (withPad)
            PlugPad();
        auto* knife = new BaseCombatWeapon();
        knife->m_WeaponClass = 4;
        ASSERT_TRUE(figure.AddItem(knife));
        figure.m_WeaponSlots[WEAPON_SLOT_KNIFE] = nullptr;
        control().m_PendingWeaponSlot = -1;
        control().OnMessage(ACTOR_MSG_KNIFE_THROWN, &figure, reinterpret_cast<uintptr_t>(knife));
        EXPECT_EQ(figure.m_WeaponSlots[WEAPON_SLOT_KNIFE], knife) << withPad;
        EXPECT_EQ(control().m_PendingWeaponSlot, withPad ? -1 : WEAPON_SLOT_KNIFE) << withPad;
        figure.m_WeaponSlots[WEAPON_SLOT_KNIFE] = nullptr;
        figure.RemoveItem(knife);
        knife->DeleteThis();
    }
}

TEST_F(Control, TheRimLightIsLookedUpOnceAndLaterResetsKeepItsValue)
{
    Shader::Parameters parameters;
    const int32_t index = parameters.AddFloat("RimLightPower", 0.5f);
    Shader::Parameters* previous = Shader::g_pShaderParameters;
    Shader::g_pShaderParameters = &parameters;
    ActorControl::s_RimLightParam = -1;
    control().SetControlActor(&figure);
    EXPECT_EQ(ActorControl::s_RimLightParam, index);
    EXPECT_NEAR(parameters.GetFloat(uint32_t(index)).Value, 0.17f, 1e-6f);
    parameters.GetFloat(uint32_t(index)).Value = 0.0375f;
    control().SetControlActor(&figure);
    control().ResetTransientState();
    EXPECT_EQ(parameters.GetFloat(uint32_t(index)).Value, 0.0375f);

    // Without the parameter nothing is kept, and the next reset looks again.
    Shader::Parameters empty;
    Shader::g_pShaderParameters = &empty;
    ActorControl::s_RimLightParam = -1;
    control().ResetTransientState();
    EXPECT_EQ(ActorControl::s_RimLightParam, -1);
    Shader::g_pShaderParameters = previous;
    ActorControl::s_RimLightParam = -1;
}

TEST_F(Control, AttachingResetsTheControlAndRefusesAPlainCharacter)
{
    ActorControl& c = control();
    c.m_InstinctEnergy = 12.0f;
    c.m_Flags = 0xFFu;
    c.m_CameraHeight = 40.0f;
    c.m_FallDelay = -3.0f;
    figure.GetModelNode().m_Position = Vector3(3, 4, 5);
    c.SetControlActor(&figure);
    EXPECT_EQ(c.m_InstinctEnergy, ActorControl::kInstinctFull);
    EXPECT_EQ(c.m_Flags, 0u);
    EXPECT_EQ(c.m_CameraHeight, 18.0f);
    EXPECT_EQ(c.m_FallDelay, 0.02f);
    EXPECT_EQ(c.m_LastActorMove, MOVE_IDLE);
    EXPECT_EQ(c.m_CameraTarget.y, 4.0f);
    EXPECT_EQ(figure.m_EventListener, &c);
    EXPECT_LE(std::fabs(c.m_CameraYaw - figure.m_Angle), 0.2617994f);
    EXPECT_LE(c.m_CameraFov, ActorControl::kDefaultFov); // outdoors

    // A character that is not a combat character is refused; nothing changes.
    test::LogLines log;
    BaseActor plain;
    c.m_IdleTime = 3.0f;
    c.SetControlActor(&plain);
    EXPECT_TRUE(log.Contains("WARNING: ActorControl can control only combat actors"));
    EXPECT_EQ(c.GetActor(), &figure);
    EXPECT_EQ(c.m_IdleTime, 3.0f);
}

TEST_F(Control, LockingWhileCarryingDropsTheBodyAndLeavesEmptyHands)
{
    ActorControl& c = control();
    BaseCombatActor body;
    figure.m_PickupBody = &body;
    c.m_CurrentItem = reinterpret_cast<BaseItem*>(&body);
    c.m_CurrentMoveCommand = c.m_NextMoveCommand = ActorControl::WalkCommand(MOVE_FORWARD);
    figure.m_NextMove = MOVE_FORWARD;
    c.LockPlayer(true);
    ASSERT_EQ(figure.dropped.size(), 1u);
    EXPECT_TRUE(figure.dropped[0]); // dropped fast
    EXPECT_EQ(figure.m_PickupBody, nullptr);
    EXPECT_EQ(c.m_CurrentItem, nullptr);
    EXPECT_EQ(figure.m_NextMove, MOVE_IDLE);
    EXPECT_EQ(c.m_CurrentMoveCommand, ActorControl::MOVE_NONE);
    EXPECT_NE(c.m_Flags2 & ActorControl::F2_INPUTLOCKED, 0u);
    EXPECT_TRUE(figure.HasFlag(BaseActor::F_ACTIONLOCK));
    c.LockPlayer(false);
    EXPECT_EQ(c.m_Flags2 & ActorControl::F2_INPUTLOCKED, 0u);
    EXPECT_FALSE(figure.HasFlag(BaseActor::F_ACTIONLOCK));
}

TEST_F(Control, AResetEndsTheTurnAndTheWalkButNotAFall)
{
    ActorControl& c = control();
    struct Case
    {
        uint32_t command;
        uint32_t after;
    };
    const Case cases[] = {{ActorControl::WalkCommand(MOVE_FORWARD), ActorControl::MOVE_NONE},
                          {ActorControl::MOVE_FALLING, ActorControl::MOVE_FALLING},
                          {ActorControl::MOVE_CLIMB, ActorControl::MOVE_CLIMB}};
    for (const Case& k : cases)
    {
        c.m_CurrentMoveCommand = k.command;
        c.m_Flags |= ActorControl::F_SPECIALMOVE;
        c.m_TurnKind = 3;
        figure.m_NextMove = MOVE_FORWARD;
        EXPECT_TRUE(c.ResetControl());
        EXPECT_EQ(c.m_CurrentMoveCommand, k.after);
        EXPECT_EQ(c.m_Flags & ActorControl::F_SPECIALMOVE, 0u);
        EXPECT_EQ(c.m_TurnKind, 0);
        EXPECT_EQ(figure.m_NextMove, MOVE_IDLE);
    }
    // A reset leaves sniper mode: the weapon leaves its scope.
    {
        BaseCombatWeaponTemplate rifle;
        BaseCombatWeapon weapon;
        weapon.m_Template = &rifle;
        weapon.m_Flags |= BaseCombatWeapon::F_SNIPERSCOOP;
        figure.m_CurrentWeapon = &weapon;
        c.m_Flags2 |= ActorControl::F2_SNIPERMODE;
        c.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
        EXPECT_TRUE(c.ResetControl());
        EXPECT_EQ(c.m_Flags2 & ActorControl::F2_SNIPERMODE, 0u);
        EXPECT_EQ(weapon.m_Flags & BaseCombatWeapon::F_SNIPERSCOOP, 0u);
        EXPECT_FLOAT_EQ(c.m_CameraFov, 45.0f * 0.017453292f);
        figure.m_CurrentWeapon = nullptr;
    }
    // Releasing for a switch ends instinct mode too and shows the character again.
    c.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
    c.m_Flags |= ActorControl::F_SPYINSTINCT;
    figure.GetModelNode().SetHidden(true);
    EXPECT_TRUE(c.ReleaseControl());
    EXPECT_EQ(c.m_Flags & ActorControl::F_SPYINSTINCT, 0u);
    EXPECT_EQ(c.m_PendingWeaponSlot, -1);
    EXPECT_EQ(figure.GetModelNode().GetFlags() & INode::HIDDEN, 0u);
    // Taking the character over stops his run.
    figure.SetRunning(true);
    ASSERT_TRUE(figure.HasFlag(BaseActor::F_RUN));
    c.SetControlActor(&figure);
    EXPECT_FALSE(figure.HasFlag(BaseActor::F_RUN));
}

// Switched back to a character in cover: the camera stands at once at the cover's height, low in
// the wall crouch (lower still with a weapon that can shoot); the HUD shows his instinct reserve.
TEST_F(Control, ASwitchBackInCoverPutsTheCameraAtTheCoverHeightAtOnce)
{
    ActorControl& c = control();
    BaseCombatWeaponTemplate shooting;
    BaseCombatWeaponTemplate blade;
    blade.m_CanShoot = false;
    BaseCombatWeapon weapon;
    struct Case
    {
        bool crouched;
        BaseCombatWeaponTemplate* weapon;
        float height;
    };
    const Case cases[] = {{true, &shooting, 4.0f}, {true, &blade, 8.0f}, {true, nullptr, 8.0f}, {false, nullptr, 18.0f}};
    for (const Case& k : cases)
    {
        c.m_Flags |= ActorControl::F_WALLSNAP;
        figure.SetFlag2(BaseActor::F2_WALL, true);
        figure.SetFlag2(BaseActor::F2_WALLCROUCH, k.crouched);
        weapon.m_Template = k.weapon;
        figure.m_CurrentWeapon = k.weapon != nullptr ? &weapon : nullptr;
        c.m_CameraHeight = 30.0f;
        c.m_InstinctEnergy = 2500.0f;
        hud::s_StaminaValue = 0.0f;
        c.RestoreControlState(false);
        EXPECT_NE(c.m_Flags & ActorControl::F_WALLSNAP, 0u);
        EXPECT_FLOAT_EQ(c.m_CameraTargetHeight, k.height) << k.crouched;
        EXPECT_FLOAT_EQ(c.m_CameraHeight, k.height) << k.crouched;
        EXPECT_FLOAT_EQ(hud::s_StaminaValue, 0.25f);
    }
    figure.m_CurrentWeapon = nullptr;
    figure.SetFlag2(BaseActor::F2_WALL, false);
    figure.SetFlag2(BaseActor::F2_WALLCROUCH, false);
}

} // namespace
} // namespace Vesk::kavrel
