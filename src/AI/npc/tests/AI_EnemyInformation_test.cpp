// The enemy record of a real guard about a real player: the mark, the forgetting after 45 s,
// the known forms and their code, the reaction sub-state, the publication into the guard's
// condition registers, and the save record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using EI = EnemyInformation;
using testkit::EnemyTest;

// The mark is checked as a ladder where the strongest knowledge wins: F_SEE gives 7 even with a
// known position or F_MISSED set beside it, a known position gives 3 to 6 by how it was learned,
// and a missed player gives 1 or 2. The last row shows that F_KNOW_POSITION_INFO counts for
// nothing without the position bit it qualifies.
TEST_F(EnemyTest, MarkRanksTheKnowledge)
{
    struct Case
    {
        uint32_t flags;
        int32_t mark;
    } const cases[] = {
        {0, 0},
        {EI::F_SEE, 7},
        {EI::F_SEE | EI::F_KNOW_POSITION | EI::F_MISSED, 7},
        {EI::F_KNOW_POSITION, 6},
        {EI::F_KNOW_POSITION | EI::F_KNOW_POSITION_THINK | EI::F_KNOW_POSITION_INFO, 5},
        {EI::F_KNOW_POSITION | EI::F_KNOW_POSITION_INFO, 4},
        {EI::F_KNOW_POSITION | EI::F_KNOW_POSITION_THINK, 3},
        {EI::F_MISSED, 2},
        {EI::F_MISSED | EI::F_MISSED_INFO, 1},
        {EI::F_KNOW_POSITION_INFO, 0},
    };
    EI& r = *records[0];
    for (const Case& c : cases)
    {
        // One record serves all the cases, so the bits of the last one must go first.
        r.ClearFlags(0xFFFFFFFFu);
        r.SetFlags(c.flags);
        EXPECT_EQ(r.GetMark(), c.mark) << std::hex << c.flags;
        // A known form adds 8, with aggression 16: the largest mark is 23.
        r.AddCurrentForm();
        EXPECT_EQ(r.GetMark(), c.mark + 8) << std::hex << c.flags;
        // Aggression replaces the 8 of the known form with 16 rather than adding to it: a mark of
        // 7 goes to 15, then to 23.
        r.SetAggression(true);
        EXPECT_EQ(r.GetMark(), c.mark + 16) << std::hex << c.flags;
        r.SetAggression(false);
        // False takes out even the form the player wears now; with true it would stay listed and
        // the next case would start with a known form.
        r.RemoveForm(player->GetFormId(), false);
    }
}

TEST_F(EnemyTest, AnAssumedPositionSeenFirstHandRisesFromThreeToSix)
{
    EI& r = *records[0];
    // True means the position is only assumed: F_KNOW_POSITION comes with F_KNOW_POSITION_THINK,
    // which ranks 3. False reports it first hand and ranks 6.
    r.SetContact(true);
    EXPECT_EQ(r.GetMark(), 3);
    EXPECT_TRUE(r.GetMarkTimer().IsActive());
    EXPECT_TRUE(r.GetKnowPositionTimer().IsActive());
    // Time has to pass here, or the mark timer would read 0 below whether or not the rise
    // restarted it.
    Advance(1.0f);
    r.SetContact(false);
    EXPECT_EQ(r.GetMark(), 6);
    EXPECT_FLOAT_EQ(r.GetMarkTimer().GetTime(), 0.0f) << "the rise restarts the mark timer";
    // A first-hand position is only refreshed by a later assumption.
    r.SetContact(true);
    EXPECT_EQ(r.GetMark(), 6);
}

