// The AI manager's actors and players on the demo configuration: players and their actors, the
// active player and the characters handed back, dead bodies, local alert groups, bullet effects
// and sound radii.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "AI/tests/AI_AlertLevel.h"
#include "Client/characters/BaseCombatActor.h"

namespace Vesk::kavrel::ai
{
namespace
{

using utility::Variant;

// Only the addresses are kept, for comparison. An object may be gone by the time a test looks at
// its entry, so the pointers are not to be followed.
struct Seen
{
    int32_t kind;
    const void* first;
    const void* second;
};

// Slot 7 records every event the manager broadcasts.
class EventRecorder : public IComponent
{
public:
    using IComponent::IComponent;
    // Must agree with the identifier RecordingFactory tests for and the slot SetUp fetches the
    // recorder from.
    uint32_t GetClassId() const override { return 7; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    bool OnEvent(int32_t kind, Variant first, Variant second) override
    {
        // The second value is taken as a pointer only when it holds an object; for any other type
        // the entry gets null. A test that expects null there therefore learns only that no object
        // was passed.
        seen.push_back({kind, first.GetPointer(),
                        second.Type == Variant::VARIANT_TYPE_OBJECT ? second.GetPointer() : nullptr});
        return true;
    }
    // The frame's shots still waiting when the AI pass reaches the components.
    void UpdateAsync() override { shotsAtComponents.push_back(GetManager()->NumBulletEffects()); }
    // Grows over the whole test. Tests clear it just before the step they examine, so that earlier
    // broadcasts do not count.
    std::vector<Seen> seen;
    std::vector<uint32_t> shotsAtComponents;
};

class RecordingFactory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* m, uint32_t id) override
    {
        // Every identifier but 7 goes to the real factory, so the manager under test works with
        // its ordinary components.
        return id == 7 ? new EventRecorder(m) : ComponentFactory::CreateComponent(m, id);
    }
};

// A manager whose let-go characters can be made to hold on to a climb object.
class HoldingManager : public Manager
{
public:
    explicit HoldingManager(ComponentFactory* factory) : Manager(factory) {}
    CharacterHold GetCharacterHold(Actor* actor) const override
    {
        // Starts from the manager's own answer. The climbing part is replaced outright, so false
        // means not climbing whatever the character does, while the body part is only added to, so
        // a body he really carries still counts.
        CharacterHold hold = Manager::GetCharacterHold(actor);
        hold.climbing = climbing;
        hold.carriesBody = hold.carriesBody || carrying;
        return hold;
    }
    bool climbing = false;
    bool carrying = false;
};

// The level as the HUD sees it too: the form indicator values the manager hands it.
class FormLevel : public testkit::AlertLevel
{
public:
    void SetFormIndicator(float value) override { forms.push_back(value); }
    // One entry for each value handed over, so an empty list means that the manager did not call
    // at all.
    std::vector<float> forms;
};

class ManagerActorsTest : public testkit::AIDataTest
{
protected:
    // Sets up the components by hand and does not initialise the manager, so a test without Start
    // runs with no level. The base class goes first because it provides the data the components
    // are initialised from. The clock is at 10 before the manager exists, and times in the tests
    // count from there.
    void SetUp() override
    {
        AIDataTest::SetUp();
        SetAITime(10.0f);
        manager = std::make_unique<HoldingManager>(&factory);
        EXPECT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        recorder = static_cast<EventRecorder*>(manager->GetComponentSlot(7));
    }
    // The order matters. A started manager is shut down first, then the remaining actors are
    // removed while their components still exist, then the test's own objects go, which were built
    // with a pointer to the manager, and the manager itself goes last.
    void TearDown() override
    {
        if (started)
            manager->Shutdown();
        // Takes the first actor again and again, because each removal shortens the list and would
        // upset a running index.
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        objects.clear();
        manager.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }
    // Also stores the new actor in the character, so that both sides know each other as the
    // manager's lookups by character expect. Gives null if no actor was made.
    Actor* MakeActor(BaseCombatActor& client)
    {
        IActor* made = manager->CreateActor(&client, nullptr);
        client.m_AIActor = made;
        return dynamic_cast<Actor*>(made);
    }
    // The first two characters as players, each with an actor made for him, which his character
    // then knows.
    void AddTwoPlayersWithActors()
    {
        // A failed ASSERT leaves only this helper and not the test that called it, which is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        for (int i = 0; i < 2; ++i)
            ASSERT_NE(manager->AddPlayer(&clients[i], nullptr, true, false).actor, nullptr);
        for (int i = 0; i < 2; ++i)
            clients[i].m_AIActor = manager->GetPlayerActor(uint32_t(i));
    }
    void Start()
    {
        ASSERT_TRUE(manager->Initialize(&level));
        // Set only after a successful start, so TearDown does not shut down a manager that never
        // came up.
        started = true;
        SetAITime(10.0f); // the start sets the AI clock back to 0
    }

