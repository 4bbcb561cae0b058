// The actor's attention: raises and priorities, the hold and the reductions, forced changes and
// their announcements, graded values, the enemy records' raise; hits, excitement and the see
// reaction time; attention passing, the alert and the detection of a player.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AI/manager/AI_AttributesActor.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/foundation/ai_common.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::EnemyTest;

// Reaches the actor's excitement bias and attention source.
struct ActorInside : Actor
{
    // Naming the member through the derived struct is what grants access to it, while the
    // resulting pointer has type `uint8_t Actor::*` and so applies to any Actor without a cast.
    static uint8_t Actor::*Courage() { return &ActorInside::m_Courage; }
    static uint32_t Actor::*Source() { return &ActorInside::m_AttentionSource; }
};

class AttentionTest : public EnemyTest
{
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        events = manager->GetComponent<EventScriptSystem>();
        ASSERT_TRUE(events->Initialize());
        ASSERT_NE(events, nullptr);
        events->RegisterEventHandler("EssAttentionGuarder", nullptr, "OnGuarder");
        events->RegisterEventHandler("EssAttentionAlarm", nullptr, "OnAlarm");
        for (Actor* g : guards)
        {
            // The guards' properties are handed out const; the tests write through them to switch
            // on attention passing, which PassAttention refuses when the flag is missing on both
            // sides.
            auto* p = const_cast<ActorProperties*>(g->GetProperties());
            p->m_SynchInfoMask |= ActorProperties::F_SYNCH_ATTENTION;
            p->m_SynchronizeMask = 0xFFFFFFFFu;
            // With every bit set in m_SynchronizeMask, any nonzero m_Mask shares a bit with it. A
            // zero mask would share none, so it becomes 1, and a mask that is already set is kept.
            if (p->m_Mask == 0)
                p->m_Mask = 1;
        }
        // Taken from the settings so that the timing tests follow the configured reduce time
        // instead of the initial value of the field.
        R = enemyinfo::ActorSettings().AttentionReduceTime;
    }
    // The source names of the announcements queued since the mark.
    std::string Announced(uint32_t since) const
    {
        std::string out;
        for (uint32_t i = since; i < events->NumQueuedEvents(); ++i)
        {
            const EventScriptSystem::Action& a = events->GetQueuedEvent(i);
            if (a.kind != ESS_ATTENTION_GUARDER && a.kind != ESS_ATTENTION_ALARM)
                continue;
            out += a.kind == ESS_ATTENTION_ALARM ? "alarm:" : "guarder:";
            out += a.argument.GetString() != nullptr ? a.argument.GetString() : "";
            out += ';';
        }
        return out;
    }
    // The hold clock and the source clock are separate timers: a repeated stimulus restarts the
    // first while the second keeps running, and several tests depend on telling them apart.
    static const utility::Timer& Hold(const Actor* a) { return a->GetImplBlock().m_AttentionTimer; }
    static const utility::Timer& SourceClock(const Actor* a) { return a->GetImplBlock().m_AttentionSourceTimer; }
    int32_t Register(Actor* a, const char* name) const
    {
        logic::Conditions* c = a->GetConditions();
        // The condition registers are addressed by index, so the name is first looked up in the
        // cache's table of integer names.
        return c->GetInt(c->GetCache()->GetIntCache().Find(name));
    }
    std::string Text(Actor* a, const char* name) const
    {
        logic::Conditions* c = a->GetConditions();
        const char* s = c->GetString(c->GetCache()->GetStringCache().Find(name));
        return s != nullptr ? s : "";
    }
    uint32_t Reg(uint32_t kind) const
    {
        // Translates a memory kind into the register number that GetBest and GetRegister are
        // called with.
        return manager->GetComponent<KavrelMemoryManager>()->GetGameRegister(kind);
    }

    EventScriptSystem* events = nullptr;
    float R = 40.0f;
};

