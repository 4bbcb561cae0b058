// The actor's relations to the players: the enemy choice's ladders and its rules of change, the
// zone state mask, the contacts of a companion, the approach box and the IActor read-outs.
#include <gtest/gtest.h>

#include <cmath>

#include "AI/actors/AI_EnemyChoice.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AI_RelationsFixture.h"
#include "Client/objects/BaseCombatWeapon.h"

namespace Vesk::kavrel::ai
{
namespace
{

using EI = EnemyInformation;
using testkit::RelationsTest;

// Four ladders share the same rungs above their base: 70 for form with aggression, 50 for form, 30
// for the guard zone and 10 for none of these. An active player with a known position adds 10,
// sight 8, a known position 5, a position only thought known 3, a miss 1 and a miss with its info
// 0. The plain ladder gives sight 8 only to the active player and 6 to others. It alone has a
// score for an active player with no flags, 5, where the bare flags of the other ladders give 0.
TEST(EnemyChoice, TheLaddersScoreEachStateOfTheRecord)
{
    const uint32_t FORM = EI::F_KNOW_FORM;
    const uint32_t AGGR = EI::F_KNOW_FORM | EI::F_AGGRESSION;
    const uint32_t POS = EI::F_KNOW_POSITION;
    // Holds both position bits. The second one lowers the rung, so 75 becomes 73 on the top
    // ladder.
    const uint32_t THINK = EI::F_KNOW_POSITION | EI::F_KNOW_POSITION_THINK;
    const uint32_t MISS = EI::F_MISSED;
    const uint32_t MISS_INFO = EI::F_MISSED | EI::F_MISSED_INFO;
    const uint32_t GUARD = EI::F_WAS_AT_GUARD_ZONE;
    struct Case
    {
        uint32_t flags;
        bool active;
        // The dead row has the flags and the active player of the first row, which scores 80.
        // Death alone brings it down to 2.
        bool dead;
        // Counts for a seen player whose form is unknown or neutralised. 0.1 is still the plain
        // 16, 0.24 gives 42 and 0.25 already 43, so that step includes its bound. 0.74 gives 44,
        // 0.99 gives 45, and 1.0 drops to 0 even for the active player.
        float progress;
        int32_t score;
    } cases[] = {
        {AGGR | POS, true, false, 0.0f, 80},
        {AGGR | POS, false, false, 0.0f, 75},
        {AGGR | EI::F_SEE, false, false, 0.0f, 78},
        {AGGR | THINK, false, false, 0.0f, 73},
        {AGGR | MISS, false, false, 0.0f, 71},
        {AGGR | MISS_INFO, false, false, 0.0f, 70},
        {AGGR, true, false, 0.0f, 0},
        {FORM | POS, true, false, 0.0f, 60},
        {FORM | EI::F_SEE, false, false, 0.0f, 58},
        {FORM | POS, false, false, 0.0f, 55},
        {FORM | THINK, false, false, 0.0f, 53},
        {FORM | MISS, false, false, 0.0f, 51},
        {FORM | MISS_INFO, false, false, 0.0f, 50},
        // Neutralised: the camouflage and zone ladders decide.
        {AGGR | EI::F_NEUTRALIZED | EI::F_SEE, false, false, 0.3f, 43},
        {EI::F_SEE, false, false, 0.1f, 16},
        {EI::F_SEE, false, false, 0.24f, 42},
        {EI::F_SEE, false, false, 0.25f, 43},
        {EI::F_SEE, false, false, 0.74f, 44},
        {EI::F_SEE, false, false, 0.99f, 45},
        // Seen through completely: nothing at all, not even the plain ladder.
        {EI::F_SEE, true, false, 1.0f, 0},
        {GUARD | POS, true, false, 0.0f, 40},
        {GUARD | EI::F_SEE, false, false, 0.0f, 38},
        {GUARD | POS, false, false, 0.0f, 35},
        {GUARD | THINK, false, false, 0.0f, 33},
        {GUARD | MISS, false, false, 0.0f, 31},
        {GUARD | MISS_INFO, false, false, 0.0f, 30},
        {GUARD, true, false, 0.0f, 0},
        {POS, true, false, 0.0f, 20},
        {EI::F_SEE, true, false, 0.0f, 18},
        {EI::F_SEE, false, false, 0.0f, 16},
        {POS, false, false, 0.0f, 15},
        {THINK, false, false, 0.0f, 13},
        {MISS, false, false, 0.0f, 11},
        {MISS_INFO, false, false, 0.0f, 10},
        {0, true, false, 0.0f, 5},
        {0, false, false, 0.0f, 0},
        {AGGR | POS, true, true, 0.0f, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enemychoice::Score(c.flags, c.active, c.dead, c.progress), c.score)
            << std::hex << "flags 0x" << c.flags << " active " << c.active << " progress " << c.progress;
    // Agrees with the ladders: a known form that isn't neutralised scores by sight alone, 58 or
    // 78, and needs no progress. The neutralised bit is the only difference between the first two
    // checks. Without sight the progress isn't needed either.
    EXPECT_TRUE(enemychoice::NeedsProgress(EI::F_SEE | EI::F_KNOW_FORM | EI::F_NEUTRALIZED));
    EXPECT_FALSE(enemychoice::NeedsProgress(EI::F_SEE | EI::F_KNOW_FORM));
    EXPECT_FALSE(enemychoice::NeedsProgress(EI::F_KNOW_POSITION));
}

TEST_F(RelationsTest, TheEnemyIsTheBestPlayerAndTheLowerIndexOnEqualScores)
{
    Actor* guard = guards[0];
    EnemyInformation* other = enemyinfo::LearnOfPlayer(guard, second);
    ASSERT_NE(other, nullptr);
    // Both records hold the same single fact, so only the index can decide between the two
    // players.
    records[0]->SetFlags(EI::F_KNOW_POSITION);
    other->SetFlags(EI::F_KNOW_POSITION);
    guard->ChooseEnemyPlayer();
    EXPECT_EQ(guard->GetEnemyPlayer(), player) << "equal scores: the lower index";
    EXPECT_EQ(guard->GetCurrentEnemyInfo(), records[0]);
    EXPECT_EQ(guard->GetEnemy(), player);

    // A known form puts the second player on a ladder that starts at 50, against 20 at most for a
    // player of whom only the position is known.
    other->SetFlags(EI::F_KNOW_FORM | EI::F_MISSED);
    guard->ChooseEnemyPlayer();
    EXPECT_EQ(guard->GetEnemyPlayer(), second);
    EXPECT_EQ(guard->GetCurrentEnemyInfo(), other);

    // A choice of nobody keeps the enemy.
    records[0]->ClearFlags(0xFFFFFFFFu);
    other->ClearFlags(0xFFFFFFFFu);
    guard->ChooseEnemyPlayer();
    EXPECT_EQ(guard->GetEnemyPlayer(), second);
}

TEST_F(RelationsTest, ATaskVetoKeepsTheEnemyAndAnExplicitEnemyKeepsTheTarget)
{
    Actor* guard = guards[0];
    EnemyInformation* other = enemyinfo::LearnOfPlayer(guard, second);
    records[0]->SetFlags(EI::F_KNOW_POSITION);
    guard->ChooseEnemyPlayer();
    ASSERT_EQ(guard->GetEnemyPlayer(), player);

    testkit::HookTask* task = StartTask(guard);
    // The second player, seen and with his form known, would win the choice below. The veto must
    // hold back both the enemy player and the current record, since the two have to name the same
    // player.
    task->allowEnemyChange = false;
    other->SetFlags(EI::F_KNOW_FORM | EI::F_SEE);
    guard->ChooseEnemyPlayer();
    EXPECT_EQ(guard->GetEnemyPlayer(), player);
    EXPECT_EQ(guard->GetCurrentEnemyInfo(), records[0]);

    task->allowEnemyChange = true;
    // Sets the target apart from the choice: the enemy player may now change to the second player
    // while GetEnemy goes on returning this one. Passing null releases it and clears the explicit
    // flag.
    guard->SetEnemy(player);
    guard->ChooseEnemyPlayer();
    EXPECT_EQ(guard->GetEnemyPlayer(), second);
    EXPECT_EQ(guard->GetEnemy(), player) << "the explicit enemy stays the target";
    guard->SetEnemy(nullptr);
    EXPECT_EQ(guard->GetEnemy(), second) << "released: the enemy player is the target again";
    EXPECT_EQ(guard->GetActorFlags() & Actor::F_ENEMY_SET_EXPLICITLY, 0u);
}

TEST_F(RelationsTest, ThePlayerStateMaskForTheZoneReactions)
{
    Actor* guard = guards[0];
    auto* ai = manager.get();
    // These two manager bits make up the 0x50 found in each mask below. They are added to the
    // manager's present flags, so its other bits stay as they were.
    ai->SetFlags(ai->GetFlags() | Manager::F_CONDITION_0 | Manager::F_CONDITION_2);
    EXPECT_EQ(guard->GetPlayerStateFlags(second), 0u) << "no record: nothing, whatever the manager's bits";
    EXPECT_EQ(guard->GetPlayerStateFlags(player), 0x50u);
    // The record and the player fill the low bits on top of 0x50: a known form adds 0x1, the two
    // search marks 0x2 and 0x4, and a seen, waiting player 0x8, which makes 0x58.
    struct Case
    {
        uint32_t recordFlags;
        uint32_t playerFlags;
        uint32_t mask;
    } cases[] = {
        {EI::F_KNOW_FORM, 0, 0x51},
        {EI::F_SEARCH_MARK, 0, 0x52},
        {EI::F_SEARCH_MARK2, 0, 0x54},
        {EI::F_KNOW_POSITION | EI::F_SEE, Player::F_WAITING, 0x58},
    };
    for (const Case& c : cases)
    {
        // Cleared first, so that a row's mask comes from its own flags and not from those of the
        // row before.
        records[0]->ClearFlags(0xFFFFFFFFu);
        records[0]->SetFlags(c.recordFlags);
        player->SetFlags(c.playerFlags);
        EXPECT_EQ(guard->GetPlayerStateFlags(player), c.mask) << std::hex << c.recordFlags;
    }
}

TEST_F(RelationsTest, ACompanionKeepsContactNearAndInItsRoomAndATaskMayKeepIt)
{
    Actor* guard = guards[0];
    Befriend(guard, second);
    // Rows in pairs bracket the limits. Outdoors 140 keeps contact and 160 loses it, so a shared
    // room of -1 doesn't count as being in the same room. In the real room 5 even 300 is near
    // enough. The two rows at 120 differ only in the task's answer.
    struct Case
    {
        Vector3 at;
        int32_t playerRoom;
        int32_t guardRoom;
        bool keeps;
        bool contact;
        bool marked = false;
        // Null leaves the manager's active player as he was. The last three rows name one and show
        // that contact at 400 needs both the world's mark and this very player being active.
        Player* active = nullptr;
    } cases[] = {
        {{50.0f, 0.0f, 0.0f}, -1, 5, false, true},   // missed 50 away
        {{120.0f, 0.0f, 0.0f}, 7, 5, false, false},  // 120 away in another room
        {{120.0f, 0.0f, 0.0f}, 7, 5, true, true},    // ... unless the task keeps it
        {{300.0f, 0.0f, 0.0f}, 5, 5, false, true},   // the same real room
        {{140.0f, 0.0f, 0.0f}, -1, -1, false, true}, // both outdoors, near
        {{160.0f, 0.0f, 0.0f}, -1, -1, false, false},
        // The world marked the companion: the active player is in contact wherever he is.
        {{400.0f, 0.0f, 0.0f}, 7, 5, false, true, true, player},
        {{400.0f, 0.0f, 0.0f}, 7, 5, false, false, true, second},
        {{400.0f, 0.0f, 0.0f}, 7, 5, false, false, false, player},
    };
    testkit::HookTask* task = StartTask(guard);
    for (const Case& c : cases)
    {
        // The order matters. Wiping the flags removes the last row's result, seeing and then
        // missing makes a fresh miss, and clearing the position bits afterwards means that
        // F_KNOW_POSITION can only come back through UpdateEnemyContacts.
        records[0]->ClearFlags(0xFFFFFFFFu);
        records[0]->SetSee();
        records[0]->SetMissed();
        records[0]->ClearFlags(EI::F_KNOW_POSITION | EI::F_KNOW_POSITION_THINK);
        Place(player, c.at, c.playerRoom);
        Place(guard, Vector3(0.0f, 0.0f, 0.0f), c.guardRoom);
        (guard->*testkit::ActorReach::State()).StateWord = c.marked ? BaseNPC::AS_IN_WORLD : 0;
        if (c.active != nullptr)
            manager->SetActivePlayer(c.active->GetActorEntity());
        task->keepsContact = c.keeps;
        guard->UpdateEnemyContacts();
        EXPECT_EQ(records[0]->HasFlag(EI::F_KNOW_POSITION), c.contact) << c.at.x << " room " << c.playerRoom;
    }
    // The loop never advances the clock, so the miss is only just made when the task is asked, and
    // the age is zero.
    EXPECT_NEAR(task->askedAge, 0.0f, 0.01f) << "the task hears the time since the player was missed";
}

TEST_F(RelationsTest, TheApproachBoxGrowsIndoorsWithCombatAndWithHeight)
{
    Actor* guard = guards[0];
    Vector3 box;
    guard->ComputeApproachBox(&box, nullptr);
    EXPECT_EQ(box, Vector3(150.0f, 350.0f, 150.0f));
    Place(player, Vector3(100.0f, 0.0f, 0.0f), -1);
    guard->ComputeApproachBox(&box, player);
    EXPECT_EQ(box, Vector3(150.0f, 350.0f, 150.0f));
    // Only the room changes here. A player in a real room gets the small box, while with no player
    // or one outdoors the box is the large one.
    Place(player, Vector3(100.0f, 0.0f, 0.0f), 3);
    guard->ComputeApproachBox(&box, player);
    EXPECT_EQ(box, Vector3(60.0f, 200.0f, 60.0f));
    // Up 50 is 30 over the allowed 20, and each unit over adds two: 60 + 60 = 120 in x and 200 +
    // 60 = 260 in y. The z side doesn't grow.
    Place(player, Vector3(100.0f, 50.0f, 0.0f), 3);
    guard->ComputeApproachBox(&box, player);
    EXPECT_EQ(box, Vector3(120.0f, 260.0f, 60.0f)) << "30 above the 20 add 60";

    // A combat task widens the front and the middle, and more while it holds an anchor.
    TaskDeclaration* combat = TaskDeclaration::New();
    ASSERT_NE(combat, nullptr);
    combat->m_Flags = TaskDeclaration::F_COMBAT;
    testkit::HookTask* task = StartTask(guard, combat);
    // Back at height 0, so the growth seen next is due to the task alone: 60 on x and y for
    // combat, then 60 more for the anchor, giving 180 and 320.
    Place(player, Vector3(100.0f, 0.0f, 0.0f), 3);
    guard->ComputeApproachBox(&box, player);
    EXPECT_EQ(box, Vector3(120.0f, 260.0f, 60.0f));
    task->holdsAnchor = true;
    guard->ComputeApproachBox(&box, player);
    EXPECT_EQ(box, Vector3(180.0f, 320.0f, 60.0f));
    // holdsAnchor is still true here, yet the box falls back to its indoor size: the anchor counts
    // only together with the combat flag. The flag is read from the declaration at each call, so
    // changing it under a running task takes effect at once.
    combat->m_Flags = 0;
    guard->ComputeApproachBox(&box, player);
    EXPECT_EQ(box, Vector3(60.0f, 200.0f, 60.0f)) << "a task that is no combat task";
    // The running task was started with this declaration, so the schedule is emptied before the
    // declaration is destroyed.
    guard->GetTaskSchedule()->Clear();
    TaskDeclaration::Destroy(combat);

    // Without an enemy record the step leaves the default box.
    guard->UpdateEnemyApproach();
    EXPECT_EQ(guard->GetEnemyPlayer(), nullptr);
}

TEST_F(RelationsTest, OnlyAnEmptyWeaponInTheHandsMarksTheApproach)
{
    Actor* guard = guards[0];
    records[0]->SetFlags(EI::F_KNOW_POSITION);
    // The approach step needs an enemy record to work on, so the player is chosen before any
    // weapon is tried.
    guard->ChooseEnemyPlayer();
    ASSERT_EQ(guard->GetEnemyPlayer(), player);
    BaseCombatWeapon empty;
    empty.SetCount(0);
    BaseCombatWeapon loaded;
    loaded.SetCount(5);
    BaseNPC::Fire& fire = guard->GetFire();
    // The first row sets the mark and the later ones expect it gone, so the step has to clear the
    // bit as well as set it. Raised and current differ only for the shouldered weapon, which is
    // empty too but doesn't mark.
    struct Case
    {
        const char* what;
        BaseCombatWeapon* raised;
        BaseCombatWeapon* current;
        bool marked;
    } cases[] = {
        {"empty in the hands", &empty, &empty, true},
        {"empty on the shoulder", nullptr, &empty, false},
        {"loaded in the hands", &loaded, &loaded, false},
        {"none", nullptr, nullptr, false},
    };
    for (const Case& c : cases)
    {
        fire.m_Weapon = c.raised;
        fire.m_ActiveWeapon = c.current;
        guard->UpdateEnemyApproach();
        EXPECT_EQ((guard->GetEnemyGeometry() & 0x1u) != 0, c.marked) << c.what;
    }
    // The weapons are locals, so the guard must not keep pointers to them past the end of this
    // test.
    fire.m_Weapon = fire.m_ActiveWeapon = nullptr;
}

TEST_F(RelationsTest, AwarenessFollowsTheSightAndAShortMiss)
{
    Actor* guard = guards[0];
    EXPECT_FALSE(guard->IsAwareOf(&playerClient));
    EXPECT_EQ(guard->GetRelationFlags(&playerClient) & 0x2u, 0u) << "no decamouflage progress";
    records[0]->SetSee();
    EXPECT_TRUE(guard->IsAwareOf(&playerClient));
    records[0]->SetMissed();
    // The sight bit is put back after the miss, so it is present in both checks that follow.
    // Awareness still ends between 0.2 and 0.4 seconds, which shows that the time since the miss
    // decides and not the bit.
    records[0]->SetFlags(EI::F_SEE);
    Advance(0.2f);
    EXPECT_TRUE(guard->IsAwareOf(&playerClient)) << "missed 0.2 s ago";
    Advance(0.2f);
    EXPECT_FALSE(guard->IsAwareOf(&playerClient)) << "missed 0.4 s ago";

    Wear(guard, 4);
    EXPECT_EQ(guard->GetFormId(&playerClient), 4);
    EXPECT_FALSE(guard->IsPlayerDecamouflaged(&playerClient));
    records[0]->SetFlags(EI::F_KNOW_FORM | EI::F_AGGRESSION);
    EXPECT_TRUE(guard->IsPlayerDecamouflaged(&playerClient));
    // Bit 0x8 needs two things. The form is known by now, but the bit stays off until the player
    // is made the guard's enemy.
    EXPECT_EQ(guard->GetRelationFlags(&playerClient) & 0x8u, 0u);
    guard->SetEnemy(player);
    EXPECT_EQ(guard->GetRelationFlags(&playerClient) & 0x8u, 0x8u) << "his form known, the guard faces him";
    // This client belongs to no player, so the answer is the plain 1 with none of the player bits.
    EXPECT_EQ(guard->GetRelationFlags(&clients[1]), 1u) << "not a player";
    EXPECT_EQ(guard->GetAlertLevel(&clients[1]), 1);
}

TEST_F(RelationsTest, TheSenseValueIsTheActivePlayersConeAngle)
{
    // Cone 0 is the general one and a player's own cone is 1 plus his index. Three different
    // angles tell which cone was read.
    Actor* guard = guards[0];
    guard->GetSense().GetCone(0).m_fFov = 1.0f;
    guard->GetSense().GetCone(1).m_fFov = 1.25f;
    guard->GetSense().GetCone(2).m_fFov = 1.5f;
    manager->SetActivePlayer(nullptr);
    EXPECT_FLOAT_EQ(guard->GetSenseValue(&playerClient), 1.0f) << "no active player: the general cone";
    manager->SetActivePlayer(&secondClient);
    // The question still names the first player's client, but the value is that of cone 2, the
    // active second player's. The argument doesn't pick the cone.
    EXPECT_FLOAT_EQ(guard->GetSenseValue(&playerClient), 1.5f);
}

} // namespace
} // namespace Vesk::kavrel::ai