TEST_F(EnemyTest, ALostPlayerIsForgottenAfterFortyFiveSeconds)
{
    // Each pass takes a record of its own, so the second one starts without the flags and timers
    // left by the first.
    for (bool knowForm : {false, true})
    {
        EI& r = *records[knowForm ? 1 : 0];
        if (knowForm)
            r.AddCurrentForm();
        r.SetSeeNow(true);
        r.SetSee();
        r.SetContact(false);
        r.Update();
        EXPECT_TRUE(r.GetLastEnemyLocation().IsSet());
        r.SetSeeNow(false);
        r.SetMissed();
        ASSERT_TRUE(r.IsMissedEnemy());
        // The limit counts from the moment of loss. The clock is set from this value instead of
        // being advanced, so the two checks fall at 45 s and 45.05 s, either side of a limit that
        // must be exceeded, not just reached.
        const float lost = GetAITime();
        SetAITime(lost + 45.0f);
        r.Update();
        EXPECT_TRUE(r.IsMissedEnemy()) << "45 s exactly is not yet past";
        SetAITime(lost + 45.05f);
        r.Update();
        EXPECT_FALSE(r.IsMissedEnemy()) << knowForm;
        EXPECT_FALSE(r.GetMissedTimer().IsActive());
        EXPECT_FALSE(r.GetLastEnemyLocation().IsSet());
        EXPECT_FALSE(r.KnowEnemyPosition());
        // The forms and the contact survive.
        EXPECT_EQ(r.HasFlag(EI::F_KNOW_FORM), knowForm);
        EXPECT_TRUE(r.HasFlag(EI::F_SEE_CONTACT));
        // Puts the clock back so that the second pass loses its player at the same time as the
        // first.
        SetAITime(lost);
    }
}

// The limit is exclusive here too: the position holds at 3 s and is gone at 3.05 s. The assumption
// bit and the timer have to go with it, as they only qualify a known position.
TEST_F(EnemyTest, APositionNotSeenAgainIsLostAfterThreeSeconds)
{
    EI& r = *records[0];
    r.SetContact(true);
    Advance(3.0f);
    r.Update();
    EXPECT_TRUE(r.KnowEnemyPosition());
    Advance(0.05f);
    r.Update();
    EXPECT_FALSE(r.KnowEnemyPosition());
    EXPECT_FALSE(r.HasFlag(EI::F_KNOW_POSITION_THINK));
    EXPECT_FALSE(r.GetKnowPositionTimer().IsActive());
}

TEST_F(EnemyTest, KnownFormsStaySortedAndTheirCodeSumsPositions)
{
    EI& r = *records[0];
    // The forms come unsorted and with 7 twice: the duplicate is dropped and the list reads 3, 7,
    // 12.
    for (uint32_t form : {7u, 3u, 12u, 7u})
        r.AddForm(form);
    ASSERT_EQ(r.GetNumKnownForms(), 3u);
    EXPECT_EQ(r.GetKnownForm(0), 3u);
    EXPECT_EQ(r.GetKnownForm(2), 12u);
    // 3 + (7 + 12) + (12 + 24).
    EXPECT_EQ(r.GetFormsCode(), 58u);
    // The player wears form 3: known, and learning it ends the contact mark.
    EXPECT_TRUE(r.HasFlag(EI::F_KNOW_FORM));
    EXPECT_TRUE(r.GetKnowFormTimer().IsActive());
    // Each form adds itself plus 12 times its index to the code, so a removal also lowers the
    // share of every form behind it. Without form 3, form 7 moves to index 0 and form 12 to index
    // 1, and the code drops from 58 to 31.
    r.RemoveForm(3, true);
    EXPECT_EQ(r.GetNumKnownForms(), 3u) << "the current form is kept when asked";
    r.RemoveForm(3, false);
    // Forms 7 and 12 are still listed, yet the flag is cleared: it tells whether the form worn now
    // is known, not whether the list holds anything.
    EXPECT_FALSE(r.HasFlag(EI::F_KNOW_FORM));
    EXPECT_FALSE(r.GetKnowFormTimer().IsActive());
    EXPECT_EQ(r.GetFormsCode(), 7u + 12u + 12u);
    // A fifth form moves the list to the heap; forgetting empties it.
    for (uint32_t form : {1u, 2u, 4u, 5u})
        r.AddForm(form);
    // The 7 and 12 left from above plus the four new ones.
    EXPECT_EQ(r.GetNumKnownForms(), 6u);
    r.Forget();
    EXPECT_EQ(r.GetNumKnownForms(), 0u);
    EXPECT_EQ(r.GetFormsCode(), 0u);
    EXPECT_EQ(r.GetFlags(), 0u);
}

