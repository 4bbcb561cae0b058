/*
 * Checks how an NPC's head chooses a yaw and pitch to aim for, how fast it turns there, when it
 * tires, and how its state survives a save and load. The tests set the policy, flags or target
 * point directly, run one step such as UpdateHead, VelocityCheck, IntegrateHead or Tiredness, and
 * compare the result with numbers worked out by hand. Time is the shared AI clock, which the
 * fixture puts at 100 s, so an elapsed time reads as the distance from 100. A target yaw taken
 * from a point is a fraction of the head's maximum angle, while the pitch stays in radians.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "AI/tests/AITestData.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"
#include "AI/npc/AI_HeadEffect.h"
#include "AI/npc/AI_SampledCurve.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "databuilder/HeadEffectDemo.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Head = BaseNPC::Head;
using npcparts::Frame;

constexpr float kPi = 3.14159265358979f;

// GoogleTest builds a new fixture for each test, so yaw, tiredness and timers of the shared head
// never carry over between tests. Within one test they do, which is why several cases build a
// local Head instead.
class NPCHeadTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        testkit::AIDataTest::SetUp();
        SetAITime(100.0f);
        SetAITimeStep(0.1f);
        // The head at 17 units, looking along +z (heading pi) with its body.
        head.m_HeadState.Position = Vector3(0.0f, 17.0f, 0.0f);
        head.m_HeadState.Direction = Vector3(0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        // The reset and sync form a pair around loading. A test can end between the two, as the
        // save test does after its last loads, so the pair is run here in full before the clock
        // goes back to 0.
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(0.0f);
        SetAITimeStep(0.0f);
        testkit::AIDataTest::TearDown();
    }
    Head head{nullptr, nullptr};
    Frame frame;
};

TEST_F(NPCHeadTest, TheHeadOverrideIsLeftOnlyWhereThereIsAHeadBoneToLeave)
{
    // F_LOOKAT starts set, so false means ApplyToActor cleared it. Bone 0 counts as a real head
    // bone; only the -1 row has none. Holding both axes clears the flag under an ordinary policy,
    // holding one does not, and a hit-defend policy wins over the hold.
    const struct
    {
        const char* name;
        int32_t headBone;
        uint32_t policy, flags;
        bool lookAt;
    } cases[] = {
        {"default policy, no head bone", -1, BaseNPC::HEAD_POLICY_DEFAULT, 0, true},
        {"default policy, head bone 0", 0, BaseNPC::HEAD_POLICY_DEFAULT, 0, false},
        {"default policy, head bone 3", 3, BaseNPC::HEAD_POLICY_DEFAULT, 0, false},
        {"protected head", 0, BaseNPC::HEAD_POLICY_FROM_TARGET, Head::F_HOLD_PITCH | Head::F_HOLD_YAW, false},
        {"only the yaw held", 0, BaseNPC::HEAD_POLICY_FROM_TARGET, Head::F_HOLD_YAW, true},
        {"protected head hit", 0, BaseNPC::HEAD_POLICY_HIT_DEFEND, Head::F_HOLD_PITCH | Head::F_HOLD_YAW,
         true},
    };
    for (const auto& c : cases)
    {
        BaseActorTemplate tmpl;
        tmpl.m_HeadBone = c.headBone;
        BaseCombatActor actor;
        actor.m_Template = &tmpl;
        actor.SetFlag(BaseActor::F_LOOKAT, true);
        Head h(nullptr, nullptr);
        h.SetHeadPolicy(c.policy);
        h.m_Flags = c.flags;
        EXPECT_TRUE(h.ApplyToActor(&actor)) << c.name;
        EXPECT_EQ(actor.HasFlag(BaseActor::F_LOOKAT), c.lookAt) << c.name;
        // Detached before the actor is destroyed, so its destructor finds no pointer to a template
        // on the stack.
        actor.m_Template = nullptr;
    }
}

TEST_F(NPCHeadTest, LooksAtPointsAsideAndIgnoresOnesAtItsFeet)
{
    head.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_TARGET);
    // Yaw is the sideways angle over the default limit of 1.2217305: 45 degrees is 0.7854 / 1.2217
    // = 0.643. Pitch is multiplied by 0.85 before the dead zone is applied, so the degrees in the
    // last two rows are already scaled. For y = 66.79408 the rise is 49.79408 over 100, about
    // 26.47 degrees; times 0.85 that is 22.5, and half of it is 11.25 degrees, or 0.19635 rad.
    const struct
    {
        Vector3 point;
        float yaw, pitch;
    } cases[] = {
        {{0.0f, 17.0f, 100.0f}, 0.0f, 0.0f},
        {{100.0f, 17.0f, 100.0f}, -kPi / 4.0f / 1.2217305f, 0.0f}, // to the left (+x): negative
        {{-100.0f, 17.0f, 100.0f}, kPi / 4.0f / 1.2217305f, 0.0f},
        {{100.0f, 17.0f, -1.0f}, -1.0f, 0.0f},         // behind the shoulder: clamped
        {{0.5f, -40.0f, 0.5f}, 0.0f, 0.0f},            // within 1 unit across the floor
        {{1.0f, 17.0f, 0.0f}, -1.0f, 0.0f},            // exactly 1 unit away is no longer within
        {{0.0f, 117.0f, 100.0f}, 0.0f, 0.6675884f},    // 45 degrees up, times 0.85
        {{0.0f, 24.0f, 100.0f}, 0.0f, 0.0f},           // 4 degrees up: the dead zone
        {{0.0f, 0.42401f, 100.0f}, 0.0f, -0.0837758f}, // -8 degrees: 0.6 of the way out of it
        {{0.0f, 66.79408f, 100.0f}, 0.0f, 0.1963496f}, // +22.5 degrees: half way out of it
    };
    for (const auto& c : cases)
    {
        head.SetTargetPosition(c.point);
        // Puts the head back in the middle so that each row is judged from the same starting yaw.
        head.m_Yaw = 0.0f;
        npcparts::UpdateHead(head, frame, nullptr, false, false, false);
        EXPECT_NEAR(head.m_TargetYaw, c.yaw, 1e-4f) << c.point.x << " " << c.point.z;
        EXPECT_NEAR(head.m_TargetPitch, c.pitch, 1e-4f) << c.point.y;
    }
    // While the body turns, and 0.35 s after, the head looks straight.
    head.SetTargetPosition({100.0f, 17.0f, 100.0f});
    // The last argument says that the body is turning. This call at 100 s starts the 0.35 s wait,
    // so 100.3 still gives 0 and 100.4 gives the usual -0.643 for this point.
    npcparts::UpdateHead(head, frame, nullptr, false, false, true);
    EXPECT_EQ(head.m_TargetYaw, 0.0f);
    SetAITime(100.3f);
    npcparts::UpdateHead(head, frame, nullptr, false, false, false);
    EXPECT_EQ(head.m_TargetYaw, 0.0f);
    SetAITime(100.4f);
    npcparts::UpdateHead(head, frame, nullptr, false, false, false);
    EXPECT_LT(head.m_TargetYaw, -0.5f);
}

TEST_F(NPCHeadTest, AttentionAndParametersSetTheHeadsLimits)
{
    using V = utility::Variant;
    // 50, 60 and 70 degrees in radians; the last is also the limit that the yaw figures of the
    // look-at test divide by.
    const float byLevel[] = {0.8726646f, 1.0471976f, 1.2217305f};
    for (int32_t level = 0; level < 3; ++level)
    {
        head.SetAttention(level);
        EXPECT_FLOAT_EQ(head.m_MaxAngle, byLevel[level]) << level;
    }
    head.SetAttention(3);
    EXPECT_FLOAT_EQ(head.m_MaxAngle, byLevel[2]) << "no fourth level";

    utility::VariantTableParams params;
    params.Set("AI_MaxHeadAngle", V::MakeFloat(0.5f));
    params.Set("AI_HeadVelocityCoeff", V::MakeFloat(2.0f));
    params.Set("AI_DisableHeadPitch", V::MakeBool(true));
    head.LoadParameters(&params);
    EXPECT_FLOAT_EQ(head.m_MaxAngle, 0.5f);
    EXPECT_FLOAT_EQ(head.m_VelocityCoeff, 2.0f);
    EXPECT_NE(head.m_Flags & Head::F_NO_PITCH, 0u);
    // No angle or speed of 0; a missing bool turns the pitch back on.
    utility::VariantTableParams zero;
    // Zero is refused for both numbers, so the 0.5 and 2.0 loaded above must remain. The bool
    // follows another rule: its absence counts as false and clears F_NO_PITCH.
    zero.Set("AI_MaxHeadAngle", V::MakeFloat(0.0f));
    zero.Set("AI_HeadVelocityCoeff", V::MakeFloat(0.0f));
    head.LoadParameters(&zero);
    EXPECT_FLOAT_EQ(head.m_MaxAngle, 0.5f);
    EXPECT_FLOAT_EQ(head.m_VelocityCoeff, 2.0f);
    EXPECT_EQ(head.m_Flags & Head::F_NO_PITCH, 0u);
    // A missing or mistyped entry leaves its value.
    utility::VariantTableParams mistyped;
    mistyped.Set("AI_MaxHeadAngle", V::MakeDWORD(1));
    head.LoadParameters(&mistyped);
    EXPECT_FLOAT_EQ(head.m_MaxAngle, 0.5f);
    EXPECT_FLOAT_EQ(head.m_VelocityCoeff, 2.0f);
    utility::VariantTableParams speedOnly;
    speedOnly.Set("AI_HeadVelocityCoeff", V::MakeFloat(3.0f));
    head.LoadParameters(&speedOnly);
    EXPECT_FLOAT_EQ(head.m_MaxAngle, 0.5f);
    EXPECT_FLOAT_EQ(head.m_VelocityCoeff, 3.0f);
}

TEST_F(NPCHeadTest, FastMovesPickTheirSpeedProfileByTheJump)
{
    // The size of the jump picks the profile, whatever its sign: 0.15 starts none, up to and
    // including 1.25 takes the 90-degree one, and beyond that the 180-degree one. The scale is 1 /
    // |jump| but no more than 1, so 1.25 gives 0.8, -2 gives 0.5, and 0.5 stays at 1 instead of 2.
    const struct
    {
        float jump;
        uint32_t flag;
        float scale;
    } cases[] = {
        {0.15f, 0, 1.0f},
        {0.5f, Head::F_VELOCITY_90, 1.0f},
        {1.25f, Head::F_VELOCITY_90, 0.8f},
        {1.2501f, Head::F_VELOCITY_180, 1.0f / 1.2501f},
        {-2.0f, Head::F_VELOCITY_180, 0.5f},
    };
    for (const auto& c : cases)
    {
        Head h(nullptr, nullptr);
        npcparts::VelocityCheck(h, 0.0f, c.jump);
        EXPECT_EQ(h.m_Flags & (Head::F_VELOCITY_90 | Head::F_VELOCITY_180), c.flag) << c.jump;
        EXPECT_EQ(h.m_VelocityTimer.IsActive(), c.flag != 0) << c.jump;
        if (c.flag != 0)
        {
            EXPECT_FLOAT_EQ(h.m_VelocityScale, c.scale) << c.jump;
        }
    }
    // The 180-degree profile starts at 1.607 rad/s, for a relaxed NPC only; it ends after 0.76 s.
    Head h(nullptr, nullptr);
    npcparts::VelocityCheck(h, 0.0f, 2.0f);
    h.m_TargetYaw = 2.0f;
    npcparts::IntegrateHead(h, BaseNPC::ATTENTION_RELAX, 0.01f);
    EXPECT_NEAR(h.m_Yaw, 0.016071859f, 1e-6f);
    // VelocityCheck knows nothing of attention and marks this head just like the relaxed one.
    // IntegrateHead makes the difference: the alarmed head covers 0.03 in 0.01 s, a rate of 3 per
    // second.
    Head alarmed(nullptr, nullptr);
    npcparts::VelocityCheck(alarmed, 0.0f, 2.0f);
    alarmed.m_TargetYaw = 2.0f;
    npcparts::IntegrateHead(alarmed, BaseNPC::ATTENTION_ALARM, 0.01f);
    EXPECT_NEAR(alarmed.m_Yaw, 0.03f, 1e-6f);
    SetAITime(100.75f);
    // Equal yaws make a jump of 0, which starts no new profile but does not cut short the running
    // one. Once the timer has run out, it is this call that clears the flags.
    npcparts::VelocityCheck(h, 2.0f, 2.0f);
    EXPECT_TRUE(h.m_VelocityTimer.IsActive());
    SetAITime(100.77f);
    npcparts::VelocityCheck(h, 2.0f, 2.0f);
    EXPECT_FALSE(h.m_VelocityTimer.IsActive());
    EXPECT_EQ(h.m_Flags & (Head::F_VELOCITY_90 | Head::F_VELOCITY_180), 0u);
}

TEST_F(NPCHeadTest, HitDefendNodsForASixteenthOfPiSeconds)
{
    for (uint32_t policy : {BaseNPC::HEAD_POLICY_HIT_DEFEND, BaseNPC::HEAD_POLICY_HIT_DEFEND_2})
    {
        Head h(nullptr, nullptr);
        h.m_Flags = Head::F_HOLD_PITCH | Head::F_HOLD_YAW; // a protected head still nods
        h.SetHeadPolicy(policy);
        const float sign = policy == BaseNPC::HEAD_POLICY_HIT_DEFEND ? 1.0f : -1.0f;
        SetAITime(100.05f);
        npcparts::UpdateHead(h, frame, nullptr, false, false, false);
        // The curve runs on eight times the elapsed seconds, so 0.05 s gives 0.4. At pi / 16 s it
        // reaches pi / 2, where the squared factor is 0 and the nod ends without a step. Here the
        // pitch is about 0.84, mirrored for the second policy.
        const float b = 0.4f;
        EXPECT_NEAR(h.m_TargetPitch, sign * std::sin(b) * (kPi / 2 - b) * (kPi / 2 - b) * (kPi / 3) * 1.5f,
                    1e-4f);
        EXPECT_EQ(h.m_TargetYaw, 0.0f);
        SetAITime(100.0f + kPi / 16.0f + 0.001f);
        npcparts::UpdateHead(h, frame, nullptr, false, false, false);
        EXPECT_EQ(h.m_TargetPitch, 0.0f);
        // The nod is timed from SetHeadPolicy, so the clock must be back at 100 before the next
        // policy is set.
        SetAITime(100.0f);
    }
    // Outside the hit-defend policies a protected head does nothing.
    head.m_Flags = Head::F_HOLD_PITCH | Head::F_HOLD_YAW;
    head.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_TARGET);
    head.SetTargetPosition({100.0f, 17.0f, 100.0f});
    npcparts::UpdateHead(head, frame, nullptr, false, false, false);
    EXPECT_EQ(head.m_TargetYaw, 0.0f);
}

TEST_F(NPCHeadTest, AHeadHeldFarAsideTires)
{
    // The gain per second is (yaw squared - threshold) times the two factors. With posture0 that
    // is 0.0075, giving 0.975 after 130 s and 1.0275 after 137 s; without it, 0.055 gives 0.99
    // after 18 s and 1.012 after 18.4 s. Each pair of times thus straddles the limit of 1.
    const struct
    {
        bool posture0;
        float before, after;
    } cases[] = {
        {true, 130.0f, 137.0f}, // about 1 / ((0.81 - 0.8) 3 0.25) = 133 s
        {false, 18.0f, 18.4f},  // about 1 / ((0.81 - 0.7) 2 0.25) = 18.2 s
    };
    for (const auto& c : cases)
    {
        for (float dt : {c.before, c.after})
        {
            Head h(nullptr, nullptr);
            h.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_TARGET);
            h.m_Yaw = 0.9f;
            h.m_TargetYaw = 0.9f;
            npcparts::Tiredness(h, c.posture0, dt);
            EXPECT_EQ((h.m_Flags & Head::F_TIRED) != 0, dt == c.after) << c.posture0 << " " << dt;
            EXPECT_EQ(h.m_TargetYaw, dt == c.after ? 0.0f : 0.9f);
        }
    }
    // Tired only above 1, and only the head that is tired looks straight.
    for (float tiredness : {1.0f, 1.0001f})
    {
        Head t(nullptr, nullptr);
        t.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_TARGET);
        t.m_Tiredness = tiredness;
        t.m_TargetYaw = 0.5f;
        // A step of 0 s adds nothing, so only the comparison with 1 is tested.
        npcparts::Tiredness(t, true, 0.0f);
        EXPECT_EQ((t.m_Flags & Head::F_TIRED) != 0, tiredness > 1.0f) << tiredness;
        EXPECT_EQ(t.m_TargetYaw, tiredness > 1.0f ? 0.0f : 0.5f) << tiredness;
    }
    // Near the middle it recovers, not below zero; always-on-the-enemy never tires.
    Head h(nullptr, nullptr);
    h.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_TARGET);
    h.m_Tiredness = 0.5f;
    npcparts::Tiredness(h, true, 10.0f);
    EXPECT_EQ(h.m_Tiredness, 0.0f);
    h.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS);
    h.m_Yaw = 1.0f;
    // Under another policy a yaw of 1 would gain (1 - 0.7) * 2 * 0.25 = 0.15 a second, 150 over
    // this step. Tiredness is 0 beforehand, so staying at 0 shows that none was added.
    npcparts::Tiredness(h, false, 1000.0f);
    EXPECT_EQ(h.m_Tiredness, 0.0f);
}

TEST_F(NPCHeadTest, ScriptSwayAndHeadEffectsAddToTheTargets)
{
    head.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_SCRIPT);
    head.m_SwayKind = 1;
    SetAITime(101.0f);
    npcparts::UpdateHead(head, frame, nullptr, false, false, false);
    // The sway table is read at half the elapsed seconds: 0.5 at 101 s, and 1.0 at 102 s below.
    EXPECT_NEAR(head.m_TargetYaw, GetHeadSwayTable(1)->Get(0.5f) * 0.85f, 1e-6f);
    EXPECT_EQ(npcparts::HeadSway(2, 1.0f), 0.0f);

    // The look-around effect, a second in: 0.6 to the side, on top of the sway.
    head.PlayEffect(demo::kDemoHeadLookAroundName);
    ASSERT_NE(head.m_Effect, nullptr);
    SetAITime(102.0f);
    npcparts::UpdateHead(head, frame, nullptr, false, false, false);
    EXPECT_NEAR(head.m_TargetYaw, GetHeadSwayTable(1)->Get(1.0f) * 0.85f + 0.6f, 1e-3f);
    head.StopEffect();
    EXPECT_EQ(head.m_Effect, nullptr);
    head.PlayEffect(nullptr);
    EXPECT_FALSE(head.m_EffectTimer.IsActive());
}

TEST_F(NPCHeadTest, SaveLoadSaveGivesTheSameBytesAndReopensTheEffect)
{
    head.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_SCRIPT);
    head.SetTargetPosition({1.0f, 2.0f, 3.0f});
    head.m_Yaw = 0.25f;
    head.m_Tiredness = 0.5f;
    head.m_HoldTimer.Start(0.125f);
    head.m_HoldTimer.SetLimit(0.35f);
    head.PlayEffect(demo::kDemoHeadNodName);
    ASSERT_NE(head.m_Effect, nullptr);
    // The clock stands still from this save to the second one, so running timers give no reason
    // for the bytes to differ.
    test::MemorySave first;
    ASSERT_TRUE(head.Save(&first, nullptr));

    utility::Timer::ResetConnectedTimers();
    Head loaded(nullptr, nullptr);
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(loaded.Load(&load, nullptr));
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(loaded.m_Effect, head.m_Effect); // the manager's record of that name
    test::MemorySave second;
    ASSERT_TRUE(loaded.Save(&second, nullptr));
    EXPECT_EQ(first.bytes, second.bytes);
#ifdef VESK_FUZZ_SEED_DIR
    // This save has just made the round trip, so the seed is a record that Load accepts.
    test::WriteFuzzSeed("ai_npc_parts", {1}, first.bytes);
#endif

    // A save that names a file outside the data roots opens nothing and plays no effect.
    std::ofstream(m_Dir / "evil.nadh", std::ios::binary) << demo::DemoHeadNod();
    HeadEffect outside;
    outside.Name = "scripts:..\\evil.nadh";
    Head forged(nullptr, nullptr);
    forged.m_Effect = &outside;
    test::MemorySave bad;
    ASSERT_TRUE(forged.Save(&bad, nullptr));
    // The record is a local that the effect manager never handed out, so the head lets go of it
    // once its name has been saved.
    forged.m_Effect = nullptr;
    utility::Timer::ResetConnectedTimers();
    Head victim(nullptr, nullptr);
    test::MemoryLoad badLoad(bad.bytes);
    // An effect that cannot be opened does not fail the load; the head comes back without one and
    // a warning is logged.
    EXPECT_TRUE(victim.Load(&badLoad, nullptr));
    EXPECT_EQ(victim.m_Effect, nullptr);
    EXPECT_TRUE(Logged("WARNING: Can't load file <scripts:..\\evil.nadh>"));
    utility::Timer::SyncConnectedTimers();

    // A maximum head angle of 0 would divide by nothing: refused.
    Head zero(nullptr, nullptr);
    // Save writes the value as it is; the range check belongs to Load, because the yaw is divided
    // by this angle.
    zero.m_MaxAngle = 0.0f;
    test::MemorySave z;
    ASSERT_TRUE(zero.Save(&z, nullptr));
    utility::Timer::ResetConnectedTimers();
    Head back(nullptr, nullptr);
    test::MemoryLoad zLoad(z.bytes);
    EXPECT_FALSE(back.Load(&zLoad, nullptr));
    // A record that does not begin as the head's fails at once.
    test::MemoryLoad empty(std::vector<uint8_t>{});
    EXPECT_FALSE(Head(nullptr, nullptr).Load(&empty, nullptr));
}

} // namespace
} // namespace Vesk::kavrel::ai
