// The watch actor of a companion: the choice by score and weight, its ties, the fire bonus, the
// one-second rule, a task's veto, the sense pair and the registers.
#include <gtest/gtest.h>

#include <cmath>

#include "AI/tests/AI_RelationsFixture.h"
#include "Client/objects/BaseCombatWeapon.h"

namespace Vesk::kavrel::ai
{
namespace
{

using EI = EnemyInformation;
constexpr float PI = 3.14159265f;

// guards[0] is the companion of the first player; guards[1] and the third actor are candidates.
class WatchTest : public testkit::RelationsTest
{
protected:
    void SetUp() override
    {
        RelationsTest::SetUp();
        me = guards[0];
        Befriend(me, player);
        // An enabled companion that watches.
        me->SetActorFlags((me->GetActorFlags() | Actor::F_WATCH_ACTORS) & ~Actor::F_DISABLED);
        Place(me, Vector3(0.0f, 0.0f, 0.0f), -1);
    }
    // A candidate at a distance along x from the companion, facing it (or away).
    void Candidate(Actor* actor, float distance, bool facing = true)
    {
        Place(actor, Vector3(distance, 0.0f, 0.0f), -1);
        // The companion lies toward -x from the candidate.
        const float toward = Object::AngleOfDirection(Vector3(-1.0f, 0.0f, 0.0f));
        Face(actor, facing ? toward : toward + PI);
    }
    Actor* me = nullptr;
};

TEST_F(WatchTest, TheNearestFacingCandidateOfTheTopScoreIsWatched)
{
    struct Case
    {
        float a;
        bool aFacing;
        float b;
        bool bFacing;
        int expected; // 1 guards[1], 3 the third actor, 0 none
    } cases[] = {
        {40.0f, true, 200.0f, true, 1},  {200.0f, true, 40.0f, true, 3},
        {40.0f, false, 200.0f, true, 3}, // looking away weighs nothing
        {100.0f, true, 100.0f, true, 1}, // a tie: the earlier actor
        {600.0f, true, 700.0f, true, 0}, // every weight 0: the first actor, a companion
    };
    for (const Case& c : cases)
    {
        Candidate(guards[1], c.a, c.aFacing);
        Candidate(third, c.b, c.bFacing);
        Actor* best = me->FindBestWatchActor();
        Actor* expected = c.expected == 1 ? guards[1] : c.expected == 3 ? third : nullptr;
        EXPECT_EQ(best, expected) << c.a << " / " << c.b;
    }
    // Otherwise equal, the candidate in my room weighs more than the earlier one.
    Place(me, Vector3(0.0f, 0.0f, 0.0f), 3);
    Candidate(guards[1], 100.0f);
    Candidate(third, 100.0f);
    Place(third, third->GetPositionRef(), 3);
    EXPECT_EQ(me->FindBestWatchActor(), third);
    Place(me, Vector3(0.0f, 0.0f, 0.0f), -1);

    // The first actor decides a zero-weight choice whatever its score.
    Befriend(me, nullptr);
    Candidate(guards[1], 600.0f);
    Candidate(third, 700.0f);
    EXPECT_EQ(me->FindBestWatchActor(), me) << "without a friend the actor itself is the first entry";
    me->SetActorFlags(me->GetActorFlags() | Actor::F_DISABLED);
    EXPECT_EQ(me->FindBestWatchActor(), nullptr);
}

TEST_F(WatchTest, ScoresOutrankNearnessAndFiringWithinTwoSecondsAddsThirty)
{
    Candidate(guards[1], 300.0f);
    Candidate(third, 40.0f);
    testkit::HookTask* task = StartTask(guards[1]);
    task->directedAt = player;
    EXPECT_EQ(me->FindBestWatchActor(), guards[1]) << "fighting my player outranks the near one";

    testkit::HookTask* other = StartTask(third);
    other->directedAt = player;
    EXPECT_EQ(me->FindBestWatchActor(), third) << "both fight: the nearer";
    struct Case
    {
        float firedAgo;
        Actor* expected;
    } cases[] = {{1.9f, guards[1]}, {2.0f, third}, {0.0f, guards[1]}};
    for (const Case& c : cases)
    {
        FiredAgo(guards[1], c.firedAgo);
        EXPECT_EQ(me->FindBestWatchActor(), c.expected) << "fired " << c.firedAgo << " s ago";
    }
    // Holding an anchor lowers the unseeing fighter below one that sees me.
    const_cast<utility::Timer&>(guards[1]->GetFire().m_ShotEventTimer).Stop();
    task->holdsAnchor = true;
    EnemyInformation* sees = enemyinfo::LearnOfPlayer(third, player);
    ASSERT_NE(sees, nullptr);
    other->holdsAnchor = true;
    sees->SetSee();
    EXPECT_EQ(me->FindBestWatchActor(), third);
}

TEST_F(WatchTest, AnArmedCandidateThatKnowsMyPlayerCountsWithItsWeaponCarriedOrRaised)
{
    // Both know my player's form; the far one carries a weapon.
    Candidate(guards[1], 300.0f);
    Candidate(third, 40.0f);
    for (Actor* candidate : {guards[1], third})
    {
        EnemyInformation* knows = enemyinfo::LearnOfPlayer(candidate, player);
        ASSERT_NE(knows, nullptr);
        knows->SetFlags(EI::F_KNOW_FORM);
    }
    EXPECT_EQ(me->FindBestWatchActor(), third) << "both unarmed: the nearer";

    BaseCombatWeapon rifle;
    BaseNPC::Fire& fire = guards[1]->GetFire();
    fire.m_ActiveWeapon = &rifle; // carried on the shoulder, not raised
    EXPECT_EQ(me->FindBestWatchActor(), guards[1]);
    StartTask(me);
    me->UpdateWatchActor();
    ASSERT_EQ(me->GetWatchActor(), guards[1]);
    EXPECT_TRUE(Bool(me, 50)) << "WATCH_ACTOR_HAS_WEAPON";
    fire.m_ActiveWeapon = nullptr;
}

TEST_F(WatchTest, EqualTopScoresOfTwoRulesAreDecidedByNearness)
{
    // A fighter of my player who knows nothing of him scores 90; an armed candidate who knows
    // my player's form and fired a moment ago scores 60 + 30: the nearer of the two is watched.
    Candidate(guards[1], 300.0f);
    Candidate(third, 40.0f);
    StartTask(guards[1])->directedAt = player;
    EnemyInformation* knows = enemyinfo::LearnOfPlayer(third, player);
    ASSERT_NE(knows, nullptr);
    knows->SetFlags(EI::F_KNOW_FORM);
    BaseCombatWeapon rifle;
    third->GetFire().m_ActiveWeapon = &rifle;
    FiredAgo(third, 0.5f);
    EXPECT_EQ(me->FindBestWatchActor(), third);
    FiredAgo(third, 3.0f);
    EXPECT_EQ(me->FindBestWatchActor(), guards[1]) << "60 without the shot";
    third->GetFire().m_ActiveWeapon = nullptr;
}

TEST_F(WatchTest, TheRegistersTellWhetherIRememberTheWatchActorAndHowFarHeIsFromMyEnemy)
{
    Candidate(guards[1], 40.0f);
    Candidate(third, 200.0f);
    StartTask(me);
    // My enemy player is the second player, 100 from the candidate.
    EnemyInformation* enemy = enemyinfo::LearnOfPlayer(me, second);
    ASSERT_NE(enemy, nullptr);
    enemy->SetFlags(EI::F_KNOW_POSITION);
    me->ChooseEnemyPlayer();
    ASSERT_EQ(me->GetEnemyPlayer(), second);
    Place(second, Vector3(40.0f, 0.0f, 100.0f), -1);
    me->UpdateWatchActor();
    ASSERT_EQ(me->GetWatchActor(), guards[1]);
    EXPECT_FALSE(Bool(me, 46)) << "WATCH_ACTOR_SEE: not in my memory of actors";
    EXPECT_NEAR(Float(me, 24), 100.0f, 0.01f) << "watch_actor_distance_player";
    me->RememberCustomActor(guards[1]);
    me->UpdateWatchActorConditions();
    EXPECT_TRUE(Bool(me, 46)) << "WATCH_ACTOR_SEE";
}

TEST_F(WatchTest, AChangeWaitsASecondAndATaskMayRefuseIt)
{
    Candidate(guards[1], 40.0f);
    Candidate(third, 200.0f);
    testkit::HookTask* mine = StartTask(me);
    // The candidate's enemy is my player.
    records[1]->SetFlags(EI::F_KNOW_POSITION);
    guards[1]->ChooseEnemyPlayer();
    log.clear();
    me->UpdateWatchActor();
    ASSERT_EQ(me->GetWatchActor(), guards[1]);
    EXPECT_EQ(Senses()->NumSeeCustomActorPairs(), 1u);
    EXPECT_TRUE(Bool(me, 42)) << "the registers are written with a current task";
    EXPECT_TRUE(Bool(me, 43)) << "its enemy player is my player";
    EXPECT_NEAR(Float(me, 23), 40.0f, 0.01f);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "hook:WatchChanged");

