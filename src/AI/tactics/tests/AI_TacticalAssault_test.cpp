// The tactical level's group assaults and cinematographic event binders on real guards with
// combat tasks of their own: who joins, who commands, what stops an order, the cool-down; bound
// names, the tasks asked, the binders' storage and their saved record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using EI = EnemyInformation;
using testkit::EnemyTest;

// A combat task as the assault and the binders see it: its state, the states it has, the
// requests it got, the object it holds and the moment it plays.
class CombatTask : public IDifficultTask
{
public:
    CombatTask(Actor* parent, TaskDeclaration* declaration) : IDifficultTask(parent, declaration) {}
    // Give makes the task with new and keeps no owner for it, so the object frees itself here when
    // it is deleted through the task interface.
    void DeleteThis() override { delete this; }
    const char* GetCurrentStateName() override { return state.c_str(); }
    bool CanEnterStateByName(const char* name) override { return states.count(name) != 0; }
    // Only records the request and leaves state as it was. An ordered guard therefore still reads
    // as waiting and can be ordered again, which the cool-down test needs to count a second order.
    void ChangeState(const char* name, float delay) override { requests.push_back({name, delay}); }
    // The anchor passed in is ignored here and in IsHoldingAnchor. Two separate flags answer, so a
    // case can hold an object without being at a fire point, and the reverse.
    bool IsUsingAnchor(const BaseAnchor*) override { return holds; }
    bool IsHoldingAnchor(const BaseAnchor*) override { return holdsFirePoint; }
    float GetAnchorTime() override { return heldFor; }
    // Comparing with a std::string compares the text, case included, not the pointers. A name that
    // differs gets 0, which lets the search go on to the next task.
    int32_t QueryCommand(const char* name, int32_t, int32_t) override { return name == moment ? answer : 0; }

    struct Request
    {
        std::string state;
        float delay;
        // Lets whole request lists be compared with EXPECT_EQ. The delay is compared exactly,
        // which works for 0 and 1.5 because both have exact float values.
        bool operator==(const Request&) const = default;
    };
    std::string state = "STATE_WAIT";
    std::set<std::string> states = {"STATE_ASSAULT", "STATE_ASSAULT_AROUND", "STATE_ASSAULT_COMMAND"};
    std::vector<Request> requests;
    bool holds = false;
    bool holdsFirePoint = false;
    float heldFor = 0.0f;
    std::string moment;
    int32_t answer = 1;
};

// Reaches the distances to the target and the state word the NPC keeps.
struct NpcState : BaseNPC
{
    // C++ lets a derived class form a pointer to a protected member only through its own name. The
    // pointer still has BaseNPC's type, so it can be applied to guards that are not NpcState
    // objects.
    static float BaseNPC::*Straight() { return &NpcState::m_EnemyDistance; }
    static float BaseNPC::*Path() { return &NpcState::m_EnemyPathDistance; }
    static BaseActorState BaseNPC::*State() { return &NpcState::m_BaseActorState; }
};

// Builds on the guards, records, player and manager of EnemyTest and adds a third guard. One index
// means the same guard in all, recs and tasks, so the three arrays must be filled together.
class AssaultTest : public EnemyTest
{
public:
    static constexpr int N = 3;