    // Declared before the manager because members are destroyed in reverse order: the factory has
    // to outlive the manager that was given a pointer to it.
    RecordingFactory factory;
    std::unique_ptr<HoldingManager> manager;
    EventRecorder* recorder = nullptr;
    BaseCombatActor clients[5];
    std::vector<std::unique_ptr<Object>> objects;
    FormLevel level;
    bool started = false;
};

TEST_F(ManagerActorsTest, PlayersComeOncePerCharacterAndAtMostFour)
{
    std::vector<IPlayer*> made;
    for (int i = 0; i < 4; ++i)
    {
        const IManager::PlayerPair pair = manager->AddPlayer(&clients[i], nullptr, false, false);
        ASSERT_NE(pair.player, nullptr) << i;
        EXPECT_EQ(pair.actor, nullptr);
        made.push_back(pair.player);
        const IManager::PlayerPair again = manager->AddPlayer(&clients[i], nullptr, false, false);
        // A repeated character yields an empty pair and not the existing player, so a caller
        // cannot take the result for a lookup. FindPlayer serves that purpose.
        EXPECT_EQ(again.player, nullptr) << "a second player for one character";
        EXPECT_EQ(again.actor, nullptr);
    }
    EXPECT_EQ(manager->GetNumPlayers(), 4u);
    // This call also asks for an actor. The refusal must come before one is made, or an actor
    // without a player would be left behind.
    const IManager::PlayerPair fifth = manager->AddPlayer(&clients[4], nullptr, true, true);
    EXPECT_EQ(fifth.player, nullptr);
    EXPECT_EQ(fifth.actor, nullptr);
    EXPECT_EQ(manager->GetNumPlayers(), 4u);
    EXPECT_TRUE(Logged("WARNING: AI player refused: a level has at most 4 players"));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(manager->GetPlayer(i)->GetIndex(), i);

    // The players behind a removed one move up and keep their indices.
    manager->RemovePlayer(&clients[1]);
    ASSERT_EQ(manager->GetNumPlayers(), 3u);
    // Position and index are different things after a removal: the player at position 1 still has
    // index 2. Code that stores one must not use it as the other.
    EXPECT_EQ(manager->GetPlayer(1)->GetIndex(), 2u);
    EXPECT_EQ(manager->FindPlayer(&clients[1]), nullptr);
    manager->RemovePlayer(&clients[4]); // no player: nothing
    EXPECT_EQ(manager->GetNumPlayers(), 3u);
}

TEST_F(ManagerActorsTest, PlayersActorsTakeThePlayerRecord)
{
    // A character that already has its actor gets the "Player" record and no second actor.
    Actor* existing = MakeActor(clients[0]);
    ASSERT_NE(existing, nullptr);
    // The record he had before becoming a player, checked so that the change to "Player" below is
    // a real one.
    EXPECT_STREQ(existing->GetProperties()->m_Name.Get(), "Guard");
    const IManager::PlayerPair pair = manager->AddPlayer(&clients[0], nullptr, false, false);
    EXPECT_NE(pair.player, nullptr);
    EXPECT_EQ(pair.actor, nullptr);
    EXPECT_STREQ(existing->GetProperties()->m_Name.Get(), "Player");

    // With an actor made for him: his logic is the player's and the manager keeps it.
    const IManager::PlayerPair made = manager->AddPlayer(&clients[1], nullptr, true, false);
    ASSERT_NE(made.actor, nullptr);
    auto* actor = dynamic_cast<Actor*>(made.actor);
    ASSERT_NE(actor, nullptr);
    EXPECT_STREQ(actor->GetProperties()->m_Name.Get(), "Player");
    // The character was added second, so his player sits at position 1.
    EXPECT_EQ(manager->GetPlayerActor(1), actor);
    EXPECT_TRUE(manager->IsPlayerEntity(actor));
    EXPECT_FALSE(manager->IsPlayerEntity(nullptr));
}

TEST_F(ManagerActorsTest, TheNextUpdateAnnouncesThePlayersStillThere)
{
    for (int i = 0; i < 3; ++i)
        manager->AddPlayer(&clients[i], nullptr, false, false);
    Player* second = manager->FindPlayer(&clients[1]);
    Player* third = manager->FindPlayer(&clients[2]);
    manager->RemovePlayer(&clients[0]);
    // Drops what the removal itself broadcast, so that only the update's events are examined.
    recorder->seen.clear();
    manager->Update(0.1f);
    std::vector<const void*> spawned;
    for (const Seen& s : recorder->seen)
        if (s.kind == AI_EVENT_PLAYER_SPAWNED)
            spawned.push_back(s.first);
    // The player removed before the update is missing, and the others come in the order they were
    // added. The casts to Object are needed because the events carry Object pointers, and a base
    // class may lie at another address than the Player itself.
    EXPECT_EQ(spawned, (std::vector<const void*>{static_cast<Object*>(second), static_cast<Object*>(third)}));
    recorder->seen.clear();
    manager->Update(0.1f);
    for (const Seen& s : recorder->seen)
        EXPECT_NE(s.kind, AI_EVENT_PLAYER_SPAWNED) << "once";

    // Subordinate orders need the zone forms' consent, and none without the manager's switch.
    Actor* actor = MakeActor(clients[3]);
    ASSERT_NE(actor, nullptr);
    // Clears just this one bit and keeps the manager's other switches as they were.
    manager->SetFlags(manager->GetFlags() & ~Manager::F_SUBORDINATE_ORDERS);
    EXPECT_FALSE(manager->CanOrderSubordinate(&clients[3]));
    EXPECT_FALSE(manager->CanOrderSubordinate(&clients[4]));
    // -1 is the answer for a task that cannot be found, both for a character with an actor and for
    // one without.
    EXPECT_EQ(manager->FindTask(&clients[3], "TASK_IDLE"), -1);
    EXPECT_EQ(manager->FindTask(&clients[4], "TASK_IDLE"), -1);
}

// The level counts a character as a civilian when his actor's form carries the zones' mark.
TEST_F(ManagerActorsTest, ACharacterIsACivilianByHisActorsForm)
{
    // Form 0 is "plain" and form 1 is "civil"; only the second gets the mark. The actor is given
    // forms by looked-up identifier, so the test does not depend on how identifiers are numbered.
    testkit::ZoneTree tree({}, {"plain", "civil"});
    tree.Form(1)->NewKey("ScoreCivilian")->AddBool(true);
    ZoneManager& zones = testkit::ConfigureZones(*manager, tree.root);
    Actor* actor = MakeActor(clients[3]);
    ASSERT_NE(actor, nullptr);
    EXPECT_FALSE(manager->IsCivilian(&clients[3])) << "no form";
    actor->SetForm(zones.GetFormId("plain"));
    EXPECT_FALSE(manager->IsCivilian(&clients[3]));
    actor->SetForm(zones.GetFormId("civil"));
    EXPECT_TRUE(manager->IsCivilian(&clients[3]));
    EXPECT_FALSE(manager->IsCivilian(&clients[4])) << "no actor";
}

TEST_F(ManagerActorsTest, RemovingTheActivePlayerSwitchesToNoneFirst)
{
    manager->AddPlayer(&clients[0], nullptr, false, false);
    Player* player = manager->FindPlayer(&clients[0]);
    manager->SetActivePlayer(&clients[0]);
    EXPECT_EQ(manager->GetActivePlayer(), player);
    recorder->seen.clear();
    manager->SetActivePlayer(&clients[0]);
    EXPECT_TRUE(recorder->seen.empty()) << "the same player again raises nothing";

    manager->RemovePlayer(&clients[0]);
    EXPECT_EQ(manager->GetActivePlayer(), nullptr);
    // Exactly three events in a fixed order: first the switch to no active player, then the
    // removal, then the destruction of the object. Listeners thus let go of the active player
    // while he still exists.
    ASSERT_EQ(recorder->seen.size(), 3u);
    EXPECT_EQ(recorder->seen[0].kind, AI_EVENT_ACTIVE_PLAYER);
    EXPECT_EQ(recorder->seen[0].first, nullptr);
    EXPECT_EQ(recorder->seen[0].second, nullptr);
    EXPECT_EQ(recorder->seen[1].kind, AI_EVENT_PLAYER_REMOVED);
    // The player has been removed by now; his pointer serves only as an address to compare.
    EXPECT_EQ(recorder->seen[1].first, static_cast<Object*>(player));
    EXPECT_EQ(recorder->seen[2].kind, AI_EVENT_OBJECT_DESTROYED);
    EXPECT_EQ(manager->GetNumPlayers(), 0u);
}

TEST_F(ManagerActorsTest, TheFrameHandsTheHudHowWellTheControlledPlayerIsHidden)
{
    // The indicator goes to the level, and the manager has one only after the start.
    Start();
    manager->AddPlayer(&clients[0], nullptr, false, false);
    Player* player = manager->FindPlayer(&clients[0]);
    manager->Update(0.1f);
    EXPECT_TRUE(level.forms.empty()) << "no player under control";

    manager->SetActivePlayer(&clients[0]);
    // Compares with the player's own visibility, not with the value set, because only the two ends
    // are fixed: seen 0 must give 1 on the indicator, and seen 1 must give 0.
    for (const float seen : {0.0f, 0.3f, 1.0f})
    {
        player->SetVisionResult(seen);
        manager->Update(0.1f);
        ASSERT_FALSE(level.forms.empty());
        EXPECT_NEAR(level.forms.back(), 1.0f - player->GetVisibility(), 1e-6f) << seen;
    }
    EXPECT_NEAR(level.forms.front(), 1.0f, 1e-6f) << "unseen: fully hidden";
    EXPECT_NEAR(level.forms.back(), 0.0f, 1e-6f) << "fully seen";
}

// The AI pass runs each player's own step: an expiring decamouflage action ends there.
TEST_F(ManagerActorsTest, TheAIPassRunsThePlayersStep)
{
    manager->AddPlayer(&clients[0], nullptr, false, false);
    Player* player = manager->FindPlayer(&clients[0]);
    DC_Info info;
    info.dwId = 7;
    info.dwFlags = DC_Info::F_EXPIRES;
    // Started at 10 with one second to run, the action ends at 11. The pass at 10.5 must keep it
    // and the one at 11.5 must end it.
    info.fTime = 1.0f;
    player->StartDecamouflageAction(info);
    ASSERT_EQ(player->GetNumActions(), 1);
    // The expiry follows the AI clock and not the step passed to UpdateAsync: two steps of 0.1
    // would never add up to the action's second.
    SetAITime(10.5f);
    manager->UpdateAsync(0.1f);
    EXPECT_EQ(player->GetNumActions(), 1) << "not yet over";
    SetAITime(11.5f);
    manager->UpdateAsync(0.1f);
    EXPECT_EQ(player->GetNumActions(), 0);
}

TEST_F(ManagerActorsTest, ALetGoClimberStaysPendingUntilHeLetsGoOfTheObject)
{
    ASSERT_NO_FATAL_FAILURE(AddTwoPlayersWithActors());
    Actor* first = manager->GetPlayerActor(0);
    manager->SetActivePlayer(&clients[0]);
    EXPECT_TRUE(first->IsSwitchedOff()) << "the user controls him";

    // Set before the switch, because the manager asks for the character's hold when it lets him
    // go. Had he been free at that moment, he would have returned to the AI without waiting.
    manager->climbing = true;
    manager->SetActivePlayer(&clients[1]);
    ASSERT_EQ(manager->NumPendingActors(), 1u);
    EXPECT_EQ(manager->GetPendingActor(0), first);
    // Several updates, to show that waiting has no limit in frames and ends only with the hold.
    for (int frame = 0; frame < 3; ++frame)
        manager->UpdatePendingActors();
    EXPECT_EQ(manager->NumPendingActors(), 1u);
    EXPECT_TRUE(first->IsSwitchedOff());

    manager->climbing = false;
    manager->UpdatePendingActors();
    EXPECT_EQ(manager->NumPendingActors(), 0u);
    EXPECT_FALSE(first->IsSwitchedOff()) << "back with the AI";
    EXPECT_TRUE(manager->GetPlayerActor(1)->IsSwitchedOff());

    // Back to the first: his actor leaves the pending list if it is there, and the second waits.
    manager->climbing = true;
    manager->SetActivePlayer(&clients[0]);
    // One entry and not two: the character taken back under control must not also wait to be
    // handed to the AI.
    EXPECT_EQ(manager->NumPendingActors(), 1u);
    EXPECT_EQ(manager->GetPendingActor(0), manager->GetPlayerActor(1));
}

// An actor whose "TASK_EMPTY" condition names a task waits in it while he is kept pending, and
// leaves it once he is let go.
TEST_F(ManagerActorsTest, AKeptBackActorWaitsInHisEmptyTaskAndLeavesItWhenLetGo)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(AddTwoPlayersWithActors());
    Actor* first = manager->GetPlayerActor(0);
    EXPECT_EQ(first->GetEmptyTask(), -1) << "no condition";
    // A condition naming an unknown task counts the same as no condition, so a mistyped name in
    // the data leaves the actor without an empty task.
    first->GetConditions()->SetString("TASK_EMPTY", VESK_INVALID, "NO_SUCH_TASK");
    EXPECT_EQ(first->GetEmptyTask(), -1) << "no such declaration";
    first->GetConditions()->SetString("TASK_EMPTY", VESK_INVALID, "TASK_IDLE");
    const int32_t empty = first->GetEmptyTask();
    ASSERT_GE(empty, 0);
    ASSERT_EQ(empty, first->FindTask("TASK_IDLE"));
    // Kept to recognise the task later by its declaration, since the running task is a separate
    // object.
    const TaskDeclaration* idle = first->GetTaskSystem()->GetDeclaration(empty);