    Candidate(guards[1], 200.0f);
    Candidate(third, 40.0f);
    Advance(0.5f);
    me->UpdateWatchActor();
    EXPECT_EQ(me->GetWatchActor(), guards[1]) << "0.5 s after the change";

    Advance(0.6f);
    mine->allowWatchChange = false;
    me->UpdateWatchActor();
    EXPECT_EQ(me->GetWatchActor(), guards[1]) << "the task refuses";
    mine->allowWatchChange = true;
    me->UpdateWatchActor();
    EXPECT_EQ(me->GetWatchActor(), third) << "the refusal did not restart the one-second wait";
    EXPECT_EQ(Senses()->NumSeeCustomActorPairs(), 1u) << "the old pair went, the new one came";
}

TEST_F(WatchTest, WithoutAWatchActorTheRegistersAreClearAndEmpty)
{
    Candidate(guards[1], 40.0f);
    Candidate(third, 200.0f);
    StartTask(me);
    StartTask(guards[1])->m_State = "aim";
    me->UpdateWatchActor();
    ASSERT_EQ(me->GetWatchActor(), guards[1]);
    EXPECT_EQ(String(me, 10), "aim");

    // Both candidates leave the AI's sight: no watch actor, after the one second.
    Candidate(guards[1], 600.0f);
    Candidate(third, 600.0f);
    Advance(1.1f);
    me->UpdateWatchActor();
    ASSERT_EQ(me->GetWatchActor(), nullptr);
    for (uint32_t b : {42u, 43u, 44u, 45u, 46u, 47u, 48u, 49u, 50u})
        EXPECT_FALSE(Bool(me, b)) << b;
    for (uint32_t f : {21u, 22u, 23u, 24u})
        EXPECT_EQ(Float(me, f), 0.0f) << f;
    EXPECT_EQ(String(me, 9), "");
    EXPECT_EQ(String(me, 10), "");
    EXPECT_EQ(Senses()->NumSeeCustomActorPairs(), 0u);
}

TEST_F(WatchTest, AnActorWithoutATaskChangesSilentlyAndTheNextUpdateWrites)
{
    Candidate(guards[1], 40.0f);
    Candidate(third, 200.0f);
    me->UpdateWatchActor();
    ASSERT_EQ(me->GetWatchActor(), guards[1]);
    EXPECT_FALSE(Bool(me, 42));
    me->UpdateWatchActorConditions();
    EXPECT_TRUE(Bool(me, 42));
}

} // namespace
} // namespace Vesk::kavrel::ai