    void SetUp() override
    {
        EnemyTest::SetUp();
        combat = TaskDeclaration::New();
        // The flag is what separates the two declarations: a task made with idle on top of the
        // schedule drops its guard from the assault.
        combat->m_Flags = TaskDeclaration::F_COMBAT;
        idle = TaskDeclaration::New();
        all[0] = guards[0];
        all[1] = guards[1];
        IActor* made = manager->CreateActor(&third, nullptr);
        third.m_AIActor = made;
        all[2] = dynamic_cast<Actor*>(made);
        // A fatal check, because Ready uses every entry of all and recs without testing for null.
        ASSERT_NE(all[2], nullptr);
        recs[0] = records[0];
        recs[1] = records[1];
        recs[2] = enemyinfo::LearnOfPlayer(all[2], player);
        ASSERT_NE(recs[2], nullptr);
        Ready();
    }
    // Three ready guards in a row, 40 apart, all hearing each other, none animating, each with a
    // fresh combat task in a waiting state, 20 s after they lost sight of the player.
    void Ready()
    {
        // With the player 100 in front of guard 0, the guards at x = 0, 40 and 80 stand about 100,
        // 108 and 128 away. Guard 0 is nearest unless a test moves someone.
        Place(player, Vector3(0.0f, 0.0f, -100.0f), -1);
        for (int i = 0; i < N; ++i)
        {
            Place(all[i], Vector3(40.0f * float(i), 0.0f, 0.0f), -1);
            (all[i]->*NpcState::State()).StateWord &= uint16_t(~BaseNPC::AS_IN_WORLD);
            // Every call adds one more task on top of those already scheduled. tasks[i] then
            // points to the newest, so requests left in older tasks do not count.
            tasks[i] = Give(all[i], combat);
            // The paths become 120, 130 and 140. The limits in the table build on the 120 of guard
            // 0: a path of 370 is exactly 250 longer and passes, 371 does not.
            Distances(i, 100.0f, 120.0f + 10.0f * float(i));
            // Gives back the record that the case without an enemy takes away, just as the next
            // line clears the F_SEE flag that another case sets.
            all[i]->SetCurrentEnemyRecord(recs[i]);
            recs[i]->ClearFlags(EI::F_SEE | EI::F_MISSED);
            recs[i]->SetMissed();
        }
        Group({0, 1, 2});
        // 20 s lies inside the span of 12.5 to 50 s in which a lost contact allows an assault, so
        // by default no guard fails on the age of its contact.
        Advance(20.0f);
    }
    // Guard i lost sight of the player that many seconds ago.
    void LostFor(int i, float seconds)
    {
        // The clock goes back, the loss is stamped and the clock returns, so no time passes
        // overall. The other guards' contacts keep their age, 20 s after Ready, and only guard i
        // changes.
        Advance(-seconds);
        recs[i]->SetMissed();
        Advance(seconds);
    }
    void TearDown() override
    {
        // The base class is torn down first, while the declarations that the tasks were made with
        // still exist.
        EnemyTest::TearDown();
        TaskDeclaration::Destroy(combat);
        TaskDeclaration::Destroy(idle);
    }
    TacticalLevel& Level() { return *manager->GetComponent<TacticalLevel>(); }
    CombatTask* Give(Actor* actor, TaskDeclaration* declaration)
    {
        auto* task = new CombatTask(actor, declaration);
        actor->GetTaskSchedule()->AddTask(0, task);
        // Makes the new task current at once. Without this step a test could still be asking the
        // task below it.
        actor->GetTaskSchedule()->ChangeTasks();
        return task;
    }
    void Distances(int i, float straight, float path)
    {
        // Writes the stored distances directly and moves nobody. They may differ from the
        // positions: after Ready all three have a straight distance of 100 though they stand in a
        // row.
        all[i]->*NpcState::Straight() = straight;
        all[i]->*NpcState::Path() = path;
    }
    // The guards listed hear each other (sound distance 50), in the order given.
    void Group(std::initializer_list<int> members)
    {
        // Clears every guard, also those not listed, so Group({}) leaves nobody hearing anyone and
        // Group({0, 1}) cuts off guard 2 in both directions.
        for (int i = 0; i < N; ++i)
            all[i]->GetTacticalData()->Clear();
        for (int a : members)
            for (int b : members)
                if (a != b)
                    all[a]->GetTacticalData()->AddNeighbour(all[b], 50.0f);
    }
    // Only looks for a group and gives no orders. Whether one was found goes to the member found,
    // which holds the result of the latest call, so call this before reading it.
    std::vector<Actor*> Found()
    {
        TacticalLevel::AssaultGroup group;
        found = Level().FindAssaultGroup(group);
        return std::vector<Actor*>(group.Begin(), group.End());
    }
    using Requests = std::vector<CombatTask::Request>;

    TaskDeclaration* combat = nullptr;
    TaskDeclaration* idle = nullptr;
    BaseCombatActor third;
    Actor* all[N] = {};
    EnemyInformation* recs[N] = {};
    CombatTask* tasks[N] = {};
    bool found = false;
};