    manager->SetActivePlayer(&clients[0]);
    manager->climbing = true;
    manager->SetActivePlayer(&clients[1]);
    ASSERT_EQ(manager->NumPendingActors(), 1u);
    // The task begun by the switch becomes the current one in the actor's step, so the step has to
    // run before the current task is looked at.
    first->PostStep();
    ASSERT_NE(first->GetCurrentTask(), nullptr);
    EXPECT_EQ(first->GetCurrentTask()->GetDeclaration(), idle) << "he waits in his empty task";
    // The depth of the schedule gives away a second start: if each pending update began the empty
    // task anew, the number would grow.
    const uint32_t depth = first->GetTaskSchedule()->GetNumTasks();
    manager->UpdatePendingActors();
    first->PostStep();
    EXPECT_EQ(manager->NumPendingActors(), 1u);
    EXPECT_EQ(first->GetTaskSchedule()->GetNumTasks(), depth) << "started once";

    manager->climbing = false;
    manager->UpdatePendingActors();
    EXPECT_EQ(manager->NumPendingActors(), 0u);
    EXPECT_FALSE(first->IsSwitchedOff());
    first->PostStep();
    ITask* now = first->GetCurrentTask();
    // What follows the empty task is left open. He may have no task or another one, as long as it
    // is not the one he waited in.
    EXPECT_TRUE(now == nullptr || now->GetDeclaration() != idle) << "the empty task ends";
}

