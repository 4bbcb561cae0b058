#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"
#include "AI/npc/AI_SampledCurve.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Body = BaseNPC::Body;
using npcparts::Frame;
using npcparts::TargetView;
using utility::Angle;

constexpr float kPi = 3.14159265358979f;
constexpr float kFarTurn = 1.9634954929351807f;

class NPCBodyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAITime(100.0f);
        SetAITimeStep(1.0f / 30.0f);
    }
    void TearDown() override
    {
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(0.0f);
        SetAITimeStep(0.0f);
    }
    Body body{nullptr, nullptr};
    Frame frame;
};

// A character whose turn animations are scripted by the test.
struct TurnActor : npcparts::ITurnActor
{
    bool turning = false, playTurn = true, playTransition = false;
    float duration = 0.6f;
    std::vector<std::pair<int32_t, float>> turns;
    std::vector<std::string> transitions;
    bool IsTurning() override { return turning; }
    float GetTurnDuration(int32_t) override { return duration; }
    bool PlayTurn(int32_t index, float speed) override
    {
        turns.emplace_back(index, speed);
        return playTurn;
    }
    bool PlayTransition(const char* name) override
    {
        transitions.emplace_back(name);
        return playTransition;
    }
};

TEST_F(NPCBodyTest, TurnsBeyondFiveEighthsOfAHalfTurnTakeTheEasedProfile)
{
    const struct
    {
        float start, target;
        int32_t index;
    } cases[] = {
        {kFarTurn, 0.0f, 0},                       // exactly 5pi/8 to the right
        {0.5f, 0.5f + kFarTurn, 1},                // 5pi/8 to the left (rounded below)
        {std::nextafter(kFarTurn, 4.0f), 0.0f, 2}, // just beyond, to the right
        {1.0f, 1.0f + 2.5f, 3},                    // far to the left
    };
    for (const auto& c : cases)
    {
        Body b(nullptr, nullptr);
        TurnActor actor;
        actor.duration = 0.9f;
        ASSERT_TRUE(npcparts::StartTurnAnimation(b, frame, actor, Angle(c.target), Angle(c.start)))
            << c.index;
        ASSERT_EQ(actor.turns.size(), 1u);
        EXPECT_EQ(actor.turns[0].first, c.index);
        EXPECT_FLOAT_EQ(actor.turns[0].second, 1.2f); // relaxed, not ready, no fast turn
        EXPECT_NE(b.m_Flags & Body::F_TURNING, 0u);
        EXPECT_NE(b.m_Flags & Body::F_NEW_TURN_SPEED, 0u);
        EXPECT_FLOAT_EQ(b.m_TargetAngle.Get(), Angle(c.target).Get());
        const float d = Angle::Difference(c.start, Angle(c.target).Get());
        const float T = 0.9f / 1.2f;
        if (c.index < 2)
        {
            EXPECT_EQ(b.m_Flags & Body::F_EASED_TURN, 0u) << c.index;
            EXPECT_NEAR(b.m_TurnAnimSpeed, d / T, 1e-5f);
        }
        else
        {
            EXPECT_NE(b.m_Flags & Body::F_EASED_TURN, 0u) << c.index;
            EXPECT_EQ(b.m_TurnAnimSpeed, 0.0f);
            // The eased speed covers exactly the distance in the animation's time.
            const float* p = b.m_TurnProfile;
            EXPECT_NEAR(p[0] * T * T * T / 3.0f + p[1] * T * T / 2.0f, d, 1e-5f);
        }
        // The next turn waits for the animation: 0.95 of its length less a frame.
        EXPECT_NEAR(b.m_TurnCooldown.GetLimit(), 0.9f * 0.95f - 1.0f / 30.0f, 1e-6f);
        EXPECT_FALSE(npcparts::StartTurnAnimation(b, frame, actor, Angle(c.target), Angle(c.start)));
    }
}