TEST_F(AttentionTest, RaisesReplaceTheSourceAndStimuliAtTheLevelOnlyReArmTheHold)
{
    // The upper 16 bits of a source carry its priority: 0x10004 has 1, 0x20000 has 2, 0x30001 and
    // 0x30002 have 3. At an equal level a source is replaced by one of higher priority, and a tie
    // keeps the old one.
    struct Case
    {
        const char* name;
        int32_t startLevel;
        uint32_t startSource;
        int32_t level;
        uint32_t source;
        int32_t wantLevel;
        uint32_t wantSource;
        bool holdRestarted;
        const char* announced;
    } cases[] = {
        {"relax, a strange sound", 0, SOURCE_UNKNOWN, 1, SOURCE_STRANGE_SOUND, 1, 0x20000, true,
         "guarder:SOURCE_STRANGE_SOUND;"},
        {"a weaker source at the level", 1, SOURCE_ENEMY_INFO, 1, SOURCE_STRANGE_SOUND, 1, 0x30002, true, ""},
        {"an equal priority at the level", 1, SOURCE_STRANGE_SOUND, 1, SOURCE_DEAD_BODY, 1, 0x20000, true, ""},
        {"a stronger source at the level", 1, SOURCE_STRANGE_SOUND, 1, SOURCE_COMBAT_ACTION, 1, 0x30001, true, ""},
        {"a lower level", 2, SOURCE_STRANGE_SOUND, 1, SOURCE_HIT_DAMAGE, 2, 0x20000, false, ""},
        {"relax to relax", 0, SOURCE_UNKNOWN, 0, SOURCE_HIT_DAMAGE, 0, SOURCE_UNKNOWN, false, ""},
        {"a higher level with a weaker source", 1, SOURCE_ENEMY_INFO, 2, SOURCE_TACTICAL_NETWORK, 2, 0x10004, true,
         "alarm:SOURCE_TACTICAL_NETWORK;"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Actor* a = guards[0];
        a->ChangeAttention(0, SOURCE_DIRTY);
        // The forced change leaves SOURCE_DIRTY behind, so the source is overwritten directly. The
        // relax-to-relax case needs SOURCE_UNKNOWN here to show that nothing was written.
        a->*ActorInside::Source() = SOURCE_UNKNOWN;
        if (c.startLevel > 0)
            a->SetAttention(c.startLevel, c.startSource);
        Advance(5.0f);
        // The five seconds before this give a re-armed hold a different start time. A stopped hold
        // is recorded as -1, so starting it also counts as a restart.
        const float armed = Hold(a).IsActive() ? Hold(a).GetStartTime() : -1.0f;
        const uint32_t mark = events->NumQueuedEvents();
        a->SetAttention(c.level, c.source);
        EXPECT_EQ(a->GetAttention(), c.wantLevel);
        EXPECT_EQ(a->GetAttentionSource(), c.wantSource);
        // At RELAX the hold is not compared, since there is no level to hold.
        if (c.wantLevel > 0)
        {
            EXPECT_EQ(Hold(a).GetStartTime() != armed, c.holdRestarted);
        }
        EXPECT_EQ(Announced(mark), c.announced);
    }
    // The registers follow the announced change.
    EXPECT_EQ(Register(guards[0], "ATTENTION"), 2);
    EXPECT_EQ(Text(guards[0], "ATTENTION_SOURCE"), "SOURCE_TACTICAL_NETWORK");
}

TEST_F(AttentionTest, AnAlarmFallsBackOneLevelPerReduceTime)
{
    Actor* a = guards[0];
    a->SetAttention(Actor::ATTENTION_ALARM, SOURCE_COMBAT_ACTION);
    const uint32_t mark = events->NumQueuedEvents();
    // Held for exactly the reduce time: not yet due.
    Advance(R);
    // The comparison is strict: a hold exactly as old as the reduce time keeps its level, and 0.01
    // s more lets it fall.
    a->ReduceAttention();
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_ALARM);
    Advance(0.01f);
    a->ReduceAttention();
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_GUARDER);
    EXPECT_EQ(a->GetAttentionSource(), uint32_t(SOURCE_REDUCE));
    // GUARDER is held a full reduce time from the fall.
    Advance(R - 0.02f);
    // The fall restarted the hold, so its age is R - 0.02 here and the guard stays. The next 0.05
    // s bring it to R + 0.03, and it falls.
    a->ReduceAttention();
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_GUARDER);
    Advance(0.05f);
    a->ReduceAttention();
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_RELAX);
    EXPECT_FALSE(Hold(a).IsActive());
    // One announcement covers both falls: reaching RELAX is silent, although the registers checked
    // below do follow it.
    EXPECT_EQ(Announced(mark), "guarder:SOURCE_REDUCE;");
    EXPECT_EQ(Text(a, "ATTENTION_SOURCE"), "SOURCE_REDUCE");
    EXPECT_EQ(Register(a, "ATTENTION"), 0);
    // Nothing more to reduce.
    Advance(1000.0f);
    a->ReduceAttention();
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_RELAX);
}