TEST_F(AssaultTest, ThreeReadyGuardsFollowTheNearestAsCommander)
{
    // Guard 1 stands nearest to the player; the others take their states by their index.
    Place(all[1], Vector3(40.0f, 0.0f, -30.0f), -1);
    // Guard 1 is now about 81 from the player, against 100 for guard 0. The commander is asked at
    // once and the others 1.5 s later. Indices 0 and 2 both go round, while in the next two tests
    // index 1 attacks straight on.
    Level().UpdateAssault();
    EXPECT_EQ(tasks[1]->requests, (Requests{{"STATE_ASSAULT_COMMAND", 0.0f}}));
    EXPECT_EQ(tasks[0]->requests, (Requests{{"STATE_ASSAULT_AROUND", 1.5f}}));
    EXPECT_EQ(tasks[2]->requests, (Requests{{"STATE_ASSAULT_AROUND", 1.5f}}));
    EXPECT_TRUE(Logged("AI: assault of 3 guards commanded by"));
    EXPECT_FLOAT_EQ(Level().GetAssaultCoolDown().GetLimit(), 5.0f);
}

TEST_F(AssaultTest, AnAnimatedMemberCommandsBeforeNearerOnes)
{
    (all[2]->*NpcState::State()).StateWord |= BaseNPC::AS_IN_WORLD;
    // Ready cleared this bit on all three guards, so it alone decides here: guard 2 is the
    // farthest, at about 128, and still commands.
    Level().UpdateAssault();
    EXPECT_EQ(tasks[2]->requests, (Requests{{"STATE_ASSAULT_COMMAND", 0.0f}}));
    EXPECT_EQ(tasks[0]->requests, (Requests{{"STATE_ASSAULT_AROUND", 1.5f}}));
    EXPECT_EQ(tasks[1]->requests, (Requests{{"STATE_ASSAULT", 1.5f}}));
}

TEST_F(AssaultTest, TwoReadyGuardsGoRoundAndAttackWithoutCommander)
{
    tasks[2]->state = "STATE_RUN";
    // With only two members nobody gets the command state, not even guard 0, which is nearest.
    Level().UpdateAssault();
    EXPECT_EQ(tasks[0]->requests, (Requests{{"STATE_ASSAULT_AROUND", 1.5f}}));
    EXPECT_EQ(tasks[1]->requests, (Requests{{"STATE_ASSAULT", 1.5f}}));
    EXPECT_TRUE(tasks[2]->requests.empty());
}