// A let-go carrier waits while he idles; one already busy with a task of his own is let go at
// once, body or no body.
TEST_F(ManagerActorsTest, ALetGoCarrierWaitsOnlyWhileHeIdles)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(AddTwoPlayersWithActors());
    Actor* first = manager->GetPlayerActor(0);
    manager->SetActivePlayer(&clients[0]);
    manager->carrying = true;
    manager->SetActivePlayer(&clients[1]);
    ASSERT_EQ(manager->NumPendingActors(), 1u);
    first->PostStep();
    for (int frame = 0; frame < 3; ++frame)
        manager->UpdatePendingActors();
    EXPECT_EQ(manager->NumPendingActors(), 1u) << "an idle carrier waits";
    EXPECT_TRUE(first->IsSwitchedOff());

    // Any task run this way makes him busy, even the one named TASK_IDLE. The carrying switch
    // stays on, so it is the task alone that releases him in the next update.
    ASSERT_NE(first->RunTask("TASK_IDLE", nullptr), nullptr);
    first->PostStep();
    ASSERT_NE(first->GetCurrentTask(), nullptr);
    manager->UpdatePendingActors();
    EXPECT_EQ(manager->NumPendingActors(), 0u) << "a busy carrier is let go";
    EXPECT_FALSE(first->IsSwitchedOff());
}

