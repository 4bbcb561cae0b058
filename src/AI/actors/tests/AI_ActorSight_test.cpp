// The actor's sight and sound reactions, its memory listener and the synchronisation of two
// actors that meet.
#include <gtest/gtest.h>

#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ActorSoundCheck.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "AI/tests/AI_EnemyFixture.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::EnemyTest;

// Fixture for the tests of how a guard reacts to what it sees, hears and remembers. SetUp readies
// the event and sound managers. The tests then drive guards[0] by hand: they place the player, set
// the see flag in records[0], move time with Advance and call the reaction again. Nothing reacts
// between those calls, so each expected value follows from the time advanced since the previous
// one.
class SightTest : public EnemyTest
{
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it is checked here
        // before manager is used.
        if (HasFatalFailure())
            return;
        events = manager->GetComponent<EventScriptSystem>();
        ASSERT_TRUE(events->Initialize());
        events->RegisterEventHandler("EssSeePlayer", nullptr, "OnSeePlayer");
        sounds = manager->GetComponent<SoundTypeManager>();
        ASSERT_TRUE(sounds->Initialize());
    }
    // Counts the sightings still in the queue, not those since the last call, so a repeated event
    // would show as 2.
    uint32_t SeePlayerEvents() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < events->NumQueuedEvents(); ++i)
            n += events->GetQueuedEvent(i).kind == ESS_SEE_PLAYER ? 1u : 0u;
        return n;
    }
    float Vision() const
    {
        // Needs an existing threat entry of guards[0] for the player, because the result is
        // dereferenced unchecked.
        return guards[0]->GetThreat(player->GetIndex())->GetChannel(Threat::THREAT_VISION).value;
    }
    uint32_t Reg(uint32_t kind) const
    {
        return manager->GetComponent<KavrelMemoryManager>()->GetGameRegister(kind);
    }
    // Remembers a sound at a fixed point for 15 seconds, with the sound type's index as the
    // object's mask. A failed ASSERT here ends only this helper, not the calling test.
    void RememberSound(Actor* a, const char* type)
    {
        BaseMemory::ObjectData d;
        d.m_Mask = uint32_t(sounds->FindSoundType(type));
        d.m_Positions.PushBack(Vector3(0.0f, 0.0f, 300.0f));
        ASSERT_NE(a->GetMemory()->Store(MEMORY_SOUND, &d, 2, 15.0f), nullptr);
    }

    EventScriptSystem* events = nullptr;
    SoundTypeManager* sounds = nullptr;
};

TEST_F(SightTest, APlayerInSightRaisesTheVisionThreatUntilTheActorReacts)
{
    // Between the radii 250 and 4700 a player 300 away takes 0.4 s to react to.
    Sense::Cone cone;
    cone.m_fRange = 4700.0f;
    cone.m_fNearRange = 250.0f;
    Place(player, Vector3(300.0f, 0.0f, 0.0f), -1);
    ASSERT_NEAR(guards[0]->GetSeeReactionTime(&cone.m_fFov, player), 0.4f, 1e-4f);
    records[0]->SetSeeNow(true);
    // The first call only starts the reaction at zero elapsed time; the next ones measure from it.
    guards[0]->ReactToPlayer(cone, records[0], player);
    Advance(0.1f);
    guards[0]->ReactToPlayer(cone, records[0], player);
    // 0.1 s of the 0.4 s reaction time gives 0.1 / 0.4 = 0.25, still short of the full threat that
    // sets F_SEE and queues the event.
    EXPECT_NEAR(Vision(), 0.25f, 1e-4f);
    EXPECT_FALSE(records[0]->HasFlag(EnemyInformation::F_SEE));
    EXPECT_EQ(SeePlayerEvents(), 0u);
    Advance(0.35f);
    guards[0]->ReactToPlayer(cone, records[0], player);
    // 0.45 s have now passed, more than 0.4 s, and the value stops at 1 instead of reaching 1.125.
    EXPECT_FLOAT_EQ(Vision(), 1.0f);
    EXPECT_TRUE(records[0]->HasFlag(EnemyInformation::F_SEE));
    EXPECT_EQ(SeePlayerEvents(), 1u);
    // The reaction comes once per sighting.
    Advance(0.1f);
    guards[0]->ReactToPlayer(cone, records[0], player);
    EXPECT_EQ(SeePlayerEvents(), 1u);
}