TEST_F(NPCBodyTest, TurnPlaySpeedsByAttentionModeAndReadiness)
{
    const struct
    {
        int32_t attention;
        float fastReady, fastNot, ready, notReady;
    } cases[] = {
        {BaseNPC::ATTENTION_RELAX, 1.8f, 2.2f, 1.2f, 1.2f},
        {BaseNPC::ATTENTION_GUARDER, 1.75f, 2.25f, 1.25f, 1.8f},
        {BaseNPC::ATTENTION_ALARM, 3.25f, 4.5f, 3.25f, 4.5f},
        {7, 1.2f, 1.2f, 1.2f, 1.2f},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(npcparts::TurnPlaySpeed(c.attention, true, true), c.fastReady) << c.attention;
        EXPECT_EQ(npcparts::TurnPlaySpeed(c.attention, true, false), c.fastNot) << c.attention;
        EXPECT_EQ(npcparts::TurnPlaySpeed(c.attention, false, true), c.ready) << c.attention;
        EXPECT_EQ(npcparts::TurnPlaySpeed(c.attention, false, false), c.notReady) << c.attention;
    }
    // The NPC's turn-speed factor scales what the character is asked for.
    TurnActor actor;
    body.m_SpeedFactor = 2.0f;
    frame.attention = BaseNPC::ATTENTION_ALARM;
    ASSERT_TRUE(npcparts::StartTurnAnimation(body, frame, actor, Angle(0.0f), Angle(1.0f)));
    EXPECT_FLOAT_EQ(actor.turns[0].second, 9.0f);
}

TEST_F(NPCBodyTest, ATurnThatCannotStartIsRetriedOnceThenTakenAsStarted)
{
    TurnActor actor;
    actor.playTurn = false;
    EXPECT_FALSE(npcparts::StartTurnAnimation(body, frame, actor, Angle(0.5f), Angle(2.0f)));
    EXPECT_NE(body.m_Flags & Body::F_TURN_RETRY, 0u);
    EXPECT_EQ(actor.transitions, std::vector<std::string>{"TNRT"}); // the transition is asked next
    EXPECT_TRUE(npcparts::StartTurnAnimation(body, frame, actor, Angle(0.5f), Angle(2.0f)));
    EXPECT_EQ(body.m_Flags & Body::F_TURN_RETRY, 0u);
    EXPECT_NE(body.m_Flags & Body::F_TURNING, 0u);
    // The next turn waits for the cooldown of 0.95 x 0.6 - 1/30 s; a later one gets a fresh one.
    const float cooldown = 0.6f * 0.95f - 1.0f / 30.0f;
    EXPECT_NEAR(body.m_TurnCooldown.GetLimit(), cooldown, 1e-5f);
    actor.playTurn = true;
    SetAITime(100.0f + cooldown - 0.01f);
    EXPECT_FALSE(npcparts::StartTurnAnimation(body, frame, actor, Angle(0.5f), Angle(2.0f)));
    SetAITime(100.0f + cooldown + 0.5f);
    EXPECT_TRUE(npcparts::StartTurnAnimation(body, frame, actor, Angle(0.5f), Angle(2.0f)));
    EXPECT_NEAR(body.m_TurnCooldown.GetLimit(), cooldown, 1e-5f) << "nothing of the last one is left";
    SetAITime(100.0f);

    // Not in the ready posture: settled without playing; snapped to a wall: not yet.
    Body other(nullptr, nullptr);
    TurnActor idle;
    frame.posture = 0;
    EXPECT_TRUE(npcparts::StartTurnAnimation(other, frame, idle, Angle(0.5f), Angle(2.0f)));
    frame.posture = 1;
    frame.snappedToWall = true;
    EXPECT_FALSE(npcparts::StartTurnAnimation(other, frame, idle, Angle(0.5f), Angle(2.0f)));
    EXPECT_TRUE(idle.turns.empty());
    // A turn-speed factor of 0 never makes an endless turn.
    frame.snappedToWall = false;
    other.m_SpeedFactor = 0.0f;
    EXPECT_TRUE(npcparts::StartTurnAnimation(other, frame, idle, Angle(0.5f), Angle(2.0f)));
    EXPECT_EQ(other.m_Flags & Body::F_TURNING, 0u);
}