TEST_F(AssaultTest, WhoJoinsAndWhatStopsTheOrder)
{
    // NONE means that there is no order at all, PAIR_01 that guard 2 alone is left out, and ALL
    // that it still joins. A failing condition either drops one guard or stops the whole group,
    // and the table keeps the two apart.
    enum Expect
    {
        NONE,
        PAIR_01,
        ALL,
    };
    struct Case
    {
        const char* what;
        std::function<void(AssaultTest&)> change;
        Expect expect;
    } const cases[] = {
        {"all ready", [](AssaultTest&) {}, ALL},
        {"waiting states are compared without case",
         [](AssaultTest& t) { t.tasks[2]->state = "state_cover_wait"; }, ALL},
        {"not waiting", [](AssaultTest& t) { t.tasks[2]->state = "STATE_RUN"; }, PAIR_01},
        {"one candidate alone",
         [](AssaultTest& t)
         {
             // Guard 0 remains ready, but one guard does not make a group.
             t.tasks[1]->state = "STATE_RUN";
             t.tasks[2]->state = "STATE_RUN";
         },
         NONE},
        {"not waiting but at a fire point",
         [](AssaultTest& t)
         {
             t.tasks[2]->state = "STATE_RUN";
             t.tasks[2]->holdsFirePoint = true;
         },
         ALL},
        {"no assault state", [](AssaultTest& t) { t.tasks[2]->states.clear(); }, PAIR_01},
        {"not a combat task", [](AssaultTest& t) { t.Give(t.all[2], t.idle); }, PAIR_01},
        {"too far to be a candidate", [](AssaultTest& t) { t.Distances(2, 151.0f, 140.0f); }, PAIR_01},
        {"too far by path", [](AssaultTest& t) { t.Distances(2, 100.0f, 401.0f); }, PAIR_01},
        {"path distance at the limit", [](AssaultTest& t) { t.Distances(2, 100.0f, 370.0f); }, ALL},
        {"paths more than 250 apart", [](AssaultTest& t) { t.Distances(2, 100.0f, 371.0f); }, NONE},
        {"holds an object for 4 s",
         [](AssaultTest& t)
         {
             // Guard 1 is not just dropped: a hold shorter than 5 s stops the order for everyone,
             // although guards 0 and 2 are ready. The next case shows that exactly 5 s no longer
             // does.
             t.tasks[1]->holds = true;
             t.tasks[1]->heldFor = 4.9f;
         },
         NONE},
        {"holds an object for 5 s",
         [](AssaultTest& t)
         {
             t.tasks[1]->holds = true;
             t.tasks[1]->heldFor = 5.0f;
         },
         ALL},
        {"a contact younger than 12.5 s", [](AssaultTest& t) { t.LostFor(2, 12.4f); }, NONE},
        {"a contact of 12.5 s", [](AssaultTest& t) { t.LostFor(2, 12.5f); }, ALL},
        {"a contact of 50 s", [](AssaultTest& t) { t.LostFor(2, 50.0f); }, ALL},
        {"a contact older than 50 s", [](AssaultTest& t) { t.LostFor(2, 50.1f); }, PAIR_01},
        {"sees the player again", [](AssaultTest& t) { t.recs[2]->SetFlags(EI::F_SEE); }, PAIR_01},
        {"fights another player (none)", [](AssaultTest& t) { t.all[2]->SetCurrentEnemyRecord(nullptr); },
         PAIR_01},
        {"out of hearing",
         [](AssaultTest& t) {
             t.Group({0, 1});
         },
         PAIR_01},
        // Guard 2 moved off: 150 from guard 1 counts horizontally below a height of 30.
        {"150 apart", [](AssaultTest& t) { Place(t.all[2], Vector3(190.0f, 29.0f, 0.0f), -1); }, ALL},
        {"more than 150 apart", [](AssaultTest& t) { Place(t.all[2], Vector3(190.5f, 0.0f, 0.0f), -1); },
         PAIR_01},
        {"150 apart but 30 higher", [](AssaultTest& t) { Place(t.all[2], Vector3(190.0f, 30.0f, 0.0f), -1); },
         PAIR_01},
        // Only guard 0 hears guard 2.
        {"heard at 200",
         [](AssaultTest& t)
         {
             // Guard 2 is only in the list of guard 0, which is enough for it to join the group
             // that guard 0 forms. Its position is unchanged, so the sound distance alone is
             // tested, with 200 still accepted.
             t.Group({0, 1});
             t.all[0]->GetTacticalData()->AddNeighbour(t.all[2], 200.0f);
         },
         ALL},
        {"heard at 200.5",
         [](AssaultTest& t)
         {
             t.Group({0, 1});
             t.all[0]->GetTacticalData()->AddNeighbour(t.all[2], 200.5f);
         },
         PAIR_01},
    };
    for (const Case& c : cases)
    {
        // Undoes what the case before changed: places, distances, hearing, contacts and tasks. A
        // new case may only alter things that Ready sets again, or it would leak into the cases
        // after it.
        Ready();
        c.change(*this);
        const std::vector<Actor*> group = Found();
        switch (c.expect)
        {
        case NONE:
            EXPECT_FALSE(found) << c.what;
            break;
        case PAIR_01:
            EXPECT_TRUE(found) << c.what;
            // Compares the order as well as the members, since the index in the group chooses the
            // state each guard is asked for.
            EXPECT_EQ(group, (std::vector<Actor*>{all[0], all[1]})) << c.what;
            break;
        case ALL:
            EXPECT_TRUE(found) << c.what;
            EXPECT_EQ(group.size(), 3u) << c.what;
            break;
        }
    }
}

TEST_F(AssaultTest, ALostMemberIsReplacedByTheLast)
{
    // Guard 0 forms the group (0, 1, 2); guard 0 has lost the player for more than 50 s, so the
    // last member takes its place.
    LostFor(0, 60.0f);
    // The last member moves into the gap: 0, 1, 2 becomes 2, 1. Closing the gap by shifting would
    // give 1, 2, so the comparison in order tells the two apart.
    EXPECT_EQ(Found(), (std::vector<Actor*>{all[2], all[1]}));
    EXPECT_TRUE(found);
}

