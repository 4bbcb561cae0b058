// The actor's AI events: players who join and leave, objects that leave, its own killing (the
// dead-body record and the end of its perception) and the killing of others; each task hears an
// event once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/tests/AI_RelationsFixture.h"
#include "AI/tests/AI_ZoneTestData.h"

namespace Vesk::kavrel::ai
{
namespace
{

using EI = EnemyInformation;
using utility::Variant;

// Sends events straight to one actor and counts what its tasks heard in the log that HookTask
// writes, where one hearing is one line.
class EventsTest : public testkit::RelationsTest
{
protected:
    static Variant Of(Object* object) { return Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, object); }
    static Variant OfActor(Actor* actor)
    {
        // Converted to Object first, so that the object and actor variants both carry a pointer to
        // the same base.
        return Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(actor));
    }
    static void Send(Actor* actor, int32_t kind, Variant subject, Variant detail = Variant::MakeDWORD(0))
    {
        // Goes through the receiver interface, the way an event reaches an actor from outside. A
        // detail that isn't given is a DWORD of 0.
        static_cast<IEventReceiver*>(actor)->OnEvent(kind, subject, detail);
    }
    // Compares whole lines, so the text must match a log entry exactly.
    int Count(const std::string& line) const { return int(std::count(log.begin(), log.end(), line)); }
};