TEST_F(EnemyTest, APeacefulDisguiseIsForgottenFortySecondsWithoutContact)
{
    EI& r = *records[0];
    r.AddCurrentForm();
    Advance(40.0f);
    r.Update();
    EXPECT_TRUE(r.HasFlag(EI::F_KNOW_FORM));
    Advance(0.05f);
    r.Update();
    EXPECT_FALSE(r.HasFlag(EI::F_KNOW_FORM));
    // An aggressive one is not.
    r.AddCurrentForm();
    // The form was just learned afresh, so the 60 s below are well past the 40 s limit, and
    // aggression alone keeps it.
    r.SetAggression(true);
    Advance(60.0f);
    r.Update();
    EXPECT_TRUE(r.HasFlag(EI::F_KNOW_FORM));
}

TEST_F(EnemyTest, AnInterruptedSeeReactionResumesWithWhatIsLeft)
{
    EI& r = *records[0];
    r.SetSeeNow(true);
    // Being seen now only starts the reaction; the tests call SetSee themselves to mark a
    // completed sighting. Until then a loss of sight leaves the state at 0 but keeps the time
    // already run, which decays as the clock goes on.
    r.UpdateReaction();
    EXPECT_EQ(r.GetReactionState(), EI::REACTION_SEE_RUNNING | EI::REACTION_SEEING);
    Advance(0.6f);
    r.SetSeeNow(false);
    r.UpdateReaction();
    EXPECT_EQ(r.GetReactionState(), 0u);
    Advance(0.2f);
    r.SetSeeNow(true);
    r.UpdateReaction();
    // 0.6 s ran, 0.2 s of it decayed: the reaction resumes 0.4 s in.
    EXPECT_NEAR(r.GetReactionTimer().GetTime(), 0.4f, 1e-4f);
    // With the sighting made, losing sight starts the missed reaction instead of letting the see
    // reaction decay. Seeing the player again cancels it, and no new see reaction starts because
    // F_SEE is already set.
    r.SetSee();
    r.SetSeeNow(false);
    r.UpdateReaction();
    EXPECT_EQ(r.GetReactionState(), EI::REACTION_MISSED_RUNNING);
    r.SetSeeNow(true);
    r.UpdateReaction();
    EXPECT_EQ(r.GetReactionState(), 0u);
}

TEST_F(EnemyTest, TheCurrentEnemysRecordIsPublishedIntoTheConditions)
{
    Actor* guard = guards[0];
    EI& r = *records[0];
    guard->SetCurrentEnemyRecord(&r);
    EXPECT_EQ(guard->GetEnemyPlayer(), player);
    r.SetSeeNow(true);
    r.SetSee();
    // A first-hand contact, which is why register 3 is set below while register 4 stays false.
    r.SetContact(false);
    enemyinfo::StepRecords(guard);
    EXPECT_TRUE(Bool(guard, 0));  // ENEMY_INFO_SEE
    EXPECT_TRUE(Bool(guard, 2));  // ENEMY_INFO_SEE_NOW
    EXPECT_TRUE(Bool(guard, 3));  // ENEMY_INFO_KNOW_POSITION
    EXPECT_FALSE(Bool(guard, 4)); // ENEMY_INFO_KNOW_POSITION_THINK
    EXPECT_TRUE(Bool(guard, 38)); // ENEMY_INFO_SEE_CONTACT
    EXPECT_FALSE(Bool(guard, 1)); // ENEMY_INFO_MISS

    // The missed time is written as it passes; once published, the record is written every step.
    r.SetSeeNow(false);
    r.SetMissed();
    // Float register 0 carries the seconds since the loss, so it must read exactly the time
    // advanced here.
    Advance(2.5f);
    enemyinfo::StepRecords(guard);
    EXPECT_TRUE(Bool(guard, 1));
    EXPECT_FLOAT_EQ(Float(guard, 0), 2.5f);
    EXPECT_TRUE(r.IsChanged());

    // Forgetting the player writes the forgotten record and drops the current enemy.
    enemyinfo::ForgetPlayer(guard, player);
    // The guard no longer holds the record after the call above, so r is not used again; the
    // checks go through the guard and its registers.
    EXPECT_EQ(guard->GetCurrentEnemyInfo(), nullptr);
    EXPECT_EQ(guard->GetEnemyInfo(player->GetIndex()), nullptr);
    EXPECT_EQ(guard->GetThreat(player->GetIndex()), nullptr);
    EXPECT_FALSE(Bool(guard, 1));
    EXPECT_FALSE(Bool(guard, 0));
}

