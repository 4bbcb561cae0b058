// The threat channels of a real guard for a real player: the decay laws once a value is no
// longer held, the smooth approach, which channels count, the actor manager's two passes, and
// the save record with its channel count.
#include <gtest/gtest.h>

#include <vector>

#include "AI/tests/AI_EnemyFixture.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::EnemyTest;

// Drives one threat object, that of the first guard for the player, by writing its channels,
// moving the AI clock by hand and reading values back. SetThreat with true as its last argument
// makes a held value, Update(true) releases what is held, and a later Update(false) works out the
// decay from the clock. Most tests follow that order, since nothing decays before the release. The
// last test sends the same object through the save record and into fresh Threat objects, with
// timer resets and syncs around each load.
class ThreatTest : public EnemyTest
{
protected:
    // Looks the threat up again on each call and dereferences it, so it works only while guards[0]
    // has a threat for the player.
    Threat& T() { return *guards[0]->GetThreat(player->GetIndex()); }
    float Value(uint32_t channel) { return T().GetChannel(channel).value; }
};

// Both laws seen here are linear from the held 0.8: vision loses 1 per second, sound 0.6 per
// second. After 0.5 s that gives 0.8 - 0.5 = 0.3 and 0.8 - 0.3 = 0.5.
TEST_F(ThreatTest, AReleasedValueDecaysByItsChannelsLaw)
{
    for (uint32_t c = 0; c < Threat::THREAT_CHANNELS; ++c)
        T().SetThreat(c, 0.8f, true);
    // The clock stands still between here and the release below, so this is also the moment the
    // decay starts.
    const float held = GetAITime();
    T().Update(false);
    EXPECT_FLOAT_EQ(Value(Threat::THREAT_VISION), 0.8f) << "held: no decay";
    T().Update(true);
    struct Case
    {
        // Seconds since the release, not since the previous case.
        float at;
        float vision, sound;
        // Whether the vision timer should still be active; it has stopped by 0.81 s, when 0.8 -
        // 0.81 would fall below zero and the value rests at 0.
        bool visionRuns;
    } const cases[] = {
        {0.5f, 0.3f, 0.5f, true},
        {0.81f, 0.0f, 0.314f, false},
        {1.5f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        // Sets an absolute time, so the cases don't add up their offsets.
        SetAITime(held + c.at);
        T().Update(false);
        EXPECT_NEAR(Value(Threat::THREAT_VISION), c.vision, 1e-5f) << c.at;
        EXPECT_NEAR(Value(Threat::THREAT_SOUND), c.sound, 1e-5f) << c.at;
        EXPECT_EQ(T().GetChannel(Threat::THREAT_VISION).timer.IsActive(), c.visionRuns) << c.at;
        EXPECT_FLOAT_EQ(Value(Threat::THREAT_DECAMOUFLAGE), 0.8f) << "the disguise channel never decays";
    }
    // A plain write on a decaying channel is overwritten by the next decay step.
    T().SetThreat(Threat::THREAT_SOUND, 0.9f, true);
    T().Update(true);
    // The decay starts from the 0.9 held at the release, not from this 0.2: half a second later
    // 0.9 - 0.6 * 0.5 = 0.6.
    T().SetThreat(Threat::THREAT_SOUND, 0.2f, false);
    Advance(0.5f);
    T().Update(false);
    EXPECT_NEAR(Value(Threat::THREAT_SOUND), 0.6f, 1e-5f);
}

// Swaps the flags of one channel to try each law on the same release, then checks the limited step
// of a smooth channel.
TEST_F(ThreatTest, TheOtherLawsAndTheSmoothApproach)
{
    Threat::Channel& vision = T().GetChannel(Threat::THREAT_VISION);
    vision.flags = Threat::F_THREAT_QUADRATIC | Threat::F_THREAT_COUNTED;
    T().SetThreat(Threat::THREAT_VISION, 1.0f, true);
    T().Update(true);
    Advance(0.5f);
    T().Update(false);
    // The quadratic law loses the square of the elapsed time: 1 - 0.5 * 0.5 = 0.75.
    EXPECT_NEAR(vision.value, 0.75f, 1e-5f);
    vision.flags = Threat::F_THREAT_CUBIC | Threat::F_THREAT_COUNTED;
    // The clock has not moved, yet the value rises from 0.75 to 1 - 0.125 = 0.875, because each
    // step is worked out from the start value and not from the last result.
    T().Update(false);
    EXPECT_NEAR(vision.value, 0.875f, 1e-5f);

    vision.flags = Threat::F_THREAT_SMOOTH | Threat::F_THREAT_COUNTED;
    // With this time step a smooth channel moves by 0.1 per write.
    SetAITimeStep(0.05f);
    // A write with false lands at once even on a smooth channel, which gives the next write a
    // known start: 0.2 + 0.1 = 0.3.
    T().SetThreat(Threat::THREAT_VISION, 0.2f, false);
    T().SetThreat(Threat::THREAT_VISION, 1.0f, true);
    EXPECT_NEAR(vision.value, 0.3f, 1e-6f);
    T().SetThreat(Threat::THREAT_VISION, 0.35f, true);
    EXPECT_NEAR(vision.value, 0.35f, 1e-6f) << "a step past the target stops at it";
    T().SetThreat(Threat::THREAT_VISION, 0.0f, true);
    EXPECT_NEAR(vision.value, 0.25f, 1e-6f);
}

// GetThreat takes a mask of channels, bit 0 for vision, bit 1 for sound and bit 2 for the
// disguise, and returns the largest value among those that count.
TEST_F(ThreatTest, AKnownFormCountsWhatIsSeenAndHeardAnUnknownOneTheDisguise)
{
    T().SetThreat(Threat::THREAT_VISION, 0.4f, false);
    T().SetThreat(Threat::THREAT_SOUND, 0.6f, false);
    T().SetThreat(Threat::THREAT_DECAMOUFLAGE, 0.9f, false);
    EXPECT_FLOAT_EQ(T().GetThreat(7), 0.9f);
    // Vision and sound hold 0.4 and 0.6 but add nothing while the guard doesn't know the player's
    // form.
    EXPECT_FLOAT_EQ(T().GetThreat(3), 0.0f);
    records[0]->AddCurrentForm();
    // Once the form is known the 0.9 of the disguise no longer counts, so the larger of 0.4 and
    // 0.6 is left.
    EXPECT_FLOAT_EQ(T().GetThreat(7), 0.6f);
    EXPECT_FLOAT_EQ(T().GetThreat(1), 0.4f);
    T().GetChannel(Threat::THREAT_SOUND).flags &= ~Threat::F_THREAT_COUNTED;
    EXPECT_FLOAT_EQ(T().GetThreat(7), 0.4f);
    // Without the record there is no threat.
    enemyinfo::ForgetPlayer(guards[1], player);
    // Built directly, because the guard has just forgotten the player; the disguise value that
    // would count for an unknown form still gives 0.
    Threat alone(guards[1], player);
    alone.SetThreat(Threat::THREAT_DECAMOUFLAGE, 0.9f, false);
    EXPECT_FLOAT_EQ(alone.GetThreat(7), 0.0f);
}

// The release pass must come first, or the held 0.8 would not decay. The 0.05 s step only takes it
// to about 0.75 and logs nothing, while the further second takes it to 0 and adds exactly one
// line.
TEST_F(ThreatTest, TheActorManagersPassesReleaseThenDecayAndTheLogFollowsTheChanges)
{
    T().SetThreat(Threat::THREAT_VISION, 0.8f, true);
    enemyinfo::ReleaseThreats(guards[0]);
    enemyinfo::DecayThreats(guards[0]);
    EXPECT_TRUE(Logged("AI: threat of"));
    const size_t lines = CountLogged("AI: threat of");
    Advance(0.05f);
    enemyinfo::DecayThreats(guards[0]);
    EXPECT_EQ(CountLogged("AI: threat of"), lines) << "a small decay keeps quiet";
    Advance(1.0f);
    enemyinfo::DecayThreats(guards[0]);
    EXPECT_FLOAT_EQ(Value(Threat::THREAT_VISION), 0.0f);
    EXPECT_EQ(CountLogged("AI: threat of"), lines + 1);
}

// After 0.25 s of decay vision is saved as 0.7 - 0.25 = 0.45, in the middle of its run, so the
// record carries a running timer as well as plain values.
TEST_F(ThreatTest, SaveLoadSaveGivesTheSameBytesAndOddCountsAreMended)
{
    T().SetThreat(Threat::THREAT_VISION, 0.7f, true);
    T().SetThreat(Threat::THREAT_SOUND, 0.4f, true);
    T().SetThreat(Threat::THREAT_DECAMOUFLAGE, 0.25f, false);
    T().Update(true);
    Advance(0.25f);
    T().Update(false);
    test::MemorySave first;
    ASSERT_TRUE(T().Save(&first));
#ifdef VESK_FUZZ_SEED_DIR
    test::WriteFuzzSeed("ai_threat", {}, first.bytes);
#endif
    utility::Timer::ResetConnectedTimers();
    Threat loaded(guards[0], player);
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(loaded.Load(&load));
    utility::Timer::SyncConnectedTimers();
    EXPECT_NEAR(loaded.GetChannel(Threat::THREAT_VISION).value, 0.45f, 1e-5f);
    EXPECT_FLOAT_EQ(loaded.GetChannel(Threat::THREAT_DECAMOUFLAGE).value, 0.25f);
    test::MemorySave second;
    ASSERT_TRUE(loaded.Save(&second));
    // Equal bytes also cover what the value checks above leave out, such as flags, start values
    // and timers.
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_FALSE(Logged("Bad threat channels number"));

    struct Case
    {
        uint8_t count;
        // With two channels in the record the disguise has no data and ends at 0; with five it is
        // read as usual.
        float decamouflage;
    } const cases[] = {{2, 0.0f}, {5, 0.25f}};
    for (const Case& c : cases)
    {
        // A record written with another channel count: the channels as the first one's.
        test::MemorySave written;
        {
            utility::SerializerEx pass;
            ASSERT_TRUE(pass.Begin(nullptr, &written, 0x1000, 0));
            pass.Save(c.count);
            for (uint32_t i = 0; i < c.count; ++i)
            {
                // Channels past the third repeat channel 0, so storing one by mistake would leave
                // nonzero data behind.
                const Threat::Channel& from = T().GetChannel(i < Threat::THREAT_CHANNELS ? i : 0);
                pass.Save(from.flags);
                pass.Save(from.startValue);
                pass.Save(from.value);
                pass.Save(from.timer);
            }
            // The speed follows the last channel, so it reads back right only if the loader
            // consumes every surplus channel.
            pass.Save(1.0f);
            ASSERT_FALSE(pass.HasError());
        }
        const std::vector<uint8_t>& bytes = written.bytes;
        utility::Timer::ResetConnectedTimers();
        Threat odd(guards[0], player);
        // A value neither case expects, so a channel the load left alone would show.
        odd.GetChannel(Threat::THREAT_DECAMOUFLAGE).value = 0.9f;
        test::MemoryLoad oddLoad(bytes);
        // The cast makes the message print a number; a uint8_t would be streamed as a character.
        EXPECT_TRUE(odd.Load(&oddLoad)) << int(c.count);
        utility::Timer::SyncConnectedTimers();
        EXPECT_TRUE(Logged("WARNING: Warning! Bad threat channels number " + std::to_string(c.count)));
        EXPECT_NEAR(odd.GetChannel(Threat::THREAT_VISION).value, 0.45f, 1e-5f) << int(c.count);
        EXPECT_FLOAT_EQ(odd.GetChannel(Threat::THREAT_DECAMOUFLAGE).value, c.decamouflage) << int(c.count);
        EXPECT_EQ(odd.GetChannel(Threat::THREAT_DECAMOUFLAGE).flags, Threat::F_THREAT_COUNTED);
        EXPECT_FLOAT_EQ(odd.GetSpeed(), 1.0f) << "the speed after the surplus channels";
        EXPECT_EQ(odd.GetActor(), guards[0]) << "a surplus channel is dropped, not stored past the three";
        EXPECT_EQ(odd.GetPlayer(), player);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