// Whichever register holds the empty task's declaration, the first included, the kept-back
// actor waits in it.
TEST_F(ManagerActorsTest, TheEmptyTaskMayLieInTheFirstRegister)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(AddTwoPlayersWithActors());
    Actor* first = manager->GetPlayerActor(0);
    const ITaskSystem* tasks = first->GetTaskSystem();
    const TaskDeclaration* head = nullptr;
    // Searches by register and not by position, since the order of the declarations need not be
    // that of their registers.
    for (uint32_t i = 0; i < tasks->GetNumDeclarations(); ++i)
        if (tasks->GetDeclarationAt(i)->GetTaskReg() == 0)
            head = tasks->GetDeclarationAt(i);
    ASSERT_NE(head, nullptr) << "a declaration in register 0";
    first->GetConditions()->SetString("TASK_EMPTY", VESK_INVALID, head->m_Name.Get());
    // Zero is a valid result and -1 means none. A test for a value above zero would treat this
    // actor as having no empty task.
    ASSERT_EQ(first->GetEmptyTask(), 0);

    manager->SetActivePlayer(&clients[0]);
    manager->climbing = true;
    manager->SetActivePlayer(&clients[1]);
    first->PostStep();
    ASSERT_NE(first->GetCurrentTask(), nullptr);
    EXPECT_EQ(first->GetCurrentTask()->GetDeclaration(), head);
}