TEST_F(EnemyTest, ASeenPlayerWhoBreaksHisNeutralizationTurnsAggressive)
{
    Actor* guard = guards[0];
    EI& r = *records[0];
    guard->SetCurrentEnemyRecord(&r);
    r.SetSeeNow(true);
    r.SetSee();
    // The player's other flags are kept under each step and put back afterwards, so only the
    // neutralization bits vary.
    const uint32_t base = player->GetFlags();
    // The order matters, since each step is judged against the state the last one left. Aggression
    // needs a neutralized record and then F_NEUTRALIZE_BROKEN on the player; merely leaving the
    // neutralized state clears the flag and nothing more.
    struct Step
    {
        uint32_t playerFlags;
        bool neutralized, aggression;
    } const steps[] = {
        {Player::F_NEUTRALIZED, true, false},
        {0, false, false}, // out of it without the broken mark
        {Player::F_NEUTRALIZED, true, false},
        {Player::F_NEUTRALIZE_BROKEN, false, true},
    };
    for (const Step& step : steps)
    {
        player->SetFlags(base | step.playerFlags);
        r.Update();
        EXPECT_EQ(r.HasFlag(EI::F_NEUTRALIZED), step.neutralized) << std::hex << step.playerFlags;
        EXPECT_EQ(r.HasFlag(EI::F_AGGRESSION), step.aggression) << std::hex << step.playerFlags;
    }
    player->SetFlags(base);
    r.SetNeutralized(true);
    EXPECT_TRUE(r.HasFlag(EI::F_NEUTRALIZED));
    // The aggression gained in the last step outlives the return to the base flags and is
    // published.
    enemyinfo::StepRecords(guard);
    EXPECT_TRUE(Bool(guard, 11));  // ENEMY_INFO_AGGRESSION
    EXPECT_FALSE(Bool(guard, 13)); // ENEMY_INFO_DEAD: the player lives
}

TEST_F(EnemyTest, OnlyAChangedRecordIsPublishedAndTheRoomIsCompared)
{
    Actor* guard = guards[0];
    EI& r = *records[0];
    guard->SetCurrentEnemyRecord(&r);
    // Seen now alone does not mark the record; setting bits it has does not either.
    r.SetSeeNow(true);
    r.PublishConditions();
    EXPECT_FALSE(Bool(guard, 2));
    r.SetFlags(0);
    r.PublishConditions();
    EXPECT_FALSE(Bool(guard, 2));
    EXPECT_FALSE(r.IsChanged());
    // The player's last room against the guard's: equal and known, or not.
    struct Case
    {
        int32_t playerRoom, guardRoom;
        bool oneRoom;
    } const cases[] = {{4, 4, true}, {4, 5, false}, {0, 0, false}};
    for (const Case& c : cases)
    {
        Place(player, Vector3(0.0f, 0.0f, 0.0f), c.playerRoom);
        Place(guard, Vector3(0.0f, 0.0f, 0.0f), c.guardRoom);
        // The contact marks the record as changed, so publishing now writes it, and the seen-now
        // bit held back above reaches register 2 with it. In the last case both rooms are 0:
        // equal, but not counted as one room.
        r.SetContact(false);
        r.Update();
        r.PublishConditions();
        EXPECT_TRUE(Bool(guard, 2));
        EXPECT_EQ(Bool(guard, 9), c.oneRoom) << c.playerRoom << " " << c.guardRoom; // ENEMY_INFO_AT_ONE_ROOM
    }
}