TEST_F(NPCBodyTest, ARotationBeyondAnEighthOfATurnEndsOnItsTargetInEveryPosture)
{
    // The body faces pi and is told to face 3pi/2. In the ready posture a turn animation plays;
    // in the others none plays and the body turns at its own speed. Either way it gets there.
    for (const int32_t posture : {1, 0, 2})
    {
        SCOPED_TRACE(posture);
        Body b(nullptr, nullptr);
        TurnActor actor;
        frame.posture = posture;
        b.SetBodyPolicy(BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        b.SetMoveAngle(Vector3(1.0f, 0.0f, 0.0f));
        for (int32_t i = 0; i < 90; ++i) // three seconds at 30 frames a second
        {
            if ((b.m_Flags & Body::F_TURN_REQUEST) != 0 &&
                npcparts::StartTurnAnimation(b, frame, actor, b.m_TurnTarget, b.m_TurnStartAngle))
                b.m_Flags &= ~Body::F_TURN_REQUEST;
            npcparts::UpdateBody(b, frame, TargetView{}, false, false);
        }
        EXPECT_NEAR(b.m_BodyAngle.Get(), 1.5f * kPi, 1e-3f);
        EXPECT_TRUE(b.IsTurnComplete());
        EXPECT_EQ(actor.turns.empty(), posture != 1) << "an animation only in the ready posture";
    }
}

TEST_F(NPCBodyTest, SpeedsByPostureFrameRateAndPolicy)
{
    const struct
    {
        int32_t posture;
        float dt;
        uint32_t policy;
        float yaw, twist;
    } cases[] = {
        {1, 1.0f / 30.0f, BaseNPC::BODY_POLICY_SIMPLE_STANDING, 3.0f, 3.0f},
        {0, 1.0f / 30.0f, BaseNPC::BODY_POLICY_SIMPLE_STANDING, 7.22f, 7.22f},
        {1, 1.0f / 20.0f, BaseNPC::BODY_POLICY_SIMPLE_STANDING, 3.0f, 3.0f},
        {1, 1.0f / 10.0f, BaseNPC::BODY_POLICY_SIMPLE_STANDING, 6.0f, 6.0f}, // 10 fps: doubled
        {0, 1.0f / 10.0f, BaseNPC::BODY_POLICY_SIMPLE_FIRING, 14.44f, 0.85f * 14.44f},
        {1, 1.0f / 30.0f, BaseNPC::BODY_POLICY_MOVEMENT_FIRING, 0.7f * 3.0f, 1.25f * 3.0f},
        {0, 1.0f / 5.0f, BaseNPC::BODY_POLICY_MOVEMENT_FIRING, 0.4f * 28.88f, 18.0f},
        {0, 1.0f / 30.0f, BaseNPC::BODY_POLICY_SCRIPT_STAND, 0.4f * 7.22f, 0.4f * 7.22f},
    };
    for (const auto& c : cases)
    {
        Body b(nullptr, nullptr);
        b.m_BodyPolicy = c.policy;
        frame.posture = c.posture;
        SetAITimeStep(c.dt);
        npcparts::UpdateBodySpeeds(b, frame);
        EXPECT_NEAR(b.m_YawSpeed, c.yaw, 1e-4f) << c.policy << " at " << 1.0f / c.dt;
        EXPECT_NEAR(b.m_TwistSpeed, c.twist, 1e-4f) << c.policy << " at " << 1.0f / c.dt;
    }
    // Position firing twists faster once the body is on target.
    Body b(nullptr, nullptr);
    b.m_BodyPolicy = BaseNPC::BODY_POLICY_POSITION_FIRING;
    frame.posture = 1;
    SetAITimeStep(1.0f / 30.0f);
    npcparts::UpdateBodySpeeds(b, frame);
    EXPECT_NEAR(b.m_TwistSpeed, 4.5f, 1e-5f);
}

TEST_F(NPCBodyTest, TwistTargetsBeyondAnEighthOfATurnEnterTurnInPlace)
{
    const struct
    {
        float target;
        bool enters;
    } cases[] = {{1.0f, false}, {-1.0f, false}, {1.0001f, true}, {-1.0001f, true}, {0.5f, false}};
    for (const auto& c : cases)
    {
        Body b(nullptr, nullptr);
        b.m_BodyPolicy = BaseNPC::BODY_POLICY_SIMPLE_FIRING;
        b.m_TwistTarget = c.target;
        b.m_Twist = 0.0f;
        npcparts::IntegrateBody(b, 0.0f, 0.0f, 1);
        EXPECT_EQ((b.m_Flags & Body::F_TURN_IN_PLACE) != 0, c.enters) << c.target;
        EXPECT_EQ((b.m_Flags & Body::F_TWIST_OVER) != 0, c.enters) << c.target;
    }
    // Under movement policies only a positive target far from the twist does.
    Body b(nullptr, nullptr);
    b.m_BodyPolicy = BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT;
    b.m_TwistTarget = -1.5f;
    npcparts::IntegrateBody(b, 0.0f, 0.0f, 1);
    EXPECT_EQ(b.m_Flags & Body::F_TURN_IN_PLACE, 0u);
    b.m_TwistTarget = 1.5f;
    npcparts::IntegrateBody(b, 0.0f, 0.0f, 1);
    EXPECT_NE(b.m_Flags & Body::F_TURN_IN_PLACE, 0u);
}

TEST_F(NPCBodyTest, TheBodyTurnsTowardsItsTargetAndLandsOnIt)
{
    body.m_BodyAngle = 1.0f;
    body.m_TargetAngle = 1.5f;
    body.m_Flags |= Body::F_TURNING;
    SetAITimeStep(0.1f);
    npcparts::IntegrateBody(body, 3.0f, 0.0f, 1); // 0.3 rad a step
    EXPECT_NEAR(body.m_BodyAngle.Get(), 1.3f, 1e-5f);
    EXPECT_NEAR(body.m_BodyDirection.x, -std::sin(1.3f), 1e-5f);
    npcparts::IntegrateBody(body, 3.0f, 0.0f, 1);
    EXPECT_NEAR(body.m_BodyAngle.Get(), 1.5f, 1e-5f);
    EXPECT_NE(body.m_Flags & Body::F_TURNING, 0u);
    npcparts::IntegrateBody(body, 3.0f, 0.0f, 1); // on target: the turn is over
    EXPECT_EQ(body.m_Flags & Body::F_TURNING, 0u);
    EXPECT_TRUE(body.IsTurnComplete());
    // A requested turn animation holds the yaw in the ready posture.
    body.m_TargetAngle = 2.5f;
    body.m_Flags |= Body::F_TURN_REQUEST;
    npcparts::IntegrateBody(body, 3.0f, 0.0f, 1);
    EXPECT_NEAR(body.m_BodyAngle.Get(), 1.5f, 1e-5f);
    EXPECT_FALSE(body.IsTurnComplete());
    // No time passed: nothing moves.
    SetAITimeStep(0.0f);
    npcparts::IntegrateBody(body, 3.0f, 0.0f, 0);
    EXPECT_NEAR(body.m_BodyAngle.Get(), 1.5f, 1e-5f);
}

TEST_F(NPCBodyTest, PoliciesChooseTargetsTwistAndTurnRequests)
{
    // Walking off at right angles asks for a turn animation; the target follows the movement.
    body.SetBodyPolicy(BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    body.SetMoveAngle(Vector3(-1.0f, 0.0f, 0.0f)); // heading pi/2, the body faces pi
    npcparts::UpdateBody(body, frame, TargetView{}, false, false);
    EXPECT_NEAR(body.m_TargetAngle.Get(), kPi / 2.0f, 1e-5f);
    EXPECT_NE(body.m_Flags & Body::F_TURN_REQUEST, 0u);
    EXPECT_NEAR(body.m_TurnTarget.Get(), kPi / 2.0f, 1e-5f);
    EXPECT_NEAR(body.m_TurnStartAngle.Get(), kPi, 1e-5f);

    // Holding the yaw drops the request and keeps the body where it is.
    Body held(nullptr, nullptr);
    held.SetBodyPolicy(BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    held.SetMoveAngle(Vector3(-1.0f, 0.0f, 0.0f));
    held.SetHoldFlags(false, true);
    npcparts::UpdateBody(held, frame, TargetView{}, false, false);
    EXPECT_EQ(held.m_Flags & Body::F_TURN_REQUEST, 0u);
    EXPECT_NEAR(held.m_TargetAngle.Get(), kPi, 1e-5f);

    // Simple firing twists the torso towards the target, the body stays.
    Body firing(nullptr, nullptr);
    firing.SetBodyPolicy(BaseNPC::BODY_POLICY_SIMPLE_FIRING);
    TargetView target;
    target.present = true;
    target.position = Vector3(-100.0f, 0.0f, 100.0f); // heading 3pi/4: an eighth of a turn to the right
    target.aimPoint = target.position;
    npcparts::UpdateBody(firing, frame, target, true, false);
    EXPECT_NEAR(firing.m_TwistTarget, 1.0f, 1e-4f);
    EXPECT_EQ(firing.m_Flags & Body::F_ORIENTED, 0u);
    EXPECT_NEAR(firing.m_TargetAngle.Get(), kPi, 1e-5f);

    // Rotation within an eighth of a turn just turns; beyond it asks for an animation.
    Body rotating(nullptr, nullptr);
    rotating.SetBodyPolicy(BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    rotating.SetMoveAngle(Vector3(-std::sin(kPi - 0.5f), 0.0f, -std::cos(kPi - 0.5f)));
    npcparts::UpdateBody(rotating, frame, TargetView{}, false, false);
    EXPECT_EQ(rotating.m_Flags & Body::F_TURN_REQUEST, 0u);
    EXPECT_NEAR(rotating.m_TargetAngle.Get(), kPi - 0.5f, 1e-5f);
    rotating.SetMoveAngle(Vector3(1.0f, 0.0f, 0.0f)); // heading 3pi/2
    npcparts::UpdateBody(rotating, frame, TargetView{}, false, false);
    EXPECT_EQ(rotating.m_Flags & (Body::F_TURN_REQUEST | Body::F_TURNING),
              Body::F_TURN_REQUEST | Body::F_TURNING);
}

TEST_F(NPCBodyTest, HitDefendPitchesForASixthOfPiSeconds)
{
    for (uint32_t policy : {BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND, BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND_2})
    {
        Body b(nullptr, nullptr);
        b.SetPitchPolicy(policy);
        const float sign = policy == BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND ? 1.0f : -1.0f;
        SetAITime(100.1f);
        const float b1 = 0.3f;
        const float expected = std::sin(b1) * 9.0f * std::pow((kPi / 2.0f - b1) / (kPi / 2.0f), 12.0f);
        EXPECT_NEAR(npcparts::BodyPitchTarget(b, frame, TargetView{}, false), sign * expected, 1e-4f);
        SetAITime(100.0f + kPi / 6.0f + 0.001f);
        EXPECT_EQ(npcparts::BodyPitchTarget(b, frame, TargetView{}, false), 0.0f);
        SetAITime(100.0f);
    }
    // The upper body follows quickly under the first hit-defend policy, slowly otherwise.
    const struct
    {
        uint32_t policy;
        float step;
    } speeds[] = {{BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND, 1.2f},
                  {BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND_2, 0.12f},
                  {BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY, 0.12f}};
    for (const auto& s : speeds)
    {
        Body b(nullptr, nullptr);
        b.m_PitchPolicy = s.policy;
        b.m_PitchTarget = 5.0f;
        SetAITimeStep(0.1f);
        npcparts::IntegrateBody(b, 0.0f, 0.0f, 1);
        EXPECT_NEAR(b.m_Pitch, s.step, 1e-5f) << s.policy;
    }
}

TEST_F(NPCBodyTest, ALastSeenTargetIsForgottenAfterFiftySeconds)
{
    TargetView target;
    target.present = true;
    target.position = Vector3(10.0f, 0.0f, 0.0f);
    body.SetBodyPolicy(BaseNPC::BODY_POLICY_SIMPLE_FIRING);
    npcparts::UpdateBody(body, frame, target, true, false);
    ASSERT_TRUE(body.m_LastTargetTimer.IsActive());
    EXPECT_EQ(body.m_LastTargetPosition, target.position);
    SetAITime(150.0f);
    npcparts::UpdateBody(body, frame, target, false, false);
    EXPECT_TRUE(body.m_LastTargetTimer.IsActive());
    SetAITime(150.01f);
    npcparts::UpdateBody(body, frame, target, false, false);
    EXPECT_FALSE(body.m_LastTargetTimer.IsActive());
}

TEST_F(NPCBodyTest, SaveLoadSaveGivesTheSameBytes)
{
    body.SetBodyPolicy(BaseNPC::BODY_POLICY_SCRIPT_STAND);
    body.SetPitchPolicy(BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND);
    body.m_BodyAngle = 1.25f;
    body.m_TargetAngle = 2.5f;
    body.m_Twist = 0.5f;
    body.m_TwistTarget = -0.75f;
    body.m_Reserved8 = 7;
    body.m_TurnPhase = 1;
    body.m_Reserved16 = 0xBEEF;
    body.m_Flags = Body::F_TURNING | Body::F_EASED_TURN;
    body.m_TurnProfile[0] = -3.0f;
    body.m_TurnProfile[1] = 4.5f;
    body.m_TurnCooldown.Start(0.5f);
    body.m_TurnCooldown.SetLimit(0.75f);
    body.m_LastTargetPosition = Vector3(1.0f, 2.0f, 3.0f);
    test::MemorySave first;
    ASSERT_TRUE(body.Save(&first, nullptr));

    utility::Timer::ResetConnectedTimers();
    Body loaded(nullptr, nullptr);
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(loaded.Load(&load, nullptr));
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(loaded.m_Reserved16, 0xBEEF);
    EXPECT_EQ(loaded.m_TurnProfile[1], 4.5f);
    EXPECT_TRUE(loaded.m_ScriptStandTimer.IsActive());
    test::MemorySave second;
    ASSERT_TRUE(loaded.Save(&second, nullptr));
    EXPECT_EQ(first.bytes, second.bytes);
#ifdef VESK_FUZZ_SEED_DIR
    test::WriteFuzzSeed("ai_npc_parts", {0}, first.bytes);
#endif

    // Cut short, or with a number that is not one: refused.
    for (size_t cut : {size_t(10), first.bytes.size() / 2, first.bytes.size() - 1})
    {
        Body b(nullptr, nullptr);
        utility::Timer::ResetConnectedTimers();
        test::MemoryLoad shortLoad(
            std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + long(cut)));
        EXPECT_FALSE(b.Load(&shortLoad, nullptr)) << cut;
    }
}

} // namespace
} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai
{
namespace
{

// The body, head and fire parts on a real combat character (no NPC around them).
TEST_F(NPCBodyTest, TheBodyReadsAndWritesTheCharacter)
{
    BaseCombatActor actor;
    actor.m_Angle = 0.5f; // the character's yaw: 0 faces -z, as his walk carries him
    actor.m_AimYaw = 0.25f;
    actor.m_AimPitch = -0.1f;
    body.Reset();
    body.ReadActorState(&actor, nullptr);
    EXPECT_NEAR(body.m_BodyAngle.Get(), 0.5f, 1e-5f);
    EXPECT_NEAR(body.m_TargetAngle.Get(), 0.5f, 1e-5f); // a reset body adopts the yaw
    EXPECT_EQ(body.m_Flags & Body::F_RESET, 0u);
    EXPECT_NEAR(body.m_Twist, 0.25f / (kPi / 4.0f), 1e-5f);
    EXPECT_NEAR(body.m_Pitch, 0.1f, 1e-6f);
    EXPECT_NEAR(body.m_BodyDirection.z, -std::cos(0.5f), 1e-5f); // facing -z, turned by 0.5
    EXPECT_NEAR(body.m_BodyDirection.x, -std::sin(0.5f), 1e-5f);

    // Twist and pitch within 1e-6 of nothing are left to the character.
    BaseCombatActor other;
    other.m_AimYaw = 0.3f;
    other.m_AimPitch = 0.2f;
    Body still(nullptr, nullptr);
    still.m_BodyAngle = 1.0f;
    still.m_Twist = 1e-7f;
    still.m_Pitch = -1e-7f;
    still.ApplyToActor(&other);
    EXPECT_NEAR(other.m_TargetAngle, 1.0f, 1e-5f);
    EXPECT_EQ(other.m_AimYaw, 0.3f);
    EXPECT_EQ(other.m_AimPitch, 0.2f);
    still.m_Twist = 0.5f;
    still.m_Pitch = 0.25f;
    still.ApplyToActor(&other);
    EXPECT_NEAR(other.m_AimYaw, 0.5f * kPi / 4.0f, 1e-6f);
    EXPECT_EQ(other.m_AimPitch, -0.25f);
    EXPECT_EQ(other.m_AimActive, 1);
    // A reset body writes nothing until it has read the character again.
    still.Reset();
    other.m_TargetAngle = 3.0f;
    still.ApplyToActor(&other);
    EXPECT_EQ(other.m_TargetAngle, 3.0f);
}

TEST_F(NPCBodyTest, TheHeadTurnsTheCharactersHeadBone)
{
    BaseCombatActor actor;
    BaseNPC::Head head(nullptr, nullptr);
    EXPECT_TRUE(head.ApplyToActor(&actor)); // the default policy: no head override
    EXPECT_FALSE(actor.HasFlag(BaseActor::F_LOOKAT));
    head.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_TARGET);
    head.m_Yaw = 0.5f;
    head.m_Pitch = 0.2f;
    ASSERT_TRUE(head.ApplyToActor(&actor));
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_LOOKAT));
    const float t = 1.2217305f * 0.5f / 2.0f, p = -0.2f / 2.0f;
    // (sin t, 0, 0, cos t) * (0, 0, sin p, cos p)
    EXPECT_NEAR(actor.m_LookRotation.x, std::sin(t) * std::cos(p), 1e-6f);
    EXPECT_NEAR(actor.m_LookRotation.y, -std::sin(t) * std::sin(p), 1e-6f);
    EXPECT_NEAR(actor.m_LookRotation.z, std::cos(t) * std::sin(p), 1e-6f);
    EXPECT_NEAR(actor.m_LookRotation.w, std::cos(t) * std::cos(p), 1e-6f);
    head.Resume();
    EXPECT_FALSE(head.ApplyToActor(&actor));
}