TEST_F(EventsTest, AJoiningPlayerGetsOneSetOfRecordsAndALeavingOneTakesOnlyHis)
{
    Actor* guard = third; // no records yet
    // Each joining player's view cone starts from the actor's sense cone for him (half its range
    // is the near range).
    const float ranges[] = {400.0f, 300.0f, 200.0f};
    // Cone 1 + k belongs to player k. The ranges differ so that a mix-up of players would show in
    // the near ranges: 400 gives 200 for the first player and 300 gives 150 for the second.
    for (uint32_t k = 0; k < 3; ++k)
        guard->GetSense().GetCone(1 + k).m_fRange = ranges[k];
    Send(guard, AI_EVENT_PLAYER_SPAWNED, Of(player));
    // The same player joins again on purpose. With the second player the count must come to 2 and
    // not 3.
    Send(guard, AI_EVENT_PLAYER_SPAWNED, Of(player));
    Send(guard, AI_EVENT_PLAYER_SPAWNED, Of(second));
    EnemyInformation* first = guard->GetEnemyInfo(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(guard->GetEnemyInfo(1), nullptr);
    EXPECT_NE(guard->GetThreat(0), nullptr);
    EXPECT_EQ(guard->NumDecamouflageStates(), 2) << "one state per player, however often he joins";
    EXPECT_FLOAT_EQ(guard->GetViewcone(1).GetBase().m_fNearRange, 200.0f);
    EXPECT_FLOAT_EQ(guard->GetViewcone(2).GetBase().m_fNearRange, 150.0f);

    // The leaving player was the enemy, the target and the friend.
    guard->GetEnemyInfo(1)->SetFlags(EI::F_KNOW_POSITION);
    guard->ChooseEnemyPlayer();
    ASSERT_EQ(guard->GetEnemyPlayer(), second);
    Befriend(guard, second);
    Send(guard, AI_EVENT_PLAYER_REMOVED, Of(second));
    EXPECT_EQ(guard->GetEnemyInfo(1), nullptr);
    // Records are looked up by the player's index, so the first player's must stay in slot 0 as
    // the same object and not be rebuilt.
    EXPECT_EQ(guard->GetEnemyInfo(0), first) << "the other player's record keeps its slot";
    EXPECT_EQ(guard->GetEnemyPlayer(), nullptr);
    EXPECT_EQ(guard->GetCurrentEnemyInfo(), nullptr);
    EXPECT_EQ(guard->GetEnemy(), nullptr);
    EXPECT_EQ(guard->GetFriendPlayer(), nullptr);
    EXPECT_EQ(guard->NumDecamouflageStates(), 1);
    EXPECT_EQ(guard->GetDecamouflageState(second), nullptr);
    EXPECT_NE(guard->GetDecamouflageState(player), nullptr);
}

TEST_F(EventsTest, AnObjectThatLeavesTakesItsQueuedEventsItsMarkAndTheWatch)
{
    Actor* guard = guards[0];
    const int32_t kinds[] = {Actor::EVENT_SOUND, Actor::EVENT_HIT, Actor::EVENT_SOUND, Actor::EVENT_BULLET,
                             Actor::EVENT_ROOM};
    // The third actor is named at places 0, 2 and 3. The two neighbours at the end of that run
    // test that removing one event doesn't skip the one that moves up into its place.
    Object* named[] = {third, guards[1], third, third, guards[1]};
    for (int i = 0; i < 5; ++i)
    {
        Actor::Event e;
        e.kind = kinds[i];
        e.object = named[i];
        guard->AddEvent(e);
    }
    guard->StoreEnemyMark(Actor::EnemyMark{nullptr, third, 1});
    // A watch actor and its sense pair.
    Befriend(guard, player);
    guard->SetActorFlags(guard->GetActorFlags() & ~Actor::F_DISABLED);
    // The third actor is put near, at 40, and the other guard far off at 600, so the watch has one
    // plain choice. The checks below make sure that the watch and its sense pair exist before the
    // event takes them away.
    Place(third, Vector3(40.0f, 0.0f, 0.0f), -1);
    Place(guards[1], Vector3(600.0f, 0.0f, 0.0f), -1);
    Face(third, Object::AngleOfDirection(Vector3(-1.0f, 0.0f, 0.0f)));
    guard->UpdateWatchActor();
    ASSERT_EQ(guard->GetWatchActor(), third);
    ASSERT_EQ(Senses()->NumSeeCustomActorPairs(), 1u);

    Send(guard, AI_EVENT_OBJECT_DESTROYED, OfActor(third));
    ASSERT_EQ(guard->NumEvents(), 2u);
    // The two events that name the other guard survive in the order in which they were queued.
    EXPECT_EQ(guard->GetEvent(0).kind, Actor::EVENT_HIT);
    EXPECT_EQ(guard->GetEvent(1).kind, Actor::EVENT_ROOM);
    EXPECT_EQ(guard->GetWatchActor(), nullptr);
    EXPECT_EQ(Senses()->NumSeeCustomActorPairs(), 0u);

    // The enemy player who leaves as an object takes the current enemy record with him.
    records[0]->SetFlags(EI::F_KNOW_POSITION);
    guard->ChooseEnemyPlayer();
    ASSERT_EQ(guard->GetCurrentEnemyInfo(), records[0]);
    Send(guard, AI_EVENT_OBJECT_DESTROYED, Of(player));
    EXPECT_EQ(guard->GetEnemyPlayer(), nullptr);
    EXPECT_EQ(guard->GetCurrentEnemyInfo(), nullptr);
}

TEST_F(EventsTest, TheKillingOfAnotherActorFreesOnlyAMarkNamingIt)
{
    Actor* guard = guards[0];
    // The mark names the third actor, so the first killing, of the other guard, must leave it
    // alone and only the second may free it.
    guard->StoreEnemyMark(Actor::EnemyMark{nullptr, third, 1});
    Send(guard, AI_EVENT_ACTOR_KILLED, OfActor(guards[1]));
    // F_KILLED is for the actor's own death. Hearing of another's death must leave this flag and
    // the memory as they were.
    EXPECT_EQ(guard->GetActorFlags() & Actor::F_KILLED, 0u);
    EXPECT_NE(guard->GetMemory(), nullptr);
    Send(guard, AI_EVENT_ACTOR_KILLED, OfActor(third));
    Send(guard, AI_EVENT_ACTOR_KILLED, OfActor(third)); // a mark freed twice would fault here
    EXPECT_NE(guard->GetMemory(), nullptr);
    EXPECT_EQ(guard->GetActorFlags() & Actor::F_KILLED, 0u);
}

TEST_F(EventsTest, TheDisabledNoticeGoesOutOnceThroughTheManager)
{
    Actor* guard = guards[0];
    StartTask(guard);
    log.clear();
    Actor* other = guards[1];
    // This bit is what allows the sending. SendDisabledEvent clears it with the first notice, so
    // the second call sends nothing and the count stays at 1.
    other->SetActorFlags(other->GetActorFlags() | Actor::F_DISABLED_NOTICE);
    other->SendDisabledEvent();
    EXPECT_EQ(Count("hook:Event2"), 1) << "the other guard's task hears it";
    other->SendDisabledEvent(); // the notice is spent
    EXPECT_EQ(Count("hook:Event2"), 1);
    EXPECT_EQ(other->GetActorFlags() & Actor::F_DISABLED_NOTICE, 0u);
}

TEST_F(EventsTest, EveryTaskHearsAnEventOnce)
{
    Actor* guard = guards[0];
    StartTask(guard);
    log.clear();
    Send(guard, AI_EVENT_ACTOR_DISABLED, OfActor(guards[1]));
    EXPECT_EQ(Count("hook:Event2"), 1);

    // While nothing runs a queued task still hears it: it may hold what the event takes away.
    guard->GetTaskSchedule()->Clear();
    // Queued but not started, and the schedule owns it from here on. IsEmpty still answers true,
    // so it speaks of running tasks only and can't be used to tell that nobody would hear an
    // event.
    guard->GetTaskSchedule()->AddTask(0, new testkit::HookTask(guard, &log));
    ASSERT_TRUE(guard->GetTaskSchedule()->IsEmpty());
    log.clear();
    Send(guard, AI_EVENT_ACTOR_DISABLED, OfActor(guards[1]));
    EXPECT_EQ(Count("hook:Event2"), 1);
}

TEST_F(EventsTest, AnAccidentDeathLeavesABodyRecordAndEndsThePerception)
{
    Actor* guard = guards[0];
    // Gives the guard a decamouflage state, so that the death has something to release and the
    // count of 0 below means something.
    Send(guard, AI_EVENT_PLAYER_SPAWNED, Of(player));
    ASSERT_EQ(guard->NumDecamouflageStates(), 1);
    Place(guard, Vector3(10.0f, 0.0f, 20.0f), -1);
    StartTask(guard);
    // With this detail the record ends up with flag 0x1 alone. The tests that send 0 get flag 0x2
    // and a place in position2 instead.
    Send(guard, AI_EVENT_ACTOR_KILLED, OfActor(guard), Variant::MakeDWORD(0x4143444Eu));

    DeadBodyInfo* body = manager->GetComponent<ObjectsManager>()->FindDeadBody(guard->GetClientActor());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->flags, 0x1u);
    EXPECT_EQ(body->position, Vector3(10.0f, 0.0f, 20.0f));
    EXPECT_TRUE(body->timer.IsActive());
    EXPECT_NE(guard->GetActorFlags() & Actor::F_KILLED, 0u);
    EXPECT_TRUE(guard->GetTaskSchedule()->IsEmpty());
    EXPECT_EQ(guard->GetMemory(), nullptr);
    EXPECT_EQ(guard->GetTacticalData(), nullptr);
    EXPECT_EQ(guard->GetAttention(), BaseNPC::ATTENTION_RELAX);
    // The records outlive the death with their flags cleared, while the memory, the tactical data
    // and the decamouflage states are gone. Code that handles a killed actor has to expect this
    // mix.
    EXPECT_NE(guard->GetEnemyInfo(0), nullptr) << "the records stay, reset";
    EXPECT_EQ(guard->GetEnemyInfo(0)->GetFlags(), 0u);
    EXPECT_EQ(guard->NumDecamouflageStates(), 0) << "the count goes with the states";

    // A dead actor that hears of players again has its five places, and no sixth.
    BaseCombatActor extraClients[4];
    std::unique_ptr<Player> extra[4];
    for (uint32_t i = 0; i < 4; ++i)
        extra[i] = std::make_unique<Player>(&extraClients[i], manager.get(), i);
    EXPECT_NE(guard->AddDecamouflageState(second), nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(guard->AddDecamouflageState(extra[i].get()), nullptr) << i;
    // The second player and the four extra ones fill the five places. A sixth gets null and leaves
    // the count unchanged.
    EXPECT_EQ(guard->NumDecamouflageStates(), 5);
    BaseCombatActor sixthClient;
    Player sixth(&sixthClient, manager.get(), 0);
    EXPECT_EQ(guard->AddDecamouflageState(&sixth), nullptr);
    EXPECT_EQ(guard->NumDecamouflageStates(), 5);
    // The events of the dead actor reach nothing that is gone.
    Send(guard, AI_EVENT_OBJECT_DESTROYED, OfActor(third));
    // The second player holds one of the five states, so his leaving brings the count to 4
    // although the actor is dead.
    Send(guard, AI_EVENT_PLAYER_REMOVED, Of(second));
    EXPECT_EQ(guard->NumDecamouflageStates(), 4);
    // The remaining states belong to players who are locals of this test, so they are released
    // before those players go.
    guard->ReleaseDecamouflageStates();
}

TEST_F(EventsTest, AKillingWhileTheEnemyIsKnownNamesWhereItCameFrom)
{
    Actor* guard = guards[0];
    Place(player, Vector3(70.0f, 0.0f, 5.0f), -1);
    records[0]->SetFlags(EI::F_KNOW_FORM | EI::F_KNOW_POSITION);
    records[0]->SetContact(false);
    guard->ChooseEnemyPlayer();
    ASSERT_EQ(guard->GetCurrentEnemyInfo(), records[0]);
    // The record's step keeps his last known place.
    records[0]->Update();
    ASSERT_TRUE(records[0]->GetLastEnemyLocation().IsSet());
    // Moved after the record has stored 70. The body record must then name 75, which tells the
    // enemy's present place apart from the last known one.
    Place(player, Vector3(75.0f, 0.0f, 5.0f), -1);
    Send(guard, AI_EVENT_ACTOR_KILLED, OfActor(guard), Variant::MakeDWORD(0));
    DeadBodyInfo* body = manager->GetComponent<ObjectsManager>()->FindDeadBody(guard->GetClientActor());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->flags, 0x2u);
    EXPECT_EQ(body->position2, Vector3(75.0f, 0.0f, 5.0f)) << "where the enemy is now";
}