TEST_F(EnemyTest, ZoneReactionsMarkTheGuardedZoneAndNameTheReaction)
{
    // The configured type takes index 1, as index 0 is Default, which the config does not name.
    // Indices 16 and 0xFFFFFFFF match no type and publish an empty name.
    testkit::ZoneTree config({"yard"}, {"guard"});
    VScriptSave::Block* types = config.root.NewBlock("ReactionTypes");
    VScriptSave::Block* watch = types->NewBlock("ReactionType", "watch");
    watch->NewKey("ReactionUID")->AddString("REACTION_ALERT");
    watch->NewKey("GuardTerritory")->AddBool(true);
    testkit::ConfigureZones(*manager, config.root);
    Actor* guard = guards[0];
    EI& r = *records[0];
    guard->SetCurrentEnemyRecord(&r);
    const uint32_t zoneReaction = manager->GetComponent<ConditionsSystem>()->GetActorStringMap()->Get(4);
    struct Case
    {
        uint32_t reaction;
        bool guarded;
        const char* name;
    } const cases[] = {{1, true, "watch"}, {0, false, "Default"}, {16, false, ""}, {0xFFFFFFFFu, false, ""}};
    for (const Case& c : cases)
    {
        // Clears the guarded mark of the case before, which would otherwise carry from the first
        // case into the second.
        r.SetGuardTerritory(false);
        r.SetZoneReaction(c.reaction);
        // The sighting takes the current zone reaction over as the contact's, so the reaction must
        // be set first. It does so on every pass, although F_SEE stays set from the first.
        r.SetSee();
        EXPECT_EQ(r.HasFlag(EI::F_WAS_AT_GUARD_ZONE), c.guarded) << c.reaction;
        EXPECT_EQ(r.GetContactZoneReaction(), c.reaction);
        r.PublishConditions();
        EXPECT_STREQ(guard->GetConditions()->GetString(zoneReaction), c.name) << c.reaction;
        EXPECT_EQ(Bool(guard, 7), c.guarded) << c.reaction; // ENEMY_INFO_WAS_GUARD_TERRITORY
    }
}

TEST_F(EnemyTest, APlayerWhoLeavesTakesTheRecordsAlong)
{
    guards[0]->SetCurrentEnemyRecord(records[0]);
    // Read before the removal, because the player must not be touched after it. Only the first
    // guard has him as current enemy, but the records and threats of all the guards have to go.
    const uint32_t index = player->GetIndex();
    manager->RemovePlayer(&playerClient);
    for (Actor* guard : guards)
    {
        EXPECT_EQ(guard->GetEnemyInfo(index), nullptr);
        EXPECT_EQ(guard->GetThreat(index), nullptr);
        EXPECT_EQ(guard->GetCurrentEnemyInfo(), nullptr);
        EXPECT_EQ(guard->GetEnemyPlayer(), nullptr);
    }
}

TEST_F(EnemyTest, TheSenseMachinesResultsMakeTheRecordsAndTheSightReactionTheContact)
{
    Actor* guard = guards[0];
    // Drops the records the fixture made, so that the one found below can only come from the
    // event.
    enemyinfo::ForgetAllPlayers(guard);
    ASSERT_EQ(guard->GetEnemyInfo(player->GetIndex()), nullptr);
    Place(player, Vector3(300.0f, 0.0f, 0.0f), -1);
    Actor::Event seen;
    seen.kind = Actor::EVENT_ENEMY_INFO;
    seen.flag = 1;
    seen.object = player;
    guard->AddEvent(seen);
    enemyinfo::StepRecords(guard);
    EI* r = guard->GetEnemyInfo(player->GetIndex());
    ASSERT_NE(r, nullptr);
    // Seen now is not yet a sighting, nor an enemy: that waits for the actor's reaction time.
    EXPECT_TRUE(r->HasFlag(EI::F_SEE_NOW));
    EXPECT_FALSE(r->HasFlag(EI::F_SEE));
    EXPECT_EQ(guard->GetCurrentEnemyInfo(), nullptr);
    Sense::Cone cone;
    cone.m_fRange = 4700.0f;
    cone.m_fNearRange = 250.0f;
    // The first call starts the reaction and the second, 0.45 s later, finds its time run out.
    // That makes the sighting, the known position and the full vision threat.
    guard->ReactToPlayer(cone, r, player);
    Advance(0.45f);
    guard->ReactToPlayer(cone, r, player);
    EXPECT_TRUE(r->HasFlag(EI::F_SEE));
    EXPECT_TRUE(r->KnowEnemyPosition());
    EXPECT_FLOAT_EQ(guard->GetThreat(player->GetIndex())->GetChannel(Threat::THREAT_VISION).value, 1.0f);
    enemyinfo::StepRecords(guard); // the next step chooses him
    EXPECT_EQ(guard->GetCurrentEnemyInfo(), r);

    // A later result of not seen (the events are read in order) clears seen now and leaves the
    // loss to the reaction too.
    Actor::Event lost = seen;
    lost.flag = 0;
    guard->AddEvent(lost);
    enemyinfo::StepRecords(guard);
    EXPECT_FALSE(r->HasFlag(EI::F_SEE_NOW));
    EXPECT_FALSE(r->HasFlag(EI::F_MISSED));
}