TEST_F(NPCBodyTest, TheFirePartReadsTheWeaponInHand)
{
    BaseCombatActor actor;
    BaseCombatWeapon rifle;
    rifle.m_WeaponClass = BaseNPC::Fire::WEAPON_CLASS_MACHINEGUN;
    rifle.m_Cartridges = 0;
    actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = &rifle;
    BaseNPC::Fire fire(nullptr, nullptr);
    fire.ReadState(&actor);
    EXPECT_EQ(fire.m_Weapon, nullptr);
    EXPECT_EQ(fire.m_ActiveWeapon, &rifle); // the shoulder weapon is the one it works with
    EXPECT_EQ(fire.m_WeaponFlags, BaseNPC::Fire::WF_HAS_WEAPON | BaseNPC::Fire::WF_ACTIVE_MACHINEGUN);
    actor.m_CurrentWeapon = &rifle;
    actor.m_WeaponReady = true;
    fire.ReadState(&actor);
    EXPECT_EQ(fire.m_WeaponFlags & ~BaseNPC::Fire::WF_ACTOR_RAY,
              BaseNPC::Fire::WF_HAS_WEAPON | BaseNPC::Fire::WF_ACTIVE_MACHINEGUN | BaseNPC::Fire::WF_READY |
                  BaseNPC::Fire::WF_CLIP_EMPTY | BaseNPC::Fire::WF_HAND_MACHINEGUN);
    EXPECT_EQ(fire.m_WeaponClass, BaseNPC::Fire::WEAPON_CLASS_MACHINEGUN);
    EXPECT_NEAR(fire.m_WeaponYawOffset, -0.002f, 1e-7f);
    // Nothing to hand over before the next read after a resume; the shot ray otherwise.
    fire.m_ShotOrigin = Vector3(1.0f, 2.0f, 3.0f);
    fire.m_Flags |= BaseNPC::Fire::F_SHOT_RAY;
    fire.Resume();
    EXPECT_FALSE(fire.ApplyToActor(&actor));
    fire.m_Flags &= ~BaseNPC::Fire::F_RESUMED;
    EXPECT_TRUE(fire.ApplyToActor(&actor));
    EXPECT_EQ(actor.m_FireOrigin, Vector3(1.0f, 2.0f, 3.0f));
    actor.m_CurrentWeapon = nullptr;
    actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = nullptr;
}

} // namespace
} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai
{
namespace
{

TEST_F(NPCBodyTest, WeaponEventsWaitForTheirPacing)
{
    using Fire = BaseNPC::Fire;
    BaseCombatActor actor;
    BaseCombatWeapon rifle;
    rifle.m_WeaponClass = Fire::WEAPON_CLASS_RIFLE;
    rifle.m_Cartridges = 10;
    Fire fire(nullptr, nullptr);
    // Without any weapon to work with every event is done at once.
    for (int32_t id = BaseNPC::EVENT_RAISE_WEAPON; id <= BaseNPC::EVENT_WEAPON_CLOSEOBJECT; ++id)
        EXPECT_TRUE(fire.ExecuteWeaponEvent(&actor, id)) << id;

    actor.m_CurrentWeapon = &rifle;
    actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = &rifle;
    fire.ReadState(&actor);
    EXPECT_TRUE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_RAISE_WEAPON)); // already in hand
    EXPECT_TRUE(fire.ExecuteWeaponEvent(&actor, 0x1FF));                       // not a weapon event

    // Ready, then a cancel within 0.25 s of it waits; a ready within 0.25 s of a cancel too.
    actor.m_WeaponReady = false;
    EXPECT_TRUE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_READY_TO_FIRE));
    EXPECT_TRUE(fire.m_ReadyTimer.IsActive());
    actor.m_WeaponReady = true;
    SetAITime(100.2f);
    EXPECT_FALSE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_CANCEL_READY_TO_FIRE));
    SetAITime(100.3f);
    EXPECT_TRUE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_CANCEL_READY_TO_FIRE));
    EXPECT_TRUE(fire.m_CancelTimer.IsActive());
    actor.m_WeaponReady = false;
    SetAITime(100.5f);
    EXPECT_FALSE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_READY_TO_FIRE));
    EXPECT_FALSE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_WEAPON_CLOSEOBJECT));
    SetAITime(100.6f);
    EXPECT_TRUE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_WEAPON_CLOSEOBJECT));

    // Hiding is tried at most every 2 s.
    fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_HIDE_WEAPON);
    ASSERT_TRUE(fire.m_RaiseTimer.IsActive());
    const float tried = fire.m_RaiseTimer.GetStartTime();
    SetAITime(101.0f);
    fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_HIDE_WEAPON);
    EXPECT_EQ(fire.m_RaiseTimer.GetStartTime(), tried);

    // While the character fires, every event waits and the trigger is let go.
    actor.m_FirePrimary = true;
    EXPECT_FALSE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_RELOAD_WEAPON));
    EXPECT_NE(fire.m_Flags & Fire::F_RELEASE, 0u);
    actor.m_FirePrimary = false;
    actor.m_CurrentWeapon = nullptr;
    actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = nullptr;
}