// Without a known enemy, the hits still queued at the death are taken first: 150 back from the
// actor along the hit's direction is where the killing came from; other queued events count for
// nothing.
TEST_F(EventsTest, WithoutAKnownEnemyTheQueuedHitsNameWhereTheKillingCameFrom)
{
    Actor* guard = guards[0];
    // A known enemy would decide the place before the queued hits are looked at, so there must be
    // none.
    ASSERT_EQ(guard->GetEnemyPlayer(), nullptr);
    Place(guard, Vector3(400.0f, 0.0f, 0.0f), -1);
    // For a hit the event's position field holds a direction. The actor at x 400 less 150 along +x
    // gives 250. The sound and the bullet point along z, so if either were used the result would
    // leave the x axis.
    const struct
    {
        int32_t kind;
        Vector3 at;
    } queued[] = {{Actor::EVENT_SOUND, {0.0f, 0.0f, 1.0f}},
                  {Actor::EVENT_HIT, {1.0f, 0.0f, 0.0f}},
                  {Actor::EVENT_BULLET, {0.0f, 0.0f, -1.0f}}};
    for (const auto& q : queued)
    {
        Actor::Event e;
        e.kind = q.kind;
        e.position = q.at;
        guard->AddEvent(e);
    }
    Send(guard, AI_EVENT_ACTOR_KILLED, OfActor(guard), Variant::MakeDWORD(0));
    DeadBodyInfo* body = manager->GetComponent<ObjectsManager>()->FindDeadBody(guard->GetClientActor());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->flags, 0x2u);
    EXPECT_EQ(body->position2, Vector3(250.0f, 0.0f, 0.0f));
}