TEST_F(AttentionTest, ForcedChangesLowerTheLevelAndReplaceAnySource)
{
    // SOURCE_DIRTY_ONCE is 0x3000A and SOURCE_DIRTY is 9, so their priorities are 3 and 0. The
    // first resists later raises at the same level and the second yields to them.
    Actor* a = guards[0];
    a->SetAttention(Actor::ATTENTION_ALARM, SOURCE_ENEMY_INFO);
    const float sourceStart = SourceClock(a).GetStartTime();
    Advance(1.0f);
    a->ChangeAttention(Actor::ATTENTION_RELAX, SOURCE_DIRTY_ONCE);
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_RELAX);
    EXPECT_EQ(a->GetAttentionSource(), 0x3000Au);
    EXPECT_FALSE(Hold(a).IsActive());
    // The forced change replaces the source but leaves the source clock running from the original
    // raise.
    EXPECT_EQ(SourceClock(a).GetStartTime(), sourceStart);

    // An alarm forced without hold counts in the statistics and takes the jobs; its source of
    // priority 0 gives way to any raise at the level.
    const int32_t alarms = manager->GetStatistic(4);
    const uint32_t mark = events->NumQueuedEvents();
    a->ChangeAttention(Actor::ATTENTION_ALARM, SOURCE_DIRTY);
    EXPECT_EQ(a->GetAttentionSource(), 9u);
    EXPECT_EQ(manager->GetStatistic(4), alarms + 1);
    EXPECT_EQ(Announced(mark), "alarm:SOURCE_DIRTY;");
    // SOURCE_REDUCE outranks the priority 0 of SOURCE_DIRTY here, yet the hit test shows it giving
    // way to SOURCE_COMBAT_ACTION, so its priority lies between the two.
    a->SetAttention(Actor::ATTENTION_ALARM, SOURCE_REDUCE);
    EXPECT_EQ(a->GetAttentionSource(), uint32_t(SOURCE_REDUCE));

    // A switched-off actor's alarms are not counted; a forced change to the same level is silent.
    a->ChangeAttention(Actor::ATTENTION_RELAX, SOURCE_DIRTY_ONCE);
    // The actor is relaxed first so that the next ALARM is a real change of level; the unchanged
    // statistic then comes from his being switched off and not from the level staying the same.
    a->SetSwitchedOff(true);
    a->ChangeAttention(Actor::ATTENTION_ALARM, SOURCE_DIRTY_ONCE);
    EXPECT_EQ(manager->GetStatistic(4), alarms + 1);
    const uint32_t again = events->NumQueuedEvents();
    a->ChangeAttention(Actor::ATTENTION_ALARM, SOURCE_DIRTY_ONCE);
    EXPECT_EQ(Announced(again), "");
}

TEST_F(AttentionTest, TheEndOfATaskDropsTheGuardItAloneHeld)
{
    Actor* a = guards[0];
    a->SetAttention(Actor::ATTENTION_GUARDER, SOURCE_TASK);
    // Finishing the task ends in RELAX with SOURCE_DIRTY_ONCE and a stopped hold, the same state a
    // forced relax leaves.
    a->OnTaskFinished(0);
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_RELAX);
    EXPECT_EQ(a->GetAttentionSource(), uint32_t(SOURCE_DIRTY_ONCE));
    EXPECT_FALSE(Hold(a).IsActive());
    EXPECT_EQ(Register(a, "ATTENTION"), 0);
    // Any other source keeps its guard.
    a->SetAttention(Actor::ATTENTION_GUARDER, SOURCE_STRANGE_SOUND);
    a->OnTaskFinished(0);
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_GUARDER);
}