TEST_F(AssaultTest, TheLargestGroupWinsAndEqualOnesGoByTheOrderActorsWereMade)
{
    // Guard 1 hears both others, who do not hear each other: its group is the largest.
    Group({});
    // Guard 1 lists two neighbours and the others one each, so the possible groups have three, two
    // and two members.
    for (int other : {0, 2})
    {
        all[1]->GetTacticalData()->AddNeighbour(all[other], 50.0f);
        all[other]->GetTacticalData()->AddNeighbour(all[1], 50.0f);
    }
    std::vector<Actor*> group = Found();
    ASSERT_EQ(group.size(), 3u);
    EXPECT_EQ(group[0], all[1]);
    // Two groups of two (0 with 1, 1 with 2 from 2's side only): the first made forms it.
    Group({});
    all[0]->GetTacticalData()->AddNeighbour(all[1], 50.0f);
    all[2]->GetTacticalData()->AddNeighbour(all[1], 50.0f);
    group = Found();
    ASSERT_EQ(group.size(), 2u);
    // The expected winner is worked out from the serials, so the test does not assume that guard 0
    // was made before guard 2.
    const bool firstMade = all[0]->GetSerial() < all[2]->GetSerial();
    EXPECT_EQ(group[0], firstMade ? all[0] : all[2]);
}

TEST_F(AssaultTest, ChecksRunEveryTwoAndAHalfSecondsAndOrdersCoolDown)
{
    tasks[2]->state = "STATE_RUN";
    tasks[1]->state = "STATE_RUN";
    Level().UpdateAssault();
    // A check that finds nobody still starts the period for the next check, while the cool-down
    // waits for a real order.
    EXPECT_TRUE(Level().GetAssaultCheckTimer().IsActive());
    EXPECT_FALSE(Level().GetAssaultCoolDown().IsActive()) << "nobody was ready";
    tasks[1]->state = "STATE_WAIT";
    Advance(2.4f);
    Level().UpdateAssault();
    EXPECT_TRUE(tasks[0]->requests.empty()) << "within the period nothing is checked";
    // 2.6 s have now passed since the first check, just over the period of 2.5 s, and guard 1 is
    // waiting again, so the order goes out.
    Advance(0.2f);
    Level().UpdateAssault();
    EXPECT_EQ(tasks[0]->requests.size(), 1u);
    // Cooling down: no check for 5 s, however often the level steps.
    for (int i = 0; i < 5; ++i)
    {
        // Five steps of 0.99 s make 4.95 s. That is longer than the check period but short of the
        // 5 s cool-down, so it is the cool-down that holds the order back. The 0.1 s after the
        // loop passes it.
        Advance(0.99f);
        Level().UpdateAssault();
    }
    EXPECT_EQ(tasks[0]->requests.size(), 1u);
    Advance(0.1f);
    Level().UpdateAssault();
    EXPECT_EQ(tasks[0]->requests.size(), 2u);
}

TEST_F(AssaultTest, AnOrderDuringACoolDownAddsWhatWasLeft)
{
    Level().RestartAssaultCoolDown();
    EXPECT_FLOAT_EQ(Level().GetAssaultCoolDown().GetLimit(), 5.0f);
    Advance(3.0f);
    // After 3 s of the first 5 there are 2 s left, and these are added to the new 5, giving 7.
    Level().RestartAssaultCoolDown();
    EXPECT_FLOAT_EQ(Level().GetAssaultCoolDown().GetLimit(), 7.0f);
    Advance(7.5f);
    Level().RestartAssaultCoolDown();
    EXPECT_FLOAT_EQ(Level().GetAssaultCoolDown().GetLimit(), 5.0f) << "a cool-down that ran out adds nothing";
}

TEST_F(AssaultTest, ANeighbourAtAFirePointSetsTheGroupCondition)
{
    tasks[1]->holdsFirePoint = true;
    // The flag is read from what UpdateFlags worked out, so guard 1 must be at its fire point
    // before this call.
    all[0]->GetTacticalData()->UpdateFlags();
    EXPECT_NE(all[0]->GetTacticalData()->GetFlags() & TacticalData::F_NEIGHBOUR_AT_FIRE_POINT, 0u);
    EXPECT_TRUE(Bool(all[0], 21)); // TACTIC_FIRE_POINT
}

// ---- cinematographic events -------------------------------------------------------------------

using BinderTest = AssaultTest;