TEST_F(EnemyTest, SaveLoadSaveGivesTheSameBytes)
{
    EI& r = *records[0];
    // Five forms, so that the save covers a list that has moved to the heap.
    for (uint32_t form : {3u, 9u, 1u, 5u, 7u})
        r.AddForm(form);
    r.SetZoneReaction(2);
    r.SetSeeNow(true);
    r.UpdateReaction();
    r.SetSee();
    r.SetContact(false);
    r.Update();
    r.StartWarnTimer();
    r.SetSearchMark(true);
    // Gives the running timers an elapsed time other than zero, which the loaded mark timer must
    // show again as 1.5 s.
    Advance(1.5f);
    test::MemorySave first;
    ASSERT_TRUE(r.Save(&first));
#ifdef VESK_FUZZ_SEED_DIR
    test::WriteFuzzSeed("ai_enemy_information", {}, first.bytes);
#endif

    // A load stands between this reset and the sync after it, and the timers are read only once
    // synced. The record is loaded for a different guard, and saving it must still give the same
    // bytes.
    utility::Timer::ResetConnectedTimers();
    EI loaded(guards[1], player);
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(loaded.Load(&load));
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(loaded.GetFlags(), r.GetFlags());
    EXPECT_EQ(loaded.GetNumKnownForms(), 5u);
    EXPECT_EQ(loaded.GetZoneReaction(), 2u);
    EXPECT_EQ(loaded.GetReactionState(), r.GetReactionState());
    EXPECT_NEAR(loaded.GetMarkTimer().GetTime(), 1.5f, 1e-4f);
    test::MemorySave second;
    ASSERT_TRUE(loaded.Save(&second));
    EXPECT_EQ(first.bytes, second.bytes);

    // A state word whose bits part from their timers: refused.
    {
        const uint32_t flags = r.GetFlags();
        // Finds the state word by its value instead of a fixed offset, so the test does not depend
        // on where the record stores it.
        auto at = std::search(first.bytes.begin(), first.bytes.end(), reinterpret_cast<const uint8_t*>(&flags),
                              reinterpret_cast<const uint8_t*>(&flags) + 4);
        ASSERT_NE(at, first.bytes.end());
        std::vector<uint8_t> bad = first.bytes;
        // The player was never lost, so no missed timer runs; setting the bit alone makes the two
        // disagree.
        const uint32_t missed = flags | EI::F_MISSED;
        std::memcpy(&bad[size_t(at - first.bytes.begin())], &missed, 4);
        utility::Timer::ResetConnectedTimers();
        EI b(guards[1], player);
        test::MemoryLoad badLoad(bad);
        EXPECT_FALSE(b.Load(&badLoad));
        EXPECT_TRUE(Logged("state and timers disagree"));
    }

    // Cut short: refused.
    for (size_t cut : {size_t(6), first.bytes.size() / 2, first.bytes.size() - 1})
    {
        utility::Timer::ResetConnectedTimers();
        EI b(guards[1], player);
        test::MemoryLoad shortLoad(std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + long(cut)));
        EXPECT_FALSE(b.Load(&shortLoad)) << cut;
    }
    // The refused loads above reset the timers without a sync of their own; this one call follows
    // the last of them.
    utility::Timer::SyncConnectedTimers();
}

} // namespace
} // namespace Vesk::kavrel::ai