TEST_F(SightTest, AnAggressorInSightKeepsTheAlarmHeldAtEveryStep)
{
    Sense::Cone cone;
    cone.m_fRange = 4700.0f;
    cone.m_fNearRange = 250.0f;
    Place(player, Vector3(300.0f, 0.0f, 0.0f), -1);
    auto* props = const_cast<ActorProperties*>(guards[0]->GetProperties());
    const uint32_t keep = props->m_Flags;
    props->m_Flags |= ActorProperties::F_PLAYER_IS_ENEMY;
    // Together with F_PLAYER_IS_ENEMY in the guard's properties, these flags make the sighting end
    // in an alarm instead of a mere notice.
    records[0]->SetFlags(EnemyInformation::F_KNOW_FORM | EnemyInformation::F_AGGRESSION);
    records[0]->SetSeeNow(true);
    guards[0]->ReactToPlayer(cone, records[0], player);
    Advance(0.5f);
    guards[0]->ReactToPlayer(cone, records[0], player);
    ASSERT_EQ(guards[0]->GetAttention(), BaseNPC::ATTENTION_ALARM);
    const float R = enemyinfo::ActorSettings().AttentionReduceTime;
    // One step of 0.8 R is shorter than the reduce time, but two make 1.6 R. An alarm timed from
    // the first sighting alone would therefore run out in the second step, so the reaction has to
    // renew it each time.
    for (int step = 1; step <= 3; ++step)
    {
        Advance(0.8f * R);
        // The reduction runs before the reaction, so it meets an alarm last renewed 0.8 R ago.
        guards[0]->ReduceAttention();
        guards[0]->ReactToPlayer(cone, records[0], player);
        EXPECT_EQ(guards[0]->GetAttention(), BaseNPC::ATTENTION_ALARM) << step;
        EXPECT_EQ(guards[0]->GetAttentionSource(), uint32_t(SOURCE_ENEMY_INFO)) << step;
    }
    EXPECT_EQ(SeePlayerEvents(), 1u) << "the level script still hears of the sighting once";
    props->m_Flags = keep;
}

TEST_F(SightTest, ALostPlayerFadesOverTheMissedTimeScaledByHisDistance)
{
    Sense::Cone cone;
    // 250 away: the missed reaction time 2 s shrinks to 1.5 s.
    Place(player, Vector3(250.0f, 0.0f, 0.0f), -1);
    records[0]->SetSeeNow(true);
    guards[0]->ReactToPlayer(cone, records[0], player);
    records[0]->SetSeeNow(false);
    // This call, with the see flag off and no time passed, marks the moment of loss from which the
    // fade is measured.
    guards[0]->ReactToPlayer(cone, records[0], player);
    Advance(0.75f);
    guards[0]->ReactToPlayer(cone, records[0], player);
    // Half of the 1.5 s is over, so the full threat of 1 has dropped to 1 - 0.75 / 1.5 = 0.5.
    EXPECT_NEAR(Vision(), 0.5f, 1e-4f);
    EXPECT_FALSE(records[0]->HasFlag(EnemyInformation::F_MISSED));
    Advance(0.8f);
    guards[0]->ReactToPlayer(cone, records[0], player);
    // At 1.55 s the fade is complete; the value stays at 0 and F_MISSED is set only now.
    EXPECT_FLOAT_EQ(Vision(), 0.0f);
    EXPECT_TRUE(records[0]->HasFlag(EnemyInformation::F_MISSED));
}