TEST_F(BinderTest, ABoundNameIsRefusedForItsDelayThenFreed)
{
    TacticalLevel& level = Level();
    level.BindCinematographicEvent("CALL_ALERT", 3.0f);
    // False means that the moment is refused and true that it is free to play. A bound name is
    // refused even when no actor is given.
    EXPECT_FALSE(level.CinematographicTest(nullptr, "CALL_ALERT", false, true));
    EXPECT_TRUE(level.CinematographicTest(nullptr, "call_alert", false, true)) << "names keep their case";
    Advance(3.0f);
    EXPECT_FALSE(level.CinematographicTest(all[0], "CALL_ALERT", false, false)) << "3 s are still within";
    Advance(0.01f);
    // Time alone removes nothing: the binder is still stored after its delay has run out, and the
    // next test of that name takes it away.
    EXPECT_EQ(level.NumEventBinders(), 1u);
    EXPECT_TRUE(level.CinematographicTest(all[0], "CALL_ALERT", false, false));
    EXPECT_EQ(level.NumEventBinders(), 0u) << "the expired binder is removed";
    // A bind with no delay keeps the binder, disarmed.
    level.BindCinematographicEvent("LOOK_BODY", 2.0f);
    // A zero delay on a name already bound stops its timer. The name is free at once, yet testing
    // it does not remove the binder as it does for one that ran out.
    level.BindCinematographicEvent("LOOK_BODY", 0.0f);
    EXPECT_TRUE(level.CinematographicTest(nullptr, "LOOK_BODY", false, true));
    ASSERT_EQ(level.NumEventBinders(), 1u);
    EXPECT_FALSE(level.GetEventBinder(0).m_Timer.IsActive());
    EXPECT_EQ(level.GetEventBinder(0).m_Delay, 0.0f);
    // Binding again rearms the same binder.
    level.BindCinematographicEvent("LOOK_BODY", 1.0f);
    EXPECT_EQ(level.NumEventBinders(), 1u);
    EXPECT_FALSE(level.CinematographicTest(nullptr, "LOOK_BODY", false, true));
}

TEST_F(BinderTest, TheTasksOfTheGuardsConcernedAreAsked)
{
    // Guard 1 plays the moment; its group is guard 0 alone.
    Group({0, 1});
    tasks[1]->moment = "ARRIVE_TO_BODY";
    TacticalLevel& level = Level();
    // Guard 1 is the one playing the moment, and its neighbours are asked but not itself, so the
    // name is free for it.
    EXPECT_TRUE(level.CinematographicTest(all[1], "ARRIVE_TO_BODY", false, false))
        << "never the actor itself";
    EXPECT_FALSE(level.CinematographicTest(all[0], "ARRIVE_TO_BODY", false, false));
    EXPECT_TRUE(level.CinematographicTest(all[2], "ARRIVE_TO_BODY", false, false)) << "not a neighbour";
    // With no actor and the last argument true, the task of guard 1 is found without naming a
    // guard to start from.
    EXPECT_FALSE(level.CinematographicTest(nullptr, "ARRIVE_TO_BODY", false, true));
    EXPECT_TRUE(level.CinematographicTest(nullptr, "NOTHING_BOUND", false, true));
    // A newer task on top: only the current one with currentTaskOnly, every running one else.
    CombatTask* top = Give(all[1], combat);
    EXPECT_TRUE(TacticalLevel::IsTaskFreeOf(all[1], "ARRIVE_TO_BODY", true));
    // The top task does not know the moment, so the question reaches the lower one, which answers
    // 1.
    EXPECT_FALSE(TacticalLevel::IsTaskFreeOf(all[1], "ARRIVE_TO_BODY", false));
    // The first task that answers decides: an answer other than 1 frees the moment.
    top->moment = "ARRIVE_TO_BODY";
    top->answer = 2;
    EXPECT_FALSE(TacticalLevel::IsTaskFreeOf(all[1], "ARRIVE_TO_BODY", false))
        << "the lower task answers first";
    // Now the lower task answers 2 and settles it as free, although the top one would answer 1.
    // Asking the current task alone reaches that 1 and refuses.
    tasks[1]->answer = 2;
    top->answer = 1;
    EXPECT_TRUE(TacticalLevel::IsTaskFreeOf(all[1], "ARRIVE_TO_BODY", false));
    EXPECT_FALSE(TacticalLevel::IsTaskFreeOf(all[1], "ARRIVE_TO_BODY", true));
    // Only running entries are asked: with the lower one failed or not started, the top decides.
    TaskSchedule* schedule = all[1]->GetTaskSchedule();
    TaskSchedule::TaskClass* lower = nullptr;
    // Finds the entry by its task pointer, so the test does not rely on how the schedule orders
    // its entries.
    for (uint32_t i = 0; i < schedule->GetNumTasks(); ++i)
        if (schedule->GetTask(i).Data == tasks[1])
            lower = &schedule->GetTask(i);
    ASSERT_NE(lower, nullptr);
    const uint32_t flags = lower->Flags;
    // Each value changes one bit of the saved flags, so each condition is tried alone. The lower
    // task would answer 2 and free the moment, so a refusal proves that it was skipped and the top
    // one's 1 counted.
    for (uint32_t notRunning : {flags | TaskSchedule::TaskClass::F_FAILED,
                                flags & ~uint32_t(TaskSchedule::TaskClass::F_INITIALIZED)})
    {
        lower->Flags = notRunning;
        EXPECT_FALSE(TacticalLevel::IsTaskFreeOf(all[1], "ARRIVE_TO_BODY", false)) << notRunning;
    }
    lower->Flags = flags;
}