TEST_F(EventsTest, TheBodyRecordKeepsTheDeadActorsMaskForTheAlertAndHisBodysForm)
{
    // A form's index is its place in this list, so "civil" is 1, the value expected below for the
    // body's form, the record's index and the suspect form.
    testkit::ZoneTree tree({}, {"guard", "civil"});
    testkit::ConfigureZones(*manager, tree.root);
    Actor* dead = guards[1];
    Actor* finder = guards[0];
    utility::VariantTableParams params;
    params.Set("AI_BodyForm", Variant::MakeString("civil"));
    ASSERT_TRUE(dead->InitializeCustomParams(&params));
    ASSERT_EQ(dead->GetBodyForm(), 1);
    // The properties are handed out as const and are changed in place here, so the old masks are
    // kept and put back at the end.
    auto* deadProps = const_cast<ActorProperties*>(dead->GetProperties());
    auto* finderProps = const_cast<ActorProperties*>(finder->GetProperties());
    const uint32_t keepMask = deadProps->m_Mask;
    const uint32_t keepCall = finderProps->m_DeadBodyCallAlertMask;
    deadProps->m_Mask = 0x4;

    Send(dead, AI_EVENT_ACTOR_KILLED, OfActor(dead), Variant::MakeDWORD(0));
    auto* objects = manager->GetComponent<ObjectsManager>();
    DeadBodyInfo* record = objects->FindDeadBody(dead->GetClientActor());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->word, 0x4u) << "the dead actor's properties mask";
    EXPECT_EQ(record->index, 1) << "the form his body wears";

    Object* body = objects->GetObject(Object::OBJECT_TYPE_BODY, dead->GetClientActor());
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->GetDeadBodyObject(), record);
    // Missing clothes together with an investigated body are what make the body's form suspect to
    // the finder, which the memory check at the end relies on.
    record->flags |= DeadBodyInfo::F_NO_CLOTHES;
    finder->SetBodyInvestigated(body, true);
    // The record's mask is 0x4, and one bit shared with the finder's call mask is enough: 0x4 and
    // 0xC both match, while 0x8 has nothing in common and gives no reason.
    struct Case
    {
        uint32_t callMask;
        bool reason;
    } cases[] = {{0x4, true}, {0x8, false}, {0x4 | 0x8, true}};
    for (const Case& c : cases)
    {
        finderProps->m_DeadBodyCallAlertMask = c.callMask;
        // Set to 0 for each case, so that a reason left from an earlier match can't satisfy the
        // check.
        uint32_t reason = 0;
        EXPECT_EQ(finder->GetAlertReason(&reason), c.reason) << std::hex << c.callMask;
        if (c.reason)
        {
            EXPECT_EQ(reason, 1u) << "an investigated body";
        }
    }
    // The register is looked up by its name at run time, and its best entry carries the suspect
    // form's index as its id.
    const uint32_t suspect = finder->GetMemory()->GetMemoryManager()->GetGameRegister(MEMORY_SUSPECT_FORM);
    ASSERT_NE(finder->GetMemory()->GetBest(suspect), nullptr);
    EXPECT_EQ(finder->GetMemory()->GetBest(suspect)->GetData().m_Id, 1) << "the body's form is suspect";
    deadProps->m_Mask = keepMask;
    finderProps->m_DeadBodyCallAlertMask = keepCall;
}

} // namespace
} // namespace Vesk::kavrel::ai