TEST(ManagerBodies, NoticeRulesByAgeRoomAndDistance)
{
    using N = Manager::BodyNotice;
    // The two distances at the end are to the body and to its record. Fields not set here, such as
    // hasObserver, keep their defaults.
    auto make = [](float age, uint32_t flags, bool byActor, bool alarmed, bool sameRoom, float d1, float d2)
    {
        N n;
        n.age = age;
        n.flags = flags;
        n.byActor = byActor;
        n.actorAlarmed = alarmed;
        n.sameRoom = sameRoom;
        n.toBody = d1;
        n.toRecord = d2;
        return n;
    };
    // The rows come in pairs around a limit. In the same room a distance of 99 counts and 100 does
    // not; a player notices at 19 seconds but not at 20, while an actor still does at 50. In
    // separate rooms 30 seconds is too old, unless the record is near, where 25 away is enough
    // even at 59.
    struct Case
    {
        const char* what;
        N notice;
        bool noticed;
    } cases[] = {
        {"fresh, anyone", make(0.5f, 0, false, false, false, 1000, 1000), true},
        {"never noticed", make(0.5f, 0x1, false, false, false, 0, 0), false},
        {"2 s, alarmed actor", make(2.0f, 0, true, true, false, 1000, 1000), true},
        {"2 s, calm actor", make(2.0f, 0, true, false, false, 1000, 1000), false},
        {"2 s, player, no 0x2", make(2.0f, 0, false, false, true, 10, 10), false},
        {"room, 99 away, 19 s", make(19.0f, 0x2, false, false, true, 99, 500), true},
        {"room, 99 away, 20 s", make(20.0f, 0x2, false, false, true, 99, 500), false},
        {"room, actor, 50 s", make(50.0f, 0x2, true, false, true, 99, 500), true},
        {"room, 100 away", make(5.0f, 0x2, true, false, true, 100, 0), false},
        {"rooms apart, 0.4167", make(10.0f, 0x2, false, false, false, 75, 100), true},
        {"rooms apart, 30 s", make(30.0f, 0x2, false, false, false, 75, 100), false},
        {"rooms apart, record near", make(59.0f, 0x2, false, false, false, 500, 25), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Manager::IsBodyNoticedBy(c.notice), c.noticed) << c.what;
    // The rows above keep the default for hasObserver, so this is the one notice without an
    // observer. Being in the same room at a distance of 1 does not help it.
    N noObserver = make(30.0f, 0x2, false, false, true, 1, 1);
    noObserver.hasObserver = false;
    EXPECT_FALSE(Manager::IsBodyNoticedBy(noObserver));
}

TEST_F(ManagerActorsTest, BodiesWithoutARecordAreNeitherNoticedNorHidden)
{
    objects.push_back(std::make_unique<Object>(Object::OBJECT_TYPE_BODY, &clients[0], manager.get()));
    Object* body = objects.back().get();
    EXPECT_FALSE(manager->IsBodyNoticed(body, nullptr)) << "no dead-body record";
    // Lives on the stack, while the object it is attached to lasts until TearDown. It is therefore
    // detached again below, before the function goes on and ends.
    DeadBodyInfo record(&clients[0]);
    body->SetDeadBodyObject(&record);
    EXPECT_FALSE(manager->IsBodyNoticed(body, nullptr)) << "its clock never started";
    record.timer.Start();
    // Half a second after the record's clock started, which is the fresh case of the notice rules:
    // even without an observer the body counts as noticed.
    SetAITime(10.5f);
    EXPECT_TRUE(manager->IsBodyNoticed(body, nullptr));
    record.flags = 0x1;
    EXPECT_FALSE(manager->IsBodyNoticed(body, nullptr));
    body->SetDeadBodyObject(nullptr);

    ObjectsManager* bodies = manager->GetComponent<ObjectsManager>();
    // Without a record a body is in plain view: not hidden, with a visibility of 1.
    EXPECT_FALSE(manager->IsBodyHidden(&clients[1]));
    EXPECT_FLOAT_EQ(manager->GetBodyVisibility(&clients[1]), 1.0f);
    DeadBodyInfo* dead = bodies->AddDeadBody(&clients[1]);
    ASSERT_NE(dead, nullptr);
    dead->light = manager->GetBodyHiddenThreshold();
    // The comparison is strict, so light equal to the threshold still shows the body.
    EXPECT_FALSE(manager->IsBodyHidden(&clients[1])) << "exactly the threshold";
    dead->light = 0.05f;
    EXPECT_TRUE(manager->IsBodyHidden(&clients[1]));
    EXPECT_FLOAT_EQ(manager->GetBodyVisibility(&clients[1]), 0.05f);
    dead->light = 1.0f;
    // With full light the body would be visible, so the flag alone must be enough to hide it.
    dead->flags |= DeadBodyInfo::F_HIDDEN;
    EXPECT_TRUE(manager->IsBodyHidden(&clients[1]));
}

// What the game posts when a character goes down: his death (49, for an AI actor only), then his
// body (17); then the carrier's body messages (113).
TEST_F(ManagerActorsTest, EveryDownedCharactersBodyHasItsRecordWhicheverComesFirst)
{
    Start();
    ObjectsManager& bodies = *manager->GetComponent<ObjectsManager>();
    // Looks the object up anew on each use, because it may not exist until the messages have been
    // dispatched.
    const auto body = [&](BaseCombatActor& c) { return bodies.FindObjectByEntity(&c); };
    const auto appear = [&](BaseCombatActor& c)
    { return manager->PostMessage(MSG_APPEAR_ENTITY, &c, reinterpret_cast<const void*>(uintptr_t(1))); };
    // The last argument carries a yes or no and not an address: any use of it may only ask whether
    // it is null.
    const auto hide = [&](BaseCombatActor& c, bool on)
    { return manager->PostMessage(MSG_HIDE_BODY, &c, on ? reinterpret_cast<const void*>(1) : nullptr); };

    // A character the AI has no actor for (one a level routine made): his death reaches no
    // actor, and his body's coming is what the AI learns of it.
    EXPECT_FALSE(manager->PostMessage(MSG_ACTOR_KILLED, &clients[2], nullptr)) << "no actor to tell";
    ASSERT_TRUE(appear(clients[2]));
    manager->DispatchMessages();
    ASSERT_NE(body(clients[2]), nullptr);
    const DeadBodyInfo* record = body(clients[2])->GetDeadBodyObject();
    ASSERT_NE(record, nullptr);
    // The object and the list of dead bodies must share one record. With two, a change made
    // through one would be missed by those who read the other.
    EXPECT_EQ(record, bodies.FindDeadBody(&clients[2]));
    EXPECT_TRUE(record->timer.IsActive()) << "he died as his body came";
    EXPECT_EQ(record->index, -1) << "no form known";
    EXPECT_EQ(record->word, 0u) << "no properties mask";
    // Lifted and put down again, hidden.
    ASSERT_TRUE(hide(clients[2], false));
    // Both messages wait for the same dispatch and must be handled in the order posted; the other
    // way round the body would end up not hidden.
    ASSERT_TRUE(hide(clients[2], true));
    manager->DispatchMessages();
    EXPECT_NE(record->flags & DeadBodyInfo::F_HIDDEN, 0u);
    // An actor lent to him afterwards, killed: his death fills the same record.
    Actor* lent = MakeActor(clients[2]);
    ASSERT_NE(lent, nullptr);
    ASSERT_TRUE(manager->PostMessage(MSG_ACTOR_KILLED, &clients[2], nullptr));
    manager->DispatchMessages();
    EXPECT_NE(lent->GetActorFlags() & Actor::F_KILLED, 0u);
    EXPECT_EQ(bodies.FindDeadBody(&clients[2]), record);
    // Together with the unchanged pointer this shows that the death reused the record. A second
    // one for the same character would leave the object pointing at the older.
    EXPECT_EQ(bodies.GetNumDeadBodies(), 1u);

    // An actor whose body is told before his death: the record his death makes is the body's.
    Actor* guard = MakeActor(clients[0]);
    ASSERT_NE(guard, nullptr);
    ASSERT_TRUE(appear(clients[0]));
    manager->DispatchMessages();
    // With a living actor the body message alone makes no record, since his death message will.
    // Only a character without an actor gets one here.
    EXPECT_EQ(body(clients[0])->GetDeadBodyObject(), nullptr) << "alive: his death is still to come";
    ASSERT_TRUE(manager->PostMessage(MSG_ACTOR_KILLED, &clients[0], nullptr));
    // Posted behind the death and before any dispatch: the record to be marked does not exist
    // until the death has been handled.
    ASSERT_TRUE(hide(clients[0], true));
    manager->DispatchMessages();
    ASSERT_NE(bodies.FindDeadBody(&clients[0]), nullptr);
    EXPECT_EQ(body(clients[0])->GetDeadBodyObject(), bodies.FindDeadBody(&clients[0]));
    EXPECT_NE(bodies.FindDeadBody(&clients[0])->flags & DeadBodyInfo::F_HIDDEN, 0u);

    // A player's character keeps his player: his body makes no record.
    manager->AddPlayer(&clients[3], nullptr, false, false);
    ASSERT_TRUE(appear(clients[3]));
    manager->DispatchMessages();
    EXPECT_EQ(bodies.FindDeadBody(&clients[3]), nullptr);
    EXPECT_FALSE(Logged("dropped: a body without its record"));
}

TEST_F(ManagerActorsTest, AlertGroupsRaiseSetExpireAndCanBeDisabled)
{
    Start();
    Actor* guard = MakeActor(clients[0]);
    ASSERT_NE(guard, nullptr);
    ASSERT_EQ(guard->GetAlertGroup(), 0u);
    // Creating the actor may already have raised events, so the test counts from here.
    const uint32_t events = guard->NumEvents();

    manager->SetAlertGroup(255, true, 1.0f);
    manager->RaiseAlertGroup(300, 1);
    EXPECT_TRUE(Logged("WARNING: Alert group 255 refused: groups are 0 to 254"));
    EXPECT_TRUE(Logged("WARNING: Alert group 300 refused"));

    // Group 0 is the guard's own, so he hears of it at once. A duration of 0 means that the alert
    // stays on until it is changed.
    manager->SetAlertGroup(0, true, 0.0f);
    ASSERT_EQ(guard->NumEvents(), events + 1);
    EXPECT_EQ(guard->GetEvent(events).kind, Actor::EVENT_GLOBAL_ALERT);
    EXPECT_EQ(guard->GetEvent(events).value, 1);
    EXPECT_FALSE(manager->GetAlertTimer(0)->IsActive()) << "no duration, no expiry";
    // Set at 10 for 5 seconds, so it is due at 15. The check at 14 finds nothing and the one at
    // 15.5 reports it.
    manager->SetAlertGroup(2, true, 5.0f);
    EXPECT_TRUE(manager->GetAlertTimer(2)->IsActive());

    SetAITime(14.0f);
    manager->ExpireAlertGroups();
    EXPECT_TRUE(level.actions.empty());
    SetAITime(15.5f);
    manager->ExpireAlertGroups();
    ASSERT_EQ(level.actions.size(), 1u);
    // Kind 3 reports an expired group, and kind 2 further down asks for a group to be raised.
    // Setting a group directly gives the level no action, which is why the list was empty until
    // now.
    EXPECT_EQ(level.actions[0].kind, 3);
    EXPECT_EQ(level.actions[0].group, 2u);
    EXPECT_FALSE(manager->GetAlertTimer(2)->IsActive());
    EXPECT_TRUE(manager->IsAlertGroupOn(2)) << "the level script clears it";

    // A group stays on after its time has run out, so raising it again asks nothing of the level.
    manager->RaiseAlertGroup(2, 7);
    EXPECT_EQ(level.actions.size(), 1u) << "already on";
    manager->RaiseAlertGroup(3, 7);
    ASSERT_EQ(level.actions.size(), 2u);
    EXPECT_EQ(level.actions[1].kind, 2);
    EXPECT_EQ(level.actions[1].caller, 7u);

    // While disabled, every group asked about reads as off, and the guard is told so with the
    // value 0. A raise in this state is dropped and not kept for later: after enabling, the same
    // group has to be raised again.
    manager->SetAlertsDisabled(true);
    EXPECT_FALSE(manager->IsAlertGroupOn(0));
    EXPECT_FALSE(manager->IsAlertGroupOn(2));
    EXPECT_EQ(guard->GetEvent(guard->NumEvents() - 1).value, 0);
    manager->RaiseAlertGroup(4, 7);
    EXPECT_EQ(level.actions.size(), 2u);
    manager->SetAlertsDisabled(false);
    manager->RaiseAlertGroup(4, 7);
    EXPECT_EQ(level.actions.size(), 3u);
}

// The components step before the frame's shots are looked at (the space index they read is then
// the frame's own); the pass ends with none left.
TEST_F(ManagerActorsTest, TheAIPassLooksAtTheShotsAfterTheComponents)
{
    const Vector3 at(10.0f, 0.0f, 10.0f);
    manager->AddBulletEffect(BulletEffectInfo::FromPoints(at, at + Vector3(0.0f, 0.0f, 50.0f)));
    manager->UpdateAsync(0.1f);
    // The component ran once and found the shot still waiting. An empty list would mean it was not
    // stepped, and a 0 that the shots had been handled too early.
    EXPECT_EQ(recorder->shotsAtComponents, std::vector<uint32_t>{1u});
    EXPECT_EQ(manager->NumBulletEffects(), 0u);
}

TEST_F(ManagerActorsTest, BulletEffectsAndSoundsAreCheckedAndEmptied)
{
    const Vector3 at(10.0f, 0.0f, 10.0f);
    // Start and end are the same, so there is no direction to derive from them. The effect is
    // still queued and counted, and processing must get through it.
    manager->AddBulletEffect(BulletEffectInfo::FromPoints(at, at)); // shorter than 1e-6
    manager->AddBulletEffect(BulletEffectInfo::FromPoints(at, at + Vector3(0.0f, 0.0f, 50.0f)));
    EXPECT_EQ(manager->NumBulletEffects(), 2u);
    manager->ProcessBulletEffects();
    EXPECT_EQ(manager->NumBulletEffects(), 0u);

    SoundEventInfo info;
    info.flags = SoundEventInfo::F_DEFAULT_RADIUS;
    // The values on either side of the valid range 0 to 3. With the default-radius flag the radius
    // comes from this value and not from the 10 passed in, so a bad one is refused.
    for (int32_t cond : {-1, 4})
    {
        info.cond = cond;
        manager->AddSoundEventEx(at, 10.0f, 3, &info);
    }
    EXPECT_EQ(CountLogged("WARNING: Sound event of type 3 refused: radius"), 2u);
    info.cond = 3;
    manager->AddSoundEventEx(at, 10.0f, 3, &info);
    // A radius of -1 is accepted and leaves the count at 2, while 0 below is refused. The check
    // must therefore not be simplified to one for radii of zero or less.
    manager->AddSoundEvent(at, -1.0f, 3);
    EXPECT_EQ(CountLogged("WARNING: Sound event of type 3 refused"), 2u);
    manager->AddSoundEvent(at, 0.0f, 3);
    EXPECT_EQ(CountLogged("WARNING: Sound event of type 3 refused"), 3u);
}

} // namespace
} // namespace Vesk::kavrel::ai