TEST_F(NPCBodyTest, AMagazineReloadTakesFromTheReserveWhatTheClipHasRoomFor)
{
    using Fire = BaseNPC::Fire;
    BaseCombatWeaponTemplate tmpl;
    tmpl.m_ClipSize = 10;
    const struct
    {
        bool magazine;
        int32_t rounds, reserve;
        int32_t roundsAfter, reserveAfter;
        bool done;
    } cases[] = {
        {true, 0, 25, 10, 15, true}, // a full clip, the reserve gives ten
        {true, 3, 4, 7, 0, true},    // all the reserve goes in
        {true, 2, 8, 10, 0, true},   // exactly what it has room for
        {true, 10, 5, 10, 5, true},  // no room: nothing moves
        {true, 0, 0, 0, 0, true},    // an empty reserve: nothing moves, the event is done with
        {true, 4, -3, 4, -3, true},  // a reserve below nothing is none
        {false, 0, 0, 10, 0, true},  // a plain reload fills the clip, the reserve untouched
        {false, 6, 30, 10, 30, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.magazine << " " << c.rounds << " " << c.reserve);
        BaseCombatActor actor;
        BaseCombatWeapon rifle;
        rifle.m_WeaponClass = Fire::WEAPON_CLASS_RIFLE;
        rifle.m_Template = &tmpl;
        rifle.m_Cartridges = c.rounds;
        rifle.m_SavedOnly = c.reserve;
        actor.m_CurrentWeapon = &rifle;
        Fire fire(nullptr, nullptr);
        fire.SetMagazineReload(c.magazine);
        fire.ReadState(&actor);
        EXPECT_EQ(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_RELOAD_WEAPON), c.done);
        EXPECT_EQ(rifle.GetCount(), c.roundsAfter);
        EXPECT_EQ(rifle.m_SavedOnly, c.reserveAfter);
        // Only a plain reload that left rounds in the clip holds the next one back 0.2 s.
        EXPECT_EQ(fire.m_ReloadTimer.IsActive(), !c.magazine);
        actor.m_CurrentWeapon = nullptr;
    }
}