TEST_F(AttentionTest, AGradedValueGivesALevelAndAHoldStartedInThePast)
{
    // The points fit a start of (0.5 - value) * 2 reduce times ago for GUARDER and (1 - value) * 2
    // for ALARM, not below 0. So 0.3 gives 0.4, and 0.7 gives 0.6, leaving an alarm 0.4 of its
    // reduce time to run. Not-a-number behaves like a value too low for any level.
    struct Case
    {
        float value;
        int32_t level;
        float startedAgo; // in reduce times; negative: stopped
    } cases[] = {{0.25f, 0, -1.0f}, {0.3f, 1, 0.4f},  {0.5f, 1, 0.0f},       {0.65f, 1, 0.0f},
                 {0.7f, 2, 0.6f},   {1.0f, 2, 0.0f},  {std::nanf(""), 0, -1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // An impossible level and a running timer go in, so the RELAX cases pass only if the call
        // writes the level and stops the timer itself.
        int32_t level = -1;
        utility::Timer timer;
        timer.Start();
        Actor::AttentionFromValue(c.value, &level, &timer);
        EXPECT_EQ(level, c.level);
        if (c.startedAgo < 0.0f)
        {
            EXPECT_FALSE(timer.IsActive());
        }
        else
        {
            EXPECT_NEAR(timer.GetTime(), c.startedAgo * R, 1e-3f);
        }
    }
}

TEST_F(AttentionTest, TheEnemyRecordsRaiseOnlyAnActorThatTakesThePlayerForAnEnemy)
{
    Actor* a = guards[0];
    records[0]->SetFlags(EnemyInformation::F_KNOW_FORM | EnemyInformation::F_SEE | EnemyInformation::F_AGGRESSION);
    auto* p = const_cast<ActorProperties*>(a->GetProperties());
    // The two conditions are tested one at a time. First the mask admits everything but the player
    // is no enemy; then he is an enemy but bit 0x4 is missing. With the flag and that single bit
    // together, the alarm is raised.
    p->m_Flags &= ~ActorProperties::F_PLAYER_IS_ENEMY;
    p->m_AttentionSourceMask = 0xFFFFFFFFu;
    a->SyncAttentionWithEnemyInfo();
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_RELAX);
    p->m_Flags |= ActorProperties::F_PLAYER_IS_ENEMY;
    p->m_AttentionSourceMask = ~0x4u;
    a->SyncAttentionWithEnemyInfo();
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_RELAX);
    p->m_AttentionSourceMask = 0x4u;
    a->SyncAttentionWithEnemyInfo();
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_ALARM);
    EXPECT_EQ(a->GetAttentionSource(), uint32_t(SOURCE_ENEMY_INFO));
    // Once at the level the records ask for, they no longer re-arm the hold.
    Advance(2.0f);
    a->SyncAttentionWithEnemyInfo();
    EXPECT_FLOAT_EQ(Hold(a).GetTime(), 2.0f);
}

// ---- hits, excitement and the see reaction time ----