TEST_F(BinderTest, NineBindersMoveToTheHeapAndBackInline)
{
    TacticalLevel& level = Level();
    // Eight binders fit inline, so the ninth is the one that moves them to the heap.
    for (int i = 0; i < 9; ++i)
        level.BindCinematographicEvent(("E" + std::to_string(i)).c_str(), 1.0f);
    EXPECT_FALSE(level.AreEventBindersInline());
    Advance(2.0f);
    // Out of the heap the later ones shift down; inline the last takes the freed place.
    EXPECT_TRUE(level.CinematographicTest(nullptr, "E3", false, true));
    ASSERT_EQ(level.NumEventBinders(), 8u);
    EXPECT_TRUE(level.AreEventBindersInline());
    EXPECT_STREQ(level.GetEventBinder(3).m_Name.Get(), "E4");
    EXPECT_STREQ(level.GetEventBinder(7).m_Name.Get(), "E8");
    EXPECT_TRUE(level.CinematographicTest(nullptr, "E0", false, true));
    EXPECT_STREQ(level.GetEventBinder(0).m_Name.Get(), "E8");
    EXPECT_STREQ(level.GetEventBinder(1).m_Name.Get(), "E1");
}

std::vector<uint8_t> SavedLevel(TacticalLevel& level)
{
    test::MemorySave save;
    // EXPECT and not ASSERT, because a fatal check can only be used in a function that returns
    // void.
    EXPECT_TRUE(level.Save(&save));
    return save.bytes;
}

bool LoadLevel(TacticalLevel& level, const std::vector<uint8_t>& bytes)
{
    test::MemoryLoad load(bytes);
    utility::Timer::ResetConnectedTimers();
    // The load must run between the two timer calls. Its result is kept so that the timers are
    // synced also when the load fails.
    const bool loaded = level.Load(&load);
    utility::Timer::SyncConnectedTimers();
    return loaded;
}

TEST_F(BinderTest, SaveLoadSaveGivesTheSameBytes)
{
    TacticalLevel& level = Level();
    const std::vector<uint8_t> empty = SavedLevel(level);
    ::Vesk::test::WriteFuzzSeed("ai_tactical_level", "empty", empty);
    // Ten binders are too many to be inline, and the one at index 4 is disarmed, so the record
    // covers heap storage and both kinds of binder.
    for (int i = 0; i < 10; ++i)
        level.BindCinematographicEvent(("SHOW_STOP_MOVE:" + std::to_string(i)).c_str(), i == 4 ? 0.0f : 3.0f);
    Advance(1.0f);
    const std::vector<uint8_t> first = SavedLevel(level);
    ::Vesk::test::WriteFuzzSeed("ai_tactical_level", "ten_binders", first);

    TacticalLevel other(manager.get());
    ASSERT_TRUE(LoadLevel(other, first));
    ASSERT_EQ(other.NumEventBinders(), 10u);
    // No time passes between the two saves, so the time left in each binder must match as well for
    // the bytes to be equal.
    EXPECT_EQ(SavedLevel(other), first);
    EXPECT_STREQ(other.GetEventBinder(9).m_Name.Get(), "SHOW_STOP_MOVE:9");
    // The loaded binders keep their time: 2 s of the 3 are left.
    Advance(1.9f);
    // 1 s before the save and 1.9 s after the load make 2.9 of the 3 s. The next 0.2 s takes it
    // past the delay.
    EXPECT_FALSE(other.CinematographicTest(nullptr, "SHOW_STOP_MOVE:0", false, true));
    Advance(0.2f);
    EXPECT_TRUE(other.CinematographicTest(nullptr, "SHOW_STOP_MOVE:0", false, true));
    EXPECT_TRUE(other.CinematographicTest(nullptr, "SHOW_STOP_MOVE:4", false, true));
}