TEST_F(NPCBodyTest, AVirtualReloadRefillsTheWeaponTheNPCWorksWith)
{
    using Fire = BaseNPC::Fire;
    BaseCombatWeaponTemplate tmpl;
    tmpl.m_ClipSize = 12;
    BaseCombatActor actor;
    BaseCombatWeapon pistol;
    pistol.m_WeaponClass = Fire::WEAPON_CLASS_PISTOL;
    pistol.m_Template = &tmpl;
    actor.m_WeaponSlots[WEAPON_SLOT_PISTOL] = &pistol; // holstered, not in hand
    Fire fire(nullptr, nullptr);
    fire.SetVirtualReload(true);
    fire.ReadState(&actor);
    ASSERT_EQ(fire.m_ActiveWeapon, &pistol);
    EXPECT_TRUE(fire.ExecuteWeaponEvent(&actor, BaseNPC::EVENT_RELOAD_WEAPON));
    EXPECT_EQ(pistol.GetCount(), 12);
    actor.m_WeaponSlots[WEAPON_SLOT_PISTOL] = nullptr;
}

} // namespace
} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai
{
namespace
{

// Found by fuzzing: a saved script-stand or sway time of any size is brought into the curve's
// period (the table's own wrap refused such times and ended the process).
TEST_F(NPCBodyTest, SwayTimesOfAnySizeStayOnTheCurve)
{
    for (float elapsed : {1e30f, 3.0e9f, 12345.678f, 0.0f})
    {
        Body b(nullptr, nullptr);
        b.SetBodyPolicy(BaseNPC::BODY_POLICY_SCRIPT_STAND);
        b.m_ScriptStandTimer.Start(elapsed);
        npcparts::UpdateBody(b, frame, TargetView{}, false, false);
        EXPECT_LE(std::fabs(b.m_TwistTarget), 1.0f) << elapsed;
        EXPECT_TRUE(std::isfinite(npcparts::HeadSway(1, elapsed)));
        EXPECT_TRUE(std::isfinite(npcparts::HeadSway(0, -elapsed)));
    }
    // Within the period the value is the table's own.
    Body b(nullptr, nullptr);
    b.SetBodyPolicy(BaseNPC::BODY_POLICY_SCRIPT_STAND);
    b.m_ScriptStandTimer.Start(2.0f);
    npcparts::UpdateBody(b, frame, TargetView{}, false, false);
    EXPECT_NEAR(b.m_TwistTarget, 0.85f * GetSwayTable()->Get(1.0f), 1e-6f);
}

} // namespace
} // namespace Vesk::kavrel::ai