TEST_F(SightTest, AKindsRegisterRisesWithAStoreAndFallsWithItsLastObject)
{
    Actor* a = guards[0];
    BaseMemory::ObjectData empty;
    ASSERT_NE(a->GetMemory()->Store(MEMORY_HIT, &empty, 0, 5.0f), nullptr);
    RegCache& bools = a->GetConditions()->GetCache()->GetBoolCache();
    // This index belongs to the actor's own cache of conditions. GetBest below takes a different
    // one, the memory manager's register from Reg.
    const uint32_t reg = bools.Find("MEMORY_HIT");
    ASSERT_NE(reg, VESK_INVALID);
    EXPECT_TRUE(a->GetConditions()->GetBool(reg));
    Advance(5.5f);
    // Time alone forgets nothing here: Update drops the object whose 5 s ran out after 5.5 s, and
    // with it the condition turns false.
    a->GetMemory()->Update();
    EXPECT_EQ(a->GetMemory()->GetBest(Reg(MEMORY_HIT)), nullptr);
    EXPECT_FALSE(a->GetConditions()->GetBool(reg)) << "its last object forgotten";
}

TEST_F(SightTest, AYoungerRememberedSoundOfHigherPrioritySuppressesTheCheck)
{
    const int32_t whistle = sounds->FindSoundType("whistle");
    ASSERT_GE(whistle, 0);
    // The memory lasts 15 s, so when suppression ends at 5 s it is the sound's age that ends it,
    // not its expiry.
    RememberSound(guards[0], "hit");
    const Vector3 at(0.0f, 0.0f, 200.0f);
    Advance(4.9f);
    // At 4.9 s the remembered hit still outranks a whistle, while a shot is not held back by it.
    EXPECT_FALSE(soundcheck::ShouldCheck(guards[0], at, whistle, 1.0f));
    EXPECT_TRUE(soundcheck::ShouldCheck(guards[0], at, sounds->FindSoundType("player_shooting"), 1.0f));
    Advance(0.1f);
    EXPECT_TRUE(soundcheck::ShouldCheck(guards[0], at, whistle, 1.0f));
}

TEST_F(SightTest, AQuietSoundThatRaisesTheThreatEndsThereAndALoudOneIsChecked)
{
    // The sound threat is raised against the current enemy, so the guard needs one before the
    // sound is judged.
    guards[0]->SetCurrentEnemyRecord(records[0]);
    ASSERT_EQ(guards[0]->GetEnemyPlayer(), player);
    const int32_t shot = sounds->FindSoundType("player_shooting");
    const Vector3 at(0.0f, 0.0f, 200.0f);
    // A loudness of 0.5 lifts the sound channel to 0.5 and the check is refused. The later 1.5 is
    // accepted, and its threat is capped at 1.
    EXPECT_FALSE(soundcheck::ShouldCheck(guards[0], at, shot, 0.5f));
    const Threat* threat = guards[0]->GetThreat(player->GetIndex());
    EXPECT_FLOAT_EQ(threat->GetChannel(Threat::THREAT_SOUND).value, 0.5f);
    EXPECT_TRUE(soundcheck::ShouldCheck(guards[0], at, shot, 1.5f));
    EXPECT_FLOAT_EQ(threat->GetChannel(Threat::THREAT_SOUND).value, 1.0f);
}

TEST_F(SightTest, ARememberedDangerBecomesAnInterestingPointAtItsSource)
{
    // The three positions differ in x, so the expected -150 proves that the source is taken from
    // index 2, not from the first or second.
    BaseMemory::ObjectData danger;
    danger.m_Positions.PushBack(Vector3(0.0f, 0.0f, 0.0f));
    danger.m_Positions.PushBack(Vector3(1.0f, 0.0f, 0.0f));
    danger.m_Positions.PushBack(Vector3(-150.0f, 0.0f, 0.0f));
    guards[0]->GetMemory()->Store(MEMORY_DANGER_POINT, &danger, 1, 5.0f);
    // No Update comes between, so the interesting point must be made within Store itself. It also
    // takes over the danger's 5 s.
    const MemoryObject* point = guards[0]->GetMemory()->GetBest(Reg(MEMORY_INTERESTING_POINT));
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->m_Data.m_Positions[0].x, -150.0f);
    EXPECT_FLOAT_EQ(point->m_StoreTime, 5.0f);
}

