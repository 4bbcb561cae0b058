// Two real guards tell each other about a real player: disguise news that travels with the sound
// distance and the time since it was learned, the better record copied into the other, the
// guarded zone's news, and the gate of the actors' masks.
#include <gtest/gtest.h>

#include <cmath>

#include "AI/foundation/AI_Alloc.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_ZoneTestData.h"

namespace Vesk::kavrel::ai
{
namespace
{

using EI = EnemyInformation;
using testkit::EnemyTest;

class ExchangeTest : public EnemyTest
{
protected:
    // Either record may be the one that learns: most tests put the news in records[0], but the
    // guard zone test puts it in records[1] and expects records[0] to gain it. The result says
    // whether anything passed, so a repeat of known news returns false.
    bool Exchange(bool force = false) { return EI::Exchange(records[0], records[1], force); }
};

TEST_F(ExchangeTest, FormNewsTravelsAtTheOutdoorSpeed)
{
    struct Case
    {
        int32_t form0, form1;
        float after;
        bool passes;
    } const cases[] = {
        {4, 4, 0.0f, false}, // (0 + 1) x 100 = 100 does not reach 150
        {4, 4, 1.0f, true},  // 200 does
        {4, 5, 1.0f, false}, // another form hears nothing past 100
        {4, 5, 10.0f, false},
    };
    Neighbours(150.0f);
    for (const Case& c : cases)
    {
        // Both records are wiped for each row. Otherwise the form learned in the second row would
        // still be set in records[1] when the third row expects it to be unknown.
        records[0]->Forget();
        records[1]->Forget();
        Wear(guards[0], c.form0);
        Wear(guards[1], c.form1);
        records[0]->AddCurrentForm();
        records[0]->SetAggression(true); // past the peaceful-form rule
        // The clock moves after the form is recorded, so c.after is the age of the news when the
        // guards meet.
        Advance(c.after);
        EXPECT_EQ(Exchange(), c.passes) << c.form1 << " " << c.after;
        EXPECT_EQ(records[1]->HasFlag(EI::F_KNOW_FORM), c.passes) << c.form1 << " " << c.after;
        if (c.passes)
        {
            EXPECT_EQ(records[1]->GetFormsCode(), records[0]->GetFormsCode());
            EXPECT_FLOAT_EQ(records[1]->GetFormsTimer().GetTime(), 0.0f) << "the older record's timer restarts";
        }
    }
}

TEST_F(ExchangeTest, APeacefulDisguisePassesOnlyBetweenFormsThatHearIt)
{
    Neighbours(50.0f);
    Place(guards[1], Vector3(50.0f, 0.0f, 0.0f), -1);
    Wear(guards[0], 4);
    Wear(guards[1], 5);
    records[0]->AddCurrentForm();
    Advance(1.0f);
    // Here SetAggression is left out, so the peaceful-form rule applies. At a sound distance of 50
    // the news is well within the 100 that even another form may hear, so the refusal comes from
    // the forms 4 and 5 and not from the distance.
    EXPECT_FALSE(Exchange());
    EXPECT_TRUE(Exchange(true)) << "a forced exchange skips the form rule";
    EXPECT_TRUE(records[1]->HasFlag(EI::F_KNOW_FORM));

    // Forms of the zone manager: the giver's form names those that hear it.
    testkit::ZoneTree config({"yard"}, {"guard", "cook"});
    // The key sits on form 0, "guard", and names "cook", form 1. It has to be in the tree before
    // ConfigureZones hands the tree to the manager.
    config.Form(0)->NewKey("SynchroNotAggrFormMask")->AddString("cook");
    testkit::ConfigureZones(*manager, config.root);
    // Form 1 hears because the mask names it, and form 0 hears as the giver's own form although
    // the mask does not list it. Form 7 lies outside the two configured forms and must be refused,
    // not looked up.
    for (int32_t hearer : {1, 0, 7})
    {
        records[0]->Forget();
        records[1]->Forget();
        Wear(guards[0], 0);
        Wear(guards[1], hearer);
        records[0]->AddCurrentForm();
        Advance(1.0f);
        EXPECT_EQ(Exchange(), hearer == 1 || hearer == 0) << hearer;
    }
}

TEST_F(ExchangeTest, ASoundDistanceOfZeroGivesTheFullSpeed)
{
    Place(guards[1], Vector3(0.0f, 0.0f, 0.0f), -1);
    const float speed = enemyinfo::SpreadSpeed(guards[0], guards[1], 0.0f);
    // A ratio taken over a sound distance of zero would give infinity or NaN, so finiteness is
    // checked before the value.
    EXPECT_TRUE(std::isfinite(speed));
    EXPECT_FLOAT_EQ(speed, 100.0f);
    // The offset (30, 0, 40) is 50 units in a straight line. Against a sound path of 100 that is a
    // ratio of one half, and the expected speed is a quarter of the full 100.
    Place(guards[1], Vector3(30.0f, 0.0f, 40.0f), 3);
    Place(guards[0], Vector3(0.0f, 0.0f, 0.0f), 3);
    EXPECT_FLOAT_EQ(enemyinfo::SpreadSpeed(guards[0], guards[1], 100.0f), 25.0f) << "indoors, round a corner";
    EXPECT_FLOAT_EQ(enemyinfo::SpreadSpeed(guards[0], guards[1], INFINITY), 0.0f);
}

TEST_F(ExchangeTest, TheSecondGuardLearnsThePositionFromTheFirst)
{
    Neighbours(50.0f);
    Place(guards[1], Vector3(50.0f, 0.0f, 0.0f), -1);
    records[0]->SetSeeNow(true);
    records[0]->SetSee();
    records[0]->SetContact(false);
    records[0]->Update();
    EXPECT_TRUE(enemyinfo::ExchangeInformation(guards[0], guards[1], false));
    EI& told = *records[1];
    EXPECT_TRUE(told.KnowEnemyPosition());
    EXPECT_TRUE(told.HasFlag(EI::F_KNOW_POSITION_INFO));
    // Hearsay ranks below sight: the hearer ends at 4, while a guard who has seen the player
    // himself stands at 7.
    EXPECT_EQ(told.GetMark(), 4);
    EXPECT_TRUE(told.GetLastEnemyLocation().IsSet());
    EXPECT_TRUE(told.GetMarkTimer().IsActive());
    EXPECT_TRUE(Logged("learns the player's position from"));
    // The same news again changes nothing; equal marks of 7 are never exchanged.
    EXPECT_FALSE(enemyinfo::ExchangeInformation(guards[0], guards[1], false));
    // Seeing the player himself lifts the second record to the same 7 as the first, so neither is
    // the better one to copy.
    records[1]->SetSee();
    EXPECT_FALSE(Exchange());

    // Far by sound: nothing, unless forced.
    records[1]->Forget();
    // Only the sound distance grows; the guards still stand 50 units apart. The Forget before it
    // matters too, since equal marks would refuse the exchange at any distance.
    Neighbours(450.0f);
    EXPECT_FALSE(Exchange());
    EXPECT_TRUE(Exchange(true));
}

TEST_F(ExchangeTest, ALossPassesOnFirstHandOnly)
{
    Neighbours(50.0f);
    Place(guards[1], Vector3(50.0f, 0.0f, 0.0f), -1);
    records[0]->SetSee();
    records[0]->SetMissed();
    // Two seconds pass between the loss and the telling, so a copied timer reads 2 and a restarted
    // one would read 0. Form news does restart its timer.
    Advance(2.0f);
    EXPECT_TRUE(Exchange());
    EXPECT_TRUE(records[1]->HasFlag(EI::F_MISSED | EI::F_MISSED_INFO));
    EXPECT_EQ(records[1]->GetMark(), 1);
    EXPECT_NEAR(records[1]->GetMissedTimer().GetTime(), 2.0f, 1e-4f) << "the timer travels with the bit";
    // A loss only heard of is not told on.
    records[0]->Forget();
    // The arguments are swapped so that the record with the second-hand loss comes first, and
    // records[0] has just been wiped, so it has no loss of its own to confuse the result.
    EXPECT_FALSE(EI::Exchange(records[1], records[0], false));
    EXPECT_FALSE(records[0]->IsMissedEnemy());
}

TEST_F(ExchangeTest, GuardZoneNewsReachesThirtyFiveUnitsASecond)
{
    struct Case
    {
        float sound;
        bool warn;
        // With an age of 2 seconds the reach is 2 x 35 = 70, so 60 passes and 80 does not. A
        // running warn timer carries the news further, with the limit somewhere between 200 and
        // 215.
        bool passes;
    } const cases[] = {{60.0f, false, true}, {80.0f, false, false}, {200.0f, true, true}, {215.0f, true, false}};
    for (const Case& c : cases)
    {
        records[0]->Forget();
        records[1]->Forget();
        Place(guards[0], Vector3(0.0f, 0.0f, 0.0f), 5);
        // The straight distance equals the sound distance, so no corner slows the news and the row
        // tests the reach alone.
        Place(guards[1], Vector3(c.sound, 0.0f, 0.0f), 5);
        Neighbours(c.sound);
        records[1]->SetGuardTerritory(true);
        if (c.warn)
            records[1]->StartWarnTimer();
        Advance(2.0f);
        Exchange();
        EXPECT_EQ(records[0]->HasFlag(EI::F_WAS_AT_GUARD_ZONE), c.passes) << c.sound;
        records[1]->SetGuardTerritory(false);
    }
}

// The guard's mark, for the partner the exchange leaves him.
struct MarkAccess : Actor
{
    // A derived class may name a protected member of its base through its own name, and the
    // resulting pointer has the type of a member of Actor. It therefore works on any guard, and no
    // MarkAccess object is ever created.
    static EnemyMark* Actor::*Mark() { return &MarkAccess::m_EnemyMark; }
};

TEST_F(ExchangeTest, AGuardThatKnowsTheFormAndPlaceRaisesTheFormEvent)
{
    Neighbours(50.0f);
    Place(guards[1], Vector3(50.0f, 0.0f, 0.0f), -1);
    struct Case
    {
        bool aggression1;
        bool position0;
        // The event needs both halves: the first guard must know the position and the second must
        // not be aggressive already. The last row drops only the position, which shows that a calm
        // partner is not enough.
        bool raised0;
    } const cases[] = {{false, true, true}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases)
    {
        records[0]->Forget();
        records[1]->Forget();
        // The property keeps its value between rows, so it is lowered first; otherwise the first
        // row's event would still read as raised in the rows that expect none.
        enemyinfo::WriteBool(guards[0], 28, "EVENT_SYNCHRO_FORM", false);
        records[0]->AddCurrentForm();
        records[1]->AddCurrentForm();
        if (c.position0)
            records[0]->SetContact(false);
        records[1]->SetAggression(c.aggression1);
        Exchange();
        EXPECT_EQ(Bool(guards[0], 28), c.raised0) << c.aggression1 << c.position0;
        // The one who knew has the other as his partner, without an object; the other none.
        Actor::EnemyMark* mark = guards[0]->*MarkAccess::Mark();
        EXPECT_EQ(mark != nullptr && mark->actor == guards[1], c.raised0) << c.aggression1 << c.position0;
        if (c.raised0)
        {
            EXPECT_EQ(mark->object, nullptr);
            EXPECT_EQ(mark->kind, -1);
        }
        EXPECT_EQ(guards[1]->*MarkAccess::Mark(), nullptr);
        for (Actor* g : {guards[0], guards[1]})
            if (Actor::EnemyMark* m = g->*MarkAccess::Mark())
            {
                // The mark is freed with the AI allocator's own delete and the pointer cleared, so
                // the next row starts without a partner and nothing is left dangling.
                utility::delete_dynamic(m);
                g->*MarkAccess::Mark() = nullptr;
            }
    }
}

TEST_F(ExchangeTest, MasksSleepAndWaitsGateTheExchange)
{
    Neighbours(50.0f);
    Place(guards[1], Vector3(50.0f, 0.0f, 0.0f), -1);
    records[0]->SetSee();
    records[0]->SetContact(false);
    // GetProperties gives a const view, and the cast lets the test change the mask in place on the
    // guard's own properties.
    auto* props = const_cast<ActorProperties*>(guards[0]->GetProperties());
    props->m_SynchInfoMask = ActorProperties::F_SYNCH_FORM; // no player news
    EXPECT_FALSE(enemyinfo::ExchangeInformation(guards[0], guards[1], false));
    props->m_SynchInfoMask |= ActorProperties::F_SYNCH_PLAYER_INFO;
    guards[1]->SetActorFlags(guards[1]->GetActorFlags() | Actor::F_SLEEPING);
    EXPECT_FALSE(enemyinfo::ExchangeInformation(guards[0], guards[1], false));
    guards[1]->SetActorFlags(guards[1]->GetActorFlags() & ~Actor::F_SLEEPING);
    guards[0]->SetActorFlags(guards[0]->GetActorFlags() | Actor::F_WAITING);
    // This gate is tested on the records directly, so it has to hold inside EI::Exchange and not
    // only in ExchangeInformation, which the mask and sleep checks go through.
    EXPECT_FALSE(Exchange()) << "a waiting source tells nothing";
    guards[0]->SetActorFlags(guards[0]->GetActorFlags() & ~Actor::F_WAITING);
    // Each gate was closed alone and opened again before the next. This success with all of them
    // open shows that the news was there to pass all along, so the refusals above came from the
    // gates.
    EXPECT_TRUE(enemyinfo::ExchangeInformation(guards[0], guards[1], false));
    EXPECT_TRUE(records[1]->KnowEnemyPosition());
}

} // namespace
} // namespace Vesk::kavrel::ai