TEST_F(AttentionTest, AHitRemembersItsSourceAndLegHitsAndRaisesTheAlarm)
{
    Actor* a = guards[0];
    // Starting from x = 500 and shot along +x, the source point is 500 - 150 = 350.
    Place(a, Vector3(500.0f, 0.0f, 0.0f), -1);
    const uint32_t mark = events->NumQueuedEvents();
    a->OnHit(Vector3(1.0f, 0.0f, 0.0f), 0x4C434C46u); // 'LCLF'
    const MemoryObject* damage = a->GetMemory()->GetBest(Reg(MEMORY_DAMAGE));
    ASSERT_NE(damage, nullptr);
    EXPECT_EQ(damage->m_Data.m_Param, 3u);
    // Without an enemy the shot came from 150 units back along its direction.
    ASSERT_EQ(damage->m_Data.m_Positions.Size(), 1u);
    EXPECT_NEAR(damage->m_Data.m_Positions[0].x, 350.0f, 1e-3f);
    const MemoryObject* danger = a->GetMemory()->GetBest(Reg(MEMORY_DANGER_POINT));
    ASSERT_NE(danger, nullptr);
    EXPECT_EQ(danger->m_Data.m_Positions.Size(), 3u);
    // The danger points are kept for 5 seconds and the damage for 20, so the memory of the hit
    // outlasts the danger around it.
    EXPECT_FLOAT_EQ(danger->m_StoreTime, 5.0f);
    EXPECT_FLOAT_EQ(damage->m_StoreTime, 20.0f);
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_ALARM);
    EXPECT_EQ(Announced(mark), "alarm:SOURCE_COMBAT_ACTION;");
    // This is the gain of AddExcitement(1.0) from a calm start: a courage of 255 gives 2 and a
    // courage of 0 gives 6.
    EXPECT_FLOAT_EQ(a->GetExcitement(), 1.0f + float(255 - a->*ActorInside::Courage()) * 4.0f / 255.0f + 1.0f);

    // A chest hit sets only the first bit; at ALARM a source of priority 3 stays, silently.
    a->SetAttention(Actor::ATTENTION_ALARM, SOURCE_ENEMY_INFO);
    // The raise above cannot change the source, since SOURCE_ENEMY_INFO ties with
    // SOURCE_COMBAT_ACTION at priority 3, so it is written directly.
    a->*ActorInside::Source() = SOURCE_ENEMY_INFO;
    Advance(3.0f);
    const uint32_t again = events->NumQueuedEvents();
    a->OnHit(Vector3(0.0f, 0.0f, 1.0f), 0x43485354u); // 'CHST'
    EXPECT_EQ(a->GetMemory()->GetBest(Reg(MEMORY_DAMAGE))->m_Data.m_Param, 1u);
    EXPECT_EQ(a->GetAttentionSource(), uint32_t(SOURCE_ENEMY_INFO));
    // Three seconds had passed, so a time of 0 proves the hit re-armed the hold even though the
    // source stayed.
    EXPECT_FLOAT_EQ(Hold(a).GetTime(), 0.0f);
    EXPECT_EQ(Announced(again), "");
    // A weaker source gives way to the combat action.
    a->*ActorInside::Source() = SOURCE_REDUCE;
    a->OnHit(Vector3(0.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(a->GetAttentionSource(), uint32_t(SOURCE_COMBAT_ACTION));
}

TEST_F(AttentionTest, AHitComesFromTheEnemyOnlyWhenHeIsNearerThan150)
{
    Actor* a = guards[0];
    Place(a, Vector3(0.0f, 0.0f, 0.0f), -1);
    records[0]->SetFlags(EnemyInformation::F_KNOW_POSITION);
    // The enemy has to be known by position and then chosen; without a chosen enemy each case
    // would fall back to the point 150 units behind the shot.
    a->ChooseEnemyPlayer();
    ASSERT_EQ(a->GetEnemyPlayer(), player);
    struct Case
    {
        // The limit is exclusive. At 149 the source is the player's own position, while at exactly
        // 150 it is already the fallback, 0 - 150 = -150.
        float enemyAt;
        float sourceX;
    } cases[] = {{149.0f, 149.0f}, {150.0f, -150.0f}, {400.0f, -150.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.enemyAt);
        Place(player, Vector3(c.enemyAt, 0.0f, 0.0f), -1);
        a->OnHit(Vector3(1.0f, 0.0f, 0.0f), 0);
        const MemoryObject* damage = a->GetMemory()->GetBest(Reg(MEMORY_DAMAGE));
        ASSERT_NE(damage, nullptr);
        EXPECT_NEAR(damage->m_Data.m_Positions[0].x, c.sourceX, 1e-3f);
    }
}

TEST_F(AttentionTest, ExcitementRisesMoreForTimidAndExcitedActorsUpToTen)
{
    // The gain is amount * (2 + 4 * (255 - bias) / 255), with 1 more in the factor for an actor
    // who is already highly excited. From 9.5, an amount of 0.1 gains 0.3 and gives 9.8, while 0.5
    // would gain 1.5 and is capped at 10. At 4.0 the extra does not apply yet.
    struct Case
    {
        uint8_t bias;
        float from;
        float amount;
        float want;
    } cases[] = {{255, 0.0f, 1.0f, 2.0f}, {0, 0.0f, 1.0f, 6.0f}, {255, 9.5f, 0.5f, 10.0f}, {255, 9.5f, 0.1f, 9.8f},
                 {255, 4.0f, 1.0f, 6.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        guards[0]->*ActorInside::Courage() = c.bias;
        guards[0]->SetExcitement(c.from);
        guards[0]->AddExcitement(c.amount);
        EXPECT_NEAR(guards[0]->GetExcitement(), c.want, 1e-5f);
    }
}

TEST_F(AttentionTest, TheSeeReactionTimeGrowsFromTheInnerToTheOuterRadius)
{
    const ActorAttributes& s = enemyinfo::ActorSettings();
    const float def = s.SeeReactionTime;
    const float max = s.SeeMaximumReactionTime;
    // Between the radii the time is interpolated and then halved for an alarmed actor: at 200
    // between 100 and 300 it is halfway. Inside the inner radius and beyond the outer one the
    // level does not matter, and very close the time drops to 0.01. Equal radii leave no band to
    // interpolate in, so the time jumps from the default to the maximum.
    struct Case
    {
        float outer;
        float inner;
        float distance;
        int32_t attention;
        float want;
    } cases[] = {
        {250.0f, 250.0f, 200.0f, 0, def},
        {250.0f, 250.0f, 300.0f, 0, max},
        {300.0f, 100.0f, 200.0f, 0, def + (max - def) * 0.5f},
        {300.0f, 100.0f, 200.0f, 2, (def + (max - def) * 0.5f) * 0.5f},
        {300.0f, 100.0f, 50.0f, 2, def},
        {300.0f, 100.0f, 100.0f, 2, def * 0.5f}, // on the inner radius: between the radii
        {300.0f, 100.0f, 300.0f, 0, max},        // on the outer radius
        {300.0f, 100.0f, 400.0f, 2, max},
        {300.0f, 100.0f, 20.0f, 0, 0.01f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        guards[0]->ChangeAttention(c.attention, SOURCE_DIRTY);
        Place(player, Vector3(c.distance, 0.0f, 0.0f), -1);
        // The outer radius comes before the inner one: index 1 is the outer and index 2 the inner.
        const float radii[3] = {0.0f, c.outer, c.inner};
        EXPECT_NEAR(guards[0]->GetSeeReactionTime(radii, player), c.want, 1e-4f);
    }
    const float radii[3] = {0.0f, 300.0f, 100.0f};
    // With no player to measure a distance to, the slowest reaction applies.
    EXPECT_FLOAT_EQ(guards[0]->GetSeeReactionTime(radii, nullptr), max);
}

// ---- attention passing, alert and detection ----

TEST_F(AttentionTest, PassingIsLimitedByTheReachWhileTheGiversSourceIsFresh)
{
    // Room -1 means outdoors. The distance allowed depends on the giver's level, the age of his
    // source and the place, so 250 units in a room is refused for a guarder at 0 s and accepted at
    // 1 s.
    struct Case
    {
        const char* name;
        int32_t room;
        int32_t takerRoom;
        int32_t giverLevel;
        float sourceAge;
        float distance;
        bool qualifies;
    } cases[] = {
        {"outdoors, an alarm 2 s old, within 300", -1, -1, 2, 2.0f, 299.0f, true},
        {"outdoors, an alarm 2 s old, beyond 300", -1, -1, 2, 2.0f, 301.0f, false},
        {"a room, a guarder 0 s old at 250 (reach 210)", 3, 3, 1, 0.0f, 250.0f, false},
        {"a room, a guarder 1 s old at 250 (limit 420)", 3, 3, 1, 1.0f, 250.0f, true},
        {"the taker in another room", 3, 4, 2, 2.0f, 50.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both guards are relaxed before each case, since a taker left at the giver's level by the
        // previous one would be refused for equal levels.
        guards[0]->ChangeAttention(0, SOURCE_DIRTY);
        guards[1]->ChangeAttention(0, SOURCE_DIRTY);
        Place(guards[0], Vector3(0.0f, 0.0f, 0.0f), c.room);
        Place(guards[1], Vector3(c.distance, 0.0f, 0.0f), c.takerRoom);
        guards[0]->SetAttention(c.giverLevel, SOURCE_COMBAT_ACTION);
        Advance(c.sourceAge);
        EXPECT_EQ(Actor::PassAttention(guards[0], guards[1], false), c.qualifies);
    }
}

TEST_F(AttentionTest, AFreshAlarmReachesATakerFiveHundredAwayAsGuarder)
{
    Place(guards[0], Vector3(0.0f, 0.0f, 0.0f), 3);
    Place(guards[1], Vector3(500.0f, 0.0f, 0.0f), 3);
    guards[0]->SetAttention(Actor::ATTENTION_ALARM, SOURCE_COMBAT_ACTION);
    // This ages the source clock until the distance limit of a fresh source no longer applies;
    // within that limit, 500 units would be too far.
    Advance(11.0f);
    // Re-armed: weight 1.0, while the source clock is 11 s old.
    guards[0]->SetAttention(Actor::ATTENTION_ALARM, SOURCE_COMBAT_ACTION);
    const uint32_t mark = events->NumQueuedEvents();
    // The order of the arguments does not set the direction. The alarmed guard comes second here,
    // and attention still runs from the higher level to the lower.
    EXPECT_TRUE(Actor::PassAttention(guards[1], guards[0], false));
    // k = 1 - 0.1 pi + pi^2 / 240 = 0.7270, w = 0.6365: GUARDER, held from now.
    EXPECT_EQ(guards[1]->GetAttention(), Actor::ATTENTION_GUARDER);
    EXPECT_EQ(guards[1]->GetAttentionSource(), uint32_t(SOURCE_TACTICAL_NETWORK));
    // A weight of 0.6365 lies between the graded values 0.5 and 0.65, which both give GUARDER with
    // a hold that has only just started.
    EXPECT_FLOAT_EQ(Hold(guards[1]).GetTime(), 0.0f);
    EXPECT_EQ(Announced(mark), "guarder:SOURCE_TACTICAL_NETWORK;");
    // Out of reach beyond 1000.
    guards[1]->ChangeAttention(0, SOURCE_DIRTY);
    Place(guards[1], Vector3(1001.0f, 0.0f, 0.0f), 3);
    // The result says that the pair qualified, not that anything changed: at 1001 units the call
    // returns true and the taker stays relaxed.
    EXPECT_TRUE(Actor::PassAttention(guards[0], guards[1], false));
    EXPECT_EQ(guards[1]->GetAttention(), Actor::ATTENTION_RELAX);
}

TEST_F(AttentionTest, AHitDamageAlarmPassesOnlyGuarderAndNothingToAGuarder)
{
    Place(guards[0], Vector3(0.0f, 0.0f, 0.0f), 3);
    Place(guards[1], Vector3(50.0f, 0.0f, 0.0f), 3);
    guards[0]->SetAttention(Actor::ATTENTION_ALARM, SOURCE_HIT_DAMAGE);
    EXPECT_TRUE(Actor::PassAttention(guards[0], guards[1], false));
    EXPECT_EQ(guards[1]->GetAttention(), Actor::ATTENTION_GUARDER);
    guards[1]->ChangeAttention(Actor::ATTENTION_GUARDER, SOURCE_DIRTY_ONCE);
    // A dead body has priority 2 and cannot displace the priority 3 of SOURCE_DIRTY_ONCE, so the
    // source read after the pass is still 0x3000A. The pass itself returns true without writing
    // anything.
    guards[1]->SetAttention(Actor::ATTENTION_GUARDER, SOURCE_DEAD_BODY);
    EXPECT_TRUE(Actor::PassAttention(guards[0], guards[1], false));
    EXPECT_EQ(guards[1]->GetAttentionSource(), 0x3000Au);
    // Equal levels never pass; a giver that does not pass attention refuses.
    EXPECT_FALSE(Actor::PassAttention(guards[1], guards[1], false));
    auto* p = const_cast<ActorProperties*>(guards[0]->GetProperties());
    const uint32_t keep = p->m_SynchInfoMask;
    p->m_SynchInfoMask = 0;
    // Both guards lose the flag, so neither side can act as the one that passes attention.
    const_cast<ActorProperties*>(guards[1]->GetProperties())->m_SynchInfoMask = 0;
    EXPECT_FALSE(Actor::PassAttention(guards[0], guards[1], false));
    p->m_SynchInfoMask = keep;
}

TEST_F(AttentionTest, TheAlertIsRaisedOnceAndOnlyWithAReason)
{
    Actor* a = guards[0];
    const uint32_t alert = Reg(MEMORY_ALERT_2);
    uint32_t reason = 0;
    EXPECT_FALSE(a->GetAlertReason(&reason));
    // Without a reason the call stores nothing, so it can be made before anything is known.
    a->CallAlert();
    EXPECT_EQ(a->GetMemory()->GetBest(alert), nullptr);
    // A known enemy at a known place: reason 8.
    records[0]->SetFlags(EnemyInformation::F_KNOW_FORM | EnemyInformation::F_KNOW_POSITION);
    ASSERT_TRUE(a->GetAlertReason(&reason));
    EXPECT_EQ(reason, 8u);
    a->CallAlert();
    const MemoryObject* first = a->GetMemory()->GetBest(alert);
    ASSERT_NE(first, nullptr);
    Advance(1.0f);
    a->CallAlert();
    EXPECT_EQ(a->GetMemory()->GetRegister(alert).Size(), 1u);
    // The surviving record is 1 second old, which shows that the second call neither added an
    // alert nor refreshed the first.
    EXPECT_FLOAT_EQ(a->GetMemory()->GetBest(alert)->m_StoreTimer.GetTime(), 1.0f);
    // Remembered damage is a reason of its own.
    records[0]->ClearFlags(EnemyInformation::F_KNOW_POSITION);
    BaseMemory::ObjectData damage;
    guards[1]->GetMemory()->Store(MEMORY_DAMAGE, &damage, 0, -1.0f);
    ASSERT_TRUE(guards[1]->GetAlertReason(&reason));
    EXPECT_EQ(reason, 16u);
}

TEST_F(AttentionTest, DetectingAPlayerMakesHimKnownAndAnAggressorRaisesTheAlarm)
{
    Actor* a = guards[0];
    const int32_t detected = manager->GetStatistic(2);
    // Aggressive but not yet known: detected with the aggression status, not counted.
    records[0]->SetAggression(true);
    // The last argument decides whether the detection is counted: false here leaves the statistic
    // alone, and true for the second guard adds one.
    a->DetectPlayer(player, true, "agression status", false);
    EXPECT_TRUE(records[0]->HasFlag(EnemyInformation::F_KNOW_FORM));
    EXPECT_EQ(manager->GetStatistic(2), detected);
    EXPECT_EQ(a->GetAttention(), Actor::ATTENTION_ALARM);
    EXPECT_EQ(a->GetAttentionSource(), uint32_t(SOURCE_ENEMY_INFO));
    // The second guard detects him calmly and counts him.
    guards[1]->DetectPlayer(player, false, "", true);
    EXPECT_EQ(manager->GetStatistic(2), detected + 1);
    EXPECT_EQ(guards[1]->GetAttention(), Actor::ATTENTION_RELAX);
    // The player is already known to this guard, so detecting him again adds nothing to the count.
    guards[1]->DetectPlayer(player, false, "", true);
    EXPECT_EQ(manager->GetStatistic(2), detected + 1);
    // At ALARM an aggressor leaves a source of priority 3 as it is, silently.
    a->*ActorInside::Source() = SOURCE_COMBAT_ACTION;
    const uint32_t mark = events->NumQueuedEvents();
    a->DetectPlayer(player, true, "", false);
    EXPECT_EQ(a->GetAttentionSource(), uint32_t(SOURCE_COMBAT_ACTION));
    EXPECT_EQ(Announced(mark), "");
}

} // namespace
} // namespace Vesk::kavrel::ai