TEST_F(SightTest, ActorsExchangeMemoryOnlyWhenTheirMasksNameEachOtherAndBothAreAwake)
{
    auto* p0 = const_cast<ActorProperties*>(guards[0]->GetProperties());
    auto* p1 = const_cast<ActorProperties*>(guards[1]->GetProperties());
    BaseMemory::ObjectData danger;
    for (int i = 0; i < 3; ++i)
        danger.m_Positions.PushBack(Vector3(10.0f * float(i), 0.0f, 0.0f));
    guards[0]->GetMemory()->Store(MEMORY_DANGER_POINT, &danger, 1, 30.0f);
    Advance(1.0f);
    const float distance = 10.0f;
    const uint32_t reg = Reg(MEMORY_DANGER_POINT);
    auto received = [&] { return guards[1]->GetMemory()->GetBest(reg) != nullptr; };

    // Each refused row breaks exactly one condition and keeps the other two as in the passing row.
    // The passing row must stay last: the received memory remains with guards[1], so a refused row
    // after it would find it there.
    struct Case
    {
        const char* name;
        uint32_t synchronize;
        uint32_t info;
        uint32_t sleeping;
        bool passes;
    } cases[] = {
        {"masks that name nobody", 0, ActorProperties::F_SYNCH_DANGER_POINTS, 0, false},
        {"danger points not shared", 0xFFFFFFFFu, 0, 0, false},
        {"one of them asleep", 0xFFFFFFFFu, ActorProperties::F_SYNCH_DANGER_POINTS, Actor::F_SLEEPING, false},
        {"awake, sharing danger points", 0xFFFFFFFFu, ActorProperties::F_SYNCH_DANGER_POINTS, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        p0->m_SynchronizeMask = p1->m_SynchronizeMask = c.synchronize;
        p0->m_SynchInfoMask = p1->m_SynchInfoMask = c.info;
        // A zero mask could not be named even by a synchronize mask with every bit set, so the
        // actor gets one bit.
        if (p0->m_Mask == 0)
            p0->m_Mask = 1;
        if (p1->m_Mask == 0)
            p1->m_Mask = 1;
        // The sleeping flag is cleared first, so the third row's sleep does not carry over into
        // the fourth; the other actor flags stay as they are.
        guards[1]->SetActorFlags((guards[1]->GetActorFlags() & ~Actor::F_SLEEPING) | c.sleeping);
        Actor::Synchronize(guards[0], guards[1], &distance, 0);
        EXPECT_EQ(received(), c.passes);
        // The pairing leaves no switch behind.
        EXPECT_EQ(guards[0]->GetMemory()->GetSynchFlags(), 0u);
        EXPECT_FALSE(guards[0]->GetMemory()->IsGiveBlocked(reg));
    }
}

} // namespace
// The player's zone form scales how far a guard's cone toward him reaches.
TEST_F(EnemyTest, ThePlayersZoneFormScalesTheConesReachTowardHim)
{
    testkit::ZoneTree config({"yard"}, {"guard", "ghillie"});
    // Only form 1 gets the key; form 0 keeps the full reach and serves as the reference.
    config.Form(1)->NewKey("PlayerVisionPersent")->AddFloat(50.0f);
    testkit::ConfigureZones(*manager, config.root);
    ViewconeTransformer cone;
    Sense::Cone base;
    base.m_fFov = 1.5f;
    base.m_fRange = 2000.0f;
    cone.Initialize(base);
    Place(player, Vector3(300.0f, 0.0f, 0.0f), -1);
    player->SetZoneForm(0);
    cone.ComputeTarget(guards[0], player);
    // The range is copied out because the next ComputeTarget replaces the target.
    const float whole = cone.GetTarget().m_fRange;
    player->SetZoneForm(1);
    cone.ComputeTarget(guards[0], player);
    const float half = cone.GetTarget().m_fRange;
    EXPECT_LT(half, whole);
    // The half is compared with the measured whole, not with the base 2000, so anything else that
    // shapes the target cancels out.
    EXPECT_NEAR(half, whole * 0.5f, whole * 0.01f);
}

} // namespace Vesk::kavrel::ai