TEST_F(BinderTest, ABrokenRecordFailsTheLoadAndKeepsTheBinders)
{
    TacticalLevel& level = Level();
    level.BindCinematographicEvent("A", 3.0f);
    level.BindCinematographicEvent("C", 3.0f);
    const std::vector<uint8_t> good = SavedLevel(level);
    // The pass head (version and mask words), the check code, then the binder count.
    constexpr size_t CODE_AT = 4;
    constexpr size_t COUNT_AT = 8;
    // Checks that the count really lies at this offset before the cases below overwrite bytes
    // there.
    ASSERT_EQ(good[COUNT_AT], 2u);
    const auto withCount = [&](uint32_t count)
    {
        std::vector<uint8_t> b = good;
        // Writes the count low byte first and leaves the rest of the record alone, so the binders
        // that follow no longer match the count.
        for (size_t k = 0; k < 4; ++k)
            b[COUNT_AT + k] = uint8_t(count >> (8 * k));
        return b;
    };
    std::vector<uint8_t> code = good;
    code[CODE_AT] ^= 0x1;
    // The second name's text, C, made A: two binders of one name.
    std::vector<uint8_t> twice = good;
    // Runs from the end, so the first C met is the one nearest the end of the record. Testing
    // before the decrement lets k reach 0 without the unsigned index wrapping.
    for (size_t k = twice.size(); k-- > 0;)
        if (twice[k] == 'C')
        {
            twice[k] = 'A';
            break;
        }
    ::Vesk::test::WriteFuzzSeed("ai_tactical_level", "one_name_twice", twice);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"a negative count", withCount(0xFFFFFFFFu)},
        {"a count past the limit", withCount(TacticalLevel::MAX_SAVED_BINDERS + 1)},
        {"more binders than the record holds", withCount(3)},
        {"a wrong check code", code},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"two binders of one name", twice},
    };
    TacticalLevel target(manager.get());
    // One level takes all the broken records in turn. Its single binder has a name that is not in
    // them, so anything left over from a failed load would show in the count or the name.
    target.BindCinematographicEvent("KEPT", 3.0f);
    for (const Case& c : cases)
    {
        EXPECT_FALSE(LoadLevel(target, c.bytes)) << c.what;
        ASSERT_EQ(target.NumEventBinders(), 1u) << c.what;
        EXPECT_STREQ(target.GetEventBinder(0).m_Name.Get(), "KEPT") << c.what;
    }
    // The true count gives back the good record, which shows that the failures came from the
    // altered values. The load replaces KEPT and does not add to it: two binders, not three.
    EXPECT_TRUE(LoadLevel(target, withCount(2)));
    EXPECT_EQ(target.NumEventBinders(), 2u);
    // A record of as many binders as the limit allows still loads.
    TacticalLevel full(manager.get());
    // Fills a level to exactly the limit, so together with the case one past it both sides of the
    // boundary are tested.
    for (uint32_t i = 0; i < TacticalLevel::MAX_SAVED_BINDERS; ++i)
        full.BindCinematographicEvent(("B" + std::to_string(i)).c_str(), 1.0f);
    EXPECT_TRUE(LoadLevel(target, SavedLevel(full)));
    EXPECT_EQ(target.NumEventBinders(), TacticalLevel::MAX_SAVED_BINDERS);
}

} // namespace
} // namespace Vesk::kavrel::ai
